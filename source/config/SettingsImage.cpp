/*
 * Translates between field keys and the raw settings bytes, so that callers can read, write and
 * merge settings without working out offsets. Reading and writing share one key check and the same
 * three cases: preset entry, tempo word, masked byte. A value read from one image can therefore be
 * written to another unchanged. Nothing is kept between calls; each function works on the image it
 * is given.
 */
#include "config/SettingsImage.h"

#include <algorithm>

namespace VekoConfig
{
namespace
{
std::size_t presetByte (int index)
{
    // Entry 49 starts at 26 + 147 = 173 and ends at 175, the last byte of the image.
    return firstPresetByte + 3 * static_cast<std::size_t> (index);
}

std::size_t byteOf (FieldKey key) { return static_cast<std::size_t> (key >> 8); }
std::uint8_t maskOf (FieldKey key) { return static_cast<std::uint8_t> (key & 0xFF); }
}

bool isKnownKey (FieldKey key)
{
    if (key >= firstPresetKey && key < firstPresetKey + presetCount)
        return true;

    return std::find (fields.begin(), fields.end(), key) != fields.end();
}

int tempoWord (const SettingsImage& image)
{
    return image[14] | (image[15] << 8);
}

int presetEntry (const SettingsImage& image, int index)
{
    const auto at = presetByte (index);
    return image[at] | (image[at + 1] << 8) | (image[at + 2] << 16);
}

bool presetEmpty (const SettingsImage& image, int index)
{
    // No valid tempo word has this high byte: hundredths stop at 99, so it reaches at most 0xC7.
    return image[presetByte (index) + 1] == 0xFF;
}

int fieldValue (const SettingsImage& image, FieldKey key)
{
    if (! isKnownKey (key))
        return 0;

    if (key >= firstPresetKey)
        return presetEntry (image, key - firstPresetKey);

    if (key == tempoKey)
        return tempoWord (image);

    // With byte 2 at 0x35, key 0x2F0 gives 0x30 and key 0x20F gives 5.
    return image[byteOf (key)] & maskOf (key);
}

bool setFieldValue (SettingsImage& image, FieldKey key, int value)
{
    if (! isKnownKey (key))
        return false;

    if (key >= firstPresetKey)
    {
        const auto at = presetByte (key - firstPresetKey);
        image[at] = static_cast<std::uint8_t> (value);
        image[at + 1] = static_cast<std::uint8_t> (value >> 8);
        image[at + 2] = static_cast<std::uint8_t> (value >> 16);
        return true;
    }

    if (key == tempoKey)
    {
        image[14] = static_cast<std::uint8_t> (value);
        image[15] = static_cast<std::uint8_t> (value >> 8);
        return true;
    }

    auto& byte = image[byteOf (key)];
    const auto mask = maskOf (key);
    // Fields can share a byte, as 0x13F, 0x140 and 0x180 do, so the bits outside the mask must
    // survive.
    byte = static_cast<std::uint8_t> ((byte & ~mask) | (value & mask));
    return true;
}

int storedPresets (const SettingsImage& image)
{
    int count = 0;

    for (int i = 0; i < presetCount; ++i)
        if (! presetEmpty (image, i))
            ++count;

    return count;
}

// With only entries 0, 1 and 3 filled this gives 2 while storedPresets gives 3; they agree only
// when the list has no gap.
int reachablePresets (const SettingsImage& image)
{
    for (int i = 0; i < presetCount; ++i)
        if (presetEmpty (image, i))
            return i;

    return presetCount;
}

SettingsImage factoryImage (Model model)
{
    SettingsImage image {};
    // The head below covers bytes 0 to 25, so all preset entries keep 0xFF and read as empty.
    image.fill (0xFF);

    const std::uint8_t head[] = { 0x01, 0x02, 0x04, 0x04, 0x23, 0x01, 0x01, 0x00,
                                  0x01, 0x02, 0x00, 0x01, 0x02, 0x00, 0x78, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01,
                                  0x00, 0x04 };
    std::copy (std::begin (head), std::end (head), image.begin());

    // The Korvelin's two buttons start with the other function.
    if (model == 1)
        image[21] = image[22] = 0x00;

    return image;
}

SettingsImage mergeFields (const SettingsImage& device, const SettingsImage& tool)
{
    auto result = device;

    for (auto key : fields)
    {
        if (key == tempoKey)
        {
            // Taken as byte and mask, the tempo key would reach byte 14 only, so both bytes are
            // copied here.
            result[14] = tool[14];
            result[15] = tool[15];
            continue;
        }

        const auto at = byteOf (key);
        const auto mask = maskOf (key);
        result[at] = static_cast<std::uint8_t> ((tool[at] & mask) | (result[at] & ~mask));
    }

    result[selectedPresetByte] = tool[selectedPresetByte];
    std::copy (tool.begin() + firstPresetByte, tool.end(), result.begin() + firstPresetByte);
    return result;
}
}
