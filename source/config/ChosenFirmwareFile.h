#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>

namespace VekoConfig
{
// How long the read of a chosen firmware file may take, its wait for an
// earlier read included: the largest image (4 MiB) reads in a few seconds even
// from a slow share; past it the medium is taken to be stalled.
constexpr std::chrono::milliseconds firmwareFileTimeLimit { 15000 };

// The failure texts of a read that did not end: it was given up at the limit,
// or an earlier read that was given up still runs.
constexpr const char* firmwareFileTookTooLongText = "The firmware file took too long to read.";
constexpr const char* previousFirmwareFileStillReadingText = "The previous firmware file is still being read.";

struct ChosenFirmwareFile
{
    // The downloader's code of the read (imageAccepted with the file's bytes).
    int result = 0;
    juce::MemoryBlock bytes;
    // False when the read did not end; failure then holds one of the texts
    // above, or nothing when stopRequested answered true.
    bool ended = true;
    juce::String failure;
};

// Reads a firmware file the user chose, for review and install, on a thread of
// its own that is given up once stopRequested answers true or the limit
// passes. At most one such read is ever alive in the process: while a given-up
// one still runs (a read of a stalled network or FUSE mount never returns), a
// new read is refused at once with previousFirmwareFileStillReadingText.
ChosenFirmwareFile readChosenFirmwareFile (const juce::File& file, const std::function<bool()>& stopRequested,
                                           std::chrono::milliseconds limit = firmwareFileTimeLimit);
}
