#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace Halvora
{
// The one way bytes from outside (network bodies, files, the device) become text.
// Decodes UTF-8 strictly: every invalid, overlong, surrogate or out-of-range
// sequence, and every NUL byte, becomes one U+FFFD; nothing past size is read.
juce::String textFromBytes (const void* data, std::size_t size);
juce::String textFromBytes (const juce::MemoryBlock& block);
}
