/*
 * Looks up the newest firmware release for the connected model on the thread pool and turns the
 * answer into the text of the advice label. checkFirmwareRelease applies its guards, marks a check
 * as in flight and adds a job; the job fetches the release list, parses its first entry and passes
 * the result to a callback that posts it to the window. There the answer is matched against the
 * device held at that moment before it is kept or shown. releaseCheckInFlight and
 * releaseCheckGeneration keep this to one check at a time and stop a repeat for the same
 * generation.
 */
#include "window/MainComponent.h"

namespace VekoConfig
{
namespace
{
// Asks the server for a model's newest release on the pool; a closing window
// stops it between small reads, so a slow server never holds the close.
class ReleaseCheckJob final : public juce::ThreadPoolJob
{
public:
    ReleaseCheckJob (std::function<void (const Halvora::FirmwareVersion&, const juce::String&)> report, int modelId,
                     juce::String serverRoot)
        : juce::ThreadPoolJob ("Release check"),
          report (std::move (report)),
          modelId (modelId),
          serverRoot (std::move (serverRoot))
    {
    }

    JobStatus runJob() override
    {
        const Halvora::FetchFunction fetch = [this] (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap) {
            return Halvora::fetchFirmwareDataUnlessStopped (url, block, cap, [this] { return shouldExit(); });
        };

        Halvora::FirmwareDownloader downloader;
        auto message = downloader.setDeviceIDAndUpdateList (modelId, fetch, serverRoot);
        Halvora::FirmwareVersion latest;
        // The first entry is taken as the newest. An error from the list request is kept, and
        // front() is reached just when the list has an entry, since || stops at an empty one.
        if (message.isEmpty() && (downloader.versions.empty() || ! latest.initFromStr (downloader.versions.front().text)))
            message = "No valid firmware release was returned.";

        // Failures are reported too, because the callback is what clears releaseCheckInFlight.
        report (latest, message);
        return jobHasFinished;
    }

private:
    std::function<void (const Halvora::FirmwareVersion&, const juce::String&)> report;
    int modelId;
    juce::String serverRoot;
};
}

void MainComponent::checkFirmwareRelease (const Snapshot& snapshot)
{
    // Format bytes 6 to 254 end the check here, while 5 and 255 pass.
    const auto format = snapshot.image[25];
    if (snapshot.generation == 0 || (format >= 6 && format <= 254) || releaseCheckInFlight
        || releaseCheckGeneration == snapshot.generation || (snapshot.model != 1 && snapshot.model != 16))
        return;

    releaseCheckInFlight = true;
    // Recorded before the answer arrives, so a failed check is not tried again for this
    // generation.
    releaseCheckGeneration = snapshot.generation;

    juce::Component::SafePointer<MainComponent> window (this);
    const auto model = snapshot.model;
    // The final argument makes the pool delete the job once it has finished.
    pool.addJob (new ReleaseCheckJob (
                     [window, model] (const Halvora::FirmwareVersion& latest, const juce::String& message) {
                         postToWindow (window, [model, latest, message] (MainComponent& c) {
                             c.releaseCheckInFlight = false;
                             const auto& device = c.deviceSnapshot;
                             // The device may have changed during the request: an answer for model
                             // 1 is dropped if model 16 is now connected. The flag above is
                             // cleared first, so this return does not block later checks.
                             if (device.generation == 0 || device.multiple || device.model != model)
                                 return;

                             if (latest.isValid() && message.isEmpty())
                             {
                                 // A failed check leaves the earlier release in place, and the
                                 // advice below still uses it if it belongs to this model.
                                 c.latestRelease = latest;
                                 c.latestReleaseModel = model;
                             }

                             juce::String advice;
                             Halvora::FirmwareVersion firmware;
                             firmware.initFromBlob (device.firmware);
                             const auto format = device.image[25];
                             if (! device.recoveryMode && ! (format >= 6 && format <= 254)
                                 && supportsConfiguration (firmware))
                                 advice = firmwareAdvice (device.firmware, c.latestReleaseModel == model
                                                                               ? c.latestRelease
                                                                               : Halvora::FirmwareVersion());
                             if (message.isNotEmpty())
                                 advice += (advice.isEmpty() ? "" : " ") + message;

                             c.firmwareAdviceLabel.setText (advice, juce::dontSendNotification);
                             c.updateFooter();
                         });
                     },
                     model, web.firmwareServerRoot),
                 true);
}
}
