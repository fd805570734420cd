#pragma once

#include "window/MainComponent.h"

namespace VekoConfig
{
// The sound view's waveform: whatever the window's shown sound holds, one
// column per pixel from the smallest to the largest sample it covers.
class MainComponent::Waveform : public juce::Component
{
public:
    explicit Waveform (const std::shared_ptr<Halvora::AudioClickProcessor>* shownSound);
    ~Waveform() override = default;

    void paint (juce::Graphics& g) override;

private:
    const std::shared_ptr<Halvora::AudioClickProcessor>* sound;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Waveform)
};
}
