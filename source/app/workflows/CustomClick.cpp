/*
 * Takes a picked audio file through preparation on the worker and back into the window as the
 * local sound. Both entry points go through processAudio, which numbers the request;
 * startProcessing waits for the worker, clears the old sound and submits the job, and
 * processResult shows the outcome. The counter soundRequest ties the steps together: a retry or
 * result with an older number no longer changes the sound.
 */
#include "window/MainComponent.h"

namespace VekoConfig
{
namespace
{
constexpr int retryDelayMs = 250;
}

void MainComponent::chooseAudio()
{
    const FileDialogs::Request request { "Choose a custom click", fileFolder (FileKind::audio), "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg",
                                         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles };
    chooseFile (FileKind::audio, request, [this] (const juce::File& file) {
        // An empty File leaves the current sound as it is.
        if (file != juce::File())
            processAudio (file, false);
    });
}

void MainComponent::processAudio (const juce::File& file, bool confirmed)
{
    // The increment makes earlier requests stale: if soundRequest was 4, this one runs as 5, and a
    // waiting retry that carries 4 ends.
    startProcessing (file, confirmed, ++soundRequest);
}

void MainComponent::reprocessWithOptions()
{
    // The preparation reads the file on the worker and reports a file that
    // has gone: a look here could hold the window on a stalled share.
    if (! showSlotSound && localFile != juce::File())
        processAudio (localFile, false);
}

void MainComponent::startProcessing (const juce::File& file, bool confirmed, std::uint64_t request)
{
    // Delayed retries land here too, so both conditions are tested again after each wait.
    if (request != soundRequest || busy)
        return;

    // The worker holds one waiting job: wait for the poll or the preparation on it.
    if (processing || pollInFlight || worker.hasPendingJob())
    {
        juce::Component::SafePointer<MainComponent> window (this);
        // The retry keeps its number instead of going through processAudio, where it would count
        // as a new choice and displace a later one.
        juce::Timer::callAfterDelay (retryDelayMs, [window, file, confirmed, request] {
            if (auto* c = window.getComponent())
                c->startProcessing (file, confirmed, request);
        });
        return;
    }

    stopPreview();
    localSound.reset();
    shownSound.reset();
    showSlotSound = false;
    repaintWaveform();

    processing = true;
    localFile = file;
    statusText = "Processing local sound...";
    soundLabel.setText ("Checking " + file.getFileName() + "...", juce::dontSendNotification);
    updateFooter();

    // The worker gets a copy of the toggles as they stand now; a later change takes effect through
    // another run.
    const ClickOptions options { resampleToggle.getToggleState(), normalizeToggle.getToggleState(),
                                 fadeInToggle.getToggleState(), fadeOutToggle.getToggleState() };
    juce::Component::SafePointer<MainComponent> window (this);
    submitOwnedJob (
        [window, file, options, confirmed, request] (ConfigDevice&, const CancelCheck& cancelled) {
            // Closing the window does not wait for a decode that is stuck.
            const auto prepared = prepareClick (file, options, confirmed, cancelled);
            postToWindow (window, [prepared, file, confirmed, request] (MainComponent& c) {
                c.processResult (prepared, file, confirmed, request);
            });
        },
        [this, file, confirmed, request] (const juce::String& message) {
            // A refused job takes the same way back as a finished one, so that processing is
            // cleared. processResult reads loadMessage through the sound pointer, which therefore
            // must not be null.
            PreparedClick refused;
            refused.sound = std::make_shared<Halvora::AudioClickProcessor>();
            refused.sound->loadMessage = message;
            processResult (refused, file, confirmed, request);
        });
}

void MainComponent::processResult (const PreparedClick& prepared, const juce::File& file, bool confirmed,
                                   std::uint64_t request)
{
    // Cleared even for a stale result: the newer request may be waiting in startProcessing for
    // this flag.
    processing = false;

    // A newer choice or a load replaced this file while it was prepared.
    if (request != soundRequest)
    {
        redraw();
        return;
    }

    const auto name = file.getFileName();
    if (prepared.needsTrim && ! confirmed)
    {
        statusText = "Sound needs trimming. Confirm processing to include it.";
        soundLabel.setText ("Truncation review required for " + name, juce::dontSendNotification);
        // Agreeing prepares the file again from the start, with confirmed set and a new request
        // number. Until then there is no local sound.
        ask ("Trim the local click?",
             "The file exceeds the 4096-sample slot. Processing keeps the first part of the sound. The source file "
             "stays intact.",
             "Process first part", [this, file] { processAudio (file, true); }, {});
    }
    else if (prepared.sound->loadMessage.isNotEmpty())
    {
        soundLabel.setText ("Could not process " + name, juce::dontSendNotification);
        statusText = "Sound could not be processed. Existing slots were kept.";
        notice ("Could not process the sound", prepared.sound->loadMessage);
    }
    else
    {
        localSound = prepared.sound;
        statusText = "Sound prepared locally. Store it in a custom slot before Apply Changes.";
        shownSound = prepared.sound;
        showSlotSound = false;
        soundLabel.setText (name + (prepared.needsTrim ? "  |  Trimmed to 4096 samples" : "  |  Local file"),
                            juce::dontSendNotification);
    }

    repaintWaveform();
    redraw();
}
}
