#pragma once

#include "controls/FirmwarePicker.h"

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
}
