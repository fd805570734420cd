/*
 * Walks the text once, skipping blanks, then a sign, then digits, and applies the sign last.
 */
#include "TextNumbers.h"

#include <limits>

namespace Halvora
{
int parseLeadingInt (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (! p.isEmpty() && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    // One past INT_MAX, so that INT_MIN itself still fits.
    constexpr long long limit = static_cast<long long> (std::numeric_limits<int>::max()) + 1;
    long long value = 0;

    // Clamping after each digit keeps value at 2147483648 or less, so value * 10 + 9 stays far
    // inside long long.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min (limit, value * 10 + static_cast<long long> (*p - '0'));

    if (negative)
        return static_cast<int> (-value);

    return static_cast<int> (std::min (value, limit - 1));
}
}
