/*
 * Decides what counts as one pending change between the stored and edited images. A single walk
 * applies the rules, and count() only passes it a visitor that adds one.
 */
#include "config/Draft.h"

#include <algorithm>

namespace VekoConfig
{
template <typename Visitor>
void Draft::visit (Visitor&& visitor) const
{
    for (auto key : fields)
    {
        if (key == tempoKey)
        {
            if (tempoEdited)
                visitor (key);
        }
        else if (key == 0xDFF)
        {
            // After a restructuring, the selection is left to the preset block below, so it is not
            // counted twice.
            if (! presetsRestructured && stored[selectedPresetByte] != edited[selectedPresetByte])
                visitor (key);
        }
        else if (fieldValue (stored, key) != fieldValue (edited, key))
        {
            visitor (key);
        }
    }

    if (presetsRestructured)
    {
        const bool listChanged = stored[selectedPresetByte] != edited[selectedPresetByte]
                                 || ! std::equal (stored.begin() + firstPresetByte, stored.end(), edited.begin() + firstPresetByte);

        if (listChanged)
            visitor (firstPresetKey);

        // Deleting the first of ten different presets alters ten entries, yet counts as one
        // change.
        return;
    }

    for (int i = 0; i < presetCount; ++i)
        if (presetEntry (stored, i) != presetEntry (edited, i))
            visitor (presetKey (i));
}

unsigned Draft::count() const
{
    unsigned n = 0;
    visit ([&n] (FieldKey) { ++n; });
    return n;
}
}
