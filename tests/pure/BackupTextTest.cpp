/*
 * Checks the text form of a settings backup (a header line, a line of hex payload and a SHA-256
 * line) against literal texts, by decoding the payload again and by timing. The payload is the
 * 176-byte settings image, then an optional two-byte delay, then optional 16-bit samples, low byte
 * first; a preset backup holds just the 150 preset bytes. The recovery tests save a snapshot with
 * saveRecovery and read the file back from disk. They share one folder under the user's
 * application data and delete from it, so they must not run at the same time.
 */
#include <config/BackupText.h>

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <support/Growth.h>

#include <iostream>

#include <string>

using namespace VekoConfig;

// The expected checksums were computed with sha256sum on hand-made files.
namespace
{
// Bytes 0 to 24 of the image as hex. Byte 25, the format, is left out because backupText sets it
// itself, so the expected texts add "04" or "05" after this head.
const std::string factoryHead16 = "01020404230101000102000102007800000000000001010100";
const std::string factoryHead1 = "01020404230101000102000102007800000000000000000100";
// 150 bytes of 0xff. With the 25 head bytes and the format byte they complete the image: 25 + 1 +
// 150 = 176.
const std::string emptyPresets (300, 'f');

// Gives the four slots different ramps, so that swapped slots or shifted samples show up. Values
// run from -32768 (slot 0, sample 0) to 3000 + 28665 - 32768 = -1103 (slot 3, sample 4095), so the
// modulo never wraps.
std::array<StoredClick, 4> patternSounds()
{
    std::array<StoredClick, 4> sounds;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4096; ++i)
            sounds[(size_t) k].samples[(size_t) i] = static_cast<std::int16_t> ((k * 1000 + i * 7) % 65536 - 32768);
    return sounds;
}

// Empty tokens are kept, so a text that ends in a line feed gives one more, empty, entry. Index 0
// is the header, 1 the hex payload, 2 the checksum.
juce::StringArray linesOf (const juce::String& text)
{
    return juce::StringArray::fromTokens (text, "\n", "");
}

juce::File recoveryFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Halvora/Veko Config Tool/Recovery");
}

// The delay is stored whatever the format is, which lets a test pair a delay with a format that
// has no room for it.
Snapshot deviceSnapshot (int format, int delay)
{
    Snapshot snapshot;
    snapshot.model = 16;
    snapshot.firmware = 0x0305;
    snapshot.image = factoryImage (16);
    snapshot.image[25] = static_cast<std::uint8_t> (format);
    snapshot.out2Delay = delay;
    return snapshot;
}
}

TEST (BackupTextTest, FixedTexts)
{
    // The 9 must not reach the text: without a delay the format byte is written as 4. The preset
    // value 0x230078 lands in bytes 26 to 28, low byte first, as 78 00 23, and leaves 147 bytes of
    // ff behind it.
    auto tagged = factoryImage (16);
    tagged[25] = 9;
    setFieldValue (tagged, 0x10000, 0x230078);

    const struct
    {
        const char* name;
        juce::String text;
        std::string expected;
    } cases[] = {
        { "empty preset list of a Korvelin draft",
          backupText (1, factoryImage (1), true, true, nullptr, std::nullopt),
          "VekoConfig 1 presets 1 4 draft\n" + emptyPresets + "\n"
                                                              "72a231bc72a89484f6bdf76b5f95ce6acdea47af0f6120dabaca33f97df31f81\n" },
        { "preset lists ignore sounds and delay",
          backupText (1, factoryImage (1), true, true, nullptr, -5),
          "VekoConfig 1 presets 1 4 draft\n" + emptyPresets + "\n"
                                                              "72a231bc72a89484f6bdf76b5f95ce6acdea47af0f6120dabaca33f97df31f81\n" },
        { "saved settings with a delay of -5",
          backupText (16, factoryImage (16), false, false, nullptr, -5),
          "VekoConfig 1 settings 16 5 saved\n" + factoryHead16 + "05" + emptyPresets + "fbff\n"
                                                                                       "b91a16e60c9646bfb24a416ac23bc63f2fc6ea2f720134b64582a1c4b1e976dc\n" },
        { "draft settings without a delay get format 4",
          backupText (16, tagged, false, true, nullptr, std::nullopt),
          "VekoConfig 1 settings 16 4 draft\n" + factoryHead16 + "04" + "780023" + std::string (294, 'f') + "\n"
                                                                                                            "d0a6363ce07c9724e74333be09ca584b9706babfb9f01891d7a260f77ca82e18\n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.text.toStdString(), c.expected) << c.name;

    // Sounds passed along with a preset backup must change nothing, not even the version in the
    // header.
    const auto sounds = patternSounds();
    EXPECT_EQ (backupText (1, factoryImage (1), true, true, &sounds, std::nullopt),
               backupText (1, factoryImage (1), true, true, nullptr, std::nullopt));
}

TEST (BackupTextTest, SettingsWithSoundsAndDelay)
{
    const auto sounds = patternSounds();
    const auto text = backupText (1, factoryImage (1), false, true, &sounds, 999);
    const auto lines = linesOf (text);

    ASSERT_EQ (lines.size(), 4); // three lines and the empty rest after the last line feed
    // The version is 2 because sounds are included, and the format is 5 because a delay is.
    EXPECT_EQ (lines[0], "VekoConfig 2 settings 1 5 draft");
    // 176 image bytes + 2 delay bytes + 4 x 4096 x 2 sample bytes = 32946 bytes, at two hex digits
    // each.
    EXPECT_EQ (lines[1].length(), 65892);
    // 999 is 0x03E7 and is written as e7 03. The first sample, -32768, is 0x8000 and is written as
    // 00 80.
    EXPECT_TRUE (lines[1].startsWith (factoryHead1 + "05" + emptyPresets + "e703" + "0080"));
    EXPECT_TRUE (lines[1].containsOnly ("0123456789abcdef"));
    EXPECT_EQ (lines[2], "d85e2447c1e2017778575b6a8fae760ca0627e335ef4c66f0c2d9eb2c348f6b3");
    EXPECT_TRUE (lines[3].isEmpty());

    // Leaving out the delay takes two bytes, so four digits, from the payload; the samples move up
    // and no filler takes its place.
    EXPECT_EQ (linesOf (backupText (1, factoryImage (1), false, true, &sounds, std::nullopt))[1].length(), 65888);
}

// The text with the sounds, about 145 times the bytes of one without, takes
// less than that many times the time: the call's own fixed costs are small
// beside the bytes, so linear work gives at most about the byte ratio (a third
// of it under a sanitizer on a busy core), and a payload grown a sample at a
// time, copied whole wherever the allocator moves it, gives several times it.
TEST (BackupTextTest, TheTextGrowsNoFasterThanItsBytes)
{
    const auto sounds = patternSounds();
    const auto image = factoryImage (16);
    juce::String small, large;
    const auto growth = VekoTest::growth ([&] { small = backupText (16, image, false, false, nullptr, -5); },
                                          [&] { large = backupText (16, image, false, false, &sounds, -5); });
    // 65991 characters against 455, so a ratio near 145.
    const auto bytes = (double) large.length() / (double) small.length();
    std::cout << "[ measure  ] " << bytes << " times the bytes: " << growth << " times the time\n";
    EXPECT_GT (bytes, 100.0);
    EXPECT_LT (growth, bytes);
}

TEST (BackupTextTest, PayloadRoundTrip)
{
    auto image = factoryImage (16);
    // Neighbouring bytes differ, so a moved or dropped byte is noticed. Byte 25 becomes 936 mod
    // 256 = 168, which the text must replace with 5.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t> (i * 37 + 11);
    auto sounds = patternSounds();
    // Breaks the ramp at the last sample of slot 2, so the end of a slot is checked with a value
    // of its own, ff ff.
    sounds[2].samples[4095] = -1;

    const auto lines = linesOf (backupText (16, image, false, false, &sounds, -999));
    juce::MemoryBlock payload;
    payload.loadFromHexString (lines[1]);
    ASSERT_EQ (payload.getSize(), 32946u);

    const auto* bytes = static_cast<const std::uint8_t*> (payload.getData());
    for (size_t i = 0; i < image.size(); ++i)
        EXPECT_EQ (bytes[i], i == 25 ? 5 : image[i]) << "byte " << i;

    // The delay follows the 176 image bytes directly. The cast to 16 bits restores the sign:
    // 0xFC19 reads as -999.
    EXPECT_EQ (static_cast<std::int16_t> (bytes[176] | (bytes[177] << 8)), -999);

    for (size_t slot = 0; slot < 4; ++slot)
        for (size_t i = 0; i < 4096; ++i)
        {
            // Samples start after image and delay, at 176 + 2, and a slot takes 4096 x 2 = 8192
            // bytes. The last sample starts at 178 + 24576 + 8190 = 32944 and so ends with the
            // payload.
            const auto at = 178 + slot * 8192 + i * 2;
            ASSERT_EQ (static_cast<std::int16_t> (bytes[at] | (bytes[at + 1] << 8)), sounds[slot].samples[i])
                << "slot " << slot << " sample " << i;
        }

    // The checksum covers the first two lines with their line feeds.
    const auto signedPart = (lines[0] + "\n" + lines[1] + "\n").toStdString();
    EXPECT_EQ (lines[2], juce::SHA256 (signedPart.data(), signedPart.size()).toHexString());
}

TEST (BackupTextTest, RecoveryFilesUseCrlfAndTheDeviceFormat)
{
    // Only format 5 carries the delay into the file. The snapshot with format 9 also holds a
    // delay, 7, yet is written as format 4 without it.
    const struct
    {
        int format;
        int delay;
        std::string tail;
    } cases[] = {
        { 5, -5, "05" + emptyPresets + "fbff" },
        { 4, -5, "04" + emptyPresets },
        { 9, 7, "04" + emptyPresets },
    };

    for (const auto& c : cases)
    {
        const auto snapshot = deviceSnapshot (c.format, c.delay);
        // The file name holds the time to the second. The clock may tick during the save, so the
        // name may match the time taken before it or the one after it.
        const auto before = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M%S");
        const juce::File file (saveRecovery (snapshot));
        const auto after = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M%S");
        ASSERT_TRUE (file.existsAsFile()) << c.format;
        EXPECT_EQ (file.getParentDirectory(), recoveryFolder());
        EXPECT_TRUE (file.getFileName() == "Before apply " + before + ".veko"
                     || file.getFileName() == "Before apply " + after + ".veko")
            << file.getFileName();

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (file.loadFileAsData (onDisk));
        const auto raw = onDisk.toString();
        const auto expected = backupText (16, snapshot.image, false, false, nullptr,
                                          c.format == 5 ? std::optional<int> (c.delay) : std::nullopt);

        // The checksum is still that of the text with plain line feeds: the line ends are
        // converted after it was computed, so a reader has to undo that before checking it.
        EXPECT_EQ (raw, expected.replace ("\n", "\r\n")) << c.format;
        EXPECT_NE (raw, expected);
        EXPECT_TRUE (raw.startsWith ("VekoConfig 1 settings 16 " + juce::String (c.format == 5 ? 5 : 4) + " saved\r\n"));
        EXPECT_TRUE (linesOf (expected)[1].endsWith (c.tail)) << c.format;
        // Without this, the next case could save within the same second, get a numbered name and
        // fail the name check.
        file.deleteFile();
    }
}

TEST (BackupTextTest, RecoveryFilesInOneSecondDoNotCollide)
{
    // Start without older files, so that a "(2)" found below comes from this test's own saves.
    recoveryFolder().deleteRecursively();

    // Three quick saves span at most one second boundary, so two share a name.
    juce::StringArray paths;
    for (int i = 0; i < 3; ++i)
    {
        auto snapshot = deviceSnapshot (4, 0);
        // Marks each snapshot with its number, so a save that overwrote an earlier file is found
        // by content as well as by path.
        snapshot.image[0] = static_cast<std::uint8_t> (i);
        paths.add (saveRecovery (snapshot));
    }

    // The saves must return three different paths; a repeated one would shrink the list. The order
    // stays, so entry i still belongs to save i.
    paths.removeDuplicates (false);
    ASSERT_EQ (paths.size(), 3);

    bool bracketed = false;
    for (int i = 0; i < 3; ++i)
    {
        const juce::File file (paths[i]);
        ASSERT_TRUE (file.existsAsFile());
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        juce::MemoryBlock payload;
        // Cuts out the second line, the hex payload, between the first two CRLF pairs.
        payload.loadFromHexString (data.toString().fromFirstOccurrenceOf ("\r\n", false, false).upToFirstOccurrenceOf ("\r\n", false, false));
        EXPECT_EQ (static_cast<const std::uint8_t*> (payload.getData())[0], i) << paths[i];
        bracketed = bracketed || file.getFileName().contains ("(2)");
    }

    EXPECT_TRUE (bracketed);
    recoveryFolder().deleteRecursively();
}

TEST (BackupTextTest, RecoveryFolderThatCannotBeMade)
{
    // A plain file takes the place of the recovery folder's parent, so creating the folder fails.
    // The level above must exist for the file to be written, and a folder left there by earlier
    // tests must go first.
    const auto blocker = recoveryFolder().getParentDirectory();
    blocker.getParentDirectory().createDirectory();
    blocker.deleteRecursively();
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder belongs"));

    // An empty path is how saveRecovery reports failure, and it must leave the file in its way
    // alone.
    EXPECT_TRUE (saveRecovery (deviceSnapshot (4, 0)).isEmpty());
    EXPECT_TRUE (blocker.existsAsFile());

    // Later saves need a folder at this path again.
    blocker.deleteFile();
}
