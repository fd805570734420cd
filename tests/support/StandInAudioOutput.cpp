/*
 * Plays audio to nowhere at the pace of a real card and keeps what was played. The framework asks
 * createDeviceTypes() for a Type, which creates a Device, whose thread pulls blocks from the
 * callback and appends them to the Recording. That Recording is shared by pointer, so it outlives
 * a closed device and collects the frames of later ones too. Its lock guards what the audio thread
 * and the test both touch, while callbackLock guards the callback in use.
 */
#include "support/StandInAudioOutput.h"

#include <algorithm>

namespace VekoTest
{
namespace
{
bool installed = false;
}

class StandInAudioOutput::Device final : public juce::AudioIODevice,
                                         private juce::Thread
{
public:
    Device (Mode m, std::shared_ptr<Recording> r)
        : juce::AudioIODevice ("Stand-in output", "Stand-in"),
          juce::Thread ("Stand-in audio"),
          mode (m),
          recording (std::move (r))
    {
    }

    // The thread must end here: the members that run() uses are destroyed before the Thread base
    // is.
    ~Device() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        // A successful open clears the error of an earlier one. A refused open leaves the device
        // closed and uncounted, so start() then does nothing.
        lastError = mode == Mode::failsToOpen ? juce::String (openError) : juce::String();
        if (lastError.isNotEmpty())
            return lastError;

        activeOutputs = outputs;
        // Keeps channels 0 and 1 only. With a highest bit of 7, eight bits from bit 2 on are
        // cleared; with no bit set the highest is -1 and nothing is cleared.
        activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
        isOpenNow = true;
        const std::scoped_lock guard (recording->lock);
        ++recording->opened;
        return {};
    }

    void close() override
    {
        if (! isOpenNow)
            return;
        // Before the flag changes, so that the callback hears of the stop first and the events
        // read "stop", then "close".
        stop();
        isOpenNow = false;
        const std::scoped_lock guard (recording->lock);
        ++recording->closed;
        recording->events.push_back ("close");
    }

    bool isOpen() override { return isOpenNow; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! isOpenNow || newCallback == nullptr || callback != nullptr)
            return;
        // Called before the thread exists, so the callback can prepare itself before its first
        // block.
        newCallback->audioDeviceAboutToStart (this);
        {
            const std::scoped_lock guard (callbackLock);
            callback = newCallback;
        }
        {
            const std::scoped_lock guard (recording->lock);
            recording->events.push_back ("start");
            // The thread is not running yet, so this is the index of the first frame to come: 768
            // after three blocks of 256.
            recording->starts.push_back (recording->left.size());
        }
        startThread();
    }

    void stop() override
    {
        if (callback == nullptr)
            return;
        // The thread goes first, because run() calls the callback without testing it for null. No
        // block can then arrive during or after audioDeviceStopped().
        stopThread (2000);
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const std::scoped_lock guard (callbackLock);
            std::swap (old, callback);
        }
        old->audioDeviceStopped();
        const std::scoped_lock guard (recording->lock);
        recording->events.push_back ("stop");
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void run() override
    {
        juce::AudioBuffer<float> block (2, blockSize);
        // 1000 * 256 / 48000, about 5.33 ms a block.
        const double blockMs = 1000.0 * blockSize / sampleRate;
        auto due = juce::Time::getMillisecondCounterHiRes();

        while (! threadShouldExit())
        {
            // The buffer is reused; a callback that writes nothing is recorded as silence, not as
            // the previous block again.
            block.clear();
            {
                const std::scoped_lock guard (callbackLock);
                callback->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), 2, blockSize,
                                                            {});
            }
            record (block);

            // Counted on from the last due time, not from now, so that late wakes do not add up.
            // After a hold-up the wait is not positive, and blocks follow at once until the pace
            // is regained.
            due += blockMs;
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();
            // The cast drops the fraction and the added one rounds up: 5.33 waits 6 ms, and the
            // next wait is shorter by the excess.
            if (wait > 0)
                juce::Thread::wait ((int) wait + 1);
        }
    }

    void record (const juce::AudioBuffer<float>& block)
    {
        const std::scoped_lock guard (recording->lock);
        const auto* l = block.getReadPointer (0);
        const auto* r = block.getReadPointer (1);
        recording->left.insert (recording->left.end(), l, l + blockSize);
        recording->right.insert (recording->right.end(), r, r + blockSize);
        const bool sound = std::any_of (l, l + blockSize, [] (float v) { return v != 0.0f; })
                           || std::any_of (r, r + blockSize, [] (float v) { return v != 0.0f; });
        // Negative means no sound yet. Set once and kept over later starts, on the same clock that
        // paces run().
        if (sound && recording->firstSoundMs < 0.0)
            recording->firstSoundMs = juce::Time::getMillisecondCounterHiRes();
    }

    Mode mode;
    std::shared_ptr<Recording> recording;
    juce::String lastError;
    juce::BigInteger activeOutputs;
    bool isOpenNow = false;
    std::mutex callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class StandInAudioOutput::Type final : public juce::AudioIODeviceType
{
public:
    Type (Mode m, std::shared_ptr<Recording> r) : juce::AudioIODeviceType ("Stand-in"), mode (m), recording (std::move (r)) {}

    void scanForDevices() override {}

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        // In failsToOpen mode the device is still listed and created; it refuses only in open().
        if (wantInputNames || mode == Mode::noDevice)
            return {};
        return { "Stand-in output" };
    }

    int getDefaultDeviceIndex (bool forInput) const override { return forInput || mode == Mode::noDevice ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && ! asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String&) override
    {
        // An empty name asks for no output, and this type has nothing else to offer.
        if (outputDeviceName.isEmpty() || mode == Mode::noDevice)
            return nullptr;
        return new Device (mode, recording);
    }

private:
    Mode mode;
    std::shared_ptr<Recording> recording;
};

StandInAudioOutput& StandInAudioOutput::install (Mode mode)
{
    auto output = std::make_unique<StandInAudioOutput> (mode);
    auto& reference = *output;
    VekoConfig::AudioOutput::install (std::move (output));
    installed = true;
    return reference;
}

void StandInAudioOutput::uninstall()
{
    if (installed)
        VekoConfig::AudioOutput::install (nullptr);
    installed = false;
}

void StandInAudioOutput::createDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // The array takes ownership. Each type made here shares the one Recording.
    types.add (new Type (mode, shared));
}

std::pair<std::vector<float>, std::vector<float>> StandInAudioOutput::frames()
{
    // Both channels are copied under one lock, so they have equal length even while the device
    // plays.
    const std::scoped_lock guard (shared->lock);
    return { shared->left, shared->right };
}
}
