#pragma once

#include <compare>
#include <cstdint>
#include <juce_core/juce_core.h>

namespace Halvora
{
// A device firmware version: a 16-bit code (minor in bits 0-6, major in bits
// 7-13, kind in bits 14-15: 0 release, 1 beta, 2 alpha; 0xFFFF invalid) and
// its canonical text. Text and flags are always derived from the code.
class FirmwareVersion
{
public:
    static constexpr std::uint16_t invalidCode = 0xFFFF;

    FirmwareVersion() = default;
    explicit FirmwareVersion (const juce::String& versionText);

    // A copy re-derives text and flags from the code, so a copy is always
    // consistent; a move hands the value over as it is (lists sort by moving).
    FirmwareVersion (const FirmwareVersion& other);
    FirmwareVersion& operator= (const FirmwareVersion& other);
    FirmwareVersion (FirmwareVersion&& other) noexcept = default;
    FirmwareVersion& operator= (FirmwareVersion&& other) noexcept = default;
    ~FirmwareVersion() = default;

    static std::uint16_t versionStringToBlob (const juce::String& versionText);
    static juce::String versionBlobToString (std::uint16_t versionCode);

    // Takes the code only when its canonical text converts back to the same code.
    void initFromBlob (std::uint16_t versionCode);

    // Takes the version only when the trimmed, lower-cased text is canonical.
    bool initFromStr (const juce::String& versionText);

    bool isValid() const { return code != invalidCode; }
    int majorNumber() const { return (code >> 7) & 0x7F; }
    int minorNumber() const { return code & 0x7F; }
    int kindNumber() const { return code >> 14; }

    // Older first: by major, then minor, then alpha before beta before release.
    std::strong_ordering operator<=> (const FirmwareVersion& other) const;
    bool operator== (const FirmwareVersion& other) const { return code == other.code; }

    std::uint16_t code = invalidCode;
    juce::String text = "Invalid firmware";
    bool beta = false;
    bool alpha = false;
};
}
