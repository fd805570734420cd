/*
 * Checks settings against the ranges the device accepts and closes gaps in the preset list.
 * invalidChange tests only values that differ between two images, so an odd value already stored
 * does not block an unrelated edit. compactPresets removes the gaps that invalidChange would
 * report as -1.
 */
#include "config/Validation.h"

#include <algorithm>

namespace VekoConfig
{
bool validTempoWord (int word)
{
    // 0xC7FF is 99 hundredths with all nine whole-BPM bits set; any larger word would hold 100
    // hundredths or more.
    if (word > 0xC7FF)
        return false;

    // 120.50 BPM is stored as 120 + (50 << 9) = 25720 and gives 12050 here.
    const int hundredths = (word & 0x1FF) * 100 + (word >> 9);
    return hundredths >= 3000 && hundredths <= 40000;
}

bool validSignatureCode (int code)
{
    if ((code & 0x80) != 0)
        return false;

    // The numerator is stored minus one, so an even numerator has bit 0 set: 6/8 is 64 + 5 = 69.
    const int unit = (code >> 5) & 3;

    if (unit == 2 && (code & 1) == 0)
        return false;

    return unit != 3 || (code & 3) == 3;
}

bool validField (Model model, FieldKey key, int value)
{
    // A middle byte of 0xFF makes the entry empty, and valid whatever its other two bytes hold.
    if (key >= firstPresetKey && key < firstPresetKey + presetCount)
        return (value & 0xFF00) == 0xFF00
               || (validTempoWord (value & 0xFFFF) && validSignatureCode ((value >> 16) & 0xFF));

    switch (key)
    {
        case 0x0FF: return value < 64 || value == 240;
        case 0x20F:
        case 0x30F: return value < 10;
        case 0x2F0:
        case 0x3F0: return value < 0xB0;
        case 0x47F: return validSignatureCode (value);
        case 0x5FF: return value == 240 || (value < 12 && value != 3);
        case 0x6FF:
        case 0x10FF:
        case 0x11FF: return value < 4;
        case 0x7FF:
        case 0x13FF:
        case 0x17FF: return value < 3;
        case 0x8FF:
        case 0x9FF: return value < 110;
        case 0xA7F: return value < 5;
        case 0xBFF: return value <= (model == 1 ? 2 : 3);
        case 0xCFF: return value < 8;
        case 0xDFF: return value < presetCount || value == 255;
        case tempoKey: return validTempoWord (value);
        case 0x12FF:
        case 0x15FF:
        case 0x16FF: return value < 2;
        case 0x14FF: return value < 11;
        case 0x18FF: return value < 6;
        default: return true;
    }
}

namespace
{
int occurrences (const SettingsImage& image, int entry)
{
    int count = 0;

    for (int i = 0; i < presetCount; ++i)
        if (presetEntry (image, i) == entry)
            ++count;

    return count;
}
}

int invalidChange (Model model, const SettingsImage& oldImage, const SettingsImage& newImage, bool tolerateOld)
{
    for (auto key : fields)
    {
        const int value = fieldValue (newImage, key);

        if (value != fieldValue (oldImage, key) && ! validField (model, key, value))
            return key;
    }

    for (int i = 0; i < presetCount; ++i)
    {
        const int value = presetEntry (newImage, i);

        if (value == presetEntry (oldImage, i) || validField (model, presetKey (i), value))
            continue;

        // Counting tells a move from a copy: an unsupported entry moved from slot 5 to slot 2
        // still occurs once, while a duplicate occurs twice and is rejected.
        if (! tolerateOld || occurrences (newImage, value) > occurrences (oldImage, value))
            return presetKey (i);
    }

    // A gap the old image already had is accepted as long as neither the list nor the selection
    // changes.
    const bool presetsUnchanged = oldImage[selectedPresetByte] == newImage[selectedPresetByte]
                                  && std::equal (oldImage.begin() + firstPresetByte, oldImage.end(), newImage.begin() + firstPresetByte);

    if (presetsUnchanged)
        return -2;

    const int firstEmpty = reachablePresets (newImage);

    for (int i = firstEmpty + 1; i < presetCount; ++i)
        if (! presetEmpty (newImage, i))
            return -1;

    return -2;
}

bool compactPresets (SettingsImage& image)
{
    const int firstEmpty = reachablePresets (image);

    if (storedPresets (image) == firstEmpty)
        return false;

    const int selected = image[selectedPresetByte];
    // Remains 255, no selection, when the selected slot is empty or out of range.
    int newSelection = 255;
    auto compacted = image;
    std::fill (compacted.begin() + firstPresetByte, compacted.end(), std::uint8_t { 0xFF });
    int next = 0;

    for (int i = 0; i < presetCount; ++i)
    {
        if (presetEmpty (image, i))
            continue;

        // With slot 1 empty and slot 2 selected, entry 2 moves to slot 1 and the selection becomes
        // 1.
        setFieldValue (compacted, presetKey (next), presetEntry (image, i));

        if (i == selected)
            newSelection = next;

        ++next;
    }

    compacted[selectedPresetByte] = static_cast<std::uint8_t> (newSelection);
    image = compacted;
    return true;
}
}
