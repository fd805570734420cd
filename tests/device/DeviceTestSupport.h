#pragma once

#include <Testbed.h>

#include <halvora/usb_comm/include_halvora_usb_comm.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace VekoDeviceTest
{
// A Veko II in normal mode with settings format 5: settings bytes 0 to 25
// numbered so that every page differs, presets empty.
inline VirtualVeko::Profile vekoProfile()
{
    VirtualVeko::Profile profile;
    profile.settings.fill (0xFF);

    for (int i = 0; i < 25; ++i)
        profile.settings[(size_t) i] = (std::uint8_t) (i + 1);

    profile.settings[25] = 5;
    profile.out2Delay = -20;
    profile.restartDelayMs = 100;
    return profile;
}

inline VirtualVeko::Profile bootloaderProfile()
{
    auto profile = vekoProfile();
    profile.mode = VirtualVeko::Mode::bootloader;
    return profile;
}

// Every device test runs on its own emulated bus. The testbed exists before
// any USB link of the test and goes after them.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! bed.mocked())
            GTEST_SKIP() << "umockdev's preload is not active; the device tests run under umockdev-wrapper (ctest does this)";
    }

    // The bulk transfers of the log, optionally only those of one direction.
    std::vector<VirtualVeko::Transfer> bulk (std::optional<VirtualVeko::Transfer::Kind> kind = std::nullopt) const
    {
        std::vector<VirtualVeko::Transfer> found;

        for (auto& transfer : bed.transfers())
            if (transfer.kind != VirtualVeko::Transfer::Kind::control && (! kind || transfer.kind == *kind))
                found.push_back (transfer);

        return found;
    }

    // The first word of every bulk OUT transfer, in order.
    std::vector<std::uint32_t> sentCommands() const
    {
        std::vector<std::uint32_t> words;

        for (auto& transfer : bulk (VirtualVeko::Transfer::Kind::bulkOut))
            words.push_back (transfer.word (0));

        return words;
    }

    VirtualVeko::Testbed bed;
};

// A Veko II in its bootloader, with the bootloader link open.
class BootloaderDeviceTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();

        if (IsSkipped())
            return;

        veko = &bed.addDevice (bootloaderProfile());
        ASSERT_EQ (comm.isDeviceConnected(), Halvora::BootloaderComm::success);
    }

    VirtualVeko::Device* veko = nullptr;
    Halvora::BootloaderComm comm;
};
}
