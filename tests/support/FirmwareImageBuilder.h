#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace VekoTest
{
// A well-formed .fw file, built field by field so each field can be spoiled.
struct FirmwareImageBuilder
{
    std::uint16_t format = 0x0100;
    std::uint16_t deviceId = 16;
    std::uint16_t version = 0x0305; // 6.5
    std::vector<std::uint32_t> pageWords { 4, 5, 0x80000006 };
    std::array<std::uint32_t, 4> initVector { 0xA0B0C0D0, 0xA0B0C0D1, 0xA0B0C0D2, 0xA0B0C0D3 };

    juce::MemoryBlock build() const;

    // A whole release of this version: pages 4 to 127.
    static juce::MemoryBlock release (std::uint16_t version);

    // The 256 data words of the record with this page word.
    static std::vector<std::uint32_t> pageData (std::uint32_t pageWord);
};
}
