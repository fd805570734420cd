/*
 * Lets a test answer file dialogs that the window may drop at any moment. launch() gives the
 * window a Handle and keeps an Entry shared with it; the Handle's destructor clears the Entry, and
 * answer() passes over cleared ones. An entry is used once: answering removes it before its
 * callback runs.
 */
#include "support/RecordingFileDialogs.h"

namespace VekoTest
{
namespace
{
bool installed = false;
}

struct RecordingFileDialogs::Entry
{
    Handle* handle = nullptr; // cleared when the window ends the dialog
    std::function<void (const juce::File&)> onChosen;
};

class RecordingFileDialogs::Handle final : public Dialog
{
public:
    explicit Handle (std::shared_ptr<Entry> e) : entry (std::move (e)) { entry->handle = this; }

    ~Handle() override
    {
        entry->handle = nullptr;
        entry->onChosen = nullptr;
    }

    void markAnswered() { finished(); }

private:
    std::shared_ptr<Entry> entry;
};

RecordingFileDialogs& RecordingFileDialogs::install()
{
    auto recorder = std::make_unique<RecordingFileDialogs>();
    auto& reference = *recorder;
    VekoConfig::FileDialogs::install (std::move (recorder));
    installed = true;
    return reference;
}

void RecordingFileDialogs::uninstall()
{
    // A second call, or one without an install, leaves the presenter alone.
    if (installed)
        VekoConfig::FileDialogs::install (nullptr);
    installed = false;
}

std::unique_ptr<VekoConfig::FileDialogs::Dialog>
    RecordingFileDialogs::launch (const Request& request, std::function<void (const juce::File&)> onChosen)
{
    history.push_back (request);
    auto entry = std::make_shared<Entry>();
    entry->onChosen = std::move (onChosen);
    entries.push_back (entry);
    return std::make_unique<Handle> (entry);
}

bool RecordingFileDialogs::answer (const juce::File& file)
{
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if ((*it)->handle == nullptr)
            continue;
        auto entry = *it;
        entries.erase (it);
        entry->handle->markAnswered();
        entry->handle = nullptr;
        // Moved to a local because the callback may destroy the Handle, whose destructor clears
        // entry->onChosen and would otherwise destroy the function while it runs.
        auto onChosen = std::move (entry->onChosen);
        onChosen (file);
        return true;
    }
    return false;
}
}
