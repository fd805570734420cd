/*
 * Runs the firmware fetch functions against a WebServices test server and checks the returned
 * text, the body left in the caller's block and, in many tests, the time taken. An empty text
 * means success, and the two failure texts tell an oversized body from the other failures. A test
 * usually serves content under a path, sets a Fault that alters how the server answers there, and
 * then fetches it. The fixture is built anew for each test, so served files and faults do not
 * carry over, but within a test a fault stays in force for later fetches of its path. The last
 * test uses no server and feeds readBody from memory, to measure how its time grows with the size.
 */
#include <halvora/upgrade/include_halvora_upgrade.h>

#include <WebServices.h>
#include <gtest/gtest.h>
#include <support/Growth.h>
#include <iostream>

namespace
{
using VekoTest::WebServices;
using Fault = WebServices::Fault;

// Held as juce::String so that an expression such as succeeds ? "" : accessFailure has one type
// and is compared by content.
const juce::String accessFailure = Halvora::fetchAccessFailureText;
const juce::String tooLarge = Halvora::fetchTooLargeText;

// The pattern repeats every 23 bytes, which shares no factor with power-of-two buffer sizes. A
// lost or doubled piece therefore shifts the rest: 4096 modulo 23 is 2, so after such a loss every
// later byte is off by two places. Another seed gives content that can be told apart at the same
// size, and size 0 gives an empty block.
juce::MemoryBlock bytesOf (size_t size, char seed = 'a')
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (seed + (char) (i % 23));
    return block;
}

class FirmwareFetch : public testing::Test
{
protected:
    WebServices server;

    // Returns the failure text of the fetch, empty on success. The default cap of 1000 bytes is
    // above the small bodies used here, so tests that are not about size can leave it out.
    juce::String fetch (const juce::String& path, juce::MemoryBlock& body, juce::int64 cap = 1000)
    {
        body = bytesOf (7); // a failed fetch must leave nothing behind
        return Halvora::fetchFirmwareData (server.url (path), body, cap);
    }

    static double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }
};

// The pairs sit on both sides of the upper edge: 299 succeeds and 300 does not. The server has 100
// bytes for the path whatever the status, so an error answer must not hand its body to the caller.
TEST_F (FirmwareFetch, OnlyStatus200To299Succeeds)
{
    const std::vector<std::pair<int, bool>> cases {
        { 200, true },
        { 201, true },
        { 299, true },
        { 300, false },
        { 304, false },
        { 404, false },
        { 500, false },
    };

    server.serve ("/file", bytesOf (100));

    for (const auto& [status, succeeds] : cases)
    {
        SCOPED_TRACE (status);
        Fault fault;
        fault.status = status;
        // The file is served once before the loop; only the fault is replaced for each status.
        server.setFault ("/file", fault);

        juce::MemoryBlock body;
        EXPECT_EQ (fetch ("/file", body), succeeds ? "" : accessFailure);
        EXPECT_EQ (body.getSize(), succeeds ? 100u : 0u);
    }

    // A path that was never served gives the same text as a served one with an error status.
    juce::MemoryBlock body;
    EXPECT_EQ (fetch ("/missing", body), accessFailure);
    EXPECT_EQ (body.getSize(), 0u);
}

// The cap is inclusive: 1000 bytes pass a cap of 1000 and 1001 do not. Without an announced length
// the excess can only be found by counting while reading, so the edge is tried both ways.
TEST_F (FirmwareFetch, CapIsCheckedBeforeAndWhileReading)
{
    struct Case
    {
        const char* what;
        size_t size;
        bool announced;
        juce::int64 cap;
        juce::String result;
    };

    // A cap of zero or below refuses the 10-byte body as too large. An empty body counts as an
    // access failure even though the status is a success, so a caller that gets an empty text has
    // at least one byte.
    const std::vector<Case> cases {
        { "exactly at the cap", 1000, true, 1000, "" },
        { "exactly at the cap, length unannounced", 1000, false, 1000, "" },
        { "one byte over, announced", 1001, true, 1000, tooLarge },
        { "one byte over, unannounced", 1001, false, 1000, tooLarge },
        { "far over, unannounced", 300000, false, 1000, tooLarge },
        { "cap zero", 10, true, 0, tooLarge },
        { "cap negative", 10, true, -1, tooLarge },
        { "empty body", 0, true, 1000, accessFailure },
        { "empty body, unannounced", 0, false, 1000, accessFailure },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto content = bytesOf (c.size);
        server.serve ("/file", content);
        Fault fault;
        fault.omitLength = ! c.announced;
        server.setFault ("/file", fault);

        juce::MemoryBlock body;
        EXPECT_EQ (fetch ("/file", body, c.cap), c.result);
        // The expected text decides which check applies: a success must return the same bytes, a
        // failure must leave the block empty. The two empty-body cases fall under the second
        // check.
        EXPECT_TRUE (c.result.isEmpty() ? body == content : body.isEmpty());
    }
}

TEST_F (FirmwareFetch, ImageOfExactly4MiBPassesAndOneByteMoreDoesNot)
{
    // The cap constant doubles as the size, 4 * 1048576 = 4194304 bytes, so the largest permitted
    // image has to arrive complete.
    const auto image = bytesOf ((size_t) Halvora::FetchCap::image);
    server.serve ("/image.fw", image);
    juce::MemoryBlock body;
    EXPECT_EQ (fetch ("/image.fw", body, Halvora::FetchCap::image), "");
    EXPECT_TRUE (body == image);

    server.serve ("/image.fw", bytesOf ((size_t) Halvora::FetchCap::image + 1));
    // The length is left out so that the one extra byte is met only after a full cap of data has
    // been read. All of that data must then be dropped again.
    Fault unannounced;
    unannounced.omitLength = true;
    server.setFault ("/image.fw", unannounced);
    EXPECT_EQ (fetch ("/image.fw", body, Halvora::FetchCap::image), tooLarge);
    EXPECT_TRUE (body.isEmpty());
}

TEST_F (FirmwareFetch, AnnouncedOversizeFailsWithoutReadingTheBody)
{
    // The server announces 2,000,000 bytes, sends a few and then waits forever:
    // only a fetch that trusts the announcement returns at once.
    server.serve ("/fw/", bytesOf (4096));
    // The announced 2,000,000 bytes are below the 4 MiB image cap, so the refusal also shows that
    // the update list is fetched with a smaller cap of its own.
    Fault fault;
    fault.announcedLength = 2000000;
    fault.stallAfterBytes = 4096;
    server.setFault ("/fw/", fault);

    Halvora::FirmwareDownloader downloader;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The downloader is given the fetch function and the root address, and passes the fetch's
    // failure text on as its own result.
    EXPECT_EQ (downloader.setDeviceIDAndUpdateList (16, Halvora::fetchFirmwareData, server.firmwareRoot()), tooLarge);
    // Two seconds is well below the four seconds or more that a silent server costs with the
    // default limits, so a fetch that waited for the missing bytes would not pass.
    EXPECT_LT (millisecondsSince (start), 2000.0);
}

// The server sends 500 of 600 announced bytes. The part that did arrive must not be passed off as
// a complete file, so the block ends up empty.
TEST_F (FirmwareFetch, BodyShorterThanAnnouncedIsAnAccessFailure)
{
    server.serve ("/file", bytesOf (500));
    Fault fault;
    fault.announcedLength = 600;
    server.setFault ("/file", fault);

    juce::MemoryBlock body;
    EXPECT_EQ (fetch ("/file", body), accessFailure);
    EXPECT_TRUE (body.isEmpty());
}

// No limits are passed, so this measures the default ones. The lower bound shows that the fetch
// really waited for an answer and did not fail at once for another reason; the upper bound leaves
// room for a slow machine.
TEST_F (FirmwareFetch, StalledServerIsGivenUpAfterTheTimeLimit)
{
    server.serve ("/file", bytesOf (100));
    Fault fault;
    fault.stall = true;
    server.setFault ("/file", fault);

    juce::MemoryBlock body;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (fetch ("/file", body), accessFailure);
    const auto elapsed = millisecondsSince (start);
    EXPECT_GE (elapsed, 4000.0);
    EXPECT_LT (elapsed, 12000.0);
    EXPECT_TRUE (body.isEmpty());
}

TEST_F (FirmwareFetch, RedirectsAreFollowedUpToThreeOnTheSameScheme)
{
    struct Case
    {
        const char* what;
        int redirects;
        int status;
        bool otherHost;
        bool succeeds;
    };

    // Three redirects are the most that are followed, whichever host they lead to; the fourth
    // makes the fetch fail. The five redirect status codes are all accepted for a plain download.
    const std::vector<Case> cases {
        { "one 302", 1, 302, false, true },
        { "three 302", 3, 302, false, true },
        { "four 302", 4, 302, false, false },
        { "three 301", 3, 301, false, true },
        { "two 303", 2, 303, false, true },
        { "two 307", 2, 307, false, true },
        { "two 308", 2, 308, false, true },
        { "three to another host", 3, 302, true, true },
        { "four to another host", 4, 302, true, false },
    };

    const auto content = bytesOf (321);
    server.serve ("/file", content);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fault fault;
        fault.redirects = c.redirects;
        fault.redirectStatus = c.status;
        fault.redirectToOtherHost = c.otherHost;
        server.setFault ("/file", fault);

        // The server's count runs on over all cases, so the difference gives the connections of
        // this fetch alone.
        const auto before = server.connectionCount();
        juce::MemoryBlock body;
        EXPECT_EQ (fetch ("/file", body), c.succeeds ? "" : accessFailure);
        EXPECT_TRUE (c.succeeds ? body == content : body.isEmpty());
        // Each followed redirect costs one more connection: three redirects make 3 + 1 = 4. With
        // four redirects the count is also 4, the first request and three followed ones, since the
        // fourth redirect is answered by giving up.
        EXPECT_EQ (server.connectionCount() - before, c.succeeds ? c.redirects + 1 : 4);
    }
}

// The first redirect stays on the server's own scheme and the second names another one. The two
// connections are the original request and the first redirect, so the refusal comes at the second
// redirect and not at the start.
TEST_F (FirmwareFetch, RedirectToAnotherSchemeIsRefusedBeforeItIsFollowed)
{
    server.serve ("/file", bytesOf (321));

    for (const auto* scheme : { "https", "ftp", "file" })
    {
        SCOPED_TRACE (scheme);
        Fault fault;
        fault.redirects = 2;
        fault.lastRedirectScheme = scheme;
        server.setFault ("/file", fault);

        const auto before = server.connectionCount();
        juce::MemoryBlock body;
        EXPECT_EQ (fetch ("/file", body), accessFailure);
        EXPECT_TRUE (body.isEmpty());
        EXPECT_EQ (server.connectionCount() - before, 2) << "nothing is sent to the other scheme";
    }
}

// After 302 or 303 an HTTP client repeats the request as a GET without the form, so no report
// reaches the server. With 307 and 308 the method and the form must be kept.
TEST_F (FirmwareFetch, PostKeepsItsFormOnlyThrough307And308)
{
    struct Case
    {
        int status;
        bool reportArrives;
    };

    // Status 0 stands for no redirect at all and shows that the form arrives in the plain case.
    for (const auto& c : { Case { 0, true }, Case { 307, true }, Case { 308, true }, Case { 302, false }, Case { 303, false } })
    {
        SCOPED_TRACE (c.status);
        // A server for each case starts with no reports, so the expected count is 1 or 0 and not a
        // running total.
        WebServices fresh;
        if (c.status != 0)
        {
            Fault fault;
            fault.redirects = 1;
            fault.redirectStatus = c.status;
            fresh.setFault ("/fw/stats.php", fault);
        }

        // The space and the ampersand in the first value must survive encoding. An unescaped
        // ampersand would split the form into another field, and the comparison with the report
        // would fail.
        const auto url = juce::URL (fresh.firmwareRoot() + "stats.php").withParameter ("first", "one & two").withParameter ("device_id", "16");
        // With inPostData the parameters travel in the request body instead of the address, which
        // is what makes the redirect status matter.
        const auto stream = Halvora::openWebStream (url, juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                             .withConnectionTimeoutMs (5000)
                                                             .withNumRedirectsToFollow (5));
        ASSERT_NE (stream, nullptr);
        stream->readEntireStreamAsString();

        const auto reports = fresh.usageReports();
        // The size is asserted, not just expected, because the next check reads reports[0].
        ASSERT_EQ (reports.size(), c.reportArrives ? 1u : 0u);
        if (c.reportArrives)
        {
            EXPECT_EQ (reports[0], (WebServices::Report { { "first", "one & two" }, { "device_id", "16" } }));
        }
    }
}

// Follows the whole path of an update: fetch the list for a device, build an image address from an
// entry, fetch the image and compare its hash with the one in the list.
TEST_F (FirmwareFetch, ReleaseListAndImageComeFromTheServer)
{
    const auto release = bytesOf (5000, 'r');
    const auto beta = bytesOf (6000, 'b');
    // The releases are added out of order and with different seeds and sizes, so a wrong entry or
    // a wrong image shows up. The one for device 1 must not appear in the list for device 16.
    server.addRelease (16, "6.4", bytesOf (4000, 'o'));
    server.addRelease (16, "6.5-beta", beta);
    server.addRelease (16, "6.5", release);
    server.addRelease (1, "6.9", bytesOf (10));

    Halvora::FirmwareDownloader downloader;
    ASSERT_EQ (downloader.setDeviceIDAndUpdateList (16, Halvora::fetchFirmwareData, server.firmwareRoot()), "");
    ASSERT_EQ (downloader.versions.size(), 3u);
    EXPECT_EQ (server.requests().back().target, "/fw/?deviceid=16");

    // Index 0 must be 6.5 and index 1 its beta: newest first, and a release ahead of the beta of
    // the same number, though the beta was added earlier.
    for (const auto& [index, content] : { std::pair { 0, release }, std::pair { 1, beta } })
    {
        const auto& entry = downloader.versions[(size_t) index];
        SCOPED_TRACE (entry.text);
        EXPECT_EQ (Halvora::fetchFirmwareData (downloader.releaseImageURL (entry, server.firmwareRoot()),
                                               downloader.firmwareImage, Halvora::FetchCap::image),
                   "");
        EXPECT_TRUE (downloader.firmwareImage == content);
        EXPECT_EQ (WebServices::sha256Hex (downloader.firmwareImage), entry.sha);
    }
}

TEST_F (FirmwareFetch, CustomListingAndItsFilesComeFromTheFolder)
{
    // "ab" repeated 32 times has the 64 hexadecimal digits of a SHA-256 but is not the hash of the
    // content. Listing and fetching still succeed, so neither of them compares the hash with the
    // data.
    const auto hash = juce::String::repeatedString ("ab", 32);
    const auto newer = "veko2-6.6-" + hash + ".fw";
    const auto older = "veko2-6.5-" + hash + ".fw";
    server.addCustomFile (older, bytesOf (700));
    server.addCustomFile (newer, bytesOf (800));
    // The text file must be left out of the parsed list, which is why two entries are expected
    // from three files.
    server.addCustomFile ("readme.txt", bytesOf (10));

    juce::MemoryBlock page;
    ASSERT_EQ (Halvora::fetchFirmwareData (server.customFolder(), page, Halvora::FetchCap::customListing), "");
    const auto list = Halvora::parseCustomFirmwareList (page, Halvora::DeviceID (16), server.customFolder());
    ASSERT_EQ (list.size(), 2u);
    // The newer version comes first although it was added second.
    EXPECT_EQ (list[0].fileName, newer);

    juce::MemoryBlock file;
    // Entry 1 is the older file, recognisable by its 700 bytes. The listing was read with its own
    // cap, the file with the image cap.
    EXPECT_EQ (Halvora::fetchFirmwareData (server.customFolder() + list[1].fileName, file, Halvora::FetchCap::image), "");
    EXPECT_TRUE (file == bytesOf (700));
}
}

// A job told to stop leaves a trickling answer within one small read, and the
// same trickle read to its end without a stop still succeeds.
TEST_F (FirmwareFetch, AStoppableFetchLeavesATricklingServerPromptly)
{
    WebServices::Fault trickle;
    trickle.trickleMs = 10;
    // The prefix and the filler are 3007 bytes, and at 10 ms for each that is about 30 s, far
    // longer than the 300 ms after which the stop function returns true.
    server.setReleaseListReply (16, "FWLIST:" + juce::String::repeatedString ("x", 3000));
    server.setFault ("/fw/", trickle);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::MemoryBlock block;
    const auto failure = Halvora::fetchFirmwareDataUnlessStopped (
        server.firmwareRoot() + "?deviceid=16", block, Halvora::FetchCap::releaseList,
        [start] { return juce::Time::getMillisecondCounterHiRes() - start > 300; });
    const auto elapsed = millisecondsSince (start);

    // A stop is reported with the same text as a failed access, and what was read so far is thrown
    // away.
    EXPECT_EQ (failure, Halvora::fetchAccessFailureText);
    EXPECT_EQ (block.getSize(), 0u);
    EXPECT_LT (elapsed, 1500.0) << "the whole answer takes 30 s";

    // This answer has 11 + 64 = 75 bytes, so it takes about 0.75 s under the trickle fault that is
    // still set.
    server.setReleaseListReply (16, "FWLIST:6.6:" + juce::String::repeatedString ("ab", 32));
    EXPECT_EQ (Halvora::fetchFirmwareDataUnlessStopped (server.firmwareRoot() + "?deviceid=16", block,
                                                        Halvora::FetchCap::releaseList, [] { return false; }),
               "");
    EXPECT_EQ (block.toString(), "FWLIST:6.6:" + juce::String::repeatedString ("ab", 32));
}

// A fetch with no stop of its own still ends: a body trickling past the time
// limit of its cap and a body that stops coming both fail with the access text.
// The limits go with the request: nothing global is changed.
TEST_F (FirmwareFetch, StalledOrTricklingBodiesEndAtTheFetchLimits)
{
    // 1.5 s for a release list, 2 s for an image.
    const Halvora::FetchTimeLimits limits { 1000, 1000, 2 * 1048576 };

    struct Case
    {
        const char* name;
        Fault fault;
        int bodySize;
        bool succeeds;
    };
    Fault trickle;
    trickle.trickleMs = 5; // 200 bytes a second
    Fault stall;
    stall.stallAfterBytes = 100;
    // At 5 ms a byte, 3000 bytes need 15 s and exceed both limits, while 100 bytes need 0.5 s and
    // fit in either. The stalled body sends 100 bytes quickly and is ended by the missing
    // progress.
    const Case cases[] = {
        { "trickling past the limit", trickle, 3000, false },
        { "stalled after 100 bytes", stall, 3000, false },
        { "trickling within the limit", trickle, 100, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.serve ("/file", bytesOf ((size_t) c.bodySize));
        server.setFault ("/file", c.fault);
        // The time limit depends on the cap, so the same body is fetched with two caps and checked
        // against the limit of each.
        for (const auto cap : { Halvora::FetchCap::releaseList, Halvora::FetchCap::image })
        {
            juce::MemoryBlock body = bytesOf (7);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            // The empty braces pass no stop function, so nothing but the limits can end these
            // requests.
            EXPECT_EQ (Halvora::fetchFirmwareDataUnlessStopped (server.url ("/file"), body, cap, {}, limits),
                       c.succeeds ? "" : accessFailure)
                << cap;
            // The extra second is slack for scheduling, not part of the limit.
            EXPECT_LT (millisecondsSince (start), limits.timeLimitMs (cap) + 1000.0) << cap;
            EXPECT_EQ (body.getSize(), c.succeeds ? (size_t) c.bodySize : 0u) << cap;
        }
    }
}

// Every phase before the body (connecting, the header block, the redirects)
// is inside the request's deadline for connecting: a server that never
// completes the connection, accepts and never answers, sends its headers one
// byte at a time, or answers with redirects and then nothing, ends at that
// deadline and not at the framework's own rules (5 s and more).
TEST_F (FirmwareFetch, EveryPhaseBeforeTheBodyEndsAtItsDeadline)
{
    // The stall time of 10 s lies far beyond the 2 s upper bound below, so it cannot be what ends
    // these requests; the 1000 ms deadline has to.
    const Halvora::FetchTimeLimits limits { 10000, 1000, 16384 };
    server.serve ("/file", bytesOf (100));

    Fault never;
    never.stall = true;
    Fault headers;
    headers.headerTrickleMs = 25; // 40 bytes a second: the header block takes about 3 s
    // Copied from the stalling fault, so the server answers twice with a redirect and then falls
    // silent.
    Fault redirected = never;
    redirected.redirects = 2;

    struct Case
    {
        const char* name;
        juce::String url;
        Fault fault;
    };
    const Case cases[] = {
        { "connect never completes", server.unconnectableOrigin() + "/file", {} },
        { "never answers", server.url ("/file"), never },
        { "headers trickle", server.url ("/file"), headers },
        { "redirects, then never answers", server.url ("/file"), redirected },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setFault ("/file", c.fault);
        juce::MemoryBlock body = bytesOf (7);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (Halvora::fetchFirmwareDataUnlessStopped (c.url, body, Halvora::FetchCap::releaseList, {}, limits),
                   accessFailure);
        const auto elapsed = millisecondsSince (start);
        std::cout << "[ measure  ] " << c.name << ": ended after " << juce::roundToInt (elapsed) << " ms (deadline 1000 ms)\n";
        // The lower bound is 50 ms under the deadline to allow for timer error. It also shows that
        // the request was given its time and was not refused at once.
        EXPECT_GE (elapsed, 950.0);
        EXPECT_LT (elapsed, 2000.0);
        EXPECT_TRUE (body.isEmpty());
    }
}

// A stop ends a request within a second in every phase, at any rate of the
// body, and with the production limits (which alone would wait far longer).
TEST_F (FirmwareFetch, AStopEndsEveryPhaseWithinASecond)
{
    // Long enough that no slow case can finish by itself: 200000 bytes at 5 ms each take 1000 s,
    // and the 100000 left after the fast start take 300 s at 3 ms each.
    server.serve ("/file", bytesOf (200000));

    Fault never;
    never.stall = true;
    Fault headers;
    headers.headerTrickleMs = 50;
    Fault redirected = never;
    redirected.redirects = 2;
    Fault slowBody;
    slowBody.trickleMs = 5; // 200 bytes a second
    Fault slowAfterFast;
    slowAfterFast.fastBytes = 100000;
    slowAfterFast.trickleMs = 3; // about 300 bytes a second after a fast start
    Fault stalledAfterFast;
    stalledAfterFast.stallAfterBytes = 100000;

    struct Case
    {
        const char* name;
        juce::String url;
        Fault fault;
    };
    const Case cases[] = {
        { "connecting", server.unconnectableOrigin() + "/file", {} },
        { "waiting for an answer", server.url ("/file"), never },
        { "headers trickle", server.url ("/file"), headers },
        { "after redirects", server.url ("/file"), redirected },
        { "body at 200 B/s", server.url ("/file"), slowBody },
        { "body at 300 B/s after a fast start", server.url ("/file"), slowAfterFast },
        { "body stalled after a fast start", server.url ("/file"), stalledAfterFast },
    };

    double longest = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setFault ("/file", c.fault);
        juce::MemoryBlock body;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The stop comes after 1.5 s, when the request is already inside the phase that the case
        // names.
        constexpr double stopAtMs = 1500.0;
        const auto failure = Halvora::fetchFirmwareDataUnlessStopped (
            c.url, body, Halvora::FetchCap::image, [start] { return juce::Time::getMillisecondCounterHiRes() - start > stopAtMs; });
        const auto latency = millisecondsSince (start) - stopAtMs;
        longest = juce::jmax (longest, latency);
        std::cout << "[ measure  ] stop while " << c.name << ": ended " << juce::roundToInt (latency) << " ms after the stop\n";
        EXPECT_EQ (failure, accessFailure);
        EXPECT_TRUE (body.isEmpty());
        // A negative latency would mean that the request ended before the stop, for some other
        // reason, and that the case had measured nothing.
        EXPECT_GE (latency, 0.0);
        EXPECT_LT (latency, 1000.0);
    }
    std::cout << "[ measure  ] longest stop: " << juce::roundToInt (longest) << " ms\n";
}

// The stall rule is about bytes: after a fast start that grew the reads, a
// body that goes on at about 330 bytes a second keeps the request alive
// although no large read completes within the stall time, and a body that
// stops after a fast start fails once no byte came for that time.
TEST_F (FirmwareFetch, TheStallRuleCountsBytesNotPieces)
{
    // The slow tail of 1500 bytes takes about 4.5 s at 3 ms each, several times the stall time of
    // 1000 ms. The fetch can succeed only if arriving bytes keep restarting that clock.
    const Halvora::FetchTimeLimits limits { 1000, 5000, 1 };
    const auto content = bytesOf (100000 + 1500);
    server.serve ("/file", content);

    Fault slowAfterFast;
    slowAfterFast.fastBytes = 100000;
    slowAfterFast.trickleMs = 3;
    server.setFault ("/file", slowAfterFast);
    juce::MemoryBlock body;
    auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (Halvora::fetchFirmwareDataUnlessStopped (server.url ("/file"), body, Halvora::FetchCap::image, {}, limits), "");
    std::cout << "[ measure  ] 1500 bytes at about 330 B/s after a fast start: " << juce::roundToInt (millisecondsSince (start))
              << " ms, stall rule 1000 ms\n";
    EXPECT_TRUE (body == content);

    // Same content, but the last 1500 bytes never come. The failure has to fall between one and
    // two seconds: not before the stall time has passed, and not much later.
    Fault stalledAfterFast;
    stalledAfterFast.stallAfterBytes = 100000;
    server.setFault ("/file", stalledAfterFast);
    start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (Halvora::fetchFirmwareDataUnlessStopped (server.url ("/file"), body, Halvora::FetchCap::image, {}, limits),
               accessFailure);
    const auto elapsed = millisecondsSince (start);
    std::cout << "[ measure  ] stalled after a fast start: failed after " << juce::roundToInt (elapsed) << " ms, stall rule 1000 ms\n";
    EXPECT_GE (elapsed, 1000.0);
    EXPECT_LT (elapsed, 2000.0);
}

// The fast road stays fast: the body of the 4 MiB image is read in about
// sixteen times the time of 256 KiB's, which a read that copies the body read
// so far once per piece (256 times as much for sixteen times the bytes) would
// not. Only the body's read is timed, from a stream that announces its length
// as a server's does: connecting, and how fast the stand-in server writes,
// have nothing to do with it.
TEST (FirmwareBody, TheImageIsReadInLinearTime)
{
    // Both reads use the same cap, so the size of the body is the only difference between them:
    // 4194304 bytes against 262144.
    constexpr auto cap = Halvora::FetchCap::image;
    const auto image = bytesOf ((size_t) cap);
    const auto sixteenth = bytesOf ((size_t) cap / 16);
    // Builds a measurement that can be run later. It refers to the blocks by reference, so they
    // must outlive the call to growthOfMeasured.
    const auto readOf = [] (const juce::MemoryBlock& sent, juce::MemoryBlock& body) {
        return [&sent, &body] {
            // The false makes the stream read from the given block without taking a copy. The
            // stream and the watch are set up before the clock starts, so their cost is not
            // counted.
            juce::MemoryInputStream stream (sent, false);
            const Halvora::RequestWatch watch ({}, {}, cap);
            // Processor time is used instead of elapsed time, so waiting for other processes does
            // not distort the ratio.
            const auto start = VekoTest::processorMilliseconds();
            EXPECT_TRUE (Halvora::readBody (stream, body, cap, watch));
            return VekoTest::processorMilliseconds() - start;
        };
    };
    juce::MemoryBlock body, sixteenthBody;
    const auto growth = VekoTest::growthOfMeasured (readOf (sixteenth, sixteenthBody), readOf (image, body));
    std::cout << "[ measure  ] the body of a 4 MiB image against 256 KiB: " << growth << " times the time\n";
    // The contents are compared after the measurement, so a fast read that loses data does not
    // pass.
    EXPECT_TRUE (body == image);
    EXPECT_TRUE (sixteenthBody == sixteenth);
    EXPECT_LT (growth, VekoTest::linearFactor16);
}
