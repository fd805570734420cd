/*
 * Tests how custom firmware file names are decoded and how the links of a server's listing page
 * become a sorted list without duplicates. The name tests come first, because the listing tests
 * build their pages from such names and tell the results apart by file name. Hand-written pages
 * cover order, quoting, blanks, link length and broken bytes, and random pages are compared with a
 * simple reference built in this code. Two timing tests read inputs of one size and a sixteenth of
 * it and limit how much the time may grow.
 */
#include <halvora/upgrade/include_halvora_upgrade.h>

#include <gtest/gtest.h>
#include <support/Growth.h>

#include <cstring>
#include <iostream>
#include <random>
#include <string>

namespace
{
using Halvora::CustomFirmware;
using Halvora::DeviceID;

// Sixteen hex digits four times make the 64 characters that a name must carry. The digits are
// lower case, which is also the form expected in a decoded entry's sha.
const juce::String hash = juce::String::repeatedString ("0123456789abcdef", 4);
// The trailing slash matters: cutting this prefix off an absolute link must leave the bare file
// name.
const juce::String folder = "https://downloads.example/firmware/";

// Each refused row differs from an accepted name in one respect, such as the case of the prefix or
// extension, a hash of 63 or 65 digits, a path or query part, or a device id that does not fit the
// prefix. A change that loosens one part of the grammar therefore fails under its own trace.
TEST (CustomFilename, OnlyTheExactGrammarDecodes)
{
    struct Case
    {
        juce::String name;
        int deviceId;
        bool decodes;
    };

    const std::vector<Case> cases {
        { "veko2-6.5-" + hash + ".fw", 16, true },
        { "veko2-6.5-beta-" + hash + ".fw", 16, true },
        { "veko2-6.5-BETA-" + hash + ".fw", 16, true },
        { "veko2-6.5-" + hash.toUpperCase() + ".fw", 16, true },
        { "korvelin-6.4-" + hash + ".fw", 1, true },
        { "korvelin-6.4-" + hash + ".fw", 16, false },
        { "veko2-6.5-" + hash + ".fw", 0, false },
        { "VEKO2-6.5-" + hash + ".fw", 16, false },
        { "veko2-6.5-" + hash + ".FW", 16, false },
        { "veko2-6.5_x-" + hash + ".fw", 16, false },
        { "veko2-6.5-" + hash + "/.fw", 16, false },
        { "../veko2-6.5-" + hash + ".fw", 16, false },
        { "veko2-6.5-" + hash + ".fw?x=1", 16, false },
        { "veko2-6.5-%2e" + hash + ".fw", 16, false },
        { "veko2-6.5-" + hash.dropLastCharacters (1) + ".fw", 16, false },
        { "veko2-6.5-" + hash + "0.fw", 16, false },
        { "veko2-6.5-rc-" + hash + ".fw", 16, false },
        { "veko2-6.05-" + hash + ".fw", 16, false },
        { "veko2-" + hash + ".fw", 16, false },
        { "veko2-.fw", 16, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + " for " + juce::String (c.deviceId));
        CustomFirmware entry;
        // This marker shows whether a refused name leaves the entry alone; it must still be there
        // after a failed decode.
        entry.fileName = "untouched";
        EXPECT_EQ (Halvora::decodeCustomFilename (c.name, DeviceID (c.deviceId), entry), c.decodes);
        if (c.decodes)
        {
            EXPECT_EQ (entry.fileName, c.name);
            // The row with the upper-case hash is compared with the lower-case constant too, so
            // decoding has to lower the sha while fileName keeps the spelling of the link.
            EXPECT_EQ (entry.sha, hash);
            EXPECT_EQ (entry.deviceID.id, c.deviceId);
        }
        else
            EXPECT_EQ (entry.fileName, "untouched");
    }
}

// The suffix is matched without regard to case and comes out in lower case: "BETA" in the name
// becomes "6.5-beta" in the version text.
TEST (CustomFilename, VersionIsReadFromTheName)
{
    CustomFirmware entry;
    ASSERT_TRUE (Halvora::decodeCustomFilename ("veko2-6.5-BETA-" + hash + ".fw", DeviceID (16), entry));
    EXPECT_EQ (entry.version.text, "6.5-beta");
    EXPECT_EQ (entry.version.code, 0x4305);
}

// Reduces a list to its file names in list order, so that one comparison checks content, order and
// duplicates together.
juce::StringArray namesOf (const std::vector<CustomFirmware>& list)
{
    juce::StringArray names;
    for (const auto& entry : list)
        names.add (entry.fileName);
    return names;
}

TEST (CustomListing, LinksAreCollectedOnceAndOrderedNewestFirstThenByName)
{
    const auto a65 = "veko2-6.5-" + hash + ".fw";
    const auto b65 = "veko2-6.5-" + hash.toUpperCase() + ".fw"; // sorts before a65 (upper case first)
    const auto beta = "veko2-6.5-beta-" + hash + ".fw";
    const auto alpha66 = "veko2-6.6-alpha-" + hash + ".fw";

    const auto page = "<html><body>\n"
                      "<a href=\""
                      + a65 + "\">a</a>\n"
                              "<a HREF = '"
                      + beta + "'>beta</a>\n"
                               "<a href=\""
                      + folder + alpha66 + "\">absolute</a>\n"
                                           "<a href=\""
                      + folder + a65 + "\">same file again</a>\n"
                                       "<a href=\"korvelin-6.4-"
                      + hash + ".fw\">other model</a>\n"
                               "<a href=\"https://elsewhere.example/firmware/"
                      + a65 + "\">other site</a>\n"
                              "<a href=\"/firmware/"
                      + a65 + "\">path</a>\n"
                              "<a href=\""
                      + b65 + "\">b</a>\n"
                              "</body></html>";

    const auto list = Halvora::parseCustomFirmwareList (page, DeviceID (16), folder);
    EXPECT_EQ (namesOf (list), (juce::StringArray { alpha66, b65, a65, beta }));

    // The same page is read for other devices: id 0 matches none of its names, and id 1 gets just
    // the korvelin file that id 16 leaves out.
    EXPECT_TRUE (Halvora::parseCustomFirmwareList (page, DeviceID (0), folder).empty());
    EXPECT_EQ (namesOf (Halvora::parseCustomFirmwareList (page, DeviceID (1), folder)),
               (juce::StringArray { "korvelin-6.4-" + hash + ".fw" }));
}

TEST (CustomListing, LinksOfUpTo256CharactersBetweenEitherQuoteAreTaken)
{
    const auto name = "veko2-6.5-" + hash + ".fw";
    const auto folderOfLength = [&name] (int linkLength) {
        // The subtracted text is the fixed part of the link with the padding left out, hence its
        // double slash. For 256 characters: 256 - 77 for the name - 28 for the fixed part leaves
        // 151 letters of padding.
        const auto padding = linkLength - name.length() - (int) std::strlen ("https://d.example//firmware/");
        return "https://d.example/" + juce::String::repeatedString ("d", padding) + "/firmware/";
    };

    for (const auto& [length, taken] : { std::pair { 256, true }, std::pair { 257, false } })
    {
        SCOPED_TRACE (length);
        const auto longFolder = folderOfLength (length);
        ASSERT_EQ ((longFolder + name).length(), length);
        // The link opens with a double quote and closes with a single one, so the two need not
        // match. The long folder is passed as the base too, which leaves the length as the sole
        // difference between the two cases.
        const auto list = Halvora::parseCustomFirmwareList ("<a href=\"" + longFolder + name + "'>", DeviceID (16), longFolder);
        EXPECT_EQ (list.size(), taken ? 1u : 0u);
    }
}

// A listing is the server's text: however many blanks stand around "=", the
// scan takes them and does not run out of stack.
TEST (CustomListing, LongRunsOfBlanksAroundTheEqualsSignAreScanned)
{
    const auto first = "veko2-6.5-" + hash + ".fw";
    // This valid link follows each page under test. It has to be found even where the first link
    // is refused, which shows that the scan goes on after a failed match.
    const auto later = "<a href=\"veko2-6.4-" + hash + ".fw\">later</a>";
    const auto blanks = [] (const char* blank) { return juce::String::repeatedString (blank, 500000); };

    // The first row puts half a million blanks on each side of the equals sign. The last two rows
    // are refused for their form: one has no equals sign, the other no quotes around the name.
    const std::vector<std::pair<juce::String, bool>> cases {
        { "<a href" + blanks (" ") + "=" + blanks ("\n") + "\"" + first + "\">", true },
        { "<a HREF\t=\r\n'" + first + "'>", true },
        { "<a href" + blanks ("\t") + "\"" + first + "\">", false },
        { "<a href=" + blanks (" ") + first + ">", false },
    };

    for (const auto& [page, taken] : cases)
    {
        // The trace is cut to 40 characters because some of these pages are longer than half a
        // million.
        SCOPED_TRACE (page.substring (0, 40));
        const juce::String laterName = "veko2-6.4-" + hash + ".fw";
        const auto expected = taken ? juce::StringArray (first, laterName) : juce::StringArray (laterName);
        EXPECT_EQ (namesOf (Halvora::parseCustomFirmwareList (page + later, DeviceID (16), folder)), expected);
    }
}

TEST (CustomListing, PageWithoutLinksGivesAnEmptyList)
{
    EXPECT_TRUE (Halvora::parseCustomFirmwareList ("", DeviceID (16), folder).empty());
    EXPECT_TRUE (Halvora::parseCustomFirmwareList ("<p>No files</p>", DeviceID (16), folder).empty());
}

// A listing of many rows around one firmware link is scanned in time that
// grows with its length: a sixteenth of the rows take about a sixteenth of the time.
TEST (CustomListing, LargeListingIsScannedInLinearTime)
{
    // The one firmware link stands after all the rows, so the scan must pass each "notes" link
    // before it finds anything.
    const auto name = "veko2-6.5-" + hash + ".fw";
    const auto listing = [&] (int rows) {
        juce::String page;
        // A row takes at most 84 bytes here, so 110 for each leaves room for the last link and the
        // text need not grow while it is built.
        page.preallocateBytes ((size_t) rows * 110);
        for (int i = 0; i < rows; ++i)
            page << "<tr><td><a href=\"notes-" << i << ".txt\">notes</a></td><td>2024-01-01 10:00  12K</td></tr>\n";
        return page << "<a href=\"" << name << "\">fw</a>";
    };
    const auto sixteenth = listing (1250), full = listing (20000);
    // Guards the measurement: if the rows were made much shorter, the full page would fall below
    // this size and the test would stop here.
    ASSERT_GT (full.getNumBytesAsUTF8(), 1500000u);

    std::vector<CustomFirmware> sixteenthList, list;
    // The lists are filled inside the timed calls and compared afterwards, so a scan that is quick
    // because it missed the link still fails.
    const auto growth = VekoTest::growth ([&] { sixteenthList = Halvora::parseCustomFirmwareList (sixteenth, DeviceID (16), folder); },
                                          [&] { list = Halvora::parseCustomFirmwareList (full, DeviceID (16), folder); });
    std::cout << "[ measure  ] 20000 rows against 1250: " << growth << " times the time\n";
    EXPECT_LT (growth, VekoTest::linearFactor16);
    EXPECT_EQ (namesOf (sixteenthList), (juce::StringArray { name }));
    EXPECT_EQ (namesOf (list), (juce::StringArray { name }));
}

// Passing the size keeps NUL bytes and whatever follows them, which a plain C string would lose.
juce::MemoryBlock blockOf (const std::string& bytes)
{
    return { bytes.data(), bytes.size() };
}

// The fetched page becomes text byte by byte: a byte that is not UTF-8 spoils
// only the link it sits in, never the quotes around it or the links after it.
TEST (CustomListing, BytesThatAreNotUtf8OnlySpoilTheLinkTheySitIn)
{
    const auto h = hash.toStdString();
    // The spoiled name has the highest version, so it would head the list if it were taken. The
    // surrogate row shows this: there the stray bytes stand outside the link, and 6.6 comes first.
    const std::string first = "veko2-6.5-" + h + ".fw", spoiled = "veko2-6.6-" + h + ".fw", last = "veko2-6.4-" + h + ".fw";
    const auto link = [] (const std::string& target) { return "<a href=\"" + target + "\">x</a>\n"; };

    struct Case
    {
        const char* name;
        std::string page;
        juce::StringArray expected;
    };

    // Several rows put an unfinished sequence right before the closing quote. A decoder that
    // trusted the lead byte's length would swallow that quote and lose the link after it, so the
    // last name must still turn up.
    const std::vector<Case> cases {
        { "lone lead byte before the closing quote", link (first) + link (spoiled + "\xC3") + link (last), { first, last } },
        { "three lead bytes inside the name", link (first) + link ("veko2-6.6\xDE\xDE\xDE-" + h + ".fw") + link (last), { first, last } },
        { "a truncated sequence before the closing quote", link (first) + "<a href='" + spoiled + "\xE2\x82'>" + link (last), { first, last } },
        { "a truncated four-byte sequence", link (first) + "<a href='" + spoiled + "\xF0\x9F'>" + link (last), { first, last } },
        { "an overlong NUL inside the name", link (first) + link ("veko2-6.6\xC0\x80-" + h + ".fw") + link (last), { first, last } },
        { "a surrogate between links", link (first) + "\xED\xA0\x80" + link (spoiled) + link (last), { spoiled, first, last } },
        { "stray bytes between links", link (first) + "\xDE\xDE\xDE" + link (last), { first, last } },
        { "a page ending in a lead byte", link (first) + "\xC3", { first } },
        { "the text ends at the first NUL", link (first) + std::string ("\0", 1) + link (last), { first } },
        { "valid UTF-8 around the links", "<p>caf\xC3\xA9 \xE2\x82\xAC</p>" + link (first), { first } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (namesOf (Halvora::parseCustomFirmwareList (blockOf (c.page), DeviceID (16), folder)), c.expected);
    }

    EXPECT_TRUE (Halvora::parseCustomFirmwareList (juce::MemoryBlock(), DeviceID (16), folder).empty());
}

//==============================================================================
// The list as the plain reading of its rule makes it: each decodable link in
// page order, a file name only once, each entry inserted before the first one
// that comes after it (newer version first, then the smaller name).
std::vector<CustomFirmware> referenceList (const juce::StringArray& links, DeviceID deviceID)
{
    const auto comesBefore = [] (const CustomFirmware& a, const CustomFirmware& b) {
        // File names decide between equal versions, and the comparison is case-sensitive: a hash
        // with "ABCDEF" goes before the same one with "abcdef".
        return a.version != b.version ? a.version > b.version : a.fileName.compare (b.fileName) < 0;
    };

    std::vector<CustomFirmware> list;

    for (auto link : links)
    {
        if (link.startsWith (folder))
            link = link.substring (folder.length());

        CustomFirmware entry;
        // Decoding comes first because it also fills the entry. The duplicate check uses the link
        // after the folder was cut off, so a bare and an absolute link to one file count as the
        // same.
        if (! Halvora::decodeCustomFilename (link, deviceID, entry)
            || std::any_of (list.begin(), list.end(), [&link] (const auto& e) { return e.fileName == link; }))
            continue;

        // The list is in order before each insertion, so the first entry that does not come before
        // the new one marks its place. An empty list gives position 0.
        size_t position = 0;
        while (position < list.size() && comesBefore (list[position], entry))
            ++position;
        list.insert (list.begin() + (std::ptrdiff_t) position, entry);
    }

    return list;
}

TEST (CustomListing, RandomListingsComeOutAsByTheRule)
{
    // The fixed seed repeats the same draws on each run, so a failing round can be reproduced.
    std::mt19937 random (1216);
    const auto pick = [&random] (int count) { return (int) (random() % (unsigned) count); };
    const char* const words[] = { "veko2-", "korvelin-", "VEKO2-", "veko2_" };
    const char* const kinds[] = { "", "-beta", "-alpha", "-BETA" };
    // The last entry ends in "g", which is no hex digit, so names built from it must be refused.
    // The first two differ in case alone and give distinct files of equal version.
    const char* const hashes[] = { "0123456789abcdef", "0123456789ABCDEF", "fedcba9876543210", "0123456789abcdeg" };

    for (int round = 0; round < 300; ++round)
    {
        juce::StringArray links;
        juce::String page = "<html>";
        const int count = pick (40);

        for (int i = 0; i < count; ++i)
        {
            // Two thirds of the names take the first word outright, and a quarter of the rest draw
            // it as well, so about three in four start with "veko2-". Together with the few
            // versions and hashes this makes repeated file names likely.
            const auto word = pick (3) == 0 ? words[pick (4)] : words[0];
            const auto name = word + juce::String (5 + pick (3)) + "." + juce::String (pick (3))
                              + kinds[pick (4)] + "-" + juce::String::repeatedString (hashes[pick (4)], 4) + ".fw";
            const auto target = (pick (3) == 0 ? folder : juce::String()) + name;
            const auto quote = pick (2) == 0 ? "\"" : "'";
            // The reference gets the link exactly as the page has it, with the folder where one
            // was added, and in the same order.
            links.add (target);
            page << "<a " << (pick (2) == 0 ? "href" : "HREF") << (pick (2) == 0 ? "=" : " = ") << quote << target << quote << ">"
                 << name << "</a>\n";
        }

        SCOPED_TRACE (page);
        // Both ids read the same page, so links meant for one model serve as the ones to skip for
        // the other.
        for (const auto id : { 1, 16 })
            EXPECT_EQ (namesOf (Halvora::parseCustomFirmwareList (page, DeviceID (id), folder)),
                       namesOf (referenceList (links, DeviceID (id))));
    }
}

// A listing at its size cap full of firmware links, each a different file,
// must be read without comparing every link with every other: a sixteenth of
// it is read in about a sixteenth of the time.
TEST (CustomListing, FullSizeListingOfFirmwareLinksIsReadInLinearTime)
{
    // Fills a page with links up to the given size and reports through count how many went in. A
    // line that would pass the size is left out, so the page never exceeds it.
    const auto links = [] (juce::int64 size, int& count) {
        juce::MemoryOutputStream page;
        for (count = 0;; ++count)
        {
            // For count 300 the version is 2.44 and the hash starts with 0000012c. Versions repeat
            // after 12800 links, but the counter in the hash keeps the file names distinct.
            // Versions rise along the page up to that point while the list runs newest first, so
            // inserting links one by one would keep shifting the entries already there.
            const auto name = "veko2-" + juce::String (count / 128 % 100) + "." + juce::String (count % 128) + "-"
                              + hash.replaceSection (0, 8, juce::String::toHexString (count).paddedLeft ('0', 8)) + ".fw";
            const auto line = "<a href=\"" + name + "\">x</a>\n";
            if (page.getDataSize() + line.getNumBytesAsUTF8() > (size_t) size)
                return page.getMemoryBlock();
            page << line;
        }
    };

    int sixteenthCount = 0, count = 0;
    const auto sixteenth = links (Halvora::FetchCap::customListing / 16, sixteenthCount);
    const auto full = links (Halvora::FetchCap::customListing, count);
    // Makes sure the full page holds enough links for work that grows with their square to show in
    // the timing.
    ASSERT_GT (count, 20000);
    std::vector<CustomFirmware> sixteenthList, list;
    const auto growth = VekoTest::growth ([&] { sixteenthList = Halvora::parseCustomFirmwareList (sixteenth, DeviceID (16), folder); },
                                          [&] { list = Halvora::parseCustomFirmwareList (full, DeviceID (16), folder); });
    std::cout << "[ measure  ] " << count << " links against " << sixteenthCount << ": " << growth << " times the time\n";
    EXPECT_LT (growth, VekoTest::linearFactor16);
    // No link repeats and each one decodes, so the sizes must equal the counts exactly; a reader
    // that stopped early to save time would fail here.
    EXPECT_EQ (sixteenthList.size(), (size_t) sixteenthCount);
    EXPECT_EQ (list.size(), (size_t) count);
}
}
