#pragma once

#include "window/MainComponent.h"

namespace VekoConfig
{
// A three-digit seven-segment readout lit as brightly as the device's display
// at the chosen brightness; it eases towards a new brightness.
class MainComponent::BrightnessPreview : public juce::Component,
                                         private juce::Timer
{
public:
    BrightnessPreview();
    ~BrightnessPreview() override;

    // Shows the brightness setting (0 to 7 and above) as 100 to 800 and starts easing.
    void showBrightness (int setting);

    void paint (juce::Graphics& g) override;

    int getValue() const noexcept { return value; }
    float getLevel() const noexcept { return level; }
    float getTargetLevel() const noexcept { return targetLevel; }

    // Segment masks of the digits 0 to 9, bit 0 the top segment.
    static constexpr std::array<std::uint8_t, 10> segments { 0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                             0x6D, 0x7D, 0x07, 0x7F, 0x6F };

private:
    friend class BrightnessPreviewProbe;
    void timerCallback() override;

    int value = 100;
    float level = 0.12f;
    float targetLevel = 0.12f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrightnessPreview)
};
}
