/*
 * Puts virtual Vekos on an emulated bus and checks what the firmware upgrader makes of them: which
 * device it identifies and over which link, whether a later look still finds the same device, and
 * how it takes a device into its bootloader. A test adds its devices, makes the upgrader and lets
 * it identify what is there. The comparison and restart tests build on that first identification,
 * so it has to come before the device is changed, made to fail or restarted. Results are read from
 * the returned info and from the state that fw() exposes, such as the error text, link kind and
 * progress.
 */
#include "FirmwareTestSupport.h"
#include "UsbListings.h"

namespace VekoFirmwareTest
{
namespace
{
// One device of a case. The MIDI behaviour has a default, so a case that only cares about USB
// gives just the profile.
struct Attached
{
    Profile profile;
    VirtualVeko::VirtualMidi::Behaviour midi {};
};

// Filled by position in the table below, so the order of the fields is part of every row. The four
// flags stand side by side with one type: swapping two of them still compiles and silently changes
// what a row expects.
struct DetectionCase
{
    const char* name;
    friend void PrintTo (const DetectionCase& c, std::ostream* os) { *os << c.name; }
    std::vector<Attached> devices;
    int deviceID;
    // Both are empty where the device was reached over USB-MIDI only, or where nothing could be
    // identified.
    juce::String serialNumber, portPath;
    // 0xFFFF is expected where no version could be read.
    std::uint16_t firmware;
    bool inBootloader, legacyErrorData, severalDevices, otherError;
    // In the rows, 0 goes with no usable link, 1 with USB-MIDI, 2 with normal mode over USB and 3
    // with the bootloader.
    int linkKind;
};

// Gives no answer to the identification request, so the version has to come from the error data.
// It differs from silent() only in setting the length of that data, yet its case expects a known
// model and legacyErrorData instead of otherError.
VirtualVeko::VirtualMidi::Behaviour olderKorvelinFirmware()
{
    VirtualVeko::VirtualMidi::Behaviour behaviour;
    behaviour.answersIdentification = false;
    behaviour.errorDataLength = 166;
    return behaviour;
}

// The port carries this name while its case gives the device model 1; the expected ID is 1, so the
// port's name must not decide the model.
VirtualVeko::VirtualMidi::Behaviour namedVeko2()
{
    VirtualVeko::VirtualMidi::Behaviour behaviour;
    behaviour.portName = "Veko II";
    return behaviour;
}

VirtualVeko::VirtualMidi::Behaviour silent()
{
    VirtualVeko::VirtualMidi::Behaviour behaviour;
    behaviour.answersIdentification = false;
    return behaviour;
}

// Works on its own copy of the profile. The firmware is overwritten even when only a model is
// passed: a profile with another version falls back to firmware65 unless that version is given
// again.
Profile withModel (Profile profile, std::uint16_t model, std::uint16_t firmware = firmware65)
{
    profile.model = model;
    profile.firmware = firmware;
    return profile;
}

const auto other = veko2 ({ 2 }, "VK2-000002");
// A marker, not a serial number: the test recognises it in serialNumber and then accepts the
// values of both devices, for the path as well.
const juce::String either = "either";
}

class Detection : public FirmwareDeviceTest, public ::testing::WithParamInterface<DetectionCase>
{
};

TEST_P (Detection, FindsTheDeviceInEveryModeAndTopology)
{
    const auto& c = GetParam();

    for (size_t i = 0; i < c.devices.size(); ++i)
    {
        bed.addDevice (c.devices[i].profile);
        // The place in the case serves as the device's index here, so the devices must be added in
        // the same order as their behaviours are set.
        midi->setBehaviour ((int) i, c.devices[i].midi);
    }

    auto& upgrader = makeUpgrader();
    const auto info = upgrader.getConnectedDeviceInfo();

    EXPECT_EQ (info.deviceID.id, c.deviceID);
    // Of two devices on the bus, the first in the bus's list order answers.
    if (c.serialNumber == either)
    {
        EXPECT_TRUE (juce::StringArray ({ "VK2-000001", "VK2-000002" }).contains (info.serialNumber)) << info.serialNumber;
        EXPECT_TRUE (juce::StringArray ({ "1.1", "1.2" }).contains (info.portPath)) << info.portPath;
    }
    else
    {
        EXPECT_EQ (info.serialNumber, c.serialNumber);
        EXPECT_EQ (info.portPath, c.portPath);
    }
    EXPECT_EQ (info.firmwareVersion.code, c.firmware);
    EXPECT_EQ (info.inBootloader, c.inBootloader);
    EXPECT_EQ (info.legacyErrorData, c.legacyErrorData);
    EXPECT_EQ (info.severalDevices, c.severalDevices);
    EXPECT_EQ (info.otherError, c.otherError);
    EXPECT_EQ (fw().linkKind, c.linkKind);

    // Both USB links are closed again; MIDI ports stay as the last check left them.
    EXPECT_FALSE (fw().vekoCommands->connected);
    // Checked besides the flag, because a cleared flag alone would not show that the handle was
    // given up too.
    EXPECT_EQ (fw().vekoCommands->handle, nullptr);
    EXPECT_FALSE (fw().bootloaderComm.link.connected);
    EXPECT_EQ (fw().bootloaderComm.link.handle, nullptr);

    if (c.linkKind == Halvora::FirmwareUpgrader::linkMidi)
    {
        EXPECT_TRUE (fw().midiLink.connected);
        EXPECT_NE (fw().midiLink.midiOutput, nullptr);
    }
}

// Where two devices are attached, the rows fix which link wins: the bootloader before normal mode,
// and normal mode before USB-MIDI, with severalDevices set. Ports { 3, 2 } are expected as the
// path 1.3.2. An unknown model keeps its serial number, path and version in normal mode, but in
// the bootloader it counts as no device at all, with link kind 0 and firmware 0xFFFF.
INSTANTIATE_TEST_SUITE_P (Topologies, Detection, ::testing::Values (DetectionCase { "normal mode", { { veko2() } }, 16, "VK2-000001", "1.1", firmware65, false, false, false, false, 2 }, DetectionCase { "bootloader", { { inBootloader (veko2 ({ 3, 2 })) } }, 16, "VK2-000001", "1.3.2", firmware65, true, false, false, false, 3 }, DetectionCase { "USB-MIDI only", { { midiOnly (veko2()) } }, 16, "", "", firmware65, false, false, false, false, 1 }, DetectionCase { "older Korvelin firmware, version from its error data", { { midiOnly (withModel (veko2(), 1, 0x0203)), olderKorvelinFirmware() } }, 1, "", "", 0x0203, false, true, false, false, 1 }, DetectionCase { "a Veko II port fronting a Korvelin", { { midiOnly (withModel (veko2(), 1, 0x0181)), namedVeko2() } }, 1, "", "", 0x0181, false, false, false, false, 1 }, DetectionCase { "two devices in normal mode", { { veko2() }, { other } }, 16, either, either, firmware65, false, false, true, false, 2 }, DetectionCase { "normal mode and a second device on USB-MIDI only", { { veko2() }, { midiOnly (other) } }, 16, "VK2-000001", "1.1", firmware65, false, false, true, false, 2 }, DetectionCase { "bootloader and a second device in normal mode", { { inBootloader (veko2()) }, { other } }, 16, "VK2-000001", "1.1", firmware65, true, false, true, false, 3 }, DetectionCase { "two devices in their bootloaders", { { inBootloader (veko2()) }, { inBootloader (other) } }, 16, either, either, firmware65, true, false, true, false, 3 }, DetectionCase { "unknown model in normal mode", { { withModel (veko2(), 5) } }, 0, "VK2-000001", "1.1", firmware65, false, false, false, false, 2 }, DetectionCase { "unknown model in the bootloader", { { inBootloader (withModel (veko2(), 3)) } }, 0, "", "", 0xFFFF, false, false, false, false, 0 }, DetectionCase { "a command port whose device does not answer", { { midiOnly (veko2()), silent() } }, 0, "", "", 0xFFFF, false, false, false, true, 0 }, DetectionCase { "nothing attached", {}, 0, "", "", 0xFFFF, false, false, false, false, 0 }));

//==============================================================================
TEST_F (FirmwareDeviceTest, IdentificationLeavesTheUsbLinkOpen)
{
    bed.addDevice (veko2());
    auto& upgrader = makeUpgrader();

    ASSERT_TRUE (fw().checkIfDeviceConnected (false));
    EXPECT_TRUE (fw().vekoCommands->connected);
    EXPECT_NE (fw().vekoCommands->handle, nullptr);

    // Called for its side effect: unlike the bare check above, it closes the link when it is done.
    upgrader.getConnectedDeviceInfo();
    EXPECT_FALSE (fw().vekoCommands->connected);
}

TEST_F (FirmwareDeviceTest, SuccessDoesNotClearAnEarlierFailureText)
{
    makeUpgrader();
    EXPECT_FALSE (fw().checkIfDeviceConnected (false));
    EXPECT_EQ (fw().errorText, "No device found");

    bed.addDevice (veko2());
    ASSERT_TRUE (fw().checkIfDeviceConnected (false));
    // The text outlives the later success, so only the return value tells whether a check passed.
    EXPECT_EQ (fw().errorText, "No device found");
}

TEST_F (FirmwareDeviceTest, UnknownBootloaderModelTextGivesWayToTheLaterChecks)
{
    bed.addDevice (inBootloader (withModel (veko2(), 3)));
    makeUpgrader();

    EXPECT_FALSE (fw().checkIfDeviceConnected (true));
    EXPECT_EQ (fw().errorText, "Unknown device connected, please contact support");

    // The same device is still attached. With false the search goes on past the bootloader, finds
    // nothing there either, and its text replaces the one above.
    EXPECT_FALSE (fw().checkIfDeviceConnected (false));
    EXPECT_EQ (fw().errorText, "No device found");
}

//==============================================================================
struct StillConnectedCase
{
    const char* name;
    friend void PrintTo (const StillConnectedCase& c, std::ostream* os) { *os << c.name; }
    Profile profile;
    // Runs between the identification and the comparison; left empty, nothing changes in between.
    std::function<void (VirtualVeko::Testbed&, VirtualVeko::Device&)> change;
    juce::String text; // empty: the same device
};

class StillConnected : public FirmwareDeviceTest, public ::testing::WithParamInterface<StillConnectedCase>
{
};

TEST_P (StillConnected, ComparesWithThePreviousIdentification)
{
    const auto& c = GetParam();
    auto& veko = bed.addDevice (c.profile);
    auto& upgrader = makeUpgrader();
    // Without a known device there would be nothing to compare with, and the check below would
    // prove nothing.
    ASSERT_NE (upgrader.getConnectedDeviceInfo().deviceID.id, 0);

    if (c.change)
    {
        c.change (bed, veko);
        VekoTest::pumpFor (50); // the MIDI port lists follow
    }

    EXPECT_EQ (fw().checkIfDeviceIsStillConnected(), c.text.isEmpty());

    // The text is only compared after a difference, since a successful check does not clear an
    // older one.
    if (c.text.isNotEmpty())
    {
        EXPECT_EQ (fw().errorText, c.text);
    }
}

namespace
{
// Restarts the device and returns once it is back in the given mode, with the change applied. The
// assertions leave only this helper, not the test that called it, though the failure is still
// recorded.
void restartChanged (VirtualVeko::Device& veko, Mode mode, std::function<void (Profile&)> change = {})
{
    if (change)
        veko.changeOnReturn (std::move (change));

    // Counted before the restart is asked for. When a device restarts into the mode it is already
    // in, waiting for the mode alone could succeed before it has even left.
    const auto before = veko.restarts();
    veko.restartInto (mode);
    // Waits at most 15 seconds, so a device that never restarts fails the assertion below and does
    // not hang the test.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 15000;
    while (veko.restarts() == before && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (5);
    ASSERT_NE (veko.restarts(), before) << "the Veko did not restart";
    ASSERT_TRUE (veko.waitForMode (mode));
}
}

// The same serial number at another port still counts as another device. Over USB-MIDI neither
// serial number nor port is known, so changing both there goes unnoticed and the row expects no
// text.
INSTANTIATE_TEST_SUITE_P (Changes, StillConnected, ::testing::Values (StillConnectedCase { "the same device", veko2(), {}, "" }, StillConnectedCase { "unplugged", veko2(), [] (auto&, auto& veko) { veko.unplug(); }, "The device was disconnected" }, StillConnectedCase { "another unit at another port", veko2(), [] (auto& bed, auto& veko) { veko.unplug(); bed.addDevice (other); }, "The connected device changed - please start over" }, StillConnectedCase { "the same serial number at another port", veko2(), [] (auto& bed, auto& veko) { veko.unplug(); bed.addDevice (veko2 ({ 4 })); }, "The connected device changed - please start over" }, StillConnectedCase { "restarted into its bootloader", veko2(), [] (auto&, auto& veko) { restartChanged (veko, Mode::bootloader); }, "The device was restarted unexpectedly - please start over" }, StillConnectedCase { "another model", veko2(), [] (auto&, auto& veko) { restartChanged (veko, Mode::normal, [] (Profile& p) { p.model = 1; }); }, "The device has changed - please start over" }, StillConnectedCase { "another firmware", veko2(), [] (auto&, auto& veko) { restartChanged (veko, Mode::normal, [] (Profile& p) { p.firmware = firmware66; }); }, "The device firmware version has changed - please start over" }, StillConnectedCase { "over USB-MIDI only model, firmware and link are compared", midiOnly (veko2()), [] (auto&, auto& veko) { restartChanged (veko, Mode::normal, [] (Profile& p) { p.serialNumber = "OTHER"; p.ports = { 5 }; }); }, "" }));

//==============================================================================
TEST_F (FirmwareDeviceTest, RestartIntoTheBootloaderPollsAndReportsItsProgress)
{
    bed.addDevice (veko2());
    auto& upgrader = makeUpgrader();
    upgrader.getConnectedDeviceInfo();

    bool restarted = false;
    runWhilePumping ([&] { restarted = fw().restartInBtlModeIfNeeded(); });

    EXPECT_TRUE (restarted) << fw().errorText;
    EXPECT_EQ (fw().linkKind, Halvora::FirmwareUpgrader::linkBootloader);
    const auto progress = fw().progress();
    // At least one report must lie between the first and the last; the exact number is left open.
    ASSERT_GE (progress.size(), 3u);
    EXPECT_EQ (progress.front(), 0.0);
    EXPECT_EQ (progress.back(), 0.1);
}

TEST_F (FirmwareDeviceTest, RestartIntoTheBootloaderOverUsbMidiUsesTheRawRestart)
{
    bed.addDevice (midiOnly (veko2()));
    auto& upgrader = makeUpgrader();
    ASSERT_EQ (upgrader.getConnectedDeviceInfo().deviceID.id, 16);

    bool restarted = false;
    runWhilePumping ([&] { restarted = fw().restartInBtlModeIfNeeded(); });

    EXPECT_TRUE (restarted) << fw().errorText;
    const auto sent = midi->sent();
    // Guards the back() calls below, which are undefined on an empty list.
    ASSERT_FALSE (sent.empty());
    EXPECT_TRUE (sent.back().raw);
    EXPECT_EQ (sent.back().bytes, (std::vector<std::uint8_t> { 0xE3, 0x96, 0x2A, 0x7A, 0x7D, 0x7C, 0x91, 0xE6 }));
}

TEST_F (FirmwareDeviceTest, DeviceThatNeverReachesItsBootloaderEndsAfterThirtyPolls)
{
    auto& veko = bed.addDevice (veko2());
    auto& upgrader = makeUpgrader();
    upgrader.getConnectedDeviceInfo();
    veko.neverReturnFromRestart();

    // Starts as true so that the expectation below fails if the call never stores its result.
    bool restarted = true;
    // Taken after the identification, so that only the listings of the restart are counted.
    const auto listingsBefore = VekoTest::usbListings();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    runWhilePumping ([&] { restarted = fw().restartInBtlModeIfNeeded(); });
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_FALSE (restarted);
    EXPECT_EQ (fw().errorText, "Failed to connect to the device in bootloader mode, is your device showing 'rdy' or has a green light on?");
    // The progress stops at 0.08, short of the 0.1 that a successful restart ends with.
    expectProgress (fw().progress(), { 0.0, 0.0, 0.02, 0.04, 0.06, 0.08 });
    // The restart request finds the device once; then each poll searches the bus once.
    EXPECT_EQ (VekoTest::usbListings() - listingsBefore, 1 + 30);
    // Thirty polls 200 ms apart take at least 6000 ms. There is no upper limit, as a busy machine
    // may need longer.
    EXPECT_GE (elapsed, 30 * 200.0);
}

TEST_F (FirmwareDeviceTest, BootloaderOfAnotherModelIsReportedCorrupt)
{
    auto& veko = bed.addDevice (veko2());
    auto& upgrader = makeUpgrader();
    upgrader.getConnectedDeviceInfo();
    // The device is identified as model 16 and comes back as 1. That is a known model too, so the
    // error comes from the mismatch and not from an unknown model.
    veko.changeOnReturn ([] (Profile& p) { p.model = 1; });

    bool restarted = true;
    runWhilePumping ([&] { restarted = fw().restartInBtlModeIfNeeded(); });

    EXPECT_FALSE (restarted);
    EXPECT_EQ (fw().errorText, "It seems the bootloader of your device is corrupt, please contact support");
}

TEST_F (FirmwareDeviceTest, RefusedRestartCommandEndsAtOnce)
{
    auto& veko = bed.addDevice (veko2());
    auto& upgrader = makeUpgrader();
    upgrader.getConnectedDeviceInfo();
    veko.injectFault (VirtualVeko::Fault::on (0x31, VirtualVeko::FaultKind::replyWord, 0x11));

    EXPECT_FALSE (fw().restartInBtlModeIfNeeded());
    EXPECT_EQ (fw().errorText, "Failed to communicate with the device over USB, please try again");
    // Shows that the attempt ended with the refused command, before the device left the bus.
    EXPECT_EQ (veko.restarts(), 0);
}
}
