#pragma once

#include "MainComponent.h"

namespace VekoConfig
{
// The window's one look-and-feel: the dark palette and the font family.
class MainComponent::Theme : public juce::LookAndFeel_V4
{
public:
    Theme();
    ~Theme() override = default;

    // The first installed family of the preferred ones; where none of them is
    // installed (a Linux desktop), the first installed common sans-serif face,
    // so that text always renders with a real typeface.
    static juce::String chooseFontFamily (const juce::StringArray& installedFamilies);

    const juce::String& getFontFamily() const noexcept { return fontFamily; }

private:
    juce::String fontFamily;
};
}
