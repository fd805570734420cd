#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace VekoConfig
{
// One click played once on the computer: the same mono sound on every output,
// then silence. Its blocks are read on the audio thread.
class PreviewSource final : public juce::PositionableAudioSource
{
public:
    static constexpr int length = 4096;

    explicit PreviewSource (const std::int16_t* samples);

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return position; }
    juce::int64 getTotalLength() const override { return length; }
    bool isLooping() const override { return false; }

private:
    std::array<float, length> sampleData;
    int position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewSource)
};
}
