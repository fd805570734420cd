#pragma once

#include "config/SettingsImage.h"

#include <halvora/upgrade/FirmwareVersion.h>
#include <juce_core/juce_core.h>

namespace VekoConfig
{
// What the tool knows of one device at one moment. The member defaults are the
// cleared state every identification starts from.
struct Snapshot
{
    SettingsImage image {};
    Model model = 0;
    std::uint16_t firmware = 0xFFFF;
    std::uint64_t generation = 0; // 0: no identity
    juce::String portPath;
    juce::String serialNumber;
    bool multiple = false;
    bool bootloader = false; // identified by the firmware-update detection only
    bool recoveryMode = false;
    bool legacyIdentity = false;
    std::int32_t out2Delay = 0; // MIDI Out 2 delay in 0.1 ms
    bool delayKnown = false;
    bool settingsUnchecked = false;

    // One device in normal mode, a known model and firmware 6.5-alpha or later.
    // Says nothing about the settings format or whether the settings were read.
    bool compatible() const;
};

bool supportsConfiguration (const Halvora::FirmwareVersion& firmware);

// The firmware line of the window: the minimum-firmware text, the offer of a
// newer release, or an empty text.
juce::String firmwareAdvice (std::uint16_t deviceFirmware, const Halvora::FirmwareVersion& latest);
}
