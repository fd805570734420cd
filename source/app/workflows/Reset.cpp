/*
 * Runs the two resets of a connected device: deleting its custom sounds, or writing factory
 * settings and presets. confirmReset sets busy and asks the user; on consent a job reads the
 * device again, compares it with the snapshot taken before the question and calls eraseSounds or
 * resetSettings. The outcome is posted to resetResult, which clears busy, updates the tool's
 * values on success and then forgets the device. reachedDevice travels with the result so that a
 * failure notice can tell whether the device may be partly changed.
 */
#include "window/MainComponent.h"
#include "workflows/SettingsCommit.h"

#include <config/BackupText.h>

namespace VekoConfig
{
namespace
{
// Erases U.1 to U.4 on the device; the settings are not touched.
ApplyResult eraseSounds (ConfigDevice& device, const Snapshot& current, const CancelCheck& cancel,
                         const ProgressCallback& progress, bool& reachedDevice)
{
    ApplyResult result;
    // Set before the call, so that an erase that fails midway is still reported as a possible
    // partial change.
    reachedDevice = true;
    Halvora::AudioClickProcessor processor;
    const auto answer =
        device.sounds (current, ConfigDevice::eraseAllSlots, processor, cancel, progress, nullptr, 0xF);

    // An empty answer means success; other text is the reason shown to the user.
    result.ok = answer.isEmpty();
    result.message = result.ok ? "All four custom sounds deleted. Settings and presets were kept." : answer;
    return result;
}

// Writes the model's factory settings and presets, and a delay of 0 where the device has one.
ApplyResult resetSettings (ConfigDevice& device, const Snapshot& current, const CancelCheck& cancel,
                           const ProgressCallback& progress, bool& reachedDevice)
{
    ApplyResult result;
    const auto target = mergeFields (current.image, factoryImage (current.model));

    // A device that keeps a delay it did not report would keep it through the reset.
    if (current.image[settingsFormatByte] == 5 && ! current.delayKnown)
    {
        result.message = "The Veko did not report its MIDI Out 2 delay. Reset stopped.";
        return result;
    }

    // The file is saved from the values just read and before anything is written, because the
    // write replaces them. reachedDevice is still false if this fails.
    const auto path = saveRecovery (current);
    if (path.isEmpty())
    {
        result.message = "Could not save the recovery file. Reset stopped.";
        return result;
    }

    // No value and 0 differ here: 0 is written as the new delay, while no value leaves the delay
    // out of the write.
    const auto delay = current.delayKnown ? std::optional<int> (0) : std::nullopt;
    reachedDevice = true;
    result = writeSettings (device, current, target, delay, cancel, progress,
                            "Resetting settings and presets...");
    if (result.ok)
        result.message = "Settings and presets reset. Custom sounds were kept.";
    else
        result.message += " Recovery backup: " + path;
    return result;
}

// reachedDevice turns true once the reset starts changing the device.
ApplyResult reset (ConfigDevice& device, const Snapshot& expected, bool deleteSounds, const CancelCheck& cancel,
                   const ProgressCallback& progress, bool& reachedDevice)
{
    Snapshot current;
    // The question may have stood open for a while, so the device is read again. A generation
    // other than the confirmed one ends the reset before it changes anything.
    if (! device.read (current) || ! settingsUsable (current) || current.generation != expected.generation)
    {
        ApplyResult result;
        result.message = newerSettingsFormat (current) ? "This Veko requires a newer version of the Halvora Config Tool."
                                                       : "The connected Veko changed. Review the reset again.";
        return result;
    }

    return deleteSounds ? eraseSounds (device, current, cancel, progress, reachedDevice)
                        : resetSettings (device, current, cancel, progress, reachedDevice);
}
}

void MainComponent::confirmReset (bool deleteSounds)
{
    if (! deviceOperationAllowed())
        return;
    // The deferred function calls this method again with the same choice, so the check above is
    // repeated then.
    if (deferForIdentity ([this, deleteSounds] { confirmReset (deleteSounds); }))
        return;

    // A copy, so that the job compares the device with what the user was asked about, even if
    // deviceSnapshot changes meanwhile.
    const Snapshot expected = deviceSnapshot;
    // Stays set from the question to the end of the job. The cancel function clears it, and
    // resetResult does so for a finished or refused job.
    busy = true;
    redraw();

    auto start = [this, expected, deleteSounds] {
        statusText = deleteSounds ? "Deleting custom sounds..." : "Factory Reset in progress...";
        redraw();

        juce::Component::SafePointer<MainComponent> window (this);
        // The job works on copied values and touches the window just through the posted function.
        // The second function handles a refusal, where the device was not reached.
        submitOwnedJob (
            [window, expected, deleteSounds] (ConfigDevice& device, const CancelCheck& cancel) {
                bool reachedDevice = false;
                const auto result =
                    reset (device, expected, deleteSounds, cancel, progressToStatus (window), reachedDevice);
                postToWindow (window, [result, deleteSounds, reachedDevice] (MainComponent& c) {
                    c.resetResult (result, deleteSounds, reachedDevice);
                });
            },
            [this, deleteSounds] (const juce::String& message) {
                ApplyResult refusal;
                refusal.message = message;
                resetResult (refusal, deleteSounds, false);
            });
    };
    auto cancel = [this] {
        busy = false;
        statusText = "Reset cancelled. Nothing was changed.";
        redraw();
    };

    if (deleteSounds)
        ask ("Delete all custom sounds?",
             "Delete U.1-U.4 on the connected Veko and clear the custom sounds in this tool? Settings and presets will "
             "be kept. The Veko will restart.",
             "Delete custom sounds", start, cancel, Risk::destroys);
    else
        ask ("Factory Reset?",
             "Factory Reset restores the connected Veko's settings and presets to factory values and replaces them in "
             "this tool. Custom sounds will be kept. The Veko will restart. Continue?",
             "Factory Reset", start, cancel, Risk::destroys);
}

void MainComponent::resetResult (const ApplyResult& result, bool deleteSounds, bool reachedDevice)
{
    busy = false;
    statusText = result.message;

    if (result.ok && deleteSounds)
    {
        for (auto& click : clicks)
        {
            // 0xFFFF is -1 as a signed sample, the same fill that clearSelectedSlot uses for an
            // empty slot.
            click.samples.fill (static_cast<std::int16_t> (0xFFFF));
            click.state = ClickState::empty;
        }
        // Both copies are emptied, so neither still holds a sound that the device has lost.
        storedClicks = clicks;
        // The typed tempo, the preset form and the selection belong to the settings, which stay.
        forgetLocalSound();
        // forgetLocalSound leaves shownSound null, so the view has to be rebuilt from the emptied
        // slot.
        updateSoundPreview();
    }
    else if (result.ok)
    {
        // The reset replaces the typed tempo and the preset form as well, so their edit marks go
        // before the factory values are adopted.
        presetFormEdited = false;
        tempoTextEdited = false;
        adopt (result.snapshot);
    }
    else
    {
        notice ("Reset stopped", result.message + " The tool's values were kept."
                                     + (reachedDevice ? " The device may be partially changed." : ""));
    }

    // Done after success and failure alike, as the held snapshot may no longer match the device
    // after a full or partial change.
    forgetDevice();
    redraw();
}
}
