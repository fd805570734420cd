/*
 * Applies the tool's settings to the device in two worker jobs with a question between them.
 * beginApply() copies the window's state into a request, review() reads the device and works out
 * the transfer, and reviewResult() asks the user or goes straight on. apply() then runs
 * writeReviewed(), which checks that the device still matches the review before it writes, and
 * applyResult() closes the operation. The busy flag is set at the start and must be cleared on
 * every way out. Jobs reach the window only through postToWindow().
 */
#include "window/MainComponent.h"
#include "workflows/SettingsCommit.h"

#include <config/BackupText.h>
#include <config/ClickTransfer.h>
#include <config/Validation.h>

#include <cstdlib>

namespace VekoConfig
{
namespace
{
const juce::String newerToolText = "This Veko requires a newer version of the Halvora Config Tool.";

// What the review job takes from the window when it starts.
struct ReviewRequest
{
    // Everything is held by value, so the worker compares against the state at the moment Apply
    // was pressed and does not read window fields from its own thread.
    Snapshot expected;
    Model model = 0;
    SettingsImage edited {};
    std::array<StoredClick, 4> clicks {};
    std::optional<int> delay;
};

// Bytes 14 and 15 hold the tempo. Taking them from the other image before comparing makes two
// images that differ only in tempo count as equal.
SettingsImage withTempoOf (SettingsImage image, const SettingsImage& tempoSource)
{
    image[14] = tempoSource[14];
    image[15] = tempoSource[15];
    return image;
}

// Reads the device, merges the draft onto it and finds what differs. An empty
// text when the transfer is ready for the summary.
juce::String review (ConfigDevice& device, const ReviewRequest& request, const CancelCheck& cancel,
                     SessionTransfer& transfer)
{
    auto& reviewed = transfer.reviewed;

    // The generation must still be the one seen when Apply was pressed; a different one means the
    // connection changed in between.
    if (! device.read (reviewed) || ! settingsUsable (reviewed)
        || reviewed.generation != request.expected.generation)
        return newerSettingsFormat (reviewed) ? newerToolText
                                              : "The connection or settings format changed. Check the connected Veko "
                                                "and try again.";

    if (reviewed.model != request.model)
        return "These settings are for a different Veko model.";

    // The target starts from the image just read from the device, not from the tool's older copy,
    // and the edited fields are merged onto that.
    transfer.target = mergeFields (reviewed.image, request.edited);
    // Only -2 means that no invalid change was found; any other result stops the review before a
    // transfer can be offered.
    if (invalidChange (request.model, reviewed.image, transfer.target, true) != -2)
        return "These settings include a value or preset this Veko cannot use.";

    // The delay stays empty when the device does not report one, and the range check and later
    // comparisons are then skipped.
    if (reviewed.delayKnown)
        transfer.delay = request.delay;
    if (transfer.delay && ! validDelay (*transfer.delay))
        return "MIDI Out 2 delay must be between -99.9 and +99.9 ms.";

    // Slots are numbered from 1 and the array from 0. All four are read so that the mask below
    // marks just the slots whose sound differs; one failed read ends the review.
    std::array<StoredClick, 4> onDevice {};
    for (int slot = 1; slot <= 4; ++slot)
    {
        const auto message = device.readCustomClick (reviewed, slot, onDevice[(size_t) slot - 1], cancel);
        if (message.isNotEmpty())
            return message;
    }

    transfer.sounds = request.clicks;
    transfer.soundMask = changedSounds (request.clicks, onDevice);
    // A tempo alone is written without asking: it is left out of the comparison.
    transfer.needsWrite = transfer.soundMask != 0 || withTempoOf (reviewed.image, transfer.target) != transfer.target
                          || (transfer.delay && *transfer.delay != reviewed.out2Delay);
    return {};
}

// Checks the device still holds what was reviewed, keeps a recovery copy, sends
// the differing sounds, then the settings and the restart.
ApplyResult writeReviewed (ConfigDevice& device, const SessionTransfer& transfer, const CancelCheck& cancel,
                           const ProgressCallback& progress)
{
    ApplyResult result;
    Snapshot current;
    const auto& reviewed = transfer.reviewed;

    // The read comes first because the other tests use what it fills in. Tempo is left out, so
    // turning it on the panel after the review does not stop the transfer, while any other changed
    // setting does.
    const bool unchanged =
        device.read (current) && current.generation == reviewed.generation && settingsUsable (current)
        && withTempoOf (current.image, reviewed.image) == reviewed.image
        && (! transfer.delay || (current.delayKnown && current.out2Delay == reviewed.out2Delay));
    if (! unchanged)
    {
        result.message = newerSettingsFormat (current) ? newerToolText
                                                       : "Device settings or connection changed after review. Apply "
                                                         "again to review the current values.";
        return result;
    }

    if (cancel())
    {
        result.message = "Apply cancelled before writing.";
        return result;
    }

    // The copy is taken from the image just read from the device, before the first write. Without
    // it nothing is sent.
    const auto path = saveRecovery (current);
    if (path.isEmpty())
    {
        result.message = "Could not save the local recovery backup. Apply stopped.";
        return result;
    }

    // Carries the news that sounds were already replaced into any later message, including a
    // failure.
    juce::String prefix;
    if (transfer.soundMask != 0)
    {
        // Sounds go before settings, so a transfer that stops here leaves the settings unwritten.
        Halvora::AudioClickProcessor processor;
        const auto answer = device.sounds (current, ConfigDevice::restoreSlots, processor, cancel, progress,
                                           &transfer.sounds, transfer.soundMask);
        if (answer.isNotEmpty())
        {
            result.message = "Sound transfer stopped; settings were not written. " + answer;
            return result;
        }

        prefix = "Custom sounds applied. ";
        // The sound transfer may have changed the generation, so the new one is taken and the
        // device is read again into an empty snapshot. The settings must still match the review
        // before they are written.
        const auto generation = device.getGeneration();
        current = Snapshot {};
        if (! device.read (current) || current.generation != generation || ! matchesReview (current, transfer))
        {
            result.message = prefix + "Settings changed during the sound transfer. Apply again to review them.";
            return result;
        }
    }

    // The tool's tempo replaces one changed on the panel since the review.
    const auto written = mergeFields (current.image, transfer.target);
    result = writeSettings (device, current, written, transfer.delay, cancel, progress,
                            "Saving settings...");
    result.message = prefix + result.message;
    // The path is added only on failure, when the user may need the copy.
    if (! result.ok)
        result.message += " Recovery backup: " + path;
    return result;
}

// Tenths of a millisecond as milliseconds with one decimal, from integers.
juce::String millisecondsText (int tenths)
{
    // The sign is written separately because integer division would lose it: -5 gives magnitude 5
    // and "-0.5", whereas -5 / 10 is just 0. Likewise -123 gives "-12.3".
    const int magnitude = std::abs (tenths);
    return juce::String (tenths < 0 ? "-" : "") + juce::String (magnitude / 10) + "." + juce::String (magnitude % 10);
}

juce::String summaryText (const SessionTransfer& transfer)
{
    juce::String text =
        "This replaces the Veko's settings and presets with the values in the tool. The Veko will restart.";

    if (transfer.delay && *transfer.delay != transfer.reviewed.out2Delay)
        text << " MIDI Out 2 delay will change from " << millisecondsText (transfer.reviewed.out2Delay) << " ms to "
             << millisecondsText (*transfer.delay) << " ms.";

    text << (transfer.soundMask != 0 ? " Custom sound slots that differ will also be replaced through the USB bootloader."
                                     : " Custom sounds already match.");
    return text;
}
}

// The refusal callback runs at once, in the caller's thread, before this returns. Callers use it
// to end through the same result method as a finished job, which clears busy.
void MainComponent::submitOwnedJob (DeviceJob job, const std::function<void (const juce::String&)>& refused)
{
    // A waiting job is never replaced: the new one ends through its owner's failure path.
    if (! submitDeviceJob (std::move (job)))
        refused ("Another device operation is still waiting. Try again.");
}

// The returned callback is called from the worker. It touches no window member there; it posts the
// text, and only the footer is refreshed for it.
ProgressCallback MainComponent::progressToStatus (juce::Component::SafePointer<MainComponent> window)
{
    return [window] (const juce::String& text) {
        postToWindow (window, [text] (MainComponent& c) {
            c.statusText = text;
            c.updateFooter();
        });
    };
}

void MainComponent::beginApply()
{
    if (! deviceOperationAllowed() || deviceSnapshot.model != toolSnapshot.model)
        return;
    // Passes this same method on as the continuation. Nothing has been marked busy at this point,
    // and a later run goes through all the checks again.
    if (deferForIdentity ([this] { beginApply(); }))
        return;

    // Must come before the draft is copied into the request, so that a tempo still being typed is
    // part of it.
    commitTempo();

    if (presetFormEdited)
    {
        notice ("Save the preset first", "Use Save Preset to include the edited preset.");
        return;
    }
    if (hasUnstoredAudio())
    {
        notice ("Store the sound first", "Store the prepared sound in its slot before applying.");
        return;
    }

    busy = true;
    stopPreview();
    statusText = "Checking the connected Veko before Apply...";
    redraw();

    const ReviewRequest request { deviceSnapshot, toolSnapshot.model, draft.edited, clicks, toolOut2Delay };
    juce::Component::SafePointer<MainComponent> window (this);
    submitOwnedJob (
        [window, request] (ConfigDevice& device, const CancelCheck& cancel) {
            SessionTransfer transfer;
            const auto message = review (device, request, cancel, transfer);
            postToWindow (window, [transfer, message] (MainComponent& c) { c.reviewResult (transfer, message); });
        },
        [this] (const juce::String& message) { reviewResult ({}, message); });
}

// Entered with busy still set. An empty message means that the review succeeded; otherwise the
// operation ends here.
void MainComponent::reviewResult (const SessionTransfer& transfer, const juce::String& message)
{
    if (message.isNotEmpty())
    {
        busy = false;
        statusText = message;
        redraw();
        notice ("Apply stopped", message);
        return;
    }

    // The transfer still runs without a question, because a changed tempo does not count towards
    // needsWrite but has to reach the device.
    if (! transfer.needsWrite)
    {
        apply (transfer);
        return;
    }

    // Busy stays set while the question is open. Accepting hands it on to apply(), and declining
    // clears it here.
    ask (
        "Apply these settings to the Veko?", summaryText (transfer), "Apply Changes",
        [this, transfer] { apply (transfer); },
        [this] {
            busy = false;
            statusText = "Apply cancelled. Your edits were kept.";
            redraw();
        });
}

void MainComponent::apply (const SessionTransfer& transfer)
{
    juce::Component::SafePointer<MainComponent> window (this);
    submitOwnedJob (
        [window, transfer] (ConfigDevice& device, const CancelCheck& cancel) {
            const auto result = writeReviewed (device, transfer, cancel, progressToStatus (window));
            postToWindow (window, [result] (MainComponent& c) { c.applyResult (result); });
        },
        [this] (const juce::String& message) {
            ApplyResult refusal;
            refusal.message = message;
            applyResult (refusal);
        });
}

void MainComponent::applyResult (const ApplyResult& result)
{
    busy = false;
    statusText = result.message;

    if (result.ok)
    {
        // The edited values become the new baseline, so the controls lose their change marks on
        // the redraw below.
        toolSnapshot.image = draft.edited;
        draft.stored = draft.edited;
        draft.presetsRestructured = false;
        draft.tempoEdited = false;
        // The delay baseline moves only if the device reported a delay; otherwise the tool's value
        // was not confirmed.
        if (result.snapshot.delayKnown)
            storedOut2Delay = toolOut2Delay;
        storedClicks = clicks;

        if (result.restarted)
        {
            queuedStatus = "Settings applied. Veko connected.";
            forgetDevice();
        }
    }
    else
    {
        notice ("Apply stopped", result.message + " Your edits have been kept.");
    }

    redraw();
}

void MainComponent::forgetDevice()
{
    // Drops the whole snapshot, so no model, image or generation from before the restart is left
    // to compare with.
    deviceSnapshot = Snapshot {};
    // The next tick of the loop identifies the device again.
    lastPollMs = -10000.0;
    restartPollsLeft = 5;
}
}
