#pragma once

#include "controls/BrightnessPreview.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VekoConfig
{
// Drives the brightness readout's easing without waiting for its timer.
class BrightnessPreviewProbe
{
public:
    static void tick (MainComponent::BrightnessPreview& preview) { preview.timerCallback(); }
    static bool easing (const MainComponent::BrightnessPreview& preview) { return preview.isTimerRunning(); }
};
}

namespace VekoTest
{
// Paints a component of the given size onto a transparent image, or onto an
// opaque ground when one is given.
inline juce::Image render (juce::Component& component, int width, int height,
                           juce::Colour ground = juce::Colours::transparentBlack)
{
    component.setSize (width, height);
    juce::Image image (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), true);
    juce::Graphics g (image);
    g.fillAll (ground);
    component.paint (g);
    return image;
}

// Whether a pixel is (nearly) the given opaque colour.
inline bool near (juce::Colour pixel, juce::Colour expected, int tolerance = 6)
{
    return std::abs (pixel.getRed() - expected.getRed()) <= tolerance
           && std::abs (pixel.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (pixel.getBlue() - expected.getBlue()) <= tolerance
           && std::abs (pixel.getAlpha() - expected.getAlpha()) <= tolerance;
}

inline bool blank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
}
