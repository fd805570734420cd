#pragma once

#include "controls/AlertBox.h"
#include "window/MainComponent.h"

namespace VekoConfig
{
// Offers a newer version of the tool: "Download update" (1) or "Not now" (0,
// also Escape), with a toggle to stop the reminders for that version.
class MainComponent::ToolUpdatePrompt : public AlertBox
{
public:
    ToolUpdatePrompt (const juce::String& version, juce::Component* associated);
    ~ToolUpdatePrompt() override;

    juce::ToggleButton doNotAskToggle;
};
}
