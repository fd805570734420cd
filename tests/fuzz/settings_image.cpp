// The settings image as read from a device: any 176 bytes, for either model.
#include "FuzzCheck.h"

#include <config/Validation.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace VekoConfig;

    SettingsImage image;
    if (size != image.size() + 1)
        return 0;

    const Model model = (data[0] & 1) != 0 ? 16 : 1;
    std::copy (data + 1, data + size, image.begin());

    // The image as stored is always a valid starting point, unchanged.
    FUZZ_CHECK (invalidChange (model, image, image, false) == -2);
    FUZZ_CHECK (mergeFields (image, image) == image);

    for (const auto key : fields)
    {
        auto rewritten = image;
        FUZZ_CHECK (setFieldValue (rewritten, key, fieldValue (image, key)) && rewritten == image);
    }

    // Closing the gaps in the preset list keeps every preset and the selected
    // one, and gives a draft that may be written back.
    auto compacted = image;
    const bool changed = compactPresets (compacted);
    FUZZ_CHECK (changed != (compacted == image));
    FUZZ_CHECK (storedPresets (compacted) == storedPresets (image));
    FUZZ_CHECK (reachablePresets (compacted) == storedPresets (compacted));
    FUZZ_CHECK (invalidChange (model, image, compacted, true) == -2);

    const int selected = image[selectedPresetByte];
    if (selected < presetCount && ! presetEmpty (image, selected))
        FUZZ_CHECK (presetEntry (compacted, compacted[selectedPresetByte]) == presetEntry (image, selected));

    auto again = compacted;
    FUZZ_CHECK (! compactPresets (again));

    return 0;
}
