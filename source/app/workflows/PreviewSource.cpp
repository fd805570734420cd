/*
 * Turns 16-bit samples into floats once, in the constructor, so that reading a block is just a
 * copy from position onwards.
 */
#include "workflows/PreviewSource.h"

#include <algorithm>

namespace VekoConfig
{
PreviewSource::PreviewSource (const std::int16_t* samples)
{
    // -32768 becomes -1.0 and 32767 ends just below 1.0.
    std::transform (samples, samples + length, sampleData.begin(), [] (std::int16_t s) { return (float) s / 32768.0f; });
}

void PreviewSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    // With position at 4000, a 512-sample block gets the last 96 samples and stays silent after
    // them.
    const int n = std::min (length - position, info.numSamples);
    if (n <= 0)
        return;

    for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
        info.buffer->copyFrom (channel, info.startSample, sampleData.data() + position, n);
    position += n;
}

void PreviewSource::setNextReadPosition (juce::int64 newPosition)
{
    position = (int) std::clamp<juce::int64> (newPosition, 0, length);
}
}
