// The checks of a firmware image, whatever its content. A local or custom
// file's hash comes from its own name, so the hash here is always the data's.
#include "FuzzCheck.h"

#include <halvora/upgrade/FirmwareDownloader.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{
using Halvora::FirmwareDownloader;

FirmwareDownloader::FirmwareVersionWithSHA expectedIdentity (const juce::MemoryBlock& image)
{
    FirmwareDownloader::FirmwareVersionWithSHA expected;
    // The version is the little-endian 16-bit value at offsets 14 and 15, so at least 16 bytes are
    // needed: 05 03 there reads as 0x0305. A shorter image leaves the version as constructed.
    if (image.getSize() >= 16)
        expected.initFromBlob (juce::ByteOrder::littleEndianShort (static_cast<const char*> (image.getData()) + 14));

    expected.sha = juce::SHA256 (image).toHexString();
    return expected;
}

// loadFirmwareData takes only the expected identity as an argument, so the model and the image
// must be set on the downloader first. Its page results stay in that downloader for the caller to
// look at.
int check (FirmwareDownloader& downloader, const juce::MemoryBlock& image, int model)
{
    downloader.deviceID = Halvora::DeviceID (model);
    downloader.firmwareImage = image;
    return downloader.loadFirmwareData (expectedIdentity (image));
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock image (data, size);

    for (const int model : { 1, 16 })
    {
        FirmwareDownloader downloader;
        const auto result = check (downloader, image, model);

        FUZZ_CHECK (result == FirmwareDownloader::imageAccepted || result == FirmwareDownloader::imageInvalid
                    || result == FirmwareDownloader::imageNewerFormat);

        if (result != FirmwareDownloader::imageAccepted)
        {
            // A refused image must not stay behind in the downloader.
            FUZZ_CHECK (downloader.firmwareImage.isEmpty());
            continue;
        }

        const auto& pages = downloader.pageNumbers;
        FUZZ_CHECK ((int) pages.size() == downloader.pageCount);
        // Ties the size to the page count exactly, with no bytes left over: two pages need 36 + 2
        // * 1032 = 2100 bytes.
        FUZZ_CHECK (size == 36 + 1032 * pages.size());

        for (size_t i = 0; i < pages.size(); ++i)
        {
            FUZZ_CHECK (pages[i] >= 4 && pages[i] <= 127);
            FUZZ_CHECK (std::count (pages.begin(), pages.end(), pages[i]) == 1);
        }

        // Only pages 4 to 47 may be reported as empty, although an image may hold pages up to 127.
        for (const auto empty : downloader.getEmptyCodePageNumbers())
            FUZZ_CHECK (empty >= 4 && empty <= 47 && std::find (pages.begin(), pages.end(), empty) == pages.end());

        // An accepted image checks again the same way.
        FirmwareDownloader again;
        // Uses the image the downloader kept, not the fuzzer's input, and works out its identity
        // afresh.
        FUZZ_CHECK (check (again, downloader.firmwareImage, model) == FirmwareDownloader::imageAccepted);
        FUZZ_CHECK (again.pageNumbers == pages);
    }

    return 0;
}
