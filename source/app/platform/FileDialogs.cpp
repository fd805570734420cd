#include "platform/FileDialogs.h"

#include "platform/HeldModifiers.h"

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
// the fallback. An open dialog starts on a folder only: the framework would
// type the name of a folder that has gone into the box. While a look that was
// given up still hangs, the next dialog opens at its fallback at once.
juce::File startingPoint (const FileDialogs::Request& request)
{
    const auto initial = request.initialFile;
    if (initial == juce::File() || request.fallback == juce::File())
        return initial;
    const bool saving = (request.flags & juce::FileBrowserComponent::saveMode) != 0;
    const auto answered = runBounded<bool> (
        [initial, saving] (const std::atomic<bool>&) {
            return initial.isDirectory() || (saving && initial.getParentDirectory().isDirectory());
        },
        FileDialogs::folderCheckLimit, nullptr, &SingleRunSlot::forProcess (SingleRunSlot::Use::folderCheck));
    return answered.value_or (false) ? initial : request.fallback;
}

// The framework's own dialog (where the desktop has no chooser program), made
// to work by keyboard as desktop dialogs do. The file-name box has the focus
// whenever the dialog is the front box: as it opens, after a change of folder,
// and when the window gets the keyboard back (from a window that closed as the
// dialog opened). Escape cancels from anywhere, the name box included. A
// folder's name typed and Return opens the folder and empties the box. A save
// dialog adds its kind's extension to a name typed without one.
class DialogKeys final : private juce::FileBrowserListener,
                         private juce::FocusChangeListener,
                         private juce::KeyListener
{
public:
    DialogKeys (juce::FileChooserDialogBox& dialogBox, const juce::String& patterns) : box (&dialogBox)
    {
        browser = findChild<juce::FileBrowserComponent> (dialogBox, [] (auto&) { return true; });
        if (browser == nullptr)
            return;
        name = findChild<juce::TextEditor> (*browser, [] (auto&) { return true; });
        cancel = findChild<juce::TextButton> (dialogBox, [] (auto& b) { return b.getButtonText() == "Cancel"; });
        root = browser->getRoot();
        browser->addListener (this);
        if (name != nullptr)
            name->addKeyListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);

        const auto firstPattern = juce::StringArray::fromTokens (patterns, ";,", "")[0].trim();
        if (browser->isSaveMode() && firstPattern.startsWith ("*."))
            if (auto* ok = findChild<juce::TextButton> (dialogBox, [this] (auto& b) { return b.getButtonText() == browser->getActionVerb(); }))
                ok->onClick = [this, accept = ok->onClick, extension = firstPattern.substring (1)] {
                    addExtension (extension);
                    accept();
                };
        focusName();
    }

    ~DialogKeys() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        if (name != nullptr)
            name->removeKeyListener (this);
        if (browser != nullptr)
            browser->removeListener (this);
    }

private:
    template <typename Part>
    static Part* findChild (juce::Component& parent, const std::function<bool (Part&)>& match)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* part = dynamic_cast<Part*> (child); part != nullptr && match (*part))
                return part;
            if (auto* part = findChild<Part> (*child, match))
                return part;
        }
        return nullptr;
    }

    void focusName()
    {
        if (name != nullptr && name->isShowing() && juce::Component::getCurrentlyModalComponent() == box.getComponent())
            name->grabKeyboardFocus();
    }

    void addExtension (const juce::String& extension)
    {
        const auto typed = name != nullptr ? name->getText().trim() : juce::String();
        if (typed.isNotEmpty() && juce::File::createFileWithoutCheckingPath ("/" + typed).getFileExtension().isEmpty())
            name->setText (typed + extension, true);
    }

    void browserRootChanged (const juce::File& newRoot) override
    {
        // The name that led here is spent; any other stays, selected, so that
        // typing replaces it.
        if (name != nullptr)
        {
            if (root.getChildFile (name->getText().trim()) == newRoot)
                name->clear();
            else
                name->selectAll();
        }
        root = newRoot;
        focusName();
    }

    void globalFocusChanged (juce::Component* focused) override
    {
        // Only while the window has the keyboard: the focus falls to nothing
        // when another program takes it, and must stay there.
        auto* peer = box != nullptr ? box->getPeer() : nullptr;
        if (peer != nullptr && peer->isFocused() && ! box->isParentOf (focused))
            focusName();
    }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (! key.isKeyCode (juce::KeyPress::escapeKey) || heldModifiers (key).isAnyModifierKeyDown() || cancel == nullptr)
            return false;
        cancel->triggerClick();
        return true;
    }

    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override {}

    juce::Component::SafePointer<juce::FileChooserDialogBox> box;
    juce::Component::SafePointer<juce::FileBrowserComponent> browser;
    juce::Component::SafePointer<juce::TextEditor> name;
    juce::Component::SafePointer<juce::TextButton> cancel;
    juce::File root;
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
                keys = std::make_unique<DialogKeys> (*box, request.patterns);
        }

    private:
        juce::FileChooser chooser;
        std::unique_ptr<DialogKeys> keys;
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
