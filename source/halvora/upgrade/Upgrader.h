#pragma once

#include "FirmwareUpgrader.h"

namespace Halvora
{
// The window's firmware upgrader and the identification its worker jobs use.
class Upgrader
{
public:
    // What the identification found, in any of the device's modes.
    struct device_info
    {
        DeviceID deviceID; // 0 when nothing was identified
        juce::String serialNumber; // empty over USB-MIDI
        juce::String portPath; // empty over USB-MIDI
        FirmwareVersion firmwareVersion;
        bool inBootloader = false;
        bool legacyErrorData = false; // USB-MIDI, version from the older Korvelin's error data
        bool severalDevices = false;
        bool otherError = false; // nothing identified, for a reason other than no device
    };

    explicit Upgrader (std::unique_ptr<FirmwareUpgrader> upgrader = std::make_unique<FirmwareUpgrader>());

    // Identifies the device through the upgrader's links (bootloader, normal
    // mode, USB-MIDI), then closes both USB links; the MIDI ports stay open.
    device_info getConnectedDeviceInfo();

    const std::unique_ptr<FirmwareUpgrader> firmwareUpgrader;
};
}
