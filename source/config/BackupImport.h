#pragma once

#include "config/SettingsImage.h"
#include "config/StoredClick.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <optional>

namespace VekoConfig
{
// Larger files are not backups: they are refused without being read whole.
// A UTF-16 file may hold as many characters, at two bytes each.
constexpr std::int64_t backupFileLimit = 70000;

// What a backup that passed every check hands to the confirmation.
struct ImportedBackup
{
    Model model = 0;
    SettingsImage image {};
    std::array<StoredClick, 4> sounds {};
    bool hasSounds = false;
    std::optional<int> out2Delay; // 0.1 ms
    bool presets = false;
};

// Either a backup or the sentence that says why the file was refused.
struct BackupImport
{
    std::optional<ImportedBackup> backup;
    juce::String failure;
};

// The file's bytes, or none when it is missing, a folder, unreadable or larger
// than backupFileLimit (characters, for a UTF-16 file after its byte-order mark). The read itself stops one byte past the limit, so a
// file that grows meanwhile or never ends is not read whole.
juce::MemoryBlock readBackupFile (const juce::File& file);

// Decodes a file's bytes as the framework's text reader does: a UTF-8 or UTF-16
// byte-order mark is honoured, everything else is read as UTF-8.
juce::String backupTextFromBytes (const void* data, std::size_t size);

// Checks a backup or preset list (the bytes of a file) in the order the user is
// told about problems, against the tool's model and its draft image. presets
// says which kind the user asked for, whatever the file claims to be.
BackupImport parseBackup (const void* data, std::size_t size, bool presets, Model toolModel,
                          const SettingsImage& draftImage);
}
