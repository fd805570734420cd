/*
 * Keeps each box queued with its callback and modal component until the test answers it or the
 * window dismisses it; both ways end in close(), which runs the callback last.
 */
#include "support/RecordingDialogs.h"

#include <algorithm>

namespace VekoTest
{
namespace
{
RecordingDialogs* installed = nullptr;
}

RecordingDialogs& RecordingDialogs::install()
{
    auto recorder = std::make_unique<RecordingDialogs>();
    installed = recorder.get();
    VekoConfig::Dialogs::install (std::move (recorder));
    return *installed;
}

void RecordingDialogs::uninstall()
{
    installed = nullptr;
    VekoConfig::Dialogs::install (nullptr);
}

VekoConfig::Dialogs::Dismiss RecordingDialogs::show (const Box& box, juce::Component*, std::function<void (int)> onResult)
{
    history.push_back (box);
    auto modal = std::make_unique<juce::Component>();
    modal->enterModalState (false);
    const auto id = ++lastId;
    open.push_back ({ box, std::move (onResult), std::move (modal), id });
    return [this, id] {
        // Searched by id, as positions shift when older boxes go; a box already answered is not
        // found and nothing happens.
        const auto shown = std::find_if (open.begin(), open.end(), [id] (const OpenBox& b) { return b.id == id; });
        if (shown != open.end())
            close (shown, 0);
    };
}

void RecordingDialogs::answer (int result)
{
    jassert (! open.empty());
    close (open.begin(), result);
}

void RecordingDialogs::close (std::deque<OpenBox>::iterator shown, int result)
{
    // Taken out of the queue first, so that a callback may show another box or answer the next
    // one.
    auto box = std::move (*shown);
    open.erase (shown);
    box.modal->exitModalState (result);
    box.modal.reset();
    if (box.onResult)
        box.onResult (result);
}
}
