/*
 * Builds a firmware file in memory: a 32-byte header, one 1032-byte record for each page word, and
 * a closing checksum. The default three pages give 32 + 3 * 1032 + 4 = 3132 bytes.
 */
#include "support/FirmwareImageBuilder.h"

#include <halvora/core/include_halvora_core.h>

#include <numeric>

namespace VekoTest
{
// Page word 4 gives 4000 to 4255. The product wraps at 32 bits, so 0x80000006 gives 6000 to 6255,
// the same as 6 would.
std::vector<std::uint32_t> FirmwareImageBuilder::pageData (std::uint32_t pageWord)
{
    std::vector<std::uint32_t> data (256);
    std::iota (data.begin(), data.end(), pageWord * 1000);
    return data;
}

juce::MemoryBlock FirmwareImageBuilder::release (std::uint16_t version)
{
    FirmwareImageBuilder image;
    image.version = version;
    image.pageWords.clear();
    for (std::uint32_t page = 4; page <= 127; ++page)
        image.pageWords.push_back (page);
    return image.build();
}

juce::MemoryBlock FirmwareImageBuilder::build() const
{
    juce::MemoryOutputStream out;
    out.write ("Hlv FW", 6);
    out.writeShort ((short) format);
    out.writeInt ((int) pageWords.size());
    out.writeShort ((short) deviceId);
    out.writeShort ((short) version);
    for (const auto word : initVector)
        out.writeInt ((int) word);

    for (const auto pageWord : pageWords)
    {
        const auto data = pageData (pageWord);
        out.writeInt ((int) pageWord);
        out.writeInt ((int) Halvora::CRC32::calculate (data));
        for (const auto value : data)
            out.writeInt ((int) value);
    }

    auto block = out.getMemoryBlock();
    const auto* words = static_cast<const std::uint32_t*> (block.getData());
    // The eight words are the whole header. The closing checksum covers them and each record's own
    // checksum, so it reflects the page data only through those.
    std::vector<std::uint32_t> crcWords (words, words + 8);
    // A record's checksum follows its page word, at 32 + 4 = 36 for the first record and 1068 for
    // the second.
    for (size_t k = 0; k < pageWords.size(); ++k)
        crcWords.push_back (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 36 + 1032 * k)));

    const auto closing = Halvora::CRC32::calculate (crcWords);
    block.append (&closing, 4);
    return block;
}
}
