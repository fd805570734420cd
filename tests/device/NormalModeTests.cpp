/*
 * Checks the command link to a device in normal mode against the virtual bus: opening and pinging,
 * page reads, the restart into the bootloader, the MIDI Out 2 delay and closing. The tests compare
 * the results with the bulk words the bus recorded and with the link's own state, often after
 * injecting a fault. The flag given to the link's constructor matters in many of them: true keeps
 * a failed check or a page read from opening the link, false allows it. Opening sends no bulk
 * traffic, so the recorded words belong to the calls under test.
 */
#include "DeviceTestSupport.h"

#include <halvora/usb_comm/include_halvora_usb_comm.h>

#include <functional>

namespace VekoDeviceTest
{
using VirtualVeko::BusEvent;
using VirtualVeko::Device;
using VirtualVeko::Fault;
using VirtualVeko::FaultKind;
using VirtualVeko::Mode;

//==============================================================================
struct PingCase
{
    const char* name;
    friend void PrintTo (const PingCase& c, std::ostream* os) { *os << c.name; }
    bool noReconnect;
    std::function<void (Device&, Halvora::VekoCommands&)> before;
    bool expected;
};

class ConnectionCheck : public DeviceTest, public ::testing::WithParamInterface<PingCase>
{
};

TEST_P (ConnectionCheck, AnswersAndLeavesTheLinkOpenOnlyWhenTheDeviceAnswers)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (GetParam().noReconnect);
    GetParam().before (device, link);

    // On a closed link this call opens the device; on an open one it scans the bus and pings. The
    // flag and the handle must agree with the answer, so a false result may not leave a handle
    // behind.
    EXPECT_EQ (link.isDeviceConnected(), GetParam().expected);
    EXPECT_EQ (link.connected, GetParam().expected);
    EXPECT_EQ (link.handle != nullptr, GetParam().expected);
}

// A fatal assertion returns from the lambda alone: the test is marked as failed, but its body
// still goes on to the checks.
const auto openFirst = [] (Device&, Halvora::VekoCommands& link) { ASSERT_TRUE (link.isDeviceConnected()); };

const auto wrongPingReply = [] (Device& device, Halvora::VekoCommands& link) {
    openFirst (device, link);
    // A ping expects its own word 0x10 back, so 0x11 is a wrong answer. The fault can be set after
    // the opening because opening does not ping.
    device.injectFault (Fault::on (0x10, FaultKind::replyWord, 0x11));
};

// The device is back on the bus by the time of the check, but the link's handle still belongs to
// the connection that was pulled.
const auto unplugAndReplug = [] (Device& device, Halvora::VekoCommands& link) {
    openFirst (device, link);
    device.unplug();
    device.replug();
};

// The bus scan of an open link ends with an error: a worker's link gives up
// without a ping, an upgrader's pings anyway.
const auto failingScan = [] (Device& device, Halvora::VekoCommands& link) {
    openFirst (device, link);
    device.breakConfigurationRead();
};

INSTANTIATE_TEST_SUITE_P (
    NormalMode, ConnectionCheck,
    ::testing::Values (PingCase { "ClosedLinkOpens", true, [] (Device&, Halvora::VekoCommands&) {}, true },
                       PingCase { "OpenLinkPings", true, openFirst, true },
                       PingCase { "WrongPingReplyCloses", true, wrongPingReply, false },
                       PingCase { "WrongPingReplyReopens", false, wrongPingReply, true },
                       PingCase { "ReplugClosesWithNoReconnect", true, unplugAndReplug, false },
                       PingCase { "ReplugReopens", false, unplugAndReplug, true },
                       PingCase { "FailedScanClosesWithNoReconnect", true, failingScan, false },
                       PingCase { "FailedScanStillPings", false, failingScan, true },
                       PingCase { "NoDevice", false, [] (Device& device, Halvora::VekoCommands&) { device.unplug(); }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
class NormalMode : public DeviceTest
{
};

TEST_F (NormalMode, OpenLinkCheckPingsWithOneWord)
{
    bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());
    EXPECT_TRUE (bulk().empty());

    ASSERT_TRUE (link.isDeviceConnected());
    EXPECT_EQ (sentCommands(), std::vector<std::uint32_t> { 0x10 });
}

TEST_F (NormalMode, ReadPageCopiesTheStoredBytesOfPagesZeroToEleven)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());

    const auto stored = device.storedSettings();

    // Page n is compared with bytes 16 * n to 16 * n + 15 of the stored settings, so page 10
    // covers bytes 160 to 175.
    for (int page = 0; page <= 10; ++page)
    {
        std::uint32_t words[4] {};
        ASSERT_TRUE (link.readEEPROMPage (page, words)) << "page " << page;
        EXPECT_EQ (std::memcmp (words, stored.data() + 16 * page, 16), 0) << "page " << page;
    }

    // Page 11 starts with the MIDI Out 2 delay, -20.
    std::uint32_t delayPage[4] {};
    ASSERT_TRUE (link.readEEPROMPage (11, delayPage));
    // The delay is a signed 16-bit value in the low half of the first word: -20 travels as 0xFFEC,
    // and the cast restores the sign.
    EXPECT_EQ ((std::int16_t) (delayPage[0] & 0xFFFF), -20);
    // The page number sits above the command byte: 11 * 256 + 0x40 = 0xB40.
    EXPECT_EQ (sentCommands().back(), 0xB40u);
}

TEST_F (NormalMode, ReadPageLeavesTheDestinationAloneWhenTheDeviceRefuses)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());
    device.injectFault (Fault::on (0x40, FaultKind::replyWord, 0x11));

    std::uint32_t words[4] { 1, 2, 3, 4 };
    EXPECT_FALSE (link.readEEPROMPage (3, words));
    // The starting values must survive, so a caller can keep its old page after a refusal. A
    // refusal is still an answer, which is why the link stays open.
    EXPECT_EQ (words[0], 1u);
    EXPECT_EQ (words[3], 4u);
    EXPECT_TRUE (link.connected);
}

TEST_F (NormalMode, ReadPageOnAClosedLinkOpensOnlyWithoutNoReconnect)
{
    bed.addDevice (vekoProfile());
    std::uint32_t words[4] {};

    Halvora::VekoCommands worker (true);
    EXPECT_FALSE (worker.readEEPROMPage (0, words));
    EXPECT_TRUE (bulk().empty());

    Halvora::VekoCommands upgrader (false);
    EXPECT_TRUE (upgrader.readEEPROMPage (0, words));
    // The stored bytes 01 02 03 04 read as this word on a little-endian host.
    EXPECT_EQ (words[0], 0x04030201u);
}

TEST_F (NormalMode, RestartToBootloaderBringsTheDeviceBackAsABootloader)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (false);

    // The test has not opened this link: made with false, it is opened by the restart call itself,
    // and the single recorded word shows that no ping goes ahead of the command.
    EXPECT_TRUE (link.restartToBootloader());
    EXPECT_EQ (sentCommands(), std::vector<std::uint32_t> { 0x31 });
    ASSERT_TRUE (device.waitForMode (Mode::bootloader));

    Halvora::BootloaderComm bootloader;
    EXPECT_EQ (bootloader.isDeviceConnected(), Halvora::BootloaderComm::success);
    // The same port path and serial number tie the bootloader to the device that was told to
    // restart.
    EXPECT_EQ (bootloader.link.LL_portPath(), "1.1");
    EXPECT_EQ (bootloader.link.LL_serialNumber(), "VK2-000001");
}

TEST_F (NormalMode, RestartToBootloaderFailsWithoutAnAcknowledgement)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands worker (true);
    EXPECT_FALSE (worker.restartToBootloader());
    EXPECT_TRUE (bulk().empty());

    ASSERT_TRUE (worker.isDeviceConnected());
    device.injectFault (Fault::on (0x31, FaultKind::replyWord, 0x11));
    EXPECT_FALSE (worker.restartToBootloader());
    EXPECT_TRUE (worker.connected);
    // The wrong reply word means no restart took place, so the link still has its device and stays
    // open.
    EXPECT_EQ (device.restarts(), 0);
}

//==============================================================================
struct DelayCase
{
    const char* name;
    friend void PrintTo (const DelayCase& c, std::ostream* os) { *os << c.name; }
    std::uint8_t settingsFormat;
    std::optional<std::int16_t> delay;
    // 0 is an acknowledgement and 1 a refusal by the device; the tests below also expect 2, for a
    // closed link or a failed exchange.
    int expected;
    // A query is the bare command 0x71. A write sets bit 24 and puts the delay's 16 bits into bits
    // 8 to 23: 999 is 0x03E7 and gives 0x0103E771, -1 is 0xFFFF and gives 0x01FFFF71.
    std::uint32_t word;
    std::int16_t storedAfter;
};

class MidiOut2Delay : public DeviceTest, public ::testing::WithParamInterface<DelayCase>
{
};

TEST_P (MidiOut2Delay, SendsTheWordAndMapsTheReply)
{
    auto profile = vekoProfile();
    // Byte 25 selects the settings format: with 5 the virtual device accepts delay commands, with
    // 4 it refuses even the query.
    profile.settings[25] = GetParam().settingsFormat;
    auto& device = bed.addDevice (profile);
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());

    EXPECT_EQ (link.midiOut2Delay (GetParam().delay), GetParam().expected);
    EXPECT_EQ (sentCommands(), std::vector<std::uint32_t> { GetParam().word });
    // The reply alone would not show a partial write: a refused 1000 must leave the stored -20 in
    // place.
    EXPECT_EQ (device.storedDelay(), GetParam().storedAfter);
    EXPECT_TRUE (link.connected);
}

INSTANTIATE_TEST_SUITE_P (
    NormalMode, MidiOut2Delay,
    ::testing::Values (DelayCase { "QueryAcknowledged", 5, std::nullopt, 0, 0x71, -20 },
                       DelayCase { "QueryWithoutDelaySupport", 4, std::nullopt, 1, 0x71, -20 },
                       DelayCase { "WriteZero", 5, 0, 0, 0x01000071, 0 },
                       DelayCase { "WriteMinusOne", 5, -1, 0, 0x01FFFF71, -1 },
                       DelayCase { "WriteMaximum", 5, 999, 0, 0x0103E771, 999 },
                       DelayCase { "WriteRefusedOutOfRange", 5, 1000, 1, 0x0103E871, -20 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (NormalMode, DelayOnAClosedLinkSendsNothing)
{
    bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (false);

    // A page read would open this link, but a delay call does not, even without the no-reconnect
    // flag.
    EXPECT_EQ (link.midiOut2Delay (std::nullopt), 2);
    EXPECT_EQ (link.midiOut2Delay (5), 2);
    EXPECT_TRUE (bulk().empty());
}

TEST_F (NormalMode, DelayExchangeThatFailsDropsTheLink)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());
    // A short reply breaks the exchange itself, unlike a refusal, so here the link is dropped and
    // the result is 2 instead of 1.
    device.injectFault (Fault::on (0x71, FaultKind::shortReply));

    EXPECT_EQ (link.midiOut2Delay (std::nullopt), 2);
    EXPECT_FALSE (link.connected);
    EXPECT_EQ (link.handle, nullptr);
}

TEST_F (NormalMode, DisconnectReleasesTheInterfaceAndClosesTheLink)
{
    bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());

    link.disconnect();
    EXPECT_FALSE (link.connected);
    EXPECT_EQ (link.handle, nullptr);
    // The release has to be the last request the bus saw, and error 0 shows that it was accepted.
    EXPECT_EQ (bed.events().back().kind, BusEvent::Kind::releaseInterface);
    EXPECT_EQ (bed.events().back().error, 0);
}
}
