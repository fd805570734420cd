/*
 * Tests the embedded artwork in three forms: the raw resource data, the drawables made from it,
 * and the pixels left when an icon is drawn off screen. The size table drives the SVG and bounds
 * checks, because positions given as fractions of an icon hold only while its view box stays the
 * same. The drawing tests render through one helper into a transparent image, then measure the
 * inked area or sample single pixels. A jack or plug contact that moves in the artwork fails here
 * at the points the diagrams use.
 */
#include "DrawingSupport.h"
#include "controls/Icons.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using VekoConfig::Icon;

const juce::Colour accent { 0xff333132 };

struct IconCase
{
    Icon icon;
    float width;
    float height;
};

// The fixed image sizes the diagrams' positions are fractions of.
const IconCase iconSizes[] = {
    { Icon::logo, 296.23f, 70.95f },
    { Icon::sourceDevice, 147.52f, 79.29f },
    { Icon::inputJack, 13.23f, 13.23f },
    { Icon::midiJack, 20.64f, 20.90f },
    { Icon::leftButton, 13.83f, 17.64f },
    { Icon::rightButton, 13.83f, 17.65f },
    { Icon::pedalPlug, 89.53f, 14.61f },
    { Icon::outputPlug, 40.88f, 9.63f },
    { Icon::linkDevice, 164.37f, 66.16f },
    { Icon::pedal, 19.43f, 21.69f },
    { Icon::drumPad, 32.05f, 22.61f },
};

// The enumerator's value is passed in as the index, so the artwork table must list the icons in
// the order of the enum.
juce::String source (int index)
{
    const auto& art = VekoConfig::artwork()[(size_t) index];
    return juce::String::fromUTF8 (art.data, art.size);
}

juce::Image drawn (Icon icon, juce::Rectangle<float> area, int width, int height)
{
    // The image starts fully transparent, so any alpha found later was put there by the icon.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    VekoConfig::drawIcon (g, icon, area);
    return image;
}

// Grows a box around each pixel of more than half alpha, so faint antialiased edges don't widen
// it. An image without ink gives an empty rectangle.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 127)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : bounds.getUnion ({ x, y, 1, 1 });
    return bounds;
}

TEST (Artwork, EveryResourceNumberOnceWithTheDevicePicturesLast)
{
    // The set drops repeats, so 13 distinct numbers with 0 the smallest and 12 the largest leave
    // no gap.
    std::set<int> numbers;
    for (const auto& art : VekoConfig::artwork())
    {
        EXPECT_GT (art.size, 0) << art.file;
        numbers.insert (art.resource);
    }
    EXPECT_EQ (numbers.size(), 13u);
    EXPECT_EQ (*numbers.begin(), 0);
    EXPECT_EQ (*numbers.rbegin(), 12);

    const auto& veko2 = VekoConfig::artwork()[11];
    const auto& korvelin = VekoConfig::artwork()[12];
    EXPECT_EQ (veko2.resource, 11);
    EXPECT_EQ (korvelin.resource, 12);
    for (const auto* picture : { &veko2, &korvelin })
    {
        // Data that can't be decoded gives an image of width 0, which fails the size checks below.
        const auto image = juce::ImageFileFormat::loadFrom (picture->data, (size_t) picture->size);
        EXPECT_EQ (image.getWidth(), 256) << picture->file;
        EXPECT_EQ (image.getHeight(), 256) << picture->file;
        EXPECT_TRUE (image.hasAlphaChannel()) << picture->file;
    }
}

TEST (Artwork, EverySvgHasItsViewBoxAndOnlyPlainShapes)
{
    for (const auto& c : iconSizes)
    {
        const auto text = source ((int) c.icon);
        const auto svg = juce::parseXML (text);
        ASSERT_NE (svg, nullptr) << (int) c.icon;
        // Splits at white space, so "0 0 147.52 79.29" gives four tokens. The size is asserted
        // before the tokens are read.
        const auto viewBox = juce::StringArray::fromTokens (svg->getStringAttribute ("viewBox"), false);
        ASSERT_EQ (viewBox.size(), 4) << (int) c.icon;
        EXPECT_FLOAT_EQ (viewBox[0].getFloatValue(), 0.0f);
        EXPECT_FLOAT_EQ (viewBox[1].getFloatValue(), 0.0f);
        EXPECT_FLOAT_EQ (viewBox[2].getFloatValue(), c.width) << (int) c.icon;
        EXPECT_FLOAT_EQ (viewBox[3].getFloatValue(), c.height) << (int) c.icon;
        // A plain substring search over the whole text, so colours and strokes have to be given as
        // attributes and not in a style.
        for (const char* unsupported : { "<text", "<style", "<mask", "<filter", "<image", "style=" })
            EXPECT_FALSE (text.contains (unsupported)) << (int) c.icon << " uses " << unsupported;
    }
}

TEST (Icons, EachParsesWithBoundsEqualToItsViewBox)
{
    for (const auto& c : iconSizes)
    {
        const auto* drawable = VekoConfig::iconDrawable (c.icon);
        ASSERT_NE (drawable, nullptr) << (int) c.icon;
        const auto bounds = drawable->getDrawableBounds();
        EXPECT_NEAR (bounds.getX(), 0.0f, 0.001f) << (int) c.icon;
        EXPECT_NEAR (bounds.getY(), 0.0f, 0.001f) << (int) c.icon;
        EXPECT_NEAR (bounds.getWidth(), c.width, 0.001f) << (int) c.icon;
        EXPECT_NEAR (bounds.getHeight(), c.height, 0.001f) << (int) c.icon;
    }
}

TEST (Icons, DrawFittedAndCentredInTheirArea)
{
    // The input jack is a disc that reaches every edge of its view box.
    struct Case
    {
        juce::Rectangle<float> area;
        juce::Rectangle<int> expected;
    };
    // The jack is square, so the shorter side sets its size and the rest is split evenly. In the
    // 100 x 40 area it is 40 wide and starts at 10 + (100 - 40) / 2 = 40; in the 30 x 90 area it
    // starts at y 10 + (90 - 30) / 2 = 40.
    const Case cases[] = {
        { { 10.0f, 20.0f, 100.0f, 40.0f }, { 40, 20, 40, 40 } },
        { { 0.0f, 10.0f, 30.0f, 90.0f }, { 0, 40, 30, 30 } },
        { { 5.0f, 5.0f, 60.0f, 60.0f }, { 5, 5, 60, 60 } },
    };
    for (const auto& c : cases)
    {
        const auto bounds = inkBounds (drawn (Icon::inputJack, c.area, 120, 120));
        EXPECT_NEAR (bounds.getX(), c.expected.getX(), 1) << c.area.toString();
        EXPECT_NEAR (bounds.getY(), c.expected.getY(), 1) << c.area.toString();
        EXPECT_NEAR (bounds.getRight(), c.expected.getRight(), 1) << c.area.toString();
        EXPECT_NEAR (bounds.getBottom(), c.expected.getBottom(), 1) << c.area.toString();
    }
}

TEST (Icons, AZeroSizedAreaDrawsNothing)
{
    // The first area still has a height of 50, so a missing width alone must stop the drawing.
    for (const auto& area : { juce::Rectangle<float> (8.0f, 8.0f, 0.0f, 50.0f), juce::Rectangle<float> (8.0f, 8.0f, 0.0f, 0.0f) })
        EXPECT_TRUE (VekoTest::blank (drawn (Icon::linkDevice, area, 200, 100))) << area.toString();
}

TEST (Icons, TheLinkDeviceJacksSitWhereTheCableEnds)
{
    // The cable ends at 0.849 (AUDIO) and 0.291 (INPUT) of the width, 0.641 of the height.
    for (const float width : { 256.5f, 400.0f })
    {
        // The area has the icon's own proportions, so it is filled without a centring offset and
        // fractions of the area are fractions of the icon.
        const float height = width * 66.16f / 164.37f;
        const auto image = drawn (Icon::linkDevice, { 0.0f, 0.0f, width, height }, 420, 180);
        // Pixels per artwork unit: at 400 px it is about 2.43, so the face is sampled 9 px and the
        // rim 14 px from the centre.
        const float scale = width / 164.37f;
        const auto at = [&] (float x, float y) { return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y)); };
        for (const float fraction : { 0.849f, 0.291f })
        {
            const float x = fraction * width;
            const float y = 0.641f * height;
            // Around the jack's centre: its dark face 3.7 units out, its white rim 5.8 units out.
            for (const auto& [dx, dy] : { std::pair (1.0f, 0.0f), std::pair (-1.0f, 0.0f), std::pair (0.0f, 1.0f),
                                          std::pair (0.0f, -1.0f) })
            {
                EXPECT_TRUE (VekoTest::near (at (x + dx * 3.7f * scale, y + dy * 3.7f * scale), accent, 30))
                    << width << " " << fraction << " " << dx << "," << dy;
                EXPECT_TRUE (VekoTest::near (at (x + dx * 5.8f * scale, y + dy * 5.8f * scale), juce::Colours::white, 30))
                    << width << " " << fraction << " " << dx << "," << dy;
            }
        }
    }
}

TEST (Icons, ThePlugContactsLieUnderTheLeaderLineStarts)
{
    // A plug drawn as the diagrams draw it, 8 px in, length L, on a 50 px band around cy:
    // the tip leader starts at 0.97 L, 5 px above the centre line; the ring leader 6 px below it.
    struct Case
    {
        Icon plug;
        float ring;
        float length;
    };
    // Each length keeps the plug lower than the 50 px band: the output plug at 200 px is 200 *
    // 9.63 / 40.88 = 47 px high. The length therefore sets the scale, and fractions of it hold.
    const Case cases[] = {
        { Icon::outputPlug, 0.8f, 143.0f },
        { Icon::outputPlug, 0.8f, 200.0f },
        { Icon::pedalPlug, 0.88f, 229.0f },
        { Icon::pedalPlug, 0.88f, 150.0f },
        { Icon::pedalPlug, 0.88f, 240.0f },
    };
    for (const auto& c : cases)
    {
        const float cy = 60.0f;
        const auto image = drawn (c.plug, { 8.0f, cy - 25.0f, c.length, 50.0f }, 260, 120);
        // For a length of 143 this samples x 146, y 55, and the ring below at x 122, y 66.
        const auto tip = image.getPixelAt ((int) (8.0f + 0.97f * c.length), (int) (cy - 5.0f));
        const auto ring = image.getPixelAt ((int) (8.0f + c.ring * c.length), (int) (cy + 6.0f));
        EXPECT_TRUE (VekoTest::near (tip, juce::Colours::white, 30)) << (int) c.plug << " at " << c.length;
        EXPECT_TRUE (VekoTest::near (ring, juce::Colours::white, 30)) << (int) c.plug << " at " << c.length;
    }
}
}
