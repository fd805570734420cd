#pragma once

#include "DeviceID.h"
#include "FirmwareVersion.h"

#include <VekoBuildSettings.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace Halvora
{
// One custom firmware file of the maker's download folder.
struct CustomFirmware
{
    DeviceID deviceID;
    FirmwareVersion version;
    juce::String fileName; // as linked by the listing, less the folder's address
    juce::String sha; // SHA-256 of the file, 64 lower-case hex digits
};

// Reads a file name "<file word>-<version>-<64 hex digits>.fw" for a model
// (1 or 16). Fills `out` and answers true only when the whole name follows that
// form; such a name is safe to use as a file name and inside a URL.
bool decodeCustomFilename (const juce::String& name, DeviceID deviceID, CustomFirmware& out);

// The custom firmware files that a listing page links for a model, each file
// once, newest first and then by file name.
std::vector<CustomFirmware> parseCustomFirmwareList (const juce::String& page, DeviceID deviceID,
                                                     const juce::String& folder = VekoBuildSettings::customFirmwareFolder);

// The same for the listing page as fetched, its bytes decoded as UTF-8.
std::vector<CustomFirmware> parseCustomFirmwareList (const juce::MemoryBlock& page, DeviceID deviceID,
                                                     const juce::String& folder = VekoBuildSettings::customFirmwareFolder);
}
