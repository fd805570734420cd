/*
 * Drives the tool's window, with no device attached, through exporting and importing settings
 * backups and preset lists. Message boxes and file dialogs are replaced by recorders, so a test
 * opens a dialog, answers it in code and then reads what the window did. A typical test edits the
 * tool, takes a ToolState, runs the action through choose or importAndAnswer, and compares the new
 * state with the old one, after overwriting the fields the action may change. Files are read and
 * written on a worker, so the message loop has to be pumped until the window is no longer busy
 * before results are checked. The later tests stall a folder to show that the window never waits
 * for it, or put the framework's own dialogs back in place of the recorder.
 */
#include "platform/FileDialogs.h"
#include "Main.h"
#include "window/MainComponent.h"
#include "support/MainComponentProbe.h"
#include "support/Growth.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingFileDialogs.h"
#include "support/LongestBlock.h"
#include "support/TestEnvironment.h"

#include <config/SettingsImage.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoConfig::Model;
using VekoConfig::SettingsImage;
using VekoTest::RecordingDialogs;
using VekoTest::RecordingFileDialogs;

const juce::String sameModelStatus = "Imported into the tool. The connected Veko is unchanged.";
// Expected whenever the file's model differs from the tool's. That includes a preset list, which
// leaves the tool's own TAP LED byte as it was.
const juce::String otherModelStatus =
    "Imported for this device layout; TAP LED was adapted. The connected Veko is unchanged.";
// The model named here is the file's, not the tool's: HandMadeFilesImport expects this same text
// when a Veko II file goes into a tool that holds a Korvelin.
const juce::String noAudioQuestion = "Replace settings and presets in the tool using a backup for Veko II? This older "
                                     "backup has no audio; current custom sounds are kept.";
const juce::String soundsQuestion =
    "Replace settings and presets in the tool using a backup for Veko II, including all four custom sounds?";
const juce::String listQuestion = "Replace the preset list in the tool? Other settings and custom sounds are kept.";

// Fixtures are read where they lie. A test in which an export could reach the file copies it into
// its own folder first, so that a failure cannot overwrite the fixture.
juce::File fixture (const char* name)
{
    return juce::File (VEKO_TEST_FIXTURES).getChildFile ("backups").getChildFile (name);
}

// The checksum line of a backup's first two lines, computed here.
juce::String checksumOf (const juce::String& line1, const juce::String& line2)
{
    // Both line feeds are part of the hashed bytes, so the sum is the same whether the file itself
    // ends its lines with LF or CRLF. The hex digits come out in lower case, and the import
    // refuses the same sum in upper case.
    return juce::SHA256 ((line1 + "\n" + line2 + "\n").toUTF8()).toHexString();
}

// Builds a complete file with a correct checksum. A test can put a wrong value in either line and
// still get past the checksum, so that the check meant for that value is the one that answers.
juce::String signedText (const juce::String& line1, const juce::String& line2)
{
    return line1 + "\n" + line2 + "\n" + checksumOf (line1, line2) + "\n";
}

// addLines drops the line ends, whichever kind the file has, so the lines can go straight into
// signedText.
juce::StringArray fixtureLines (const char* name)
{
    juce::StringArray lines;
    lines.addLines (fixture (name).loadFileAsString());
    return lines;
}

// Fills a sound with a ramp that depends on the seed, so two seeds give sounds that compare as
// different. Each sample lies between -10000 and 9999: with seed 7, sample 1 is 7 - 10000 = -9993,
// and sample 4095 is 28665 % 20000 - 10000 = -1335.
VekoConfig::StoredClick customClick (int seed)
{
    VekoConfig::StoredClick click;
    for (int i = 0; i < 4096; ++i)
        click.samples[(size_t) i] = static_cast<std::int16_t> ((i * seed) % 20000 - 10000);
    click.state = VekoConfig::ClickState::custom;
    return click;
}

// Everything an import or an export may change.
struct ToolState
{
    // Every member is a value, so a ToolState keeps what it saw while the window goes on changing.
    // The pending change count and the pending automatic load are not in it; tests that care about
    // those check them separately.
    SettingsImage stored, edited, toolImage;
    bool restructured, tempoEdited, presetFormEdited;
    Model model;
    std::optional<int> toolDelay, storedDelay;
    std::array<VekoConfig::StoredClick, 4> clicks, storedClicks;
    juce::String status;

    static ToolState of (MainComponentProbe p)
    {
        // The initialisers follow the order of the members. Several neighbours share a type (the
        // images, the flags, the delays, the sounds), so a swapped pair would still compile and
        // would compare the wrong things.
        return { p.draft().stored, p.draft().edited, p.toolSnapshot().image,
                 p.draft().presetsRestructured, p.draft().tempoEdited, p.presetFormEdited(),
                 p.toolSnapshot().model, p.toolOut2Delay(), p.storedOut2Delay(),
                 p.clicks(), p.storedClicks(), p.statusText() };
    }
};

// Compares slot by slot instead of the whole arrays, so that a failure names the slot and tells
// whether the samples or the state differ.
void expectSameClicks (const std::array<VekoConfig::StoredClick, 4>& a, const std::array<VekoConfig::StoredClick, 4>& b)
{
    for (size_t slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ (a[slot].samples, b[slot].samples) << "slot " << slot;
        EXPECT_EQ (a[slot].state, b[slot].state) << "slot " << slot;
    }
}

// Uses EXPECT throughout, so one run reports every field that changed and not just the first. The
// status line is compared as well: a test that expects a new status has to set it in the expected
// state.
void expectSame (const ToolState& a, const ToolState& b)
{
    EXPECT_EQ (a.stored, b.stored);
    EXPECT_EQ (a.edited, b.edited);
    EXPECT_EQ (a.toolImage, b.toolImage);
    EXPECT_EQ (a.restructured, b.restructured);
    EXPECT_EQ (a.tempoEdited, b.tempoEdited);
    EXPECT_EQ (a.presetFormEdited, b.presetFormEdited);
    EXPECT_EQ (a.model, b.model);
    EXPECT_EQ (a.toolDelay, b.toolDelay);
    EXPECT_EQ (a.storedDelay, b.storedDelay);
    expectSameClicks (a.clicks, b.clicks);
    expectSameClicks (a.storedClicks, b.storedClicks);
    EXPECT_EQ (a.status, b.status);
}

// The window without a device, with its polls held back, and both kinds of
// dialog replaced by recorders the test answers.
class BackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorders go in before the window exists, so that no real dialog can open even while
        // the window is being built.
        dialogs = &RecordingDialogs::install();
        files = &RecordingFileDialogs::install();
        window = std::make_unique<VekoConfigApplication::Window>();
        // The poll that starts with the window has to finish before later ones are held back. Its
        // result could otherwise arrive in the middle of a test and change the state between two
        // snapshots.
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
        probe().lastPollMs() = 1.0e15;
        folder = VekoTest::temporaryHome().getChildFile ("backup files");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        // The window goes first, while the recorders it may still have a dialog open in are
        // installed. Tests that have already closed the window reach this with a null pointer, and
        // the reset then does nothing.
        window.reset();
        RecordingFileDialogs::uninstall();
        RecordingDialogs::uninstall();
    }

    // Makes a new probe from the current window at each call. A probe kept in a variable is valid
    // only as long as that window, so a test that replaces the window has to ask again.
    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        // The text is written as UTF-8 without a byte order mark, and with LF passed explicitly
        // because the default would turn line ends into CRLF. The file then holds exactly the
        // characters the test composed.
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
        return file;
    }

    // The file is read or written on the worker: its result has come back.
    bool settled()
    {
        // Returns false when the wait runs out. An open confirmation box does not count as busy,
        // so this comes back true while an import is still waiting for its answer.
        return VekoTest::pumpUntil ([this] { return ! probe().busy(); });
    }

    // Chooses a file in the dialog of one of the four buttons.
    void choose (bool exporting, bool presets, const juce::File& file)
    {
        // The count of requests shows that this call opened a new dialog; without it, the answer
        // could go to one left open earlier. An ASSERT that fails in here leaves only this helper,
        // and the calling test carries on with its next line.
        const auto before = files->requests().size();
        probe().chooseBackup (exporting, presets);
        ASSERT_EQ (files->requests().size(), before + 1);
        ASSERT_TRUE (files->answer (file));
        ASSERT_TRUE (settled());
    }

    // Imports a file up to its confirmation box and answers it.
    void importAndAnswer (const juce::File& file, bool presets, int answer, const juce::String& question)
    {
        choose (false, presets, file);
        // The file has passed every check once this box is open, but nothing has been imported
        // yet. Answer 1 stands for Import and 0 for Cancel; the import goes on or ends inside the
        // call to answer.
        ASSERT_TRUE (dialogs->anyOpen()) << "no confirmation";
        EXPECT_EQ (dialogs->front().title, "Import these settings?");
        EXPECT_EQ (dialogs->front().message, question);
        EXPECT_EQ (dialogs->front().buttons, (juce::StringArray { "Import", "Cancel" }));
        dialogs->answer (answer);
    }

    // A device's settings with a delay, then some edits and a custom sound, so
    // that "unchanged" means something.
    void editTheTool (Model model = 16)
    {
        auto p = probe();
        // Adopting the snapshot sets the baseline, and the edits after it are what makes changes
        // pending. Reversed, the adopt would replace the edits. The delay shows the split: 10 is
        // stored in the device, -120 is the tool's own unsaved value.
        VekoConfig::Snapshot snapshot;
        snapshot.model = model;
        snapshot.firmware = 0x0305;
        snapshot.image = VekoConfig::factoryImage (model);
        // The format is set by hand because the exported header repeats it: a Veko II exported
        // after this starts with "VekoConfig 2 settings 16 5".
        snapshot.image[VekoConfig::settingsFormatByte] = 5;
        snapshot.out2Delay = 10;
        p.adopt (snapshot);
        // This key addresses byte 0 of the image, so later checks look for a 9 there to see
        // whether the tool's own settings survived.
        p.edit (0x0FF, 9);
        p.edit (VekoConfig::presetKey (0), 0x230078);
        p.edit (VekoConfig::presetKey (1), 0x22005A);
        p.toolOut2Delay() = -120;
        p.clicks()[0] = customClick (7);
    }

    RecordingDialogs* dialogs = nullptr;
    RecordingFileDialogs* files = nullptr;
    std::unique_ptr<VekoConfigApplication::Window> window;
    juce::File folder;
};

TEST_F (BackupTest, FourDialogsWithTheirTitlesFilesAndModes)
{
    using Browser = juce::FileBrowserComponent;
    const int openFlags = Browser::openMode | Browser::canSelectFiles;
    const int saveFlags = Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting;
    // One row for each button. A null name marks the two imports, which offer no file name; the
    // exports have a default name and ask before overwriting.
    const struct
    {
        bool exporting, presets;
        const char *title, *name, *pattern;
        int flags;
    } buttons[] = {
        { true, false, "Export settings backup", "Veko settings.veko", "*.veko", saveFlags },
        { false, false, "Import settings backup", nullptr, "*.veko", openFlags },
        { true, true, "Export preset list", "Veko presets.vekopresets", "*.vekopresets", saveFlags },
        { false, true, "Import preset list", nullptr, "*.vekopresets", openFlags },
    };

    const auto before = ToolState::of (probe());
    const auto home = VekoTest::temporaryHome();
    const auto documents = home.getChildFile ("Documents");

    // Without a documents folder the dialogs start in the home folder. A save
    // offers its default name there; an open names the folder and no file.
    for (bool withDocuments : { false, true })
    {
        if (withDocuments)
        {
            ASSERT_TRUE (documents.createDirectory());
        }
        for (const auto& b : buttons)
        {
            SCOPED_TRACE (b.title);
            probe().chooseBackup (b.exporting, b.presets);
            // Guards the call to back() below, which is undefined on an empty list.
            ASSERT_FALSE (files->requests().empty());
            const auto& request = files->requests().back();
            EXPECT_EQ (request.title, b.title);
            const auto in = withDocuments ? documents : home;
            EXPECT_EQ (request.initialFile, b.name != nullptr ? in.getChildFile (b.name) : in);
            EXPECT_EQ (request.patterns, b.pattern);
            EXPECT_EQ (request.flags, b.flags);
            EXPECT_TRUE (VekoConfig::FileDialogs::anyOpen());

            // Cancelling does nothing at all.
            ASSERT_TRUE (files->cancel());
            EXPECT_FALSE (VekoConfig::FileDialogs::anyOpen());
        }
    }
    EXPECT_TRUE (dialogs->shown().empty());
    expectSame (ToolState::of (probe()), before);
    // The cancelled exports wrote nothing under their default names.
    EXPECT_EQ (documents.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Each kind of file dialog opens where a file of its kind was last chosen this
// session, else in its own folder; a cancelled dialog moves nothing.
TEST_F (BackupTest, EachKindOfDialogOpensWhereItsLastFileWasChosen)
{
    const auto home = VekoTest::temporaryHome();
    const auto documents = home.getChildFile ("Documents");
    // Works with or without a Documents folder in the temporary home, since another test here
    // creates one.
    const auto backups = documents.isDirectory() ? documents : home;
    const auto sounds = home.getChildFile ("sounds");
    ASSERT_TRUE (sounds.createDirectory());
    const auto startedIn = [&] { return files->requests().back().initialFile; };
    const auto chooseAudio = [&] {
        probe().chooseAudioButton().onClick();
        ASSERT_FALSE (files->requests().empty());
    };

    probe().chooseBackup (false, true);
    EXPECT_EQ (startedIn(), backups);
    ASSERT_TRUE (files->cancel());
    chooseAudio();
    EXPECT_EQ (startedIn(), home);
    ASSERT_TRUE (files->cancel());

    // This is a settings export, yet the preset import that follows opens in its folder: the four
    // backup buttons share one last folder. The audio dialog keeps a folder of its own and still
    // starts in the home folder.
    choose (true, false, folder.getChildFile ("mine.veko"));
    probe().chooseBackup (false, true);
    EXPECT_EQ (startedIn(), folder);
    // Where that folder does not answer, the dialog opens in the user's own.
    EXPECT_EQ (files->requests().back().fallback, backups);
    ASSERT_TRUE (files->cancel());
    chooseAudio();
    EXPECT_EQ (startedIn(), home);
    // The file does not exist, so no sound can come of it, but its folder is remembered all the
    // same. What counts is the choice in the dialog, not whether the file could be used.
    ASSERT_TRUE (files->answer (sounds.getChildFile ("missing.wav")));
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! probe().processing(); }));
    // Clears whatever boxes the failed sound left, so that the next dialog is opened from a window
    // with nothing in front of it.
    while (dialogs->anyOpen())
        dialogs->answer (0);

    chooseAudio();
    EXPECT_EQ (startedIn(), sounds);
    EXPECT_EQ (files->requests().back().fallback, home);
    ASSERT_TRUE (files->cancel());
    probe().chooseBackup (true, false);
    // The folder comes from the earlier export, but the name is the default one again and not
    // mine.veko.
    EXPECT_EQ (startedIn(), folder.getChildFile ("Veko settings.veko"));
}

TEST_F (BackupTest, ANewDialogEndsTheOldOne)
{
    const auto list = folder.getChildFile ("list.vekopresets");
    // Works on a copy, because an export that wrongly received this answer would overwrite the
    // file. Comparing the text with the original afterwards would reveal it.
    ASSERT_TRUE (fixture ("presets.vekopresets").copyFileTo (list));
    const auto original = list.loadFileAsString();

    probe().chooseBackup (true, true);
    probe().chooseBackup (false, true);
    ASSERT_EQ (files->requests().size(), 2u);

    // Only the import is still open: the export never receives the file.
    ASSERT_TRUE (files->answer (list));
    // The first answer went to the import, and this one finds no dialog left, which shows that the
    // export was closed when the import opened.
    EXPECT_FALSE (files->answer (list));
    EXPECT_FALSE (VekoConfig::FileDialogs::anyOpen());
    ASSERT_TRUE (settled());
    EXPECT_EQ (list.loadFileAsString(), original);
    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().message, listQuestion);
}

TEST_F (BackupTest, AnswersAfterTheWindowWentBusyOrAwayDoNothing)
{
    const auto target = folder.getChildFile ("late.veko");

    probe().chooseBackup (true, false);
    // Sets the flag by hand to act as a window that became busy while its dialog was open. The
    // recorder still delivers the answer and returns true; the window has to look at its state
    // again and drop it.
    probe().busy() = true;
    ASSERT_TRUE (files->answer (target));
    EXPECT_FALSE (target.exists());

    probe().chooseBackup (false, false); // refused while busy: no dialog
    EXPECT_EQ (files->requests().size(), 1u);
    probe().busy() = false;

    probe().chooseBackup (false, false);
    probe().busy() = true;
    // A valid backup, so the missing confirmation box can only come from the busy flag and not
    // from a failed check.
    ASSERT_TRUE (files->answer (fixture ("settings-v1-format4-saved.veko")));
    EXPECT_TRUE (dialogs->shown().empty());
    probe().busy() = false;

    // The window takes its dialog with it.
    probe().chooseBackup (true, false);
    window.reset();
    EXPECT_FALSE (VekoConfig::FileDialogs::anyOpen());
    // Returns false because closing the window also closed its dialog, so no callback is left that
    // could reach the destroyed window.
    EXPECT_FALSE (files->answer (target));
    EXPECT_FALSE (target.exists());
}

TEST_F (BackupTest, UnsavedPresetFormStopsBeforeTheDialogAndAtExport)
{
    auto p = probe();
    p.presetFormEdited() = true;
    // Calls chooseBackup directly, since choose would fail here: it demands that a file dialog
    // opens, and with an unsaved form none may.
    p.chooseBackup (false, true);
    EXPECT_TRUE (files->requests().empty());
    ASSERT_EQ (dialogs->shown().size(), 1u);
    EXPECT_EQ (dialogs->shown()[0].title, "Save the preset first");
    EXPECT_EQ (dialogs->shown()[0].message, "Save the preset form before saving or importing a file.");
    dialogs->answer (1);

    p.presetFormEdited() = false;
    const auto target = folder.getChildFile ("form.veko");
    p.chooseBackup (true, false);
    // The form becomes edited while the dialog is already open, so the check made before opening
    // has passed. The export has to repeat it when the file arrives, and it answers with a
    // different message.
    p.presetFormEdited() = true;
    p.autoLoadPending() = true;
    ASSERT_TRUE (files->answer (target));
    ASSERT_TRUE (settled());
    ASSERT_EQ (dialogs->shown().size(), 2u);
    EXPECT_EQ (dialogs->shown()[1].title, "Save the preset first");
    EXPECT_EQ (dialogs->shown()[1].message, "Save the preset form before exporting.");
    EXPECT_FALSE (target.exists());
    // The pending automatic load is cancelled even though the export was refused and no file was
    // written.
    EXPECT_FALSE (p.autoLoadPending());
}

TEST_F (BackupTest, SettingsExportBecomesTheBaselineAndImportsBackExactly)
{
    auto p = probe();
    editTheTool();
    // Gives the file a silent sound next to the custom one, so the round trip covers more than one
    // kind of slot.
    p.clicks()[2].samples.fill (0);
    p.clicks()[2].state = VekoConfig::ClickState::silent;
    // A typed tempo that was never committed goes into the file.
    p.tempoEditor().setText ("133.5", juce::sendNotification);
    // The edit is taken up by the message loop some time after setText, so the test waits for it,
    // with a longer limit than usual. Exporting earlier could leave the typed tempo out.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.tempoTextEdited(); }, 15000)) << "the typed tempo was not taken as an edit";
    p.autoLoadPending() = true;
    ASSERT_GT (p.pendingChangeCount(), 0);

    const auto file = folder.getChildFile ("round trip.veko");
    choose (true, false, file);
    EXPECT_TRUE (dialogs->shown().empty());
    EXPECT_EQ (p.statusText(), "Settings, presets and custom sounds exported.");
    EXPECT_FALSE (p.autoLoadPending());
    EXPECT_EQ (p.pendingChangeCount(), 0);
    // The whole part sits in the low bits and the hundredths start at bit 9: 133.5 becomes 133 +
    // 50 * 512 = 25733. The typed text was therefore committed to the draft before the file was
    // written.
    EXPECT_EQ (VekoConfig::tempoWord (p.draft().edited), 133 | (50 << 9));
    // After a settings export, the stored image, the edited one and the tool's snapshot agree, and
    // so do delay and sounds. That is why the pending count falls to 0 although no device took
    // part.
    EXPECT_EQ (p.draft().stored, p.draft().edited);
    EXPECT_EQ (p.toolSnapshot().image, p.draft().edited);
    EXPECT_EQ (p.storedOut2Delay(), std::optional<int> (-120));
    expectSameClicks (p.storedClicks(), p.clicks());

    // On disk: CRLF line ends, the checksum over the LF form.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto raw = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    // With every CRLF pair removed, no CR or LF may be left over, so the file has no lone line end
    // of either kind.
    EXPECT_EQ (raw.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1);
    // Three lines, so the CRLF form is exactly three characters longer than the LF form. This also
    // shows that the last line is ended.
    EXPECT_EQ (raw.replace ("\r\n", "\n").length() + 3, raw.length());
    juce::StringArray lines;
    lines.addLines (raw);
    ASSERT_GE (lines.size(), 3);
    EXPECT_EQ (lines[0], "VekoConfig 2 settings 16 5 draft");
    EXPECT_EQ (raw.replace ("\r\n", "\n"), signedText (lines[0], lines[1]));

    const auto exported = ToolState::of (p);

    // Change everything the file holds, then bring the file back.
    p.edit (0x0FF, 3);
    p.edit (VekoConfig::presetKey (2), 0x2300B4);
    p.toolOut2Delay() = 55;
    p.clicks()[1] = customClick (11);
    p.clicks()[0].state = VekoConfig::ClickState::notRead;
    ASSERT_GT (p.pendingChangeCount(), 0);

    importAndAnswer (file, false, 1, soundsQuestion);
    // The import has to bring back the stored side as well as the edited one, so everything but
    // the status line equals the state just after the export.
    auto expected = exported;
    expected.status = sameModelStatus;
    expectSame (ToolState::of (p), expected);
    EXPECT_EQ (p.pendingChangeCount(), 0);
}

TEST_F (BackupTest, PresetListIntoTheOtherModelChangesOnlyThePresets)
{
    auto p = probe();

    // A Korvelin's list, exported: only the status line changes.
    VekoConfig::Snapshot korvelin;
    korvelin.model = 1;
    korvelin.firmware = 0x0305;
    korvelin.image = VekoConfig::factoryImage (1);
    p.adopt (korvelin);
    p.edit (VekoConfig::presetKey (0), 0x230078);
    p.edit (VekoConfig::presetKey (1), 0x22005A);
    const auto beforeExport = ToolState::of (p);
    const auto file = folder.getChildFile ("korvelin.vekopresets");
    choose (true, true, file);
    // Unlike a settings export, a preset list export does not make the draft the new baseline: the
    // edits stay pending and only the status line moves.
    auto expected = beforeExport;
    expected.status = "Preset list exported.";
    expectSame (ToolState::of (p), expected);
    const auto korvelinPresets = p.draft().edited;

    // Into a Veko II with settings and presets of its own.
    VekoConfig::Snapshot veko;
    veko.model = 16;
    veko.firmware = 0x0305;
    veko.image = VekoConfig::factoryImage (16);
    // These bytes lie outside the preset area and differ from the other model's image, so an
    // import that copied more than the presets would be noticed.
    veko.image[0] = 9;
    veko.image[11] = 3;
    veko.image[13] = 2;
    veko.image[25] = 5;
    for (int i = 0; i < 5; ++i)
        VekoConfig::setFieldValue (veko.image, VekoConfig::presetKey (i), 0x230050 + i);
    veko.out2Delay = 40;
    p.adopt (veko);
    p.clicks()[3] = customClick (5);
    // Storing the same sound on both sides keeps it from counting as a change. The one pending
    // change expected at the end is then due to the presets alone.
    p.storedClicks()[3] = p.clicks()[3];
    p.autoLoadPending() = true;
    const auto before = ToolState::of (p);

    importAndAnswer (file, true, 1, listQuestion);

    expected = before;
    // Only the edited image is changed in the expected state. The stored image and the tool's
    // snapshot keep the old presets, so the imported list stays a pending edit, where a settings
    // import would become the baseline.
    std::copy (korvelinPresets.begin() + VekoConfig::firstPresetByte, korvelinPresets.end(),
               expected.edited.begin() + VekoConfig::firstPresetByte);
    expected.edited[VekoConfig::selectedPresetByte] = 0; // the Korvelin factory image's selection
    expected.restructured = true;
    expected.status = otherModelStatus;
    expectSame (ToolState::of (p), expected);
    // A preset list import leaves the pending automatic load alone, in contrast to a settings
    // export, which clears it.
    EXPECT_TRUE (p.autoLoadPending());
    // The list counts as one change here, although it replaces five presets with another set.
    EXPECT_EQ (p.pendingChangeCount(), 1);
}

TEST_F (BackupTest, AShorterPresetListLeavesNoActivePresetPastItsEnd)
{
    auto p = probe();
    const auto withPresets = [] (int count, int active) {
        VekoConfig::Snapshot snapshot;
        snapshot.model = 16;
        snapshot.firmware = 0x0305;
        snapshot.image = VekoConfig::factoryImage (16);
        // 0xFF marks an empty entry. Clearing the whole preset area first makes sure that no
        // factory preset is left after the ones written below.
        std::fill (snapshot.image.begin() + VekoConfig::firstPresetByte, snapshot.image.end(), std::uint8_t { 0xFF });
        for (int i = 0; i < count; ++i)
            VekoConfig::setFieldValue (snapshot.image, VekoConfig::presetKey (i), 0x230050 + i);
        snapshot.image[VekoConfig::selectedPresetByte] = (std::uint8_t) active;
        return snapshot;
    };

    p.adopt (withPresets (3, 0));
    const auto file = folder.getChildFile ("three.vekopresets");
    choose (true, true, file);

    // Over ten presets: an active preset past the third names none, as after a move or a delete.
    struct Case
    {
        int active, expected;
    };
    // Positions count from 0, so with three presets 2 is the last that exists and 3 is already
    // past the end, which becomes 255, meaning none. The list was exported with preset 0 active,
    // but active preset 2 stays 2: the tool's own choice is kept where it still fits.
    for (const auto& c : { Case { 8, 255 }, Case { 3, 255 }, Case { 2, 2 }, Case { 0, 0 }, Case { 255, 255 } })
    {
        // Adopting again gives each case ten presets, because the import before it has left only
        // three.
        p.adopt (withPresets (10, c.active));
        importAndAnswer (file, true, 1, listQuestion);
        const auto& edited = p.draft().edited;
        EXPECT_EQ (VekoConfig::reachablePresets (edited), 3) << c.active;
        EXPECT_EQ (edited[VekoConfig::selectedPresetByte], c.expected) << c.active;
        EXPECT_EQ (p.statusText(), sameModelStatus);
    }
}

TEST_F (BackupTest, KorvelinSettingsIntoAVekoIIKeepTheToolsModel)
{
    auto p = probe();
    editTheTool (1);
    // This key addresses byte 11. A value of 2 is allowed on this model but has to change when the
    // file goes into the other one, as the expected image below shows.
    p.edit (0xBFF, 2);
    const auto file = folder.getChildFile ("korvelin.veko");
    choose (true, false, file);
    const auto korvelin = p.draft().edited;

    // Puts a Veko II in the same window, with its own baseline and edits, so the file meets a tool
    // of another model.
    editTheTool (16);
    importAndAnswer (file, false, 1,
                     "Replace settings and presets in the tool using a backup for Korvelin, including all four custom "
                     "sounds?");

    auto expected = korvelin;
    expected[11] = 1; // TAP LED 2 has no meaning on a Veko II
    EXPECT_EQ (p.draft().edited, expected);
    // A settings import replaces the stored image too, already adapted. Nothing is pending
    // afterwards, even though the adapted byte differs from the one in the file.
    EXPECT_EQ (p.draft().stored, expected);
    EXPECT_EQ (p.toolSnapshot().model, 16);
    EXPECT_EQ (p.toolOut2Delay(), std::optional<int> (-120));
    EXPECT_EQ (p.statusText(), otherModelStatus);
    EXPECT_EQ (p.pendingChangeCount(), 0);
}

TEST_F (BackupTest, HandMadeFilesImport)
{
    using Check = std::function<void (MainComponentProbe&)>;
    const struct
    {
        const char* file;
        bool presets;
        Model toolModel;
        juce::String question, status;
        // The check runs after the import and looks at the values that make this file special. The
        // question and the status are compared for every row by the loop.
        Check check;
    } cases[] = {
        { "settings-v1-format4-saved.veko", false, 16, noAudioQuestion, sameModelStatus,
          [] (auto& p) {
              EXPECT_EQ (p.draft().edited[0], 5);
              EXPECT_EQ (p.draft().edited[11], 3);
              // The file carries no delay, so the tool's -120 from editTheTool is cleared and not
              // kept. Sounds are treated the other way round: missing ones leave the tool's in
              // place.
              EXPECT_FALSE (p.toolOut2Delay().has_value());
              // No sounds in the file: the tool's stay, and become the stored ones.
              EXPECT_EQ (p.clicks()[0].samples, customClick (7).samples);
              EXPECT_EQ (p.storedClicks()[0].samples, customClick (7).samples);
          } },
        { "settings-v2-sounds-delay.veko", false, 16, soundsQuestion, sameModelStatus,
          [] (auto& p) {
              EXPECT_EQ (p.toolOut2Delay(), std::optional<int> (-35));
              EXPECT_EQ (p.storedOut2Delay(), std::optional<int> (-35));
              EXPECT_EQ (p.clicks()[0].state, VekoConfig::ClickState::custom);
              EXPECT_EQ (p.clicks()[1].state, VekoConfig::ClickState::empty);
              EXPECT_EQ (p.clicks()[2].state, VekoConfig::ClickState::silent);
              // The sample is -14993, which customClick cannot produce because its lowest value is
              // -10000. It must therefore have come from the file.
              EXPECT_EQ (p.clicks()[3].samples[0], 7 - 15000);
              EXPECT_EQ (p.storedClicks()[3].samples[0], 7 - 15000);
          } },
        { "settings-legacy-delay-990.veko", false, 16, noAudioQuestion, sameModelStatus,
          [] (auto& p) { EXPECT_EQ (p.toolOut2Delay(), std::optional<int> (990)); } },
        { "settings-bom-crlf.veko", false, 16, noAudioQuestion, sameModelStatus,
          [] (auto& p) { EXPECT_EQ (p.draft().edited[14], 0x8C); } },
        // A Korvelin keeps its model and gets the TAP LED it can show.
        { "settings-v1-format4-saved.veko", false, 1, noAudioQuestion, otherModelStatus,
          [] (auto& p) {
              EXPECT_EQ (p.toolSnapshot().model, 1);
              EXPECT_EQ (p.draft().edited[11], 1);
              EXPECT_EQ (p.draft().edited[0], 5);
          } },
        { "presets-gap.vekopresets", true, 16, listQuestion, sameModelStatus,
          [] (auto& p) {
              EXPECT_EQ (VekoConfig::presetEntry (p.draft().edited, 2), 0x2500B4);
              EXPECT_TRUE (VekoConfig::presetEmpty (p.draft().edited, 3));
              EXPECT_EQ (p.draft().edited[0], 9); // the tool's own setting
              EXPECT_TRUE (p.draft().presetsRestructured);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // Each file gets a new window, so nothing one import stored can make the next one pass.
        // The recorders stay installed, but the wait for the first poll and the hold on later ones
        // belong to a window and have to be repeated.
        window.reset();
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
        auto p = probe();
        p.lastPollMs() = 1.0e15;
        editTheTool (c.toolModel);

        importAndAnswer (fixture (c.file), c.presets, 1, c.question);
        EXPECT_EQ (p.statusText(), c.status);
        c.check (p);
    }
}

TEST_F (BackupTest, EveryCheckStopsTheImportAndChangesNothing)
{
    const auto v1 = fixtureLines ("settings-v1-format4-saved.veko");
    const auto header = v1[0], payload = v1[1];
    // The payload is hexadecimal, two digits to a byte, so byte 25 starts at character 50. Format
    // 5 has to appear in this byte as well as in the header, or the import stops before it looks
    // at the delay.
    const auto format5 = payload.replaceSection (50, 2, "05");
    const auto valid = signedText (header, payload);
    // Replaces one byte by its index: byte 28 covers characters 56 and 57.
    const auto withByte = [&] (int index, const char* hex) { return payload.replaceSection (index * 2, 2, hex); };
    // 2^64 * 10^10 + 16 and + 4: wrapping parsers would read 16 and 4.
    const juce::String wrapsTo16 = "184467440737095516160000000016";
    const juce::String wrapsTo4 = "184467440737095516160000000004";

    const juce::String model = "Unknown device model in the backup.";
    const juce::String lines = "This is not a supported settings backup.";
    const juce::String checksum = "The backup checksum does not match.";
    const juce::String headerText = "This backup has a different type, device model, or settings format.";
    const juce::String length = "The backup data has an invalid length or byte value.";
    const juce::String unusable = "The backup contains settings or presets that this Veko cannot use.";
    const juce::String delay = "The backup contains an invalid MIDI Out 2 delay.";

    // The cases follow the checks from the model to the delay, and each is meant to pass all those
    // before its own. That is why the later ones go through signedText: with a stale checksum they
    // would all stop at the checksum message. The model 016 shows the order at work: it is not
    // reported as an unknown model but as a wrong header, since the header must match in its exact
    // spelling.
    const struct
    {
        const char* name;
        juce::String text;
        bool presets;
        juce::String failure;
    } cases[] = {
        { "4th token 7", signedText ("VekoConfig 1 settings 7 4 saved", payload), false, model },
        { "30-digit model", signedText ("VekoConfig 1 settings " + wrapsTo16 + " 4 saved", payload), false, model },
        { "two lines", header + "\n" + payload + "\n", false, lines },
        { "empty file", "", false, lines },
        { "70001 bytes", valid + juce::String::repeatedString (" ", 70001 - valid.length()), false, lines },
        { "one digit changed", header + "\n" + payload.replaceSection (1, 1, "6") + "\n" + checksumOf (header, payload) + "\n",
          false, checksum },
        { "upper-case checksum", header + "\n" + payload + "\n" + checksumOf (header, payload).toUpperCase() + "\n",
          false, checksum },
        { "a list through Import backup", fixture ("presets.vekopresets").loadFileAsString(), false, headerText },
        { "a settings backup through Import list", valid, true, headerText },
        { "model 016", signedText ("VekoConfig 1 settings 016 4 saved", payload), false, headerText },
        { "30-digit format", signedText ("VekoConfig 1 settings 16 " + wrapsTo4 + " saved", payload), false, headerText },
        { "format +4", signedText ("VekoConfig 1 settings 16 +4 saved", payload), false, headerText },
        { "marker", signedText ("VekoConfig 1 settings 16 4 stored", payload), false, headerText },
        { "odd length", signedText (header, payload + "0"), false, length },
        { "a g in line 2", signedText (header, payload.replaceSection (100, 1, "g")), false, length },
        { "header 5, byte 25 is 4", signedText ("VekoConfig 1 settings 16 5 saved", payload + "0000"), false, unusable },
        { "invalid field value", signedText (header, withByte (0, "40")), false, unusable },
        { "invalid preset signature", signedText (header, withByte (28, "40")), false, unusable },
        { "delay out of range", signedText ("VekoConfig 1 settings 16 5 saved", format5 + "e803"), false, delay },
    };

    editTheTool();
    // One state serves all the cases: if a refused file changed anything, its own case would fail,
    // and so would those after it.
    const auto before = ToolState::of (probe());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write ("case.veko", c.text);
        choose (false, c.presets, file);
        ASSERT_TRUE (dialogs->anyOpen());
        EXPECT_EQ (dialogs->front().title, "Import stopped");
        EXPECT_EQ (dialogs->front().message, c.failure);
        EXPECT_EQ (dialogs->front().buttons, juce::StringArray ("OK"));
        dialogs->answer (1);
        EXPECT_FALSE (dialogs->anyOpen());
        // The status line is part of this comparison, so a stopped import speaks only through its
        // message box.
        expectSame (ToolState::of (probe()), before);
    }
}

TEST_F (BackupTest, UnwritableExportTargetChangesNothing)
{
    editTheTool();
    const auto before = ToolState::of (probe());
    // The parent folder is never created, so the write itself fails on the worker and the error
    // has to travel back to the window.
    const auto target = folder.getChildFile ("no such folder").getChildFile ("backup.veko");

    choose (true, false, target);
    ASSERT_TRUE (dialogs->anyOpen());
    EXPECT_EQ (dialogs->front().title, "Export failed");
    EXPECT_EQ (dialogs->front().message, "Could not write the selected file.");
    expectSame (ToolState::of (probe()), before);
    // The baseline may move only after a successful write. Had it moved here, the edits would no
    // longer count as pending although no file holds them.
    EXPECT_GT (probe().pendingChangeCount(), 0);
}

TEST_F (BackupTest, CancelledOrLateConfirmationChangesNothing)
{
    editTheTool();
    const auto before = ToolState::of (probe());
    const auto file = fixture ("settings-v2-sounds-delay.veko");

    // Cancel says so on the status line, and changes nothing else.
    importAndAnswer (file, false, 0, soundsQuestion);
    // The second attempt below is also compared with this state: it must not even replace the
    // status line left by the cancelled one.
    auto cancelled = before;
    cancelled.status = "Import cancelled. Settings in the tool were kept.";
    expectSame (ToolState::of (probe()), cancelled);

    choose (false, false, file);
    // The confirmation box is open and the window becomes busy behind it. The Import answer is
    // then dropped, so the accept action has to check the state again and cannot rely on the check
    // made when the file was chosen.
    probe().busy() = true;
    dialogs->answer (1);
    probe().busy() = false;
    expectSame (ToolState::of (probe()), cancelled);
}

// The message thread's time for the largest valid file grows no faster than
// its size: its import (the checks and the accept action) costs less over the
// same settings without sounds, and its export less over a preset list's, than
// the bytes do. Timed in the same run, this holds on any machine; work that
// grows with the square of the sounds' text does not.
TEST_F (BackupTest, LargestFileCostsTheMessageThreadNoMoreThanItsSize)
{
    const auto file = fixture ("settings-v2-sounds-delay.veko");
    const auto small = fixture ("settings-v1-format4-saved.veko");
    ASSERT_GT (file.getSize(), 65000);
    const auto target = folder.getChildFile ("export.veko");
    const auto listTarget = folder.getChildFile ("export.vekopresets");

    const auto importing = [&] (const juce::File& chosen) {
        // The chosen file is captured by value, because the parameter is gone by the time the
        // returned function runs. The same holds for the presets flag in the exporting function
        // below.
        return [&, chosen] {
            probe().chooseBackup (false, false);
            files->answer (chosen);
            settled();
            dialogs->answer (1);
            // The steps above do not stop on failure, so this check is what shows that each timed
            // run really imported its file.
            EXPECT_EQ (probe().statusText(), sameModelStatus);
        };
    };
    const auto exporting = [&] (bool presets, const juce::File& chosen) {
        return [&, presets, chosen] {
            probe().chooseBackup (true, presets);
            files->answer (chosen);
            settled();
        };
    };

    // The small run is passed first and the large one second, and the result is how many times
    // longer the large one takes. The imports have to come before the exports, because the
    // settings export is compared with the imported file and needs its contents still in the tool.
    const auto importGrowth = VekoTest::growth (importing (small), importing (file));
    const auto exportGrowth = VekoTest::growth (exporting (true, listTarget), exporting (false, target));
    // The same state gives the same file, byte for byte.
    EXPECT_EQ (target.loadFileAsString(), file.loadFileAsString());

    const auto importBytes = (double) file.getSize() / (double) small.getSize();
    const auto exportBytes = (double) target.getSize() / (double) listTarget.getSize();
    std::cout << "import " << importGrowth << " times the time for " << importBytes << " times the bytes, export "
              << exportGrowth << " times the time for " << exportBytes << " times the bytes\n";
    RecordProperty ("importGrowth", juce::String (importGrowth, 2).toStdString());
    RecordProperty ("exportGrowth", juce::String (exportGrowth, 2).toStdString());
    // Both sides are ratios, so the speed of the machine cancels out. For a file 20 times the
    // size, a time 12 times as long passes, while work growing with the square would head towards
    // 400 times.
    EXPECT_LT (importGrowth, importBytes);
    EXPECT_LT (exportGrowth, exportBytes);
}

// A share that stops answering holds every look at its paths until it answers
// again. Nothing on the message thread may wait for it: each step below must
// come back while the share still holds the calls that reached it, and only a
// step that waited for the share could be held until it answers on its own.
constexpr std::chrono::milliseconds shareAnswersAfter { 20000 };

TEST_F (BackupTest, FilesOnAShareWhoseMetadataStallsAreGivenUpAndNeverHoldTheWindow)
{
    const auto share = folder.getChildFile ("share");
    ASSERT_TRUE (share.createDirectory());
    const auto onShare = share.getChildFile ("saved.veko");
    ASSERT_TRUE (fixture ("settings-v1-format4-saved.veko").copyFileTo (onShare));
    editTheTool();
    const auto before = ToolState::of (probe());

    VekoTest::StalledMedium medium;
    // Counted before anything stalls, so the last line of the test can tell whether the given-up
    // work left a thread behind.
    const auto threadsBefore = VekoTest::StalledMedium::entriesOf ("/proc/self/task");
    ASSERT_TRUE (medium.stallFolder (share, shareAnswersAfter));
    // Starts measuring once the share is stalled, so copying the fixture and setting up the tool
    // are not counted.
    VekoTest::LongestBlock block;

    // The export's write is given up at its limit; nothing changed.
    probe().chooseBackup (true, false);
    ASSERT_TRUE (files->answer (share.getChildFile ("export.veko")));
    EXPECT_TRUE (probe().busy());
    // The limit is longer than the 20 seconds the share takes to answer by itself. The message
    // decides the case: it has to report that the write took too long, not that it failed.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs->anyOpen(); }, 60000));
    EXPECT_EQ (dialogs->front().title, "Export failed");
    EXPECT_EQ (dialogs->front().message, "The backup file took too long to write.");
    // The window is free again although the write still hangs on the share. Giving up ends the
    // waiting, not the call itself.
    EXPECT_FALSE (probe().busy());
    expectSame (ToolState::of (probe()), before);
    dialogs->answer (0);

    // The next dialog opens in the share, unlooked at; an import from it is
    // refused at once while the given-up write still hangs.
    probe().chooseBackup (false, false);
    // The folder of a failed export is remembered too, and it is passed to the dialog without
    // asking the share whether it exists.
    EXPECT_EQ (files->requests().back().initialFile, share);
    ASSERT_TRUE (files->answer (onShare));
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return dialogs->anyOpen(); }));
    EXPECT_EQ (dialogs->front().title, "Import stopped");
    EXPECT_EQ (dialogs->front().message, "The previous backup file is still being read or written.");
    dialogs->answer (0);
    expectSame (ToolState::of (probe()), before);

    VekoTest::expectNoWaitForTheShare (block, shareAnswersAfter);

    // Once the share answers, the given-up write ends, and the same file imports.
    medium.release();
    // The condition makes a whole import attempt at each pass. While the old write is still
    // ending, the attempt is refused, its box is dismissed and the next pass tries again; the
    // confirmation box ends the loop and is left open for the check below.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        choose (false, false, onShare);
        if (dialogs->anyOpen() && dialogs->front().title == "Import these settings?")
            return true;
        while (dialogs->anyOpen())
            dialogs->answer (0);
        return false;
    })) << "the given-up write did not end";
    EXPECT_EQ (dialogs->front().message, noAudioQuestion);
    ASSERT_TRUE (VekoTest::StalledMedium::threadsAtMost (threadsBefore));
}

// Searches depth first and returns the first match in child order, looking at a child before its
// own children. The parent itself is never tested, and a tree without a match gives null.
template <typename Part>
Part* descendantOf (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* part = dynamic_cast<Part*> (child))
            return part;
        if (auto* part = descendantOf<Part> (*child))
            return part;
    }
    return nullptr;
}

// The framework's own dialog box in front, if any, and its browser.
juce::FileBrowserComponent* frameworkBrowser()
{
    // The cast gives null both when nothing is modal and when the modal component is some other
    // box, so callers have one case to handle.
    auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    return box != nullptr ? descendantOf<juce::FileBrowserComponent> (*box) : nullptr;
}

// The framework's own dialog lists the folder it opens in on the message
// thread. A last folder that does not answer is left for the user's own, and
// while the look at it still hangs, the next dialog goes there at once.
TEST_F (BackupTest, TheFrameworkDialogOpensBesideALastFolderThatStalls)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop dialog program is installed: it lists folders in a process of its own";
    // Takes the recorder out of the path and lets the framework's dialogs open, so from here on
    // the test looks at real components instead of recorded requests.
    VekoConfig::FileDialogs::install (nullptr);
    const auto home = VekoTest::temporaryHome();
    const auto documents = home.getChildFile ("Documents");
    const auto own = documents.isDirectory() ? documents : home;
    const auto share = folder.getChildFile ("share");
    ASSERT_TRUE (share.createDirectory());
    probe().lastBackupFolder() = share;

    const auto openedIn = [] {
        auto* browser = frameworkBrowser();
        // A path that matches no expected folder stands for a missing dialog, so the comparison
        // fails with a readable value instead of reading through a null pointer.
        return browser != nullptr ? browser->getRoot() : juce::File ("/no/dialog");
    };

    VekoTest::StalledMedium medium;
    ASSERT_TRUE (medium.stallFolder (share, shareAnswersAfter));
    VekoTest::LongestBlock block;
    // The first pass meets the stalled folder and has to give up looking at it. The second opens
    // while that look is still hanging and must not start waiting on it again. Opening it also
    // replaces the first dialog.
    for (int dialog = 0; dialog < 2; ++dialog)
    {
        probe().chooseBackup (false, false);
        EXPECT_EQ (openedIn(), own) << "dialog " << dialog;
        VekoTest::pumpFor (50);
    }
    VekoTest::expectNoWaitForTheShare (block, shareAnswersAfter);

    // Once it answers and the given-up look has ended, the next dialog opens there again.
    medium.release();
    // Each pass opens a new dialog, since an open one does not move to another folder. The loop
    // ends once the look at the share succeeds again.
    EXPECT_TRUE (VekoTest::pumpUntil ([&] {
        probe().chooseBackup (false, false);
        return openedIn() == share;
    }));
    window.reset();
    // Closing the window must take the framework's modal box with it; one left behind would block
    // the tests that follow.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

// In the framework's own dialog, an import opens on the folder with an empty
// name box, never offering a file that need not exist; an export offers its
// default name. A last folder that has gone leaves the import in the user's
// own folder, not in the folder above with the gone one's name typed.
TEST_F (BackupTest, TheFrameworkDialogOffersANameOnlyToSave)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop dialog program is installed: its name box is not ours to read";
    VekoConfig::FileDialogs::install (nullptr);
    const auto home = VekoTest::temporaryHome();
    const auto documents = home.getChildFile ("Documents");
    const auto own = documents.isDirectory() ? documents : home;
    // Only named, never created, so it stands for a remembered folder that has since been deleted.
    const auto gone = folder.getChildFile ("gone");

    // An empty last folder stands for a session in which no backup file has been chosen yet. The
    // root is where the dialog must open, and typed is the text its name box must show.
    const struct
    {
        const char* name;
        bool exporting, presets;
        juce::File last, root;
        const char* typed;
    } rows[] = {
        { "import settings", false, false, folder, folder, "" },
        { "import presets, no folder chosen yet", false, true, {}, own, "" },
        { "import from a folder that has gone", false, false, gone, own, "" },
        { "export settings", true, false, folder, folder, "Veko settings.veko" },
        { "export presets", true, true, {}, own, "Veko presets.vekopresets" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        probe().lastBackupFolder() = row.last;
        probe().chooseBackup (row.exporting, row.presets);
        auto* browser = frameworkBrowser();
        ASSERT_NE (browser, nullptr);
        auto* nameBox = descendantOf<juce::TextEditor> (*browser);
        ASSERT_NE (nameBox, nullptr);
        EXPECT_EQ (browser->getRoot().getFullPathName(), row.root.getFullPathName());
        EXPECT_EQ (nameBox->getText(), juce::String (row.typed));
        juce::Component::getCurrentlyModalComponent()->exitModalState (0);
        // The box closes through the message loop and not inside exitModalState. Without this
        // wait, the next row could find the old dialog still in front.
        ASSERT_TRUE (VekoTest::pumpUntil ([] { return ! VekoConfig::FileDialogs::anyOpen(); }));
    }
}

// The framework's own chooser behind the layer: it answers on the message
// thread, and ending it early means its callback never runs.
TEST (FileDialogsTest, FrameworkChooserEndsWhenReplaced)
{
    VekoConfig::FileDialogs::install (nullptr);
    auto& layer = VekoConfig::FileDialogs::current();
    VekoConfig::FileDialogs::Request request { "Import preset list", VekoTest::temporaryHome().getChildFile ("x.vekopresets"),
                                               "*.vekopresets",
                                               juce::FileBrowserComponent::openMode
                                                   | juce::FileBrowserComponent::canSelectFiles };
    int calls = 0;
    bool onMessageThread = false;
    // Starts as a path no dialog returns, so the empty file that a cancelled dialog passes on can
    // be told from a callback that never ran.
    juce::File chosen { "/not/answered" };
    const auto onChosen = [&] (const juce::File& file) {
        ++calls;
        chosen = file;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    };

    auto dialog = layer.launch (request, onChosen);
    EXPECT_TRUE (VekoConfig::FileDialogs::anyOpen());
    // Destroying the returned object is what ends the dialog. The pumping afterwards gives a late
    // callback time to arrive, so a count of 0 means it was dropped and not merely delayed.
    dialog.reset();
    EXPECT_FALSE (VekoConfig::FileDialogs::anyOpen());
    VekoTest::pumpFor (300);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // The part above works with either kind of dialog because it never needs an answer, so the
    // skip comes only here.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop dialog program is installed: its answer needs a user";

    // The framework's own dialog box is a modal component; dismissing it cancels.
    dialog = layer.launch (request, onChosen);
    auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Import preset list");
    box->exitModalState (0);
    // Cancelling is reported too: the callback runs once, with an empty file. A caller has to
    // treat that as no choice.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return calls == 1; }));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (chosen, juce::File());
    // The dialog counts as closed once it has answered, even though the object returned by launch
    // still exists here.
    EXPECT_FALSE (VekoConfig::FileDialogs::anyOpen());
}
}
