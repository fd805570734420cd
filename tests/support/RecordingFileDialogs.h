#pragma once

#include "platform/FileDialogs.h"

#include <memory>
#include <vector>

namespace VekoTest
{
// Stands in for the framework's file chooser: records every request and lets
// the test answer the open dialogs later, on the message thread. Like a desktop
// dialog run by another program, an open dialog is no modal component.
class RecordingFileDialogs final : public VekoConfig::FileDialogs
{
public:
    // Installs a new recorder as the window's presenter; it stays until uninstalled.
    static RecordingFileDialogs& install();
    static void uninstall();

    std::unique_ptr<Dialog> launch (const Request& request, std::function<void (const juce::File&)> onChosen) override;

    // Every request so far, oldest first.
    const std::vector<Request>& requests() const { return history; }

    // Answers the oldest dialog still open with a file (an empty file cancels).
    // False when no dialog was open: the window had ended it.
    bool answer (const juce::File& file);
    bool cancel() { return answer ({}); }

private:
    struct Entry;
    class Handle;

    std::vector<Request> history;
    std::vector<std::shared_ptr<Entry>> entries;
};
}
