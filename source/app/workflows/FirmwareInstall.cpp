/*
 * Runs a firmware update from the lookup to the closing status. upgradeFirmware marks the window
 * busy and submits the lookup, lookupResult opens the custom picker or the review, and
 * launchFirmware hands the agreed choice to the installer's thread. The device is identified
 * before the lookup and again before the install, both times against the snapshot taken at the
 * start. The flow ends in finishFirmware or cancelFirmware, which clear busy; closeAfterFlow
 * diverts it to endFlowForClose, which cancels and then closes the window.
 */
#include "controls/FirmwarePicker.h"
#include "window/MainComponent.h"

#include <VekoBuildSettings.h>

namespace VekoConfig
{
namespace
{
bool needsNewerTool (const Snapshot& snapshot)
{
    // Both ends are included, so 5 and 255 do not ask for a newer tool.
    return snapshot.image[25] >= 6 && snapshot.image[25] <= 254;
}
}

MainComponent::WebAddresses& MainComponent::WebAddresses::current()
{
    // Built on the first call and returned by reference, so a change made by one caller is seen by
    // later ones.
    static WebAddresses addresses { VekoBuildSettings::firmwareServerRoot, VekoBuildSettings::customFirmwareFolder };
    return addresses;
}

Halvora::MidiPortSystem*& MainComponent::midiPorts()
{
    // The pointer itself is returned by reference, which lets a caller put another port system in
    // place for later calls.
    static Halvora::MidiPortSystem* ports = &Halvora::MidiPortSystem::framework();
    return ports;
}

void MainComponent::submitFirmwareJob (DeviceJob job)
{
    // A waiting job is never replaced: the flow ends here instead, and busy with it.
    if (! submitDeviceJob (std::move (job)))
        finishFirmware (false, "Another device operation is still waiting. Try again.");
}

// Starts the lookup for a release, or for the custom list if custom is set. An unchecked settings
// state turns the call back only on a device that is otherwise compatible.
void MainComponent::upgradeFirmware (bool custom)
{
    // A device in its bootloader, in recovery or on old firmware passes: an
    // install is how such a device is brought back.
    if (busy || processing || deviceSnapshot.generation == 0 || deviceSnapshot.multiple
        || needsNewerTool (deviceSnapshot) || (deviceSnapshot.compatible() && deviceSnapshot.settingsUnchecked))
        return;

    // This has to come before busy is set: the deferred call starts from the top and would turn
    // back at the busy check.
    if (deferForIdentity ([this, custom] { upgradeFirmware (custom); }))
        return;

    busy = true;
    stopPreview();
    statusText = custom ? "Preparing custom firmware load..." : "Checking the latest firmware...";
    redraw();

    juce::Component::SafePointer<MainComponent> window (this);
    // A stop left over from an earlier step would otherwise end this lookup at once.
    fetchStop->reset();
    stoppableFlowStep = true;
    // The job takes its own copy of the snapshot, so that later checks compare with the device the
    // user acted on, whatever deviceSnapshot holds by then.
    submitFirmwareJob ([window, expected = deviceSnapshot, custom, closing = fetchStop,
                        limits = fetchLimits] (ConfigDevice& device, const CancelCheck& cancel) {
        auto* component = window.getComponent();
        if (component == nullptr)
            return;
        // Either the worker's cancel or a stop from the window ends the fetch. The cancel check is
        // held by reference, so this must not outlive the job.
        const auto stopped = [&cancel, closing] { return cancel() || closing->stopRequested(); };

        juce::StringArray releases;
        std::vector<Halvora::CustomFirmware> entries;
        juce::String listMessage;
        // An empty text means the device is still the expected one; otherwise neither list is
        // fetched.
        auto error = component->firmwareDeviceError (device, expected);

        if (error.isEmpty() && ! custom)
        {
            auto& upgrader = *component->upgrader->firmwareUpgrader;
            // The list is fetched only if the connection check passes.
            const bool listed = upgrader.checkIfDeviceIsStillConnected()
                                && upgrader.updateFWList (Halvora::fetchUnlessStopped (stopped, limits));
            if (listed)
                for (const auto& release : upgrader.downloader.versions)
                    releases.add (release.text);
            // The links are closed whether or not the list arrived.
            upgrader.disconnectUsbLinks();
            if (! listed)
                error = upgrader.errorText;
        }
        else if (error.isEmpty())
        {
            juce::MemoryBlock page;
            // A failed listing is kept apart from error: it becomes the picker's hint, and a local
            // file can still be loaded there.
            listMessage = Halvora::fetchFirmwareDataUnlessStopped (component->web.customFirmwareFolder, page,
                                                                   Halvora::FetchCap::customListing, stopped, limits);
            // A stopped listing ends the flow instead of offering the picker.
            if (listMessage.isNotEmpty() && stopped())
                error = listMessage;
            else if (listMessage.isEmpty())
            {
                // Models 1 and 16 keep their number; any other is passed to the parser as 0.
                const Halvora::DeviceID model (expected.model == 1 || expected.model == 16 ? expected.model : 0);
                entries = Halvora::parseCustomFirmwareList (Halvora::textFromBytes (page), model,
                                                            component->web.customFirmwareFolder);
                if (entries.empty())
                    listMessage = "No custom firmware files were found for this device.";
            }
        }

        postToWindow (window, [expected, custom, releases, entries, error, listMessage] (MainComponent& c) {
            c.lookupResult (expected, custom, releases, entries, error, listMessage);
        });
    });
}

// Compares the connected device with the expected snapshot and returns the reason it cannot be
// used, or an empty text if it matches. It talks to the device, so it is called from worker jobs.
juce::String MainComponent::firmwareDeviceError (ConfigDevice& device, const Snapshot& expected) const
{
    Snapshot fresh;
    const bool identified = device.identifyForUpdates (fresh, *upgrader);

    // Asked before identified is looked at, so that this reason is given rather than the general
    // one about a changed device.
    if (needsNewerTool (fresh))
        return "This Veko requires a newer version of the Halvora Config Tool.";
    if (fresh.multiple)
        return "Multiple Vekos connected. Connect only one device at a time to use the tool.";
    // The generation must match too: the same model under another generation is refused.
    if (! identified || fresh.generation == 0 || fresh.generation != expected.generation
        || (fresh.compatible() && fresh.settingsUnchecked))
        return "The connected Veko changed. Review the device and try again.";

    // The upgrader's own view of the device is compared as well, since the install goes through
    // it.
    const auto info = upgrader->getConnectedDeviceInfo();
    if (info.severalDevices)
        return "Multiple Vekos found. Connect only the device you want to update.";
    if (info.deviceID.id == 0)
        return "The Veko could not be reached. Reconnect it and try again.";
    // Serial number and port path count only if the snapshot has them; an empty one refuses
    // nothing.
    if (info.deviceID.id != expected.model || info.firmwareVersion.code != expected.firmware
        || (expected.serialNumber.isNotEmpty() && expected.serialNumber != info.serialNumber)
        || (expected.portPath.isNotEmpty() && expected.portPath != info.portPath))
        return "The device changed. Review the connected Veko and try again.";
    if (info.legacyErrorData)
        return juce::String ("This Korvelin needs its legacy bootloader upgraded first. Follow the Korvelin "
                             "bootloader upgrade instructions on ")
               + VekoBuildSettings::makerWebDomain + ", then return here.";
    return {};
}

void MainComponent::lookupResult (const Snapshot& expected, bool custom, const juce::StringArray& releases,
                                  const std::vector<Halvora::CustomFirmware>& entries, const juce::String& error,
                                  const juce::String& listMessage)
{
    stoppableFlowStep = false;
    // Tested before the error, so that a close ends the flow without a failure box.
    if (closeAfterFlow)
    {
        endFlowForClose();
        return;
    }

    if (error.isNotEmpty())
    {
        finishFirmware (false, error);
        return;
    }

    if (custom)
    {
        // A message here does not end the flow: the picker opens with no entries and shows it as
        // its hint.
        statusText = listMessage.isNotEmpty() ? listMessage
                                              : "Choose custom firmware from the list, or load a custom file.";
        updateFooter();
        showCustomFirmwareList (expected, entries, listMessage);
        return;
    }

    if (releases.isEmpty())
    {
        finishFirmware (false, "No firmware release is available.");
        return;
    }

    // The newest release is offered whatever the device runs; the review words it.
    Halvora::FirmwareVersion newest;
    // Relies on the list having its newest release first.
    newest.initFromStr (releases[0]);
    // The empty name and image mark a release from the server; launchFirmware then chooses it by
    // its version text.
    reviewFirmware ({}, {}, newest, expected);
}

void MainComponent::reviewFirmware (const juce::String& fileName, const juce::MemoryBlock& image,
                                    const Halvora::FirmwareVersion& version, const Snapshot& expected)
{
    // Kept in the window because finishFirmware names this version after a successful install.
    pendingFirmware.initFromBlob (version.code);

    Halvora::FirmwareVersion current;
    current.initFromBlob (expected.firmware);

    auto message = "Install firmware " + version.text + " on the connected " + modelName (expected.model)
                   + "? The Veko will restart. Your settings in this tool will be kept.";

    bool downgrade = false;
    // Installing the same version again, or over an unknown one, gets neither the upgrade nor the
    // downgrade text.
    if (current.isValid() && current.code != version.code)
    {
        // Besides the wording, this decides the button's label and whether the question is marked
        // as destructive.
        downgrade = version < current;
        message += downgrade ? "\n\nThis is a downgrade. Device settings may be reset or converted."
                             : "\n\nAll device settings are kept and are not erased by this upgrade.";
    }
    if (! supportsConfiguration (version))
        message += "\n\nLoad Settings and Apply Changes work with Firmware 6.5 and newer. You can still edit and "
                   "update firmware here.";

    ask (
        "Install firmware " + version.text + "?", message, downgrade ? "Downgrade firmware" : "Install firmware",
        [this, fileName, image, version, expected] {
            statusText = "Checking the device before installing firmware...";
            updateFooter();

            juce::Component::SafePointer<MainComponent> window (this);
            // The device may have been exchanged while the question was open, so it is checked
            // again before anything is launched.
            submitFirmwareJob ([window, fileName, image, version, expected] (ConfigDevice& device, const CancelCheck&) {
                auto* component = window.getComponent();
                if (component == nullptr)
                    return;
                const auto error = component->firmwareDeviceError (device, expected);
                postToWindow (window, [fileName, image, version, error] (MainComponent& c) {
                    c.launchFirmware (fileName, image, version, error);
                });
            });
        },
        [this] { cancelFirmware(); },
        downgrade ? Risk::destroys : Risk::none);
}

void MainComponent::launchFirmware (const juce::String& fileName, const juce::MemoryBlock& image,
                                    const Halvora::FirmwareVersion& version, const juce::String& error)
{
    if (error.isNotEmpty())
    {
        finishFirmware (false, error);
        return;
    }

    statusText = "Installing firmware " + version.text + "...";
    updateFooter();

    auto& installer = *upgrader->firmwareUpgrader;
    installer.localFirmwareName = fileName;
    // The bytes the review read: what became of the file since does not matter.
    installer.localFirmwareImage = image;
    installer.fetchLimits = fetchLimits;
    // Until the install first changes the device, a close stops it.
    fetchStop->reset();
    // The installer shares the stop object that was just reset, so a stop requested through
    // fetchStop reaches the install thread too.
    installer.stopGate = fetchStop;
    stoppableFlowStep = true;
    if (fileName.isEmpty())
    {
        // The install thread fetches the list again and installs only the
        // entry that still carries the reviewed text.
        const auto& versions = installer.downloader.versions;
        // The text is looked up in the list from the earlier fetch: for the second entry the index
        // is 1, and for a text that is not there -1.
        const auto found = std::find_if (versions.begin(), versions.end(),
                                         [&version] (const auto& listed) { return listed.text == version.text; });
        installer.selectedListIndex = found == versions.end() ? -1 : (int) std::distance (versions.begin(), found);
        installer.selectedVersionText = version.text;
    }
    // Everything the thread reads has to be set before this call.
    installer.launchThread();
}

void MainComponent::finishFirmware (bool success, const juce::String& error)
{
    stoppableFlowStep = false;
    if (closeAfterFlow)
    {
        endFlowForClose();
        return;
    }

    busy = false;
    statusText = success ? "Firmware " + pendingFirmware.text + " installed. Settings in the tool were kept."
                         : "Firmware update stopped. Settings in the tool were kept.";

    // The old snapshot describes the device as it was before the install, so it is dropped and the
    // device has to be identified anew, after a failure as well.
    deviceSnapshot = Snapshot();
    releaseCheckGeneration = 0;
    // Dates the last poll far back, so that the next one does not wait out its interval.
    lastPollMs = -10000.0;
    redraw();

    if (! success)
        notice ("Firmware update stopped", error);
}

void MainComponent::endFlowForClose()
{
    // A step stopped by a close: the flow ends as a cancel does, without a
    // failure text, and the close the user asked for completes as if idle.
    closeAfterFlow = false;
    // The cancel has to come first: it clears busy, and the close would otherwise meet a flow that
    // still looks active.
    cancelFirmware();
    requestClose();
}

// Ends the flow without a notice. Unlike finishFirmware it keeps the device snapshot, since no
// install has completed on this path.
void MainComponent::cancelFirmware()
{
    stoppableFlowStep = false;
    busy = false;
    statusText = "Firmware update cancelled. Settings in the tool were kept.";
    lastPollMs = -10000.0;
    redraw();
}
}
