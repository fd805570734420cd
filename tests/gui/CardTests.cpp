/*
 * Checks a card panel that lays out rows of weighted items, makes and styles its own children and
 * paints its title band, and then a pair of tempo buttons that report steps to a callback.
 * Expected values are exact pixels and colours, so a changed margin, gap or palette use shows
 * here. Layout is read from component bounds after a resize, and painting from a snapshot image,
 * so no window is opened.
 */
#include "controls/Card.h"
#include "controls/Palette.h"
#include "controls/TempoSteps.h"
#include "controls/Theme.h"

#include <gtest/gtest.h>

namespace
{
using Card = VekoConfig::MainComponent::Card;
using VekoConfig::TempoSteps;

TEST (Card, LaysOutItsRowsAndFollowsVisibility)
{
    Card card ("Accent", false);
    juce::Component a, b, meter, alone;
    meter.setComponentID ("meter");
    card.row (40, { { &a, 4 }, { &b, 6 } });
    card.row (60, { { &meter, 1 } });
    card.row (21, { { &alone, 1 } });
    EXPECT_TRUE (a.isVisible() && a.getParentComponent() == &card);
    // 24 is the 12 pixels above and below, 28 the title, and each row adds its height plus a gap
    // of 4: 40 + 4, 60 + 4, 21 + 4.
    EXPECT_EQ (card.naturalHeight(), 24 + 28 + 44 + 64 + 25);

    card.setSize (428, card.naturalHeight());
    // The width of 428 less 14 at each side leaves 400, shared by weight: 4 of 10 gives 160, and 3
    // pixels off each side make 154. The next item starts at 17 + 160 = 177.
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (17, 40, 154, 40));
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (177, 40, 234, 40));
    // The component ID "meter" keeps this item 120 wide and centred in its row instead of
    // stretched to 394.
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (14 + 3 + (394 - 120) / 2, 84, 120, 60));
    EXPECT_EQ (alone.getBounds(), juce::Rectangle<int> (17, 148, 394, 21));

    // A hidden item gives its width to the rest of its row at the next layout.
    a.setVisible (false);
    card.resized();
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (17, 40, 394, 40));

    // Without a title the rows start 12 pixels from the top.
    card.title = {};
    card.resized();
    EXPECT_EQ (b.getY(), 12);
    // Only the title's 28 pixels go; the first row still counts although one of its items is
    // hidden.
    EXPECT_EQ (card.naturalHeight(), 24 + 44 + 64 + 25);
}

TEST (Card, OwnsWhatItMakesAndStylesItsText)
{
    Card plain ("", false), header ("Tempo", true);
    auto* label = plain.text ("Help text", 14.0f);
    EXPECT_EQ (label->getParentComponent(), &plain);
    EXPECT_TRUE (label->isVisible());
    EXPECT_EQ (label->getText(), "Help text");
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 14.0f);
    // A minimum scale of 1 keeps long text from being squeezed horizontally.
    EXPECT_FLOAT_EQ (label->getMinimumHorizontalScale(), 1.0f);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), VekoConfig::muted);
    EXPECT_EQ (header.text ("BPM", 16.0f)->findColour (juce::Label::textColourId), VekoConfig::ink);

    auto& slider = plain.make<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    // The label and the slider: both ways of making a child hand it to the card.
    EXPECT_EQ (plain.owned.size(), 2u);
    EXPECT_EQ (plain.getNumChildComponents(), 2);
}

TEST (Card, PaintsItsBandAndTitle)
{
    VekoConfig::MainComponent::Theme theme;
    for (bool isHeader : { false, true })
    {
        Card card ("Tempo", isHeader);
        card.setLookAndFeel (&theme);
        card.setSize (300, 100);
        const auto image = card.createComponentSnapshot (card.getLocalBounds());
        const auto ground = isHeader ? VekoConfig::yellow : VekoConfig::cardColour;
        EXPECT_EQ (image.getPixelAt (250, 80), ground) << isHeader;
        // The expected colour takes its alpha from the pixel itself, so only the outline's hue is
        // compared, not its opacity.
        EXPECT_EQ (image.getPixelAt (150, 0), VekoConfig::border.withAlpha (image.getPixelAt (150, 0).getAlpha()))
            << "outlined";
        int titlePixels = 0;
        const auto text = isHeader ? VekoConfig::ink : juce::Colours::white;
        for (int y = 8; y < 38; ++y)
            for (int x = 17; x < 120; ++x)
                titlePixels += image.getPixelAt (x, y) == text ? 1 : 0;
        // Exact matches only, so blended glyph edges do not count; 20 is a low bound that does not
        // depend on the font's precise shapes.
        EXPECT_GT (titlePixels, 20) << isHeader;
        card.setLookAndFeel (nullptr);
    }
}

TEST (TempoSteps, NamesTitlesStepsAndLayout)
{
    std::vector<int> steps;
    TempoSteps minus (-1, [&steps] (int step) { steps.push_back (step); });
    TempoSteps plus (1, [&steps] (int step) { steps.push_back (step); });

    EXPECT_EQ (minus.getComponentID(), "edit");
    EXPECT_EQ (minus.stepButton.getName(), "tempo-step");
    EXPECT_EQ (minus.fineButton.getName(), "tempo-fine");
    EXPECT_EQ (minus.stepButton.getButtonText(), "-");
    EXPECT_EQ (plus.fineButton.getButtonText(), "+");
    EXPECT_EQ (minus.stepButton.getTitle(), "Decrease tempo by one BPM");
    EXPECT_EQ (minus.fineButton.getTitle(), "Decrease tempo by 0.01 BPM");
    EXPECT_EQ (plus.stepButton.getTitle(), "Increase tempo by one BPM");
    EXPECT_EQ (plus.fineButton.getTitle(), "Increase tempo by 0.01 BPM");
    EXPECT_TRUE (plus.stepButton.getWantsKeyboardFocus());
    EXPECT_EQ (plus.stepButton.findColour (juce::TextButton::buttonColourId), VekoConfig::yellow);
    EXPECT_EQ (plus.stepButton.findColour (juce::TextButton::textColourOffId), VekoConfig::ink);

    minus.stepButton.onClick();
    minus.fineButton.onClick();
    plus.stepButton.onClick();
    plus.fineButton.onClick();
    // Steps are in hundredths of a BPM: 100 is one BPM and 1 is 0.01 BPM, with the sign given to
    // the constructor.
    EXPECT_EQ (steps, (std::vector<int> { -100, -1, 100, 1 }));

    struct Case
    {
        int w, h;
        juce::Rectangle<int> step, fine;
    };
    // The buttons form a stack 64 + 6 + 34 = 104 high, centred both ways: at 200 high it starts at
    // (200 - 104) / 2 = 48, at 60 high at -22. A button wider than the component shrinks to its
    // width.
    const Case cases[] = {
        { 100, 200, { 18, 48, 64, 64 }, { 26, 118, 48, 34 } },
        { 40, 104, { 0, 0, 40, 64 }, { 0, 70, 40, 34 } }, // narrower than both buttons
        { 64, 60, { 0, -22, 64, 64 }, { 8, 48, 48, 34 } }, // shorter: above the top edge
    };
    for (const auto& c : cases)
    {
        plus.setSize (c.w, c.h);
        EXPECT_EQ (plus.stepButton.getBounds(), c.step) << c.w << "x" << c.h;
        EXPECT_EQ (plus.fineButton.getBounds(), c.fine) << c.w << "x" << c.h;
    }
}
}
