/*
 * Tests how the window follows a device through arrival, automatic load, unplugging, swapping and
 * failed operations, using virtual devices on a mocked USB bus. Tests change the bus or inject a
 * fault, pump the message loop until the probe shows the expected state, then compare status line,
 * boxes, draft and the log of USB commands. Polls, loads and writes finish through the message
 * loop, so the order of waits matters: several tests first let the window go idle or hold back its
 * next poll, to fix which event it sees first.
 */
#include "WindowTest.h"
#include "controls/Diagram.h"

#include <Launcher.h>
#include <Testbed.h>
#include <config/SettingsImage.h>
#include <halvora/usb_comm/include_halvora_usb_comm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoTest::loadedText;
using VekoTest::RecordingDialogs;

// The short restart delay keeps tests that restart the device quick.
VirtualVeko::Profile vekoII()
{
    auto profile = VirtualVeko::demoProfile();
    profile.restartDelayMs = 100;
    return profile;
}

// Bus and address of each Veko in libusb's list, which its event thread
// updates some time after the bus changed: the list every poll starts from.
std::set<std::pair<int, int>> listedVekos()
{
    libusb_device** list = nullptr;
    const auto length = libusb_get_device_list (nullptr, &list);
    std::set<std::pair<int, int>> devices;
    // On an error the length is negative, so the loop does not run, the list is not freed and the
    // set comes back empty.
    for (ssize_t i = 0; i < length; ++i)
    {
        libusb_device_descriptor descriptor {};
        libusb_get_device_descriptor (list[i], &descriptor);
        for (const auto& id : Halvora::SUPPORTED_DEVICE_IDS)
            if (descriptor.idVendor == id.vendorId && descriptor.idProduct == id.productId)
                devices.emplace (libusb_get_bus_number (list[i]), libusb_get_device_address (list[i]));
    }
    // The 1 also drops the reference on each device, which is fine because the set keeps only
    // numbers.
    if (length >= 0)
        libusb_free_device_list (list, 1);
    return devices;
}

class WindowDeviceTest : public VekoTest::WindowTest
{
protected:
    bool waitForStatus (const juce::String& text, int timeoutMs = 10000)
    {
        // Compares the whole text between rounds of messages, so a status that is replaced within
        // one round can be missed.
        return VekoTest::pumpUntil ([&] { return probe().statusText() == text; }, timeoutMs);
    }

    // Waits for the identity poll to see the bus as the test set it.
    bool waitForGeneration (bool present, int timeoutMs = 6000)
    {
        // Generation 0 stands for no device. Waiting for the poll to end as well means that no
        // running poll can still change the snapshot the test goes on to read.
        return VekoTest::pumpUntil (
            [&] { return (probe().deviceSnapshot().generation != 0) == present && ! probe().pollInFlight(); },
            timeoutMs);
    }

    int commandCount (std::uint8_t command) const
    {
        // Counts over the whole transfer log since the test began or last called clearLog,
        // matching the low byte of the first word sent.
        int count = 0;
        for (const auto& t : bed.transfers())
            if (t.kind == VirtualVeko::Transfer::Kind::bulkOut && (t.word (0) & 0xFF) == command)
                ++count;
        return count;
    }
};

TEST_F (WindowDeviceTest, FirstIdentityLoadsTheDeviceWithoutAsking)
{
    auto profile = vekoII();
    profile.settings[25] = 5;
    profile.out2Delay = -35;
    auto& veko = bed.addDevice (profile);
    openWindow();

    ASSERT_TRUE (waitForStatus (loadedText));
    auto p = probe();
    // Loading without asking means that no box is open now and that none was shown on the way.
    EXPECT_FALSE (dialogs->anyOpen());
    EXPECT_TRUE (dialogs->shown().empty());
    EXPECT_EQ (p.pendingChangeCount(), 0);
    EXPECT_EQ (p.draft().stored, veko.storedSettings());
    EXPECT_EQ (p.clicks()[0].state, VekoConfig::ClickState::custom);
    EXPECT_EQ (p.clicks()[1].state, VekoConfig::ClickState::empty);
    EXPECT_EQ (p.storedOut2Delay(), std::optional<int> (-35));
    EXPECT_EQ (p.toolOut2Delay(), std::optional<int> (-35));
    EXPECT_GE (commandCount (0x40), 11);
    // A full load sends 512 of these commands, which is why other tests take a count of 0 as proof
    // that no load ran.
    EXPECT_EQ (commandCount (0x60), 4 * 128);
    EXPECT_EQ (p.deviceHeaderLabel().getText(), "Veko II  |  Firmware 6.5");
    EXPECT_TRUE (p.loadButton().isEnabled());
}

// Each row puts the tool in a state that must block the automatic load, and does so right after
// the window opens, before the first identity is awaited.
TEST_F (WindowDeviceTest, NoAutomaticLoadWhenTheToolHoldsEditsOrABoxIsOpen)
{
    struct Row
    {
        const char* name;
        std::function<void (MainComponentProbe&, RecordingDialogs&)> before;
    };
    // Flipping one bit makes the edited value differ from the stored one whatever it was.
    const Row rows[] = {
        { "edited setting", [] (auto& p, auto&) { p.draft().edited[5] ^= 1; } },
        { "typed tempo", [] (auto& p, auto&) { p.tempoTextEdited() = true; } },
        { "edited sound", [] (auto& p, auto&) { p.clicks()[3].samples[0] = 1; } },
        { "open message box",
          [] (auto&, auto& d) { d.show ({ VekoConfig::Dialogs::Kind::notice, "t", "m", { "OK" } }, nullptr, {}); } },
        // A desktop file dialog is no modal component of the window.
        { "open file dialog", [] (auto& p, auto&) { p.chooseBackup (false, false); } },
    };
    // One device serves all the rows and the log is not cleared between them, so the count of 0 in
    // a later row covers the earlier ones too.
    bed.addDevice (vekoII());

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        openWindow();
        auto p = probe();
        row.before (p, *dialogs);
        ASSERT_TRUE (waitForGeneration (true));
        EXPECT_FALSE (p.autoLoadPending());
        EXPECT_NE (p.statusText(), loadedText);
        EXPECT_EQ (commandCount (0x60), 0);
        window.reset();
        // The recording dialogs outlive the window, so boxes left over are answered here, or the
        // next row would start with one open.
        while (dialogs->anyOpen())
            dialogs->answer (0);
    }
}

TEST_F (WindowDeviceTest, DeviceConnectedLaterIsNotLoadedAndUnplugKeepsEdits)
{
    // The window starts with an empty bus, since a device present at start-up would be loaded
    // without asking.
    openWindow();
    ASSERT_TRUE (waitForGeneration (false));

    auto& veko = bed.addDevice (vekoII());
    ASSERT_TRUE (waitForGeneration (true));
    auto p = probe();
    EXPECT_EQ (commandCount (0x60), 0);
    EXPECT_EQ (p.statusText(), "Ready. Load settings from a Veko or prepare them here.");

    // One flipped bit is one pending change. The count has to stay 1 through the unplug and the
    // replug, which shows that neither event reloads or clears the draft.
    p.draft().edited[5] ^= 1;
    veko.unplug();
    ASSERT_TRUE (waitForGeneration (false));
    EXPECT_EQ (p.statusText(), "Veko disconnected. Settings in the tool were kept.");
    EXPECT_EQ (p.pendingChangeCount(), 1);
    EXPECT_EQ (p.deviceHeaderLabel().getText(), "No Veko connected");

    veko.replug();
    ASSERT_TRUE (waitForGeneration (true));
    EXPECT_EQ (p.statusText(), "Veko connected. Settings in the tool were kept.");
    EXPECT_EQ (p.pendingChangeCount(), 1);
    EXPECT_EQ (commandCount (0x60), 0);
}

// Records, for every repaint the device picture asks for, whether the snapshot it
// draws held a device by then. It draws nothing itself.
struct RepaintRecorder : juce::CachedComponentImage
{
    // Keeps a reference, not a copy, so each repaint request is judged by the snapshot as it is at
    // that moment. The snapshot has to outlive the recorder.
    explicit RepaintRecorder (const VekoConfig::Snapshot& drawn) : drawn (drawn) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        // A repaint asked for before the snapshot is updated is recorded with the old state, which
        // is how the test tells a repaint that comes too early from a useful one.
        withDevice.push_back (drawn.generation != 0);
        // Returning true lets JUCE carry the repaint on as usual; false would end it here.
        return true;
    }
    // A repaint of part of the picture counts like one of the whole.
    bool invalidate (const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override {}

    const VekoConfig::Snapshot& drawn;
    std::vector<bool> withDevice;
};

TEST_F (WindowDeviceTest, TheDevicePictureRepaintsWhenADeviceArrivesOrLeaves)
{
    openWindow();
    ASSERT_TRUE (waitForGeneration (false));
    auto p = probe();

    // Only direct children of the cards on page 5 are searched, so a picture nested deeper would
    // not be found and the assertion below would stop the test.
    VekoConfig::MainComponent::Diagram* picture = nullptr;
    for (auto& card : p.pageCards()[5])
        for (auto* child : card->getChildren())
            if (auto* diagram = dynamic_cast<VekoConfig::MainComponent::Diagram*> (child))
                picture = diagram;
    ASSERT_NE (picture, nullptr);
    auto* repaints = new RepaintRecorder (p.deviceSnapshot());
    picture->setCachedComponentImage (repaints); // the picture owns it from here
    // Attaching the image asks for a repaint itself, which must not count as the arrival.
    repaints->withDevice.clear();

    // A Veko II after start-up: no model change, so no redraw repaints it.
    const auto contains = [] (const std::vector<bool>& seen, bool value) {
        return std::find (seen.begin(), seen.end(), value) != seen.end();
    };
    auto& veko = bed.addDevice (vekoII());
    ASSERT_TRUE (waitForGeneration (true));
    EXPECT_EQ (p.toolSnapshot().model, 16);
    // One repaint with the device in the snapshot is enough; extra or earlier ones do no harm.
    EXPECT_TRUE (contains (repaints->withDevice, true)) << "arrival";

    // Starts the list afresh, so that only repaints from the departure can supply the false looked
    // for below.
    repaints->withDevice.clear();
    veko.unplug();
    ASSERT_TRUE (waitForGeneration (false));
    EXPECT_TRUE (contains (repaints->withDevice, false)) << "departure";
}

TEST_F (WindowDeviceTest, TwoDevicesDisableTheDeviceButtons)
{
    bed.addDevice (vekoII());
    // The second unit needs its own serial number and port to stand on the bus beside the first.
    auto second = vekoII();
    second.serialNumber = "VK2-000002";
    second.ports = { 2 };
    bed.addDevice (second);
    openWindow();

    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().deviceSnapshot().multiple; }, 30000));
    auto p = probe();
    // Refreshes the footer by hand, so the labels compared below reflect the snapshot just
    // awaited.
    p.updateFooter();
    EXPECT_EQ (p.deviceHeaderLabel().getText(), "Multiple Vekos connected");
    EXPECT_EQ (p.statusLabel().getText(),
               "Multiple Vekos connected. Connect only one device at a time to use the tool.");
    EXPECT_EQ (p.firmwareAdviceLabel().getText(),
               "Multiple Vekos connected. Connect only one device at a time to use the tool.");
    EXPECT_FALSE (p.loadButton().isEnabled());
    EXPECT_FALSE (p.applyButton().isEnabled());
    EXPECT_EQ (commandCount (0x60), 0);
}

TEST_F (WindowDeviceTest, AKorvelinMovesTheToolToItsModel)
{
    auto profile = vekoII();
    profile.model = 1;
    // The settings image is replaced along with the model, since the profile came with one for the
    // Veko II.
    profile.settings = VekoConfig::factoryImage (1);
    profile.settings[25] = 4;
    profile.normalId = { 0x28E9, 0x57A0 };
    bed.addDevice (profile);
    openWindow();

    ASSERT_TRUE (waitForStatus (loadedText));
    auto p = probe();
    EXPECT_EQ (p.toolSnapshot().model, 1);
    // This model yields no second output delay at all, which is different from a delay of 0.
    EXPECT_FALSE (p.storedOut2Delay().has_value());
    EXPECT_EQ (p.deviceHeaderLabel().getText(), "Korvelin  |  Firmware 6.5");
}

TEST_F (WindowDeviceTest, LoadButtonAsksFirstAndCancelLeavesTheToolAlone)
{
    bed.addDevice (vekoII());
    openWindow();
    ASSERT_TRUE (waitForStatus (loadedText));
    ASSERT_TRUE (waitForIdle());
    // Drops the commands of the automatic load, so the count at the end covers this test's loads
    // alone: none for the cancelled one and 512 for the confirmed one.
    bed.clearLog();
    auto p = probe();
    // Overwrites the text left by the automatic load, so the status checks below can only pass on
    // a new message.
    p.statusText() = "before";

    p.loadFromDevice (true);
    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().title, "Replace settings in the tool?");
    EXPECT_EQ (dialogs->front().buttons[0], "Load Settings from Device");
    // The tool counts as busy from the moment the question shows, not only once data moves. Answer
    // 0 cancels and frees it again; answer 1 is the first button.
    EXPECT_TRUE (p.busy());
    dialogs->answer (0);
    EXPECT_FALSE (p.busy());
    EXPECT_EQ (p.statusText(), "Load cancelled. Settings in the tool were kept.");

    p.loadFromDevice (true);
    dialogs->answer (1);
    EXPECT_EQ (p.statusText(), "Loading settings, presets and custom sounds...");
    ASSERT_TRUE (waitForStatus (loadedText));
    EXPECT_EQ (commandCount (0x60), 4 * 128);
}

TEST_F (WindowDeviceTest, UnreadableStoredSoundsStopTheLoadAndKeepTheDraft)
{
    auto profile = vekoII();
    profile.readsStoredSounds = false;
    bed.addDevice (profile);
    openWindow();
    auto p = probe();
    // Copied before the test pumps for the failure, to compare with the draft after the load has
    // stopped.
    const auto draftBefore = p.draft().edited;

    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs->anyOpen(); }, 30000));
    EXPECT_EQ (dialogs->front().title, "Load stopped");
    // The box adds that the edits were not changed, while the status line carries the reason
    // alone, so the two texts are checked apart.
    EXPECT_EQ (dialogs->front().message,
               "This firmware cannot read stored sounds. Use Upgrade firmware in this tool. Your edits were not changed.");
    EXPECT_EQ (p.statusText(),
               "Load stopped. This firmware cannot read stored sounds. Use Upgrade firmware in this tool.");
    EXPECT_EQ (p.draft().edited, draftBefore);
    EXPECT_FALSE (p.busy());
}

TEST_F (WindowDeviceTest, DeviceVanishingAtTheEndOfTheLoadKeepsTheDraft)
{
    auto& veko = bed.addDevice (vekoII());
    // The last stored-sound chunk is answered, then the device is gone.
    veko.injectFault (VirtualVeko::Fault::on (0x60, VirtualVeko::FaultKind::unplugAfterReply).after (4 * 128 - 1));
    openWindow();
    auto p = probe();
    const auto draftBefore = p.draft().edited;
    // No poll after the load: one could see the device gone within the same
    // round of messages and tell of that in the status line instead.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.busy(); }, 30000));
    // Set only once the load is running, because the load itself begins with a poll that must not
    // be held back.
    p.lastPollMs() = std::numeric_limits<double>::infinity();

    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs->anyOpen(); }, 30000));
    EXPECT_EQ (dialogs->front().title, "Load stopped");
    EXPECT_EQ (dialogs->front().message, "The device connection changed while loading. Your edits were kept. Your edits "
                                         "were not changed.");
    EXPECT_EQ (p.statusText(), "Load stopped. The device connection changed while loading. Your edits were kept.");
    EXPECT_EQ (p.draft().edited, draftBefore);
    // All 512 commands went out, so the load was stopped by the check of the connection at its end
    // and not by a missing reply.
    EXPECT_EQ (commandCount (0x60), 4 * 128);
}

TEST_F (WindowDeviceTest, AnOperationStartedDuringAPollWaitsForTheSameUnit)
{
    auto& veko = bed.addDevice (vekoII());
    openWindow();
    ASSERT_TRUE (waitForStatus (loadedText));
    ASSERT_TRUE (waitForIdle());
    auto p = probe();

    // Same unit: the parked load runs when the poll returns. The poll is
    // started here, not awaited: a poll that starts and ends within one turn
    // of the loop would leave the load to the next one.
    p.pollIdentity();
    ASSERT_TRUE (p.pollInFlight());
    p.loadFromDevice (true);
    // The parked load already makes the tool busy, but its question waits until the poll has
    // confirmed the unit.
    EXPECT_TRUE (p.busy());
    EXPECT_FALSE (dialogs->anyOpen());
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs->anyOpen(); }, 30000));
    EXPECT_EQ (dialogs->front().title, "Replace settings in the tool?");
    dialogs->answer (0);

    // Another unit: the parked load is dropped. The poll must see the swap,
    // not a list from before it, and no poll may see it before the load is
    // parked: the window's next poll is not due while libusb catches up.
    ASSERT_TRUE (waitForIdle());
    // Units are told apart by bus and address, so the wait below ends when exactly one Veko is
    // listed and its pair differs from this one.
    const auto before = listedVekos();
    ASSERT_EQ (before.size(), 1u);
    const auto first = p.deviceSnapshot().generation;
    p.lastPollMs() = std::numeric_limits<double>::infinity();
    veko.unplug();
    auto other = vekoII();
    other.serialNumber = "VK2-000099";
    bed.addDevice (other);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        const auto now = listedVekos();
        return now.size() == 1 && now != before;
    })) << "libusb never listed the other unit in place of the first";
    // The window must still hold the first unit here. Had a poll already taken in the swap, the
    // load would be parked for the new unit and the test would prove nothing.
    EXPECT_EQ (p.deviceSnapshot().generation, first) << "a poll saw the swap before the load was parked";
    p.pollIdentity();
    ASSERT_TRUE (p.pollInFlight());
    p.loadFromDevice (true);
    ASSERT_TRUE (waitForIdle()) << "status: " << p.statusText() << (dialogs->anyOpen() ? ", box open: " + dialogs->front().title : juce::String());
    // The load is dropped with a message and no question, since the user asked for it while
    // another unit was shown.
    EXPECT_EQ (p.statusText(), "The connected Veko changed. Review the device and try again.");
    EXPECT_FALSE (dialogs->anyOpen());
}

// A settings write whose page is answered, after which the device leaves: the
// Apply stops, and once the device is back on the bus (libusb lists it) the
// window finds it, as a new unit it can configure, within two of its identity
// polls. It comes back after the window saw it gone, or before any poll saw it
// leave; the write ends at the restart (one page) or in the middle, leaving
// the worker's link to the unit that left (two pages).
TEST_F (WindowDeviceTest, ADeviceThatLeftAfterAWriteIsFoundWithinTwoPollsOfItsReturn)
{
    // twoPages picks a second edit, so that a page is still unwritten when the device leaves.
    // seenGone picks whether a poll runs while it is away.
    struct Case
    {
        const char* name;
        bool twoPages, seenGone;
    };
    const Case cases[] = {
        { "one page, back after a poll saw it gone", false, true },
        { "one page, back before any poll saw it leave", false, false },
        { "two pages, back after a poll saw it gone", true, true },
        { "two pages, back before any poll saw it leave", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case has a device and a window of its own, so no link or generation carries over.
        auto& veko = bed.addDevice (vekoII());
        openWindow();
        ASSERT_TRUE (waitForStatus (loadedText, 15000));
        ASSERT_TRUE (waitForIdle());
        auto p = probe();
        ASSERT_TRUE (p.setRestartPollInterval (20));

        const auto before = p.deviceSnapshot().generation;
        p.edit (0x0FF, 17);
        if (c.twoPages)
            p.edit (VekoConfig::presetKey (3), (0x23 << 16) | 63);
        // The fault strikes on the first such command: the only page in the one-page cases, the
        // first of two in the others.
        veko.injectFault (VirtualVeko::Fault::on (0x50, VirtualVeko::FaultKind::unplugAfterReply));
        // Holds back the polls from before the write until the device has returned, so the window
        // cannot learn that it was gone.
        if (! c.seenGone)
            p.lastPollMs() = std::numeric_limits<double>::infinity();
        p.beginApply();
        // Also ends when the tool stops being busy, so an Apply that gives up without a box fails
        // at once and not after the full wait.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs->anyOpen() || ! p.busy(); }, 20000));
        ASSERT_TRUE (dialogs->anyOpen());
        ASSERT_EQ (dialogs->front().title, "Apply these settings to the Veko?");
        dialogs->answer (1);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.busy(); }, 30000));
        ASSERT_TRUE (dialogs->anyOpen());
        EXPECT_EQ (dialogs->front().title, "Apply stopped");
        dialogs->answer (0);
        // The device must be off the bus before it is plugged in again, or the return could
        // overlap the departure.
        ASSERT_TRUE (veko.waitUntilAway());
        if (c.seenGone)
        {
            ASSERT_TRUE (waitForGeneration (false, 30000)) << "no poll saw the device leave";
        }

        veko.replug();
        // Polls are counted from here, when libusb lists the device, so the delay of its event
        // thread is not charged to the window.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return listedVekos().size() == 1; })) << "libusb never listed the device again";
        int polls = 0;
        auto lastStart = p.lastPollMs();
        // Makes a poll due again. Both variables take the same value, so this write is not
        // mistaken for the start of a poll.
        if (! c.seenGone)
            p.lastPollMs() = lastStart = -10000.0;
        // The old generation does not count: the device has to be identified afresh, outside its
        // bootloader and with its settings checked.
        const auto found = [&] {
            const auto& s = p.deviceSnapshot();
            return s.generation != 0 && s.generation != before && ! s.bootloader && ! s.settingsUnchecked;
        };
        // Past a few more polls than allowed the wait ends: the device was missed.
        ASSERT_TRUE (VekoTest::pumpUntil (
            [&] {
                // Each poll that starts changes the start time. From -10000, a first poll makes
                // polls 1 and its time the new lastStart, and the next change makes it 2.
                if (p.lastPollMs() != lastStart)
                {
                    ++polls;
                    lastStart = p.lastPollMs();
                }
                // At least one poll must have run since the return, so a snapshot from before it
                // cannot pass. If the device stays missing, the wait ends after the fifth poll.
                return ! p.pollInFlight() && ((polls > 0 && found()) || polls > 4);
            },
            60000))
            << "the window stopped polling";
        std::cout << "[ measure  ] " << c.name << ": " << (found() ? "found again by poll " : "still not found after poll ")
                  << polls << " after its return" << std::endl;
        EXPECT_TRUE (found()) << "generation " << p.deviceSnapshot().generation << " (before " << before
                              << "), from the update detection " << p.deviceSnapshot().bootloader
                              << ", settings unchecked " << p.deviceSnapshot().settingsUnchecked;
        EXPECT_LE (polls, 2);

        // The case is cleared away in order: window, leftover boxes, then the device. The next
        // case adds its own, and two on the bus would block every operation.
        window.reset();
        while (dialogs->anyOpen())
            dialogs->answer (0);
        veko.unplug();
        ASSERT_TRUE (veko.waitUntilAway());
    }
}

TEST_F (WindowDeviceTest, CloseWhileALoadRunsIsRefused)
{
    bed.addDevice (vekoII());
    openWindow();
    ASSERT_TRUE (waitForStatus (loadedText));
    ASSERT_TRUE (waitForIdle());
    auto p = probe();
    // Passing false starts the load without the question, and the close is asked for in the same
    // turn of the loop, so the load cannot have finished.
    p.loadFromDevice (false);
    p.requestClose();
    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().title, "Device operation in progress");
    // The close is turned down, not put off: no quit is requested, and the load still reaches its
    // normal end.
    EXPECT_EQ (quitRequests, 0);
    ASSERT_TRUE (waitForStatus (loadedText));
}
}
