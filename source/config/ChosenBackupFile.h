#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>

namespace VekoConfig
{
// How long the read or the write of a backup file the user chose may take, its
// wait for an earlier one included: a backup is at most a few hundred
// kilobytes, so past this the medium is taken to be stalled.
constexpr std::chrono::milliseconds backupFileTimeLimit { 5000 };

constexpr const char* backupFileReadTookTooLongText = "The backup file took too long to read.";
constexpr const char* backupFileWriteTookTooLongText = "The backup file took too long to write.";
constexpr const char* previousBackupFileStillBusyText = "The previous backup file is still being read or written.";

struct ChosenBackupFile
{
    // The file's bytes as readBackupFile gives them; for a write, whether the
    // file was written.
    juce::MemoryBlock bytes;
    bool written = false;
    // False when the read or write did not end; failure then holds one of the
    // texts above, or nothing when stopRequested answered true.
    bool ended = true;
    juce::String failure;
};

// Reads or writes a backup file the user chose on a thread of its own that is
// given up once stopRequested answers true or the limit passes. At most one
// such read or write is ever alive in the process: while a given-up one still
// runs (a stalled network or FUSE mount may never answer), a new one is refused
// at once with previousBackupFileStillBusyText.
ChosenBackupFile readChosenBackupFile (const juce::File& file, const std::function<bool()>& stopRequested,
                                       std::chrono::milliseconds limit = backupFileTimeLimit);
// The text is stored with CRLF line ends, replacing the file as a whole.
ChosenBackupFile writeChosenBackupFile (const juce::File& file, const juce::String& text,
                                        const std::function<bool()>& stopRequested,
                                        std::chrono::milliseconds limit = backupFileTimeLimit);
}
