#pragma once

#include "config/SettingsImage.h"

namespace VekoConfig
{
// 30.00 to 400.00 BPM: whole BPM in bits 0-8, hundredths (0-99) in bits 9-15.
bool validTempoWord (int word);

// Numerator - 1 in bits 0-4, /2 /4 /8 /16 in bits 5-6, bit 7 clear; /8 needs an
// even numerator, /16 a multiple of 4.
bool validSignatureCode (int code);

// Whether the device accepts a field value (masked, not shifted). Keys without
// a rule, known or not, accept everything.
bool validField (Model model, FieldKey key, int value);

// The first changed field whose new value is invalid (in table order, then the
// presets), -1 when the new preset list has a gap, -2 when the change is valid.
// With tolerateOld, an unsupported preset the old image already held may stay
// or move, but not be copied or introduced.
int invalidChange (Model model, const SettingsImage& oldImage, const SettingsImage& newImage, bool tolerateOld);

// Closes gaps in the preset list, keeping the order and the selected preset.
// True when the image changed.
bool compactPresets (SettingsImage& image);
}
