#pragma once

#include "DeviceID.h"
#include "FirmwareDownloader.h"
#include "UsageReport.h"

#include <halvora/core/include_halvora_core.h>
#include <halvora/usb_comm/include_halvora_usb_comm.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace Halvora
{
// A stop request (a close of the window) against the point after which a
// flow can no longer be stopped (the first command that changes the device):
// whichever comes first wins, once, and both sides learn which.
class StopGate
{
public:
    // True when the flow will stop: nothing was committed yet.
    bool requestStop()
    {
        int expected = open;
        return state.compare_exchange_strong (expected, stopping) || expected == stopping;
    }

    // True when the flow may go on: no stop was requested before.
    bool commit()
    {
        int expected = open;
        return state.compare_exchange_strong (expected, committed) || expected == committed;
    }

    bool stopRequested() const { return state.load() == stopping; }
    void reset() { state = open; }

private:
    enum
    {
        open,
        stopping,
        committed
    };
    std::atomic<int> state { open };
};

// Installs one firmware image on the attached device, on a thread of its own
// behind a modal progress window without a cancel button. It also identifies
// the device through its three links: the bootloader, the normal firmware on
// raw USB, and USB-MIDI.
class FirmwareUpgrader : public juce::ThreadWithProgressWindow
{
public:
    // How the device answered the last identification.
    enum LinkKind
    {
        linkNone = 0,
        linkMidi = 1,
        linkNormalUsb = 2,
        linkBootloader = 3
    };

    static constexpr const char* windowTitle = "Firmware update in progress";
    static constexpr const char* noDeviceFoundText = "No device found";
    static constexpr const char* invalidVersionText = "This firmware version is invalid, please select a valid version";

    // The failure text of a local firmware file's code from the downloader, "" for imageAccepted.
    static juce::String localFileErrorText (int code, const juce::String& name);

    // Checks the bytes of a local firmware file named `name` as the install
    // does before it changes anything: model, version, hash and pages against
    // the name, and the model against `device`. Returns the failure text, or
    // "" with the image accepted into `checker`.
    static juce::String checkLocalImage (FirmwareDownloader& checker, const juce::String& name,
                                         const juce::MemoryBlock& bytes, const DeviceID& device);

    // Every wait for a restarting device: 30 polls of 200 ms.
    static constexpr int restartPolls = 30;
    static constexpr int restartPollMs = 200;

    // The progress window opens centred on `centreOn` (the tool's window),
    // wherever it was moved; without one, on the focused window or the screen.
    explicit FirmwareUpgrader (MidiPortSystem& midiPorts = MidiPortSystem::framework(), juce::Component* centreOn = nullptr);
    ~FirmwareUpgrader() override;

    //==============================================================================
    // Identification. Each failure leaves one sentence in errorText; a success
    // does not clear an earlier one.

    // Bootloader first, then (unless bootloaderOnly) normal-mode USB, then USB-MIDI.
    // USB links are left open.
    bool checkIfDeviceConnected (bool bootloaderOnly);
    bool checkIfDeviceConnectedViaVekoCommands();
    bool checkIfDeviceConnectedViaMIDI();

    // Identifies again and compares with the previous identification.
    bool checkIfDeviceIsStillConnected();

    // Brings the identified device into its bootloader and waits for it there
    // (upgrader thread).
    bool restartInBtlModeIfNeeded();

    // Leaves the bootloader for the normal firmware, optionally sends the usage
    // report, waits for the device and identifies it (upgrader thread).
    bool restartToNormalFirmware (bool showProgress, BootloaderComm::command_result_t* result,
                                  bool sendReport, const juce::String& newVersion);

    // The release list of the identified model, from firmwareServerRoot.
    bool updateFWList (const FetchFunction& fetch = fetchFirmwareData);

    // Releases and closes both USB links; the MIDI ports stay open.
    void disconnectUsbLinks();

    //==============================================================================
    // Puts the progress window on the desktop for the install's length; idle,
    // it stays off the desktop so that it costs no repaints and no timers.
    void launchThread (juce::Thread::Priority priority = juce::Thread::Priority::normal);

    void run() override;
    void threadComplete (bool userPressedCancel) override;

    BootloaderComm bootloaderComm;
    FirmwareDownloader downloader;
    MIDISysExComm midiLink;
    std::unique_ptr<VekoCommands> vekoCommands;
    std::function<void (bool success, const juce::String& error)> firmwareCallback;

    // What the window asks for: the bytes of a .fw file (local, or a listed
    // custom one downloaded) as they were read for the review, checked against
    // the file's name, or the release at selectedListIndex of the list, which
    // must still carry the version text the user reviewed. The install never
    // reads a file.
    int selectedListIndex = -1;
    juce::String selectedVersionText;
    juce::String localFirmwareName;
    juce::MemoryBlock localFirmwareImage;

    juce::String errorText;
    DeviceID deviceID;
    std::uint16_t firmwareCode = FirmwareVersion::invalidCode;
    juce::String serialNumber;
    juce::String portPath;
    int linkKind = linkNone;
    bool success = true;

    // What the window hands each install: the time limits of its downloads, and
    // the gate a close request stops it through until the device is first changed.
    FetchTimeLimits fetchLimits;
    std::shared_ptr<StopGate> stopGate;

    // Release lists, images and the usage report; the build's server unless a test points elsewhere.
    juce::String firmwareServerRoot = VekoBuildSettings::firmwareServerRoot;

protected:
    // Every progress value of the window goes through here.
    virtual void showProgress (double value);

private:
    void showWindow (bool shown);
    void runUpgradeProcess();
    bool obtainLocalImage (juce::String& versionText);
    bool obtainServerImage (juce::String& versionText);
    bool writeImage (const juce::String& versionText);
    void sendUsageReport (const juce::String& newVersion);
    bool shouldStop() const { return threadShouldExit() || (stopGate != nullptr && stopGate->stopRequested()); }
    bool stoppedBeforeWriting = false;
    juce::Component* centreOn;

    UsageReportSender reportSender;
};
}
