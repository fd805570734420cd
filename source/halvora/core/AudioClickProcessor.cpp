/*
 * Fills the sample buffer from a given sound or with the erased pattern; both ways end with loaded
 * set and loadMessage empty.
 */
#include "AudioClickProcessor.h"

namespace Halvora
{
AudioClickProcessor::AudioClickProcessor()
    : samples ((size_t) sampleCount, true)
{
    formatManager.registerBasicFormats();
}

void AudioClickProcessor::loadRawSamples (std::span<const std::int16_t, sampleCount> source)
{
    std::copy (source.begin(), source.end(), samples.get());
    loaded = true;
    loadMessage.clear();
}

void AudioClickProcessor::loadEmptyFile()
{
    loaded = false;
    loadMessage.clear();
    // Two 0xFF bytes make each sample -1.
    std::memset (samples.get(), 0xFF, sizeof (std::int16_t) * (size_t) sampleCount);
    loaded = true;
}
}
