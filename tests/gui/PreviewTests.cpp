/*
 * Renders the waveform and the brightness readout into images and compares pixels with positions
 * and colours worked out by hand. The waveform tests fill a click processor from a sample
 * function, give the control a pointer to it and count yellow and border pixels by column and row.
 * The readout tests choose a setting, step the easing through the probe until it stops, and then
 * check the middle of every segment or the size of the steps; no test waits for time to pass.
 */
#include "DrawingSupport.h"
#include "controls/Palette.h"
#include "controls/Waveform.h"

#include <gtest/gtest.h>

namespace
{
using VekoConfig::BrightnessPreviewProbe;
using Preview = VekoConfig::MainComponent::BrightnessPreview;
using Waveform = VekoConfig::MainComponent::Waveform;

const juce::Colour plotGround { 0xff201f22 };

std::shared_ptr<Halvora::AudioClickProcessor> sound (const std::function<std::int16_t (int)>& sample)
{
    std::array<std::int16_t, Halvora::AudioClickProcessor::sampleCount> samples {};
    for (int i = 0; i < (int) samples.size(); ++i)
        samples[(size_t) i] = sample (i);
    auto processor = std::make_shared<Halvora::AudioClickProcessor>();
    processor->loadRawSamples (samples);
    return processor;
}

// Both ranges are half-open: x from 8 to 208 covers 200 columns, and y from 30 to 31 is the single
// row 30.
int countPixels (const juce::Image& image, juce::Colour colour, int x0, int x1, int y0, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += VekoTest::near (image.getPixelAt (x, y), colour, 2) ? 1 : 0;
    return count;
}

TEST (Waveform, NarrowOrEmptyDrawsOnlyBackgroundAndCentreLine)
{
    const auto silent = sound ([] (int) { return std::int16_t (0); });
    struct Case
    {
        int width;
        bool withSound;
        // The plot leaves 8 px on the left and on the right, so a width of 200 gives a centre line
        // of 184 px, while 16 and 10 leave no width to draw in.
        int borderPixels;
    };
    // 60 px high: the plot is 44 high, its centre line at y 30.
    const Case cases[] = {
        { 16, true, 0 },
        { 10, true, 0 },
        { 200, false, 184 },
    };
    for (const auto& c : cases)
    {
        std::shared_ptr<Halvora::AudioClickProcessor> shown = c.withSound ? silent : nullptr;
        Waveform waveform (&shown);
        const auto image = VekoTest::render (waveform, c.width, 60);
        EXPECT_TRUE (VekoTest::near (image.getPixelAt (c.width / 2, 10), plotGround)) << c.width;
        EXPECT_EQ (countPixels (image, VekoConfig::yellow, 0, c.width, 0, 60), 0) << c.width;
        EXPECT_EQ (countPixels (image, VekoConfig::border, 0, c.width, 0, 60), c.borderPixels) << c.width;
        if (c.borderPixels > 0)
        {
            // Row 30 alone holds as many border pixels as the whole image, so none lies anywhere
            // else.
            EXPECT_EQ (countPixels (image, VekoConfig::border, 8, c.width - 8, 30, 31), c.borderPixels);
        }
    }
}

TEST (Waveform, SilenceIsAOnePixelLineOnTheCentreInEveryColumn)
{
    auto shown = sound ([] (int) { return std::int16_t (0); });
    Waveform waveform (&shown);
    const auto image = VekoTest::render (waveform, 216, 60);
    EXPECT_EQ (countPixels (image, VekoConfig::yellow, 8, 208, 30, 31), 200);
    EXPECT_EQ (countPixels (image, VekoConfig::yellow, 0, 216, 0, 60), 200);
}

TEST (Waveform, FullScaleColumnsSpanThePlotHeight)
{
    // Alternating full-scale samples: every column holds both extremes.
    auto shown = sound ([] (int i) { return std::int16_t (i % 2 == 0 ? 32767 : -32768); });
    Waveform waveform (&shown);
    const auto image = VekoTest::render (waveform, 216, 60);
    for (int x = 8; x < 208; ++x)
    {
        // From c - 32767 × 44 / 65536 = 9 down to c + 32768 × 44 / 65536 = 52.
        EXPECT_EQ (countPixels (image, VekoConfig::yellow, x, x + 1, 9, 53), 44) << x;
        EXPECT_EQ (countPixels (image, VekoConfig::yellow, x, x + 1, 0, 60), 44) << x;
    }
}

TEST (Waveform, WiderThanTheSoundDrawsEveryColumnFromOneSample)
{
    // A rising ramp: each column shows the single sample it covers, one pixel high.
    auto shown = sound ([] (int i) { return std::int16_t ((i - 2048) * 16); });
    Waveform waveform (&shown);
    // 5000 plot columns plus the two 8 px margins. The ramp runs from -32768 at i = 0 to 32752 at
    // i = 4095, so up to there it fits 16 bits without wrapping.
    const int width = 5000 + 16;
    const auto image = VekoTest::render (waveform, width, 60);
    // y grows downwards, so a rising sound may only keep or lower the row. 60 is below the last
    // row, which lets the first column pass.
    int previousRow = 60;
    for (int x = 8; x < width - 8; ++x)
    {
        int row = -1;
        int pixels = 0;
        for (int y = 0; y < 60; ++y)
            if (VekoTest::near (image.getPixelAt (x, y), VekoConfig::yellow, 2))
            {
                row = y;
                ++pixels;
            }
        ASSERT_EQ (pixels, 1) << "column " << x;
        EXPECT_LE (row, previousRow) << "column " << x;
        previousRow = row;
    }
}

struct Segment
{
    float x;
    float y;
};

// The middle of segment bit of digit k in a 120 x 42 readout (digits 28 px high).
Segment segmentMiddle (int k, int bit)
{
    // dw is 14.56 and gap 5.88, so three digits and two gaps are 55.44 wide. Centred on x = 60
    // they start at 60 - 27.72 = 32.28, and the next digits follow 20.44 apart, at 52.72 and
    // 73.16.
    const float d = 28.0f, dw = 0.52f * d, gap = 0.21f * d;
    const float x = 1.0f + 59.0f - (3.0f * dw + 2.0f * gap) / 2.0f + (float) k * (dw + gap);
    const float y0 = 7.0f, ym = 21.0f, yb = 35.0f;
    // In bit order: top, upper right, lower right, bottom, lower left, upper left, centre bar. So
    // 0x06 lights the two right segments, a 1, and 0x3F all but the centre bar, a 0.
    const Segment middles[] = { { x + dw / 2, y0 }, { x + dw, (y0 + ym) / 2 }, { x + dw, (ym + yb) / 2 }, { x + dw / 2, yb }, { x, (ym + yb) / 2 }, { x, (y0 + ym) / 2 }, { x + dw / 2, ym } };
    return middles[bit];
}

juce::Colour segmentColour (int alpha)
{
    return VekoConfig::charcoal.overlaidWith (VekoConfig::yellow.withAlpha ((juce::uint8) alpha));
}

void easeToTheEnd (Preview& preview)
{
    while (BrightnessPreviewProbe::easing (preview))
        BrightnessPreviewProbe::tick (preview);
}

TEST (BrightnessPreview, ShowsTheDigitsLitAndTheOthersFaint)
{
    struct Case
    {
        int setting;
        std::array<int, 3> masks;
        // 0 means that the alpha is taken from the preview's own target level: for setting 3 that
        // is 0.497 × 255, rounded to 127.
        int litAlpha;
    };
    const Case cases[] = {
        { 7, { 0x7F, 0x3F, 0x3F }, 255 }, // 800 at full brightness
        { 0, { 0x06, 0x3F, 0x3F }, 31 }, // 100 at the dimmest
        { 3, { 0x66, 0x3F, 0x3F }, 0 }, // 400, eased to 3 × 0.88 / 7 + 0.12
    };
    for (const auto& c : cases)
    {
        Preview preview;
        // Going to full first makes the other rows ease downwards. Without it, setting 0 would be
        // the value a new preview already shows.
        preview.showBrightness (7);
        easeToTheEnd (preview);
        preview.showBrightness (c.setting);
        easeToTheEnd (preview);
        const int lit = c.litAlpha > 0 ? c.litAlpha : juce::roundToInt (preview.getTargetLevel() * 255.0f);
        const auto image = VekoTest::render (preview, 120, 42);
        for (int k = 0; k < 3; ++k)
            for (int bit = 0; bit < 7; ++bit)
            {
                const auto middle = segmentMiddle (k, bit);
                const bool on = ((c.masks[(size_t) k] >> bit) & 1) != 0;
                const auto pixel = image.getPixelAt ((int) middle.x, (int) middle.y);
                EXPECT_TRUE (VekoTest::near (pixel, segmentColour (on ? lit : 9), 2))
                    << c.setting << " digit " << k << " bit " << bit << ": " << pixel.toDisplayString (true);
            }
    }
}

TEST (BrightnessPreview, EasesFromDimmestToFullInNineteenShrinkingSteps)
{
    Preview preview;
    EXPECT_EQ (preview.getValue(), 100);
    preview.showBrightness (0);
    EXPECT_FALSE (BrightnessPreviewProbe::easing (preview)) << "the value it already shows";

    preview.showBrightness (7);
    EXPECT_EQ (preview.getValue(), 800);
    EXPECT_FLOAT_EQ (preview.getTargetLevel(), 1.0f);
    // Only the target has moved: the level stays at 0.12 until the first tick, and 0.12 × 255 =
    // 30.6 rounds to 31.
    EXPECT_EQ (juce::roundToInt (preview.getLevel() * 255.0f), 31);

    int ticks = 0;
    float previousStep = 1.0f;
    while (BrightnessPreviewProbe::easing (preview) && ticks < 100)
    {
        const float before = preview.getLevel();
        BrightnessPreviewProbe::tick (preview);
        const float step = preview.getLevel() - before;
        EXPECT_GT (step, 0.0f);
        if (ticks > 0 && BrightnessPreviewProbe::easing (preview))
        {
            // Each step covers 28 % of what is left, so the next one is 0.72 times as long. The
            // first has no step before it, and the last is left out because it lands exactly on
            // 1.0: shrinking alone would still be 0.88 × 0.72^19, about 0.0017, short.
            EXPECT_NEAR (step / previousStep, 0.72f, 0.001f) << ticks;
        }
        previousStep = step;
        ++ticks;
    }
    EXPECT_EQ (ticks, 19);
    EXPECT_EQ (preview.getLevel(), 1.0f);

    // Settings above 7 show 800 too: nothing new to ease to.
    preview.showBrightness (9);
    EXPECT_FALSE (BrightnessPreviewProbe::easing (preview));
    preview.showBrightness (0);
    EXPECT_EQ (preview.getValue(), 100);
    EXPECT_FLOAT_EQ (preview.getTargetLevel(), 0.12f);
    EXPECT_TRUE (BrightnessPreviewProbe::easing (preview));
}
}
