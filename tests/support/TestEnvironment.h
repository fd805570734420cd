#pragma once

#include <juce_core/juce_core.h>

namespace VekoTest
{
// Points HOME at a fresh temporary folder (and drops the XDG overrides) so that
// nothing a test does reaches the user's own files. Call before JUCE starts.
juce::File useTemporaryHome();

// The temporary HOME of this process.
juce::File temporaryHome();
}
