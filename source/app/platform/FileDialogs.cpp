#include "platform/FileDialogs.h"

#include <config/BoundedRun.h>

namespace VekoConfig
{
namespace
{
int openDialogs = 0;

// The window a dialog opens inside: a modal window of its own in front (the
// firmware picker, say) when there is one, else the window of the component.
juce::Component* hostFor (juce::Component* over)
{
    if (auto* modal = juce::Component::getCurrentlyModalComponent(); modal != nullptr && modal->isOnDesktop())
        return modal;
    return over != nullptr ? over->getTopLevelComponent() : nullptr;
}

// The framework's dialog reads the folder it opens in on the message thread,
// so that folder is looked at first on a thread of its own, for a bounded
// time: the initial file when it or its folder is a folder that answers, else
// the fallback. While a look that was given up still hangs, the next dialog
// opens at its fallback at once.
juce::File startingPoint (const FileDialogs::Request& request)
{
    const auto initial = request.initialFile;
    if (initial == juce::File() || request.fallback == juce::File())
        return initial;
    const auto answered = runBounded<bool> (
        [initial] (const std::atomic<bool>&) { return initial.isDirectory() || initial.getParentDirectory().isDirectory(); },
        FileDialogs::folderCheckLimit, nullptr, &SingleRunSlot::forProcess (SingleRunSlot::Use::folderCheck));
    return answered.value_or (false) ? initial : request.fallback;
}

// The framework's own dialog (where the desktop has no chooser program) opens
// with the keyboard focus nowhere, and a change of folder leaves it nowhere
// again: the file-name box takes it both times, so that typing a name, Tab
// and Return work at once.
class FileNameFocus final : private juce::FileBrowserListener
{
public:
    explicit FileNameFocus (juce::FileChooserDialogBox& box)
    {
        browser = findChild<juce::FileBrowserComponent> (box);
        if (browser == nullptr)
            return;
        name = findChild<juce::TextEditor> (*browser);
        browser->addListener (this);
        focusName();
    }

    ~FileNameFocus() override
    {
        if (browser != nullptr)
            browser->removeListener (this);
    }

private:
    template <typename Part>
    static Part* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* part = dynamic_cast<Part*> (child))
                return part;
            if (auto* part = findChild<Part> (*child))
                return part;
        }
        return nullptr;
    }

    void focusName()
    {
        if (name != nullptr && name->isShowing())
            name->grabKeyboardFocus();
    }

    void browserRootChanged (const juce::File&) override { focusName(); }
    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override {}

    juce::Component::SafePointer<juce::FileBrowserComponent> browser;
    juce::Component::SafePointer<juce::TextEditor> name;
};

class FileChooserDialogs final : public FileDialogs
{
public:
    std::unique_ptr<Dialog> launch (const Request& request, std::function<void (const juce::File&)> onChosen) override
    {
        return std::make_unique<Chooser> (request, std::move (onChosen));
    }

private:
    class Chooser final : public Dialog
    {
    public:
        Chooser (const Request& request, std::function<void (const juce::File&)> onChosen)
            : chooser (request.title, startingPoint (request), request.patterns, true, false, hostFor (request.over))
        {
            // The callback owns what it needs: the window may replace this
            // dialog from inside it.
            chooser.launchAsync (request.flags, [this, onChosen = std::move (onChosen)] (const juce::FileChooser& c) {
                finished();
                const auto file = c.getResult();
                onChosen (file);
            });
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
                focus = std::make_unique<FileNameFocus> (*box);
        }

    private:
        juce::FileChooser chooser;
        std::unique_ptr<FileNameFocus> focus;
    };
};

std::unique_ptr<FileDialogs>& presenter()
{
    static std::unique_ptr<FileDialogs> instance;
    return instance;
}
}

FileDialogs::Dialog::Dialog()
{
    ++openDialogs;
}

FileDialogs::Dialog::~Dialog()
{
    finished();
}

void FileDialogs::Dialog::finished()
{
    if (open)
    {
        open = false;
        --openDialogs;
    }
}

bool FileDialogs::anyOpen()
{
    return openDialogs > 0;
}

FileDialogs& FileDialogs::current()
{
    auto& instance = presenter();
    if (instance == nullptr)
        instance = std::make_unique<FileChooserDialogs>();
    return *instance;
}

void FileDialogs::install (std::unique_ptr<FileDialogs> replacement)
{
    presenter() = std::move (replacement);
}
}
