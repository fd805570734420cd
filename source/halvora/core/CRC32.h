#pragma once

#include <cstdint>
#include <span>

namespace Halvora
{
// The device's CRC: reflected polynomial 0xEDB88320, start 0xFFFFFFFF, fed
// 32-bit words, and no final inversion (CRC-32/JAMCRC of the little-endian bytes).
class CRC32
{
public:
    static std::uint32_t calculate (std::span<const std::uint32_t> words);
};
}
