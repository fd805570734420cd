#pragma once

#include "config/Snapshot.h"
#include "config/StoredClick.h"

#include <array>
#include <juce_core/juce_core.h>
#include <optional>

namespace VekoConfig
{
// The three-line backup text (header, payload in lower-case hex, SHA-256 of the
// first two lines), each line ended by a line feed. Files store it with CRLF.
juce::String backupText (Model model, const SettingsImage& image, bool presetsOnly, bool draft,
                         const std::array<StoredClick, 4>* sounds, std::optional<int> delay);

// Saves the snapshot's settings as a "Before apply" backup in the recovery
// folder. Returns the file's full path, or an empty text when nothing was written.
juce::String saveRecovery (const Snapshot& snapshot);
}
