/*
 * Tests the lowest USB layer, which both the normal-mode link and the bootloader link share,
 * against virtual devices on an emulated bus. A connect scans the bus, counts the supported
 * devices and those matching the link's mode, then claims the interface of the first match;
 * transfers then move 32-bit words and turn libusb's outcomes into small result codes. The tests
 * check those counts and codes, what the link keeps or drops after a failure, and the order of
 * requests the bus recorded. Devices are added before the link connects, as each connect does its
 * own scan.
 */
#include "DeviceTestSupport.h"

#include <halvora/usb_comm/include_halvora_usb_comm.h>

#include <chrono>
#include <functional>

namespace VekoDeviceTest
{
using VirtualVeko::BusEvent;
using VirtualVeko::Fault;
using VirtualVeko::FaultKind;
using VirtualVeko::Mode;
using VirtualVeko::Profile;
using Action = Halvora::LowLevelUSB::transmit_action;

namespace
{
// Devices that share a bus in one test are given different ports, so that their port paths can
// tell them apart.
Profile atPort (Profile profile, std::vector<int> ports, std::string serial = "VK2-000001")
{
    profile.ports = std::move (ports);
    profile.serialNumber = std::move (serial);
    return profile;
}

// The port path of the first supported device in libusb's own list order.
std::string firstSupportedInListOrder()
{
    Halvora::VekoCommands probe (true);
    libusb_device** list = nullptr;
    // On failure libusb returns a negative length, so the loop is skipped and the path stays
    // empty.
    const auto length = libusb_get_device_list (nullptr, &list);
    std::string path;

    for (ssize_t i = 0; i < length && path.empty(); ++i)
    {
        libusb_device_descriptor descriptor {};
        libusb_get_device_descriptor (list[i], &descriptor);

        for (const auto& id : Halvora::SUPPORTED_DEVICE_IDS)
        {
            // The inner loop has no break; the test for an empty path keeps a later table entry
            // from appending to a path already built.
            if (descriptor.idVendor == id.vendorId && descriptor.idProduct == id.productId && path.empty())
            {
                std::uint8_t ports[8] {};
                // This returns the number of levels, or a negative code, in which case no port is
                // appended. On bus 1, ports 4 and 2 give "1.4.2".
                const int levels = libusb_get_port_numbers (list[i], ports, 8);
                path = std::to_string (libusb_get_bus_number (list[i]));

                for (int level = 0; level < levels; ++level)
                    path += "." + std::to_string (ports[level]);
            }
        }
    }

    // The 1 also drops the list's reference to each device, so the list may be freed only once the
    // path has been copied out as text.
    libusb_free_device_list (list, 1);
    return path;
}
}

//==============================================================================
struct ScanCase
{
    const char* name;
    friend void PrintTo (const ScanCase& c, std::ostream* os) { *os << c.name; }
    std::vector<Profile> devices;
    bool bootloaderLink;
    // Supported devices are counted in either mode, matching ones only in the mode this link looks
    // for. A bootloader next to a normal device therefore gives 2 and 1 on a normal link.
    int supported;
    int matching;
    int connectResult;
};

class DeviceScan : public DeviceTest, public ::testing::WithParamInterface<ScanCase>
{
};

TEST_P (DeviceScan, CountsTheBusAndOpensTheFirstMatchingDevice)
{
    const auto& scan = GetParam();

    for (const auto& profile : scan.devices)
        bed.addDevice (profile);

    Halvora::VekoCommands normal (true);
    Halvora::Bootloader bootloader;
    // Both links are built, but one is used. The cast gives the two branches of the conditional a
    // common type, since the link classes differ.
    Halvora::LowLevelUSB& link = scan.bootloaderLink ? static_cast<Halvora::LowLevelUSB&> (bootloader) : normal;

    EXPECT_EQ (link.LL_connect(), scan.connectResult);
    EXPECT_EQ (link.supportedDeviceCount, scan.supported);
    EXPECT_EQ (link.matchingInterfaceCount, scan.matching);
    EXPECT_EQ (link.handle != nullptr, scan.connectResult == 0);

    // With a single match there is no order to check. With several, the link must have opened the
    // one libusb lists first, which need not be the one added first.
    if (scan.connectResult == 0 && scan.matching > 1)
    {
        EXPECT_EQ (link.LL_portPath().toStdString(), firstSupportedInListOrder());
    }
}

const auto normalVeko = vekoProfile();
const auto bootloaderVeko = bootloaderProfile();

Profile withIds (std::uint16_t vendor, std::uint16_t product, int port)
{
    // The port also makes the serial number, so port 3 becomes "S3" and no two devices of a case
    // share either.
    auto profile = atPort (normalVeko, { port }, "S" + std::to_string (port));
    profile.normalId = { vendor, product };
    return profile;
}

// A lone device in the other mode is still counted as supported, yet the connect reports no
// device. The last case puts five id pairs on the bus at once; as all five must match the normal
// link, a pair missing from the table would lower both counts.
INSTANTIATE_TEST_SUITE_P (
    UsbTransport, DeviceScan,
    ::testing::Values (
        ScanCase { "NoDevice", {}, false, 0, 0, LIBUSB_ERROR_NO_DEVICE },
        ScanCase { "OneNormalDevice", { normalVeko }, false, 1, 1, 0 },
        ScanCase { "TwoNormalDevices", { atPort (normalVeko, { 1 }, "A"), atPort (normalVeko, { 2 }, "B") }, false, 2, 2, 0 },
        ScanCase { "OtherModeIsCountedNotOpened", { atPort (bootloaderVeko, { 1 }), atPort (normalVeko, { 2 }, "B") }, false, 2, 1, 0 },
        ScanCase { "BootloaderLinkFindsTheBootloader", { atPort (bootloaderVeko, { 1 }), atPort (normalVeko, { 2 }, "B") }, true, 2, 1, 0 },
        ScanCase { "OnlyADeviceInTheOtherMode", { bootloaderVeko }, false, 1, 0, LIBUSB_ERROR_NO_DEVICE },
        ScanCase { "UnsupportedIds", { withIds (0x1234, 0x5678, 1) }, false, 0, 0, LIBUSB_ERROR_NO_DEVICE },
        ScanCase { "EveryPairOfTheTable",
                   { withIds (0x28E9, 0xA1E4, 1), withIds (0x28E9, 0x57B0, 2), withIds (0x39D3, 0x0012, 3),
                     withIds (0x28E9, 0x57A0, 4), withIds (0x39D3, 0x0011, 5) },
                   false,
                   5,
                   5,
                   0 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct PortCase
{
    const char* name;
    friend void PrintTo (const PortCase& c, std::ostream* os) { *os << c.name; }
    int bus;
    std::vector<int> ports;
    const char* expected;
};

class PortPath : public DeviceTest, public ::testing::WithParamInterface<PortCase>
{
};

TEST_P (PortPath, IsTheBusFollowedByEachPortOutermostFirst)
{
    auto profile = vekoProfile();
    profile.bus = GetParam().bus;
    profile.ports = GetParam().ports;
    bed.addDevice (profile);

    Halvora::VekoCommands link (true);
    // The path is known only after a connect; before it, the answer is an empty string, not an
    // error.
    EXPECT_EQ (link.LL_portPath(), "");
    ASSERT_EQ (link.LL_connect(), 0);
    EXPECT_EQ (link.LL_portPath(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (UsbTransport, PortPath,
                          ::testing::Values (PortCase { "OneLevel", 1, { 1 }, "1.1" },
                                             PortCase { "BehindAHub", 1, { 4, 2 }, "1.4.2" },
                                             PortCase { "ThreeLevelsOnBus20", 20, { 1, 3, 7 }, "20.1.3.7" }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
class UsbTransport : public DeviceTest
{
};

TEST_F (UsbTransport, SerialNumberIsTheStringOrEmpty)
{
    bed.addDevice (atPort (vekoProfile(), { 1 }, ""));
    Halvora::VekoCommands withoutSerial (true);
    ASSERT_EQ (withoutSerial.LL_connect(), 0);
    EXPECT_EQ (withoutSerial.LL_serialNumber(), "");
    // The first link lets go of its device before that device is unplugged, so the second part
    // starts with no open handle.
    withoutSerial.closeHandle();

    // With device 0 gone, the one on port 2 is the sole match, so the serial number read below
    // must be its own.
    bed.device (0).unplug();
    bed.addDevice (atPort (vekoProfile(), { 2 }, "VK2-777"));
    Halvora::VekoCommands withSerial (true);
    EXPECT_EQ (withSerial.LL_serialNumber(), "");
    ASSERT_EQ (withSerial.LL_connect(), 0);
    EXPECT_EQ (withSerial.LL_serialNumber(), "VK2-777");
}

struct TransferCase
{
    const char* name;
    friend void PrintTo (const TransferCase& c, std::ostream* os) { *os << c.name; }
    std::optional<Fault> fault;
    // 0 means the words moved, 1 that the device is gone, 2 a time-out and 3 another transfer
    // error. Of these, 1 is the one that closes the link.
    int result;
    // The link keeps this more exact code beside the result: a short reply and an overflow both
    // give 3 but differ here.
    int libusbCode;
    bool linkOpenAfter;
};

class TransferResult : public DeviceTest, public ::testing::WithParamInterface<TransferCase>
{
};

// A ping exchange (0x10 out, one word in) under each fault.
TEST_P (TransferResult, OfAReceiveUnderAFault)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());

    if (GetParam().fault)
        device.injectFault (*GetParam().fault);

    std::uint32_t words[2] { 0x10, 0 };
    // The send must succeed under every fault, as the faults act on the reply. The receive then
    // reuses the same buffer and overwrites the command word.
    ASSERT_EQ (link.sendOrReceiveData (words, 1, Action::send), 0);
    EXPECT_EQ (link.sendOrReceiveData (words, 1, Action::receive), GetParam().result);
    EXPECT_EQ (link.lastLibusbCode, GetParam().libusbCode);
    EXPECT_EQ (link.connected, GetParam().linkOpenAfter);
    EXPECT_EQ (link.handle != nullptr, GetParam().linkOpenAfter);
}

INSTANTIATE_TEST_SUITE_P (
    UsbTransport, TransferResult,
    ::testing::Values (
        TransferCase { "Moved", std::nullopt, 0, 0, true },
        TransferCase { "TimeOutKeepsTheLink", Fault::on (0x10, FaultKind::silence), 2, LIBUSB_ERROR_TIMEOUT, true },
        TransferCase { "ShortTransfer", Fault::on (0x10, FaultKind::shortReply), 3, -99, true },
        TransferCase { "UnplugInFlightDropsTheLink", Fault::on (0x10, FaultKind::unplugInFlight), 1, LIBUSB_ERROR_NO_DEVICE, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// A lost command costs the host its whole time-out on its own clock, but no
// time on the test's: the virtual Veko lets that wait elapse at once. The
// exchanges after it keep their full time-out and answer as before.
TEST_F (UsbTransport, ALostCommandTimesOutAtOnceAfterTheWholeTimeOut)
{
    // One repeat for each pass of the loop below, so all three pings go unanswered.
    bed.addDevice (vekoProfile()).injectFault (Fault::on (0x10, FaultKind::silence).repeat (3));
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());

    const auto started = std::chrono::steady_clock::now();

    for (int lost = 0; lost < 3; ++lost)
    {
        std::uint32_t word = 0x10;
        ASSERT_EQ (link.sendOrReceiveData (&word, 1, Action::send), 0);
        EXPECT_EQ (link.sendOrReceiveData (&word, 1, Action::receive), 2) << "lost command " << lost;
        EXPECT_EQ (link.lastLibusbCode, LIBUSB_ERROR_TIMEOUT);
    }

    const auto tookMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
    // The bound is a single time-out: if the waits took real time, three of them would last about
    // three times as long.
    EXPECT_LT (tookMs, Halvora::LowLevelUSB::transferTimeoutMs) << "three lost commands waited for their time-outs";

    // This command answers with two words, so the buffer holds two although one is sent.
    std::uint32_t words[2] { 0x20, 0 };
    ASSERT_EQ (link.sendOrReceiveData (words, 1, Action::send), 0);
    EXPECT_EQ (link.sendOrReceiveData (words, 2, Action::receive), 0);
    EXPECT_TRUE (link.connected);
}

TEST_F (UsbTransport, ADeviceThatLeavesAfterItsReplyFailsTheNextTransfer)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());
    device.injectFault (Fault::on (0x10, FaultKind::unplugAfterReply));

    std::uint32_t word = 0x10;
    ASSERT_EQ (link.sendOrReceiveData (&word, 1, Action::send), 0);
    // The reply still arrives whole, so this receive succeeds and the link does not yet know that
    // the device has left. The next send finds out and closes it.
    EXPECT_EQ (link.sendOrReceiveData (&word, 1, Action::receive), 0);
    EXPECT_EQ (word, 0x10u);
    EXPECT_EQ (link.sendOrReceiveData (&word, 1, Action::send), 1);
    EXPECT_FALSE (link.connected);
}

TEST_F (UsbTransport, ADeviceSendingMoreThanAskedIsATransferError)
{
    bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    ASSERT_TRUE (link.isDeviceConnected());

    std::uint32_t word = 0x20; // identify answers two words
    ASSERT_EQ (link.sendOrReceiveData (&word, 1, Action::send), 0);
    // One word is asked for and two arrive. libusb reports an overflow, which counts as a transfer
    // error and not as a lost device, so the link stays open.
    EXPECT_EQ (link.sendOrReceiveData (&word, 1, Action::receive), 3);
    EXPECT_EQ (link.lastLibusbCode, LIBUSB_ERROR_OVERFLOW);
    EXPECT_TRUE (link.connected);
}

TEST_F (UsbTransport, TransfersOnAClosedOrVanishedLinkReportTheDeviceGone)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    std::uint32_t word = 0x10;

    // This link has not been opened yet, so the call must fail before it reaches the bus.
    EXPECT_EQ (link.sendOrReceiveData (&word, 1, Action::send), 1);
    EXPECT_TRUE (bulk().empty());

    ASSERT_TRUE (link.isDeviceConnected());
    device.unplug();
    // Unplugging does not touch the link; the failed transfer is what makes it drop its handle.
    // The result is the same 1 as on a closed link, so callers need not tell the two apart.
    EXPECT_EQ (link.sendOrReceiveData (&word, 1, Action::send), 1);
    EXPECT_EQ (link.lastLibusbCode, LIBUSB_ERROR_NO_DEVICE);
    EXPECT_FALSE (link.connected);
    EXPECT_EQ (link.handle, nullptr);
    // -1 stands for no claimed interface, since 0 is a valid interface number.
    EXPECT_EQ (link.claimedInterface, -1);
}

TEST_F (UsbTransport, ConnectOnAnOpenLinkClosesItFirst)
{
    auto& device = bed.addDevice (vekoProfile());
    Halvora::VekoCommands link (true);
    ASSERT_EQ (link.LL_connect(), 0);

    // Reopening releases the interface before claiming it again.
    ASSERT_EQ (link.LL_connect(), 0);
    // Only claims and releases are collected, so other bus events cannot disturb the comparison of
    // their order.
    std::vector<BusEvent::Kind> claims;

    for (const auto& event : bed.events())
        if (event.kind == BusEvent::Kind::claimInterface || event.kind == BusEvent::Kind::releaseInterface)
            claims.push_back (event.kind);

    EXPECT_EQ (claims, (std::vector { BusEvent::Kind::claimInterface, BusEvent::Kind::releaseInterface, BusEvent::Kind::claimInterface }));

    // With the device gone it ends with no handle at all.
    device.unplug();
    // The old handle is closed before the new scan, so a scan that finds nothing cannot leave the
    // link holding the vanished device.
    EXPECT_EQ (link.LL_connect(), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ (link.handle, nullptr);
    EXPECT_EQ (link.claimedInterface, -1);
}

TEST_F (UsbTransport, AFailingConfigurationReadSkipsTheDeviceAndReportsItsCode)
{
    auto& device = bed.addDevice (vekoProfile());
    device.breakConfigurationRead();
    Halvora::VekoCommands link (true);

    // The device is counted as supported from its ids, but without its configuration it cannot
    // match. The read's own error comes back instead of LIBUSB_ERROR_NO_DEVICE, which tells an
    // unreadable device from an empty bus.
    EXPECT_EQ (link.LL_connect(), LIBUSB_ERROR_IO);
    EXPECT_EQ (link.supportedDeviceCount, 1);
    EXPECT_EQ (link.matchingInterfaceCount, 0);
    EXPECT_EQ (link.handle, nullptr);
}

//==============================================================================
// Linux refuses SETCONFIGURATION while an interface is claimed: a link that
// claimed first and configured second could never connect.
TEST_F (UsbTransport, LinuxRefusesAConfigurationChangeWhileAnInterfaceIsClaimed)
{
    bed.addDevice (bootloaderProfile());
    Halvora::Bootloader link;
    ASSERT_EQ (link.LL_connect(), 0);

    // The request goes straight to libusb on the link's handle, while the connect above still
    // holds the interface.
    EXPECT_EQ (libusb_set_configuration (link.handle, 1), LIBUSB_ERROR_BUSY);
    EXPECT_EQ (bed.events().back().kind, BusEvent::Kind::setConfiguration);
    // The bus records the kernel's error number, which libusb turns into LIBUSB_ERROR_BUSY for its
    // caller.
    EXPECT_EQ (bed.events().back().error, EBUSY);
}

TEST_F (UsbTransport, BootloaderLinkClaimsAConfiguredDeviceWithoutAConfigurationRequest)
{
    bed.addDevice (bootloaderProfile());
    Halvora::Bootloader link;
    ASSERT_EQ (link.LL_connect(), 0);
    EXPECT_EQ (link.claimedInterface, 0);

    std::vector<std::pair<BusEvent::Kind, int>> requests;

    for (const auto& event : bed.events())
        if (event.kind != BusEvent::Kind::plugged)
            requests.emplace_back (event.kind, event.error);

    // The whole list is compared, so a configuration request, even a successful one, would fail
    // the test. Plug events are left out above because they come from adding the device.
    EXPECT_EQ (requests, (std::vector<std::pair<BusEvent::Kind, int>> { { BusEvent::Kind::claimInterface, 0 } }));
}

// The scan needs the active configuration's descriptor, which an unconfigured
// device does not have, so neither link ever reaches it.
TEST_F (UsbTransport, AnUnconfiguredDeviceIsNotFound)
{
    for (auto profile : { vekoProfile(), bootloaderProfile() })
    {
        profile.configured = false;
        // The two devices need different places on the bus: the normal one takes port 1, the
        // bootloader port 2.
        profile.ports = { profile.mode == Mode::normal ? 1 : 2 };
        bed.addDevice (profile);
    }

    Halvora::VekoCommands normal (true);
    Halvora::Bootloader bootloader;

    for (Halvora::LowLevelUSB* link : { static_cast<Halvora::LowLevelUSB*> (&normal), static_cast<Halvora::LowLevelUSB*> (&bootloader) })
    {
        // LIBUSB_ERROR_NOT_FOUND is libusb's answer when a device has no active configuration.
        // Both links count both devices by their ids, whatever the mode, and match neither.
        EXPECT_EQ (link->LL_connect(), LIBUSB_ERROR_NOT_FOUND);
        EXPECT_EQ (link->supportedDeviceCount, 2);
        EXPECT_EQ (link->matchingInterfaceCount, 0);
    }

    // Nothing but the plug events may appear: no claim and no attempt to configure the devices.
    for (const auto& event : bed.events())
        EXPECT_EQ (event.kind, BusEvent::Kind::plugged);
}
}
