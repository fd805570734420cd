#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <memory>

namespace VekoConfig
{
// File dialogs go through here so that tests can see and answer them. A dialog
// is asynchronous: launch returns at once and the chosen file arrives later, on
// the message thread (an empty file when the user cancelled).
class FileDialogs
{
public:
    struct Request
    {
        juce::String title {};
        juce::File initialFile {}; // none: the dialog picks its own starting place
        juce::String patterns {}; // e.g. "*.veko"
        int flags = 0; // juce::FileBrowserComponent flags: open or save mode, file selection, overwrite warning
        juce::Component* over = nullptr; // the window the dialog opens over, inside it
        // Where the dialog starts instead when the initial file's folder is
        // gone or does not answer within folderCheckLimit (a share that
        // stopped answering): none keeps the initial file unchecked.
        juce::File fallback {};
    };

    // How long the message thread waits for the initial folder to answer
    // before the dialog opens at the fallback.
    static constexpr std::chrono::milliseconds folderCheckLimit { 400 };

    // One dialog in progress. Deleting it ends the dialog; its callback then
    // never runs.
    class Dialog
    {
    public:
        virtual ~Dialog();

    protected:
        Dialog();
        // Called once the answer is known, before it is delivered.
        void finished();

    private:
        bool open = true;

        JUCE_DECLARE_NON_COPYABLE (Dialog)
    };

    virtual ~FileDialogs() = default;
    virtual std::unique_ptr<Dialog> launch (const Request& request, std::function<void (const juce::File&)> onChosen) = 0;

    // True while a dialog launched here waits for its answer. A desktop dialog
    // run by another program is no modal component of ours, so every check for
    // an open box asks this as well.
    static bool anyOpen();

    // The framework's file chooser, used unless another presenter is installed.
    static FileDialogs& current();
    static void install (std::unique_ptr<FileDialogs> presenter);
};
}
