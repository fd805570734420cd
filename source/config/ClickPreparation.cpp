#include "config/ClickPreparation.h"

#include "config/BoundedRun.h"
#include "config/ClickAudioFile.h"

#include <algorithm>
#include <cmath>

namespace VekoConfig
{
namespace
{
constexpr int clickLength = Halvora::AudioClickProcessor::sampleCount;

// Passes on what the reader decodes with every NaN and infinity replaced by 0.
// Float files may hold them, and one such sample would poison the resampler's
// filter, the gain and the integer conversion.
class FiniteSamples final : public juce::AudioSource
{
public:
    explicit FiniteSamples (juce::AudioSource& source) : input (source) {}

    void prepareToPlay (int samplesPerBlock, double sampleRate) override
    {
        input.prepareToPlay (samplesPerBlock, sampleRate);
    }

    void releaseResources() override { input.releaseResources(); }

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        input.getNextAudioBlock (info);
        for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
        {
            auto* data = info.buffer->getWritePointer (channel, info.startSample);
            std::replace_if (
                data, data + info.numSamples, [] (float v) { return ! std::isfinite (v); }, 0.0f);
        }
    }

private:
    juce::AudioSource& input;
};

// The file's first channel from its first sample, at the device's rate or as
// it is; a short file leaves the rest of the buffer silent.
void decode (juce::AudioFormatReader& reader, bool resample, juce::AudioBuffer<float>& buffer)
{
    juce::AudioFormatReaderSource source (&reader, false);
    source.setNextReadPosition (0);
    FiniteSamples finite (source);
    const juce::AudioSourceChannelInfo block (&buffer, 0, clickLength);

    if (resample)
    {
        juce::ResamplingAudioSource resampler (&finite, false, 1);
        resampler.setResamplingRatio (std::max (0.0, reader.sampleRate / deviceSampleRate));
        resampler.prepareToPlay (clickLength, deviceSampleRate);
        resampler.getNextAudioBlock (block);
        resampler.releaseResources();
    }
    else
    {
        finite.prepareToPlay (clickLength, reader.sampleRate);
        finite.getNextAudioBlock (block);
        finite.releaseResources();
    }
}

void shape (juce::AudioBuffer<float>& buffer, const ClickOptions& options)
{
    if (options.normalize)
    {
        const float peak = buffer.getMagnitude (0, 0, clickLength);
        if (peak > 0.0f)
            buffer.applyGain (1.0f / peak);
    }

    auto* x = buffer.getWritePointer (0);
    if (options.fadeIn)
        for (int i = 0; i <= 30; ++i)
            x[i] *= (float) (i + 1) / 32.0f;
    if (options.fadeOut)
        for (int k = 0; k < 64; ++k)
            x[clickLength - 64 + k] *= (float) (63 - k) / 64.0f;
}

// The last sample stays 0, so every prepared click ends in silence.
void convert (const juce::AudioBuffer<float>& buffer, Halvora::AudioClickProcessor& sound)
{
    const auto* x = buffer.getReadPointer (0);
    for (int i = 0; i < clickLength - 1; ++i)
    {
        const double scaled = std::round ((double) x[i] * 32767.0);
        // A subnormal peak scales the sound to infinity, and the silence beside it to NaN.
        sound.samples[i] = std::isnan (scaled) ? 0 : (std::int16_t) std::clamp (scaled, -32767.0, 32767.0);
    }
}

PreparedClick prepareNow (const juce::File& file, const ClickOptions& options, bool confirmed,
                          const std::atomic<bool>& stop)
{
    PreparedClick result;
    result.sound = std::make_shared<Halvora::AudioClickProcessor>();
    const auto opened = openClickAudioFile (file, stop);
    if (opened.reader != nullptr)
    {
        const auto& reader = *opened.reader;
        const double limit = options.resample ? reader.sampleRate / deviceSampleRate * clickLength : (double) clickLength;
        result.needsTrim = (double) reader.lengthInSamples > limit;
    }
    if (result.needsTrim && ! confirmed)
        return result;

    auto& sound = *result.sound;
    if (opened.reader == nullptr)
    {
        sound.loadMessage = opened.failure;
        return result;
    }

    juce::AudioBuffer<float> buffer (1, clickLength);
    buffer.clear();
    decode (*opened.reader, options.resample, buffer);
    shape (buffer, options);
    convert (buffer, sound);
    sound.loaded = true;
    return result;
}
}

PreparedClick prepareClick (const juce::File& file, const ClickOptions& options, bool confirmed,
                            const std::function<bool()>& stopRequested, std::chrono::milliseconds limit)
{
    // The one decode of the process: libsndfile keeps global state that two
    // decodes at once would share.
    auto end = BoundedEnd::done;
    auto prepared = runBounded<PreparedClick> (
        [file, options, confirmed] (const std::atomic<bool>& stop) { return prepareNow (file, options, confirmed, stop); },
        limit, stopRequested, &SingleRunSlot::forProcess (SingleRunSlot::Use::clickDecode), &end);
    if (prepared.has_value())
        return *prepared;

    PreparedClick givenUp;
    givenUp.sound = std::make_shared<Halvora::AudioClickProcessor>();
    givenUp.sound->loadMessage = end == BoundedEnd::slotBusy ? previousClickStillReadingText : clickTookTooLongText;
    return givenUp;
}
}
