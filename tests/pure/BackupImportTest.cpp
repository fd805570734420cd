/*
 * Checks how backup files become settings images, in the steps the code takes: readBackupFile
 * reads a bounded number of bytes, backupTextFromBytes decodes them by their byte-order mark, and
 * parseBackup turns them into a backup or a failure text. Prepared fixture files cover whole
 * backups, while texts built in the tests cover line ends, encodings and size limits. The parser
 * also takes a draft image, which supplies what a preset list does not contain.
 */
#include <config/BackupImport.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace VekoConfig;

// The files in the fixture folder were written and checksummed by hand
// (sha256sum); see its README.
namespace
{
juce::File fixture (const char* name)
{
    return juce::File (VEKO_TEST_FIXTURES).getChildFile ("backups").getChildFile (name);
}

// Goes straight to the parser, so the rules for reading files play no part. Model 16 and its
// factory image are used unless a test passes its own draft.
BackupImport parseBytes (const std::string& bytes, bool presets, const SettingsImage& draft = factoryImage (16))
{
    return parseBackup (bytes.data(), bytes.size(), presets, 16, draft);
}

// Reads through readBackupFile, so the size limit applies to fixtures too. A missing fixture gives
// no bytes and therefore a failure text from the parser.
BackupImport parseFile (const char* name, bool presets, const SettingsImage& draft = factoryImage (16))
{
    const auto bytes = readBackupFile (fixture (name));
    return parseBackup (bytes.getData(), bytes.getSize(), presets, 16, draft);
}

std::string fileText (const char* name)
{
    return fixture (name).loadFileAsString().toStdString();
}

// ASCII text as a text editor saves it in UTF-16, with its byte-order mark.
juce::MemoryBlock utf16 (const std::string& text, bool bigEndian)
{
    // Writes the mark as FE FF for big-endian and FF FE for little-endian, then two bytes a
    // character: 'A' becomes 00 41 or 41 00. A text of n characters gives 2n + 2 bytes.
    juce::MemoryOutputStream out;
    out.writeByte (bigEndian ? '\xFE' : '\xFF');
    out.writeByte (bigEndian ? '\xFF' : '\xFE');
    for (char c : text)
        bigEndian ? out.writeShortBigEndian (c) : out.writeShort (c);
    return out.getMemoryBlock();
}

// Returns the lines without their ends, also removing a CR before the LF, so that a test can join
// them with ends of its own. The text must hold at least three lines: after the last one, end is
// npos and start wraps to 0.
std::vector<std::string> threeLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i)
    {
        const auto end = text.find ('\n', start);
        auto line = text.substr (start, end - start);
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back (line);
        start = end + 1;
    }
    return lines;
}

// The first fixture's settings: factory Veko II with a few fields and three presets.
SettingsImage firstFixtureImage()
{
    auto image = factoryImage (16);
    image[0] = 5;
    image[11] = 3;
    // The selected preset is stored counting from zero, so 1 selects the second one.
    image[13] = 1;
    image[14] = 0x8C;
    // Three presets of three bytes each, written one after the other from firstPresetByte.
    const std::uint8_t presets[] = { 0x78, 0x00, 0x23, 0x5A, 0x00, 0x22, 0xB4, 0x00, 0x25 };
    std::copy (std::begin (presets), std::end (presets), image.begin() + firstPresetByte);
    return image;
}
}

TEST (BackupImportTest, HandMadeFilesDecode)
{
    // Four files hold the same settings in different encodings and line ends, and must give the
    // same image. They carry neither sounds nor a delay, and those must be reported as absent, not
    // as zero.
    const auto expected = firstFixtureImage();
    for (const char* name : { "settings-v1-format4-saved.veko", "settings-bom-crlf.veko", "settings-utf16le.veko",
                              "settings-utf16be.veko" })
    {
        SCOPED_TRACE (name);
        const auto result = parseFile (name, false);
        ASSERT_TRUE (result.backup.has_value()) << result.failure;
        EXPECT_EQ (result.backup->model, 16);
        EXPECT_EQ (result.backup->image, expected);
        EXPECT_FALSE (result.backup->hasSounds);
        EXPECT_FALSE (result.backup->out2Delay.has_value());
        EXPECT_FALSE (result.backup->presets);
    }

    const auto withSounds = parseFile ("settings-v2-sounds-delay.veko", false);
    ASSERT_TRUE (withSounds.backup.has_value()) << withSounds.failure;
    // The second file differs from the first image in byte 25 only; its sounds and delay are
    // returned beside the image, not in it.
    auto format5 = expected;
    format5[25] = 5;
    EXPECT_EQ (withSounds.backup->image, format5);
    EXPECT_EQ (withSounds.backup->out2Delay, std::optional<int> (-35));
    ASSERT_TRUE (withSounds.backup->hasSounds);
    const auto& sounds = withSounds.backup->sounds;
    EXPECT_EQ (sounds[0].state, ClickState::custom);
    EXPECT_EQ (sounds[1].state, ClickState::empty);
    EXPECT_EQ (sounds[2].state, ClickState::silent);
    EXPECT_EQ (sounds[3].state, ClickState::custom);
    // The fixture's samples follow a formula, so single values prove position and sign. For the
    // last sample of the first sound, 4095 * 37 = 151515, modulo 2000 is 1515, less 1000 is 515.
    // Checking index 4095 shows that the sound was decoded to its end.
    EXPECT_EQ (sounds[0].samples[1], 37 - 1000);
    EXPECT_EQ (sounds[0].samples[4095], (4095 * 37) % 2000 - 1000);
    EXPECT_EQ (sounds[3].samples[0], 7 - 15000);
    EXPECT_EQ (sounds[3].samples[4095], (4095 * 13 + 7) % 30000 - 15000);

    // One delay byte in whole milliseconds: 0x63 is 99 ms, 0x9c is -100 ms.
    const auto legacy = parseFile ("settings-legacy-delay-990.veko", false);
    ASSERT_TRUE (legacy.backup.has_value()) << legacy.failure;
    EXPECT_EQ (legacy.backup->out2Delay, std::optional<int> (990));
    EXPECT_EQ (parseFile ("settings-legacy-delay-minus1000.veko", false).failure,
               "The backup contains an invalid MIDI Out 2 delay.");
}

TEST (BackupImportTest, Utf16BackupOfTheLargestContentImports)
{
    // Sounds, a two-byte delay and CRLF line ends: the longest text a settings backup can have.
    const auto text = fileText ("settings-v2-sounds-delay.veko");
    // createTempFile only picks an unused name; the folder exists once createDirectory has run.
    const auto folder = juce::File::createTempFile ("backup-utf16");
    ASSERT_TRUE (folder.createDirectory());
    for (bool bigEndian : { false, true })
    {
        SCOPED_TRACE (bigEndian ? "UTF-16BE" : "UTF-16LE");
        const auto bytes16 = utf16 (text, bigEndian);
        const auto file = folder.getChildFile ("utf16.veko");
        ASSERT_TRUE (file.replaceWithData (bytes16.getData(), bytes16.getSize()));
        // Makes sure the case is a real one: the file is larger than the plain limit, so it can be
        // read only if the limit for UTF-16 is wider.
        EXPECT_GT (file.getSize(), backupFileLimit);

        const auto bytes = readBackupFile (file);
        const auto result = parseBackup (bytes.getData(), bytes.getSize(), false, 16, factoryImage (16));
        ASSERT_TRUE (result.backup.has_value()) << result.failure;
        // The same content read from the original fixture is the reference, so the encoding must
        // make no difference.
        EXPECT_EQ (result.backup->image, parseFile ("settings-v2-sounds-delay.veko", false).backup->image);
        EXPECT_TRUE (result.backup->hasSounds);
        EXPECT_EQ (result.backup->out2Delay, std::optional<int> (-35));
    }
    folder.deleteRecursively();
}

TEST (BackupImportTest, PresetListsReplaceOnlyThePresetsAndPackGaps)
{
    // The draft selects preset 10, which the packing moves to 3.
    auto draft = factoryImage (16);
    // Byte 0 is not part of the presets and differs from the factory value in the fixtures, so it
    // shows whether the draft's settings survive. Byte 13 counts from zero, hence 9 for preset 10.
    draft[0] = 7;
    draft[13] = 9;

    const auto plain = parseFile ("presets.vekopresets", true, draft);
    ASSERT_TRUE (plain.backup.has_value()) << plain.failure;
    auto expected = draft;
    const std::uint8_t presets[] = { 0x78, 0x00, 0x23, 0x5A, 0x00, 0x22, 0xB4, 0x00, 0x25 };
    std::copy (std::begin (presets), std::end (presets), expected.begin() + firstPresetByte);
    // No gap: the selection is taken as it stands, even past the used presets.
    EXPECT_EQ (plain.backup->image, expected);
    EXPECT_TRUE (plain.backup->presets);
    EXPECT_FALSE (plain.backup->hasSounds);

    const auto packed = parseFile ("presets-gap.vekopresets", true, draft);
    ASSERT_TRUE (packed.backup.has_value()) << packed.failure;
    // Everything else equals the result without a gap; just the selection follows its preset, from
    // index 9 to index 2.
    expected[13] = 2;
    EXPECT_EQ (packed.backup->image, expected);
}

TEST (BackupImportTest, LineEndsAndTrailingWhiteSpace)
{
    // The lines come from a fixture that is known to parse, so a refused case is due to the line
    // ends or blanks added here. LF, CR and CRLF each count as one end, and white space is
    // tolerated only after the third line.
    const auto lines = threeLines (fileText ("settings-v1-format4-saved.veko"));
    // The NUL case builds its last character with std::string (1, '\0'), because appending a
    // literal would stop at the NUL and add nothing.
    const struct
    {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        { "LF", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", true },
        { "CRLF", lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n", true },
        { "lone CR", lines[0] + "\r" + lines[1] + "\r" + lines[2] + "\r", true },
        { "mixed, no end", lines[0] + "\r\n" + lines[1] + "\r" + lines[2], true },
        { "trailing white space", lines[0] + "\n" + lines[1] + "\n" + lines[2] + " \t\r\n\n\n ", true },
        { "empty line inside", lines[0] + "\n\n" + lines[1] + "\n" + lines[2] + "\n", false },
        { "CR CR is two ends", lines[0] + "\r\r" + lines[1] + "\n" + lines[2] + "\n", false },
        { "blank at the end of line 1", lines[0] + " \n" + lines[1] + "\n" + lines[2] + "\n", false },
        { "leading blank", " " + lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", false },
        { "NUL after the text", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + std::string (1, '\0'), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = parseBytes (c.text, false);
        EXPECT_EQ (result.backup.has_value(), c.accepted) << result.failure;
    }
}

TEST (BackupImportTest, ByteOrderMarksDecodeAsTheFrameworkReaderDoes)
{
    const struct
    {
        const char* name;
        // Kept as a vector so that the length is passed along; the UTF-16 cases contain zero
        // bytes, which would end a C string.
        std::vector<std::uint8_t> bytes;
        juce::String text;
    } cases[] = {
        { "UTF-8 mark", { 0xEF, 0xBB, 0xBF, 'A', 'b' }, "Ab" },
        { "UTF-16LE, odd byte dropped", { 0xFF, 0xFE, 'A', 0, 'b', 0, 'c' }, "Ab" },
        { "UTF-16BE", { 0xFE, 0xFF, 0, 'A', 0, 'b' }, "Ab" },
        { "UTF-16 surrogate pair", { 0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00 }, juce::String::charToString (0x1F600) },
        { "UTF-16 unpaired surrogate", { 0xFF, 0xFE, 0x00, 0xD8, 'A', 0 }, juce::String::charToString (0xFFFD) + "A" },
        { "no mark, invalid UTF-8", { 'A', 0xC0, 'b' }, "A" + juce::String::charToString (0xFFFD) + "b" },
        { "mark alone", { 0xFF, 0xFE }, "" },
    };
    // In the surrogate case D83D gives 3D * 400 = F400 and DE00 gives 200, all hexadecimal; with
    // 10000 added that is 1F600. A lone surrogate or an invalid byte becomes FFFD, and the
    // character after it is kept.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (backupTextFromBytes (c.bytes.data(), c.bytes.size()), c.text);
    }
}

TEST (BackupImportTest, FileReadIsBoundedAndOnlyOfRegularFiles)
{
    const auto folder = juce::File::createTempFile ("backup-read");
    ASSERT_TRUE (folder.createDirectory());

    // The limit is inclusive, so one file has exactly that many bytes and the other one more.
    const auto atLimit = folder.getChildFile ("limit.veko");
    const auto overLimit = folder.getChildFile ("over.veko");
    ASSERT_TRUE (atLimit.replaceWithText (juce::String::repeatedString ("a", (int) backupFileLimit)));
    ASSERT_TRUE (overLimit.replaceWithText (juce::String::repeatedString ("a", (int) backupFileLimit + 1)));
    const auto pipe = folder.getChildFile ("pipe.veko");
    // A named pipe with no writer would block an ordinary open for reading, so the reader has to
    // recognise it by its type.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_EQ (readBackupFile (atLimit).getSize(), (std::size_t) backupFileLimit);
    // Each of these would otherwise be read whole, wait for a writer or never end.
    for (const auto& refused : { overLimit, folder, folder.getChildFile ("missing.veko"), pipe, juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (refused.getFullPathName());
        // A refusal is reported as an empty block, with no distinction between too large, missing
        // and not a regular file.
        EXPECT_EQ (readBackupFile (refused).getSize(), 0u);
    }

    // A UTF-16 file may hold as many characters as a UTF-8 one: two bytes each after the mark.
    for (bool bigEndian : { false, true })
    {
        SCOPED_TRACE (bigEndian ? "UTF-16BE" : "UTF-16LE");
        const auto atUtf16Limit = folder.getChildFile ("utf16-limit.veko");
        const auto overUtf16Limit = folder.getChildFile ("utf16-over.veko");
        const auto at = utf16 (std::string ((std::size_t) backupFileLimit, 'a'), bigEndian);
        const auto over = utf16 (std::string ((std::size_t) backupFileLimit + 1, 'a'), bigEndian);
        ASSERT_TRUE (atUtf16Limit.replaceWithData (at.getData(), at.getSize()));
        ASSERT_TRUE (overUtf16Limit.replaceWithData (over.getData(), over.getSize()));
        // Twice the limit plus the two bytes of the mark is still accepted; one more character,
        // two bytes, is refused.
        EXPECT_EQ (readBackupFile (atUtf16Limit).getSize(), (std::size_t) backupFileLimit * 2 + 2);
        EXPECT_EQ (readBackupFile (overUtf16Limit).getSize(), 0u);
    }

    // Refused files are tested first for the model, so they report the missing lines.
    EXPECT_EQ (parseBackup (nullptr, 0, false, 16, factoryImage (16)).failure, "This is not a supported settings backup.");

    folder.deleteRecursively();
}
