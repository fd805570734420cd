/*
 * Fills an AlertBox with the update message and its two buttons and adds the toggle below as a
 * custom component.
 */
#include "controls/ToolUpdatePrompt.h"

namespace VekoConfig
{
MainComponent::ToolUpdatePrompt::ToolUpdatePrompt (const juce::String& version, juce::Component* associated)
    : AlertBox ("Config Tool update available",
                "Halvora Config Tool " + version
                    + " is available. Please install the new version. You can keep using this version for now.",
                { "Download update", "Not now" }, 0, juce::MessageBoxIconType::NoIcon, associated),
      doNotAskToggle ("Do not ask me again for version " + version)
{
    // The alert window writes a custom component's name above it: the toggle's text is enough.
    doNotAskToggle.setName ({});
    // The box lays itself out around the toggle's size when it is added, so the size is set first.
    doNotAskToggle.setSize (460, 30);
    addCustomComponent (&doNotAskToggle);
    listenForKeys (doNotAskToggle);
}

MainComponent::ToolUpdatePrompt::~ToolUpdatePrompt()
{
    // The toggle is destroyed before the AlertBox base, so it leaves the box first.
    removeCustomComponent (0);
}
}
