// The release-list reply of the firmware server, as the downloader reads it.
#include "FuzzCheck.h"

#include <halvora/upgrade/FirmwareDownloader.h>

#include <cstddef>
#include <cstdint>

namespace
{
// The body is captured by value because callers pass a temporary, which is gone by the time the
// returned function runs.
Halvora::FetchFunction replyWith (const juce::MemoryBlock& body)
{
    return [body] (const juce::String&, juce::MemoryBlock& block, juce::int64 cap) -> juce::String {
        // A body over the cap leaves block untouched and answers with the error text. One of
        // exactly cap bytes is still delivered.
        if ((juce::int64) body.getSize() > cap)
            return Halvora::fetchTooLargeText;

        block = body;
        return {};
    };
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using Halvora::FirmwareDownloader;

    for (const int model : { 1, 16 })
    {
        FirmwareDownloader downloader;
        // Returned text means the list was refused, and the checks below apply only to an accepted
        // one.
        if (downloader.setDeviceIDAndUpdateList (model, replyWith ({ data, size })).isNotEmpty())
            continue;

        const auto& versions = downloader.versions;
        FUZZ_CHECK (! versions.empty());

        juce::StringArray entries;
        for (size_t i = 0; i < versions.size(); ++i)
        {
            FUZZ_CHECK (versions[i].isValid());
            FUZZ_CHECK (versions[i].sha.length() == 64 && versions[i].sha.containsOnly ("0123456789abcdef"));
            // Newest first, but equal versions may stand side by side.
            FUZZ_CHECK (i == 0 || versions[i - 1] >= versions[i]);
            entries.add (versions[i].text + ":" + versions[i].sha);
        }

        // The accepted list, written out again, reads back as the same list.
        FirmwareDownloader again;
        // Two entries give the form FWLIST:6.6:hash;6.5:hash, with no separator after the last.
        const auto rewritten = "FWLIST:" + entries.joinIntoString (";");
        FUZZ_CHECK (again.setDeviceIDAndUpdateList (model, replyWith ({ rewritten.toRawUTF8(), rewritten.getNumBytesAsUTF8() })).isEmpty());
        FUZZ_CHECK (again.versions.size() == versions.size());

        // Order counts here: entry i must come back at position i.
        for (size_t i = 0; i < versions.size(); ++i)
            FUZZ_CHECK (again.versions[i].code == versions[i].code && again.versions[i].sha == versions[i].sha);
    }

    return 0;
}
