/*
 * Runs one settings write and turns its outcome into the result that the window code works with.
 */
#include "workflows/SettingsCommit.h"

namespace VekoConfig
{
ApplyResult writeSettings (ConfigDevice& device, const Snapshot& current, const SettingsImage& target,
                           std::optional<int> delay, const CancelCheck& cancel,
                           const ProgressCallback& progress, const juce::String& progressText)
{
    const auto outcome = commitSettings (device, current, target, delay, cancel, progress, progressText);
    const auto status = statusOf (outcome);

    ApplyResult result;
    // Having nothing to write counts as success too, but just a real write sets restarted.
    result.ok = status == WriteStatus::nothingToWrite || status == WriteStatus::written;
    result.restarted = status == WriteStatus::written;
    result.snapshot = current;
    // The target is stored even after a failed write, so callers must test ok before they use the
    // snapshot.
    result.snapshot.image = target;
    if (result.ok && delay)
        result.snapshot.out2Delay = *delay;
    result.message = describeWrite (outcome);
    return result;
}
}
