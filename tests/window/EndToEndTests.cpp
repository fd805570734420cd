#include "Main.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"

#include <Launcher.h>
#include <Testbed.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: the X11 headers define macros that other headers trip over.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace
{
// Generous: the tool loads the device in a few seconds, a loaded machine may take many times that.
constexpr int deadlineMs = 120000;

// Polls the condition off the message thread until it holds or the time passes.
bool pollUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep (50);
    }
    return true;
}

int countCommands (const std::vector<VirtualVeko::Transfer>& log, std::uint8_t command)
{
    int count = 0;
    for (const auto& t : log)
        if (t.kind == VirtualVeko::Transfer::Kind::bulkOut && (t.word (0) & 0xFF) == command)
            ++count;
    return count;
}

// The framework's one-instance lock of the tool: a file in /var/tmp (or /tmp)
// that a running instance holds a write lock on.
juce::File instanceLockFile()
{
    const juce::File folder ("/var/tmp");
    return (folder.isDirectory() ? folder : juce::File ("/tmp")).getChildFile ("juceAppLock_Halvora Config Tool");
}

// The process that holds the lock, if any. A tool started while another holds
// it ends at once, and the test would wait for a load that never comes.
std::optional<pid_t> instanceLockHolder()
{
    const auto fd = ::open (instanceLockFile().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const auto probed = ::fcntl (fd, F_GETLK, &lock) == 0;
    ::close (fd);

    if (probed && lock.l_type != F_UNLCK)
        return lock.l_pid;

    return std::nullopt;
}

// The tool's own binary, running on the testbed's bus (it inherits this
// process's environment); killed if a test leaves it running.
class RunningTool
{
public:
    RunningTool()
    {
        char* const arguments[] { const_cast<char*> (VEKO_TOOL_BINARY), nullptr };
        if (posix_spawn (&pid, VEKO_TOOL_BINARY, nullptr, nullptr, arguments, environ) != 0)
            pid = -1;
    }

    ~RunningTool() { kill(); }

    void kill()
    {
        if (pid > 0 && ! status)
        {
            ::kill (pid, SIGKILL);
            waitForExit (10000);
        }
    }

    bool started() const { return pid > 0; }
    void signal (int number) const { ::kill (pid, number); }

    // The raw wait status once the tool has ended within the time.
    std::optional<int> waitForExit (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! status && juce::Time::getMillisecondCounterHiRes() < end)
        {
            int raw = 0;
            if (::waitpid (pid, &raw, WNOHANG) == pid)
                status = raw;
            else
                juce::Thread::sleep (20);
        }
        return status;
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! bed.mocked())
            GTEST_SKIP() << "umockdev's preload is not active; this test runs under umockdev-wrapper (ctest does this)";
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the tool needs a display";
        if (const auto holder = instanceLockHolder())
            FAIL() << "Another instance of the tool is running (process " << *holder << " holds "
                   << instanceLockFile().getFullPathName() << "): the tool allows one instance per machine. "
                   << "Close it, or run the test in a private /var/tmp.";
    }

    // The transfer log since the current run of the tool started.
    std::vector<VirtualVeko::Transfer> runLog() const
    {
        auto log = bed.transfers();
        log.erase (log.begin(), log.begin() + (std::ptrdiff_t) std::min (runStart, log.size()));
        return log;
    }

    bool waitFor (const std::function<bool (const std::vector<VirtualVeko::Transfer>&)>& condition)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + deadlineMs;
        while (! condition (runLog()))
        {
            // A tool that has ended makes no more transfers.
            if (juce::Time::getMillisecondCounterHiRes() >= end || (tool != nullptr && tool->waitForExit (0)))
                return false;
            juce::Thread::sleep (50);
        }
        return true;
    }

    // The load's last chunk, its closing identification and then an identity
    // poll, which the window starts only once it is no longer busy.
    bool waitForLoadAndIdle()
    {
        return waitFor ([] (const auto& log) {
            if (countCommands (log, 0x60) < 4 * 128)
                return false;
            const auto lastChunk = std::find_if (log.rbegin(), log.rend(), [] (const auto& t) {
                return t.kind == VirtualVeko::Transfer::Kind::bulkOut && (t.word (0) & 0xFF) == 0x60;
            });
            return countCommands ({ log.rbegin(), lastChunk }, 0x20) >= 2;
        });
    }

    // True once no transfer has been made for a while and the last one read a
    // reply: the tool is between two identity polls. (A loaded machine can hold
    // the tool for a while between a command and the read of its reply.)
    bool waitForQuietBus()
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + deadlineMs;
        auto seen = bed.transfers();
        auto quietSince = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            juce::Thread::sleep (10);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (auto log = bed.transfers(); log.size() != seen.size())
            {
                seen = std::move (log);
                quietSince = now;
            }
            else if (now - quietSince >= 300 && (seen.empty() || seen.back().kind != VirtualVeko::Transfer::Kind::bulkOut))
                return true;
        }
        return false;
    }

    // What the current run of the tool did on the bus, for a failure message.
    std::string runSummary() const
    {
        const auto log = runLog();
        return "transfers " + std::to_string (log.size()) + ", identify " + std::to_string (countCommands (log, 0x20))
               + ", settings pages " + std::to_string (countCommands (log, 0x40)) + ", stored-sound chunks "
               + std::to_string (countCommands (log, 0x60));
    }

    VirtualVeko::Testbed bed;
    size_t runStart = 0;
    RunningTool* tool = nullptr; // the run being watched
};

}

namespace
{
// The display as a user sees it: the tool's window found by its title, clicks
// made with the pointer, pixels read back.
class Desktop
{
public:
    Desktop() : display (XOpenDisplay (nullptr)) {}
    ~Desktop()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool open() const { return display != nullptr; }

    // The window with this title, in screen pixels.
    std::optional<juce::Rectangle<int>> windowBounds (const char* title)
    {
        const auto root = DefaultRootWindow (display);
        const auto window = find (root, title);
        XWindowAttributes attributes {};
        if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0)
            return std::nullopt;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child);
        return juce::Rectangle<int> { x, y, attributes.width, attributes.height };
    }

    void move (juce::Point<int> to)
    {
        XTestFakeMotionEvent (display, -1, to.x, to.y, 0);
        XFlush (display);
    }

    void click (juce::Point<int> at)
    {
        move (at);
        juce::Thread::sleep (100);
        XTestFakeButtonEvent (display, 1, True, 0);
        XFlush (display);
        juce::Thread::sleep (50);
        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);
    }

    void press (KeySym key)
    {
        const auto code = XKeysymToKeycode (display, key);
        XTestFakeKeyEvent (display, code, True, 0);
        XTestFakeKeyEvent (display, code, False, 0);
        XFlush (display);
    }

    // What the area shows once it shows something other than `previous` and
    // has stayed the same for a while: a page that is drawn. Empty if it did not
    // within the time.
    std::vector<unsigned long> newStillPixels (juce::Rectangle<int> area, const std::vector<unsigned long>& previous)
    {
        auto shown = pixels (area);
        auto since = juce::Time::getMillisecondCounterHiRes();
        const auto drawn = pollUntil (
            [&] {
                auto now = pixels (area);
                if (now != shown)
                {
                    shown = std::move (now);
                    since = juce::Time::getMillisecondCounterHiRes();
                }
                return shown != previous && juce::Time::getMillisecondCounterHiRes() - since >= 500;
            },
            20000);
        return drawn ? shown : std::vector<unsigned long> {};
    }

    std::vector<unsigned long> pixels (juce::Rectangle<int> area)
    {
        std::vector<unsigned long> values;
        if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                     (unsigned) area.getHeight(), AllPlanes, ZPixmap))
        {
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    values.push_back (XGetPixel (image, x, y));
            XDestroyImage (image);
        }
        return values;
    }

    // Saves what the area shows under build/tests/screenshots, so that a
    // failed comparison can be looked at.
    juce::File save (juce::Rectangle<int> area, const juce::String& name)
    {
        const auto values = pixels (area);
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight() && ! values.empty(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto value = values[(size_t) (y * area.getWidth() + x)];
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000 | value)));
            }
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots").getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        if (juce::FileOutputStream out (file); out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

private:
    Window find (Window window, const char* title)
    {
        // The title's bytes, whatever text encoding the window gave it.
        XTextProperty name {};
        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            const bool match = name.format == 8 && name.nitems == std::strlen (title)
                               && std::memcmp (name.value, title, name.nitems) == 0;
            XFree (name.value);
            XWindowAttributes attributes {};
            if (match && XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
                return window;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned i = 0; i < count && found == 0; ++i)
                found = find (children[i], title);
            if (children != nullptr)
                XFree (children);
        }
        return found;
    }

    Display* display;
};

// Where the tabs and the preview button sit in the tool's window content, and
// the middle of that content: the same layout in a window of this process.
struct ToolLayout
{
    juce::Point<int> metronomeTab, customSoundsTab, preview;
    juce::Rectangle<int> centre;
    int contentHeight = 0;

    ToolLayout()
    {
        VekoConfigApplication::Window window;
        auto& content = *window.getMainComponent();
        VekoConfig::MainComponentProbe probe (content);
        // The tool shows a line about firmware under the tabs once it has
        // checked for a release (here it cannot reach the placeholder server);
        // without a device this window drops it again at its next tick.
        const auto centreOf = [&] (juce::Component& part) {
            probe.firmwareAdviceLabel().setText ("Cannot access the firmware server.", juce::dontSendNotification);
            content.resized();
            return part.getScreenBounds().getCentre() - content.getScreenPosition();
        };
        metronomeTab = centreOf (const_cast<juce::TextButton&> (probe.tab (1)));
        probe.tab (1).onClick();
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return probe.customSoundsTab().isShowing(); }, 15000))
            << "the Metronome page did not show its Custom sounds tab";
        customSoundsTab = centreOf (probe.customSoundsTab());
        probe.customSoundsTab().onClick();
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return probe.previewButton().isShowing(); }, 15000))
            << "the Custom sounds page did not show its Preview button";
        preview = centreOf (probe.previewButton());
        centre = content.getLocalBounds().withSizeKeepingCentre (240, 80);
        contentHeight = content.getHeight();
    }
};

// The tool loads the device by itself. An interrupt while it reads the device
// is refused with a box and the read goes on to its end; another interrupt
// while that box is open changes nothing. Once the tool is idle, an interrupt
// closes it cleanly. Previewing a custom click looks for the computer's sound
// cards: under the emulated bus that once overflowed umockdev's table of open
// nodes and ended the tool; here it has no sound card, says so in a box and
// lives on. (One test: the tool runs one instance at a time.)
TEST_F (EndToEnd, InterruptsCloseTheToolCleanlyOnlyWhenItIsIdleAndPreviewLeavesItRunning)
{
    Desktop screen;
    ASSERT_TRUE (screen.open());
    // Taken before the device is there: the window of this process must not use it.
    const ToolLayout layout;
    VekoTest::pumpFor (300);
    bed.addDevice (VirtualVeko::demoProfile());

    {
        RunningTool first;
        tool = &first;
        ASSERT_TRUE (first.started());
        ASSERT_TRUE (waitFor ([] (const auto& log) { return countCommands (log, 0x60) >= 1; }))
            << "the tool did not start loading: " << runSummary() << (first.waitForExit (0) ? ", and it has ended" : "");

        first.signal (SIGINT);
        ASSERT_TRUE (waitForLoadAndIdle()) << "the load did not go on to its end: " << runSummary();
        EXPECT_FALSE (first.waitForExit (0).has_value());

        first.signal (SIGINT);
        EXPECT_FALSE (first.waitForExit (2000).has_value()) << "the second interrupt closed the tool";

        // Killed between two polls: killed in the middle of an exchange, it
        // would leave its reply unread in the device, ahead of the next run's.
        ASSERT_TRUE (waitForQuietBus());
        first.kill();
        tool = nullptr;
    }

    runStart = bed.transfers().size();
    RunningTool second;
    tool = &second;
    ASSERT_TRUE (second.started());
    ASSERT_TRUE (waitForLoadAndIdle()) << "the tool did not load the device: " << runSummary()
                                       << (second.waitForExit (0) ? ", and it has ended" : "");

    // The window may still be placed or sized as it appears: its bounds count
    // once they have held for a while.
    std::optional<juce::Rectangle<int>> window, seen;
    auto seenSince = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pollUntil (
        [&] {
            const auto now = screen.windowBounds ("Halvora Config Tool");
            if (now != seen)
            {
                seen = now;
                seenSince = juce::Time::getMillisecondCounterHiRes();
            }
            window = seen;
            return window.has_value() && juce::Time::getMillisecondCounterHiRes() - seenSince >= 500;
        },
        20000))
        << "the tool's window is not on the screen, or does not keep its place";
    const auto origin = window->getBottomLeft().translated (0, -layout.contentHeight);

    // Each click waits for the page it opens to be drawn: the Metronome page
    // shows the Custom sounds tab, and the Custom sounds page's middle is the
    // image the closed box must leave.
    const auto customSoundsTab = juce::Rectangle<int> (40, 16).withCentre (origin + layout.customSoundsTab);
    const auto withoutTab = screen.pixels (customSoundsTab);
    screen.click (origin + layout.metronomeTab);
    ASSERT_FALSE (screen.newStillPixels (customSoundsTab, withoutTab).empty()) << "the Metronome page was not drawn";
    const auto metronomePage = screen.pixels (layout.centre + origin);
    screen.click (origin + layout.customSoundsTab);
    const auto before = screen.newStillPixels (layout.centre + origin, metronomePage);
    ASSERT_FALSE (before.empty()) << "the Custom sounds page was not drawn";
    screen.click (origin + layout.preview);
    pollUntil ([&] { return screen.pixels (layout.centre + origin) != before || second.waitForExit (0); }, 20000);
    EXPECT_NE (screen.pixels (layout.centre + origin), before) << "no box appeared over the window";
    ASSERT_FALSE (second.waitForExit (2000).has_value()) << "the tool ended after Preview on computer";

    // The box answers Return; closed, it leaves the page as it was. The user
    // looks at the box: the pointer rests on it, not on the Preview button,
    // whose tooltip window would otherwise be under the pointer. Without a
    // window manager, a key goes to the window under the pointer.
    screen.move (origin + layout.centre.getCentre());
    screen.press (XK_Return);
    pollUntil ([&] { return screen.pixels (layout.centre + origin) == before; }, 20000);
    if (screen.pixels (layout.centre + origin) != before)
        ADD_FAILURE() << "the closed box left its image on the window: "
                      << screen.save (*window, "end-to-end-after-box").getFullPathName();

    tool = nullptr;
    second.signal (SIGINT);
    const auto status = second.waitForExit (deadlineMs);

    ASSERT_TRUE (status.has_value()) << "the tool did not close";
    EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << "the tool did not close cleanly";
    const auto log = runLog();
    EXPECT_GE (countCommands (log, 0x20), 1) << "identify";
    EXPECT_GE (countCommands (log, 0x40), 11) << "settings pages";
    EXPECT_EQ (countCommands (log, 0x60), 4 * 128) << "stored-sound chunks";
    EXPECT_EQ (countCommands (log, 0x50), 0) << "nothing may be written";
}
}
