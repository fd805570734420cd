/*
 * Reads a text backup and turns it into settings, presets and sounds that the tool can adopt.
 * readBackupFile loads a size-limited file, backupTextFromBytes brings UTF-16 or UTF-8 to one text
 * form, and parseBackup checks it step by step: model, three lines, checksum, header, payload
 * length and digits, then the values. The order matters, because later steps index into the
 * payload without checks of their own. A refusal returns a message and no backup, so a caller does
 * not receive a half-filled one.
 */
#include "config/BackupImport.h"

#include "config/Validation.h"

#include <halvora/core/SafeText.h>
#include <halvora/core/TextNumbers.h>
#include <juce_cryptography/juce_cryptography.h>

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace VekoConfig
{
namespace
{
const juce::String notSupported = "This is not a supported settings backup.";
const juce::String unknownModel = "Unknown device model in the backup.";
const juce::String checksumMismatch = "The backup checksum does not match.";
const juce::String wrongHeader = "This backup has a different type, device model, or settings format.";
const juce::String badPayload = "The backup data has an invalid length or byte value.";
const juce::String unusableSettings = "The backup contains settings or presets that this Veko cannot use.";
const juce::String badDelay = "The backup contains an invalid MIDI Out 2 delay.";

constexpr std::size_t presetBytes = 150;
// Four sounds of 4096 samples at two bytes each, 32768 bytes in all.
constexpr std::size_t soundBytes = 4 * 4096 * 2;

BackupImport refused (const juce::String& failure)
{
    return { std::nullopt, failure };
}

bool isAsciiSpace (char c)
{
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Empty text passes, so the length has to be checked separately.
bool allHex (std::string_view text)
{
    for (auto c : text)
        if (hexValue (c) < 0)
            return false;
    return true;
}

// Needs text that has passed allHex and an index within it, as neither is checked here. "1F" gives
// 1 * 16 + 15 = 31.
std::uint8_t byteAt (std::string_view hex, std::size_t index)
{
    return static_cast<std::uint8_t> (hexValue (hex[2 * index]) * 16 + hexValue (hex[2 * index + 1]));
}

int parseInt (std::string_view text)
{
    return Halvora::parseLeadingInt (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

// The fourth blank-separated token of the first line, if the line has one.
std::optional<std::string_view> fourthToken (std::string_view text)
{
    const auto firstLine = text.substr (0, text.find_first_of ("\r\n"));
    std::size_t start = 0;
    // Skips three blanks: in "VekoConfig 1 settings 16 5 saved" the token found is "16". Two
    // blanks in a row count as two and give an empty token between them.
    for (int blanks = 0; blanks < 3; ++blanks)
    {
        const auto blank = firstLine.find (' ', start);
        if (blank == std::string_view::npos)
            return std::nullopt;
        start = blank + 1;
    }
    const auto end = firstLine.find (' ', start);
    return firstLine.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Lines end at LF, CRLF or a lone CR. Stops counting past four lines.
std::vector<std::string_view> splitLines (std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The caller wants exactly three lines, so a fourth is enough to show that there are too many.
    while (lines.size() < 4)
    {
        const auto end = text.find_first_of ("\r\n", start);
        if (end == std::string_view::npos)
        {
            lines.push_back (text.substr (start));
            break;
        }
        lines.push_back (text.substr (start, end - start));
        // Steps over both characters of CRLF and over one for a lone CR or LF. Without this, CRLF
        // would add an empty line.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// Writes one to four bytes by the size of the code point. U+20AC takes three: E2, 82, AC.
void appendUtf8 (std::string& out, std::uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char> (c);
    else if (c < 0x800)
    {
        out += static_cast<char> (0xC0 | (c >> 6));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char> (0xE0 | (c >> 12));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char> (0xF0 | (c >> 18));
        out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
}

// UTF-16 after its byte-order mark, as UTF-8 bytes; a trailing odd byte is
// dropped and an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8 (const std::uint8_t* data, std::size_t units, bool bigEndian)
{
    auto unit = [&] (std::size_t i) -> std::uint32_t {
        const auto a = data[2 * i], b = data[2 * i + 1];
        return bigEndian ? (std::uint32_t (a) << 8 | b) : (std::uint32_t (b) << 8 | a);
    };

    std::string out;
    out.reserve (units);
    for (std::size_t i = 0; i < units; ++i)
    {
        const auto c = unit (i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit (i + 1) >= 0xDC00 && unit (i + 1) <= 0xDFFF)
        {
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of i skips the second half, which would otherwise be taken as unpaired.
            appendUtf8 (out, 0x10000 + ((c - 0xD800) << 10) + (unit (i + 1) - 0xDC00));
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            appendUtf8 (out, 0xFFFD);
        else
            appendUtf8 (out, c);
    }
    return out;
}

bool startsWithUtf16Mark (const std::uint8_t* bytes, std::size_t size)
{
    return size >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE));
}

std::int16_t sampleAt (std::string_view hex, std::size_t byteIndex)
{
    // The low byte comes first: "3412" gives 0x1234, and "FFFF" gives -1.
    return static_cast<std::int16_t> (byteAt (hex, byteIndex) | byteAt (hex, byteIndex + 1) << 8);
}
}

juce::MemoryBlock readBackupFile (const juce::File& file)
{
    // A text editor may save the file as UTF-16: two bytes a character after
    // its byte-order mark, so the same text may take twice the bytes.
    constexpr auto utf16Limit = 2 * backupFileLimit + 2;

    // Only regular files: opening a pipe would wait for a writer.
    struct stat info
    {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
        || file.getSize() > utf16Limit)
        return {};

    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
        return {};

    // One byte more than the limit, so that a file that grew after the size check is noticed and
    // refused instead of being cut short.
    juce::MemoryBlock bytes (static_cast<std::size_t> (utf16Limit) + 1);
    std::size_t total = 0;
    while (total < bytes.getSize())
    {
        // A read may return less than was asked for, so it is repeated until nothing more comes or
        // the buffer is full.
        const int got = stream.read (static_cast<char*> (bytes.getData()) + total,
                                     static_cast<int> (bytes.getSize() - total));
        if (got <= 0)
            break;
        total += static_cast<std::size_t> (got);
    }

    // The doubled limit applies just to files that start with a UTF-16 mark; others must keep to
    // the plain limit.
    const bool utf16 = startsWithUtf16Mark (static_cast<const std::uint8_t*> (bytes.getData()), total);
    if (total > static_cast<std::size_t> (utf16 ? utf16Limit : backupFileLimit))
        return {};

    bytes.setSize (total);
    return bytes;
}

juce::String backupTextFromBytes (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (startsWithUtf16Mark (bytes, size))
    {
        // Size 7 gives 3 - 1 = 2 units: the mark takes one unit's space and the odd last byte is
        // dropped.
        const auto utf8 = utf16ToUtf8 (bytes + 2, size / 2 - 1, bytes[0] == 0xFE);
        return Halvora::textFromBytes (utf8.data(), utf8.size());
    }

    // The UTF-8 mark is skipped, as it would otherwise become part of the first line and spoil the
    // checksum and header comparison.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return Halvora::textFromBytes (bytes + 3, size - 3);

    return Halvora::textFromBytes (bytes, size);
}

BackupImport parseBackup (const void* data, std::size_t size, bool presets, Model toolModel,
                          const SettingsImage& draftImage)
{
    const auto decoded = backupTextFromBytes (data, size).toStdString();
    std::string_view text (decoded);

    // The model comes first: a file without four tokens on its first line
    // (an empty or unreadable one too) is taken to be for the tool's model.
    const auto token = fourthToken (text);
    const int modelNumber = token ? parseInt (*token) : toolModel;
    if (modelNumber != 1 && modelNumber != 16)
        return refused (unknownModel);
    const auto model = static_cast<Model> (modelNumber);

    // Removes the newline at the end of the file, which would otherwise count as a fourth line.
    while (! text.empty() && isAsciiSpace (text.back()))
        text.remove_suffix (1);
    const auto lines = splitLines (text);
    if (lines.size() != 3)
        return refused (notSupported);
    const auto line1 = lines[0], line2 = lines[1], line3 = lines[2];

    // The first two lines are joined again with LF, so a file whose line ends were changed to CRLF
    // still gives the same checksum.
    std::string signedPart;
    signedPart.reserve (line1.size() + line2.size() + 2);
    signedPart.append (line1).append ("\n").append (line2).append ("\n");
    const juce::SHA256 digest (signedPart.data(), signedPart.size());
    if (digest.toHexString().toStdString() != line3)
        return refused (checksumMismatch);

    // The kind follows the button; the version word follows the file for settings only.
    const bool hasSounds = ! presets && line1.substr (0, 13) == "VekoConfig 2 ";
    const std::string start = std::string (hasSounds ? "VekoConfig 2 " : "VekoConfig 1 ")
                              + (presets ? "presets " : "settings ") + std::to_string (model) + " ";
    const bool startMatches = line1.substr (0, start.size()) == start;
    // The number is parsed, then the whole line is rebuilt and compared. A form such as "05"
    // parses as 5 but fails that comparison, as does extra text after the last word.
    const int format = startMatches ? parseInt (line1.substr (start.size())) : 0;
    const auto expected = start + std::to_string (format);
    if ((format != 4 && format != 5) || (line1 != expected + " saved" && line1 != expected + " draft"))
        return refused (wrongHeader);

    std::size_t delayBytes = 0;
    // Both lengths leave 177 bytes for settings and delay: 354 / 2, and 65890 / 2 - 32768 with
    // sounds. Such a line has a one-byte delay. Other lengths are taken as two-byte and must then
    // match the exact size below.
    if (! presets && format == 5)
        delayBytes = line2.size() == (hasSounds ? 65890 : 354) ? 1 : 2;
    const std::size_t payloadBytes = (presets ? presetBytes : sizeof (SettingsImage)) + delayBytes
                                     + (hasSounds ? soundBytes : 0);
    // After this check each byteAt and sampleAt call below stays inside the line and finds valid
    // digits.
    if (line2.size() != 2 * payloadBytes || ! allHex (line2))
        return refused (badPayload);

    // The tool's draft is the base if the models match, otherwise factory values are. In a presets
    // backup the bytes before firstPresetByte come from this base.
    const auto base = model == toolModel ? draftImage : factoryImage (model);
    ImportedBackup backup;
    backup.model = model;
    backup.presets = presets;
    backup.hasSounds = hasSounds;
    backup.image = base;
    const std::size_t first = presets ? firstPresetByte : 0;
    // A presets payload starts at firstPresetByte of the image, so payload byte 0 lands there.
    for (std::size_t i = first; i < backup.image.size(); ++i)
        backup.image[i] = byteAt (line2, i - first);
    compactPresets (backup.image);

    // A settings backup names its format twice, in the header and in the image, and both must
    // agree. Of invalidChange's answers just -2 is accepted.
    if ((! presets && format != backup.image[settingsFormatByte])
        || invalidChange (model, base, backup.image, false) != -2)
        return refused (unusableSettings);

    if (delayBytes != 0)
    {
        const auto at = sizeof (SettingsImage);
        // A one-byte delay is signed and counts in tens: 0x0A gives 100 and 0xF6 gives -100. A
        // two-byte delay holds the value itself, low byte first. One byte can reach -1280, so the
        // range check covers both forms.
        const int delay = delayBytes == 2 ? sampleAt (line2, at) : static_cast<std::int8_t> (byteAt (line2, at)) * 10;
        if (delay < -999 || delay > 999)
            return refused (badDelay);
        backup.out2Delay = delay;
    }

    if (hasSounds)
    {
        // The sounds follow the settings and the delay, so their start moves with the delay's
        // size.
        std::size_t at = sizeof (SettingsImage) + delayBytes;
        for (auto& slot : backup.sounds)
        {
            for (auto& sample : slot.samples)
            {
                sample = sampleAt (line2, at);
                at += 2;
            }
            // Worked out from the samples once the slot is filled, as the file carries no state of
            // its own.
            slot.state = clickStateOf (slot.samples);
        }
    }

    return { backup, {} };
}
}
