/*
 * Drives a real tool window with no device attached and checks its labels, buttons, draft and
 * prompts in each state a test sets up. The fixture builds the window, waits for the first
 * identity poll to end and pushes the next one far away; after that the tests write fields
 * straight through the probe. Since such writes redraw nothing, a test calls updateFooter() before
 * it reads a label or button, or goes through adopt(), identityResult() or requestClose(). Boxes
 * are recorded and answered from code, and quitting only raises a counter, so one window can serve
 * several steps in a row.
 */
#include "Main.h"
#include "platform/QuitHook.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"

#include <config/SettingsImage.h>

#include <gtest/gtest.h>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoConfig::Snapshot;
using VekoTest::RecordingDialogs;

// A connected unit whose model, 16, and firmware, 0x0305, match what the tool starts with. The
// footer shows that firmware as 6.5. Tests change one field at a time from here, so any difference
// in the result comes from that field.
Snapshot vekoII (std::uint64_t generation = 7, std::uint8_t format = 5)
{
    Snapshot s;
    s.image = VekoConfig::factoryImage (16);
    // The settings format lives in byte 25 of the image: 6 makes the footer ask for a newer tool,
    // and 4 makes adopt() leave the delay unset.
    s.image[25] = format;
    s.model = 16;
    s.firmware = 0x0305;
    s.generation = generation;
    s.serialNumber = "VK2-0001";
    s.portPath = "1-1";
    s.delayKnown = true;
    return s;
}

// The window with no device attached, after its first identity poll came back
// empty and with the periodic poll held off, so that a test owns the state.
class WindowStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder and the quit handler are in place before the window exists, so nothing the
        // window does can open a real box or end the test process.
        dialogs = &RecordingDialogs::install();
        VekoConfig::setQuitHandler ([this] { ++quitRequests; });
        window = std::make_unique<VekoConfigApplication::Window>();
        // A poll still in flight would deliver its empty result later and overwrite the device
        // state a test has just written.
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
        // A last poll at 1.0e15 ms lies far ahead of the clock, so the next periodic poll does not
        // come due during a test.
        probe().lastPollMs() = 1.0e15;
    }

    // The window goes first, while the handler and the recorder it may call still exist. The
    // handler captures this fixture, so it has to be cleared before the fixture is destroyed.
    void TearDown() override
    {
        window.reset();
        VekoConfig::setQuitHandler ({});
        RecordingDialogs::uninstall();
    }

    // Each call makes a new probe on the same main component, so a value written through one is
    // seen through the next. It dereferences the window, so it is valid only between SetUp and
    // TearDown.
    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<VekoConfigApplication::Window> window;
    int quitRequests = 0;
};

TEST_F (WindowStateTest, StartsWithFactorySettingsOfAVekoIIAndNothingPending)
{
    auto p = probe();
    EXPECT_EQ (p.toolSnapshot().model, 16);
    EXPECT_EQ (p.toolSnapshot().firmware, 0x0305);
    EXPECT_EQ (p.draft().edited, VekoConfig::factoryImage (16));
    for (const auto& click : p.clicks())
        EXPECT_EQ (click.state, VekoConfig::ClickState::empty);
    EXPECT_EQ (p.pendingChangeCount(), 0);
    EXPECT_EQ (p.pendingLabel().getText(), "0 changes pending");
    EXPECT_EQ (p.statusLabel().getText(), "Ready. Load settings from a Veko or prepare them here.");
    EXPECT_EQ (p.deviceHeaderLabel().getText(), "No Veko connected");
    EXPECT_FALSE (dialogs->anyOpen());
}

TEST_F (WindowStateTest, FooterFollowsTheDeviceAndTheBusyState)
{
    struct Row
    {
        const char* name;
        // Runs on a window whose device and processing flag have just been reset, so a row states
        // only what differs from having no device.
        std::function<void (MainComponentProbe&)> setUp;
        juce::String header, status;
        // The load column also stands for the factory reset button: the two are expected to be
        // enabled together.
        bool apply, load, firmwareButtons, upgradeShown;
    };

    const juce::String multiple = "Multiple Vekos connected. Connect only one device at a time to use the tool.";
    const Row rows[] = {
        { "no device", [] (auto&) {}, "No Veko connected", "Ready. Load settings from a Veko or prepare them here.",
          false, false, false, false },
        { "configurable", [] (auto& p) { p.deviceSnapshot() = vekoII(); }, "Veko II  |  Firmware 6.5",
          "Ready. Load settings from a Veko or prepare them here.", true, true, true, false },
        { "several devices",
          [] (auto& p) {
              p.deviceSnapshot() = vekoII();
              p.deviceSnapshot().multiple = true;
          },
          "Multiple Vekos connected", multiple, false, false, false, false },
        { "recovery mode",
          [] (auto& p) {
              p.deviceSnapshot() = vekoII();
              p.deviceSnapshot().bootloader = true;
              p.deviceSnapshot().recoveryMode = true;
          },
          "Veko II  |  Firmware 6.5", "Update recovery mode. Install firmware from the Device tab to use the tool.",
          false, false, true, false },
        { "newer settings format", [] (auto& p) { p.deviceSnapshot() = vekoII (7, 6); }, "Veko II  |  Firmware 6.5",
          "This Veko requires a newer version of the Halvora Config Tool.", false, false, false, false },
        { "old firmware",
          [] (auto& p) {
              p.deviceSnapshot() = vekoII();
              p.deviceSnapshot().firmware = 0x0304;
          },
          "Veko II  |  Firmware 6.4",
          "This tool works with Firmware 6.5 and newer. Use Upgrade firmware to update it here.", false, false, true,
          true },
        { "other model than the tool",
          [] (auto& p) {
              // The tool still holds settings for model 16, so a model 1 unit can be loaded from
              // but not applied to.
              p.deviceSnapshot() = vekoII();
              p.deviceSnapshot().model = 1;
          },
          "Korvelin  |  Firmware 6.5", "Ready. Load settings from a Veko or prepare them here.", false, true, true,
          false },
        { "processing",
          [] (auto& p) {
              p.deviceSnapshot() = vekoII();
              p.processing() = true;
          },
          "Veko II  |  Firmware 6.5", "Ready. Load settings from a Veko or prepare them here.", false, false, false,
          false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = probe();
        // All rows share one window; without this reset the flags of one row, such as
        // recoveryMode, would leak into the next.
        p.deviceSnapshot() = Snapshot();
        p.processing() = false;
        row.setUp (p);
        p.updateFooter();

        EXPECT_EQ (p.deviceHeaderLabel().getText(), row.header);
        EXPECT_EQ (p.statusLabel().getText(), row.status);
        EXPECT_EQ (p.applyButton().isEnabled(), row.apply);
        EXPECT_EQ (p.loadButton().isEnabled(), row.load);
        EXPECT_EQ (p.factoryResetButton().isEnabled(), row.load);
        EXPECT_EQ (p.loadCustomFirmwareButton().isEnabled(), row.firmwareButtons);
        EXPECT_EQ (p.upgradeButton().isVisible(), row.upgradeShown);
    }
}

TEST_F (WindowStateTest, FooterNamesTheLatestReleaseAgainstTheDeviceFirmware)
{
    struct Row
    {
        std::uint16_t device;
        const char* latest;
        juce::String text;
        bool upgradeShown;
    };
    // The wording follows the comparison: equal versions give a reload, an older device an update,
    // a newer one a downgrade. Only an update shows the upgrade button. 0x4305 differs from 0x0305
    // in its high bits alone, yet is offered 6.5 as an update.
    const Row rows[] = {
        { 0x0305, "6.5", "Reload latest firmware 6.5", false },
        { 0x0305, "6.6", "Update to latest firmware 6.6", true },
        { 0x0306, "6.5", "Downgrade to latest public firmware 6.5", false },
        { 0x4305, "6.5", "Update to latest firmware 6.5", true },
    };
    for (const auto& row : rows)
    {
        auto p = probe();
        p.deviceSnapshot() = vekoII();
        p.deviceSnapshot().firmware = row.device;
        p.latestRelease() = Halvora::FirmwareVersion (row.latest);
        p.latestReleaseModel() = 16;
        p.updateFooter();
        EXPECT_EQ (p.checkLatestFirmwareButton().getButtonText(), row.text) << row.latest;
        EXPECT_EQ (p.upgradeButton().isVisible(), row.upgradeShown) << row.latest;
    }

    auto p = probe();
    // The device from the last row is still model 16, so a release known for model 1 is not
    // offered and the button falls back to its plain text.
    p.latestReleaseModel() = 1;
    p.updateFooter();
    EXPECT_EQ (p.checkLatestFirmwareButton().getButtonText(), "Check for latest firmware");
}

TEST_F (WindowStateTest, PendingCounterCountsEachKindOfEdit)
{
    auto p = probe();
    p.toolOut2Delay() = 12;
    p.updateFooter();
    EXPECT_EQ (p.pendingLabel().getText(), "* 1 change pending");

    p.presetFormEdited() = true;
    // One changed sample is enough for a click to count as one edit.
    p.clicks()[2].samples[100] = 5;
    p.tempoTextEdited() = true;
    // Passing false sends no change message, which is why tempoTextEdited is set by hand. The
    // total is then delay, preset form, click and tempo: 4.
    p.tempoEditor().setText ("100", false);
    p.updateFooter();
    EXPECT_EQ (p.pendingChangeCount(), 4);
    EXPECT_EQ (p.pendingLabel().getText(), "* 4 changes pending");
    EXPECT_EQ (p.statusLabel().getText(), "Preset form edited. Press Save Preset to include it.");

    // The typed tempo stands in for an edited draft tempo: it does not count twice.
    p.draft().tempoEdited = true;
    EXPECT_EQ (p.pendingChangeCount(), 4);
}

TEST_F (WindowStateTest, CloseIsRefusedWhileBusyAndAsksAboutPendingEdits)
{
    auto p = probe();
    p.busy() = true;
    p.requestClose();
    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().kind, VekoConfig::Dialogs::Kind::notice);
    EXPECT_EQ (dialogs->front().title, "Device operation in progress");
    EXPECT_EQ (dialogs->front().message, "Wait for the current operation to finish before closing.");
    dialogs->answer (0);
    EXPECT_EQ (quitRequests, 0);

    p.busy() = false;
    p.presetFormEdited() = true;
    p.requestClose();
    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().title, "Close with pending edits?");
    EXPECT_EQ (dialogs->front().message, "Closing discards this draft.");
    EXPECT_EQ (dialogs->front().buttons, (juce::StringArray { "Close", "Cancel" }));
    // Answers are not button indexes: 0 cancels, although "Close" comes first in the list, and 1
    // picks "Close".
    dialogs->answer (0);
    EXPECT_EQ (quitRequests, 0);
    EXPECT_TRUE (p.presetFormEdited());

    p.requestClose();
    dialogs->answer (1);
    EXPECT_EQ (quitRequests, 1);

    p.presetFormEdited() = false;
    // With nothing pending there is no question: the quit request comes at once and takes the
    // count from 1 to 2.
    p.requestClose();
    EXPECT_EQ (quitRequests, 2);
    EXPECT_FALSE (dialogs->anyOpen());
}

TEST_F (WindowStateTest, AdoptPacksPresetsForcesFirmwareAndEngagesTheDelayOnlyForFormat5)
{
    auto p = probe();
    auto device = vekoII (9, 5);
    // Newer than the tool's 0x0305; the adopted snapshot must report 0x0305 all the same.
    device.firmware = 0x0310;
    device.out2Delay = -125;
    // Presets in slots 1 and 3, with slot 2 empty.
    for (int i = 0; i < 50; ++i)
        for (int b = 0; b < 3; ++b)
            device.image[(size_t) (26 + 3 * i + b)] = 0xFF;
    const std::uint8_t preset[3] = { 0x78, 0x00, 0x03 };
    for (int b = 0; b < 3; ++b)
    {
        // Presets take three bytes each from byte 26, so slot 1 starts at 26 and slot 3 at 26 + 3
        // * 2 = 32.
        device.image[(size_t) (26 + b)] = preset[b];
        device.image[(size_t) (32 + b)] = preset[b];
    }
    device.image[13] = 0;

    p.adopt (device);
    EXPECT_EQ (p.toolSnapshot().firmware, 0x0305);
    EXPECT_EQ (p.toolSnapshot().generation, 9u);
    EXPECT_EQ (p.storedOut2Delay(), std::optional<int> (-125));
    EXPECT_EQ (p.toolOut2Delay(), std::optional<int> (-125));
    EXPECT_TRUE (p.draft().presetsRestructured);
    // Closing the gap counts as a single change. The delay adds none, because the stored and the
    // tool value are both -125.
    EXPECT_EQ (p.pendingChangeCount(), 1);
    EXPECT_EQ (p.statusText(), "Existing presets arranged together in the draft. Apply to save the list.");

    // The snapshot still has delayKnown set, so it is the format that leaves both delays empty.
    p.adopt (vekoII (9, 4));
    EXPECT_FALSE (p.storedOut2Delay().has_value());
    EXPECT_FALSE (p.toolOut2Delay().has_value());
    EXPECT_EQ (p.pendingChangeCount(), 0);
}

TEST_F (WindowStateTest, IdentityResultsReportDisconnectionAndReconnection)
{
    auto p = probe();
    p.identityResult (vekoII (3), {});
    EXPECT_EQ (p.deviceSnapshot().generation, 3u);
    EXPECT_EQ (p.statusText(), "Ready. Load settings from a Veko or prepare them here.");

    // Flipping one bit makes an edit whose survival the pending count can show after the
    // disconnection.
    p.draft().edited[5] ^= 1;
    p.identityResult (Snapshot(), {});
    EXPECT_EQ (p.statusText(), "Veko disconnected. Settings in the tool were kept.");
    EXPECT_EQ (p.pendingChangeCount(), 1);

    p.queuedStatus() = "Queued.";
    // A second empty result leaves the queued text waiting; it is shown only once a device is
    // back.
    p.identityResult (Snapshot(), {});
    EXPECT_EQ (p.statusText(), "Veko disconnected. Settings in the tool were kept.");
    EXPECT_EQ (p.queuedStatus(), "Queued.");

    p.identityResult (vekoII (4), "a warning");
    // The queued text replaces the reconnection sentence in the same result.
    EXPECT_EQ (p.statusText(), "Queued.");
    EXPECT_TRUE (p.queuedStatus().isEmpty());
    EXPECT_EQ (p.identityError(), "a warning");
    EXPECT_EQ (p.deviceHeaderLabel().getTooltip(), "a warning");

    auto several = vekoII (5);
    several.multiple = true;
    p.pendingModel() = 1;
    p.identityResult (several, {});
    EXPECT_EQ (p.firmwareAdviceLabel().getText(),
               "Multiple Vekos connected. Connect only one device at a time to use the tool.");
    EXPECT_EQ (p.pendingModel(), 0);
}

TEST_F (WindowStateTest, ParkedOperationRunsOnlyForTheSameUnit)
{
    auto p = probe();
    p.identityResult (vekoII (3), {});

    // With no poll in flight there is nothing to wait for, and the call returns false.
    EXPECT_FALSE (p.deferForIdentity ([] {}));

    struct Row
    {
        const char* name;
        std::function<void (Snapshot&)> change;
        bool runs;
    };
    const Row rows[] = {
        { "same unit", [] (Snapshot&) {}, true },
        { "other serial", [] (Snapshot& s) { s.serialNumber = "VK2-0002"; }, false },
        { "other port", [] (Snapshot& s) { s.portPath = "1-2"; }, false },
        { "other firmware", [] (Snapshot& s) { s.firmware = 0x0306; }, false },
        { "renewed generation", [] (Snapshot& s) { s.generation = 99; }, false },
        { "several devices", [] (Snapshot& s) { s.multiple = true; }, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        p.identityResult (vekoII (3), {});
        // A marker text: it survives only if the result writes no status of its own.
        p.statusText() = "before";
        p.pollInFlight() = true;

        int firstRuns = 0, secondRuns = 0;
        EXPECT_TRUE (p.deferForIdentity ([&] { ++firstRuns; }));
        EXPECT_TRUE (p.busy());
        // A second operation takes the place of the first, so firstRuns stays 0 in every row, even
        // when the unit is the same.
        EXPECT_TRUE (p.deferForIdentity ([&] { ++secondRuns; }));

        auto fresh = vekoII (3);
        row.change (fresh);
        p.identityResult (fresh, {});

        EXPECT_FALSE (p.pollInFlight());
        EXPECT_FALSE (p.busy());
        EXPECT_EQ (firstRuns, 0);
        EXPECT_EQ (secondRuns, row.runs ? 1 : 0);
        EXPECT_EQ (p.statusText(),
                   row.runs ? "before" : "The connected Veko changed. Review the device and try again.");
    }
}
}

namespace
{
TEST_F (WindowStateTest, TickAppliesAWaitingModelChange)
{
    auto p = probe();
    p.draft().edited[11] = 2;
    p.draft().stored[11] = 3;
    p.pendingModel() = 1;

    // Nothing here calls the change directly; it happens while the message loop runs, within the
    // one second allowed.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.pendingModel() == 0; }, 1000));
    EXPECT_EQ (p.toolSnapshot().model, 1);
    // Both copies of byte 11 come down to 1, the edited one from 2 and the stored one from 3.
    EXPECT_EQ (p.draft().edited[11], 1);
    EXPECT_EQ (p.draft().stored[11], 1);
    EXPECT_EQ (p.statusText(), "TAP LED adapted for Korvelin. Other settings were kept.");

    // Only values of 2 and more are reduced with a message.
    p.draft().edited[11] = 0;
    p.pendingModel() = 16;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.pendingModel() == 0; }, 1000));
    EXPECT_EQ (p.toolSnapshot().model, 16);
    EXPECT_EQ (p.statusText(), "TAP LED adapted for Korvelin. Other settings were kept.");
}
}
