#include "WindowTest.h"

#include <Launcher.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>

namespace
{
using WindowLibusbTest = VekoTest::WindowTest;

// Leaves the process no free file descriptor, so that libusb, which needs a
// few of its own to start, cannot start.
struct NoFreeFileDescriptors
{
    NoFreeFileDescriptors()
    {
        getrlimit (RLIMIT_NOFILE, &saved);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
            highest = std::max (highest, std::stoi (entry.path().filename().string()));
        auto limited = saved;
        limited.rlim_cur = (rlim_t) highest + 1;
        setrlimit (RLIMIT_NOFILE, &limited);
        for (int fd; (fd = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;)
            fillers.push_back (fd);
    }

    ~NoFreeFileDescriptors()
    {
        for (const auto fd : fillers)
            ::close (fd);
        setrlimit (RLIMIT_NOFILE, &saved);
    }

    rlimit saved {};
    std::vector<int> fillers;
};

// The USB library cannot start for any link: the identity poll says no device
// answered, as the header's tooltip, and the window goes on polling and closes.
TEST_F (WindowLibusbTest, ALibusbThatCannotStartIsReportedAndTheWindowKeepsWorking)
{
    const juce::String noDeviceText = "Connect one Veko in normal mode using USB.";
    bed.addDevice (VirtualVeko::demoProfile());
    // What the framework reads from the display once, it reads before the limit.
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    {
        NoFreeFileDescriptors limit;
        openWindow();
        ASSERT_TRUE (waitForIdle (30000));
    }

    auto p = probe();
    for (int poll = 0; poll < 2; ++poll)
    {
        SCOPED_TRACE (poll);
        EXPECT_EQ (p.identityError(), noDeviceText);
        EXPECT_EQ (p.deviceHeaderLabel().getTooltip(), noDeviceText);
        EXPECT_EQ (p.deviceSnapshot().generation, 0u);
        EXPECT_FALSE (p.loadButton().isEnabled());

        // A poll that fails at once may start and end within one turn of
        // the loop: its start time shows that it ran.
        const auto forced = juce::Time::getMillisecondCounterHiRes();
        p.lastPollMs() = -10000.0;
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.lastPollMs() >= forced; }, 30000)) << "the window stopped polling";
        ASSERT_TRUE (waitForIdle (30000));
    }

    p.requestClose();
    EXPECT_EQ (quitRequests, 1);
}
}
