#include "Theme.h"

#include <gtest/gtest.h>

namespace
{
using Theme = VekoConfig::MainComponent::Theme;

TEST (ThemeFont, TakesThePreferredFamiliesInOrderThenAnInstalledFallback)
{
    struct Case
    {
        juce::StringArray installed;
        juce::String expected;
    };
    const Case cases[] = {
        { { "Arial", "Helvetica", "Helvetica Neue" }, "Helvetica Neue" },
        { { "Arial", "Helvetica" }, "Helvetica" },
        { { "DejaVu Sans", "Arial" }, "Arial" },
        { { "DejaVu Sans", "Nimbus Sans", "Liberation Sans" }, "Liberation Sans" },
        { { "DejaVu Sans", "Nimbus Sans" }, "Nimbus Sans" },
        { { "helvetica neue" }, juce::Font::getDefaultSansSerifFontName() },
        { {}, juce::Font::getDefaultSansSerifFontName() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Theme::chooseFontFamily (c.installed), c.expected) << c.installed.joinIntoString (", ");
}

TEST (ThemeFont, ChoosesAFamilyThatIsInstalledHere)
{
    Theme theme;
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (theme.getFontFamily()))
        << "the window's text would not render: " << theme.getFontFamily();
}
}
