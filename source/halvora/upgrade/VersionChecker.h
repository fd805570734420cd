#pragma once

#include <juce_core/juce_core.h>

namespace Halvora
{
class VersionChecker
{
public:
    // Dotted numeric comparison: -1 when a is older, 1 when newer, 0 when equal.
    // Missing parts count 0, so 1.0 equals 1.0.0.
    static int compareVersions (const juce::String& a, const juce::String& b);
};
}
