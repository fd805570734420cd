// The custom firmware listing page and the file names it links.
#include "FuzzCheck.h"

#include <halvora/core/SafeText.h>
#include <halvora/upgrade/CustomFirmware.h>

#include <cstddef>
#include <cstdint>

namespace
{
using Halvora::CustomFirmware;
using Halvora::DeviceID;

// An accepted name is safe as a file name and reads back the same.
void checkAcceptedName (const CustomFirmware& entry, DeviceID deviceID)
{
    // createLegalFileName returns a cleaned copy, so equality means nothing in the name had to be
    // removed or shortened.
    FUZZ_CHECK (juce::File::createLegalFileName (entry.fileName) == entry.fileName);
    FUZZ_CHECK (! entry.fileName.startsWithChar ('.') && ! entry.fileName.containsChar ('/'));
    FUZZ_CHECK (entry.version.isValid() && entry.sha.length() == 64);

    // Rebuilds the name from its decoded parts. Case is ignored, so a name that differs from the
    // rebuilt one only in its letter case still passes.
    const auto canonical = deviceID.fileWord() + "-" + entry.version.text + "-" + entry.sha + ".fw";
    FUZZ_CHECK (entry.fileName.equalsIgnoreCase (canonical));

    // Decoding must use the same deviceID as before, because the model's word is part of the name.
    CustomFirmware again;
    FUZZ_CHECK (Halvora::decodeCustomFilename (entry.fileName, deviceID, again));
    FUZZ_CHECK (again.version == entry.version && again.sha == entry.sha && again.fileName == entry.fileName);
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = Halvora::textFromBytes (data, size);
    const juce::String folder ("https://downloads.invalid/firmware/");

    for (const auto deviceID : { DeviceID (1), DeviceID (16) })
    {
        CustomFirmware named;
        if (Halvora::decodeCustomFilename (text, deviceID, named))
            checkAcceptedName (named, deviceID);

        // The same text that was tried above as a single file name is now read as a whole page.
        const auto list = Halvora::parseCustomFirmwareList (text, deviceID, folder);

        for (size_t i = 0; i < list.size(); ++i)
        {
            checkAcceptedName (list[i], deviceID);

            // Each file once, newest first, then by file name.
            for (size_t j = 0; j < i; ++j)
                FUZZ_CHECK (list[j].fileName != list[i].fileName);

            // Comparing neighbours is enough, since the order carries over from pair to pair. It
            // is strict: two entries of equal version must differ in name, the smaller one first.
            if (i > 0)
                FUZZ_CHECK (list[i - 1].version > list[i].version
                            || (list[i - 1].version == list[i].version && list[i - 1].fileName.compare (list[i].fileName) < 0));
        }
    }

    return 0;
}
