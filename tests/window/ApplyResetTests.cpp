/*
 * Runs Apply, Factory Reset and sound deletion from the window down to a virtual Veko, and checks
 * the boxes, the status line, the tool's values, the device's memory, the transfer log and the
 * recovery files. A typical case opens a loaded window, edits through the probe, starts the job,
 * pumps the message loop until a box opens or the job ends, answers, and compares. Cases that get
 * their own window finish by closing it, deleting the recovery folder and unplugging the device,
 * because the test bed, the recorder and that folder are shared by all rows of a test.
 */
#include "Main.h"
#include "WindowTest.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"

#include <Launcher.h>
#include <Testbed.h>
#include <config/BackupText.h>
#include <config/SettingsImage.h>

#include <gtest/gtest.h>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoTest::loadedText;
using VekoTest::RecordingDialogs;

// A constant at namespace scope, so the raw pointers that table rows take from it with toRawUTF8()
// stay valid while the tests run.
const juce::String reconnectedText = "Settings applied. Veko connected.";

// This path lies in the application data directory of the user running the tests. Tests count the
// files in it and delete it afterwards, so anything left there by an earlier run would upset the
// counts.
juce::File recoveryFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Halvora/Veko Config Tool/Recovery");
}

// A folder that does not exist gives an empty list, so a case that expects no recovery file needs
// no folder.
juce::Array<juce::File> recoveryFiles()
{
    return recoveryFolder().findChildFiles (juce::File::findFiles, false, "*.veko");
}

// The window after its automatic load of one virtual Veko, the log cleared.
class ApplyResetTest : public ::testing::Test
{
protected:
    // Adds no device and opens no window, because the cases need different profiles; they do both
    // themselves, mostly through openLoaded().
    void SetUp() override
    {
        if (! bed.mocked())
            GTEST_SKIP() << "umockdev's preload is not active; these tests run under umockdev-wrapper (ctest does this)";
        dialogs = &RecordingDialogs::install();
    }

    void TearDown() override
    {
        // The window is destroyed while the recorder is still installed, and the folder is deleted
        // last, once no window is left to write to it.
        window.reset();
        RecordingDialogs::uninstall();
        recoveryFolder().deleteRecursively();
    }

    // The format goes into settings byte 25; with 4 the device has no MIDI Out 2 delay, with 5 it
    // has one. The delay is in tenths of a millisecond, so 35 means 3.5 ms.
    VirtualVeko::Profile profile (int format, int delay)
    {
        auto p = VirtualVeko::demoProfile();
        p.restartDelayMs = 100;
        p.settings[25] = (std::uint8_t) format;
        p.out2Delay = (std::int16_t) delay;
        return p;
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value. The log is cleared last, after the window is idle, so the counts that
    // follow cover only what the test itself starts.
    VirtualVeko::Device& openLoaded (const VirtualVeko::Profile& p)
    {
        auto& veko = bed.addDevice (p);
        window = std::make_unique<VekoConfigApplication::Window>();
        EXPECT_TRUE (VekoTest::pumpUntil ([this] { return probe().statusText() == loadedText; }, 15000));
        EXPECT_TRUE (waitForIdle());
        EXPECT_TRUE (probe().setRestartPollInterval (20));
        bed.clearLog();
        return veko;
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    // Both conditions matter: a background poll can be on the wire while no job is running, and
    // its transfers would end up in a log that has just been cleared.
    bool waitForIdle (int timeoutMs = 20000)
    {
        return VekoTest::pumpUntil ([&] { return ! probe().busy() && ! probe().pollInFlight(); }, timeoutMs);
    }

    // Some applies finish without asking anything, and waiting for a box alone would then time
    // out. Call it after a job has started, as an idle window satisfies it at once; the caller
    // must check which of the two happened.
    bool waitForBoxOrIdle()
    {
        return VekoTest::pumpUntil ([&] { return dialogs->anyOpen() || ! probe().busy(); }, 20000);
    }

    // Normal-mode commands whose first word matches, in the whole log since it was cleared.
    int commandCount (std::uint8_t command, std::uint32_t topByte = 0, bool anyTop = true) const
    {
        // The command is the low byte of the first word. The top byte is compared only when anyTop
        // is false, so the default call counts each variant of a command.
        int count = 0;
        for (const auto& t : bed.transfers())
            if (t.mode == VirtualVeko::Mode::normal && t.kind == VirtualVeko::Transfer::Kind::bulkOut
                && (t.word (0) & 0xFF) == command && (anyTop || (t.word (0) >> 24) == topByte))
                ++count;
        return count;
    }

    // Command 0x71 also serves to query the delay. A top byte of 1 marks a write, so 0x01xxxx71 is
    // counted and a query is not.
    int delayWrites() const { return commandCount (0x71, 1, false); }

    // Declared before the window, so it is destroyed after it and the virtual device outlives the
    // code that talks to it.
    VirtualVeko::Testbed bed;
    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<VekoConfigApplication::Window> window;
};

// One apply from a fresh load: the edit made in the tool, what happens to the device while the
// summary is open, the answer, and the traffic and state expected afterwards.
struct ApplyRow
{
    const char* name;
    int format, delay;
    std::function<void (MainComponentProbe&)> edit;
    std::function<void (VirtualVeko::Device&)> whileBoxOpen; // the user at the device's panel
    int answer; // -1: no summary expected; 1 Apply Changes; 0 Cancel or Escape
    const char* summaryTail; // the summary's text after its first sentence
    // Numbers of 0x50 page writes and 0x71 delay writes in the log, and of restarts the device
    // itself counted.
    int pageWrites, delayWrites, restarts;
    const char* status; // the status line at the end
    // The first tells whether the job ends with an "Apply stopped" box, the second whether exactly
    // one recovery file or none is left behind.
    bool stoppedBox, recoveryFile;
    int pendingAfter = 0; // a delay the device does not have stays pending
    std::function<void (VirtualVeko::Device&)> check = nullptr;
};

// Every summary must begin with this text; a row supplies only the rest, including the space that
// separates the two.
const char* const firstSentence =
    "This replaces the Veko's settings and presets with the values in the tool. The Veko will restart.";
const char* const changedAfterReview =
    "Device settings or connection changed after review. Apply again to review the current values.";

// Checks that Apply writes only the parts that differ, and asks first unless nothing or only the
// tempo changes. Each row gets its own device and window, so no edit or stored value carries over.
TEST_F (ApplyResetTest, ApplyReviewsAsksAndWritesOnlyWhatDiffers)
{
    const auto editSetting = [] (MainComponentProbe& p) { p.edit (0x0FF, 17); };
    // The two panel rows differ in what Apply tolerates. A change to byte 7 while the summary is
    // open stops it before any write or recovery file. A change to the tempo in byte 14 does not
    // stop it, and the draft's tempo replaces the panel's. The tempo-only row also shows that a
    // write and a restart can happen without a summary.
    const ApplyRow rows[] = {
        { "identical", 4, 0, nullptr, nullptr, -1, "", 0, 0, 0, "Saved values already match. No restart was needed.",
          false, true },
        { "tempo only", 4, 0, [] (auto& p) { p.edit (VekoConfig::tempoKey, 0x79); }, nullptr, -1, "", 1, 0, 1,
          reconnectedText.toRawUTF8(), false, true },
        { "setting and delay", 5, 0,
          [] (auto& p) {
              p.edit (0x0FF, 17);
              // 125 is 12.5 ms, which the summary must show in milliseconds with one decimal.
              p.toolOut2Delay() = 125;
          },
          nullptr, 1, " MIDI Out 2 delay will change from 0.0 ms to 12.5 ms. Custom sounds already match.", 1, 1, 1,
          reconnectedText.toRawUTF8(), false, true },
        { "negative delay", 5, 35, [] (auto& p) { p.toolOut2Delay() = -5; }, nullptr, 1,
          " MIDI Out 2 delay will change from 3.5 ms to -0.5 ms. Custom sounds already match.", 0, 1, 1,
          reconnectedText.toRawUTF8(), false, true },
        { "device without a delay", 4, 0,
          [] (auto& p) {
              // Format 4 has no delay to write, so the setting is stored with one page write, the
              // summary does not mention the delay, and the delay edit remains as the one pending
              // change.
              p.edit (0x0FF, 17);
              p.toolOut2Delay() = 125;
          },
          nullptr, 1, " Custom sounds already match.", 1, 0, 1, reconnectedText.toRawUTF8(), false, true, 1 },
        { "cancelled", 4, 0, editSetting, nullptr, 0, " Custom sounds already match.", 0, 0, 0,
          "Apply cancelled. Your edits were kept.", false, false },
        { "page changed on the panel", 4, 0, editSetting,
          [] (auto& veko) { veko.editOnPanel ([] (auto& image) { image[7] = 1; }); }, 1,
          " Custom sounds already match.", 0, 0, 0, changedAfterReview, true, false },
        { "tempo changed on the panel", 4, 0, editSetting,
          [] (auto& veko) { veko.editOnPanel ([] (auto& image) { image[14] = 0x64; }); }, 1,
          " Custom sounds already match.", 1, 0, 1, reconnectedText.toRawUTF8(), false, true },
        { "sound slot differs", 4, 0, [] (auto& p) { p.clicks()[1].samples.fill (0); }, nullptr, 1,
          " Custom sound slots that differ will also be replaced through the USB bootloader.", 0, 0, 2,
          "Custom sounds applied. Saved values already match. No restart was needed.", false, true, 0,
          [] (VirtualVeko::Device& veko) {
              // Only U.2 is written; U.1 keeps the device's own click.
              const auto u2 = veko.click (2);
              // Array index 1 in the tool is slot 2 on the device, because veko.click() counts
              // from 1.
              EXPECT_TRUE (std::all_of (u2.begin(), u2.end(), [] (auto sample) { return sample == 0; }));
              EXPECT_EQ (veko.click (1), *VirtualVeko::demoProfile().clicks[0]);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& veko = openLoaded (profile (row.format, row.delay));
        // Compared as a difference, so restarts before the click do not count. A sound replacement
        // is expected to cause two, a plain settings write one.
        const auto restartsBefore = veko.restarts();
        auto p = probe();
        if (row.edit)
            row.edit (p);
        // Taken after the edit and before the click, to prove at the end that Apply left the
        // tool's own values alone whatever the outcome.
        const auto draft = probe().draft().edited;
        const auto delay = probe().toolOut2Delay();

        probe().clickApply();
        ASSERT_TRUE (waitForBoxOrIdle());
        // Has to be fatal: without an open box the calls to front() and answer() below would have
        // nothing to work on.
        ASSERT_EQ (dialogs->anyOpen(), row.answer >= 0) << (dialogs->anyOpen() ? dialogs->front().message : juce::String());
        if (row.answer >= 0)
        {
            EXPECT_EQ (dialogs->front().title, "Apply these settings to the Veko?");
            EXPECT_EQ (dialogs->front().message, juce::String (firstSentence) + row.summaryTail);
            EXPECT_EQ (dialogs->front().buttons, (juce::StringArray { "Apply Changes", "Cancel" }));
            // Runs after the review has read the device and before the answer, which is the gap
            // that the check for changes after review has to cover.
            if (row.whileBoxOpen)
                row.whileBoxOpen (veko);
            dialogs->answer (row.answer);
        }
        // Waits for the final text rather than for idle, so a failure reports the status the job
        // really ended with.
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().statusText() == row.status; }, 20000))
            << probe().statusText();
        ASSERT_TRUE (waitForIdle());

        EXPECT_EQ (commandCount (0x50), row.pageWrites);
        EXPECT_EQ (delayWrites(), row.delayWrites);
        EXPECT_EQ (veko.restarts() - restartsBefore, row.restarts);
        EXPECT_EQ (recoveryFiles().size(), row.recoveryFile ? 1 : 0);
        EXPECT_EQ (probe().draft().edited, draft);
        EXPECT_EQ (probe().toolOut2Delay(), delay);

        // True for a confirmed apply and also for one that needed no summary, where the answer is
        // -1. The identical row therefore counts as written too, since device and draft must match
        // there as well.
        const bool written = row.answer != 0 && ! row.stoppedBox;
        if (written)
        {
            EXPECT_EQ (probe().draft().stored, draft);
            EXPECT_EQ (probe().storedClicks()[1].samples, probe().clicks()[1].samples);
            auto expected = draft;
            // The format byte belongs to the device and must come through an apply unchanged, so
            // it is expected from the row and not from the draft.
            expected[25] = (std::uint8_t) row.format;
            EXPECT_EQ (veko.storedSettings(), expected);
            if (row.delayWrites > 0)
            {
                EXPECT_EQ (veko.storedDelay(), *delay);
            }
        }
        if (row.check)
            row.check (veko);
        if (row.stoppedBox)
        {
            ASSERT_FALSE (dialogs->shown().empty());
            EXPECT_EQ (dialogs->shown().back().title, "Apply stopped");
            EXPECT_EQ (dialogs->shown().back().message, juce::String (row.status) + " Your edits have been kept.");
        }
        // Rows that were cancelled or stopped each made exactly one edit, which must still be
        // pending.
        EXPECT_EQ (probe().pendingChangeCount(), written ? row.pendingAfter : 1);

        // The window is closed before the remaining boxes are dismissed, so an answer given here
        // cannot reach a live window. Waiting until the device is away keeps the next row's window
        // from finding it.
        window.reset();
        while (dialogs->anyOpen())
            dialogs->answer (0);
        recoveryFolder().deleteRecursively();
        recoveryFolder().deleteFile();
        veko.unplug();
        ASSERT_TRUE (veko.waitUntilAway());
    }
}
}

namespace
{
// These refusals come from the tool's own state, so the box must open before any device traffic.
// Both rows share one window, and each has to undo what it set up.
TEST_F (ApplyResetTest, ApplyRefusalsReadNothingAndLeaveTheWindowFree)
{
    struct Row
    {
        const char* name;
        std::function<void (MainComponentProbe&)> before;
        const char* title;
        const char* message;
    };
    const Row rows[] = {
        { "unsaved preset form", [] (auto& p) { p.presetFormEdited() = true; }, "Save the preset first",
          "Use Save Preset to include the edited preset." },
        { "unstored sound",
          [] (auto& p) {
              auto sound = std::make_shared<Halvora::AudioClickProcessor>();
              std::array<std::int16_t, 4096> samples {};
              samples.fill (1234);
              sound->loadRawSamples (samples);
              // A prepared sound that is showing in place of the slot's sound counts as unstored,
              // so both this and the flag on the next line are set.
              p.localSound() = sound;
              p.showSlotSound() = false;
          },
          "Store the sound first", "Store the prepared sound in its slot before applying." },
    };
    openLoaded (profile (4, 0));
    // The identity poll reads page 1 every 2 s; only what a refusal reads counts here.
    probe().lastPollMs() = 1.0e15;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = probe();
        row.before (p);

        p.beginApply();

        // Checked without pumping the message loop first: the refusal has to happen inside
        // beginApply(), before a job starts.
        EXPECT_FALSE (p.busy());
        ASSERT_TRUE (dialogs->anyOpen());
        EXPECT_EQ (dialogs->front().title, row.title);
        EXPECT_EQ (dialogs->front().message, row.message);
        dialogs->answer (0);
        // Gives a read that was queued by mistake time to reach the log before the 0x40 page reads
        // are counted.
        VekoTest::pumpFor (100);
        EXPECT_EQ (commandCount (0x40), 0);
        // Returns the window to a state Apply accepts; otherwise the next row could be refused for
        // this row's reason.
        p.presetFormEdited() = false;
        p.showSlotSound() = true;
        p.localSound().reset();
    }
}

// Breaks a write halfway. The device has then taken some pages, so the tool must keep its draft,
// must not treat the new values as stored, and must tell the user where the backup is.
TEST_F (ApplyResetTest, FailedWriteNamesTheRecoveryFileAndKeepsEverything)
{
    auto& veko = openLoaded (profile (5, 35));
    // The backup has to hold the device's contents from before the first write, so they are copied
    // now.
    const auto before = veko.storedSettings();
    auto p = probe();
    // Pages 0, 2 and 3 differ; the device rejects the third page written, page 3.
    p.edit (0x0FF, 17);
    for (int i = 3; i <= 8; ++i)
        p.edit (VekoConfig::presetKey (i), (0x23 << 16) | (60 + i));
    const auto draft = p.draft().edited;
    const auto stored = p.draft().stored;
    // The fault lets two page writes through and answers the third with 0x32. Pages 0 and 2 are
    // accepted and page 3 is refused.
    veko.injectFault (VirtualVeko::Fault::on (0x50, VirtualVeko::FaultKind::replyWord, 0x32).after (2));

    p.beginApply();
    ASSERT_TRUE (waitForBoxOrIdle());
    dialogs->answer (1);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.busy(); }, 20000));

    ASSERT_EQ (recoveryFiles().size(), 1);
    const auto file = recoveryFiles()[0];
    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().title, "Apply stopped");
    EXPECT_TRUE (dialogs->front().message.endsWith (" Recovery backup: " + file.getFullPathName()
                                                    + " Your edits have been kept."))
        << dialogs->front().message;
    // The file is compared as a whole: the old settings, the old delay of 3.5 ms, and CRLF line
    // ends in place of the LF that backupText() produces.
    EXPECT_EQ (file.loadFileAsString(),
               VekoConfig::backupText (16, before, false, false, nullptr, 35).replace ("\n", "\r\n"));
    // The refused write is in the log as well, hence three. No restart request may follow an
    // incomplete write.
    EXPECT_EQ (commandCount (0x50), 3);
    EXPECT_EQ (commandCount (0x30), 0);
    EXPECT_EQ (p.draft().edited, draft);
    EXPECT_EQ (p.draft().stored, stored);
    // A non-zero generation means the tool still has the device identified after the failure.
    EXPECT_NE (p.deviceSnapshot().generation, 0u);
}

// The recovery file is a precondition for writing: if it cannot be saved, Apply ends with the
// device untouched.
TEST_F (ApplyResetTest, ApplyStopsBeforeWritingWhenTheRecoveryFileCannotBeSaved)
{
    auto& veko = openLoaded (profile (4, 0));
    recoveryFolder().getParentDirectory().createDirectory();
    // A plain file takes the place of the folder, so the folder cannot be created and the save
    // fails. The parent has to exist first for this file to be written.
    recoveryFolder().replaceWithText ("not a folder");
    probe().edit (0x0FF, 17);
    const auto before = veko.storedSettings();

    probe().beginApply();
    ASSERT_TRUE (waitForBoxOrIdle());
    dialogs->answer (1);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! probe().busy(); }, 20000));

    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().message,
               "Could not save the local recovery backup. Apply stopped. Your edits have been kept.");
    EXPECT_EQ (commandCount (0x50), 0);
    EXPECT_EQ (veko.storedSettings(), before);
    recoveryFolder().deleteFile();
}

// One reset from a fresh load. A null status means that the reset is expected to stop, which sends
// the row through the checks of the "Reset stopped" box instead of a comparison with a fixed text.
struct ResetRow
{
    const char* name;
    bool deleteSounds;
    int format, delay;
    bool factorySettings; // the device already holds the factory values
    std::function<void (VirtualVeko::Device&)> fault;
    int answer;
    const char* status;
    int pageWrites, delayWrites;
    bool recoveryFile;
    const char* stopped = nullptr; // the status of a stopped reset, when it is fixed
};

// Covers both resets, confirmed, cancelled and failing. Sound deletion must leave settings and the
// tool's draft alone; a factory reset must replace both but keep the sounds; a reset that stops
// must keep the tool's values.
TEST_F (ApplyResetTest, ResetsAskThenChangeTheDeviceAndTheTool)
{
    const auto refusePage = [] (VirtualVeko::Device& veko) {
        veko.injectFault (VirtualVeko::Fault::on (0x50, VirtualVeko::FaultKind::replyWord, 0x33));
    };
    // Answers the delay query, not a write, with an error. The reset asks for the delay before it
    // changes anything, so no recovery file and no page write may follow.
    const auto refuseDelayQuery = [] (VirtualVeko::Device& veko) {
        veko.injectFault (VirtualVeko::Fault::on (0x71, VirtualVeko::FaultKind::replyWord, 0x33));
    };
    const auto blockRecovery = [] (VirtualVeko::Device&) {
        recoveryFolder().getParentDirectory().createDirectory();
        recoveryFolder().replaceWithText ("not a folder");
    };
    // A factory reset leaves a recovery file even when no page differs, while deleting sounds
    // never makes one in these rows. The refused page counts as one write because the request was
    // sent.
    const ResetRow rows[] = {
        { "delete, cancelled", true, 4, 0, false, nullptr, 0, "Reset cancelled. Nothing was changed.", 0, 0, false },
        { "factory, cancelled", false, 4, 0, false, nullptr, 0, "Reset cancelled. Nothing was changed.", 0, 0, false },
        { "delete sounds", true, 4, 0, false, nullptr, 1,
          "All four custom sounds deleted. Settings and presets were kept.", 0, 0, false },
        { "factory with a delay", false, 5, 35, false, nullptr, 1,
          "Settings and presets reset. Custom sounds were kept.", 3, 1, true },
        { "factory without a delay", false, 4, 0, false, nullptr, 1,
          "Settings and presets reset. Custom sounds were kept.", 3, 0, true },
        { "already factory", false, 4, 0, true, nullptr, 1, "Settings and presets reset. Custom sounds were kept.",
          0, 0, true },
        { "refused page", false, 4, 0, false, refusePage, 1, nullptr, 1, 0, true },
        // Stopped before any write: nothing on the device can have changed.
        { "delay query refused once", false, 5, 35, false, refuseDelayQuery, 1, nullptr, 0, 0, false,
          "The Veko did not report its MIDI Out 2 delay. Reset stopped." },
        { "recovery not saved", false, 5, 35, false, blockRecovery, 1, nullptr, 0, 0, false,
          "Could not save the recovery file. Reset stopped." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto settings = profile (row.format, row.delay);
        // The factory image covers byte 25 too, so the format has to be set again after the copy.
        // Byte 0 then decides the case: 0x01 agrees with the factory image and gives zero page
        // writes, 0x05 makes the first page differ.
        if (row.factorySettings)
            std::copy_n (VekoConfig::factoryImage (16).begin(), 176, settings.settings.begin());
        settings.settings[25] = (std::uint8_t) row.format;
        settings.settings[0] = row.factorySettings ? 0x01 : 0x05;
        auto& veko = openLoaded (settings);
        const auto deviceBefore = veko.storedSettings();
        auto p = probe();
        // An unsaved edit, typed tempo text and a preset selection are put in place so that the
        // checks below can tell a reset that keeps the tool's state from one that replaces it.
        p.edit (0x0FF, 20);
        p.tempoTextEdited() = true;
        p.selectedPreset() = 2;
        const auto draft = p.draft().edited;
        const auto stored = p.draft().stored;
        const auto clicks = p.clicks();
        // No poll may meet the fault before the reset does.
        p.lastPollMs() = 1.0e15;
        // Injected only after the automatic load, which would otherwise run into the fault itself.
        if (row.fault)
            row.fault (veko);

        p.clickReset (row.deleteSounds);
        // Unlike Apply, a reset asks at once without reading the device, so no pumping is needed;
        // the window already counts as busy while the box is open.
        ASSERT_TRUE (dialogs->anyOpen());
        EXPECT_TRUE (p.busy());
        EXPECT_EQ (dialogs->front().title, row.deleteSounds ? "Delete all custom sounds?" : "Factory Reset?");
        EXPECT_EQ (dialogs->front().buttons[0], row.deleteSounds ? "Delete custom sounds" : "Factory Reset");
        dialogs->answer (row.answer);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.busy(); }, 20000));

        EXPECT_EQ (commandCount (0x50), row.pageWrites);
        EXPECT_EQ (delayWrites(), row.delayWrites);
        EXPECT_EQ (recoveryFiles().size(), row.recoveryFile ? 1 : 0);

        if (row.status == nullptr)
        {
            ASSERT_TRUE (dialogs->anyOpen());
            EXPECT_EQ (dialogs->front().title, "Reset stopped");
            // After a write began the box names the recovery file, as Apply's does.
            if (row.recoveryFile)
            {
                // The path is taken from the folder, so there must be exactly one file before it
                // can be compared with the text.
                ASSERT_EQ (recoveryFiles().size(), 1);
                EXPECT_TRUE (p.statusText().endsWith (" Recovery backup: " + recoveryFiles()[0].getFullPathName()))
                    << p.statusText();
                EXPECT_EQ (p.statusText() + " The tool's values were kept. The device may be partially changed.",
                           dialogs->front().message);
            }
            else
            {
                // Without a recovery file nothing was written, so the message must not warn of a
                // partial change and the device must hold its old settings and delay.
                EXPECT_EQ (p.statusText() + " The tool's values were kept.", dialogs->front().message);
                EXPECT_EQ (veko.storedSettings(), deviceBefore);
                EXPECT_EQ (veko.storedDelay(), row.delay);
            }
            if (row.stopped != nullptr)
            {
                EXPECT_EQ (p.statusText(), row.stopped);
            }
            EXPECT_EQ (p.draft().edited, draft);
            EXPECT_EQ (p.draft().stored, stored);
        }
        else
        {
            EXPECT_EQ (p.statusText(), row.status);
        }

        if (row.answer == 0)
        {
            EXPECT_EQ (p.draft().edited, draft);
            EXPECT_EQ (veko.storedSettings(), deviceBefore);
            // A cancelled reset never touched the device, so its identity is kept and no new
            // identification is needed.
            EXPECT_NE (p.deviceSnapshot().generation, 0u);
        }
        else
        {
            // Every result forgets the device, which the next tick identifies again.
            EXPECT_TRUE (VekoTest::pumpUntil ([&] { return p.deviceSnapshot().generation != 0; }, 30000));
        }

        if (row.answer == 1 && row.deleteSounds)
        {
            for (int slot = 1; slot <= 4; ++slot)
            {
                // Each slot takes eight flash pages from page 96 on, so the slots start at 96,
                // 104, 112 and 120. A first word with all bits set is erased flash.
                EXPECT_EQ (veko.flashPage (96 + 8 * (slot - 1))[0], 0xFFFFFFFFu);
                EXPECT_EQ (p.clicks()[(size_t) slot - 1].state, VekoConfig::ClickState::empty);
            }
            // The tool's copy of the device's sounds has to follow the deletion, or the empty
            // slots would show up as pending changes.
            EXPECT_EQ (p.storedClicks()[0].samples, p.clicks()[0].samples);
            EXPECT_EQ (p.draft().edited, draft);
            EXPECT_EQ (veko.storedSettings(), deviceBefore);
            EXPECT_TRUE (p.tempoTextEdited());
            EXPECT_EQ (p.selectedPreset(), 2);
        }
        if (row.answer == 1 && ! row.deleteSounds && row.status != nullptr)
        {
            auto factory = VekoConfig::factoryImage (16);
            // A factory reset keeps the device's format, so it is the one byte expected to differ
            // from the factory image.
            factory[25] = (std::uint8_t) row.format;
            EXPECT_EQ (veko.storedSettings(), factory);
            EXPECT_EQ (p.draft().stored, factory);
            EXPECT_EQ (p.draft().edited, factory);
            EXPECT_EQ (p.clicks()[0].samples, clicks[0].samples);
            // Typed tempo text belongs to the old draft and has to go with it, whereas sound
            // deletion above keeps it.
            EXPECT_FALSE (p.tempoTextEdited());
            EXPECT_EQ (p.pendingChangeCount(), 0);
            if (row.delayWrites > 0)
            {
                EXPECT_EQ (veko.storedDelay(), 0);
                EXPECT_EQ (p.storedOut2Delay(), std::optional<int> (0));
            }
        }

        window.reset();
        while (dialogs->anyOpen())
            dialogs->answer (0);
        // This also removes the plain file that blockRecovery puts in the folder's place.
        recoveryFolder().deleteRecursively();
        veko.unplug();
        ASSERT_TRUE (veko.waitUntilAway());
    }
}
}

namespace
{
// Two ways for an apply to fail after the user has agreed and before any settings page is written.
// In both, the settings stay as they were and the tool keeps its edits.
TEST_F (ApplyResetTest, ApplyStopsWhenTheDeviceIsSwappedOrTheSoundUploadFails)
{
    struct Row
    {
        const char* name;
        std::function<void (MainComponentProbe&)> edit;
        std::function<void (VirtualVeko::Testbed&, VirtualVeko::Device&)> whileBoxOpen;
        const char* messageStart;
        bool recoveryFile;
    };
    const Row rows[] = {
        { "device swapped", [] (auto& p) { p.edit (0x0FF, 17); },
          [] (auto& testbed, auto& veko) {
              // The first device must be gone before the second appears, so that the window meets
              // a different serial number and not two devices at once.
              veko.unplug();
              ASSERT_TRUE (veko.waitUntilAway());
              auto other = VirtualVeko::demoProfile();
              other.serialNumber = "VK2-OTHER";
              testbed.addDevice (other);
          },
          changedAfterReview, false },
        { "program step refused", [] (auto& p) { p.clicks()[1].samples.fill (0); },
          [] (auto&, auto& veko) {
              // Applies only in bootloader mode and lets the first program step through, so the
              // upload fails after it has begun.
              veko.injectFault (VirtualVeko::Fault::on (0x37, VirtualVeko::FaultKind::replyWord, 0xE0)
                                    .inMode (VirtualVeko::Mode::bootloader)
                                    .after (1)
                                    .repeat (-1));
          },
          "Sound transfer stopped; settings were not written. ", true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& veko = openLoaded (profile (4, 0));
        const auto before = veko.storedSettings();
        auto p = probe();
        row.edit (p);
        const auto draft = p.draft().edited;
        const auto clicks = p.clicks();
        // After a failed upload the tool must not take the new sound for stored, so this copy has
        // to be unchanged at the end.
        const auto storedClicks = p.storedClicks();

        p.beginApply();
        ASSERT_TRUE (waitForBoxOrIdle());
        ASSERT_TRUE (dialogs->anyOpen());
        row.whileBoxOpen (bed, veko);
        dialogs->answer (1);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.busy(); }, 30000));

        ASSERT_TRUE (dialogs->anyOpen());
        EXPECT_EQ (dialogs->front().title, "Apply stopped");
        const auto message = dialogs->front().message;
        EXPECT_TRUE (message.startsWith (row.messageStart)) << message;
        EXPECT_TRUE (message.endsWith (" Your edits have been kept."));
        // In the upload row a recovery file exists, yet the box does not name it, since no
        // settings were written.
        EXPECT_FALSE (message.contains ("Recovery backup"));
        EXPECT_EQ (recoveryFiles().size(), row.recoveryFile ? 1 : 0);
        EXPECT_EQ (commandCount (0x50), 0);
        EXPECT_EQ (p.draft().edited, draft);
        EXPECT_EQ (p.clicks()[1].samples, clicks[1].samples);
        EXPECT_EQ (p.storedClicks()[1].samples, storedClicks[1].samples);
        // The bed also lists devices that were unplugged, and one may still be in the bootloader,
        // so only present devices in normal mode are compared. Byte 0 is the same in both
        // profiles, which lets one value serve for the replacement too.
        for (int i = 0; i < bed.deviceCount(); ++i)
            if (bed.device (i).present() && bed.device (i).mode() == VirtualVeko::Mode::normal)
            {
                EXPECT_EQ (bed.device (i).storedSettings()[0], before[0]);
            }

        window.reset();
        while (dialogs->anyOpen())
            dialogs->answer (0);
        recoveryFolder().deleteRecursively();
        // The swap leaves a second device plugged in, so every present one is removed, not just
        // the row's first.
        for (int i = 0; i < bed.deviceCount(); ++i)
            if (bed.device (i).present())
                bed.device (i).unplug();
    }
}

// Destroys the window at different points of a job. Whatever the job still delivers afterwards
// must neither open a box nor reach the destroyed window.
TEST_F (ApplyResetTest, ClosingTheWindowWhileAJobRunsIsSafe)
{
    struct Row
    {
        const char* name;
        std::function<void (MainComponentProbe&)> start;
        // 0 closes the window while the review is still running; 1 waits for the box, confirms it
        // and closes the window with the device job under way.
        int answersBeforeClosing;
    };
    const Row rows[] = {
        { "review", [] (auto& p) { p.beginApply(); }, 0 },
        { "write", [] (auto& p) { p.beginApply(); }, 1 },
        { "factory reset", [] (auto& p) { p.confirmReset (false); }, 1 },
        { "sound deletion", [] (auto& p) { p.confirmReset (true); }, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& veko = openLoaded (profile (4, 0));
        auto p = probe();
        p.edit (0x0FF, 17);
        // Together with the setting above, this gives the write row both a sound upload and a page
        // write to be interrupted in.
        p.clicks()[3].samples.fill (7);

        row.start (p);
        for (int i = 0; i < row.answersBeforeClosing; ++i)
        {
            ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs->anyOpen(); }, 20000));
            dialogs->answer (1);
        }
        const auto boxes = dialogs->shown().size();
        // The probe p refers to the window's component and must not be used from here on.
        window.reset();
        // Pending messages from the job run during this time; without it, a late box would go
        // unnoticed by the checks below.
        VekoTest::pumpFor (300);

        EXPECT_EQ (dialogs->shown().size(), boxes);
        EXPECT_FALSE (dialogs->anyOpen());
        recoveryFolder().deleteRecursively();
        veko.unplug();
        ASSERT_TRUE (veko.waitUntilAway());
    }
}
}

namespace
{
// Values the device cannot hold are caught in the review, before the summary and the recovery
// file, and the box carries the message without the sentence about kept edits.
TEST_F (ApplyResetTest, ReviewFailuresShowTheMessageAlone)
{
    struct Row
    {
        const char* name;
        std::function<void (MainComponentProbe&)> edit;
        const char* message;
    };
    // The first row writes the raw byte into the draft instead of going through edit(). The second
    // is just past the limit: 1000 is 100.0 ms, while 999 would be 99.9 ms.
    const Row rows[] = {
        { "invalid value", [] (auto& p) { p.draft().edited[0] = 100; },
          "These settings include a value or preset this Veko cannot use." },
        { "delay out of range", [] (auto& p) { p.toolOut2Delay() = 1000; },
          "MIDI Out 2 delay must be between -99.9 and +99.9 ms." },
    };
    openLoaded (profile (5, 0));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = probe();
        // Saved before the edit because the rows share one window; the last lines of the loop put
        // both values back, so only one of them is out of range at a time.
        const auto draft = p.draft().edited;
        const auto delay = p.toolOut2Delay();
        row.edit (p);

        p.beginApply();
        ASSERT_TRUE (waitForBoxOrIdle());

        ASSERT_TRUE (dialogs->anyOpen());
        EXPECT_EQ (dialogs->front().title, "Apply stopped");
        EXPECT_EQ (dialogs->front().message, row.message);
        EXPECT_EQ (p.statusText(), row.message);
        EXPECT_FALSE (p.busy());
        EXPECT_EQ (commandCount (0x50), 0);
        EXPECT_TRUE (recoveryFiles().isEmpty());
        dialogs->answer (0);
        p.draft().edited = draft;
        p.toolOut2Delay() = delay;
    }
}
}

namespace
{
// Text that is not a usable tempo gets a box but does not hold up the apply, which continues with
// the tempo already in the draft.
TEST_F (ApplyResetTest, AnUnparsableTypedTempoIsRefusedAndApplyGoesOnWithTheDraftTempo)
{
    auto& veko = openLoaded (profile (4, 0));
    auto p = probe();
    // Setting the text without a notification does not trigger the editor's listeners, so the
    // edited flag is set by hand.
    p.tempoEditor().setText ("401", juce::dontSendNotification);
    p.tempoTextEdited() = true;

    p.clickApply();

    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().title, "Check the tempo");
    // The box is left unanswered on purpose: the status has to arrive while it is still open.
    ASSERT_TRUE (VekoTest::pumpUntil (
        [&] { return p.statusText() == "Saved values already match. No restart was needed."; }, 20000));
    // 0x78 is 120, the tempo the device had from the start, so the typed 401 was never used.
    EXPECT_EQ (VekoConfig::tempoWord (veko.storedSettings()), 0x78);
    EXPECT_EQ (commandCount (0x50), 0);
}

// Here the tool has never read the device, so its own sounds are the ones that count, and the
// summary must announce that the device's will be replaced.
TEST_F (ApplyResetTest, ApplyWithoutALoadReplacesTheDevicesSoundsWithTheTools)
{
    auto& veko = bed.addDevice (profile (4, 0));
    window = std::make_unique<VekoConfigApplication::Window>();
    auto p = probe();
    // An edit before the first identity keeps the automatic load away.
    p.edit (0x0FF, 17);
    // Apply needs an identified device, and the first identification happens in a poll, so the
    // click waits until that poll has finished.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.deviceSnapshot().generation != 0 && ! p.pollInFlight(); }));
    ASSERT_TRUE (p.setRestartPollInterval (20));

    p.clickApply();
    ASSERT_TRUE (waitForBoxOrIdle());
    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_TRUE (dialogs->front().message.endsWith (
        " Custom sound slots that differ will also be replaced through the USB bootloader."));
    dialogs->answer (1);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.statusText() == reconnectedText; }, 30000)) << p.statusText();

    const auto u1 = veko.click (1);
    // Each 16-bit sample of erased flash is 0xFFFF, which reads as -1, so the device's own click
    // is gone from slot 1.
    EXPECT_TRUE (std::all_of (u1.begin(), u1.end(), [] (auto sample) { return sample == -1; }));
    // Even without an earlier load, the device's old settings are saved to a recovery file before
    // they are replaced.
    EXPECT_EQ (recoveryFiles().size(), 1);
}
}
