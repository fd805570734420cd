/*
 * Pins down the 176-byte settings image: factory contents, access to single fields by key, preset
 * counting, and the merge of a device's image with the tool's. Bytes 0 to 25 hold settings, and 50
 * presets of three bytes follow from byte 26. Expected values are written out as bytes, so a
 * change of layout shows up here.
 */
#include <config/SettingsImage.h>

#include <gtest/gtest.h>

using namespace VekoConfig;

namespace
{
// The values wrap at 256, but 7 is odd, so all 176 bytes differ and a byte copied to the wrong
// place is noticed.
SettingsImage countingImage()
{
    SettingsImage image {};
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t> (i * 7 + 3);
    return image;
}
}

TEST (SettingsImageTest, FactoryImages)
{
    const auto korvelin = factoryImage (1);
    const auto veko = factoryImage (16);

    const std::uint8_t head[] = { 0x01, 0x02, 0x04, 0x04, 0x23, 0x01, 0x01, 0x00, 0x01, 0x02, 0x00, 0x01, 0x02,
                                  0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x04 };
    for (size_t i = 0; i < std::size (head); ++i)
        EXPECT_EQ (veko[i], head[i]) << "byte " << i;

    for (size_t i = 26; i < 176; ++i)
        EXPECT_EQ (veko[i], 0xFF) << "byte " << i;

    EXPECT_EQ (korvelin[21], 0);
    EXPECT_EQ (korvelin[22], 0);

    auto differences = 0;
    // Counts differing bytes: 21 and 22 are 1 for model 16 and 0 for model 1, and nothing else may
    // differ.
    for (size_t i = 0; i < 176; ++i)
        differences += korvelin[i] != veko[i];
    EXPECT_EQ (differences, 2);

    EXPECT_EQ (factoryImage (2), veko);
}

// In a table key the low byte is the mask and the part above it the byte index: 0x13F reads byte
// 1, and 0xC5 & 0x3F is 0x05. Key 0xEFF covers two bytes, low first: 1E C8 gives 0xC81E. Preset 49
// starts at 26 + 3 * 49 = 173.
TEST (SettingsImageTest, FieldValuesAreMaskedNotShifted)
{
    SettingsImage image {};
    image[1] = 0xC5;
    image[2] = 0x73;
    image[4] = 0xA3;
    image[14] = 0x1E;
    image[15] = 0xC8;
    image[26 + 3 * 49] = 0x78;
    image[27 + 3 * 49] = 0x00;
    image[28 + 3 * 49] = 0x23;

    const struct
    {
        FieldKey key;
        int value;
    } cases[] = {
        { 0x13F, 0x05 },
        { 0x140, 0x40 },
        { 0x180, 0x80 },
        { 0x20F, 0x03 },
        { 0x2F0, 0x70 },
        { 0x47F, 0x23 },
        { 0xEFF, 0xC81E },
        { 0x10031, 0x230078 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fieldValue (image, c.key), c.value) << std::hex << c.key;
}

TEST (SettingsImageTest, SettingFieldChangesOnlyItsBits)
{
    auto image = countingImage();
    const auto before = image;

    // The value is given in place, as 0x90 and not 9. Byte 2 was 0x11 and becomes 0x91.
    ASSERT_TRUE (setFieldValue (image, 0x2F0, 0x90));
    EXPECT_EQ (image[2], (before[2] & 0x0F) | 0x90);

    ASSERT_TRUE (setFieldValue (image, 0x47F, 0xFF));
    EXPECT_EQ (image[4], (before[4] & 0x80) | 0x7F);

    ASSERT_TRUE (setFieldValue (image, 0xEFF, 0xC81E));
    EXPECT_EQ (image[14], 0x1E);
    EXPECT_EQ (image[15], 0xC8);

    // Preset 2 occupies bytes 26 + 3 * 2 = 32 to 34, lowest byte first.
    ASSERT_TRUE (setFieldValue (image, 0x10002, 0x630190));
    EXPECT_EQ (image[32], 0x90);
    EXPECT_EQ (image[33], 0x01);
    EXPECT_EQ (image[34], 0x63);

    for (size_t i : { 0u, 1u, 3u, 5u, 13u, 16u, 25u, 31u, 35u, 175u })
        EXPECT_EQ (image[i], before[i]) << "byte " << i;
}

TEST (SettingsImageTest, UnknownKeysReadZeroAndWriteNothing)
{
    auto image = countingImage();
    const auto before = image;

    // Past the image, beside the table, past the presets, and the summary key.
    for (FieldKey key : { 0xB0FF, 0x19FF, 0x10032, -1, 0x0EFF + 0x100, 0x1AFF, 0x47F | 0x80, 0xFFFFF, 0x0FFFF })
    {
        // A plausible byte index is not enough: 0x4FF names byte 4 with a mask the table lacks,
        // and 0x0FFF names the upper half of a two-byte field.
        EXPECT_EQ (fieldValue (image, key), 0) << std::hex << key;
        EXPECT_FALSE (setFieldValue (image, key, 0x7FFFFFFF)) << std::hex << key;
        EXPECT_FALSE (isKnownKey (key)) << std::hex << key;
    }

    EXPECT_EQ (image, before);

    for (auto key : fields)
        EXPECT_TRUE (isKnownKey (key));
    EXPECT_TRUE (isKnownKey (0x10000));
    EXPECT_TRUE (isKnownKey (0x10031));
}

TEST (SettingsImageTest, PresetCountsLookAtTheMiddleByte)
{
    auto image = factoryImage (16);
    EXPECT_EQ (storedPresets (image), 0);
    EXPECT_EQ (reachablePresets (image), 0);

    setFieldValue (image, 0x10000, 0xFF0078); // 78 00 FF: used
    setFieldValue (image, 0x10001, 0x23FF00); // 00 FF 23: empty
    setFieldValue (image, 0x10002, 0x230078);
    EXPECT_FALSE (presetEmpty (image, 0));
    EXPECT_TRUE (presetEmpty (image, 1));
    // Presets 0 and 2 are stored, but the gap at 1 ends the reachable run after one.
    EXPECT_EQ (storedPresets (image), 2);
    EXPECT_EQ (reachablePresets (image), 1);

    for (int i = 0; i < presetCount; ++i)
        setFieldValue (image, presetKey (i), 0x230078);
    EXPECT_EQ (storedPresets (image), 50);
    EXPECT_EQ (reachablePresets (image), 50);
}

TEST (SettingsImageTest, MergeKeepsTheDeviceOwnedBits)
{
    auto device = countingImage();
    device[4] = 0xA3;
    device[25] = 5;

    auto tool = factoryImage (16);
    tool[4] = 0x24;
    tool[13] = 7;

    const auto merged = mergeFields (device, tool);

    // Bit 7 comes from the device and the rest from the tool: (0xA3 & 0x80) | 0x24 is 0xA4.
    EXPECT_EQ (merged[4], 0xA4);
    EXPECT_EQ (merged[25], 5);
    EXPECT_EQ (merged[13], 7);

    for (size_t i = 0; i < 176; ++i)
        if (i != 4 && i != 25)
        {
            EXPECT_EQ (merged[i], tool[i]) << "byte " << i;
        }

    // The argument order matters: the other way round the tool image keeps its own format byte.
    EXPECT_EQ (mergeFields (tool, device)[25], 4);
    EXPECT_EQ (mergeFields (tool, device)[4], 0x23);
}
