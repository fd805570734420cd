#pragma once

#include "controls/FirmwarePicker.h"
#include "support/MainComponentProbe.h"

#include <vector>

namespace VekoTest
{
// The picker of the open custom firmware dialog, if one is open.
inline VekoConfig::MainComponent::FirmwarePicker* openFirmwarePicker()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (auto* picker = dynamic_cast<VekoConfig::MainComponent::FirmwarePicker*> (dialog->getContentComponent()))
                return picker;
    return nullptr;
}

// Shows the picker with a listed file per version, newest first, as the lookup
// would for a Veko II on 6.5; the tool is busy meanwhile, as it is then.
inline void showFirmwarePicker (VekoConfig::MainComponentProbe probe, const std::vector<juce::String>& versions)
{
    std::vector<Halvora::CustomFirmware> entries (versions.size());
    for (size_t i = 0; i < versions.size(); ++i)
    {
        entries[i].version.initFromStr (versions[i]);
        entries[i].deviceID = Halvora::DeviceID (16);
        entries[i].sha = juce::String::repeatedString ("ab", 32);
        entries[i].fileName = "veko2-" + versions[i] + "-" + entries[i].sha + ".fw";
    }
    probe.busy() = true;
    VekoConfig::Snapshot veko;
    veko.model = 16;
    veko.firmware = 0x0305;
    veko.generation = 7;
    veko.image[25] = 5;
    probe.showCustomFirmwareList (veko, entries, {});
}
}
