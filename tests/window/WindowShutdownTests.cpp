#include "WindowTest.h"

#include <Launcher.h>
#include <Testbed.h>
#include <WebServices.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

// The window's device jobs and its closing, against the emulated bus.
using WindowShutdownTest = VekoTest::WindowTest;

// Keeps the worker on one job, with a second one waiting behind it.
struct OccupiedWorker
{
    explicit OccupiedWorker (MainComponentProbe probe)
    {
        started = probe.submitDeviceJob ([this] (VekoConfig::ConfigDevice&, const VekoConfig::CancelCheck&) {
            running = true;
            release.wait (-1);
        });
        VekoTest::pumpUntil ([&] { return running.load(); }, 10000);
        queued = probe.submitDeviceJob ([this] (VekoConfig::ConfigDevice&, const VekoConfig::CancelCheck&) {
            waitingJobRan = true;
        });
    }

    ~OccupiedWorker() { release.signal(); }

    juce::WaitableEvent release;
    std::atomic<bool> running { false };
    std::atomic<bool> waitingJobRan { false };
    bool started = false;
    bool queued = false;
};

struct OfferCase
{
    const char* name;
    friend void PrintTo (const OfferCase& c, std::ostream* os) { *os << c.name; }
    std::function<void (MainComponentProbe)> offer;
};

class DeviceJobOffer : public WindowShutdownTest, public ::testing::WithParamInterface<OfferCase>
{
};

// A job offered while another waits is not queued, the waiting one is not
// replaced, and the offering operation ends so that the window can close.
TEST_P (DeviceJobOffer, WhileAJobWaitsIsRefusedAndItsOwnerEnds)
{
    bed.addDevice (VirtualVeko::demoProfile());
    openWindow();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().deviceSnapshot().generation != 0; }, 30000));
    ASSERT_TRUE (waitForIdle (30000));
    const auto status = probe().statusText();

    {
        OccupiedWorker worker (probe());
        ASSERT_TRUE (worker.started && worker.running);
        ASSERT_TRUE (worker.queued);

        GetParam().offer (probe());

        EXPECT_FALSE (probe().busy());
        EXPECT_FALSE (probe().pollInFlight());
        EXPECT_EQ (probe().statusText(), status);
        EXPECT_FALSE (worker.waitingJobRan);

        worker.release.signal();
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return worker.waitingJobRan.load(); }, 30000))
            << "the waiting job was replaced";
    }

    probe().requestClose();
    EXPECT_EQ (quitRequests, 1);
}

INSTANTIATE_TEST_SUITE_P (Offers, DeviceJobOffer,
                          ::testing::Values (OfferCase { "IdentityPoll", [] (MainComponentProbe p) { p.pollIdentity(); } },
                                             OfferCase { "Load", [] (MainComponentProbe p) { p.loadFromDevice (false); } }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A second close request while the first one's box is open opens no other box.
TEST_F (WindowShutdownTest, ASecondCloseRequestWhileItsBoxIsOpenChangesNothing)
{
    struct Row
    {
        const char* name;
        bool busy;
        bool edited;
        const char* title;
    };
    const Row rows[] = {
        { "busy", true, false, "Device operation in progress" },
        { "pending edits", false, true, "Close with pending edits?" },
    };

    openWindow();
    ASSERT_TRUE (waitForIdle (30000));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = probe();
        p.busy() = row.busy;
        if (row.edited)
            p.draft().edited[5] ^= 1;
        const auto boxesBefore = dialogs->shown().size();

        p.requestClose();
        p.requestClose();
        ASSERT_EQ (dialogs->shown().size(), boxesBefore + 1);
        EXPECT_EQ (dialogs->front().title, row.title);

        // Once the box is answered, the next request asks again.
        dialogs->answer (0);
        p.requestClose();
        EXPECT_EQ (dialogs->shown().size(), boxesBefore + 2);
        dialogs->answer (0);

        p.busy() = false;
        p.draft().edited = p.draft().stored;
    }
    EXPECT_EQ (quitRequests, 0);
}

// Closing the window right after an install waits at most a second for its
// usage report, however long the server takes to answer.
TEST_F (WindowShutdownTest, CloseAfterAnInstallWaitsAtMostASecondForTheReport)
{
    struct Row
    {
        const char* name;
        bool stalled;
    };

    for (const auto row : { Row { "answering server", false }, Row { "stalled server", true } })
    {
        SCOPED_TRACE (row.name);
        VekoTest::WebServices web;
        if (row.stalled)
        {
            VekoTest::WebServices::Fault stall;
            stall.stall = true;
            web.setFault ("/fw/stats.php", stall);
        }

        openWindow();
        ASSERT_TRUE (waitForIdle (30000));
        // As during an install, no identity poll shares the upgrader with its thread.
        probe().processing() = true;
        auto& upgrader = probe().firmwareUpgrader();
        upgrader.firmwareServerRoot = web.firmwareRoot();

        // The end of an install, on the upgrader's side: the restart (refused
        // here, with no device in its bootloader) and the report.
        auto restart = std::async (std::launch::async, [&] {
            return upgrader.restartToNormalFirmware (false, nullptr, true, "6.6");
        });
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            return restart.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
        },
                                          20000));
        EXPECT_FALSE (restart.get());

        const auto start = juce::Time::getMillisecondCounterHiRes();
        window.reset();
        const auto closeMs = juce::Time::getMillisecondCounterHiRes() - start;
        std::cout << "[ measure  ] window closed " << closeMs << " ms after the install (" << row.name << ")\n";

        EXPECT_LT (closeMs, 1500.0);
        if (! row.stalled)
        {
            EXPECT_EQ (web.usageReports().size(), 1u);
        }
    }
}
}
