/*
 * Replaces the tool's settings, presets and sounds with the device's, as a whole or not at all.
 * The message thread marks the window busy and may ask first, then a worker job reads into local
 * copies and posts them back to loadResult(), which alone changes the editing state. The
 * snapshot's generation is compared before, during and after the read, so data from a changed
 * connection is dropped.
 */
#include "window/MainComponent.h"

namespace VekoConfig
{
namespace
{
bool usableRead (const Snapshot& read, const Snapshot& expected)
{
    const auto format = read.image[25];
    return read.compatible() && ! read.settingsUnchecked && (format == 4 || format == 5)
           && read.generation == expected.generation;
}
}

void MainComponent::loadFromDevice (bool confirm)
{
    if (! deviceOperationAllowed())
        return;
    // While the identity is unsettled the whole call is handed over to run later, with the same
    // confirm choice.
    if (deferForIdentity ([this, confirm] { loadFromDevice (confirm); }))
        return;

    const Snapshot expected = deviceSnapshot;
    // Set before the question appears, which keeps tick() from starting polls; each way out must
    // clear it again.
    busy = true;
    redraw();

    auto stop = [this] {
        busy = false;
        redraw();
    };

    auto start = [this, expected, stop] {
        // The device changed while the box was open.
        if (deviceSnapshot.generation != expected.generation)
            return stop();

        juce::Component::SafePointer<MainComponent> window (this);
        const bool queued = submitDeviceJob ([window, expected] (ConfigDevice& device, const CancelCheck& cancel) {
            Snapshot read;
            std::array<StoredClick, 4> readClicks {};
            juce::String message;

            if (! device.read (read) || ! usableRead (read, expected))
            {
                // Format 7 gives the first text; 3 or 255 gives the second, as does a failed check
                // with format 4 or 5.
                const auto format = read.image[25];
                message = format >= 6 && format <= 254
                              ? "This Veko requires a newer version of the Halvora Config Tool."
                              : "The connected Veko or saved-settings format changed.";
            }
            else
            {
                // The first slot that fails ends the loop, and its message discards the slots
                // already read.
                for (int slot = 1; slot <= 4 && message.isEmpty(); ++slot)
                    message = device.readCustomClick (read, slot, readClicks[(size_t) slot - 1], cancel);

                if (message.isEmpty())
                {
                    // Reading the sounds takes several exchanges, so a last identify confirms that
                    // they all came from the same connection.
                    Snapshot again;
                    if (! device.identify (again, false) || again.generation != expected.generation)
                        message = "The device connection changed while loading. Your edits were kept.";
                }
            }

            postToWindow (window, [read, readClicks, message] (MainComponent& c) {
                c.loadResult (read, readClicks, message);
            });
        });
        if (! queued)
            return stop();

        statusText = "Loading settings, presets and custom sounds...";
        redraw();
    };

    auto cancel = [this] {
        busy = false;
        statusText = "Load cancelled. Settings in the tool were kept.";
        redraw();
    };

    if (confirm)
        ask ("Replace settings in the tool?",
             "Load Settings from Device replaces all settings, presets and custom sounds in the tool. Unsaved edits "
             "and the local audio preview will be discarded.",
             "Load Settings from Device", start, cancel, Risk::destroys);
    else
        start();
}

void MainComponent::loadResult (const Snapshot& snapshot, const std::array<StoredClick, 4>& readClicks,
                                const juce::String& message)
{
    busy = false;

    if (message.isNotEmpty())
    {
        statusText = "Load stopped. " + message;
        notice ("Load stopped", message + " Your edits were not changed.");
    }
    else
    {
        clearLocalAudio();
        // Both arrays take the same copy, so the tool's slots start out equal to the stored ones.
        storedClicks = readClicks;
        clicks = readClicks;
        adopt (snapshot);
        statusText = "Settings, presets and custom sounds loaded from the Veko.";
        updateSoundPreview();
    }
    redraw();
}
}
