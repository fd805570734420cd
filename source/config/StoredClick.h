#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace VekoConfig
{
enum class ClickState : std::uint32_t
{
    notRead = 0, // also after a cancelled read
    empty = 1, // every sample 0xFFFF (erased flash)
    silent = 2, // every sample 0
    custom = 3,
    readNotSupported = 4, // the firmware cannot read stored sounds
    readFailed = 5
};

// One custom click slot (U.1 to U.4) as stored in the device's flash.
struct StoredClick
{
    std::array<std::int16_t, 4096> samples {};
    ClickState state = ClickState::notRead;
};

// What a slot holding these samples reads as: erased, silent or a sound.
inline ClickState clickStateOf (const std::array<std::int16_t, 4096>& samples)
{
    const auto all = [&samples] (std::int16_t value) {
        return std::all_of (samples.begin(), samples.end(), [value] (auto s) { return s == value; });
    };
    if (all (-1))
        return ClickState::empty;
    return all (0) ? ClickState::silent : ClickState::custom;
}
}
