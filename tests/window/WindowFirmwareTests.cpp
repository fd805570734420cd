#include "controls/FirmwarePicker.h"
#include "Main.h"
#include "platform/QuitHook.h"
#include "platform/QuitSignals.h"
#include "support/AudioFixtures.h"
#include "support/FirmwareImageBuilder.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/OpenFirmwarePicker.h"
#include "support/RecordingBrowser.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingFileDialogs.h"
#include "support/StalledMedium.h"

#include <Launcher.h>
#include <Testbed.h>
#include <VirtualMidi.h>
#include <WebServices.h>
#include <config/ChosenFirmwareFile.h>
#include <config/ClickPreparation.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <iostream>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using VekoConfig::MainComponent;
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

const juce::String stopped = "Firmware update stopped. Settings in the tool were kept.";
const juce::String cancelled = "Firmware update cancelled. Settings in the tool were kept.";

// Counts the tool's quits in place of ending the test process.
struct CountedQuits
{
    CountedQuits()
    {
        VekoConfig::setQuitHandler ([this] { ++count; });
    }
    CountedQuits (const CountedQuits&) = delete;
    ~CountedQuits() { VekoConfig::setQuitHandler ({}); }
    int count = 0;
};

// A folder of its own for a chosen firmware file, removed at the end: parallel
// tests cannot change the exact name the tool expects of the file.
struct LocalFirmwareFolder
{
    LocalFirmwareFolder() { folder.createDirectory(); }
    ~LocalFirmwareFolder() { folder.deleteRecursively(); }

    // Where a local file of version 6.6 goes, named after its bytes' hash.
    juce::File fileFor66 (const juce::MemoryBlock& image) const
    {
        return folder.getChildFile ("veko2-6.6-" + VekoTest::WebServices::sha256Hex (image) + ".fw");
    }

    juce::File folder = juce::File::createTempFile ("fw-local");
};

// A release image of pages 4 to 127 for a version code.
juce::MemoryBlock releaseImage (std::uint16_t code)
{
    VekoTest::FirmwareImageBuilder image;
    image.version = code;
    image.pageWords.clear();
    for (std::uint32_t page = 4; page <= 127; ++page)
        image.pageWords.push_back (page);
    return image.build();
}

// The window against a virtual Veko II on 6.5 and the stand-in web services,
// which list 6.6 and 6.5.
class WindowFirmware : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! bed.mocked())
            GTEST_SKIP() << "umockdev's preload is not active; these tests run under umockdev-wrapper (ctest does this)";
        dialogs = &RecordingDialogs::install();
        files = &VekoTest::RecordingFileDialogs::install();
        VekoTest::RecordingBrowser::install();
        saved = MainComponent::WebAddresses::current();
        MainComponent::WebAddresses::current() = { web.firmwareRoot(), web.customFolder() };
        midi = std::make_unique<VirtualVeko::VirtualMidi> (bed);
        systemMidi = std::exchange (MainComponent::midiPorts(), midi.get());
        web.addRelease (16, "6.6", image66);
        web.addRelease (16, "6.5", releaseImage (0x0305));
    }

    void TearDown() override
    {
        window.reset();
        if (midi != nullptr)
            MainComponent::midiPorts() = systemMidi;
        MainComponent::WebAddresses::current() = saved;
        VekoTest::RecordingBrowser::uninstall();
        VekoTest::RecordingFileDialogs::uninstall();
        RecordingDialogs::uninstall();
    }

    VirtualVeko::Device& openWithVeko (VirtualVeko::Mode mode = VirtualVeko::Mode::normal)
    {
        auto profile = VirtualVeko::demoProfile();
        profile.restartDelayMs = 100;
        profile.mode = mode;
        auto& veko = bed.addDevice (profile);
        window = std::make_unique<VekoConfigApplication::Window>();
        EXPECT_TRUE (VekoTest::pumpUntil (
            [&] { return probe().deviceSnapshot().generation != 0 && ! probe().busy() && ! probe().pollInFlight(); },
            10000));
        return veko;
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    // The device identified and no poll of the window's own on the worker: a
    // firmware step submitted now is not refused for a waiting job.
    bool waitForIdleDevice (MainComponentProbe& p)
    {
        return VekoTest::pumpUntil ([&] { return ! p.pollInFlight() && p.deviceSnapshot().generation != 0; }, 30000);
    }

    bool waitForBox (const juce::String& title, int timeoutMs = 10000)
    {
        return VekoTest::pumpUntil ([&] { return dialogs->anyOpen() && dialogs->front().title == title; }, timeoutMs);
    }

    // An install under a sanitizer on a busy machine takes minutes.
    static bool waitForInstalled (MainComponentProbe& p)
    {
        return VekoTest::pumpUntil ([&] { return p.statusText() == "Firmware 6.6 installed. Settings in the tool were kept."; },
                                    180000);
    }

    bool waitForEnd (int timeoutMs = 20000)
    {
        return VekoTest::pumpUntil ([&] { return ! probe().busy(); }, timeoutMs);
    }

    // The custom firmware dialog's content, once the dialog shows; null when it does not.
    static MainComponent::FirmwarePicker* waitForPicker()
    {
        MainComponent::FirmwarePicker* picker = nullptr;
        VekoTest::pumpUntil ([&] {
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                    picker = dynamic_cast<MainComponent::FirmwarePicker*> (d->getContentComponent());
            return picker != nullptr;
        });
        return picker;
    }

    static void clickLoad (MainComponent::FirmwarePicker& picker)
    {
        for (auto* child : picker.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Load selected firmware")
                b->triggerClick();
    }

    int commandCount (std::uint8_t command) const
    {
        int count = 0;
        for (const auto& t : bed.transfers())
            if (t.kind == VirtualVeko::Transfer::Kind::bulkOut && t.mode == VirtualVeko::Mode::bootloader
                && ((t.word (0) >> 8) & 0xFF) == command)
                ++count;
        return count;
    }

    const juce::MemoryBlock image66 = releaseImage (0x0306);
    VirtualVeko::Testbed bed;
    std::unique_ptr<VirtualVeko::VirtualMidi> midi;
    Halvora::MidiPortSystem* systemMidi = nullptr;
    VekoTest::WebServices web;
    RecordingDialogs* dialogs = nullptr;
    VekoTest::RecordingFileDialogs* files = nullptr;
    MainComponent::WebAddresses saved;
    std::unique_ptr<VekoConfigApplication::Window> window;
};

TEST_F (WindowFirmware, TheLatestReleaseIsReviewedAndInstalled)
{
    auto& veko = openWithVeko();
    auto p = probe();
    const auto before = p.deviceSnapshot().generation;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.upgradeButtonRef().triggerClick();
    ASSERT_TRUE (waitForBox ("Install firmware 6.6?"));
    const auto reviewShown = juce::Time::getMillisecondCounterHiRes();
    dialogs->answer (1);
    const auto confirmed = juce::Time::getMillisecondCounterHiRes();
    // The identity the window shows as the install ends: the poll that comes
    // straight after may already have identified the Veko afresh by the time
    // the wait returns.
    auto atEnd = before;
    ASSERT_TRUE (VekoTest::pumpUntil (
        [&] {
            atEnd = p.deviceSnapshot().generation;
            return p.statusText() == "Firmware 6.6 installed. Settings in the tool were kept.";
        },
        180000))
        << (dialogs->anyOpen() ? dialogs->front().message : p.statusText());
    const auto end = juce::Time::getMillisecondCounterHiRes();
    std::cout << "[ FIGURE   ] latest-release install through the window: button to review "
              << juce::roundToInt (reviewShown - start) << " ms, confirmation to final status "
              << juce::roundToInt (end - confirmed) << " ms" << std::endl;

    EXPECT_FALSE (p.busy());
    EXPECT_FALSE (dialogs->anyOpen());
    EXPECT_EQ (veko.storedFirmware(), 0x0306);
    EXPECT_GE (commandCount (0x37), 124) << "every page was written";
    EXPECT_EQ (web.usageReports().size(), 1u);
    EXPECT_NE (atEnd, before) << "the device is not forgotten";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return p.deviceSnapshot().firmware == 0x0306; }, 30000))
        << "identified again at the next poll";
    EXPECT_NE (p.deviceSnapshot().generation, before);
    EXPECT_NE (p.deviceSnapshot().generation, 0u);
}

TEST_F (WindowFirmware, AListThatChangedAfterTheReviewInstallsNothing)
{
    auto& veko = openWithVeko();
    auto p = probe();

    p.upgradeButtonRef().triggerClick();
    ASSERT_TRUE (waitForBox ("Install firmware 6.6?"));
    web.setReleaseListReply (16, "FWLIST:6.7:" + VekoTest::WebServices::sha256Hex (image66) + ";6.5:"
                                     + VekoTest::WebServices::sha256Hex (releaseImage (0x0305)));
    bed.clearLog();
    dialogs->answer (1);

    ASSERT_TRUE (waitForBox ("Firmware update stopped", 20000));
    EXPECT_EQ (dialogs->front().message, "This firmware version is invalid, please select a valid version");
    EXPECT_EQ (p.statusText(), stopped);
    EXPECT_FALSE (p.busy());
    EXPECT_EQ (commandCount (0x37), 0);
    EXPECT_EQ (veko.storedFirmware(), 0x0305);
    for (const auto& request : web.requests())
        EXPECT_FALSE (request.target.endsWith (".fw")) << request.target;
}

TEST_F (WindowFirmware, TheReviewEndsTheFlowWhenCancelledOrTheDeviceChanged)
{
    struct Case
    {
        const char* name;
        int answer;
        std::function<void (VirtualVeko::Device&)> change, undo;
        juce::String status, box;
    };
    auto profile = VirtualVeko::demoProfile();
    profile.serialNumber = "OTHER-UNIT";
    profile.ports = { 2 };
    VirtualVeko::Device* second = nullptr;
    const auto format = profile.settings[25];
    const auto none = [] (VirtualVeko::Device&) {};
    const Case cases[] = {
        { "cancel", 0, none, none, cancelled, {} },
        { "settings of a newer tool",
          1,
          [] (auto& v) { v.editOnPanel ([] (auto& image) { image[25] = 7; }); },
          [&] (auto& v) { v.editOnPanel ([&] (auto& image) { image[25] = format; }); },
          stopped,
          "This Veko requires a newer version of the Halvora Config Tool." },
        { "a second Veko",
          1,
          [&] (auto&) { second = &bed.addDevice (profile); },
          [&] (auto&) { second->unplug(); },
          stopped,
          "Multiple Vekos connected. Connect only one device at a time to use the tool." },
        { "unplugged", 1, [] (auto& v) { v.unplug(); ASSERT_TRUE (v.waitUntilAway()); }, [] (auto& v) { v.replug(); },
          stopped, "The connected Veko changed. Review the device and try again." },
    };

    auto& veko = openWithVeko();
    auto p = probe();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (VekoTest::pumpUntil (
            [&] { return ! p.pollInFlight() && p.deviceSnapshot().generation != 0 && p.deviceSnapshot().image[25] < 6
                         && ! p.deviceSnapshot().multiple; },
            8000));
        p.upgradeButtonRef().triggerClick();
        ASSERT_TRUE (waitForBox ("Install firmware 6.6?"));
        c.change (veko);
        VekoTest::pumpFor (300);
        dialogs->answer (c.answer);
        ASSERT_TRUE (waitForEnd());
        EXPECT_EQ (p.statusText(), c.status);
        if (c.box.isNotEmpty())
        {
            ASSERT_TRUE (dialogs->anyOpen());
            EXPECT_EQ (dialogs->front().message, c.box);
            dialogs->answer (0);
        }
        EXPECT_EQ (veko.storedFirmware(), 0x0305);
        c.undo (veko);
    }
    EXPECT_EQ (commandCount (0x37), 0);
}

TEST_F (WindowFirmware, ListFailuresStopTheFlowWithTheirText)
{
    struct Case
    {
        const char* name;
        std::function<void (VekoTest::WebServices&)> spoil;
        std::function<juce::String (VekoTest::WebServices&)> text;
    };
    const Case cases[] = {
        { "an empty list", [] (auto& w) { w.setReleaseListReply (16, "FWLIST:"); },
          [] (auto&) { return juce::String ("There seems to be no firmware available for your device Veko II - please contact support"); } },
        { "a bad entry", [] (auto& w) { w.setReleaseListReply (16, "FWLIST:6.6:abc"); },
          [] (auto& w) {
              return "The list downloaded from " + w.firmwareRoot() + "?deviceid=16 was invalid - please try again and contact support";
          } },
        { "status 404", [] (auto& w) { VekoTest::WebServices::Fault f; f.status = 404; w.setFault ("/fw/", f); },
          [] (auto&) { return juce::String (Halvora::fetchAccessFailureText); } },
        { "an oversize list", [] (auto& w) { w.setReleaseListReply (16, "FWLIST:" + juce::String::repeatedString ("x", 1048577)); },
          [] (auto&) { return juce::String (Halvora::fetchTooLargeText); } },
    };

    openWithVeko();
    auto p = probe();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.spoil (web);
        ASSERT_TRUE (waitForIdleDevice (p));
        p.upgradeButtonRef().triggerClick();
        ASSERT_TRUE (waitForBox ("Firmware update stopped"));
        EXPECT_EQ (dialogs->front().message, c.text (web));
        EXPECT_EQ (p.statusText(), stopped);
        EXPECT_FALSE (p.busy());
        dialogs->answer (0);
        web.clearFaults();
    }
}

// A listed custom file is checked and installed from memory: a temporary
// folder that cannot take a file (here one that is a file) changes nothing.
TEST_F (WindowFirmware, AListedCustomFileIsDownloadedCheckedAndInstalled)
{
    const auto name = "veko2-6.6-" + VekoTest::WebServices::sha256Hex (image66) + ".fw";
    auto& veko = openWithVeko();
    auto p = probe();

    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto notAFolder = temporary.getNonexistentChildFile ("not-a-folder", ".tmp");
    ASSERT_TRUE (notAFolder.replaceWithText ("a temporary folder that takes no file"));
    // Changed, not added: the variable exists since the process started.
    ::setenv ("TMPDIR", notAFolder.getFullPathName().toRawUTF8(), 1);
    const struct Restore
    {
        juce::File folder, file;
        ~Restore()
        {
            ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
            file.deleteFile();
        }
    } restore { temporary, notAFolder };
    ASSERT_EQ (juce::File::getSpecialLocation (juce::File::tempDirectory), notAFolder);

    struct Case
    {
        const char* name;
        juce::MemoryBlock served;
        juce::String box; // empty: installs
    };
    juce::MemoryBlock changed (image66);
    static_cast<char*> (changed.getData())[40] ^= 1;
    const Case cases[] = {
        { "changed bytes", changed, "The downloaded firmware checksum does not match. Try again." },
        { "the listed bytes", image66, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        web.addCustomFile (name, c.served);
        ASSERT_TRUE (waitForIdleDevice (p));
        p.upgradeFirmware (true);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.statusText().startsWith ("Choose custom firmware"); }, 30000));

        auto* picker = waitForPicker();
        ASSERT_NE (picker, nullptr);
        clickLoad (*picker);

        if (c.box.isNotEmpty())
        {
            ASSERT_TRUE (waitForBox ("Firmware update stopped"));
            EXPECT_EQ (dialogs->front().message, c.box);
            dialogs->answer (0);
            continue;
        }

        ASSERT_TRUE (waitForBox ("Install firmware 6.6?"));
        bed.clearLog();
        dialogs->answer (1);
        ASSERT_TRUE (waitForInstalled (p))
            << (dialogs->anyOpen() ? dialogs->front().message : p.statusText());
        EXPECT_EQ (veko.storedFirmware(), 0x0306);
        EXPECT_GE (commandCount (0x37), 124) << "every page was written";
    }
}

// A listed file whose bytes match its checksum but would not install (a page
// outside the flash) is refused before its review, as the same local file is.
TEST_F (WindowFirmware, AListedCustomFileIsCheckedAsALocalFileBeforeItsReview)
{
    VekoTest::FirmwareImageBuilder builder;
    builder.version = 0x0306;
    builder.pageWords = { 4, 5, 200 };
    const auto malformed = builder.build();
    const auto name = "veko2-6.6-" + VekoTest::WebServices::sha256Hex (malformed) + ".fw";
    web.addCustomFile (name, malformed);
    auto& veko = openWithVeko();
    auto p = probe();

    p.upgradeFirmware (true);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.statusText().startsWith ("Choose custom firmware"); }, 30000));
    auto* picker = waitForPicker();
    ASSERT_NE (picker, nullptr);
    clickLoad (*picker);

    ASSERT_TRUE (waitForBox ("Firmware update stopped"));
    EXPECT_EQ (dialogs->front().message,
               "The firmware file '" + name + "' seems to be invalid, please try again and contact support");
    dialogs->answer (0);
    EXPECT_FALSE (p.busy());
    EXPECT_EQ (veko.storedFirmware(), 0x0305);
}

// The stand-in server trickles 200 bytes a second: each fetch of the flow ends
// at its time limit with the access text, or, when the user asks to close the
// window, within a second and without any text: the flow ends as cancelled and
// the close completes as if the window had been idle (no box, the tool quits).
// This holds for the install thread's own downloads too, before it first
// touches the device, which is then left as it was.
TEST_F (WindowFirmware, TricklingDownloadsEndAtTheirLimitOrOnAClose)
{
    const auto sha = VekoTest::WebServices::sha256Hex (image66);
    const auto name = "veko2-6.6-" + sha + ".fw";
    web.addCustomFile (name, image66);
    CountedQuits quits;

    enum class Step
    {
        lookup, // the window's worker job: release list or custom listing
        pickedFile, // the worker's download of a listed custom file
        installThread // the install thread's list and image downloads, after the review
    };
    struct Case
    {
        const char* name;
        juce::String path; // the trickling one
        bool custom;
        Step step;
        bool close;
    };
    const juce::String releaseImagePath = "/fw/firmware-veko2-6.6.fw";
    const Case cases[] = {
        { "release list past its limit", "/fw/", false, Step::lookup, false },
        { "release list, closing", "/fw/", false, Step::lookup, true },
        { "custom listing, closing", "/downloads/firmware/", true, Step::lookup, true },
        { "custom file past its limit", "/downloads/firmware/" + name, true, Step::pickedFile, false },
        { "custom file, closing", "/downloads/firmware/" + name, true, Step::pickedFile, true },
        { "install thread's list, closing", "/fw/", false, Step::installThread, true },
        { "install thread's image, closing", releaseImagePath, false, Step::installThread, true },
        { "install thread's image past its limit", releaseImagePath, false, Step::installThread, false },
    };

    auto& veko = openWithVeko();
    auto p = probe();
    auto& component = *window->getMainComponent();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (VekoTest::pumpUntil (
            [&] { return ! p.pollInFlight() && p.deviceSnapshot().generation != 0 && ! p.releaseCheckInFlight(); },
            10000));
        // Limits of about a second, or the production ones while a close stops the fetch.
        // The release list gets 4000 blanks so that it trickles for 20 s.
        component.fetchLimits = c.close ? Halvora::FetchTimeLimits {} : Halvora::FetchTimeLimits { 10000, 1000, 1 << 30 };
        web.setReleaseListReply (16, "FWLIST:6.6:" + sha + (c.path == "/fw/" ? juce::String::repeatedString (" ", 4000) : ""));
        VekoTest::WebServices::Fault trickle;
        trickle.trickleMs = 5;
        auto before = web.requests().size();
        quits.count = 0;

        if (c.step == Step::lookup)
            web.setFault (c.path, trickle);
        p.upgradeFirmware (c.custom);
        if (c.step == Step::pickedFile)
        {
            auto* picker = waitForPicker();
            ASSERT_NE (picker, nullptr);
            web.setFault (c.path, trickle);
            clickLoad (*picker);
        }
        if (c.step == Step::installThread)
        {
            ASSERT_TRUE (waitForBox ("Install firmware 6.6?"));
            web.setFault (c.path, trickle);
            bed.clearLog();
            before = web.requests().size();
            dialogs->answer (1);
        }

        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            const auto requests = web.requests();
            for (auto i = before; i < requests.size(); ++i)
                if (requests[i].target.startsWith (c.path) && (c.path != "/fw/" || requests[i].target.contains ("deviceid")))
                    return true;
            return false;
        },
                                          10000));
        if (c.close)
        {
            VekoTest::pumpFor (300);
            ASSERT_TRUE (p.busy());
            const auto asked = juce::Time::getMillisecondCounterHiRes();
            p.requestClose();
            EXPECT_FALSE (dialogs->anyOpen()) << "no box says to wait";
            ASSERT_TRUE (VekoTest::pumpUntil ([&] { return quits.count > 0; }, 30000));
            const auto latency = juce::Time::getMillisecondCounterHiRes() - asked;
            std::cout << "[ measure  ] close during " << c.name << ": the tool quit " << juce::roundToInt (latency)
                      << " ms after the request" << std::endl;
            EXPECT_LT (latency, 1000.0);
            EXPECT_EQ (quits.count, 1);
            EXPECT_FALSE (dialogs->anyOpen()) << (dialogs->anyOpen() ? dialogs->front().message : juce::String());
            EXPECT_EQ (p.statusText(), cancelled);
        }
        else
        {
            ASSERT_TRUE (waitForBox ("Firmware update stopped", 15000));
            EXPECT_EQ (dialogs->front().message, Halvora::fetchAccessFailureText);
            EXPECT_EQ (p.statusText(), stopped);
            dialogs->answer (0);
            EXPECT_EQ (quits.count, 0);
        }
        EXPECT_FALSE (p.busy());
        if (c.step == Step::installThread)
        {
            for (const auto& t : bed.transfers())
                EXPECT_NE (t.mode, VirtualVeko::Mode::bootloader) << "the device was not restarted into its bootloader";
            EXPECT_EQ (veko.storedFirmware(), 0x0305);
        }
        web.clearFaults();
    }
}

// Once the install has begun to change the device, a close is refused as
// before: the box says to wait, and the install completes.
TEST_F (WindowFirmware, ACloseAfterTheInstallTouchedTheDeviceIsRefused)
{
    CountedQuits quits;

    auto& veko = openWithVeko();
    auto p = probe();
    p.upgradeFirmware (false);
    ASSERT_TRUE (waitForBox ("Install firmware 6.6?"));
    bed.clearLog();
    dialogs->answer (1);
    // The first page is written after the checks and the restart into the
    // bootloader: seconds, or a minute under a sanitizer on a busy machine.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return commandCount (0x37) > 0; }, 60000));
    p.requestClose();
    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().title, "Device operation in progress");
    dialogs->answer (0);
    ASSERT_TRUE (waitForInstalled (p))
        << (dialogs->anyOpen() ? dialogs->front().message : p.statusText());
    EXPECT_EQ (quits.count, 0);
    EXPECT_EQ (veko.storedFirmware(), 0x0306);
}

// The install installs the bytes the review read: a local file replaced after
// the review, by a named pipe without a writer or by other bytes, changes
// nothing of what is installed, and the install thread never waits on it.
TEST_F (WindowFirmware, ALocalFileInstallsTheBytesThatWereReviewed)
{
    const LocalFirmwareFolder folder;
    const auto file = folder.fileFor66 (image66);

    struct Case
    {
        const char* name;
        std::function<void()> replace;
    };
    const Case cases[] = {
        { "a named pipe", [&] {
             file.deleteFile();
             ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
         } },
        // Read again, these bytes would fail the hash in the name.
        { "changed bytes", [&] {
             juce::MemoryBlock changed (image66);
             static_cast<char*> (changed.getData())[40] ^= 1;
             ASSERT_TRUE (file.replaceWithData (changed.getData(), changed.getSize()));
         } },
    };

    auto& veko = openWithVeko();
    auto p = probe();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.deleteFile();
        ASSERT_TRUE (file.replaceWithData (image66.getData(), image66.getSize()));
        ASSERT_TRUE (waitForIdleDevice (p));
        p.busy() = true;
        p.chooseCustomFirmwareFile (p.deviceSnapshot());
        ASSERT_TRUE (files->answer (file));
        ASSERT_TRUE (waitForBox ("Install firmware 6.6?"));

        c.replace();
        bed.clearLog();
        dialogs->answer (1);
        ASSERT_TRUE (waitForInstalled (p))
            << (dialogs->anyOpen() ? dialogs->front().message : p.statusText());
        EXPECT_FALSE (p.busy());
        EXPECT_EQ (veko.storedFirmware(), 0x0306);
        EXPECT_GE (commandCount (0x37), 124) << "every page was written";
    }
}

// A chosen file on a stalled share: the window reads it on a thread it can
// leave, so a close ends the flow and closes the tool at once, the device untouched.
TEST_F (WindowFirmware, ACloseWhileAChosenFileStallsClosesTheTool)
{
    CountedQuits quits;
    const LocalFirmwareFolder folder;
    const auto file = folder.fileFor66 (image66);
    ASSERT_TRUE (file.replaceWithData (image66.getData(), image66.getSize()));

    auto& veko = openWithVeko();
    auto p = probe();
    ASSERT_TRUE (waitForIdleDevice (p));
    VekoTest::StalledMedium medium;
    ASSERT_TRUE (medium.stall());
    p.busy() = true;
    p.chooseCustomFirmwareFile (p.deviceSnapshot());
    bed.clearLog();
    ASSERT_TRUE (files->answer (file));
    VekoTest::pumpFor (300);
    ASSERT_TRUE (p.busy()) << p.statusText() << (dialogs->anyOpen() ? " / " + dialogs->front().message : juce::String());
    EXPECT_FALSE (dialogs->anyOpen()) << "the file was not read on a stalled medium";

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    p.requestClose();
    EXPECT_FALSE (dialogs->anyOpen()) << "no box says to wait";
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return quits.count > 0; }, 30000));
    const auto latency = juce::Time::getMillisecondCounterHiRes() - asked;
    std::cout << "[ measure  ] close while a chosen firmware file stalls: the tool quit " << juce::roundToInt (latency)
              << " ms after the request" << std::endl;
    EXPECT_LT (latency, 1000.0);
    EXPECT_EQ (quits.count, 1);
    EXPECT_FALSE (p.busy());
    EXPECT_EQ (p.statusText(), cancelled);
    for (const auto& t : bed.transfers())
        EXPECT_NE (t.mode, VirtualVeko::Mode::bootloader);
    EXPECT_EQ (veko.storedFirmware(), 0x0305);
}

// The open message box's title, from the recording presenter or, with the
// real boxes, from the modal box on the screen; empty when none is open.
juce::String openBoxTitle (const RecordingDialogs* recording)
{
    if (recording != nullptr)
        return recording->anyOpen() ? recording->front().title : juce::String();
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    return box != nullptr ? box->getName() : juce::String();
}

// Answers the open box with its first button, as a click on it would.
void acceptOpenBox (RecordingDialogs* recording)
{
    if (recording != nullptr)
    {
        recording->answer (1);
        return;
    }
    if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
        box->exitModalState (1);
}

// A close (the title bar's button, or SIGTERM) while a flow only waits for the
// user, in every box, file dialog and picker a flow can wait in: the box goes
// as its Cancel would, with the flow's own cancelled text, no box says to wait,
// a box of no flow's stays, and the tool closes, asking first only where edits
// are pending. With the recording boxes and with the real ones.
TEST_F (WindowFirmware, ACloseWhileAFlowWaitsForTheUserCancelsItsBoxAndCloses)
{
    CountedQuits quits;
    auto& veko = openWithVeko();
    auto p = probe();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.toolSnapshot().model == p.deviceSnapshot().model && ! p.busy(); }, 30000));
    const auto backup = juce::File (VEKO_TEST_FIXTURES).getChildFile ("backups").getChildFile ("settings-v1-format4-saved.veko");
    const auto fileDialogOpen = [] { return VekoTest::RecordingFileDialogs::anyOpen(); };
    const auto clickInPicker = [] (const juce::String& text) {
        if (auto* picker = waitForPicker())
            for (auto* child : picker->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                    b->triggerClick();
    };

    struct Case
    {
        const char* name;
        std::function<void()> open;
        const char* box; // the ask it waits in, or none
        std::function<bool()> waiting; // for a file dialog or the picker
        juce::String status; // the status line after the close; empty: as before the flow began
        bool pending = false; // edits pend: the close asks first
    };
    const Case cases[] = {
        { "Apply's review", [&] { p.edit (0x0FF, 17); p.clickApply(); }, "Apply these settings to the Veko?", nullptr,
          "Apply cancelled. Your edits were kept.", true },
        { "Load's question", [&] { p.loadFromDevice (true); }, "Replace settings in the tool?", nullptr,
          "Load cancelled. Settings in the tool were kept." },
        { "Factory Reset", [&] { p.clickReset (false); }, "Factory Reset?", nullptr, "Reset cancelled. Nothing was changed." },
        { "Delete all custom sounds", [&] { p.clickReset (true); }, "Delete all custom sounds?", nullptr,
          "Reset cancelled. Nothing was changed." },
        { "the import's review",
          [&] {
              p.chooseBackup (false, false);
              ASSERT_TRUE (files->answer (backup));
          },
          "Import these settings?", nullptr, "Import cancelled. Settings in the tool were kept." },
        { "the backup export dialog", [&] { p.chooseBackup (true, false); }, nullptr, fileDialogOpen, {} },
        { "the backup import dialog", [&] { p.chooseBackup (false, false); }, nullptr, fileDialogOpen, {} },
        { "the audio file dialog", [&] { p.chooseAudioButton().triggerClick(); }, nullptr, fileDialogOpen, {} },
        { "the custom firmware picker", [&] { p.upgradeFirmware (true); }, nullptr,
          [] { return VekoTest::openFirmwarePicker() != nullptr; }, cancelled },
        { "the local firmware file dialog",
          [&] {
              p.upgradeFirmware (true);
              clickInPicker ("Load custom file");
          },
          nullptr, [&] { return fileDialogOpen() && VekoTest::openFirmwarePicker() == nullptr; }, cancelled },
        { "the firmware review", [&] { p.upgradeButtonRef().triggerClick(); }, "Install firmware 6.6?", nullptr, cancelled },
    };

    enum class Close
    {
        button,
        signal
    };
    int runs = 0;
    for (const bool realBoxes : { false, true })
    {
        RecordingDialogs* recording = realBoxes ? nullptr : dialogs;
        if (realBoxes)
        {
            RecordingDialogs::uninstall();
            dialogs = nullptr;
        }
        for (const auto close : { Close::button, Close::signal })
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (realBoxes ? "real boxes, " : "recording boxes, ")
                              + (close == Close::button ? "close button, " : "SIGTERM, ") + c.name);
                ASSERT_TRUE (waitForIdleDevice (p));
                ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.busy() && p.upgradeButtonRef().isEnabled(); }));
                const auto statusBefore = p.statusText();
                const auto boxesBefore = recording != nullptr ? recording->shown().size() : 0;
                const auto quitsBefore = quits.count;

                // A box of no flow's, behind the flow's own: the close leaves it.
                juce::Component unrelated;
                unrelated.enterModalState (false);

                c.open();
                if (c.box != nullptr)
                    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return openBoxTitle (recording) == c.box; }, 30000));
                else
                    ASSERT_TRUE (VekoTest::pumpUntil (c.waiting, 30000));
                juce::Component::SafePointer<juce::Component> waitingBox (juce::Component::getCurrentlyModalComponent());
                if (waitingBox == &unrelated)
                    waitingBox = nullptr;

                std::unique_ptr<VekoConfig::QuitSignals> signals;
                if (close == Close::button)
                    window->userTriedToCloseWindow();
                else
                {
                    signals = std::make_unique<VekoConfig::QuitSignals> ([this] { window->getMainComponent()->requestClose(); });
                    ::kill (::getpid(), SIGTERM);
                }
                if (c.pending)
                {
                    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return openBoxTitle (recording) == "Close with pending edits?"; }))
                        << "instead: " << openBoxTitle (recording);
                    EXPECT_EQ (quits.count, quitsBefore);
                    acceptOpenBox (recording);
                }
                ASSERT_TRUE (VekoTest::pumpUntil ([&] { return quits.count > quitsBefore; }, 20000))
                    << "the tool did not close; open box: " << openBoxTitle (recording);
                EXPECT_EQ (quits.count, quitsBefore + 1);
                EXPECT_FALSE (p.busy());
                EXPECT_EQ (p.statusText(), c.status.isEmpty() ? statusBefore : c.status);
                EXPECT_TRUE (VekoTest::pumpUntil ([&] {
                    return waitingBox == nullptr && juce::Component::getCurrentlyModalComponent() == &unrelated
                           && VekoTest::openFirmwarePicker() == nullptr;
                })) << "the waiting box or dialog stayed open";
                EXPECT_TRUE (unrelated.isCurrentlyModal()) << "the close ended a box of no flow's";
                unrelated.exitModalState (0);
                EXPECT_FALSE (VekoTest::RecordingFileDialogs::anyOpen());
                for (auto b = boxesBefore; recording != nullptr && b < recording->shown().size(); ++b)
                    EXPECT_NE (recording->shown()[b].title, "Device operation in progress");
                signals.reset();
                p.draft().edited = p.draft().stored;
                p.updateFooter();
                ++runs;
            }
    }
    std::cout << "[ measure  ] " << runs << " closes while a flow waited for the user" << std::endl;
    EXPECT_EQ (veko.storedFirmware(), 0x0305);
}

// A read given up on a stalled share (here one the test gave up) holds its
// slot while its thread waits. A later choice of the same kind is refused at
// once, long before its own limit could pass, and the worker is free: the
// window's identity polls see the device leave and come back.
TEST_F (WindowFirmware, AChoiceWhileAGivenUpReadStallsIsRefusedAtOnceAndPollingGoesOn)
{
    const LocalFirmwareFolder folder;
    const auto firmwareFile = folder.fileFor66 (image66);
    ASSERT_TRUE (firmwareFile.replaceWithData (image66.getData(), image66.getSize()));
    const auto audioFile = VekoTest::writeAudio (folder.folder, "click", VekoTest::AudioFile::wav16,
                                                 VekoTest::sine (48000.0, 2000, 440.0, 0.5f));
    ASSERT_FALSE (HasFatalFailure());

    auto& veko = openWithVeko();
    auto p = probe();
    VekoTest::StalledMedium medium;
    ASSERT_TRUE (medium.stall());

    struct Case
    {
        const char* name;
        std::function<bool()> giveUpARead; // true when the read was given up at its limit
        std::function<void()> choose;
        std::chrono::milliseconds limit;
        juce::String title, message;
    };
    constexpr std::chrono::milliseconds quickly { 300 };
    const Case cases[] = {
        { "a firmware file",
          [&] { return VekoConfig::readChosenFirmwareFile (firmwareFile, {}, quickly).failure == VekoConfig::firmwareFileTookTooLongText; },
          [&] {
              p.busy() = true;
              p.chooseCustomFirmwareFile (p.deviceSnapshot());
              ASSERT_TRUE (files->answer (firmwareFile));
          },
          VekoConfig::firmwareFileTimeLimit, "Firmware update stopped", VekoConfig::previousFirmwareFileStillReadingText },
        { "an audio file",
          [&] { return VekoConfig::prepareClick (audioFile, {}, true, {}, quickly).sound->loadMessage == VekoConfig::clickTookTooLongText; },
          [&] { p.processAudio (audioFile, true); },
          VekoConfig::clickTimeLimit, "Could not process the sound", VekoConfig::previousClickStillReadingText },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.giveUpARead());
        ASSERT_TRUE (waitForIdleDevice (p));

        const auto chosen = juce::Time::getMillisecondCounterHiRes();
        c.choose();
        ASSERT_TRUE (waitForBox (c.title, 60000));
        const auto refusedAfter = juce::Time::getMillisecondCounterHiRes() - chosen;
        std::cout << "[ measure  ] " << c.name << " chosen while a given-up read stalls: refused after "
                  << juce::roundToInt (refusedAfter) << " ms (limit " << c.limit.count() << " ms)" << std::endl;
        EXPECT_EQ (dialogs->front().message, c.message);
        EXPECT_LT (refusedAfter, (double) c.limit.count() / 2.0) << "the choice waited for the given-up read";
        dialogs->answer (0);

        // The given-up read still stalls; the worker answers the polls.
        ASSERT_TRUE (waitForIdleDevice (p));
        veko.unplug();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.deviceSnapshot().generation == 0 && ! p.pollInFlight(); }, 30000))
            << "no poll saw the device leave";
        veko.replug();
        ASSERT_TRUE (waitForIdleDevice (p)) << "no poll saw the device return";
    }
}

TEST_F (WindowFirmware, ADeviceInItsBootloaderCanBeRecovered)
{
    auto& veko = openWithVeko (VirtualVeko::Mode::bootloader);
    auto p = probe();
    ASSERT_TRUE (p.deviceSnapshot().bootloader);

    p.upgradeButtonRef().triggerClick();
    ASSERT_TRUE (waitForBox ("Install firmware 6.6?"));
    dialogs->answer (1);
    ASSERT_TRUE (waitForInstalled (p))
        << (dialogs->anyOpen() ? dialogs->front().message : p.statusText());
    EXPECT_EQ (veko.storedFirmware(), 0x0306);
}
}
