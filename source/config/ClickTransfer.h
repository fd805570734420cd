#pragma once

#include "config/ConfigDevice.h"
#include "config/StoredClick.h"

#include <array>
#include <cstdint>

namespace VekoConfig
{
// Bit k - 1 set when the samples of slot k differ between the two sets; the
// states are not compared.
std::uint32_t changedSounds (const std::array<StoredClick, 4>& a, const std::array<StoredClick, 4>& b);
}
