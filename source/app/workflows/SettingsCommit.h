#pragma once

#include <config/SettingsWrite.h>

namespace VekoConfig
{
// Writes the settings as Apply and Factory Reset do, and reports it the way
// both results take it: the snapshot holds the target image and, once
// written, the delay; the message is the write's description.
ApplyResult writeSettings (ConfigDevice& device, const Snapshot& current, const SettingsImage& target,
                           std::optional<int> delay, const CancelCheck& cancel, const ProgressCallback& progress,
                           const juce::String& progressText);
}
