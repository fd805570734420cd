/*
 * Orders dotted version texts by comparing their parts as numbers from the left, where the first
 * difference decides: 1.10 is newer than 1.9 because 10 exceeds 9, though as text it would sort
 * lower.
 */
#include "VersionChecker.h"

#include <halvora/core/include_halvora_core.h>

namespace Halvora
{
int VersionChecker::compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = juce::StringArray::fromTokens (a, ".", "");
    const auto partsB = juce::StringArray::fromTokens (b, ".", "");
    const int count = juce::jmax (partsA.size(), partsB.size());

    for (int i = 0; i < count; ++i)
    {
        const int numberA = i < partsA.size() ? parseLeadingInt (partsA[i]) : 0;
        const int numberB = i < partsB.size() ? parseLeadingInt (partsB[i]) : 0;

        if (numberA != numberB)
            return numberA < numberB ? -1 : 1;
    }

    return 0;
}
}
