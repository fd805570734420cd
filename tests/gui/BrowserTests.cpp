#include "platform/Browser.h"
#include "platform/Dialogs.h"
#include "support/MessageLoop.h"
#include "support/RecordingBrowser.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <fcntl.h>
#include <unistd.h>
#include <optional>

namespace
{
using VekoConfig::Browser;

// The desktop's opener as the tool starts it: a stand-in xdg-open first on the
// path, which notes its process id so that the test can see it reaped.
class DesktopBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VekoTest::RecordingBrowser::uninstall();
        VekoConfig::Dialogs::install (nullptr);
        ASSERT_TRUE (folder.createDirectory());
        setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        Browser::install (nullptr);
        setenv ("PATH", path.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // body: none for no xdg-open at all.
    void writeOpener (const char* body)
    {
        script.deleteFile();
        pidFile.deleteFile();
        if (body == nullptr)
            return;
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\n" + body + "\n", false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));
    }

    // The opener has ended and is no zombie: the tool waited for it.
    bool openerReaped() const
    {
        const auto pid = pidFile.loadFileAsString().trim();
        return pid.isNotEmpty() && ! juce::File ("/proc/" + pid).exists();
    }

    juce::File openerProcess() const { return juce::File ("/proc/" + pidFile.loadFileAsString().trim()); }

    const juce::File folder = VekoTest::temporaryHome().getChildFile ("opener");
    const juce::File script = folder.getChildFile ("xdg-open");
    const juce::File pidFile = folder.getChildFile ("pid");
    const juce::String path { std::getenv ("PATH") };
};

TEST_F (DesktopBrowser, ReportsWhetherABrowserStartedAndReapsEveryOpener)
{
    struct Case
    {
        const char* name;
        const char* body; // none: no xdg-open at all
        const char* url;
        bool started;
    };
    const Case cases[] = {
        { "handed over", "exit 0", "https://example.com/support", true },
        { "no browser", "exit 3", "https://example.com/support", false },
        { "action failed", "exit 4", "https://example.com/support", false },
        { "killed by a signal", "kill -KILL $$", "https://example.com/support", false },
        { "no opener", nullptr, "https://example.com/support", false },
        { "browser started after a while", "exec /bin/sleep 2", "https://example.com/support", true },
        // Past the second the opener was once given, its exit code still counts.
        { "no browser after a while", "/bin/sleep 2; exit 3", "https://example.com/support", false },
        { "not a web address", "exit 0", "file:///etc/passwd", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeOpener (c.body);
        std::optional<bool> started;
        Browser::current().open (c.url, [&] (bool s) { started = s; });
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return started.has_value(); }, 30000)) << "no answer from the opener";
        EXPECT_EQ (*started, c.started);
        if (c.body != nullptr && juce::String (c.url).startsWith ("https"))
            EXPECT_TRUE (VekoTest::pumpUntil ([&] { return openerReaped(); }, 30000)) << "the opener was not reaped";
    }
}

// An opener still running at its limit has run a browser in its own place:
// the page counts as opened, and the opener is reaped when it ends.
TEST_F (DesktopBrowser, AnOpenerStillRunningAtTheLimitCountsAsStarted)
{
    Browser::install (Browser::desktop (std::chrono::milliseconds (300)));
    writeOpener ("/bin/sleep 5; exit 3");
    std::optional<bool> started;
    Browser::current().open ("https://example.com/support", [&] (bool s) { started = s; });
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return started.has_value(); }, 30000)) << "no answer from the opener";
    EXPECT_TRUE (*started);
    EXPECT_FALSE (openerReaped()) << "the answer waited for the opener's end";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return openerReaped(); }, 30000)) << "the opener was not reaped";
}

// The opener and the browser it starts get none of the tool's descriptors,
// such as one opened without close-on-exec: only standard input and output.
TEST_F (DesktopBrowser, TheOpenerInheritsNoDescriptorOfTheTool)
{
    const auto inheritable = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (inheritable, 0);
    writeOpener ("exec /bin/sleep 3");
    std::optional<bool> started;
    Browser::current().open ("https://example.com/support", [&] (bool s) { started = s; });
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return openerProcess().getChildFile ("comm").loadFileAsString().trim() == "sleep"; }, 30000))
        << "the opener did not run";
    juce::StringArray descriptors;
    for (const auto& entry : openerProcess().getChildFile ("fd").findChildFiles (juce::File::findFilesAndDirectories, false))
        descriptors.add (entry.getFileName());
    descriptors.sortNatural();
    EXPECT_EQ (descriptors.joinIntoString (" "), "0 1 2");
    ::close (inheritable);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return started.has_value() && openerReaped(); }, 30000)) << "no answer from the opener";
    EXPECT_TRUE (*started);
}

// Requests for pages, as many as the user can click, cost one waiting thread
// together; past eight waiting for their answer, a request is answered at
// once as not started, so that its address is shown.
TEST_F (DesktopBrowser, ManyRequestsCostOneThread)
{
    const auto threads = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    writeOpener ("/bin/sleep 2; exit 0");
    const auto before = threads();
    int started = 0, notStarted = 0;
    for (int i = 0; i < 20; ++i)
        Browser::current().open ("https://example.com/support", [&] (bool s) { ++(s ? started : notStarted); });
    auto most = threads();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        most = juce::jmax (most, threads());
        return started + notStarted == 20;
    },
                                      30000))
        << "not every request was answered";
    std::cout << "[ measure  ] 20 requests: " << most - before << " more threads at the most\n";
    EXPECT_LE (most - before, 1);
    EXPECT_EQ (started, 8);
    EXPECT_EQ (notStarted, 12);
}

// The calling thread's clock, in milliseconds: wall-clock time, and the parts
// of it the thread spent on a processor and waiting in the run queue for one.
struct ThreadClock
{
    static ThreadClock now()
    {
        const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/thread-self/schedstat").loadFileAsString(), " ", "");
        return { juce::Time::getMillisecondCounterHiRes(), fields[0].getDoubleValue() / 1.0e6, fields[1].getDoubleValue() / 1.0e6 };
    }

    double wall, running, queued;
};

// A click on a page's button while the opener runs for two seconds: the window
// goes on at once, and the answer comes when the opener has had its second.
TEST_F (DesktopBrowser, TheWindowDoesNotWaitForTheOpener)
{
    // One quick opener first, so that no first run of the code (its pages
    // read from disk on a loaded machine) is taken for a wait.
    writeOpener ("exit 0");
    std::optional<bool> started;
    Browser::current().open ("https://example.com/changelog", [&] (bool s) { started = s; });
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return started.has_value() && openerReaped(); }, 30000)) << "the quick opener did not end";

    writeOpener ("/bin/sleep 2; exit 0");
    started.reset();
    // The message thread's own time in the opener's code (the click's call
    // and the answer) is what a wait for the opener would take. Between two
    // turns of its loop, the longest time it stood still, less the time it
    // only waited for a processor, shows any freeze of the window; a loaded
    // machine alone can hold a thread for tens of milliseconds (a lock held
    // by a preempted thread, a page read back from disk).
    const auto standingSince = [] (const ThreadClock& from) {
        const auto now = ThreadClock::now();
        return (now.wall - from.wall) - (now.queued - from.queued);
    };
    double inOpenerCode = 0;
    double longestGap = 0;
    auto last = ThreadClock::now();
    const auto measure = [&] {
        longestGap = juce::jmax (longestGap, standingSince (last));
        last = ThreadClock::now();
    };

    const auto click = ThreadClock::now();
    Browser::current().open ("https://example.com/changelog", [&] (bool s) { started = s; });
    inOpenerCode = standingSince (click);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        measure();
        return started.has_value();
    },
                                      5000))
        << "no answer from the opener";
    EXPECT_TRUE (*started);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        measure();
        return openerReaped();
    },
                                      5000))
        << "the opener was not reaped";
    // A wait for the opener takes its two seconds; starting it takes a spawn,
    // tens of milliseconds, more under a sanitizer on a busy core.
    EXPECT_LT (inOpenerCode, 1000.0) << "the click waited for the opener";
    EXPECT_LT (longestGap, 500.0) << "the message thread stood still while the opener ran";
}

// The address reaches the opener as its one argument, as it is: no shell
// reads it, so quotes, $( ) and ` in it run nothing.
TEST_F (DesktopBrowser, TheAddressIsTheOpenersOneArgument)
{
    const auto arguments = folder.getChildFile ("arguments");
    const auto ran = folder.getChildFile ("ran");
    writeOpener (("printf '%s\\n' \"$#\" \"$@\" > '" + arguments.getFullPathName() + "'").toRawUTF8());
    const juce::String url = "https://example.com/a?b='x'\"y\"&c=$(touch%20" + ran.getFullPathName() + ")`touch "
                             + ran.getFullPathName() + "`;touch " + ran.getFullPathName();
    std::optional<bool> started;
    Browser::current().open (url, [&] (bool s) { started = s; });
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return started.has_value() && openerReaped(); }, 30000)) << "no answer from the opener";
    EXPECT_TRUE (*started);
    EXPECT_EQ (arguments.loadFileAsString(), "1\n" + url + "\n");
    EXPECT_FALSE (ran.exists()) << "a shell read the address";
}

// When no browser starts, the address box opens on the message thread, also
// when the opener takes a while to fail.
TEST_F (DesktopBrowser, AFailedOpenerShowsTheAddress)
{
    writeOpener ("/bin/sleep 2; kill -TERM $$");
    Browser::openOrShowAddress ("https://example.com/support", nullptr);
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return box != nullptr;
    }))
        << "no address box opened";
    EXPECT_EQ (box->getName(), "Web page not opened");
    box->exitModalState (0);
    EXPECT_TRUE (VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // The closed box is deleted by a message posted as it closed.
    EXPECT_TRUE (VekoTest::pumpPosted());
}
}
