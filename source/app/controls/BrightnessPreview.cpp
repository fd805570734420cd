/*
 * Draws a three-digit readout whose segments glow at an eased level. showBrightness sets the
 * number and the target level and starts the timer; each tick moves the level closer and repaints,
 * and the timer stops itself on arrival. The number changes at once, only the glow eases.
 */
#include "controls/BrightnessPreview.h"

#include "controls/Palette.h"

#include <cmath>

namespace VekoConfig
{
MainComponent::BrightnessPreview::BrightnessPreview()
{
    setComponentID ("brightness-preview");
    setAccessible (false);
}

MainComponent::BrightnessPreview::~BrightnessPreview()
{
    stopTimer();
}

void MainComponent::BrightnessPreview::showBrightness (int setting)
{
    // Setting 7 gives 700, hence the number 800 and level 1.0; setting 0 gives 100 and 0.12.
    // Higher settings stop at 800.
    const int shown = juce::jmin (setting * 100, 700);
    if (value == shown + 100)
        return;
    value = shown + 100;
    targetLevel = (float) shown * 0.88f / 700.0f + 0.12f;
    startTimer (33);
    repaint();
}

void MainComponent::BrightnessPreview::timerCallback()
{
    // Each tick covers 28% of the gap that is left, so the level alone would only creep towards
    // its target; the snap below 0.002 ends it. From 0.12 to 1.0 takes 19 ticks, about 0.6
    // seconds.
    level += (targetLevel - level) * 0.28f;
    if (std::abs (targetLevel - level) < 0.002f)
    {
        level = targetLevel;
        stopTimer();
    }
    repaint();
}

void MainComponent::BrightnessPreview::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (charcoal);
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (border);
    g.drawRoundedRectangle (bounds, 5.0f, 1.0f);

    const float inner = (float) getHeight() - 2.0f;
    const float d = juce::jmin (inner - 12.0f, 28.0f);
    const float dw = 0.52f * d;
    const float gap = 0.21f * d;
    // Centres three digits and the two gaps between them.
    const float x0 = 1.0f + ((float) getWidth() - 2.0f) / 2.0f - (3.0f * dw + 2.0f * gap) / 2.0f;
    const float y0 = 1.0f + inner / 2.0f - d / 2.0f;
    const float ym = y0 + d / 2.0f;
    const float yb = y0 + d;

    const auto lit = yellow.withAlpha ((juce::uint8) (level <= 0.0f   ? 0
                                                      : level >= 1.0f ? 0xff
                                                                      : juce::roundToInt (level * 255.0f)));
    const auto unlit = yellow.withAlpha ((juce::uint8) juce::roundToInt (0.035f * 255.0f));
    const int divisors[] = { 100, 10, 1 };
    for (int k = 0; k < 3; ++k)
    {
        const int mask = segments[(size_t) ((value / divisors[k]) % 10)];
        const float x = x0 + (float) k * (dw + gap);
        // The order must match the mask bits: 0x06 sets bits 1 and 2, the two right-hand strokes,
        // which draw a 1.
        const juce::Line<float> lines[] = {
            { x + 2.0f, y0, x + dw - 2.0f, y0 },
            { x + dw, y0 + 2.0f, x + dw, ym - 2.0f },
            { x + dw, ym + 2.0f, x + dw, yb - 2.0f },
            { x + 2.0f, yb, x + dw - 2.0f, yb },
            { x, ym + 2.0f, x, yb - 2.0f },
            { x, y0 + 2.0f, x, ym - 2.0f },
            { x + 2.0f, ym, x + dw - 2.0f, ym },
        };
        for (int bit = 0; bit < 7; ++bit)
        {
            g.setColour ((mask >> bit) & 1 ? lit : unlit);
            g.drawLine (lines[bit], 2.4f);
        }
    }
}
}
