#pragma once

#include <config/SettingsImage.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace VekoConfig
{
// The embedded vector images the window draws: the header logo and the parts
// of the wiring diagrams.
enum class Icon
{
    logo,
    sourceDevice,
    inputJack,
    midiJack,
    leftButton,
    rightButton,
    pedalPlug,
    outputPlug,
    linkDevice,
    pedal,
    drumPad
};
inline constexpr int iconCount = 11;

// One embedded image: its resource number (the order in which the resources
// are numbered), its file in resources/ and its bytes.
struct Artwork
{
    int resource;
    const char* file;
    const char* data;
    int size;
};

// Indexed by Icon value, then the Veko II picture (11) and the Korvelin picture (12).
const std::array<Artwork, iconCount + 2>& artwork();

// Draws the icon fitted into the area at a uniform scale and centred there.
// The first call parses every icon; an image that failed to parse draws nothing.
void drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area);

// The parsed image behind an icon, or null when it failed to parse.
const juce::Drawable* iconDrawable (Icon icon);

// The device picture of a model (the Korvelin's for model 1, the Veko II's for
// any other), decoded once and kept in the framework's image cache; no picture
// for model 0.
juce::Image devicePicture (Model model);
}
