/*
 * Checks how the configuration connection identifies a device, reads its settings and finds it
 * again after a restart, using virtual devices on a test bed. Many cases are table rows: a row
 * prepares devices and faults, the test makes the calls and compares the result, the message, the
 * snapshot and the exact commands sent. The generation number ties the tests together: it is
 * nonzero while the same unit stays identified and 0 once that identity has ended. Reading and
 * reconnecting build on identification, so a change in the commands it sends shows in several
 * tables.
 */
#include "ConfigTestSupport.h"

#include <functional>

namespace VekoDeviceTest
{
namespace
{
using VekoConfig::Snapshot;
using VirtualVeko::FaultKind;
using VirtualVeko::Mode;
using VirtualVeko::Profile;

const juce::String connectOne = "Connect one Veko in normal mode using USB.";
const juce::String multipleText = "Multiple Vekos connected. Connect only one device at a time to use the tool.";
const juce::String bootloaderText = "A Veko is in bootloader mode. Restart it in normal mode to configure it.";
const juce::String identityText = "Could not read the Veko identity over USB.";
const juce::String uncheckedText = "Could not check the Veko's saved settings. Reconnect and try again.";
const juce::String delayText = "Could not read MIDI Out 2 delay. Reconnect and try again.";
const juce::String newerText = "This Veko requires a newer version of the Halvora Config Tool.";
const juce::String incompatibleText = "The Veko's saved settings are incompatible. Use Upgrade firmware to recover.";
const juce::String notSameText = "Could not verify the same Veko after restart.";

Profile withFormat (std::uint8_t format, std::int16_t delay = 0)
{
    auto profile = configProfile (format);
    profile.out2Delay = delay;
    return profile;
}

Profile atPort (Profile profile, int port, const std::string& serial)
{
    profile.ports = { port };
    profile.serialNumber = serial;
    return profile;
}

//==============================================================================
struct IdentifyCase
{
    // Becomes the test name, so it must be unique and use letters, digits or underscores.
    const char* name;
    std::function<void (VirtualVeko::Testbed&)> setUp;
    // identify() can succeed and still leave a message, so the two are expected separately: a
    // device with newer settings is identified, but its text asks for a newer tool.
    bool identified;
    juce::String message;
    bool multiple = false;
    // For an identified device this follows the firmware, not the settings format: formats 3 and 6
    // stay compatible in the table, while firmware64 with format 4 does not.
    bool compatible = false;
    bool unchecked = false;
    int format = 0;
    bool delayKnown = false;
    int delay = 0;
    // The exact commands in order. Empty for the rows without exactly one device in normal mode,
    // since nothing is sent in those cases.
    std::vector<std::uint32_t> sent {};
};

void plug (VirtualVeko::Testbed& bed, const Profile& profile, std::vector<VirtualVeko::Fault> faults = {})
{
    auto& veko = bed.addDevice (profile);

    for (auto& f : faults)
        veko.injectFault (f);
}

// 0x20 asks for the identity. A page read has 0x40 in the low byte and the page number above it,
// so 0x140 reads page 1, which holds settings bytes 16 to 31 and with them the format at byte 25.
const std::vector<std::uint32_t> identifyWords { 0x20, 0x140 };
// Format 5 adds two steps: 0xB40 reads page 11 (11 * 256 + 0x40) and 0x71 asks for the MIDI Out 2
// delay.
const std::vector<std::uint32_t> identifyWithDelayWords { 0x20, 0x140, 0xB40, 0x71 };

// Formats 4 and 5 are accepted. Formats 0, 3 and 255 give the incompatible text, 6 and 254 the
// newer-version text, so 255 is not treated as a very new format. A delay of 1234 is reported as
// 0. A refusal (0x11) and silence differ: after a refusal at page 1, page 11 or the delay query
// the identity stays, after a timeout it ends and the snapshot keeps no format or delay. When the
// delay query is refused, -20 is still known from the reads before it, with delayKnown false.
const IdentifyCase identifyCases[] = {
    { "NoDevice", [] (auto&) {}, false, connectOne },
    { "TwoDevices", [] (auto& bed) { plug (bed, atPort (withFormat (4), 1, "A")); plug (bed, atPort (withFormat (4), 2, "B")); },
      false, multipleText, true },
    { "NormalAndBootloader", [] (auto& bed) {
          plug (bed, atPort (withFormat (4), 1, "A"));
          // A device in its bootloader counts as a second one, so this ends like two devices in
          // normal mode, before any command goes out.
          auto other = atPort (withFormat (4), 2, "B");
          other.mode = Mode::bootloader;
          plug (bed, other); },
      false, multipleText, true },
    { "BootloaderOnly", [] (auto& bed) { auto p = withFormat (4); p.mode = Mode::bootloader; plug (bed, p); },
      false, bootloaderText },
    { "IdentityRefused", [] (auto& bed) { plug (bed, withFormat (4), { normalReply (0x20, 0x11) }); }, false, identityText, false, false, false, 0, false, 0, { 0x20 } },
    { "Format4", [] (auto& bed) { plug (bed, withFormat (4)); },
      true, "", false, true, false, 4, false, 0, identifyWords },
    { "Format5WithDelay", [] (auto& bed) { plug (bed, withFormat (5, -20)); },
      true, "", false, true, false, 5, true, -20, identifyWithDelayWords },
    { "Format5DelayOutOfRange", [] (auto& bed) { plug (bed, withFormat (5, 1234)); },
      true, "", false, true, false, 5, true, 0, identifyWithDelayWords },
    { "Format0", [] (auto& bed) { plug (bed, withFormat (0)); },
      true, incompatibleText, false, true, false, 0, false, 0, identifyWords },
    { "Format3", [] (auto& bed) { plug (bed, withFormat (3)); },
      true, incompatibleText, false, true, false, 3, false, 0, identifyWords },
    { "Format6", [] (auto& bed) { plug (bed, withFormat (6)); },
      true, newerText, false, true, false, 6, false, 0, identifyWords },
    { "Format254", [] (auto& bed) { plug (bed, withFormat (254)); },
      true, newerText, false, true, false, 254, false, 0, identifyWords },
    { "Format255", [] (auto& bed) { plug (bed, withFormat (255)); },
      true, incompatibleText, false, true, false, 255, false, 0, identifyWords },
    { "Firmware64", [] (auto& bed) { auto p = withFormat (4); p.firmware = firmware64; plug (bed, p); },
      true, "", false, false, false, 4, false, 0, identifyWords },
    { "Firmware65Alpha", [] (auto& bed) { auto p = withFormat (4); p.firmware = 0x8305; plug (bed, p); },
      true, "", false, true, false, 4, false, 0, identifyWords },
    { "Page1Unreadable", [] (auto& bed) { plug (bed, withFormat (5), { normalReply (0x40, 0x11) }); },
      true, uncheckedText, false, true, true, 0, false, 0, identifyWords },
    { "Page1UnreadableOldFirmware", [] (auto& bed) {
          auto p = withFormat (4);
          // With firmware64 the unread page 1 still sets settingsUnchecked, but no message
          // follows. The row above, with the default firmware, gives the unchecked text.
          p.firmware = firmware64;
          plug (bed, p, { normalReply (0x40, 0x11) }); },
      true, "", false, false, true, 0, false, 0, identifyWords },
    { "Page11Unreadable", [] (auto& bed) { plug (bed, withFormat (5, -20), { normalReply (0x40, 0x11, 1) }); }, true, delayText, false, true, true, 5, false, 0, { 0x20, 0x140, 0xB40 } },
    { "DelayQueryRefused", [] (auto& bed) { plug (bed, withFormat (5, -20), { normalReply (0x71, 0x11) }); },
      true, "", false, true, false, 5, false, -20, identifyWithDelayWords },
    // No answer at all: the device may have left, and its identity ends.
    { "Page1TimedOut", [] (auto& bed) { plug (bed, withFormat (5, -20), { normalFault (FaultKind::silence, 0x40) }); },
      false, uncheckedText, false, false, false, 0, false, 0, identifyWords },
    { "Page11TimedOut", [] (auto& bed) { plug (bed, withFormat (5, -20), { normalFault (FaultKind::silence, 0x40, 1) }); }, false, delayText, false, false, false, 0, false, 0, { 0x20, 0x140, 0xB40 } },
    { "DelayQueryTimedOut", [] (auto& bed) { plug (bed, withFormat (5, -20), { normalFault (FaultKind::silence, 0x71) }); },
      false, delayText, false, false, false, 0, false, 0, identifyWithDelayWords },
};

class IdentifyTable : public ConfigDeviceTest, public ::testing::WithParamInterface<IdentifyCase>
{};

TEST_P (IdentifyTable, ReportsIdentityFlagsAndMessage)
{
    const auto& row = GetParam();
    row.setUp (bed);

    Snapshot out;
    out.generation = 99; // every call starts from a cleared snapshot

    EXPECT_EQ (connection.identify (out, true), row.identified);
    EXPECT_EQ (connection.getLastError(), row.message);
    EXPECT_EQ (out.multiple, row.multiple);
    EXPECT_EQ (out.compatible(), row.compatible);
    EXPECT_EQ (out.settingsUnchecked, row.unchecked);
    EXPECT_EQ (out.image[VekoConfig::settingsFormatByte], row.format);
    EXPECT_EQ (out.delayKnown, row.delayKnown);
    EXPECT_EQ (out.out2Delay, row.delay);
    EXPECT_EQ (sentCommands(), row.sent);
    EXPECT_EQ (connection.getGeneration(), out.generation);
    EXPECT_EQ (out.generation != 0, row.identified);

    if (row.identified)
    {
        EXPECT_EQ (out.model, 16);
        EXPECT_EQ (out.portPath, "1.1");
        EXPECT_EQ (out.serialNumber, "VK2-000001");
        EXPECT_FALSE (out.bootloader);
    }
}

INSTANTIATE_TEST_SUITE_P (Config, IdentifyTable, ::testing::ValuesIn (identifyCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (ConfigDeviceTest, ReleasingTheLinkAfterAnIdentityCheckKeepsTheGeneration)
{
    bed.addDevice (withFormat (4));
    Snapshot first, second;

    ASSERT_TRUE (connection.identify (first, true));
    // identify() with true gives the interface back, so the last bus event is the release. The
    // generation outlives that, and the next call has to recognise the unit and keep the number.
    EXPECT_EQ (bed.events().back().kind, VirtualVeko::BusEvent::Kind::releaseInterface);
    EXPECT_NE (connection.getGeneration(), 0u);

    ASSERT_TRUE (connection.identify (second, true));
    EXPECT_EQ (second.generation, first.generation);
}

struct GenerationCase
{
    const char* name;
    std::function<void (VirtualVeko::Device&, VekoConfig::ConfigDevice&)> between;
    bool sameGeneration;
};

// Releasing the link between polls or a restart does not end a generation by itself. A failed
// poll, a disconnect(), or a change of firmware, port, serial number or settings format does.
const GenerationCase generationCases[] = {
    { "SameUnitAgain", [] (auto&, auto&) {}, true },
    { "RestartedUnchanged", [] (auto& veko, auto&) { ASSERT_TRUE (restartDevice (veko)); }, true },
    { "ReplugAfterAFailedPoll", [] (auto& veko, auto& connection) {
          veko.unplug();
          Snapshot none;
          EXPECT_FALSE (connection.identify (none, true));
          // The poll in between is what ends the generation here: the same unit returns unchanged,
          // yet it gets a new number. RestartedUnchanged has no such poll and keeps its number.
          EXPECT_EQ (connection.getGeneration(), 0u);
          veko.replug(); }, false },
    { "Disconnected", [] (auto&, auto& connection) { connection.disconnect(); }, false },
    { "FirmwareChanged", [] (auto& veko, auto&) {
          // The change is registered first and takes effect when the device comes back, so it has
          // to come before restartDevice().
          veko.changeOnReturn ([] (Profile& p) { p.firmware = firmware66; });
          ASSERT_TRUE (restartDevice (veko)); }, false },
    { "PortChanged", [] (auto& veko, auto&) {
          veko.changeOnReturn ([] (Profile& p) { p.ports = { 3 }; });
          ASSERT_TRUE (restartDevice (veko)); }, false },
    { "SerialChanged", [] (auto& veko, auto&) {
          veko.changeOnReturn ([] (Profile& p) { p.serialNumber = "VK2-000002"; });
          ASSERT_TRUE (restartDevice (veko)); }, false },
    { "SettingsFormat4To5", [] (auto& veko, auto&) { veko.editOnPanel ([] (VirtualVeko::SettingsImage& image) { image[25] = 5; }); }, false },
};

class GenerationTable : public ConfigDeviceTest, public ::testing::WithParamInterface<GenerationCase>
{};

TEST_P (GenerationTable, TwoPollsShareAGenerationOnlyForTheSameUnbrokenUnit)
{
    auto& veko = bed.addDevice (withFormat (4));
    Snapshot first, second;

    ASSERT_TRUE (connection.identify (first, true));
    GetParam().between (veko, connection);
    ASSERT_TRUE (connection.identify (second, true)) << connection.getLastError();

    // Two zeros would also compare equal, so both numbers are first checked to be real
    // generations.
    EXPECT_NE (first.generation, 0u);
    EXPECT_NE (second.generation, 0u);
    EXPECT_EQ (second.generation == first.generation, GetParam().sameGeneration);
}

INSTANTIATE_TEST_SUITE_P (Config, GenerationTable, ::testing::ValuesIn (generationCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (ConfigDeviceTest, ReadTakesEverySettingsPageOnceAndKeepsTheLinkOpen)
{
    auto profile = withFormat (5, -20);
    // Gives the saved bytes distinct values, so a page stored at the wrong place would differ. The
    // loop starts after the format at byte 25 and stops at 176 = 11 * 16, where page 11 begins, so
    // the page read for the delay stays as the profile has it.
    for (size_t i = 26; i < 176; ++i)
        profile.settings[i] = static_cast<std::uint8_t> (i);
    auto& veko = bed.addDevice (profile);

    const auto snapshot = readDevice();

    EXPECT_EQ (snapshot.image, veko.storedSettings());
    EXPECT_EQ (snapshot.out2Delay, -20);
    EXPECT_TRUE (snapshot.delayKnown);
    EXPECT_EQ (connection.getLastError(), "");
    // Pages 1 and 11 were already read by the identification, so the read continues with page 0
    // and pages 2 to 10 and repeats neither. Together that is each of the 12 pages once.
    EXPECT_EQ (sentCommands(), (std::vector<std::uint32_t> { 0x20, 0x140, 0xB40, 0x71, 0x040, 0x240, 0x340, 0x440,
                                                             0x540, 0x640, 0x740, 0x840, 0x940, 0xA40 }));

    // Still open: a page can be read without identifying again.
    std::array<std::uint8_t, 16> page {};
    EXPECT_TRUE (connection.readPage (10, page));
}

struct ReadFailureCase
{
    const char* name;
    Profile profile;
    std::vector<VirtualVeko::Fault> faults;
    juce::String message;
    bool keepsGeneration;
    std::vector<std::uint32_t> sent;
};

// The last number of a fault is how many matching commands pass before it strikes. In Page5Fails
// five page reads pass (pages 1, 0, 2, 3 and 4) and the sixth, page 5, is refused; in
// UnpluggedAtPage3 three pass (1, 0 and 2) and page 3 is cut off. Reading stops at the failed
// page. A failure during identification keeps the generation, one in the later page reads ends it.
const ReadFailureCase readFailureCases[] = {
    { "Page1Unreadable", withFormat (4), { normalReply (0x40, 0x11) }, uncheckedText, true, { 0x20, 0x140 } },
    { "Page11Unreadable", withFormat (5), { normalReply (0x40, 0x11, 1) }, delayText, true, { 0x20, 0x140, 0xB40 } },
    { "NewerFormat", withFormat (7), {}, newerText, true, { 0x20, 0x140 } },
    { "Page5Fails", withFormat (4), { normalReply (0x40, 0x11, 5) }, "Could not read the saved settings.", false, { 0x20, 0x140, 0x040, 0x240, 0x340, 0x440, 0x540 } },
    { "UnpluggedAtPage3", withFormat (4), { normalFault (FaultKind::unplugInFlight, 0x40, 3) }, "Could not read the saved settings.", false, { 0x20, 0x140, 0x040, 0x240, 0x340 } },
};

class ReadFailureTable : public ConfigDeviceTest, public ::testing::WithParamInterface<ReadFailureCase>
{};

TEST_P (ReadFailureTable, StopsWithTheIdentityButNoSettings)
{
    const auto& row = GetParam();
    auto& veko = bed.addDevice (row.profile);
    for (auto& f : row.faults)
        veko.injectFault (f);

    Snapshot out;
    EXPECT_FALSE (connection.read (out));

    EXPECT_EQ (connection.getLastError(), row.message);
    EXPECT_EQ (out.model, 16); // the caller learns the identity
    EXPECT_EQ (connection.getGeneration() != 0, row.keepsGeneration);
    EXPECT_EQ (sentCommands(), row.sent);

    // The link is closed: nothing more goes out without a new identification.
    std::array<std::uint8_t, 16> page {};
    EXPECT_FALSE (connection.readPage (0, page));
    EXPECT_EQ (sentCommands(), row.sent);
}

INSTANTIATE_TEST_SUITE_P (Config, ReadFailureTable, ::testing::ValuesIn (readFailureCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ConfigDeviceTest, ReadPageSendsNothingForAnUnknownPageOrAClosedLink)
{
    bed.addDevice (withFormat (4));
    std::array<std::uint8_t, 16> page {};
    // A recognisable pattern, so the last check can show that a rejected call leaves the buffer
    // alone.
    page.fill (0xAB);

    EXPECT_FALSE (connection.readPage (0, page)); // never opened
    // Opens the link, so the two refusals that follow are due to the page numbers. Valid pages run
    // from 0 to 11.
    readDevice();
    bed.clearLog();

    EXPECT_FALSE (connection.readPage (12, page));
    EXPECT_FALSE (connection.readPage (-1, page));
    EXPECT_TRUE (sentCommands().empty());
    EXPECT_EQ (page[0], 0xAB);
}

TEST_F (ConfigDeviceTest, DisconnectClosesTheLinkAndForgetsTheGeneration)
{
    bed.addDevice (withFormat (4));
    readDevice();
    ASSERT_NE (connection.getGeneration(), 0u);

    // Unlike the release after identify(), this also ends the generation, so the next
    // identification counts as a new one.
    connection.disconnect();

    EXPECT_EQ (connection.getGeneration(), 0u);
    std::array<std::uint8_t, 16> page {};
    EXPECT_FALSE (connection.readPage (0, page));
}

//==============================================================================
struct ReconnectCase
{
    const char* name;
    std::function<void (VirtualVeko::Device&)> beforeRestart;
    std::function<void (Snapshot&)> expectation; // edits the expected snapshot
    bool same;
    long identifications = 1;
};

// The lambda copies change, because it is called after this function's parameter is gone.
std::function<void (VirtualVeko::Device&)> returning (std::function<void (Profile&)> change)
{
    return [change] (VirtualVeko::Device& veko) { veko.changeOnReturn (change); };
}

// The generation is ignored. A matching serial number is enough even on another port, and a
// different one is refused on the same port. With empty serial numbers the port decides, and with
// neither there is nothing to match, so the unit is refused.
const ReconnectCase reconnectCases[] = {
    { "SameUnit", nullptr, nullptr, true },
    { "GenerationIsNotCompared", nullptr, [] (Snapshot& s) { s.generation = 12345; }, true },
    { "ChangedFirmware", returning ([] (Profile& p) { p.firmware = firmware66; }), nullptr, false },
    { "ChangedSerial", returning ([] (Profile& p) { p.serialNumber = "VK2-999999"; }), nullptr, false },
    { "SerialMatchesOnAnotherPort", returning ([] (Profile& p) { p.ports = { 4 }; }), nullptr, true },
    { "NoSerialMatchedByPort", returning ([] (Profile& p) { p.serialNumber = ""; }), [] (Snapshot& s) { s.serialNumber = ""; }, true },
    { "NoSerialAndNoPort", returning ([] (Profile& p) { p.serialNumber = ""; }), [] (Snapshot& s) { s.serialNumber = ""; s.portPath = ""; }, false },
    // Polled every 20 ms, within the tool's whole wait.
    { "SettingsNowNewer", [] (VirtualVeko::Device& veko) { veko.editOnPanel ([] (VirtualVeko::SettingsImage& i) { i[25] = 6; }); },
      nullptr, false, VekoConfig::ConfigDevice::restartWaitMs / 20 },
};

class ReconnectTable : public ConfigDeviceTest, public ::testing::WithParamInterface<ReconnectCase>
{};

TEST_P (ReconnectTable, AcceptsOnlyTheSameModelFirmwareAndSerialOrPort)
{
    const auto& row = GetParam();
    auto& veko = bed.addDevice (withFormat (4));
    auto expected = readDevice();

    if (row.beforeRestart)
        row.beforeRestart (veko);
    if (row.expectation)
        row.expectation (expected);

    // The link is closed before the restart and the log cleared after it, so the count at the end
    // covers reconnect() alone.
    connection.disconnect();
    ASSERT_TRUE (restartDevice (veko));
    bed.clearLog();

    EXPECT_EQ (connection.reconnect (expected), row.same);
    EXPECT_EQ (connection.getLastError(), row.same ? "" : notSameText);
    EXPECT_EQ (connection.getGeneration() != 0, row.same);

    // The device is back at once: one read decides, a different device ends
    // the waiting. A read that fails (settings too new) keeps it going.
    const auto sent = sentCommands();
    EXPECT_EQ (std::count (sent.begin(), sent.end(), 0x20u), row.identifications);
}

INSTANTIATE_TEST_SUITE_P (Config, ReconnectTable, ::testing::ValuesIn (reconnectCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// At the tool's own pace: 30 polls of 200 ms. The device is there but its
// settings are newer than the tool reads, so every poll reads it and is counted.
TEST_F (ConfigDeviceTest, ReconnectGivesUpAfterThirtyPolls)
{
    auto& veko = bed.addDevice (withFormat (4));
    // Taken while the format is still 4; after the change to 6 this read would fail.
    const auto expected = readDevice();
    veko.editOnPanel ([] (VirtualVeko::SettingsImage& i) { i[25] = 6; });
    connection.setRestartPollInterval (200);
    bed.clearLog();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (connection.reconnect (expected));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_EQ (connection.getLastError(), notSameText);
    EXPECT_EQ (connection.getGeneration(), 0u);
    const auto sent = sentCommands();
    EXPECT_EQ (std::count (sent.begin(), sent.end(), 0x20u), 30);
    // 30 polls of 200 ms make 6000 ms. This is a lower bound, since the reads add their own time.
    EXPECT_GE (elapsed, 30 * 200.0);
}

//==============================================================================
// Stands in for the firmware upgrader: the connection asks it only when its own
// link cannot identify a single device.
struct FakeUpgrader
{
    // FakeUpgrader has no base class, so identifyForUpdates() uses it through its member names; a
    // renamed field here would no longer fit.
    struct device_info
    {
        Halvora::DeviceID deviceID;
        juce::String serialNumber;
        juce::String portPath;
        Halvora::FirmwareVersion firmwareVersion;
        bool inBootloader = false;
        bool legacyErrorData = false;
        bool severalDevices = false;
        bool otherError = false;
    };

    device_info getConnectedDeviceInfo()
    {
        ++calls;
        return info;
    }

    static device_info bootloaderDevice (std::uint16_t firmware = firmware65)
    {
        device_info found;
        found.deviceID = Halvora::DeviceID (16);
        found.serialNumber = "VK2-000001";
        found.portPath = "1.1";
        found.firmwareVersion.initFromBlob (firmware);
        found.inBootloader = true;
        return found;
    }

    device_info info;
    int calls = 0;
};

TEST_F (ConfigDeviceTest, IdentifyForUpdatesAsksTheUpgraderOnlyWhenItsOwnLinkFails)
{
    FakeUpgrader upgrader;
    // A usable answer is ready although it must not be needed: a wrong call would return a
    // bootloader identity and raise calls.
    upgrader.info = FakeUpgrader::bootloaderDevice();
    Snapshot out;

    // A device in normal mode: the own link answers.
    bed.addDevice (withFormat (4));
    EXPECT_TRUE (connection.identifyForUpdates (out, upgrader));
    EXPECT_TRUE (out.compatible());
    EXPECT_EQ (upgrader.calls, 0);

    // Two devices: refused at once, without asking the upgrader.
    bed.addDevice (atPort (withFormat (4), 2, "B"));
    // The connection can tell by itself that there are two devices, so the failure is final and
    // the upgrader is not asked.
    EXPECT_FALSE (connection.identifyForUpdates (out, upgrader));
    EXPECT_TRUE (out.multiple);
    EXPECT_EQ (connection.getLastError(), multipleText);
    EXPECT_EQ (upgrader.calls, 0);
}

TEST_F (ConfigDeviceTest, IdentifyForUpdatesTakesTheUpgradersIdentityOfADeviceInItsBootloader)
{
    auto profile = withFormat (4);
    profile.mode = Mode::bootloader;
    bed.addDevice (profile);
    FakeUpgrader upgrader;
    upgrader.info = FakeUpgrader::bootloaderDevice();

    Snapshot first, second, third;
    // identify() alone ends with the bootloader text for such a device; here the upgrader's report
    // is turned into the snapshot and the error text ends up empty.
    ASSERT_TRUE (connection.identifyForUpdates (first, upgrader));

    EXPECT_EQ (upgrader.calls, 1);
    EXPECT_TRUE (first.bootloader);
    EXPECT_TRUE (first.recoveryMode);
    EXPECT_FALSE (first.compatible());
    EXPECT_EQ (first.model, 16);
    EXPECT_EQ (first.firmware, firmware65);
    EXPECT_EQ (first.portPath, "1.1");
    EXPECT_EQ (first.serialNumber, "VK2-000001");
    EXPECT_EQ (connection.getLastError(), "");
    EXPECT_NE (first.generation, 0u);

    // The same report keeps the generation; any difference starts a new one.
    ASSERT_TRUE (connection.identifyForUpdates (second, upgrader));
    EXPECT_EQ (second.generation, first.generation);

    // One changed flag is enough, although model, port, serial number and firmware are the same as
    // before.
    upgrader.info.inBootloader = false;
    ASSERT_TRUE (connection.identifyForUpdates (third, upgrader));
    EXPECT_NE (third.generation, first.generation);
    EXPECT_EQ (connection.getGeneration(), third.generation);
}

TEST_F (ConfigDeviceTest, IdentifyForUpdatesFailsWhenTheUpgraderFindsSeveralOrNothing)
{
    FakeUpgrader upgrader;
    Snapshot out;

    // With no device on the bed and a default info, the upgrader is asked once and the text is the
    // plain request to connect one.
    EXPECT_FALSE (connection.identifyForUpdates (out, upgrader));
    EXPECT_EQ (upgrader.calls, 1);
    EXPECT_EQ (connection.getLastError(), connectOne);
    EXPECT_EQ (out.generation, 0u);

    upgrader.info = FakeUpgrader::bootloaderDevice();
    // This flag wins over an otherwise complete identity.
    upgrader.info.severalDevices = true;
    EXPECT_FALSE (connection.identifyForUpdates (out, upgrader));
    EXPECT_TRUE (out.multiple);
    EXPECT_EQ (connection.getLastError(), multipleText);
    EXPECT_EQ (connection.getGeneration(), 0u);
}
}
}
