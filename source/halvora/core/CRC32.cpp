/*
 * XORs each whole word in, then shifts 32 bits, lowest first; an empty span gives 0xFFFFFFFF.
 */
#include "CRC32.h"

namespace Halvora
{
std::uint32_t CRC32::calculate (std::span<const std::uint32_t> words)
{
    std::uint32_t crc = 0xFFFFFFFFu;

    for (auto word : words)
    {
        crc ^= word;

        for (int bit = 0; bit < 32; ++bit)
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }

    return crc;
}
}
