#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <span>

namespace Halvora
{
// The buffer of one custom click sound as the device stores it: 4,096 signed
// 16-bit samples, with a flag telling whether it holds a complete sound.
class AudioClickProcessor
{
public:
    static constexpr int sampleCount = 4096;

    AudioClickProcessor();

    AudioClickProcessor (const AudioClickProcessor&) = delete;
    AudioClickProcessor& operator= (const AudioClickProcessor&) = delete;

    void loadRawSamples (std::span<const std::int16_t, sampleCount> source);

    // Fills the buffer with the erased-flash pattern (all bytes 0xFF); writing
    // it to a slot deletes the slot's sound.
    void loadEmptyFile();

    bool loaded = false;
    juce::HeapBlock<std::int16_t> samples;
    juce::String loadMessage;
    juce::AudioFormatManager formatManager;
};
}
