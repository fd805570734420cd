#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace VekoConfig
{
// The device's 176 saved settings bytes (EEPROM pages 0 to 10) exactly as stored.
using SettingsImage = std::array<std::uint8_t, 176>;

// Names one settings field: (byte index << 8) | bit mask, 0xEFF for the tempo
// word in bytes 14-15, 0x10000 + i for preset entry i.
using FieldKey = int;

// Device model number: 1 Korvelin, 16 Veko II.
using Model = std::uint16_t;

constexpr std::size_t settingsFormatByte = 25;
constexpr std::size_t selectedPresetByte = 13;
constexpr std::size_t firstPresetByte = 26;
constexpr int presetCount = 50;
constexpr FieldKey tempoKey = 0xEFF;
constexpr FieldKey firstPresetKey = 0x10000;

// The 29 settings the tool owns, in the order of validation, counting and merging.
inline constexpr std::array<FieldKey, 29> fields {
    0x0FF, 0x13F, 0x140, 0x180, 0x20F, 0x30F, 0x2F0, 0x3F0, 0x47F, 0x5FF,
    0x6FF, 0x7FF, 0x8FF, 0x9FF, 0xA7F, 0xA80, 0xBFF, 0xCFF, 0xDFF, 0xEFF,
    0x10FF, 0x11FF, 0x12FF, 0x13FF, 0x14FF, 0x15FF, 0x16FF, 0x17FF, 0x18FF
};

constexpr FieldKey presetKey (int index) { return firstPresetKey + index; }

// True for the keys of `fields` and the 50 preset keys; every other key names nothing.
bool isKnownKey (FieldKey key);

// The field's stored value: the masked byte (not shifted), the tempo word, or
// the preset entry (tempo word in bits 0-15, signature code in bits 16-23).
// Unknown keys read as 0.
int fieldValue (const SettingsImage& image, FieldKey key);

// Sets only the field's bits from a value given as fieldValue returns it.
// Unknown keys write nothing and give false.
bool setFieldValue (SettingsImage& image, FieldKey key, int value);

int tempoWord (const SettingsImage& image);
int presetEntry (const SettingsImage& image, int index);

// An entry is empty when its middle byte (high byte of its tempo word) is 0xFF.
bool presetEmpty (const SettingsImage& image, int index);

// Every non-empty entry.
int storedPresets (const SettingsImage& image);

// The entries before the first empty one.
int reachablePresets (const SettingsImage& image);

SettingsImage factoryImage (Model model);

// The image to write: the device image with every tool-owned field, byte 13 and
// the presets taken from the tool image; byte 25 and bit 7 of byte 4 stay the device's.
SettingsImage mergeFields (const SettingsImage& device, const SettingsImage& tool);
}
