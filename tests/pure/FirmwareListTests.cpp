#include <halvora/upgrade/include_halvora_upgrade.h>

#include <gtest/gtest.h>

namespace
{
using Halvora::FirmwareDownloader;

const juce::String hashA = juce::String::repeatedString ("0123456789abcdef", 4);
const juce::String hashB = juce::String::repeatedString ("fedcba9876543210", 4);

// A fetch that answers every request with one reply and remembers the request.
struct CannedFetch
{
    explicit CannedFetch (juce::String replyText, juce::String failureText = {})
        : reply (std::move (replyText)), failure (std::move (failureText)) {}

    juce::String reply;
    juce::String failure;
    juce::String requested;
    juce::int64 capSeen = 0;

    Halvora::FetchFunction function()
    {
        return [this] (const juce::String& url, juce::MemoryBlock& block, juce::int64 cap) {
            requested = url;
            capSeen = cap;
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
        if (c.result.isEmpty())
        {
            EXPECT_EQ (versionTexts (downloader), c.versions);
        }
    }
}

TEST (ReleaseList, EntriesKeepTheirHashInLowerCaseAndDuplicatesStay)
{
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
        CannedFetch fetch { "FWLIST:" };
        FirmwareDownloader downloader;
        EXPECT_EQ (downloader.setDeviceIDAndUpdateList (c.passed, fetch.function(), "https://h/fw/"),
                   "There seems to be no firmware available for your device " + c.name + " - please contact support");
        EXPECT_EQ (fetch.requested, "https://h/fw/" + c.query);
        EXPECT_EQ (fetch.capSeen, 1048576);
        EXPECT_EQ (downloader.deviceID.id, c.kept);
    }
}

TEST (ReleaseList, FetchFailureIsReturnedUnchangedAndEmptiesTheList)
{
    CannedFetch good { "FWLIST:6.5:" + hashA };
    FirmwareDownloader downloader;
    ASSERT_EQ (downloader.setDeviceIDAndUpdateList (16, good.function(), "https://h/fw/"), "");

    CannedFetch failing { "", "The firmware server response is too large." };
    EXPECT_EQ (downloader.setDeviceIDAndUpdateList (1, failing.function(), "https://h/fw/"), "The firmware server response is too large.");
    EXPECT_TRUE (downloader.versions.empty());
    EXPECT_EQ (downloader.deviceID.id, 1);
}

TEST (ReleaseList, ProductionRequestsGoToTheBuildsServer)
{
    CannedFetch fetch { "FWLIST:" };
    FirmwareDownloader downloader;
    downloader.setDeviceIDAndUpdateList (16, fetch.function());
    EXPECT_EQ (fetch.requested, juce::String (VekoBuildSettings::firmwareServerRoot) + "?deviceid=16");
}

TEST (VersionWithSHA, SplitsAtTheLastSeparator)
{
    FirmwareDownloader::FirmwareVersionWithSHA entry;
    EXPECT_TRUE (entry.initFromStr ("6.5-beta-" + hashA, "-"));
    EXPECT_EQ (entry.text, "6.5-beta");
    EXPECT_TRUE (entry.beta);

    FirmwareDownloader::FirmwareVersionWithSHA noSeparator;
    EXPECT_FALSE (noSeparator.initFromStr (hashA, ":"));
    EXPECT_FALSE (noSeparator.isValid());
}
}
