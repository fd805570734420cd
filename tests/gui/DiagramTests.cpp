/*
 * Checks the texts and the painted pixels of the diagrams that picture a settings image. The text
 * tests call the diagram's static functions with images built from the factory settings plus a few
 * changed bytes. The paint tests render a diagram off screen at a fixed size and probe pixels
 * whose coordinates are worked out from that same size, so a layout change has to be repeated
 * here. A diagram is given the address of the fixture's draft, so each test sets draft.edited
 * before it renders.
 */
#include "controls/Diagram.h"
#include "DrawingSupport.h"
#include "controls/Icons.h"
#include "controls/Palette.h"
#include "controls/Theme.h"

#include <config/Vocabulary.h>

#include <gtest/gtest.h>

namespace
{
using Diagram = VekoConfig::MainComponent::Diagram;
using Kind = Diagram::Kind;

// Each pair is a byte index and its new value, laid over the factory settings of model 16. Pairs
// are applied in order, so a byte listed twice keeps the last value.
VekoConfig::SettingsImage imageWith (std::initializer_list<std::pair<int, int>> bytes)
{
    auto image = VekoConfig::factoryImage (16);
    for (const auto& [index, value] : bytes)
        image[(size_t) index] = (std::uint8_t) value;
    return image;
}

TEST (DiagramTexts, SyncInputHeadingAndClockPulses)
{
    struct Case
    {
        int mode;
        const char* heading;
        int pulses;
    };
    // The mode is byte 5 of the image. A clock mode shows two pulses for each PPQ, so 12 PPQ gives
    // 24 and 24 PPQ gives 48; modes that are not clocks give 0.
    const Case cases[] = {
        { 0, "Off", 0 },
        { 1, "Pedal", 0 },
        { 4, "1 PPQ", 2 },
        { 10, "12 PPQ", 24 },
        { 11, "24 PPQ", 48 },
        { 240, "Another Veko: AUDIO", 0 },
        { 3, nullptr, 0 }, // a mode the tool has no name for: a flat line into the arrow
    };
    for (const auto& c : cases)
    {
        const auto image = imageWith ({ { 5, c.mode } });
        // A null heading means the heading is not compared, only the pulse count. The null pointer
        // must not reach the string comparison.
        if (c.heading != nullptr)
        {
            EXPECT_EQ (Diagram::syncHeading (image), c.heading) << c.mode;
        }
        EXPECT_EQ (Diagram::clockPulses (image), c.pulses) << c.mode;
    }
}

TEST (DiagramTexts, PlugTextsFollowTheModes)
{
    struct Case
    {
        Kind kind;
        std::initializer_list<std::pair<int, int>> bytes;
        const char* tip;
        const char* ring;
    };
    // For the pedal inputs only the tip follows byte 5; the ring keeps its text in all five rows.
    // For the outputs, byte 7 at 2 fixes both texts, so the last two rows agree although bytes 8
    // and 9 differ.
    const Case cases[] = {
        { Kind::pedalInputs, { { 5, 0 } }, "Tip / OFF\n(follows Input Mode)", "Ring / Pedal 2" },
        { Kind::pedalInputs, { { 5, 1 } }, "Tip / Pedal 1\n(follows Input Mode)", "Ring / Pedal 2" },
        { Kind::pedalInputs, { { 5, 2 } }, "Tip / Drum Pad\n(follows Input Mode)", "Ring / Pedal 2" },
        { Kind::pedalInputs, { { 5, 240 } }, "Tip / Veko sync\n(follows Input Mode)", "Ring / Pedal 2" },
        { Kind::pedalInputs, { { 5, 11 } }, "Tip / 24 PPQ input\n(follows Input Mode)", "Ring / Pedal 2" },
        { Kind::analogOutputs, { { 7, 2 }, { 8, 0 }, { 9, 1 } }, "Tip / Output 1\n24 PPQ clock", "Ring / Output 2\nRun gate" },
        { Kind::analogOutputs, { { 7, 2 }, { 8, 5 }, { 9, 7 } }, "Tip / Output 1\n24 PPQ clock", "Ring / Output 2\nRun gate" },
    };
    for (const auto& c : cases)
    {
        const auto [tip, ring] = Diagram::plugTexts (c.kind, imageWith (c.bytes));
        EXPECT_EQ (tip, c.tip);
        EXPECT_EQ (ring, c.ring);
    }

    // Other output modes name each output's own signal.
    const auto image = imageWith ({ { 7, 1 }, { 8, 0 }, { 9, 1 } });
    // With byte 7 at 1 the tip is named from byte 8 and the ring from byte 9. A key holds the byte
    // number above an eight-bit mask, so 0x8FF is the whole of byte 8. The last check makes sure
    // that the fixed clock text is gone.
    const auto [tip, ring] = Diagram::plugTexts (Kind::analogOutputs, image);
    EXPECT_EQ (tip, "Tip / Output 1\n" + VekoConfig::valueName (0x8FF, image, 16));
    EXPECT_EQ (ring, "Ring / Output 2\n" + VekoConfig::valueName (0x9FF, image, 16));
    EXPECT_NE (tip, "Tip / Output 1\n24 PPQ clock");
}

class DiagramPaint : public ::testing::Test
{
protected:
    // The default look and feel is global while the theme is a member of the fixture, so TearDown
    // has to take it back before the members are destroyed. A null pointer returns JUCE to its own
    // default.
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    VekoConfig::MainComponent::Theme theme;
    // Both images start as the same factory settings, so a test that changes edited differs from
    // the baseline in that byte alone.
    VekoConfig::Draft draft { VekoConfig::factoryImage (16), VekoConfig::factoryImage (16) };
};

TEST_F (DiagramPaint, AClockInputDrawsItsPulses)
{
    // Count the white rising and falling edges halfway up the pulses.
    struct Case
    {
        int mode;
        int edges;
    };
    // A pulse has a rising and a falling edge, so 24 PPQ with its 48 pulses must give 96 edges.
    // Mode 3 has no pulses and leaves the probed row empty.
    for (const auto& c : { Case { 11, 96 }, Case { 7, 16 }, Case { 3, 0 } })
    {
        draft.edited[5] = (std::uint8_t) c.mode;
        Diagram diagram (&draft, Kind::syncInput, nullptr);
        const int width = 1000, height = 108;
        const auto image = VekoTest::render (diagram, width, height);
        // These repeat the diagram's layout. For 1000 x 108, jackX is 8 + 984 - 27 = 965, jackY is
        // 8 + 25 + 8 + 33.5 = 74.5, and the probed row is 63, above the line that runs into the
        // arrow.
        const float jackX = 8.0f + (float) (width - 16) - 27.0f;
        const float jackY = 8.0f + 25.0f + 8.0f + (float) (height - 16 - 25) / 2.0f;
        const int row = (int) (jackY - 11.0f);
        int edges = 0;
        bool inLine = false;
        for (int x = 8; x < (int) (jackX - 60.0f); ++x)
        {
            const bool white = image.getPixelAt (x, row).getAlpha() > 127;
            // An edge is counted only on the step from clear to white, so a stroke several pixels
            // wide counts once.
            edges += white && ! inLine ? 1 : 0;
            inLine = white;
        }
        EXPECT_EQ (edges, c.edges) << c.mode;
        // The line runs on along the jack's height into the arrow.
        EXPECT_GT (image.getPixelAt ((int) (jackX - 62.0f), (int) jackY).getAlpha(), 127) << c.mode;
    }
}

TEST_F (DiagramPaint, InputOffShowsOnlyHeadingJackAndLabel)
{
    draft.edited[5] = 0;
    Diagram diagram (&draft, Kind::syncInput, nullptr);
    const auto image = VekoTest::render (diagram, 314, 108);
    // Jack at x 8 + 298 - 27 = 279, y 8 + 25 + 8 + 33.5: nothing drawn left of it below the heading.
    int drawn = 0;
    // The scan starts at y 34, just under the heading band that ends at 8 + 25 = 33. It accepts no
    // alpha above 0, so even a faint antialiased trace fails the test.
    for (int y = 34; y < 108; ++y)
        for (int x = 0; x < 240; ++x)
            drawn += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_EQ (drawn, 0);
    EXPECT_GT (image.getPixelAt (279 - 15, 74).getAlpha(), 127) << "the jack";
}

TEST_F (DiagramPaint, TheLinkCableIsYellowFromJackToJack)
{
    Diagram diagram (&draft, Kind::syncLink, nullptr);
    const int width = 586, height = 215;
    const auto image = VekoTest::render (diagram, width, height);
    // Each device picture takes 45% of the inner width and keeps its aspect ratio. For 586 pixels
    // the inner width is 570, a picture is 256.5 wide and about 103 high, the jacks lie near x 226
    // and x 396 at y 102, and the cable's level run is near y 162.
    const float iw = (float) (width - 16);
    const float bw = 0.45f * iw;
    const float dh = bw * 250.072f / 621.239f;
    const float a = 8.0f + 0.849f * bw;
    const float b = 8.0f + iw - bw + 0.291f * bw;
    const float yj = 36.0f + 0.641f * dh;
    const float yc = dh + 59.0f;
    // Probes the level run at both ends and in the middle, then both jacks, then halfway down the
    // left drop.
    for (const auto& [x, y] : { std::pair (a, yc), std::pair (b, yc), std::pair ((a + b) / 2.0f, yc),
                                std::pair (a, yj), std::pair (b, yj), std::pair (a, (yj + yc) / 2.0f) })
        EXPECT_TRUE (VekoTest::near (image.getPixelAt ((int) x, (int) y), VekoConfig::yellow, 10)) << x << "," << y;
}

TEST_F (DiagramPaint, TheDevicePictureFollowsTheModel)
{
    struct Case
    {
        bool withDevice;
        VekoConfig::Model model;
        int resource;
    };
    const Case cases[] = { { true, 16, 11 }, { true, 1, 12 }, { true, 0, -1 }, { false, 16, -1 } };
    for (const auto& c : cases)
    {
        VekoConfig::Snapshot device;
        device.model = c.model;
        Diagram diagram (&draft, Kind::devicePicture, c.withDevice ? &device : nullptr);
        const auto image = VekoTest::render (diagram, 144, 88);
        // A negative resource stands for no picture. The case ends here because -1 cast to size_t
        // would index far outside the artwork.
        if (c.resource < 0)
        {
            EXPECT_TRUE (VekoTest::blank (image)) << c.model;
            continue;
        }
        const auto& art = VekoConfig::artwork()[(size_t) c.resource];
        const auto expected = juce::ImageCache::getFromMemory (art.data, art.size);
        // JUCE compares images by their shared pixel data, not by content, so a second decoded
        // copy of the same picture would fail.
        EXPECT_TRUE (VekoConfig::devicePicture (c.model) == expected) << "one decoded copy, from the cache";

        // Fitted into the 128 x 72 inner area, centred: 72 x 72 at x 8 + 28.
        juce::Image reference (juce::Image::ARGB, 144, 88, true);
        {
            juce::Graphics g (reference);
            g.drawImage (expected, 36, 8, 72, 72, 0, 0, 256, 256);
        }
        // The whole canvas is compared, so this also catches anything painted outside the 72 x 72
        // picture.
        int differing = 0;
        for (int y = 0; y < 88; ++y)
            for (int x = 0; x < 144; ++x)
                differing += VekoTest::near (image.getPixelAt (x, y), reference.getPixelAt (x, y), 2) ? 0 : 1;
        EXPECT_EQ (differing, 0) << c.model;
    }
}

TEST_F (DiagramPaint, EveryKindDrawsInAreasUnderSixteenPixels)
{
    VekoConfig::Snapshot device;
    device.model = 16;
    // Each size has a side under 16, so nothing is left of it once the 8 pixel margins are taken
    // off both ends. For most kinds the test only asks that painting gets through; the device
    // picture must also stay blank.
    for (const auto kind : { Kind::syncInput, Kind::analogOutputs, Kind::pedalInputs, Kind::midiOutputs,
                             Kind::frontButtons, Kind::syncLink, Kind::devicePicture })
        for (const auto& [width, height] : { std::pair (0, 0), std::pair (15, 15), std::pair (10, 135),
                                             std::pair (300, 12) })
        {
            draft.edited[5] = 11;
            Diagram diagram (&draft, kind, &device);
            const auto image = VekoTest::render (diagram, width, height);
            if (kind == Kind::devicePicture)
            {
                EXPECT_TRUE (VekoTest::blank (image)) << width << "x" << height;
            }
        }
}
}
