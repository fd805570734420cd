/*
 * Checks the texts shown for stored settings and the way back from a typed tempo to its word. A
 * field key and a model select a list of value and text pairs, and stored values are named from an
 * image that holds known, unknown and empty ones. A preset name joins the tempo and signature
 * texts. Keys without a list get an empty one, and a value without a text of its own is shown as a
 * stored number.
 */
#include <config/Vocabulary.h>

#include <gtest/gtest.h>

using namespace VekoConfig;

TEST (VocabularyTest, ParseBpm)
{
    const struct
    {
        // The whole part is required and may have a leading zero. A point with nothing after it is
        // fine, a third decimal is not. Blanks are dropped at the ends but refused inside.
        const char* text;
        // The decimals are read by position: .5 gives 50 hundredths and .05 gives 5, stored from
        // bit 9 up. -1 cannot be mistaken for a word, since no word is negative.
        int word;
    } cases[] = {
        { "120", 0x0078 },
        { "120.5", 0x0078 | (50 << 9) },
        { " 99.99\t", 99 | (99 << 9) },
        { "98.05", 98 | (5 << 9) },
        { "400", 0x0190 },
        { "400.00", 0x0190 },
        { "30", 0x001E },
        { "030.", 0x001E },
        { "", -1 },
        { ".5", -1 },
        { "1200", -1 },
        { "30.123", -1 },
        { "29.99", -1 },
        { "400.01", -1 },
        { "12a", -1 },
        { "-40", -1 },
        { "+120", -1 },
        { "120.5.1", -1 },
        { "1 20", -1 },
        { "99999999999999999999", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseBpm (c.text), c.word) << c.text;
}

TEST (VocabularyTest, BpmText)
{
    const struct
    {
        // Hundredths above 99 carry into the whole part: 120 | (127 << 9) is 120 + 1.27 = 121.27,
        // printed although it is no valid tempo. 98.05 must keep its zero, because 98.5 would
        // parse back as 50 hundredths.
        int word;
        const char* text;
    } cases[] = {
        { 0x0078, "120.00" },
        { 98 | (5 << 9), "98.05" },
        { 120 | (127 << 9), "121.27" },
        { 0x001E, "30.00" },
        { 0x0190, "400.00" },
        { 0, "0.00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bpmText (c.word), c.text) << std::hex << c.word;

    // Every valid word survives the text round trip.
    for (int word : { 0x001E, 0x0078, 0xC78F, 0x0190, 99 | (1 << 9) })
        EXPECT_EQ (parseBpm (bpmText (word)), word) << std::hex << word;
}

TEST (VocabularyTest, ChoiceListSizesAndEnds)
{
    const struct
    {
        FieldKey key;
        // 0xBFF appears twice because model 1 stops at 2 while model 16 also offers 3.
        Model model;
        // Size and both ends together expose a dropped or doubled entry. 0x0FF has 0 to 63 plus
        // 240, which makes 65; 0x5FF has 0 to 11 without 3, plus 240, which makes 12.
        size_t size;
        int firstValue;
        const char* firstText;
        // The last value need not be the greatest: 0x2F0 ends with 0x90 although 0xA0 is in its
        // list too.
        int lastValue;
        const char* lastText;
    } cases[] = {
        { 0x0FF, 16, 65, 0, "Off", 240, "Send sync to another Veko" },
        { 0x13F, 16, 64, 0, "Off", 63, "U.4 - Custom Sound" },
        { 0x140, 16, 2, 0, "Same as other beats", 0x40, "U.3 - Custom Sound" },
        { 0x180, 16, 2, 0, "Same as other beats", 0x80, "U.4 - Custom Sound" },
        { 0x2F0, 16, 11, 0x00, "Auto (beat -12 dB)", 0x90, "9" },
        { 0x3F0, 16, 11, 0x00, "Auto (beat -18 dB)", 0x90, "9" },
        { 0x47F, 16, 88, 0x00, "1/2", 0x7F, "32/16" },
        { 0x5FF, 16, 12, 0, "Off", 240, "Sync from another Veko" },
        { 0x6FF, 16, 4, 0, "Off", 3, "MIDI Out 2" },
        { 0x7FF, 16, 3, 0, "Always on", 2, "DIN Sync" },
        { 0x8FF, 16, 110, 0, "Off", 109, "Pulse every 99 bars" },
        { 0x9FF, 1, 110, 0, "Off", 109, "Pulse every 99 bars" },
        { 0xA7F, 16, 5, 0, "Off", 4, "When muted" },
        { 0xA80, 16, 2, 0, "Tempo", 0x80, "Song position" },
        { 0xBFF, 1, 3, 0, "Off", 2, "High" },
        { 0xBFF, 16, 4, 0, "Off", 3, "Follow mute" },
        { 0xCFF, 16, 8, 0, "1", 7, "8" },
        { 0x10FF, 16, 4, 0, "Mute / Unmute", 3, "Preset" },
        { 0x11FF, 16, 4, 0, "Off", 3, "Preset" },
        { 0x12FF, 16, 2, 0, "Momentary / Sustain", 1, "Latching" },
        { 0x13FF, 16, 3, 0, "Normal", 2, "Follow MIDI Out 1, including queued starts" },
        { 0x14FF, 16, 11, 0, "Off", 10, "9-bar count-in" },
        { 0x15FF, 16, 2, 0, "Play both MIDI outputs", 1, "Play MIDI Out 1" },
        { 0x16FF, 16, 2, 0, "Mute / Unmute", 1, "Play MIDI Out 2" },
        { 0x17FF, 16, 3, 0, "Off", 2, "Follow play" },
        { 0x18FF, 16, 6, 0, "1x", 5, "1/8" },
    };

    for (const auto& c : cases)
    {
        const auto list = choicesFor (c.key, c.model);
        // front and back are undefined on an empty list, so a wrong size has to end the test here.
        ASSERT_EQ (list.size(), c.size) << std::hex << c.key;
        EXPECT_EQ (list.front().first, c.firstValue) << std::hex << c.key;
        EXPECT_EQ (list.front().second, c.firstText) << std::hex << c.key;
        EXPECT_EQ (list.back().first, c.lastValue) << std::hex << c.key;
        EXPECT_EQ (list.back().second, c.lastText) << std::hex << c.key;
    }

    // An empty list does not mean that there is no text: valueName still describes 0xDFF and
    // 0xEFF, and -1 is the key of its preset summary.
    for (FieldKey key : { 0x20F, 0x30F, 0xDFF, 0xEFF, 0x10000, 0xB0FF, -1 })
        EXPECT_TRUE (choicesFor (key, 16).empty()) << std::hex << key;
}

TEST (VocabularyTest, ChoiceListTextsInTheMiddle)
{
    const struct
    {
        FieldKey key;
        // Index and value part ways where a list has holes or an order of its own: 0x5FF skips 3,
        // so index 3 holds 4, and 0x2F0 puts 0xA0 second. In 0x47F, 2/8 sits at 64 and 4/16 at 80,
        // 16 entries later.
        size_t index;
        // Some values are offsets: in 0x8FF, 12 means 2 bars and the last value, 109, means 99
        // bars, so the value is the bar count plus 10. In 0x14FF it is the bar count plus 1.
        int value;
        const char* text;
    } cases[] = {
        { 0x0FF, 1, 1, "1 - Built-in Sound" },
        { 0x0FF, 59, 59, "59 - Built-in Sound" },
        { 0x0FF, 60, 60, "U.1 - Custom Sound" },
        { 0x2F0, 1, 0xA0, "Off" },
        { 0x2F0, 2, 0x10, "1" },
        { 0x5FF, 3, 4, "1 PPQ" },
        { 0x8FF, 11, 11, "Reset pulse" },
        { 0x8FF, 12, 12, "Pulse every 2 bars" },
        { 0x14FF, 2, 2, "1-bar count-in" },
        { 0x47F, 32, 0x20, "1/4" },
        { 0x47F, 64, 0x41, "2/8" },
        { 0x47F, 80, 0x63, "4/16" },
    };

    for (const auto& c : cases)
    {
        const auto list = choicesFor (c.key, 16);
        ASSERT_LT (c.index, list.size());
        EXPECT_EQ (list[c.index].first, c.value) << std::hex << c.key << " #" << c.index;
        EXPECT_EQ (list[c.index].second, c.text) << std::hex << c.key << " #" << c.index;
    }

    EXPECT_EQ (signatureText (0x23), "4/4");
    // Bit 7 is ignored when printing, although 0xA3 is not a valid code.
    EXPECT_EQ (signatureText (0xA3), "4/4");
}

TEST (VocabularyTest, ValueNames)
{
    auto image = factoryImage (16);
    // 0x5FF has no entry for 3, so the number itself is shown. The same 3 in byte 11 has a name on
    // model 16 and none on model 1.
    image[5] = 3;
    image[11] = 3;
    // One byte carries two fields: the high nibble 0x90 reads as "9" and the low nibble 9 as
    // "Off". In byte 3 the low nibble 0 reads as "1".
    image[2] = 0x99;
    image[3] = 0x00;
    image[13] = 255;
    setFieldValue (image, 0xEFF, 98 | (5 << 9));
    setFieldValue (image, 0x10000, 0x230078);
    // 1/8 is unsupported, yet the slot is in use and counts as stored, so the summary says 2. Slot
    // 3 has 0xFF in its middle byte and counts as empty.
    setFieldValue (image, 0x10001, 0x400078);
    setFieldValue (image, 0x10003, 0x00FF00);

    const struct
    {
        // 0x10032 is slot 50, one past the last, and is therefore not treated as a preset.
        FieldKey key;
        Model model;
        const char* text;
    } cases[] = {
        { 0x5FF, 16, "Stored value 3" },
        { 0xBFF, 16, "Follow mute" },
        { 0xBFF, 1, "Stored value 3" },
        { 0x20F, 16, "Off" },
        { 0x30F, 16, "1" },
        { 0x2F0, 16, "9" },
        { 0xDFF, 16, "None" },
        { 0xEFF, 16, "98.05 BPM" },
        { 0x47F, 16, "4/4" },
        { 0x10000, 16, "120.00 BPM, 4/4" },
        { 0x10001, 16, "Preset (unsupported value)" },
        { 0x10002, 16, "Empty" },
        { 0x10003, 16, "Empty" },
        { 0x140, 16, "Same as other beats" },
        { -1, 16, "2 stored, 2 reachable" },
        { 0xB0FF, 16, "Stored value 0" },
        { 0x10032, 16, "Stored value 0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (valueName (c.key, image, c.model), c.text) << std::hex << c.key;

    // The image counts slots from 0, the text from 1.
    image[13] = 4;
    EXPECT_EQ (valueName (0xDFF, image, 16), "Slot 5");

    EXPECT_EQ (valueName (-1, factoryImage (1), 1), "0 stored, 0 reachable");

    // Slot 1 is empty, so the preset in slot 2 is stored but not reachable: the reachable ones end
    // at the first empty slot.
    auto gap = factoryImage (16);
    setFieldValue (gap, 0x10000, 0x230078);
    setFieldValue (gap, 0x10002, 0x230078);
    EXPECT_EQ (valueName (-1, gap, 16), "2 stored, 1 reachable");
}
