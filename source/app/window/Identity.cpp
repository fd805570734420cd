/*
 * Keeps track of which device is connected and fits the tool to it. pollIdentity queues a worker
 * job that identifies the device and posts the answer to identityResult, which updates
 * deviceSnapshot, the messages and the model, and may start the automatic load. An operation begun
 * during a poll is parked by deferForIdentity and run by identityResult once the answer is in.
 * deviceSnapshot describes the connected device, while toolSnapshot and draft hold what is being
 * edited; adopt replaces the latter two.
 */
#include "window/MainComponent.h"

#include "controls/Diagram.h"

#include <config/ClickTransfer.h>
#include <config/Validation.h>

namespace VekoConfig
{
namespace
{
bool newerFormat (const Snapshot& snapshot)
{
    return snapshot.image[25] >= 6 && snapshot.image[25] <= 254;
}

// Does not look at generation, so a caller that needs a device to be present tests that itself.
bool configurable (const Snapshot& snapshot)
{
    const auto format = snapshot.image[25];
    return snapshot.compatible() && ! snapshot.settingsUnchecked && (format == 4 || format == 5);
}

// Leaves out the settings and the multiple flag; the parked operation below tests the flag
// separately.
bool sameUnit (const Snapshot& a, const Snapshot& b)
{
    return a.generation == b.generation && a.model == b.model && a.firmware == b.firmware
           && a.serialNumber == b.serialNumber && a.portPath == b.portPath && a.bootloader == b.bootloader
           && a.recoveryMode == b.recoveryMode;
}
}

bool MainComponent::deviceOperationAllowed() const
{
    // A poll in flight does not make this false; deferForIdentity deals with that case.
    return ! busy && ! processing && deviceSnapshot.generation != 0 && configurable (deviceSnapshot);
}

bool MainComponent::submitDeviceJob (DeviceJob job)
{
    // A replaced job would never report back, leaving its owner's flag set.
    // Only the worker clears the waiting slot, so this check cannot go stale.
    if (worker.hasPendingJob())
        return false;
    worker.submit (std::move (job));
    return true;
}

void MainComponent::pollIdentity()
{
    if (busy || processing || pollInFlight)
        return;

    // Set before the job is queued and cleared by identityResult, so that two polls never overlap.
    pollInFlight = true;
    // restoreFocus takes a negative value to mean that the device is still to be identified.
    lastPollMs = juce::Time::getMillisecondCounterHiRes();

    juce::Component::SafePointer<MainComponent> window (this);
    const bool queued = submitDeviceJob ([window] (ConfigDevice& device, const CancelCheck&) {
        auto* component = window.getComponent();
        if (component == nullptr)
            return;

        Snapshot fresh;
        const bool identified = device.identifyForUpdates (fresh, *component->upgrader);

        juce::String message;
        // A device that is not compatible is no error here. A compatible one of format 7 is, and
        // brings the worker's last error along.
        const bool clean = identified && (! fresh.compatible() || configurable (fresh));
        if (! clean)
            message = device.getLastError();

        postToWindow (window, [fresh, message] (MainComponent& c) { c.identityResult (fresh, message); });
    });

    // The next timer tick polls again.
    if (! queued)
        pollInFlight = false;
}

void MainComponent::identityResult (const Snapshot& fresh, const juce::String& message)
{
    pollInFlight = false;

    // Taken out first, so that the slot is free if the operation parks another. The busy flag was
    // set only for the wait; the operation sets its own.
    auto parked = std::move (deferredAction);
    deferredAction = nullptr;
    if (parked)
        busy = false;

    const Snapshot old = deviceSnapshot;
    const bool changed = old.generation != fresh.generation || old.firmware != fresh.firmware
                         || old.model != fresh.model || old.serialNumber != fresh.serialNumber
                         || old.portPath != fresh.portPath || old.multiple != fresh.multiple
                         || old.recoveryMode != fresh.recoveryMode || newerFormat (old) != newerFormat (fresh);

    // Polls that find the same device leave the advice as it stands.
    if (changed)
    {
        juce::String advice;
        if (fresh.multiple)
            advice = "Multiple Vekos connected. Connect only one device at a time to use the tool.";
        else if (fresh.generation != 0 && ! fresh.recoveryMode && ! newerFormat (fresh))
        {
            Halvora::FirmwareVersion firmware;
            firmware.initFromBlob (fresh.firmware);
            if (supportsConfiguration (firmware) && latestReleaseModel == fresh.model)
                advice = firmwareAdvice (fresh.firmware, latestRelease);
        }
        firmwareAdviceLabel.setText (advice, juce::dontSendNotification);
    }

    deviceSnapshot = fresh;
    // Counts down polls that find nothing, 3, 2, 1, 0, and drops to 0 as soon as a device answers.
    restartPollsLeft = fresh.generation != 0 ? 0 : juce::jmax (0, restartPollsLeft - 1);

    // No adaptation may wait for a model that can no longer be edited.
    if (fresh.multiple || newerFormat (fresh))
        pendingModel = 0;

    identityError = message;
    deviceHeaderLabel.setTooltip (message);

    // Only a change of connection writes here, and the second text replaces only the first, so
    // other messages survive.
    if (old.generation != 0 && fresh.generation == 0)
        statusText = "Veko disconnected. Settings in the tool were kept.";
    else if (old.generation == 0 && fresh.generation != 0 && statusText.startsWith ("Veko disconnected."))
        statusText = "Veko connected. Settings in the tool were kept.";

    if (fresh.generation != 0)
    {
        // Adapting is put off while a popup is open. Until it happens the models differ and
        // updateFooter keeps Apply disabled.
        if (! newerFormat (fresh) && fresh.model != toolSnapshot.model)
        {
            if (noChoicePopupOpen())
                adaptToModel (fresh.model);
            else
                pendingModel = fresh.model;
        }
        // Held until a device is present, shown once, and placed after the connection texts so
        // that it wins over them.
        if (queuedStatus.isNotEmpty())
        {
            statusText = queuedStatus;
            queuedStatus.clear();
        }
    }

    // The device picture draws the snapshot, which no redraw follows.
    if (changed)
        for (auto* diagram : diagrams)
            diagram->repaint();

    checkFirmwareRelease (fresh);
    updateFooter();

    // One chance only: this result uses the flag up even if no device was found. The conditions
    // keep the load from replacing anything the user has edited.
    const bool mayAutoLoad = autoLoadPending;
    autoLoadPending = false;
    if (mayAutoLoad && fresh.generation != 0 && configurable (fresh) && noChoicePopupOpen()
        && ! modalBoxOpen() && draft.count() == 0 && ! tempoTextEdited
        && ! presetFormEdited && ! hasUnstoredAudio() && changedSounds (clicks, storedClicks) == 0)
        loadFromDevice (false);

    // Runs last, because the operation compares its remembered device with the deviceSnapshot set
    // above.
    if (parked)
    {
        parked();
        redraw();
    }
}

// Returns false when no poll runs, and the caller then carries on itself. True means the operation
// was taken over and must not be started again.
bool MainComponent::deferForIdentity (std::function<void()> operation)
{
    if (! pollInFlight)
        return false;

    // Only the latest operation waits; it runs when the poll returns the same unit.
    deferredAction = [this, identity = deviceSnapshot, operation = std::move (operation)] {
        if (sameUnit (deviceSnapshot, identity) && ! deviceSnapshot.multiple)
            operation();
        else
            statusText = "The connected Veko changed. Review the device and try again.";
    };

    // Without this, the result could start an automatic load just before the parked operation
    // runs.
    autoLoadPending = false;
    busy = true;
    redraw();
    return true;
}

// Makes the snapshot both the stored state and the draft, so earlier edits to settings and presets
// are lost. The custom sounds are not touched.
void MainComponent::adopt (const Snapshot& snapshot)
{
    autoLoadPending = false;

    toolSnapshot = snapshot;
    // The tool edits every device as a 6.5 device, whatever firmware it runs.
    toolSnapshot.firmware = 0x0305;

    // Only format 5 brings a delay. Otherwise both values are emptied together, so that they never
    // differ and show no change.
    if (snapshot.image[25] == 5)
    {
        storedOut2Delay = snapshot.out2Delay;
        toolOut2Delay = snapshot.out2Delay;
    }
    else
    {
        storedOut2Delay.reset();
        toolOut2Delay.reset();
    }

    draft.stored = snapshot.image;
    draft.edited = snapshot.image;
    draft.presetsRestructured = false;
    draft.tempoEdited = false;

    // Works on the edited image alone. The stored one keeps the device's arrangement, so the
    // tidied list remains a change to apply.
    if (compactPresets (draft.edited))
    {
        draft.presetsRestructured = true;
        statusText = "Existing presets arranged together in the draft. Apply to save the list.";
    }

    redraw();
}
}
