#include "CustomFirmware.h"

#include "FirmwareDownloader.h"

#include <halvora/core/include_halvora_core.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace Halvora
{
bool decodeCustomFilename (const juce::String& name, DeviceID deviceID, CustomFirmware& out)
{
    if (deviceID.id == 0)
        return false;

    const auto prefix = deviceID.fileWord() + "-";
    if (! name.startsWith (prefix) || ! name.endsWith (".fw")
        || ! name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
        return false;

    // The allowed characters leave nothing for the parse to trim.
    FirmwareDownloader::FirmwareVersionWithSHA parsed;
    if (! parsed.initFromStr (name.substring (prefix.length(), name.length() - 3), "-"))
        return false;

    out = { deviceID, parsed, name, parsed.sha };
    return true;
}

namespace CustomListingScan
{
// White space as \s of an ECMAScript regular expression.
bool isBlank (juce::juce_wchar c)
{
    switch (c)
    {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool isQuote (juce::juce_wchar c)
{
    return c == '"' || c == '\'';
}

// The links of every href\s*=\s*["']([^"']{1,256})["'] in the page, matched
// without regard to case, without overlap and in text order. Scanned by hand:
// a regular-expression engine recurses once per blank, and a listing with a
// long run of blanks after "href" would overflow the stack.
juce::StringArray hrefLinks (const juce::String& page)
{
    constexpr size_t maxLinkLength = 256;

    std::vector<juce::juce_wchar> text;
    for (auto p = page.getCharPointer(); ! p.isEmpty();)
        text.push_back (p.getAndAdvance());

    const auto n = text.size();
    const auto lower = [&text] (size_t i) { return text[i] >= 'A' && text[i] <= 'Z' ? text[i] + ('a' - 'A') : text[i]; };
    const auto skipBlanks = [&] (size_t i) { while (i < n && isBlank (text[i])) ++i; return i; };

    juce::StringArray links;

    for (size_t start = 0; start + 4 <= n; ++start)
    {
        if (lower (start) != 'h' || lower (start + 1) != 'r' || lower (start + 2) != 'e' || lower (start + 3) != 'f')
            continue;

        auto i = skipBlanks (start + 4);
        if (i >= n || text[i] != '=')
            continue;

        i = skipBlanks (i + 1);
        if (i >= n || ! isQuote (text[i]))
            continue;

        const auto linkStart = ++i;
        while (i < n && i - linkStart <= maxLinkLength && ! isQuote (text[i]))
            ++i;

        const auto length = i - linkStart;
        if (i >= n || length == 0 || length > maxLinkLength)
            continue;

        links.add (juce::String (juce::CharPointer_UTF32 (text.data() + linkStart), length));
        start = i; // the next match begins after this one's closing quote
    }

    return links;
}
}

std::vector<CustomFirmware> parseCustomFirmwareList (const juce::String& page, DeviceID deviceID, const juce::String& folder)
{
    std::vector<CustomFirmware> list;
    std::unordered_set<juce::String> names;

    for (auto link : CustomListingScan::hrefLinks (page))
    {
        if (link.startsWith (folder))
            link = link.substring (folder.length());

        CustomFirmware entry;
        if (decodeCustomFilename (link, deviceID, entry) && names.insert (link).second)
            list.push_back (std::move (entry));
    }

    std::sort (list.begin(), list.end(), [] (const CustomFirmware& a, const CustomFirmware& b) {
        if (a.version != b.version)
            return a.version > b.version;
        return a.fileName.compare (b.fileName) < 0;
    });

    return list;
}

std::vector<CustomFirmware> parseCustomFirmwareList (const juce::MemoryBlock& page, DeviceID deviceID, const juce::String& folder)
{
    if (page.isEmpty())
        return {};

    // The page's text ends at its first NUL byte.
    const auto* bytes = static_cast<const char*> (page.getData());
    const auto* nul = static_cast<const char*> (std::memchr (bytes, 0, page.getSize()));
    const auto length = nul != nullptr ? (size_t) (nul - bytes) : page.getSize();

    return parseCustomFirmwareList (textFromBytes (bytes, length), deviceID, folder);
}
}
