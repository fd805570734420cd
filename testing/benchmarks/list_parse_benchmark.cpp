// How long the release list and the custom firmware listing take to parse at
// their download size caps: a release list of ascending versions (each entry
// belongs in front of all the ones before it) and a listing page full of
// firmware links. A timing program, not a test: run it by hand.

#include <halvora/upgrade/include_halvora_upgrade.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
const juce::String hash = juce::String::repeatedString ("0123456789abcdef", 4);

// Versions in ascending order: by major, then minor, alpha before beta before release.
juce::String ascendingVersion (int index)
{
    const auto number = juce::String (index / 3 / 128) + "." + juce::String (index / 3 % 128);
    const char* const kinds[] = { "-alpha", "-beta", "" };
    return number + kinds[index % 3];
}

// Up to the cap: "FWLIST:" and as many entries as fit.
juce::MemoryBlock ascendingReleaseList (int& entries)
{
    juce::MemoryOutputStream text;
    text << "FWLIST:";
    entries = 0;

    for (;; ++entries)
    {
        const auto entry = (entries > 0 ? ";" : "") + ascendingVersion (entries) + ":" + hash;
        if (text.getDataSize() + entry.getNumBytesAsUTF8() > (size_t) Halvora::FetchCap::releaseList)
            break;
        text << entry;
    }

    return text.getMemoryBlock();
}

// Up to the cap: one firmware link per line, every name different, many
// versions several times.
juce::MemoryBlock listingPage (int& links)
{
    juce::MemoryOutputStream text;
    text << "<html><body>\n";
    links = 0;

    for (;; ++links)
    {
        const auto version = juce::String (links / 128 % 100) + "." + juce::String (links % 128);
        const auto name = "veko2-" + version + "-" + hash.replaceSection (0, 8, juce::String::toHexString (links).paddedLeft ('0', 8)) + ".fw";
        const auto line = "<a href=\"" + name + "\">" + version + "</a>\n";
        if (text.getDataSize() + line.getNumBytesAsUTF8() > (size_t) Halvora::FetchCap::customListing)
            break;
        text << line;
    }

    return text.getMemoryBlock();
}

// The fastest of a few rounds, in milliseconds.
double fastest (int rounds, const std::function<void()>& work)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min (best, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
}

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;

    int entries = 0;
    const auto releaseList = ascendingReleaseList (entries);
    const Halvora::FetchFunction fetch = [&releaseList] (const juce::String&, juce::MemoryBlock& block, juce::int64) {
        block = releaseList;
        return juce::String();
    };

    size_t listed = 0;
    const auto releaseMs = fastest (rounds, [&] {
        Halvora::FirmwareDownloader downloader;
        if (downloader.setDeviceIDAndUpdateList (16, fetch, "https://h/fw/").isNotEmpty())
            std::fprintf (stderr, "the release list was refused\n");
        listed = downloader.versions.size();
    });

    int links = 0;
    const auto page = listingPage (links);
    size_t found = 0;
    const auto listingMs = fastest (rounds, [&] {
        found = Halvora::parseCustomFirmwareList (Halvora::textFromBytes (page), Halvora::DeviceID (16), "https://h/firmware/").size();
    });

    std::printf ("Parsing the firmware lists at their size caps, fastest of %d rounds:\n", rounds);
    std::printf ("  release list:    %zu bytes, %d ascending entries (%zu listed): %.1f ms\n", releaseList.getSize(), entries, listed, releaseMs);
    std::printf ("  custom listing:  %zu bytes, %d links (%zu listed): %.1f ms\n", page.getSize(), links, found, listingMs);
    return listed == (size_t) entries && found == (size_t) links ? 0 : 1;
}
