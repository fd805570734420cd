#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace VekoConfig
{
// A whole-BPM and a hundredth-BPM button stacked, for one direction. onStep
// receives the step in hundredths of a BPM.
class TempoSteps : public juce::Component
{
public:
    TempoSteps (int direction, std::function<void (int)> onStep);

    void resized() override;

    juce::TextButton stepButton;
    juce::TextButton fineButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoSteps)
};
}
