#pragma once

#include "config/ConfigDevice.h"
#include "config/StoredClick.h"

#include <array>
#include <cstdint>
#include <optional>

namespace VekoConfig
{
// The outcome of one page write, and of a whole settings write.
enum class WriteStatus : std::uint32_t
{
    nothingToWrite = 0, // no page differed, no delay to write, no restart sent
    written = 1, // a page accepted; for a whole write: all written and the restart acknowledged
    cancelled = 2,
    changedOnDevice = 3, // a re-read page or the device's delay differs from the reviewed values
    crcRejected = 4,
    refused = 5, // preconditions failed, or the device refused the page or the delay
    usbFailed = 6,
    restartNotAcknowledged = 7
};

// Low 32 bits a WriteStatus, high 32 bits the pages written (a written delay counts as one).
using WriteResult = std::uint64_t;

constexpr WriteResult makeWriteResult (WriteStatus status, std::uint32_t pages)
{
    return (static_cast<WriteResult> (pages) << 32) | static_cast<std::uint32_t> (status);
}

constexpr WriteStatus statusOf (WriteResult result)
{
    return static_cast<WriteStatus> (result & 0xFFFFFFFFu);
}

constexpr std::uint32_t pagesOf (WriteResult result)
{
    return static_cast<std::uint32_t> (result >> 32);
}

// The reviewed write, handed from the review job to the apply job.
struct SessionTransfer
{
    Snapshot reviewed; // the device as the review read it
    SettingsImage target {}; // the tool's fields merged onto reviewed.image
    std::optional<int> delay; // MIDI Out 2 delay in 0.1 ms, when the tool has one
    std::array<StoredClick, 4> sounds {}; // U.1 to U.4
    std::uint32_t soundMask = 0; // bit k: slot k + 1 differs from the device
    bool needsWrite = false; // false lets the flow skip the confirmation
};

// What the apply and reset jobs post back to the window.
struct ApplyResult
{
    bool ok = false;
    bool restarted = false;
    Snapshot snapshot;
    juce::String message;
};

// Writes the pages of target that differ from reviewed.image, each after a
// re-read that must still match the review, then the delay when it changed,
// then asks the device to restart. The progress callable receives progressText
// before every page and "Saving MIDI Out 2 delay..." before the delay. A stop
// returns at once: no restart, the link stays as it was.
WriteResult commitSettings (ConfigDevice& device, const Snapshot& reviewed, const SettingsImage& target,
                            std::optional<int> delay, const CancelCheck& cancel,
                            const ProgressCallback& progress, const juce::String& progressText);

// The device still holds what the user reviewed (the tempo aside).
bool matchesReview (const Snapshot& current, const SessionTransfer& transfer);

juce::String describeWrite (WriteResult result);
}
