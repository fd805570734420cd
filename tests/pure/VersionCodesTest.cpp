/*
 * Checks how texts turn into numbers and back: firmware versions packed into a 16-bit code, device
 * names, dotted version comparison, leading integers and a checksum over 32-bit words. For
 * firmware versions the code leads, and the text and the beta and alpha flags are derived from it
 * on loading and copying. Oversized numbers must saturate, since wrapping at 32 bits would turn
 * nonsense into a plausible version. Unusable input ends in a fixed result, such as 0xFFFF or
 * device id 0, or leaves the object as it was.
 */
#include <halvora/core/include_halvora_core.h>
#include <halvora/upgrade/include_halvora_upgrade.h>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using Halvora::FirmwareVersion;

TEST (FirmwareVersionTest, DefaultIsInvalid)
{
    const FirmwareVersion version;
    EXPECT_EQ (version.code, 0xFFFF);
    EXPECT_EQ (version.text, "Invalid firmware");
    EXPECT_FALSE (version.beta);
    EXPECT_FALSE (version.alpha);
    EXPECT_FALSE (version.isValid());
}

TEST (FirmwareVersionTest, StringToBlob)
{
    const struct
    {
        // This conversion is lenient about the suffix: an unknown one such as -x is dropped and
        // the version counts as a release.
        const char* text;
        // Bits 0 to 6 hold the minor number, bits 7 to 13 the major number and bits 14 and 15 the
        // kind. 6.5 is 6 * 128 + 5 = 0x0305, beta adds 0x4000 and alpha 0x8000. Both numbers
        // therefore end at 127, and 0xFFFF is kept for invalid.
        int code;
    } cases[] = {
        { "6.5", 0x0305 },
        { "6.5-beta", 0x4305 },
        { "6.5-alpha", 0x8305 },
        { "6.5-x", 0x0305 },
        { "6.5-alphabeta", 0x4305 }, // beta wins when both appear
        { "0.0", 0x0000 },
        { "127.127", 0x3FFF },
        { "6", 0xFFFF },
        { "128.0", 0xFFFF },
        { "6.128", 0xFFFF },
        { "-1.5", 0xFFFF },
        { "99999999999999999999.5", 0xFFFF }, // saturates instead of wrapping
        { "4294967302.5", 0xFFFF }, // would wrap to 6 in 32 bits
        { "6.4294967301", 0xFFFF },
        { "", 0xFFFF },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FirmwareVersion::versionStringToBlob (c.text), c.code) << c.text;
}

TEST (FirmwareVersionTest, BlobToString)
{
    EXPECT_EQ (FirmwareVersion::versionBlobToString (0x0305), "6.5");
    EXPECT_EQ (FirmwareVersion::versionBlobToString (0x4305), "6.5-beta");
    EXPECT_EQ (FirmwareVersion::versionBlobToString (0x8305), "6.5-alpha");
    // Both kind bits are set, which has no suffix, so the plain version is printed. 0xFFFF has the
    // same kind bits and is told apart by its full value.
    EXPECT_EQ (FirmwareVersion::versionBlobToString (0xC305), "6.5");
    EXPECT_EQ (FirmwareVersion::versionBlobToString (0xFFFF), "Invalid firmware");
}

TEST (FirmwareVersionTest, InitFromBlob)
{
    FirmwareVersion version;
    version.initFromBlob (0x4305);
    EXPECT_EQ (version.code, 0x4305);
    EXPECT_EQ (version.text, "6.5-beta");
    EXPECT_TRUE (version.beta);
    EXPECT_FALSE (version.alpha);

    // Kind bits 3 have no text of their own: nothing changes.
    version.initFromBlob (0xC305);
    EXPECT_EQ (version.code, 0x4305);
    EXPECT_EQ (version.text, "6.5-beta");

    // 0x8400 is the alpha bit plus 8 * 128 + 0. The beta flag left from the earlier load has to be
    // cleared.
    version.initFromBlob (0x8400);
    EXPECT_EQ (version.text, "8.0-alpha");
    EXPECT_TRUE (version.alpha);
    EXPECT_FALSE (version.beta);

    // The kind bits are 3 here too, but this code is not ignored: it resets the object to the
    // invalid state.
    version.initFromBlob (0xFFFF);
    EXPECT_EQ (version.code, 0xFFFF);
    EXPECT_EQ (version.text, "Invalid firmware");
    EXPECT_FALSE (version.alpha);
}

// Apart from case and outer spaces, a text has to be the one its own code would print. 6.05 parses
// as 6.5 and prints as 6.5, so it does not match. "Invalid firmware" is refused as well, although
// it is the text of 0xFFFF.
TEST (FirmwareVersionTest, InitFromStrAcceptsOnlyCanonicalTexts)
{
    const struct
    {
        const char* text;
        bool accepted;
        int code;
        const char* canonical;
    } cases[] = {
        { "6.5", true, 0x0305, "6.5" },
        { " 6.5-BETA ", true, 0x4305, "6.5-beta" },
        { "6.5-alpha", true, 0x8305, "6.5-alpha" },
        { "127.127", true, 0x3FFF, "127.127" },
        { "6.05", false, 0, "" },
        { "6.5-rc", false, 0, "" },
        { "6.5-beta2", false, 0, "" },
        { "6.5-x", false, 0, "" },
        { "7", false, 0, "" },
        { "128.0", false, 0, "" },
        { "+6.5", false, 0, "" },
        { "6.5.1", false, 0, "" },
        { "Invalid firmware", false, 0, "" },
    };

    for (const auto& c : cases)
    {
        FirmwareVersion version;
        // 0x0102 is 2 * 128 + 2, version 2.2. Starting from a valid value shows that a refused
        // text leaves the code and text untouched instead of resetting them.
        version.initFromBlob (0x0102);
        EXPECT_EQ (version.initFromStr (c.text), c.accepted) << c.text;

        if (c.accepted)
        {
            EXPECT_EQ (version.code, c.code) << c.text;
            EXPECT_EQ (version.text, c.canonical) << c.text;
        }
        else
        {
            EXPECT_EQ (version.code, 0x0102) << c.text;
            EXPECT_EQ (version.text, "2.2") << c.text;
        }
    }

    EXPECT_EQ (FirmwareVersion ("6.5-beta").code, 0x4305);
    // A constructor cannot return false, so a refused text shows as the default 0xFFFF.
    EXPECT_EQ (FirmwareVersion ("6.05").code, 0xFFFF);
}

TEST (FirmwareVersionTest, CopiesRederiveTextFromCode)
{
    FirmwareVersion source ("6.5-beta");
    // Text and flags are open members that can drift away from the code, and a copy must not carry
    // the drift along. The code is still 0x4305, so copies read 6.5-beta with alpha false.
    source.text = "tampered";
    source.alpha = true;

    const FirmwareVersion copy (source);
    EXPECT_EQ (copy.text, "6.5-beta");
    EXPECT_FALSE (copy.alpha);

    FirmwareVersion assigned ("7.0");
    assigned = source;
    EXPECT_EQ (assigned.code, 0x4305);
    EXPECT_EQ (assigned.text, "6.5-beta");
    EXPECT_TRUE (assigned.beta);
    EXPECT_FALSE (assigned.alpha);
}

TEST (FirmwareVersionTest, OrderPutsAlphaBeforeBetaBeforeRelease)
{
    // Raw codes do not sort this way: 6.5-alpha is 0x8305 and 6.5 is 0x0305, yet alpha has to come
    // first. 10.0 at the end catches a comparison by text, which would put it before 6.4.
    const std::vector<const char*> ascending { "6.4", "6.5-alpha", "6.5-beta", "6.5", "6.6-alpha",
                                               "6.9", "7.0-alpha", "7.0-beta", "7.0", "7.1", "10.0" };

    // Going through all 11 * 11 ordered pairs also compares each version with an equal one, where
    // < must be false and == true.
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = 0; j < ascending.size(); ++j)
        {
            const FirmwareVersion a (ascending[i]), b (ascending[j]);
            EXPECT_EQ (a < b, i < j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ (a == b, i == j) << ascending[i] << " vs " << ascending[j];
        }
}

TEST (DeviceIDTest, FromNumber)
{
    // 1 and 16 are known ids and are kept; 2 and -16 fall back to 0.
    EXPECT_EQ (Halvora::DeviceID (1).id, 1);
    EXPECT_EQ (Halvora::DeviceID (16).id, 16);
    EXPECT_EQ (Halvora::DeviceID (2).id, 0);
    EXPECT_EQ (Halvora::DeviceID (-16).id, 0);

    const struct
    {
        int id;
        const char* name;
        const char* word;
    } names[] = {
        { 1, "Korvelin", "korvelin" }, { 16, "Veko II", "veko2" }, { 7, "Invalid", "invalid" }
    };

    for (const auto& n : names)
    {
        EXPECT_EQ (Halvora::DeviceID (n.id).displayName(), n.name);
        EXPECT_EQ (Halvora::DeviceID (n.id).fileWord(), n.word);
    }
}

TEST (DeviceIDTest, UpdateFromText)
{
    const struct
    {
        // The accepted spellings are the display name, its upper-case form and the file word.
        // "korvelin" passes as a file word, while "veko ii" is none of these.
        const char* text;
        int id;
    } cases[] = {
        { "Veko II", 16 },
        { "veko2", 16 },
        { "  VEKO II  ", 16 },
        { "Korvelin", 1 },
        { "KORVELIN", 1 },
        { "korvelin", 1 },
        { "Korvelin II", 0 },
        { "veko ii", 0 },
        { "Veko", 0 },
        { "", 0 },
    };

    for (const auto& c : cases)
    {
        // Starting at 16 shows that an unknown text sets the id to 0 instead of keeping the old
        // one.
        Halvora::DeviceID device (16);
        device.update (c.text);
        EXPECT_EQ (device.id, c.id) << c.text;
    }
}

TEST (VersionCheckerTest, CompareVersions)
{
    const struct
    {
        // Parts are compared as numbers, so 1.10 is above 1.9. Missing and empty parts count as 0,
        // which makes 1..2 equal to 1.0.2, and letters after the digits are ignored.
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        { "1.0", "1.0.0", 0 },
        { "1.0.1", "1.0", 1 },
        { "1.0", "1.0.1", -1 },
        { "1.10", "1.9", 1 },
        { "", "0", 0 },
        { "2", "1.99", 1 },
        { "1..2", "1.0.2", 0 },
        { "1.1a", "1.1", 0 },
        { " 1.2", "1.2", 0 },
        { "99999999999999999999", "2147483647", 0 }, // saturates
        { "4294967297", "2", 1 }, // would wrap to 1 in 32 bits
    };

    for (const auto& c : cases)
        EXPECT_EQ (Halvora::VersionChecker::compareVersions (c.a, c.b), c.result) << c.a << " vs " << c.b;
}

// A sign needs a digit right after it, so "- 5" gives 0. Where atoi leaves overflow undefined,
// this stops at the int limits, and the negative limit lies one further out than the positive one.
TEST (TextNumbersTest, ParsesLeadingDigitsLikeAtoi)
{
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        { "42", 42 },
        { "  42abc", 42 },
        { "\t\n-17x", -17 },
        { "+8", 8 },
        { "", 0 },
        { "abc", 0 },
        { "- 5", 0 },
        { "007", 7 },
        { "2147483647", INT_MAX },
        { "-2147483648", INT_MIN },
        { "2147483648", INT_MAX },
        { "-2147483649", INT_MIN },
        { "123456789012345678901234567890", INT_MAX },
        { "-99999999999999999999999", INT_MIN },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Halvora::parseLeadingInt (c.text), c.value) << c.text;
}

TEST (CRC32Test, WordwiseJamCrc)
{
    // The register starts with all bits set and is not inverted at the end, so empty input returns
    // the start value.
    EXPECT_EQ (Halvora::CRC32::calculate ({}), 0xFFFFFFFFu);

    // Zero bytes must still change the result; with a start value of 0 they would go unnoticed.
    const std::uint32_t zero[] = { 0 };
    EXPECT_EQ (Halvora::CRC32::calculate (zero), 0xDEBB20E3u);

    // "abcd" as one little-endian word.
    const std::uint32_t abcd[] = { 0x64636261u };
    EXPECT_EQ (Halvora::CRC32::calculate (abcd), 0x127D32EEu);

    // The complement of the common CRC-32 of "12345678" (0x9AE0DAAF, from zlib).
    const std::uint32_t digits[] = { 0x34333231u, 0x38373635u };
    EXPECT_EQ (Halvora::CRC32::calculate (digits), ~0x9AE0DAAFu);
}
