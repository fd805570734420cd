#include "SafeText.h"

#include <vector>

namespace Halvora
{
namespace
{
constexpr juce::juce_wchar replacement = 0xFFFD;

bool isContinuation (std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The valid range of the second byte after each lead byte (the Unicode table of
// well-formed sequences); this is what rules out overlongs and surrogates.
bool secondByteFits (std::uint8_t lead, std::uint8_t second)
{
    switch (lead)
    {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return isContinuation (second);
    }
}
}

juce::String textFromBytes (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::vector<juce::juce_wchar> chars;
    chars.reserve (size + 1);

    std::size_t i = 0;
    while (i < size)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            chars.push_back (lead == 0 ? replacement : static_cast<juce::juce_wchar> (lead));
            ++i;
            continue;
        }

        int length = 0;
        juce::juce_wchar value = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            value = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            value = lead & 0x0F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            value = lead & 0x07;
        }

        // A bad lead byte, or a sequence cut short, is replaced as far as it
        // was well formed; decoding resumes at the first byte that broke it.
        std::size_t used = 1;
        bool complete = length > 0;
        for (int k = 1; complete && k < length; ++k)
        {
            const auto index = i + static_cast<std::size_t> (k);
            const bool fits = index < size && (k == 1 ? secondByteFits (lead, bytes[index]) : isContinuation (bytes[index]));
            if (! fits)
            {
                complete = false;
                break;
            }
            value = (value << 6) | (bytes[index] & 0x3F);
            ++used;
        }

        chars.push_back (complete ? value : replacement);
        i += used;
    }

    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (chars.data())));
}

juce::String textFromBytes (const juce::MemoryBlock& block)
{
    return textFromBytes (block.getData(), block.getSize());
}
}
