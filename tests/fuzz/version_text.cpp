// Version texts: firmware versions, release entries, tool versions and model names.
#include "FuzzCheck.h"

#include <halvora/core/SafeText.h>
#include <halvora/core/TextNumbers.h>
#include <halvora/upgrade/DeviceID.h>
#include <halvora/upgrade/FirmwareDownloader.h>
#include <halvora/upgrade/VersionChecker.h>

#include <cstddef>
#include <cstdint>

namespace
{
using Halvora::FirmwareVersion;

// Takes an accepted text through each conversion, text to code and code to text, and expects the
// same version each time. A refused text must leave the version invalid rather than half filled.
void checkFirmwareVersion (const juce::String& text)
{
    FirmwareVersion version;
    if (! version.initFromStr (text))
    {
        FUZZ_CHECK (! version.isValid());
        return;
    }

    FUZZ_CHECK (version.isValid());
    // The stored text is the normal form, so an accepted " 6.7-BETA " is kept as "6.7-beta".
    FUZZ_CHECK (version.text == text.trim().toLowerCase());
    FUZZ_CHECK (FirmwareVersion::versionBlobToString (version.code) == version.text);
    FUZZ_CHECK (FirmwareVersion (version.text).code == version.code);

    FirmwareVersion fromCode;
    fromCode.initFromBlob (version.code);
    FUZZ_CHECK (fromCode.code == version.code && fromCode.text == version.text);
}

// The separator is a parameter because entries are tried with both ":" and "-". The second read
// gets the entry rebuilt from its own parts, so it must be accepted whatever the spelling of the
// first.
void checkReleaseEntry (const juce::String& text, const juce::String& separator)
{
    Halvora::FirmwareDownloader::FirmwareVersionWithSHA entry;
    if (! entry.initFromStr (text, separator))
        return;

    FUZZ_CHECK (entry.isValid() && entry.sha.length() == 64 && entry.sha.containsOnly ("0123456789abcdef"));

    Halvora::FirmwareDownloader::FirmwareVersionWithSHA again;
    FUZZ_CHECK (again.initFromStr (entry.text + separator + entry.sha, separator));
    FUZZ_CHECK (again.code == entry.code && again.sha == entry.sha);
}

void checkToolVersions (const juce::String& a, const juce::String& b)
{
    using Halvora::VersionChecker;

    FUZZ_CHECK (VersionChecker::compareVersions (a, a) == 0);
    // Swapping the arguments must give the exact negative, not merely the opposite sign, so
    // results of 2 and -1 would fail.
    FUZZ_CHECK (VersionChecker::compareVersions (a, b) == -VersionChecker::compareVersions (b, a));
}

void checkModelName (const juce::String& text)
{
    Halvora::DeviceID deviceID;
    deviceID.update (text);
    FUZZ_CHECK (deviceID.id == 0 || deviceID.id == 1 || deviceID.id == 16);

    // An id of 0 means no model was recognised, so there are no names to read back.
    if (deviceID.id == 0)
        return;

    Halvora::DeviceID byName, byWord;
    byName.update (deviceID.displayName());
    byWord.update (deviceID.fileWord());
    FUZZ_CHECK (byName == deviceID && byWord == deviceID);
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = Halvora::textFromBytes (data, size);

    checkFirmwareVersion (text);
    checkReleaseEntry (text, ":");
    checkReleaseEntry (text, "-");
    checkModelName (text);
    // Splits at the first line break: "1.2\n1.3" compares 1.2 with 1.3. Without a break, a is the
    // whole text and b is empty.
    checkToolVersions (text.upToFirstOccurrenceOf ("\n", false, false), text.fromFirstOccurrenceOf ("\n", false, false));
    // The result is dropped; the call only has to get through any text without a fault.
    Halvora::parseLeadingInt (text);

    // Every code either names a version that reads back to it, or none.
    if (size >= 2)
    {
        FirmwareVersion version;
        // Built from the raw bytes, low byte first, so every 16-bit code can occur, including
        // those no version text leads to: 05 03 gives 0x0305.
        version.initFromBlob ((std::uint16_t) (data[0] | (data[1] << 8)));
        FUZZ_CHECK (! version.isValid() || FirmwareVersion (version.text).code == version.code);
    }

    return 0;
}
