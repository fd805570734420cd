/*
 * Converts firmware versions between text and 16-bit code and accepts only values that survive the
 * round trip. A refused value leaves the object as it was, which for a new one means invalid.
 * Comparison goes by the parts of the code, not by the raw number.
 */
#include "FirmwareVersion.h"

#include <halvora/core/include_halvora_core.h>

namespace Halvora
{
FirmwareVersion::FirmwareVersion (const juce::String& versionText)
{
    initFromStr (versionText);
}

FirmwareVersion::FirmwareVersion (const FirmwareVersion& other)
{
    initFromBlob (other.code);
}

FirmwareVersion& FirmwareVersion::operator= (const FirmwareVersion& other)
{
    // The temporary starts out invalid, so a refused code cannot leave this object's old value
    // behind. It is then moved in; assigning from an lvalue here would call this operator again
    // without end.
    if (this != &other)
        *this = FirmwareVersion (other);

    return *this;
}

std::uint16_t FirmwareVersion::versionStringToBlob (const juce::String& versionText)
{
    const int dot = versionText.indexOfChar ('.');

    if (dot < 0)
        return invalidCode;

    const int majorPart = parseLeadingInt (versionText.substring (0, dot));
    auto rest = versionText.substring (dot + 1);
    std::uint16_t kindBits = 0;

    // Another suffix leaves the kind at release: "1.2-rc" gives the code of "1.2", and initFromStr
    // refuses it because the texts differ.
    if (rest.containsChar ('-'))
    {
        if (rest.contains ("beta"))
            kindBits = 0x4000;
        else if (rest.contains ("alpha"))
            kindBits = 0x8000;

        rest = rest.upToFirstOccurrenceOf ("-", false, false);
    }

    const int minorPart = parseLeadingInt (rest);

    if (majorPart < 0 || majorPart > 127 || minorPart < 0 || minorPart > 127)
        return invalidCode;

    // For "2.5-beta" this is 5 | 0x4000 | 0x100 = 0x4105.
    return static_cast<std::uint16_t> (minorPart | kindBits | (majorPart << 7));
}

juce::String FirmwareVersion::versionBlobToString (std::uint16_t versionCode)
{
    if (versionCode == invalidCode)
        return "Invalid firmware";

    auto result = juce::String ((versionCode >> 7) & 0x7F) + "." + juce::String (versionCode & 0x7F);

    switch (versionCode >> 14)
    {
        case 1: return result + "-beta";
        case 2: return result + "-alpha";
        default: return result;
    }
}

void FirmwareVersion::initFromBlob (std::uint16_t versionCode)
{
    // Kind 3 has no text of its own: 0xC000 becomes "0.0", which converts to 0, so it is refused.
    const auto versionText = versionBlobToString (versionCode);

    // 0xFFFF converts to "Invalid firmware", which has no "." and gives 0xFFFF back.
    if (versionStringToBlob (versionText) != versionCode)
        return;

    code = versionCode;
    text = versionText;
    beta = versionText.contains ("-beta");
    alpha = versionText.contains ("-alpha");
}

bool FirmwareVersion::initFromStr (const juce::String& versionText)
{
    const auto cleaned = versionText.trim().toLowerCase();

    if (! cleaned.containsChar ('.'))
        return false;

    const auto versionCode = versionStringToBlob (cleaned);

    // "01.5" parses as 1.5 but is refused, since its canonical text is "1.5".
    if (versionBlobToString (versionCode) != cleaned)
        return false;

    code = versionCode;
    text = cleaned;
    beta = cleaned.contains ("-beta");
    alpha = cleaned.contains ("-alpha");
    return true;
}

std::strong_ordering FirmwareVersion::operator<=> (const FirmwareVersion& other) const
{
    if (code == other.code)
        return std::strong_ordering::equal;

    // Raw codes would put 1.0-beta (0x4080) above 2.0 (0x0100).
    if (majorNumber() != other.majorNumber())
        return majorNumber() <=> other.majorNumber();

    if (minorNumber() != other.minorNumber())
        return minorNumber() <=> other.minorNumber();

    // A larger kind number is the earlier stage.
    return other.kindNumber() <=> kindNumber();
}
}
