#include "window/MainComponent.h"

#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"
#include "platform/QuitHook.h"

#include <algorithm>

namespace VekoConfig
{
void MainComponent::notice (const juce::String& title, const juce::String& message, std::function<void()> closed)
{
    juce::Component::SafePointer<MainComponent> window (this);
    Dialogs::current().show ({ Dialogs::Kind::notice, title, message, { "OK" } }, this,
                             [window, closed = std::move (closed)] (int) {
                                 if (closed)
                                     closed();
                                 if (window != nullptr)
                                     window->restoreFocus();
                             });
}

void MainComponent::ask (const juce::String& title, const juce::String& message, const juce::String& acceptText,
                         std::function<void()> accept, std::function<void()> cancel, Risk risk)
{
    juce::Component::SafePointer<MainComponent> window (this);
    // The box's answer and a close's cancel share this; whichever comes first runs it.
    auto answer = std::make_shared<std::function<void (int)>> (
        [window, accept = std::move (accept), cancel = std::move (cancel)] (int result) {
            if (window == nullptr)
                return;
            if (result == 1)
                accept();
            else if (cancel)
                cancel();
            // The answer has cleared busy and enabled the opener again.
            if (window != nullptr)
                window->restoreFocus();
        });
    auto dismiss = std::make_shared<Dialogs::Dismiss>();
    const auto wait = beginWait ([dismiss, answer] {
        if (*dismiss)
            (*dismiss)();
        (*answer) (0);
    });
    *dismiss = Dialogs::current().show ({ Dialogs::Kind::ask, title, message, { acceptText, "Cancel" }, risk == Risk::destroys ? 1 : 0 }, this,
                                        [window, wait, answer] (int result) {
                                            if (window != nullptr && window->endWait (wait))
                                                (*answer) (result);
                                        });
}

void MainComponent::chooseFile (FileKind kind, const FileDialogs::Request& request,
                                std::function<void (const juce::File&)> onChosen)
{
    juce::Component::SafePointer<MainComponent> window (this);
    // An earlier dialog ends unanswered, and its wait with it.
    fileChooser.reset();
    endWait (fileChooserWait);

    auto chosen = std::make_shared<std::function<void (const juce::File&)>> (
        [window, kind, onChosen = std::move (onChosen)] (const juce::File& file) {
            if (window == nullptr)
                return;
            if (file != juce::File())
                window->chosenFolders[(size_t) kind] = file.getParentDirectory();
            onChosen (file);
            if (window != nullptr)
                window->restoreFocus();
        });
    const auto wait = beginWait ([this, chosen] {
        fileChooser.reset();
        (*chosen) ({});
    });
    fileChooserWait = wait;
    auto overThis = request;
    overThis.over = this;
    // The same shape in the user's folder: that folder, or the same file name in it.
    const auto folder = userFolder (kind);
    overThis.fallback = request.initialFile == fileFolder (kind) ? folder : folder.getChildFile (request.initialFile.getFileName());
    fileChooser = FileDialogs::current().launch (overThis, [window, wait, chosen] (const juce::File& file) {
        if (window != nullptr && window->endWait (wait))
            (*chosen) (file);
    });
}

juce::File MainComponent::fileFolder (FileKind kind) const
{
    // Unchecked: it may lie on a share that stopped answering. The dialog
    // checks it off this thread and opens in the user's folder instead.
    if (const auto& chosen = chosenFolders[(size_t) kind]; chosen != juce::File())
        return chosen;
    return userFolder (kind);
}

juce::File MainComponent::userFolder (FileKind kind)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (kind != FileKind::backup)
        return home;
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : home;
}

bool MainComponent::modalBoxOpen() const
{
    return juce::Component::getCurrentlyModalComponent() != nullptr || FileDialogs::anyOpen();
}

std::uint64_t MainComponent::beginWait (std::function<void()> cancel)
{
    waits.emplace_back (++lastWait, std::move (cancel));
    return lastWait;
}

bool MainComponent::endWait (std::uint64_t wait)
{
    const auto found = std::find_if (waits.begin(), waits.end(), [wait] (const auto& w) { return w.first == wait; });
    if (found == waits.end())
        return false;
    waits.erase (found);
    return true;
}

void MainComponent::cancelWaits()
{
    // The waits open now, newest first: a cancel that opened another box
    // would never end, and one that ended another wait leaves it ended.
    std::vector<std::uint64_t> open;
    for (const auto& w : waits)
        open.push_back (w.first);
    for (auto wait = open.rbegin(); wait != open.rend(); ++wait)
    {
        std::function<void()> cancel;
        for (auto& w : waits)
            if (w.first == *wait)
                cancel = std::move (w.second);
        if (endWait (*wait))
            cancel();
    }
}

void MainComponent::requestClose()
{
    // A second request while its box is open changes nothing.
    if (closeBoxOpen)
        return;

    juce::Component::SafePointer<MainComponent> window (this);
    const auto boxClosed = [window] {
        if (window != nullptr)
            window->closeBoxOpen = false;
    };

    // Whatever only waits for the user ends as its Cancel would, its flow
    // with it: the close goes on as if the window had been idle.
    cancelWaits();
    if (busy)
    {
        // A device job runs. A firmware fetch, or the install thread before it
        // first changes the device, stops within a second; its flow then ends
        // quietly and this close completes as if idle (endFlowForClose).
        if (stoppableFlowStep && fetchStop->requestStop())
        {
            closeAfterFlow = true;
            statusText = "Closing...";
            updateFooter();
            return;
        }
        closeBoxOpen = true;
        notice ("Device operation in progress", "Wait for the current operation to finish before closing.", boxClosed);
        return;
    }
    if (pendingChangeCount() == 0)
    {
        quitApplication();
        return;
    }
    closeBoxOpen = true;
    ask (
        "Close with pending edits?", "Closing discards this draft.", "Close",
        [boxClosed] {
            boxClosed();
            quitApplication();
        },
        boxClosed, Risk::destroys);
}
}
