#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace VekoConfig
{
// The window's colours, shared by every piece of painting code.
inline const juce::Colour charcoal { 0xff111111 };
inline const juce::Colour cardColour { 0xff333132 };
inline const juce::Colour border { 0xff51534a };
inline const juce::Colour muted { 0xffe0ded8 };
inline const juce::Colour yellow { 0xfffffbcc };
inline const juce::Colour pink { 0xffffd6fb };
inline const juce::Colour ink { 0xff161418 };
// The keyboard focus ring; ink on the yellow tempo controls, where pink would not show.
inline const juce::Colour focusColour = pink;

// Tab captions, page titles and page descriptions, index = tab index.
inline const std::array<const char*, 6> tabNames { "Tempo", "Metronome", "Sync & MIDI",
                                                   "Pedals & buttons", "Presets", "Device" };
inline const std::array<const char*, 6> titles { "Tempo & time signature", "Metronome", "Sync & MIDI",
                                                 "Pedals & buttons", "Tempo presets", "Device" };
inline const std::array<const char*, 6> descriptions {
    "Set the tempo and how your Veko starts.",
    "Shape downbeats, beats and subdivision clicks.",
    "Set the INPUT mode and route MIDI and analog signals.",
    "Assign the pedal contacts and the two front buttons.",
    "Build your preset list in order, with up to 50 tempos and time signatures.",
    "Set the display and TAP LED, back up your settings or reset selected data."
};
inline const char* const customSoundsDescription = "Prepare custom sounds with or without a connected Veko.";
}
