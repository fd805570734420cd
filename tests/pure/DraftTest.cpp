/*
 * Checks how many changes a Draft reports once its edited image has moved away from the stored
 * one. Each table row edits a fresh draft whose two images start equal, and count() must then give
 * the row's number.
 */
#include <config/Draft.h>

#include <gtest/gtest.h>

#include <functional>

using namespace VekoConfig;

namespace
{
Draft factoryDraft()
{
    Draft draft;
    draft.stored = draft.edited = factoryImage (16);
    for (int i = 0; i < 5; ++i)
        setFieldValue (draft.stored, presetKey (i), 0x230078 + i);
    // The loop above writes the five presets to the stored image alone, so this copy makes both
    // images equal again. Without it the "nothing" row would start with differing presets.
    draft.edited = draft.stored;
    return draft;
}
}

TEST (DraftTest, CountsChangedFields)
{
    struct Case
    {
        const char* name;
        std::function<void (Draft&)> change;
        unsigned count;
    };

    // A byte can hold several counted fields: 0x37 in byte 2 gives 2. Tempo counts through its
    // flag, not its bytes. With presetsRestructured set, differing presets and the selected preset
    // in byte 13 count together as 1. In the last row tempo gives 1 and the presets 1, so bytes 0
    // and 1 make up the other 4.
    const Case cases[] = {
        { "nothing", [] (Draft&) {}, 0 },
        { "format byte and bit 7 of byte 4", [] (Draft& d) { d.edited[25] = 5; d.edited[4] |= 0x80; }, 0 },
        { "downbeat sound and volume", [] (Draft& d) { d.edited[0] = 5; d.edited[2] = 0x07; }, 2 },
        { "two fields of one byte", [] (Draft& d) { d.edited[2] = 0x37; }, 2 },
        { "tempo bytes without the flag", [] (Draft& d) { setFieldValue (d.edited, 0xEFF, 0x0079); }, 0 },
        { "tempo flag with equal words", [] (Draft& d) { d.tempoEdited = true; }, 1 },
        { "three presets", [] (Draft& d) { for (int i : { 0, 2, 7 }) setFieldValue (d.edited, presetKey (i), 0x230090); }, 3 },
        { "three presets restructured",
          [] (Draft& d) { d.presetsRestructured = true; for (int i : { 0, 2, 7 }) setFieldValue (d.edited, presetKey (i), 0x230090); }, 1 },
        { "selected preset", [] (Draft& d) { d.edited[13] = 3; }, 1 },
        { "selected preset restructured", [] (Draft& d) { d.presetsRestructured = true; d.edited[13] = 3; }, 1 },
        { "selected preset and presets restructured",
          [] (Draft& d) { d.presetsRestructured = true; d.edited[13] = 3; setFieldValue (d.edited, 0x10001, 0xFFFFFF); }, 1 },
        { "selected preset and a preset", [] (Draft& d) { d.edited[13] = 3; setFieldValue (d.edited, 0x10001, 0xFFFFFF); }, 2 },
        { "restructured without a difference", [] (Draft& d) { d.presetsRestructured = true; }, 0 },
        { "everything at once",
          [] (Draft& d) { d.tempoEdited = true; d.presetsRestructured = true; d.edited[0] = 9; d.edited[1] = 0xFF; d.edited[13] = 1; }, 6 },
    };

    for (const auto& c : cases)
    {
        auto draft = factoryDraft();
        c.change (draft);
        EXPECT_EQ (draft.count(), c.count) << c.name;
    }
}
