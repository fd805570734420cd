#include "Theme.h"

#include "Palette.h"

namespace VekoConfig
{
MainComponent::Theme::Theme()
{
    fontFamily = chooseFontFamily (juce::Font::findAllTypefaceNames());
    setDefaultSansSerifTypefaceName (fontFamily);

    setColourScheme (juce::LookAndFeel_V4::getDarkColourScheme());
}

juce::String MainComponent::Theme::chooseFontFamily (const juce::StringArray& installedFamilies)
{
    for (const char* preferred : { "Helvetica Neue", "Helvetica", "Arial" })
        if (installedFamilies.contains (preferred))
            return preferred;

    // The framework's default sans-serif name is only a placeholder that may
    // not resolve to an installed face on Linux.
    for (const char* fallback : { "Liberation Sans", "Nimbus Sans", "DejaVu Sans" })
        if (installedFamilies.contains (fallback))
            return fallback;

    return juce::Font::getDefaultSansSerifFontName();
}
}
