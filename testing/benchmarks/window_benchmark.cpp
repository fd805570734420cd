// What the window costs while idle and how quickly it answers. A timing
// program, not a test: run it by hand under a display (it restarts itself
// under umockdev-wrapper), in a private /var/tmp as the tests do.
//
//   veko-window-benchmark [seconds] [rounds]
//   veko-window-benchmark --idle [seconds] [rounds]  (idle only)
//   veko-window-benchmark --probe [rounds]        (responsiveness only)
//   veko-window-benchmark --screenshot FILE.png   (the screen with a long popup open)
//
// Idle: three processes side by side, each pinned to a core of its own: a
// bare DocumentWindow of the tool's size, the tool without a device and the
// tool with a loaded virtual Veko. Each measures its processor time, its
// wakeups (voluntary context switches of all its threads) and its memory over
// the same stretch; the ratios to the bare window are printed.
// Responsiveness: in the tool with a loaded virtual Veko, the time from a
// click to the painted result for a popup and a tab, the paint after an edit,
// and the longest message-thread gap during a load, an Apply, a backup import
// and a firmware install, with the install's pace per transfer beside the load's.

#include "Main.h"
#include "support/FirmwareImageBuilder.h"
#include "support/MainComponentProbe.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingFileDialogs.h"

#include <Launcher.h>
#include <juce_cryptography/juce_cryptography.h>
#include <Testbed.h>
#include <VirtualMidi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace juce
{
// The framework's own single-step dispatcher (Linux message queue).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using VekoConfig::MainComponentProbe;

juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void dispatchOnce()
{
    if (! juce::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (1);
}

void pumpFor (double milliseconds)
{
    const auto end = nowMs() + milliseconds;
    while (nowMs() < end)
        dispatchOnce();
}

bool pumpUntil (const std::function<bool()>& condition, double timeoutMs = 30000)
{
    const auto end = nowMs() + timeoutMs;
    while (! condition())
    {
        if (nowMs() >= end)
            return condition();
        dispatchOnce();
    }
    return true;
}

void pinToCore (int core)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (core, &set);
    sched_setaffinity (0, sizeof (set), &set);
}

std::vector<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    sched_getaffinity (0, sizeof (set), &set);
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET (core, &set))
            cores.push_back (core);
    return cores;
}

struct Usage
{
    double cpuMs = 0;
    double wakeups = 0;
    double rssKb = 0;
};

struct ThreadUsage
{
    juce::String name;
    bool device = false;
    double cpuMs = 0;
    double wakeups = 0;
};

// Every thread of the process, by id. The testbed's emulation threads are
// unnamed (they carry the program's name) and stand for the device, not the
// tool. Processor time from the scheduler's own accounting.
std::map<juce::String, ThreadUsage> threadsNow()
{
    std::map<juce::String, ThreadUsage> threads;
    const auto programName = juce::File ("/proc/self/comm").loadFileAsString().trim();
    const auto self = juce::String ((int) getpid());
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        ThreadUsage t;
        t.name = task.getChildFile ("comm").loadFileAsString().trim();
        t.device = task.getFileName() != self && t.name == programName;
        const auto schedstat = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ", "");
        t.cpuMs = schedstat[0].getDoubleValue() / 1.0e6;
        const auto status = task.getChildFile ("status").loadFileAsString();
        t.wakeups = status.fromFirstOccurrenceOf ("\nvoluntary_ctxt_switches:", false, false).trim().getDoubleValue();
        threads[task.getFileName()] = t;
    }
    return threads;
}

// The process's threads less the virtual device's.
Usage usageOf (const std::map<juce::String, ThreadUsage>& threads)
{
    Usage u;
    for (const auto& [id, t] : threads)
        if (! t.device)
        {
            u.cpuMs += t.cpuMs;
            u.wakeups += t.wakeups;
        }
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            u.rssKb = std::atof (line.c_str() + 6);
    return u;
}

// Where the tool's web requests go: nowhere that answers.
void keepOffTheNetwork()
{
    VekoConfig::MainComponent::WebAddresses::current() = { "http://127.0.0.1:9/", "http://127.0.0.1:9/firmware/" };
}

// The tool's window over the virtual Veko, loaded and idle.
struct LoadedTool
{
    explicit LoadedTool (VirtualVeko::Testbed& bed, bool withVeko)
    {
        keepOffTheNetwork();
        if (withVeko)
        {
            auto profile = VirtualVeko::demoProfile();
            profile.restartDelayMs = 100;
            veko = &bed.addDevice (profile);
        }
        window = std::make_unique<VekoConfigApplication::Window>();
        if (withVeko)
            pumpUntil ([this] { return probe().statusText() == "Settings, presets and custom sounds loaded from the Veko."; });
        pumpUntil ([this] { return ! probe().busy() && ! probe().pollInFlight(); });
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    VirtualVeko::Device* veko = nullptr;
    std::unique_ptr<VekoConfigApplication::Window> window;
};

// One idle child: builds its window, settles, measures, prints one line.
int idleChild (const juce::String& kind, double seconds, int core)
{
    pinToCore (core);
    juce::ScopedJuceInitialiser_GUI gui;
    VirtualVeko::Testbed bed;
    std::unique_ptr<juce::DocumentWindow> bare;
    std::unique_ptr<LoadedTool> tool;

    if (kind == "bare")
    {
        bare = std::make_unique<juce::DocumentWindow> ("Bare", juce::Colour (0xff151416), juce::DocumentWindow::allButtons);
        bare->setUsingNativeTitleBar (true);
        auto* content = new juce::Component();
        content->setSize (1100, 755 + juce::LookAndFeel::getDefaultLookAndFeel().getDefaultMenuBarHeight());
        bare->setContentOwned (content, true);
        bare->setResizable (true, true);
        bare->centreWithSize (bare->getWidth(), bare->getHeight());
        bare->setVisible (true);
    }
    else
    {
        tool = std::make_unique<LoadedTool> (bed, kind == "tool-veko");
    }

    // Idle as the application is: the framework's own loop, which sleeps until there is work.
    std::map<juce::String, ThreadUsage> before, after;
    juce::Timer::callAfterDelay (3000, [&before] { before = threadsNow(); });
    juce::Timer::callAfterDelay (3000 + (int) (seconds * 1000.0), [&after] {
        after = threadsNow();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    // Per thread over the measured stretch, for finding where the time goes.
    if (std::getenv ("VEKO_BENCHMARK_VERBOSE") != nullptr)
    {
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            std::fprintf (stderr, "  %-9s focus on %s \"%s\"\n", kind.toRawUTF8(), typeid (*focused).name(),
                          focused->getTitle().toRawUTF8());
        for (const auto& [id, t] : after)
            if (const auto b = before.find (id); b != before.end())
                std::fprintf (stderr, "  %-9s %-6s %-20s CPU %7.2f ms  wakeups %6.0f%s\n", kind.toRawUTF8(), id.toRawUTF8(),
                              t.name.toRawUTF8(), t.cpuMs - b->second.cpuMs, t.wakeups - b->second.wakeups,
                              t.device ? "  (device)" : "");
    }
    const auto was = usageOf (before), is = usageOf (after);
    std::printf ("IDLE %s %.3f %.1f %.0f\n", kind.toRawUTF8(), is.cpuMs - was.cpuMs, is.wakeups - was.wakeups, is.rssKb);
    std::fflush (stdout);
    tool.reset();
    bare.reset();
    return 0;
}

struct Figures
{
    std::vector<double> values;

    void add (double v) { values.push_back (v); }

    double at (double fraction) const
    {
        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        if (sorted.empty())
            return 0;
        return sorted[(size_t) juce::jlimit (0, (int) sorted.size() - 1, (int) std::ceil (fraction * (double) sorted.size()) - 1)];
    }

    void print (const char* what) const
    {
        std::printf ("%-34s n=%-3d min %7.2f  median %7.2f  p90 %7.2f  max %7.2f ms\n", what, (int) values.size(),
                     at (0.0), at (0.5), at (0.9), at (1.0));
    }
};

// The three kinds side by side, several rounds.
int idleComparison (const char* self, double seconds, int rounds)
{
    const auto cores = allowedCores();
    const char* kinds[] = { "bare", "tool", "tool-veko" };
    std::map<std::string, std::array<Figures, 3>> figures;

    for (int round = 0; round < rounds; ++round)
    {
        std::vector<std::pair<pid_t, int>> children;
        for (int i = 0; i < 3; ++i)
        {
            int pipeEnds[2];
            if (pipe (pipeEnds) != 0)
                return 1;
            // Each kind takes each core in turn: cores of one machine differ.
            const auto core = cores[(size_t) (i + round) % cores.size()];
            const pid_t pid = fork();
            if (pid == 0)
            {
                dup2 (pipeEnds[1], 1);
                close (pipeEnds[0]);
                const auto secondsText = std::to_string (seconds), coreText = std::to_string (core);
                execl (self, self, "--idle-child", kinds[i], secondsText.c_str(), coreText.c_str(), (char*) nullptr);
                _exit (127);
            }
            close (pipeEnds[1]);
            children.emplace_back (pid, pipeEnds[0]);
        }

        for (auto& [pid, fd] : children)
        {
            std::string output;
            char buffer[512];
            for (ssize_t n; (n = read (fd, buffer, sizeof (buffer))) > 0;)
                output.append (buffer, (size_t) n);
            close (fd);
            waitpid (pid, nullptr, 0);

            char kind[32] = {};
            double cpu = 0, wakeups = 0, rss = 0;
            const auto at = output.find ("IDLE ");
            if (at == std::string::npos || std::sscanf (output.c_str() + at, "IDLE %31s %lf %lf %lf", kind, &cpu, &wakeups, &rss) != 4)
            {
                std::fprintf (stderr, "a child printed no figures:\n%s\n", output.c_str());
                return 1;
            }
            auto& f = figures[kind];
            f[0].add (cpu / seconds / 10.0); // percent of one core
            f[1].add (wakeups / seconds);
            f[2].add (rss / 1024.0);
        }
    }

    // Ratios are taken within each round, where the three ran side by side,
    // then the median of the rounds: the machine's load moves all three.
    std::printf ("Idle over %.0f s, %d rounds, medians (each process on a core of its own):\n", seconds, rounds);
    const auto& bare = figures["bare"];
    for (const char* kind : kinds)
    {
        const auto& f = figures[kind];
        std::printf ("  %-10s CPU %6.2f %% (%.2f-%.2f)  wakeups %7.1f /s  memory %6.1f MB", kind, f[0].at (0.5), f[0].at (0.0),
                     f[0].at (1.0), f[1].at (0.5), f[2].at (0.5));
        if (std::string (kind) != "bare")
        {
            std::array<Figures, 3> ratios;
            for (size_t m = 0; m < 3; ++m)
                for (size_t r = 0; r < f[m].values.size(); ++r)
                    ratios[m].add (f[m].values[r] / bare[m].values[r]);
            std::printf ("   ratios: CPU %.2fx  wakeups %.2fx  memory %.2fx", ratios[0].at (0.5), ratios[1].at (0.5), ratios[2].at (0.5));
        }
        std::printf ("\n");
    }
    return 0;
}

// The longest wait of a message posted every millisecond, while it runs.
class GapWatch
{
public:
    GapWatch()
        : poster ([this] {
              while (! stopping)
              {
                  const auto posted = nowMs();
                  juce::MessageManager::callAsync ([this, posted] { longest = juce::jmax (longest.load(), nowMs() - posted); });
                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
              }
          })
    {
    }

    ~GapWatch() { stop(); }

    // Stops posting and lets every posted message arrive.
    void stop()
    {
        if (stopping.exchange (true))
            return;
        poster.join();
        pumpFor (20);
    }

    double longestMs()
    {
        stop();
        return longest;
    }

private:
    std::atomic<bool> stopping { false };
    std::atomic<double> longest { 0 };
    std::thread poster;
};

// The time transfers take, less the pauses of a device restarting: the sum of
// the gaps between transfers that follow each other within 20 ms.
std::pair<int, double> transferPace (const std::vector<VirtualVeko::Transfer>& log, size_t from)
{
    double busy = 0;
    int count = 0;
    for (size_t i = from; i < log.size(); ++i)
    {
        ++count;
        if (i > from && log[i].timeMs - log[i - 1].timeMs < 20.0)
            busy += log[i].timeMs - log[i - 1].timeMs;
    }
    return { count, count > 1 ? busy / (count - 1) : 0.0 };
}

juce::Point<float> centreInPeer (juce::Component& c)
{
    return c.getPeer()->globalToLocal (c.getScreenBounds().getCentre().toFloat());
}

// A left click as the window system delivers it: through the window's peer.
void clickThroughPeer (juce::Component& c)
{
    auto* peer = c.getPeer();
    const auto at = centreInPeer (c);
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                            0.0f, juce::Time::currentTimeMillis());
    peer->handleMouseEvent (source, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
}

template <typename Type>
void collect (juce::Component& parent, std::vector<Type*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && typed->isShowing())
            found.push_back (typed);
        collect (*child, found);
    }
}

int responsiveness (int rounds)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VirtualVeko::Testbed bed;
    auto& dialogs = VekoTest::RecordingDialogs::install();
    auto& files = VekoTest::RecordingFileDialogs::install();
    // The install waits for the device's MIDI ports to come back after its restart.
    VirtualVeko::VirtualMidi midi (bed);
    auto* const systemMidi = std::exchange (VekoConfig::MainComponent::midiPorts(), &midi);
    LoadedTool tool (bed, true);
    auto p = tool.probe();
    auto& component = *tool.window->getMainComponent();
    auto* peer = component.getPeer();
    pumpFor (1000);

    Figures popup, tab, redraw;
    for (int round = 0; round < rounds; ++round)
    {
        for (int page : { 0, 1, 3 })
        {
            const auto tabStart = nowMs();
            clickThroughPeer (const_cast<juce::TextButton&> (p.tab (page)));
            peer->performAnyPendingRepaintsNow();
            tab.add (nowMs() - tabStart);
            pumpFor (50);

            std::vector<VekoConfig::ChoiceBox*> boxes;
            collect (component, boxes);
            for (auto* box : boxes)
            {
                if (! box->isEnabled() || ! component.getLocalBounds().contains (component.getLocalArea (box, box->getLocalBounds()).getCentre()))
                    continue;
                const auto start = nowMs();
                clickThroughPeer (*box);
                if (! pumpUntil ([box] { return box->getPopupList() != nullptr; }, 2000))
                    continue;
                peer->performAnyPendingRepaintsNow();
                popup.add (nowMs() - start);
                if (auto* callOut = box->getPopupList()->findParentComponentOfClass<juce::CallOutBox>())
                    callOut->dismiss();
                pumpUntil ([box] { return ! box->isPopupOpen() && ! box->isPopupActive(); }, 2000);
                pumpFor (30);
            }
        }

        clickThroughPeer (const_cast<juce::TextButton&> (p.tab (0)));
        pumpFor (50);
        const auto start = nowMs();
        p.edit (0x0FF, 17 + round % 2);
        peer->performAnyPendingRepaintsNow();
        redraw.add (nowMs() - start);
        pumpFor (50);
    }
    popup.print ("popup open, click to painted");
    tab.print ("tab switch, click to painted");
    redraw.print ("redraw after an edit");

    // Idle, with the device identified again after a write forgot it.
    const auto idleAgain = [&] {
        return pumpUntil ([&] { return p.deviceSnapshot().generation != 0 && ! p.busy() && ! p.pollInFlight() && ! p.processing(); });
    };
    const auto report = [&] (const char* what) {
        if (std::getenv ("VEKO_BENCHMARK_VERBOSE") != nullptr)
            std::printf ("  %s: %s\n", what, p.statusText().toRawUTF8());
    };

    // A load, timed by transfers as well: the pace every device operation keeps.
    Figures loadGap, applyGap, importGap, installGap;
    Figures loadPace;
    int loadTransfers = 0;
    for (int round = 0; round < rounds; ++round)
    {
        idleAgain();
        const auto from = bed.transfers().size();
        {
            GapWatch watch;
            p.loadFromDevice (false);
            pumpUntil ([&] { return p.busy(); }, 2000);
            idleAgain();
            loadGap.add (watch.longestMs());
        }
        report ("load");
        const auto [count, pace] = transferPace (bed.transfers(), from);
        if (std::getenv ("VEKO_BENCHMARK_VERBOSE") != nullptr)
        {
            std::map<std::string, std::pair<int, double>> kinds;
            const auto log = bed.transfers();
            for (size_t i = from + 1; i < log.size(); ++i)
            {
                const auto gap = log[i].timeMs - log[i - 1].timeMs;
                if (gap >= 20.0)
                    continue;
                auto& k = kinds[(log[i].kind == VirtualVeko::Transfer::Kind::bulkOut ? "out " : "in ") + std::to_string (log[i].requested)];
                ++k.first;
                k.second += gap;
            }
            for (const auto& [key, k] : kinds)
                if (k.first > 50)
                    std::printf ("    load %-15s %5d  %.3f ms\n", key.c_str(), k.first, k.second / k.first);
        }
        loadTransfers = count;
        loadPace.add (pace);
        if (std::getenv ("VEKO_BENCHMARK_VERBOSE") != nullptr)
            std::printf ("  load pace %.3f ms over %d transfers\n", pace, count);

        p.edit (0x0FF, 17 + round % 2);
        {
            GapWatch watch;
            p.clickApply();
            pumpUntil ([&] { return dialogs.anyOpen() || ! p.busy(); });
            if (dialogs.anyOpen())
                dialogs.answer (1);
            idleAgain();
            while (dialogs.anyOpen())
                dialogs.answer (0);
            applyGap.add (watch.longestMs());
        }
        report ("Apply");

        const auto backup = juce::File::createTempFile (".veko");
        p.chooseBackup (true, false);
        files.answer (backup);
        pumpFor (100);
        {
            GapWatch watch;
            p.chooseBackup (false, false);
            files.answer (backup);
            pumpUntil ([&] { return dialogs.anyOpen(); }, 3000);
            while (dialogs.anyOpen())
                dialogs.answer (1);
            idleAgain();
            importGap.add (watch.longestMs());
        }
        report ("import");
        backup.deleteFile();
    }

    // A firmware install from a local file, as the device tests drive it.
    VekoTest::FirmwareImageBuilder image;
    image.version = 0x0306;
    image.pageWords.clear();
    for (std::uint32_t page = 4; page <= 127; ++page)
        image.pageWords.push_back (page);
    const auto bytes = image.build();
    const auto folder = juce::File::createTempFile ("");
    folder.createDirectory();
    const auto file = folder.getChildFile ("veko2-6.6-" + juce::SHA256 (bytes).toHexString() + ".fw");
    file.replaceWithData (bytes.getData(), bytes.getSize());

    // The install as the window runs it, then on a plain thread without the
    // progress window: the pace its transfers can keep.
    Figures installPace, floorPace;
    int installTransfers = 0;
    for (int round = 0; round < 2 * juce::jmax (1, rounds / 2); ++round)
    {
        const bool windowed = round % 2 == 0;
        idleAgain();
        auto& installer = p.firmwareUpgrader();
        p.busy() = true;
        installer.checkIfDeviceConnected (false);
        installer.localFirmwareName = file.getFileName();
        const auto from = bed.transfers().size();
        if (windowed)
        {
            GapWatch watch;
            installer.launchThread();
            pumpUntil ([&] { return ! p.busy(); }, 120000);
            installGap.add (watch.longestMs());
        }
        else
        {
            std::thread plain ([&installer] { installer.run(); });
            while (! pumpUntil ([&] { return false; }, 50) && bed.transfers().size() == from)
                ;
            plain.join();
            p.busy() = false;
        }
        report (windowed ? "install" : "install without the progress window");
        if (dialogs.anyOpen() && std::getenv ("VEKO_BENCHMARK_VERBOSE") != nullptr)
            std::printf ("  %s\n", dialogs.front().message.toRawUTF8());
        while (dialogs.anyOpen())
            dialogs.answer (0);
        const auto [count, pace] = transferPace (bed.transfers(), from);
        (windowed ? installPace : floorPace).add (pace);
        if (std::getenv ("VEKO_BENCHMARK_VERBOSE") != nullptr)
        {
            // Where the time goes: the mean gap before each kind of transfer.
            std::map<std::string, std::pair<int, double>> kinds;
            const auto log = bed.transfers();
            for (size_t i = from + 1; i < log.size(); ++i)
            {
                const auto& t = log[i];
                const auto gap = t.timeMs - log[i - 1].timeMs;
                if (gap >= 20.0)
                    continue;
                char key[64];
                std::snprintf (key, sizeof (key), "%s %s %02x/%d", t.mode == VirtualVeko::Mode::bootloader ? "bl" : "nm",
                               t.kind == VirtualVeko::Transfer::Kind::bulkOut ? "out" : "in", (unsigned) ((t.word (0) >> 8) & 0xFF),
                               t.requested);
                auto& k = kinds[t.kind == VirtualVeko::Transfer::Kind::bulkOut ? key : std::string (key).substr (0, 7)];
                ++k.first;
                k.second += gap;
            }
            for (const auto& [key, k] : kinds)
                if (k.first > 50)
                    std::printf ("    %-20s %5d  %.3f ms\n", key.c_str(), k.first, k.second / k.first);
        }
        installTransfers = windowed ? count : installTransfers;
        if (std::getenv ("VEKO_BENCHMARK_VERBOSE") != nullptr)
            std::printf ("  %s pace %.3f ms over %d transfers, success %d\n", windowed ? "install" : "plain install", pace, count,
                         (int) installer.success);
    }
    folder.deleteRecursively();

    loadGap.print ("longest message-thread gap, load");
    applyGap.print ("longest message-thread gap, Apply");
    importGap.print ("longest message-thread gap, import");
    installGap.print ("longest message-thread gap, install");
    std::printf ("transfer pace: load %d transfers, %.3f ms each; install %d transfers, %.3f ms each (%.2fx the load's); "
                 "the install without its window %.3f ms each (the install at %.2fx this floor)\n",
                 loadTransfers, loadPace.at (0.5), installTransfers, installPace.at (0.5), installPace.at (0.5) / loadPace.at (0.5),
                 floorPace.at (0.5), installPace.at (0.5) / floorPace.at (0.5));

    tool.window.reset();
    VekoConfig::MainComponent::midiPorts() = systemMidi;
    VekoTest::RecordingFileDialogs::uninstall();
    VekoTest::RecordingDialogs::uninstall();
    return 0;
}

// The whole screen as the X server shows it, window manager decorations and all.
juce::Image grabScreen()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    auto* grabbed = XGetImage (display, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    if (grabbed != nullptr)
    {
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto pixel = XGetPixel (grabbed, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (pixel >> 16), (juce::uint8) (pixel >> 8), (juce::uint8) pixel));
            }
        XDestroyImage (grabbed);
    }
    XCloseDisplay (display);
    return image;
}

// The tool with a loaded virtual Veko and its longest popup open, saved as a PNG.
int screenshot (const juce::File& file)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VirtualVeko::Testbed bed;
    LoadedTool tool (bed, true);
    auto p = tool.probe();
    auto& component = *tool.window->getMainComponent();
    clickThroughPeer (const_cast<juce::TextButton&> (p.tab (1)));
    pumpFor (300);

    std::vector<VekoConfig::ChoiceBox*> boxes;
    collect (component, boxes);
    auto longest = std::max_element (boxes.begin(), boxes.end(), [] (auto* a, auto* b) { return a->getNumItems() < b->getNumItems(); });
    if (longest == boxes.end())
        return 1;
    clickThroughPeer (**longest);
    pumpUntil ([&] { return (*longest)->getPopupList() != nullptr; }, 2000);
    pumpFor (800);

    const auto image = grabScreen();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool written = out.openedOk() && png.writeImageToStream (image, out);
    tool.window.reset();
    return written ? 0 : 1;
}
}

int main (int argc, char** argv)
{
    {
        VirtualVeko::Testbed probeBed;
        if (! probeBed.mocked())
            return VirtualVeko::rerunUnderUmockdev (argc, argv);
    }
    unsetenv ("UMOCKDEV_DIR");

    // The tool's settings and lock stay out of the user's home.
    char home[] = "/tmp/veko-benchmark-XXXXXX";
    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);
    juce::JUCEApplicationBase::createInstance = &noApplication;

    const juce::String first = argc > 1 ? argv[1] : "";
    if (first == "--screenshot" && argc == 3)
        return screenshot (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (first == "--probe")
        return responsiveness (argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 5);
    if (first == "--idle-child" && argc == 5)
        return idleChild (argv[2], std::atof (argv[3]), std::atoi (argv[4]));

    const bool idleOnly = first == "--idle";
    const int at = idleOnly ? 2 : 1;
    const double seconds = argc > at ? juce::jmax (1.0, std::atof (argv[at])) : 10.0;
    const int rounds = argc > at + 1 ? juce::jmax (1, std::atoi (argv[at + 1])) : 5;
    if (const int failed = idleComparison ("/proc/self/exe", seconds, rounds); failed != 0 || idleOnly)
        return failed;
    return responsiveness (rounds);
}
