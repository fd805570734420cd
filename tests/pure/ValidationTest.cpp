/*
 * Pins down which settings may be stored: single field values, tempo words, signature codes and
 * preset entries come first, then the comparison of an old with a new image, then the closing of
 * gaps in the preset list. Images start from a factory image and are changed through field keys or
 * raw bytes. The comparison answers -2 when nothing is wrong, -1 for a gap and otherwise the key
 * of the offending field. A gap is an empty slot with a used one after it, and compacting turns
 * such an image into one that the comparison accepts.
 */
#include <config/Validation.h>

#include <gtest/gtest.h>

using namespace VekoConfig;

namespace
{
// An image with used presets at the given slots (120.00 BPM, 4/4 plus the slot number as a tag).
SettingsImage withPresets (std::initializer_list<int> slots, int selected = 255)
{
    auto image = factoryImage (16);
    // Bit 9 is the lowest bit of the hundredths, so 0x200 per slot shifts the tempo by 0.01 BPM:
    // slot 3 becomes 120.03 and slot 9 becomes 120.09. The entries stay valid, and a moved one can
    // be recognised by its value.
    for (int slot : slots)
        setFieldValue (image, presetKey (slot), 0x230078 + slot * 0x200);
    // Byte 13 holds the selected slot, counted from 0; 255 stands for no selection.
    image[13] = static_cast<std::uint8_t> (selected);
    return image;
}
}

TEST (ValidationTest, FieldBoundaries)
{
    // Each row: the last accepted and the first rejected value (or a notable pair).
    const struct
    {
        // The model matters for 0xBFF: 3 is refused for model 1 but accepted for 16 and 2.
        Model model;
        // Below 0x10000 a key is a byte offset followed by a two-digit mask: 0x2F0 is the high
        // nibble of byte 2 and 0x20F its low nibble. Nibbles are not shifted down, hence 0xA0 and
        // not 10 in the 0x2F0 row. 0xEFF is different, it names a 16-bit word.
        FieldKey key;
        // Ranges can have holes: 0x0FF takes 63 and 240 but neither 64 nor 239, and 0x5FF takes 2
        // but not 3. For 0x3F0 the value 0xAF passes although its low nibble lies outside the
        // mask.
        int good;
        int bad;
    } cases[] = {
        { 16, 0x0FF, 63, 64 }, { 16, 0x0FF, 240, 241 }, { 16, 0x0FF, 0, 239 }, { 16, 0x20F, 9, 10 }, { 16, 0x30F, 9, 10 }, { 16, 0x2F0, 0xA0, 0xB0 }, { 16, 0x3F0, 0xAF, 0xB0 }, { 16, 0x5FF, 11, 12 }, { 16, 0x5FF, 2, 3 }, { 16, 0x5FF, 240, 239 }, { 16, 0x6FF, 3, 4 }, { 16, 0x10FF, 3, 4 }, { 16, 0x11FF, 3, 4 }, { 16, 0x7FF, 2, 3 }, { 16, 0x13FF, 2, 3 }, { 16, 0x17FF, 2, 3 }, { 16, 0x8FF, 109, 110 }, { 16, 0x9FF, 109, 110 }, { 16, 0xA7F, 4, 5 }, { 1, 0xBFF, 2, 3 }, { 16, 0xBFF, 3, 4 }, { 2, 0xBFF, 3, 4 }, { 16, 0xCFF, 7, 8 }, { 16, 0xDFF, 49, 50 }, { 16, 0xDFF, 255, 254 }, { 16, 0x12FF, 1, 2 }, { 16, 0x15FF, 1, 2 }, { 16, 0x16FF, 1, 2 }, { 16, 0x14FF, 10, 11 }, { 16, 0x18FF, 5, 6 }, { 16, 0x47F, 0x23, 0xA3 }, { 16, 0xEFF, 0x0190, 0x0191 }, { 16, 0xEFF, 0x001E, 0x001D }, { 16, 0xEFF, 0xC78F, 0xC61D }, // 399.99 and 29.99
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (validField (c.model, c.key, c.good)) << std::hex << c.key << " " << c.good;
        EXPECT_FALSE (validField (c.model, c.key, c.bad)) << std::hex << c.key << " " << c.bad;
    }

    // Keys without a rule take anything.
    for (FieldKey key : { 0x13F, 0x140, 0x180, 0xA80, 0xB0FF, 0x19FF })
        EXPECT_TRUE (validField (16, key, 12345)) << std::hex << key;
}

TEST (ValidationTest, TempoWords)
{
    const struct
    {
        // The low 9 bits hold the whole BPM and the upper 7 bits the hundredths. 0xC78F splits
        // into 0x18F = 399 and 0xC78F >> 9 = 99, which is 399.99.
        int word;
        bool valid;
    } cases[] = {
        { 0x0078, true }, // 120.00
        { 0x001E, true }, // 30.00
        { 0x001D, false }, // 29.00
        { 0xC61D, false }, // 29.99
        { 0x0190, true }, // 400.00
        { 0x0191, false },
        { 0x038F, true }, // 399.01
        { 0xC800, false }, // hundredths 100 with whole 0
        { 0xC81E, false }, // whole 30, hundredths 100: only the 0xC7FF rule rejects it
        { 0xC7FF, false }, // 511.99
        { 0xC78F, true }, // 399.99
    };

    for (const auto& c : cases)
        EXPECT_EQ (validTempoWord (c.word), c.valid) << std::hex << c.word;
}

TEST (ValidationTest, SignatureCodes)
{
    // Counting over the whole byte range catches a rule that is too wide or too narrow for codes
    // the table below does not name.
    int valid = 0;
    for (int code = 0; code < 256; ++code)
        valid += validSignatureCode (code) ? 1 : 0;
    EXPECT_EQ (valid, 88);

    const struct
    {
        // Bits 0 to 4 hold the beat count minus 1, bits 5 and 6 pick the unit 2, 4, 8 or 16. 0x63
        // is therefore 3 + 1 = 4 over 16.
        int code;
        bool valid;
    } cases[] = {
        { 0x00, true }, // 1/2
        { 0x23, true }, // 4/4
        { 0x40, false }, // 1/8
        { 0x41, true }, // 2/8
        { 0x61, false }, // 2/16
        { 0x63, true }, // 4/16
        { 0x7F, true }, // 32/16
        { 0xA3, false }, // bit 7
    };

    for (const auto& c : cases)
        EXPECT_EQ (validSignatureCode (c.code), c.valid) << std::hex << c.code;
}

TEST (ValidationTest, PresetEntries)
{
    const struct
    {
        // Bits 0 to 15 are the tempo word and bits 16 to 23 the signature code; both must be valid
        // unless the middle byte is 0xFF, which marks an empty entry. A valid tempo cannot produce
        // that byte, as it would mean 127 hundredths. 0x23001D has a good 4/4 but fails on its
        // tempo.
        int entry;
        bool valid;
    } cases[] = {
        { 0x00FF00, true }, // 00 FF 00: empty
        { 0xFFFFFF, true },
        { 0x250078, true }, // 120.00 BPM, 6/4
        { 0x400078, false }, // 1/8
        { 0x610078, false }, // 2/16
        { 0x630078, true }, // 4/16
        { 0x23001D, false }, // 29.00 BPM
        { 0xA30078, false },
    };

    // Preset keys are 0x10000 plus the slot, so this is slot 7.
    for (const auto& c : cases)
        EXPECT_EQ (validField (16, 0x10007, c.entry), c.valid) << std::hex << c.entry;
}

TEST (ValidationTest, InvalidChangeReportsTheFirstProblemInTableOrder)
{
    auto old = factoryImage (16);
    old[0] = 100; // already invalid
    // Model 1 stops at 2 here, so this is a second bad value. The 1/8 entry in slot 4 is a third,
    // and it also has empty slots before it. Nothing is reported while both images are equal.
    old[11] = 3;
    setFieldValue (old, 0x10004, 0x400078);
    EXPECT_EQ (invalidChange (1, old, old, false), -2);

    // The tempo and preset 0 are both bad, and the tempo key is returned because it comes earlier
    // in the table. Spoiling byte 0 as well moves the answer to 0x0FF.
    auto tempo = factoryImage (16);
    setFieldValue (tempo, 0xEFF, 0x001D);
    setFieldValue (tempo, 0x10000, 0x400078);
    EXPECT_EQ (invalidChange (16, factoryImage (16), tempo, false), 0xEFF);

    auto both = tempo;
    both[0] = 100;
    EXPECT_EQ (invalidChange (16, factoryImage (16), both, false), 0x0FF);

    // Unchanged invalid values pass; the model decides the TAP LED range.
    auto tap = old;
    // Byte 12 goes up to 7, so 5 is a valid edit, and the bad values carried over from old do not
    // block it.
    tap[12] = 5;
    EXPECT_EQ (invalidChange (1, old, tap, false), -2);
    // 2 is in range on model 1, so replacing a bad value with a good one passes too.
    tap[11] = 2;
    tap[12] = 2;
    EXPECT_EQ (invalidChange (1, old, tap, false), -2);
    auto tapUp = factoryImage (1);
    tapUp[11] = 3;
    EXPECT_EQ (invalidChange (1, factoryImage (1), tapUp, false), 0xBFF);
    EXPECT_EQ (invalidChange (16, factoryImage (16), tapUp, false), -2);

    EXPECT_EQ (invalidChange (16, factoryImage (16), withPresets ({ 0, 1 }, 1), false), -2);
}

TEST (ValidationTest, InvalidChangeFindsGaps)
{
    const auto base = factoryImage (16);
    auto gap = withPresets ({ 0, 2 });
    EXPECT_EQ (invalidChange (16, base, gap, false), -1);
    // The last argument relaxes the check of unsupported presets, not the check for gaps.
    EXPECT_EQ (invalidChange (16, base, gap, true), -1);

    ASSERT_TRUE (compactPresets (gap));
    EXPECT_EQ (invalidChange (16, base, gap, false), -2);

    // A gap the device already had, with no preset change at all, is not reported.
    EXPECT_EQ (invalidChange (16, withPresets ({ 0, 2 }), withPresets ({ 0, 2 }), false), -2);

    // The selected preset alone is a preset change, so an old gap shows.
    auto selected = withPresets ({ 0, 2 });
    selected[13] = 2;
    EXPECT_EQ (invalidChange (16, withPresets ({ 0, 2 }), selected, false), -1);

    // No empty entry: no gap.
    auto full = base;
    for (int i = 0; i < presetCount; ++i)
        setFieldValue (full, presetKey (i), 0x230078);
    EXPECT_EQ (invalidChange (16, base, full, false), -2);
}

TEST (ValidationTest, InvalidChangeToleratesOldUnsupportedPresetsByCount)
{
    constexpr int unsupported = 0x400078; // 1/8 cannot exist
    auto old = withPresets ({ 0, 1, 2, 3, 4, 5, 6, 7 });
    setFieldValue (old, 0x10007, unsupported);

    // Slots 0 and 7 trade places. With true the unsupported value is counted over the list, once
    // before and once after, so it passes. With false the slot itself is compared, and slot 0 has
    // gained a bad value.
    auto moved = old;
    setFieldValue (moved, 0x10007, presetEntry (old, 0));
    setFieldValue (moved, 0x10000, unsupported);
    EXPECT_EQ (invalidChange (16, old, moved, true), -2);
    EXPECT_EQ (invalidChange (16, old, moved, false), 0x10000);

    // Now the value occurs twice against once before, so even the count does not excuse it.
    auto copied = old;
    setFieldValue (copied, 0x10000, unsupported);
    EXPECT_EQ (invalidChange (16, old, copied, true), 0x10000);

    // 0x61 is 2/16, a bad value that old does not contain; the different one already in slot 7
    // does not make up for it.
    auto introduced = old;
    setFieldValue (introduced, 0x10003, 0x610078);
    EXPECT_EQ (invalidChange (16, old, introduced, true), 0x10003);
}

TEST (ValidationTest, CompactPresetsKeepsOrderAndSelection)
{
    // Slots 0, 3 and 9 move to 0, 1 and 2, and the selection follows its entry from slot 3 to slot
    // 1.
    auto image = withPresets ({ 0, 3, 9 }, 3);
    const auto before = image;
    ASSERT_TRUE (compactPresets (image));

    EXPECT_EQ (presetEntry (image, 0), presetEntry (before, 0));
    EXPECT_EQ (presetEntry (image, 1), presetEntry (before, 3));
    EXPECT_EQ (presetEntry (image, 2), presetEntry (before, 9));
    for (int i = 3; i < presetCount; ++i)
        EXPECT_EQ (presetEntry (image, i), 0xFFFFFF) << i;
    EXPECT_EQ (image[13], 1);
    // Byte 13 is left out of both ranges because the selection had to change.
    EXPECT_TRUE (std::equal (image.begin(), image.begin() + 13, before.begin()));
    EXPECT_TRUE (std::equal (image.begin() + 14, image.begin() + 26, before.begin() + 14));

    // An entry with only its middle byte 0xFF is empty and is not carried along.
    const struct
    {
        // 5 points at an entry that counts as empty and 60 lies past the last slot, 49, so both
        // end as 255. 9 follows its entry to slot 2.
        int selected;
        int expected;
    } selections[] = { { 5, 255 }, { 255, 255 }, { 60, 255 }, { 9, 2 }, { 0, 0 } };
    for (const auto& s : selections)
    {
        auto other = withPresets ({ 0, 3, 9 }, s.selected);
        setFieldValue (other, 0x10005, 0x23FF00);
        ASSERT_TRUE (compactPresets (other));
        EXPECT_EQ (other[13], s.expected) << s.selected;
        EXPECT_EQ (presetEntry (other, 3), 0xFFFFFF);
    }
}

TEST (ValidationTest, CompactPresetsLeavesGaplessListsAlone)
{
    auto lastEmpty = factoryImage (16);
    for (int i = 0; i < 49; ++i)
        setFieldValue (lastEmpty, presetKey (i), 0x230078);
    lastEmpty[13] = 200; // out of range, but there is nothing to compact

    auto full = lastEmpty;
    // 0x31 is slot 49, the last one, so this list has no empty slot, whereas lastEmpty still ends
    // in one.
    setFieldValue (full, 0x10031, 0x230078);

    // The loop variable is a copy, so it can be handed over for changing while before keeps the
    // expected content. The selections 7 and 200 point at no used preset and still stay as they
    // are.
    for (auto image : { factoryImage (16), withPresets ({ 0, 1, 2 }, 7), lastEmpty, full })
    {
        const auto before = image;
        EXPECT_FALSE (compactPresets (image));
        EXPECT_EQ (image, before);
    }
}
