#pragma once

#include <juce_core/juce_core.h>

namespace Halvora
{
// The integer value of a text's leading digits, read as atoi reads them
// (leading white space, an optional sign, then digits; 0 when there are none).
// Long digit runs saturate at the int limits instead of overflowing.
int parseLeadingInt (const juce::String& text);
}
