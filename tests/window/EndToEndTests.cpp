#include "Main.h"
#include "controls/FirmwarePicker.h"
#include "support/FirmwareImageBuilder.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"

#include <Launcher.h>
#include <Testbed.h>
#include <WebServices.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/file.h>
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
        // The tool runs one instance at a time: these tests take turns.
        turn = ::open (instanceLockFile().getSiblingFile ("veko-end-to-end-turn").getFullPathName().toRawUTF8(),
                       O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE (turn, 0);
        ASSERT_TRUE (pollUntil ([&] { return ::flock (turn, LOCK_EX | LOCK_NB) == 0; }, deadlineMs))
            << "another end-to-end test kept the tool for too long";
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

    void TearDown() override
    {
        if (turn >= 0)
            ::close (turn);
    }

    VirtualVeko::Testbed bed;
    int turn = -1;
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

    // The window with this title with the frame a window manager put round
    // it: the child of the screen's root that holds it.
    std::optional<juce::Rectangle<int>> frameBounds (const char* title)
    {
        const auto root = DefaultRootWindow (display);
        auto window = find (root, title);
        for (Window parent = window; window != 0 && parent != root;)
        {
            window = parent;
            Window rootFound = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree (display, window, &rootFound, &parent, &children, &count) == 0)
                return std::nullopt;
            if (children != nullptr)
                XFree (children);
        }
        XWindowAttributes attributes {};
        if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0)
            return std::nullopt;
        return juce::Rectangle<int> { attributes.x, attributes.y, attributes.width, attributes.height };
    }

    // The frame's bounds once they have held for a while: a window may still be
    // placed or sized as it appears.
    std::optional<juce::Rectangle<int>> settledFrame (const char* title)
    {
        std::optional<juce::Rectangle<int>> seen;
        auto since = juce::Time::getMillisecondCounterHiRes();
        const auto settled = pollUntil (
            [&] {
                if (const auto now = frameBounds (title); now != seen)
                {
                    seen = now;
                    since = juce::Time::getMillisecondCounterHiRes();
                }
                return seen.has_value() && juce::Time::getMillisecondCounterHiRes() - since >= 500;
            },
            20000);
        return settled ? seen : std::nullopt;
    }

    juce::Rectangle<int> screenArea() const
    {
        return { DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) };
    }

    // Asks for the window to move, as a user's drag ends: a window manager
    // moves its frame.
    void moveWindow (const char* title, juce::Point<int> to)
    {
        if (const auto window = find (DefaultRootWindow (display), title))
            XMoveWindow (display, window, to.x, to.y);
        XFlush (display);
    }

    // Whether keys typed now reach the window with this title: it has the X
    // focus, or the focus follows the pointer (no window manager) and the
    // pointer is on it.
    bool takesKeys (const char* title)
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);
        const auto window = find (DefaultRootWindow (display), title);
        return window != 0 && (focus == PointerRoot || focus == window);
    }

    // Types text of lower-case letters, digits and . / - as keys.
    void type (const juce::String& text)
    {
        for (const auto c : text)
        {
            const auto name = c == '/'   ? juce::String ("slash")
                              : c == '.' ? juce::String ("period")
                              : c == '-' ? juce::String ("minus")
                                         : juce::String::charToString (c);
            press (XStringToKeysym (name.toRawUTF8()));
        }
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
        deviceTab = centreOf (const_cast<juce::TextButton&> (probe.tab (5)));
        probe.tab (5).onClick();
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return probe.loadCustomFirmwareButton().isShowing(); }, 15000))
            << "the Device page did not show its Load custom firmware button";
        loadCustomFirmware = centreOf (const_cast<juce::TextButton&> (probe.loadCustomFirmwareButton()));
    }

    juce::Point<int> deviceTab, loadCustomFirmware;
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

namespace
{
// Where the picker's "Load custom file" button sits from the bottom right of
// the picker's window (whatever title bar it has): the same picker in this
// process.
juce::Point<int> customFileButtonInPicker()
{
    juce::Component over;
    VekoConfig::MainComponent::FirmwarePicker picker (over, {}, "No custom firmware files were found for this device.", {}, {}, {});
    for (auto* child : picker.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Load custom file")
            return button->getBounds().getCentre() - picker.getLocalBounds().getBottomRight();
    ADD_FAILURE() << "the picker has no Load custom file button";
    return {};
}

// The middle of the file-name box of a file dialog that opens inside a
// window of this size: the same dialog in this process.
juce::Point<int> fileNameBoxIn (juce::Rectangle<int> window)
{
    juce::Component host;
    host.setBounds (window);
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        juce::File::getSpecialLocation (juce::File::userHomeDirectory), nullptr, nullptr);
    juce::FileChooserDialogBox box ("Load custom firmware", {}, browser, false, juce::Colours::black, &host);
    box.centreWithDefaultSize (&host);
    for (auto* child : browser.getChildren())
        if (auto* name = dynamic_cast<juce::TextEditor*> (child))
            return host.getLocalPoint (name, name->getLocalBounds().getCentre());
    ADD_FAILURE() << "the file dialog has no name box";
    return {};
}

// The tool's window opens centred on the screen, with its frame. The progress
// window of a firmware install opens centred on the tool's window after the
// user moved it: the install is started as a user does, from the Device page
// with a local file chosen in the picker's file dialog.
TEST_F (EndToEnd, TheWindowOpensCentredAndTheProgressWindowOnIt)
{
    Desktop screen;
    ASSERT_TRUE (screen.open());
    const ToolLayout layout;
    const auto customFile = customFileButtonInPicker();
    VekoTest::pumpFor (300);

    const auto image = VekoTest::FirmwareImageBuilder::release (0x0306);
    // Typed as keys: a path of lower-case letters, digits and . / - only.
    const auto folder = juce::File ("/tmp").getChildFile ("veko-end-to-end-" + juce::String (::getpid()));
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("veko2-6.6-" + VekoTest::WebServices::sha256Hex (image) + ".fw");
    ASSERT_TRUE (file.replaceWithData (image.getData(), image.getSize()));
    struct Removal
    {
        juce::File folder;
        ~Removal() { folder.deleteRecursively(); }
    } removal { folder };

    bed.addDevice (VirtualVeko::demoProfile());
    RunningTool run;
    tool = &run;
    ASSERT_TRUE (run.started());
    ASSERT_TRUE (waitForLoadAndIdle()) << "the tool did not load the device: " << runSummary();

    const char* const title = "Halvora Config Tool";
    const auto area = screen.screenArea();
    // A window manager's title bar may sit above the centred window.
    const int slack = 40;
    const auto opened = screen.settledFrame (title);
    ASSERT_TRUE (opened.has_value()) << "the tool's window is not on the screen, or does not keep its place";
    EXPECT_LE (opened->getCentre().getDistanceFrom (area.getCentre()), slack)
        << "the tool's window opened at " << opened->toString() << " on a screen of " << area.toString();

    screen.moveWindow (title, { 60, 90 });
    std::optional<juce::Rectangle<int>> moved;
    ASSERT_TRUE (pollUntil (
        [&] {
            moved = screen.settledFrame (title);
            return moved.has_value() && moved->getCentre().getDistanceFrom (area.getCentre()) > 3 * slack;
        },
        20000))
        << "the tool's window did not move";
    const auto window = screen.windowBounds (title);
    ASSERT_TRUE (window.has_value());
    const auto origin = window->getBottomLeft().translated (0, -layout.contentHeight);

    // Each click waits for what it opens to be drawn.
    const auto middle = layout.centre + origin;
    const auto beforeDevicePage = screen.pixels (middle);
    screen.click (origin + layout.deviceTab);
    const auto devicePage = screen.newStillPixels (middle, beforeDevicePage);
    ASSERT_FALSE (devicePage.empty()) << "the Device page was not drawn";
    screen.click (origin + layout.loadCustomFirmware);
    const char* const pickerTitle = "Custom firmware for Veko II";
    ASSERT_TRUE (pollUntil ([&] { return screen.settledFrame (pickerTitle).has_value(); }, deadlineMs))
        << "the firmware picker did not open";
    screen.click (screen.windowBounds (pickerTitle)->getBottomRight() + customFile);

    // The file dialog opens inside the tool's window, its name box with the
    // keyboard; without a window manager keys go to the window under the pointer.
    ASSERT_TRUE (pollUntil ([&] { return ! screen.windowBounds (pickerTitle).has_value(); }, deadlineMs))
        << "the picker did not close";
    ASSERT_FALSE (screen.newStillPixels (middle, devicePage).empty()) << "the file dialog was not drawn";
    screen.move (middle.getCentre());
    ASSERT_TRUE (pollUntil ([&] { return screen.takesKeys (title); }, 20000)) << "the tool's window did not get the keyboard back";
    // A click in the name box: under a window manager the box does not always
    // have the keyboard when the dialog opens.
    screen.click (window->getPosition() + fileNameBoxIn ({ window->getWidth(), window->getHeight() }));
    const auto dialog = screen.pixels (middle);
    screen.type (file.getFullPathName());
    screen.press (XK_Return);
    juce::Thread::sleep (300);
    screen.press (XK_Return);

    // The review box opens over the window's middle; Return installs.
    ASSERT_FALSE (screen.newStillPixels (middle, dialog).empty()) << "the install was not offered: " << screen.save (screen.screenArea(), "end-to-end-no-review").getFullPathName();
    screen.press (XK_Return);

    // Read once the window manager has put it in its place.
    ASSERT_TRUE (pollUntil ([&] { return screen.frameBounds (Halvora::FirmwareUpgrader::windowTitle).has_value(); }, deadlineMs))
        << "the progress window did not show";
    const auto progress = screen.settledFrame (Halvora::FirmwareUpgrader::windowTitle);
    ASSERT_TRUE (progress.has_value()) << "the progress window did not stay in one place";
    EXPECT_LE (progress->getCentre().getDistanceFrom (moved->getCentre()), slack)
        << "the progress window opened at " << progress->toString() << " over the tool's window at " << moved->toString();
    tool = nullptr;
}
}
