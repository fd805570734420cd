/*
 * Checks that arbitrary bytes become text with U+FFFD in place of whatever is not valid UTF-8, and
 * that decoding stays inside the given length. Results are compared as code points.
 */
#include <halvora/core/include_halvora_core.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// Passes the length along, so a NUL inside the bytes does not end the input.
juce::String decode (const std::string& bytes) { return Halvora::textFromBytes (bytes.data(), bytes.size()); }

std::u32string codePoints (const juce::String& text)
{
    std::u32string result;
    // Stops at the string's terminator, so text cut short at a NUL would come out shorter than
    // expected.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result.push_back (static_cast<char32_t> (p.getAndAdvance()));
    return result;
}

struct DecodeCase
{
    const char* name;
    std::string bytes;
    std::u32string expected;
};

TEST (SafeText, DecodesValidAndReplacesEachInvalidSequence)
{
    // A truncated but so far valid prefix, E2 82, becomes one replacement; E0 80 AF becomes three,
    // because 80 may not follow E0. The stray continuation literal is split because "\x80b" would
    // be read as one longer hex escape.
    const DecodeCase cases[] = {
        { "ascii", "FWLIST:6.5", U"FWLIST:6.5" },
        { "two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", U"\u00E9\u20AC\U0001F3B5" },
        { "lone lead at the end", "FWLIST:\xC3", U"FWLIST:\uFFFD" },
        { "three leads with no continuation", "FWLIST:\xDE\xDE\xDE", U"FWLIST:\uFFFD\uFFFD\uFFFD" },
        { "overlong NUL", std::string ("\xC0\x80", 2), U"\uFFFD\uFFFD" },
        { "overlong three-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD" },
        { "surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD" },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "truncated three-byte before ascii", "\xE2\x82x", U"\uFFFDx" },
        { "stray continuation", "a\x80"
                                "b",
          U"a\uFFFDb" },
        { "embedded NUL keeps the rest", std::string ("a\0b", 3), U"a\uFFFDb" },
        { "empty", "", U"" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (codePoints (decode (c.bytes)), c.expected) << c.name;
}

TEST (SafeText, NeverReadsPastTheBlock)
{
    // The block ends in the middle of a sequence whose continuation lies just
    // past it; the decoder must not look there (ASan would report it).
    const std::string storage = "ok\xE2\x82\xAC";
    // Four bytes are o, k, E2 and 82; AC at index 4 would complete the euro sign.
    EXPECT_EQ (codePoints (Halvora::textFromBytes (storage.data(), 4)), std::u32string (U"ok\uFFFD"));

    juce::MemoryBlock block ("\xF0\x9F", 2);
    EXPECT_EQ (codePoints (Halvora::textFromBytes (block)), std::u32string (U"\uFFFD"));
}
}
