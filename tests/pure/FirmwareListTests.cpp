/*
 * Feeds canned replies to the release list reading and checks the text it returns and the entries
 * it keeps. CannedFetch and bytesFetch stand in for the network: setDeviceIDAndUpdateList calls
 * the function they supply, which fills a block with the reply and returns a failure text, empty
 * for success. The entries then stand in downloader.versions, newest first, with equal versions in
 * the order listed. Random lists are checked against a slow insertion in referenceList, and
 * CountedEntry measures how the work grows with the list. The last test covers the splitting of
 * one entry into version and hash.
 */
#include <halvora/upgrade/include_halvora_upgrade.h>

#include <gtest/gtest.h>
#include <support/Growth.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>

namespace
{
using Halvora::FirmwareDownloader;

// Sixteen digits four times give 64, the length of a SHA-256 in hex. hashB has the same length but
// other digits, so two entries of one version can be told apart.
const juce::String hashA = juce::String::repeatedString ("0123456789abcdef", 4);
const juce::String hashB = juce::String::repeatedString ("fedcba9876543210", 4);

// A fetch that answers every request with one reply and remembers the request.
struct CannedFetch
{
    // An empty failure text means that the fetch succeeded, so a test of a good reply passes the
    // reply alone.
    explicit CannedFetch (juce::String replyText, juce::String failureText = {})
        : reply (std::move (replyText)), failure (std::move (failureText)) {}

    juce::String reply;
    juce::String failure;
    juce::String requested;
    juce::int64 capSeen = 0;

    // The returned function holds a pointer to this object, so the CannedFetch must outlive each
    // call of it.
    Halvora::FetchFunction function()
    {
        return [this] (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap) {
            requested = url;
            capSeen = cap;
            // The byte count leaves out the closing zero, so the block holds the bare text without
            // a terminator. It is filled even when a failure text is returned with it.
            block.replaceAll (reply.toRawUTF8(), reply.getNumBytesAsUTF8());
            return failure;
        };
    }
};

juce::StringArray versionTexts (const FirmwareDownloader& downloader)
{
    juce::StringArray texts;
    for (const auto& entry : downloader.versions)
        texts.add (entry.text);
    return texts;
}

// The request address is named, so support can tell which server answered.
const juce::String invalidList = "The list downloaded from https://h/fw/?deviceid=16 was invalid - please try again and contact support";

TEST (ReleaseList, RepliesAreParsedOrRefused)
{
    struct Case
    {
        juce::String reply;
        juce::String result;
        juce::StringArray versions;
    };

    // The two rows with four entries list the same versions in different orders and must come out
    // alike: for one number the release precedes beta, and beta precedes alpha. A list with no
    // entries has a message of its own, whereas a separator after the last entry makes the list
    // invalid. In the wrapping rows 4294967302 is 2^32 + 6 and 4294967301 is 2^32 + 5, so a 32-bit
    // reading would see 6 and 5.
    const std::vector<Case> cases {
        { "FWLIST:6.5:" + hashA, "", { "6.5" } },
        { "FWLIST: 6.5-BETA :\t" + hashA.toUpperCase() + "\r\n", "", { "6.5-beta" } },
        { "FWLIST:6.4:" + hashA + ";6.5-beta:" + hashA + ";6.5:" + hashA + ";6.5-alpha:" + hashA, "", { "6.5", "6.5-beta", "6.5-alpha", "6.4" } },
        { "FWLIST:6.5-alpha:" + hashA + ";6.4:" + hashA + ";6.5:" + hashA + ";6.5-beta:" + hashA, "", { "6.5", "6.5-beta", "6.5-alpha", "6.4" } },
        { "FWLIST:", "There seems to be no firmware available for your device Veko II - please contact support", {} },
        { "FWLIST:6.5:" + hashA + ";", invalidList, {} },
        { "fwlist:6.5:" + hashA, invalidList, {} },
        { " FWLIST:6.5:" + hashA, invalidList, {} },
        { "FWLIST:6.5:" + hashA.dropLastCharacters (1), invalidList, {} },
        { "FWLIST:6.5:" + hashA + "0", invalidList, {} },
        { "FWLIST:6.5:" + hashA.replaceSection (10, 1, "g"), invalidList, {} },
        { "FWLIST:6.05:" + hashA, invalidList, {} },
        { "FWLIST:6.5" + hashA, invalidList, {} },
        // Numbers that would wrap into range if read without a bound.
        { "FWLIST:4294967302.5:" + hashA, invalidList, {} },
        { "FWLIST:6.4294967301:" + hashA, invalidList, {} },
        { "<html>Not here</html>", invalidList, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        CannedFetch fetch { c.reply };
        FirmwareDownloader downloader;
        EXPECT_EQ (downloader.setDeviceIDAndUpdateList (16, fetch.function(), "https://h/fw/"), c.result);
        // An empty result means success. The versions column is compared for such rows alone, so
        // in the other rows it is just a filler.
        if (c.result.isEmpty())
        {
            EXPECT_EQ (versionTexts (downloader), c.versions);
        }
    }
}

TEST (ReleaseList, EntriesKeepTheirHashInLowerCaseAndDuplicatesStay)
{
    // The older 6.5 comes both before and after 6.6, and its two entries differ in their hash. The
    // expected order is 6.6, 6.5 with hashA, 6.5 with hashB, which a sort that is not stable could
    // turn round.
    CannedFetch fetch { "FWLIST:6.5:" + hashA.toUpperCase() + ";6.6:" + hashA + ";6.5:" + hashB };
    FirmwareDownloader downloader;
    ASSERT_EQ (downloader.setDeviceIDAndUpdateList (16, fetch.function(), "https://h/fw/"), "");

    ASSERT_EQ (downloader.versions.size(), 3u);
    EXPECT_EQ (downloader.versions[0].text, "6.6");
    EXPECT_EQ (downloader.versions[1].sha, hashA) << "the first 6.5 listed stays first";
    EXPECT_EQ (downloader.versions[2].sha, hashB);
}

TEST (ReleaseList, RequestNamesTheModelAsPassedWithTheListCap)
{
    struct Case
    {
        int passed;
        juce::String query;
        int kept;
        juce::String name;
    };

    for (const auto& c : { Case { 16, "?deviceid=16", 16, "Veko II" }, Case { 1, "?deviceid=1", 1, "Korvelin" },
                           Case { 0, "?deviceid=0", 0, "Invalid" } })
    {
        // A list without entries brings out the message that carries the model name, so one call
        // checks the name, the address and the cap.
        CannedFetch fetch { "FWLIST:" };
        FirmwareDownloader downloader;
        EXPECT_EQ (downloader.setDeviceIDAndUpdateList (c.passed, fetch.function(), "https://h/fw/"),
                   "There seems to be no firmware available for your device " + c.name + " - please contact support");
        EXPECT_EQ (fetch.requested, "https://h/fw/" + c.query);
        // The cap is 1 MiB. It is handed to the fetch function to apply; CannedFetch just records
        // it.
        EXPECT_EQ (fetch.capSeen, 1048576);
        EXPECT_EQ (downloader.deviceID.id, c.kept);
    }
}

TEST (ReleaseList, FetchFailureIsReturnedUnchangedAndEmptiesTheList)
{
    // The list is filled first, so that finding it empty after the failed fetch shows that the old
    // entries were removed.
    CannedFetch good { "FWLIST:6.5:" + hashA };
    FirmwareDownloader downloader;
    ASSERT_EQ (downloader.setDeviceIDAndUpdateList (16, good.function(), "https://h/fw/"), "");

    // The reply is empty too, which would be an invalid list if it were parsed. The failure text
    // must therefore be returned before the reply is looked at.
    CannedFetch failing { "", "The firmware server response is too large." };
    EXPECT_EQ (downloader.setDeviceIDAndUpdateList (1, failing.function(), "https://h/fw/"), "The firmware server response is too large.");
    EXPECT_TRUE (downloader.versions.empty());
    // The new device id is kept although its fetch failed, so the id and the emptied list do not
    // describe different models.
    EXPECT_EQ (downloader.deviceID.id, 1);
}

TEST (ReleaseList, ProductionRequestsGoToTheBuildsServer)
{
    CannedFetch fetch { "FWLIST:" };
    FirmwareDownloader downloader;
    // Without a third argument the default server address is used. The returned text does not
    // matter here, as the address requested is what is checked.
    downloader.setDeviceIDAndUpdateList (16, fetch.function());
    EXPECT_EQ (fetch.requested, juce::String (VekoBuildSettings::firmwareServerRoot) + "?deviceid=16");
}

// A fetch that answers with exactly these bytes, in a block of exactly their size.
Halvora::FetchFunction bytesFetch (const std::string& body)
{
    // The body is captured by value, so a temporary string may be passed. Its size comes from the
    // string rather than from a terminator, so a zero byte inside it is delivered as well.
    return [body] (const juce::String&, juce::MemoryBlock& block, juce::int64) {
        block.replaceAll (body.data(), body.size());
        return juce::String();
    };
}

// Bytes that are not UTF-8 spoil the entry they sit in, and so the list; the
// reading never runs past the block (the sanitizer build checks that).
TEST (ReleaseList, InvalidUtf8MakesTheListInvalid)
{
    const auto hash = hashA.toStdString();
    // \xC3 opens a two-byte character that never ends, and \xC0\x80 is an overlong form of zero.
    // \xE2\x82 lacks its third byte and replaces two digits, so the hash still has 10 + 2 + 52 =
    // 64 bytes and a check of the byte count alone would pass it. The zero byte needs an explicit
    // length, since a plain literal would end there. The last row is valid and shows that a
    // trailing line break is accepted.
    const std::vector<std::pair<std::string, juce::String>> cases {
        { "FWLIST:\xC3", invalidList },
        { "FWLIST:\xDE\xDE\xDE", invalidList },
        { "FWLIST:6.5:" + hash + "\xC3", invalidList },
        { "FWLIST:6.5:" + hash + ";6.4:" + hash.substr (0, 10) + "\xE2\x82" + hash.substr (12), invalidList },
        { "FWLIST:6.5\xC0\x80:" + hash, invalidList },
        { std::string ("FWLIST:6.5:", 11) + hash + std::string ("\0", 1), invalidList },
        { "FWLIST:6.5:" + hash + "\r\n", "" },
    };

    for (const auto& [body, result] : cases)
    {
        // The body is shown in hex because it may not be valid text.
        SCOPED_TRACE (juce::String::toHexString (body.data(), (int) body.size()));
        FirmwareDownloader downloader;
        EXPECT_EQ (downloader.setDeviceIDAndUpdateList (16, bytesFetch (body), "https://h/fw/"), result);
    }
}

//==============================================================================
// The list as the plain reading of its rule makes it: every entry inserted
// after all entries that are not older than it.
std::vector<FirmwareDownloader::FirmwareVersionWithSHA> referenceList (const juce::StringArray& tokens)
{
    std::vector<FirmwareDownloader::FirmwareVersionWithSHA> list;

    for (const auto& token : tokens)
    {
        FirmwareDownloader::FirmwareVersionWithSHA entry;
        // Reading ends at the first bad token, but the entries before it stay. The random test
        // expects the same of downloader.versions.
        if (! entry.initFromStr (token, ":"))
            break;

        size_t position = 0;
        // Stops at the first entry that is older, so an equal one is passed over. With 6.6, 6.5,
        // 6.4 in the list, another 6.5 goes to position 2, behind the first 6.5.
        while (position < list.size() && ! (list[position] < entry))
            ++position;
        list.insert (list.begin() + (std::ptrdiff_t) position, entry);
    }

    return list;
}

TEST (ReleaseList, RandomListsComeOutAsByInsertion)
{
    // The fixed seed makes each run produce the same lists, so a failure can be repeated.
    std::mt19937 random (20261216);
    // Gives 0 to count - 1; count must be above zero.
    const auto pick = [&random] (int count) { return (int) (random() % (unsigned) count); };
    const char* const kinds[] = { "", "-beta", "-alpha", "-BETA" };
    const char* const blanks[] = { "", " ", "\t", "\r\n" };

    for (int round = 0; round < 300; ++round)
    {
        juce::StringArray tokens;
        const int count = pick (40);

        for (int i = 0; i < count; ++i)
        {
            // Few distinct versions, so that equal ones meet; now and then a token that fails.
            const auto version = juce::String (5 + pick (3)) + "." + juce::String (pick (3)) + kinds[pick (4)];
            // The random number is padded to 16 digits and repeated to 64. Differing hashes reveal
            // whether entries of equal version have changed places.
            auto hash = juce::String::toHexString ((juce::int64) random()).paddedLeft ('0', 16).substring (0, 16);
            hash = juce::String::repeatedString (hash, 4);
            if (pick (5) == 0)
                hash = hash.toUpperCase();
            // The added x makes the hash 65 characters long, which spoils the token.
            tokens.add (blanks[pick (4)] + version + blanks[pick (4)] + ":" + hash + (pick (60) == 0 ? "x" : ""));
        }

        const auto reply = "FWLIST:" + tokens.joinIntoString (";");
        SCOPED_TRACE (reply);
        CannedFetch fetch { reply };
        FirmwareDownloader downloader;
        // The returned text is ignored, since a round may hold no tokens or a bad one; the entries
        // kept are compared instead.
        downloader.setDeviceIDAndUpdateList (16, fetch.function(), "https://h/fw/");

        const auto expected = referenceList (tokens);
        // A difference in size must end the test here, because the loop indexes both lists up to
        // expected.size().
        ASSERT_EQ (downloader.versions.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (downloader.versions[i].code, expected[i].code) << i;
            EXPECT_EQ (downloader.versions[i].text, expected[i].text) << i;
            EXPECT_EQ (downloader.versions[i].sha, expected[i].sha) << i;
        }
    }
}

// A release entry that counts every move and copy of an entry.
struct CountedEntry : FirmwareDownloader::FirmwareVersionWithSHA
{
    // Shared by all entries, so it has to be set to zero before each measured reading.
    static inline std::int64_t moves = 0;

    CountedEntry() = default;
    CountedEntry (const CountedEntry& other) : FirmwareVersionWithSHA (other) { ++moves; }
    // Being noexcept lets a growing vector move its entries instead of copying them. Either way
    // each one is counted.
    CountedEntry (CountedEntry&& other) noexcept : FirmwareVersionWithSHA (std::move (other)) { ++moves; }
    CountedEntry& operator= (const CountedEntry& other)
    {
        FirmwareVersionWithSHA::operator= (other);
        ++moves;
        return *this;
    }
    CountedEntry& operator= (CountedEntry&& other) noexcept
    {
        FirmwareVersionWithSHA::operator= (std::move (other));
        ++moves;
        return *this;
    }
};

// A list at its size cap whose every entry is newer than the ones before it
// must be read without shifting the list once per entry: the entries moved
// grow with n log n, so a sixteenth of the list moves about a sixteenth of them
// (a little more for the log), where a shift per entry moves about 1/256.
TEST (ReleaseList, FullSizeListOfAscendingVersionsIsReadWithoutShiftingPerEntry)
{
    const auto ascending = [] (juce::int64 size, int& count) {
        const char* const kinds[] = { "-alpha", "-beta", "" };
        juce::MemoryOutputStream reply;
        reply << "FWLIST:";
        for (count = 0;; ++count)
        {
            // Each minor number takes three entries, alpha, beta and release, and each major
            // number takes 128 minors, so 384 entries. Entry 383 is 0.127, entry 384 is 1.0-alpha
            // and entry 385 is 1.0-beta, each newer than the one before.
            const auto entry = juce::String (count > 0 ? ";" : "") + juce::String (count / 384) + "." + juce::String (count / 3 % 128)
                               + kinds[count % 3] + ":" + hashA;
            // Returns before an entry that would pass the size, so count is then exactly the
            // number of entries written.
            if (reply.getDataSize() + entry.getNumBytesAsUTF8() > (size_t) size)
                return reply.toString();
            reply << entry;
        }
    };

    int sixteenthCount = 0, count = 0;
    const auto sixteenth = ascending (Halvora::FetchCap::releaseList / 16, sixteenthCount);
    const auto full = ascending (Halvora::FetchCap::releaseList, count);
    const auto movesReading = [] (const juce::String& reply) {
        std::vector<CountedEntry> entries;
        CountedEntry::moves = 0;
        // The prefix is cut off first, as readNewestFirst is given the entries alone.
        EXPECT_TRUE (Halvora::readNewestFirst (reply.fromFirstOccurrenceOf ("FWLIST:", false, false), entries));
        // With a > b as the order, the check fails when an entry is newer than its predecessor;
        // equal neighbours are allowed.
        EXPECT_TRUE (std::is_sorted (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a > b; }));
        return (double) CountedEntry::moves;
    };
    const auto sixteenthMoves = movesReading (sixteenth);
    const auto fullMoves = movesReading (full);
    std::cout << "[ measure  ] " << count << " entries moved " << fullMoves << " times, " << sixteenthCount << " entries "
              << sixteenthMoves << " times: " << fullMoves / sixteenthMoves << " times the moves\n";
    EXPECT_LT (fullMoves / sixteenthMoves, VekoTest::linearFactor16);

    // The downloader reads its list the same way.
    CannedFetch fetch { full };
    FirmwareDownloader downloader;
    ASSERT_EQ (downloader.setDeviceIDAndUpdateList (16, fetch.function(), "https://h/fw/"), "");
    // No entry may be lost at the full size, which sortedness alone would not show.
    ASSERT_EQ (downloader.versions.size(), (size_t) count);
    EXPECT_TRUE (std::is_sorted (downloader.versions.begin(), downloader.versions.end(), [] (const auto& a, const auto& b) { return a > b; }));
}

TEST (VersionWithSHA, SplitsAtTheLastSeparator)
{
    FirmwareDownloader::FirmwareVersionWithSHA entry;
    // The separator also occurs inside the version, before beta. Splitting at the last one works
    // because a hex hash contains no dash.
    EXPECT_TRUE (entry.initFromStr ("6.5-beta-" + hashA, "-"));
    EXPECT_EQ (entry.text, "6.5-beta");
    EXPECT_TRUE (entry.beta);

    FirmwareDownloader::FirmwareVersionWithSHA noSeparator;
    // A failed reading must also leave the entry invalid, not just return false.
    EXPECT_FALSE (noSeparator.initFromStr (hashA, ":"));
    EXPECT_FALSE (noSeparator.isValid());
}
}
