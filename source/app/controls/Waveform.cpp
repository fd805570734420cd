/*
 * Draws a sound as vertical bars around a centre line. It holds the address of the window's shared
 * pointer rather than a share in the sound, so a repaint shows whatever is set by then, and that
 * pointer must outlive the component.
 */
#include "controls/Waveform.h"

#include "controls/Palette.h"

namespace VekoConfig
{
MainComponent::Waveform::Waveform (const std::shared_ptr<Halvora::AudioClickProcessor>* shownSound)
    : sound (shownSound)
{
    setTitle ("Processed local sound waveform");
}

void MainComponent::Waveform::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff201f22));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);

    const int w = juce::jmax (getWidth() - 16, 0);
    const int h = juce::jmax (getHeight() - 16, 0);
    const int c = 8 + h / 2;
    // The columns below divide by w.
    if (w == 0)
        return;
    g.setColour (border);
    g.fillRect (8, c, w, 1);

    const auto* processor = sound->get();
    if (processor == nullptr)
        return;

    // Each column spans at least one sample, so a plot wider than the sound
    // repeats samples rather than leaving gaps.
    constexpr unsigned sampleCount = Halvora::AudioClickProcessor::sampleCount;
    g.setColour (yellow);
    for (unsigned x = 0; x < (unsigned) w; ++x)
    {
        // With 1000 samples on 400 columns, column 0 covers samples 0 and 1 and column 1 covers 2
        // to 4.
        const unsigned first = x * sampleCount / (unsigned) w;
        const unsigned end = juce::jmax ((x + 1) * sampleCount / (unsigned) w, first + 1);
        int smallest = processor->samples[first];
        int largest = smallest;
        for (unsigned i = first + 1; i < end; ++i)
        {
            smallest = juce::jmin (smallest, (int) processor->samples[i]);
            largest = juce::jmax (largest, (int) processor->samples[i]);
        }
        // 65536 is the whole 16-bit span: at h 100, 32767 reaches 49 pixels up and -32768 reaches
        // 50 down. The added 1 keeps silence visible as a line.
        const int top = c - largest * h / 65536;
        const int bottom = c - smallest * h / 65536 + 1;
        if (bottom > top)
            g.fillRect ((int) x + 8, top, 1, bottom - top);
    }
}
}
