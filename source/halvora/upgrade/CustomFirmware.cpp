#include "CustomFirmware.h"

#include "FirmwareDownloader.h"

#include <algorithm>
#include <regex>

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

std::vector<CustomFirmware> parseCustomFirmwareList (const juce::String& page, DeviceID deviceID, const juce::String& folder)
{
    // Wide characters, so that the link length counts characters, not UTF-8 bytes.
    static const std::wregex linkPattern (LR"(href\s*=\s*["']([^"']{1,256})["'])",
                                          std::regex::ECMAScript | std::regex::icase);

    const std::wstring text (page.toWideCharPointer());
    std::vector<CustomFirmware> list;

    for (std::wsregex_iterator match (text.begin(), text.end(), linkPattern), end; match != end; ++match)
    {
        auto link = juce::String ((*match)[1].str().c_str());
        if (link.startsWith (folder))
            link = link.substring (folder.length());

        CustomFirmware entry;
        if (decodeCustomFilename (link, deviceID, entry)
            && std::none_of (list.begin(), list.end(), [&link] (const auto& e) { return e.fileName == link; }))
            list.push_back (entry);
    }

    std::sort (list.begin(), list.end(), [] (const CustomFirmware& a, const CustomFirmware& b)
    {
        if (a.version != b.version)
            return a.version > b.version;
        return a.fileName.compare (b.fileName) < 0;
    });

    return list;
}
}
