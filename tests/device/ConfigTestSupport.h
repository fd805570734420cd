#pragma once

#include "DeviceTestSupport.h"

#include <config/ConfigDevice.h>
#include <config/SettingsImage.h>

#include <ostream>

namespace VekoDeviceTest
{
// The texts of a sound operation that could not check the device afterwards.
inline const juce::String verifyText = "Could not verify the Veko in sound upload mode. Reconnect it before trying again.";
inline const juce::String notBackText = " Could not verify the normal-mode reconnect.";

namespace
{
// Rows of the scenario tables print as their names.
template <typename Row>
requires requires (const Row& row) { row.name; }
void PrintTo (const Row& row, std::ostream* os)
{
    *os << row.name;
}
}

constexpr std::uint16_t firmware65 = 0x0305;
constexpr std::uint16_t firmware64 = 0x0304;
constexpr std::uint16_t firmware66 = 0x0306;

// A Veko II with its factory settings in the given settings format.
inline VirtualVeko::Profile configProfile (std::uint8_t format = 4)
{
    VirtualVeko::Profile profile;
    profile.settings = VekoConfig::factoryImage (16);
    profile.settings[VekoConfig::settingsFormatByte] = format;
    profile.restartDelayMs = 100;
    return profile;
}

// A fault on a normal-mode command, hitting the match after the first `skip` ones.
inline VirtualVeko::Fault normalFault (VirtualVeko::FaultKind kind, std::uint8_t command, int skip = 0)
{
    return VirtualVeko::Fault::on (command, kind).inMode (VirtualVeko::Mode::normal).after (skip);
}

// The device answers a normal-mode command with this one word instead.
inline VirtualVeko::Fault normalReply (std::uint8_t command, std::uint32_t word, int skip = 0)
{
    return VirtualVeko::Fault::on (command, VirtualVeko::FaultKind::replyWord, word).inMode (VirtualVeko::Mode::normal).after (skip);
}

// Waits until the device has gone through its nth restart and is back in normal mode.
inline bool waitForRestart (VirtualVeko::Device& veko, int restarts)
{
    for (int waited = 0; veko.restarts() < restarts; waited += 5)
    {
        if (waited > 5000)
            return false;
        juce::Thread::sleep (5);
    }

    return veko.waitForMode (VirtualVeko::Mode::normal);
}

// Restarts the device as a settings write does (word 0x30) over a link of its
// own, and waits until the device is back in normal mode.
inline bool restartDevice (VirtualVeko::Device& veko)
{
    const auto restartsBefore = veko.restarts();
    Halvora::VekoCommands probe (true);

    if (! probe.isDeviceConnected())
        return false;

    std::uint32_t word = 0x30;
    probe.sendOrReceiveData (&word, 1, Halvora::LowLevelUSB::transmit_action::send);
    probe.sendOrReceiveData (&word, 1, Halvora::LowLevelUSB::transmit_action::receive);
    probe.disconnect();
    return waitForRestart (veko, restartsBefore + 1);
}

// The device connection of the worker thread, on a fresh emulated bus. Waits
// for a restarting device are polled every 20 ms instead of 200 ms.
class ConfigDeviceTest : public DeviceTest
{
protected:
    ConfigDeviceTest() { connection.setRestartPollInterval (20); }

    VekoConfig::Snapshot readDevice()
    {
        VekoConfig::Snapshot snapshot;
        EXPECT_TRUE (connection.read (snapshot)) << connection.getLastError();
        return snapshot;
    }

    VekoConfig::ConfigDevice connection;
};
}
