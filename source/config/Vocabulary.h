#pragma once

#include "config/SettingsImage.h"

#include <juce_core/juce_core.h>
#include <optional>
#include <utility>
#include <vector>

namespace VekoConfig
{
// (field value as stored, text) pairs in display order.
using ChoiceList = std::vector<std::pair<int, juce::String>>;

// The choices a control offers for a field; empty for fields shown as numbers.
ChoiceList choicesFor (FieldKey key, Model model);

// The pairs (i, texts[i]).
ChoiceList sequence (const juce::StringArray& texts);

// All 88 valid time signatures, /2 first, then /4, /8 and /16, numerators ascending.
ChoiceList signatures();

juce::String signatureText (int code);

// "120.00" for 0x0078; a hundredths field above 99 carries into the whole BPM.
juce::String bpmText (int word);

// The tempo word of a typed BPM from 30.00 to 400.00 (up to three digits, a
// point and up to two decimals), or -1.
int parseBpm (const juce::String& text);

// The number a text box's text starts with, read as juce::String reads it; none
// when the text does not start with a number or the number is not finite.
std::optional<double> typedNumber (const juce::String& text);

// The text of a field's current value, also for values the tool does not know.
// Key -1 gives the preset summary.
juce::String valueName (FieldKey key, const SettingsImage& image, Model model);
}
