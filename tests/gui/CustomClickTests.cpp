#include "Main.h"
#include "window/MainComponent.h"
#include "support/AudioFixtures.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingFileDialogs.h"
#include "support/LongestBlock.h"
#include "support/StandInAudioOutput.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace
{
using VekoConfig::ClickState;
using VekoConfig::MainComponentProbe;
using VekoTest::AudioFile;
using VekoTest::RecordingDialogs;
using VekoTest::RecordingFileDialogs;
using VekoTest::StandInAudioOutput;

const juce::String preparedStatus = "Sound prepared locally. Store it in a custom slot before Apply Changes.";

// Calls sample once for each index from 0 to 4095 and loads the results as raw samples, so a test
// can choose each value without an audio file.
std::shared_ptr<Halvora::AudioClickProcessor> soundOf (const std::function<std::int16_t (int)>& sample)
{
    std::array<std::int16_t, 4096> samples {};
    for (int i = 0; i < 4096; ++i)
        samples[(size_t) i] = sample (i);
    auto sound = std::make_shared<Halvora::AudioClickProcessor>();
    sound->loadRawSamples (samples);
    return sound;
}

// The window with its custom sounds controls, recorded boxes and file dialogs,
// and a stand-in sound card; no device answers and no poll runs after the first.
class CustomClickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialogs = &RecordingDialogs::install();
        files = &RecordingFileDialogs::install();
        output = &StandInAudioOutput::install();
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
        // A last poll time far in the future keeps the next poll from falling due, so no poll can
        // delay a preparation or change the slots in the middle of a test.
        probe().lastPollMs() = 1.0e15;

        folder = VekoTest::temporaryHome().getNonexistentChildFile ("sounds", "");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        window.reset();
        StandInAudioOutput::uninstall();
        RecordingFileDialogs::uninstall();
        RecordingDialogs::uninstall();
        folder.deleteRecursively();
    }

    // Built from the current window at each call. A probe taken before reopenWindow() belongs to
    // the window that was destroyed, so take a new one afterwards.
    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    juce::File write (const juce::String& name, const VekoTest::Signal& signal)
    {
        return VekoTest::writeAudio (folder, name, AudioFile::wav16, signal);
    }

    // A new window: it asks the output installed now for its devices when a
    // preview first opens one.
    void reopenWindow()
    {
        window.reset();
        window = std::make_unique<VekoConfigApplication::Window>();
        probe().lastPollMs() = 1.0e15;
    }

    // Shows a local sound made of these samples, as a finished preparation does.
    void showLocal (const std::function<std::int16_t (int)>& sample)
    {
        // Sets the sound and the view directly, then has the preview refreshed, since writing the
        // fields alone does not update the label or buttons. The local file is left as it was; a
        // test that checks a file name in the caption sets it first.
        auto p = probe();
        p.localSound() = soundOf (sample);
        p.showSlotSound() = false;
        p.updateSoundPreview();
    }

    // Presses a control as the user would: the click arrives as a message.
    void press (juce::Button& button)
    {
        // triggerClick() only posts the click, and JUCE drops it if the button is disabled when it
        // arrives. Tests that need the handler to run on a disabled control call onClick()
        // instead.
        button.triggerClick();
        ASSERT_TRUE (VekoTest::pumpPosted()) << "the click on " << button.getButtonText() << " was not handled";
    }

    bool settled()
    {
        // False means the preparation was still running when the wait gave up. A fresh probe is
        // taken on each check.
        return VekoTest::pumpUntil ([this] { return ! probe().processing(); });
    }

    void choose (const juce::File& file)
    {
        // Opens the dialog, answers it and waits for the preparation to end. That end can also be
        // a failure box or the trim question. A failed ASSERT leaves only this helper, so callers
        // check HasFatalFailure() before going on.
        press (probe().chooseAudioButton());
        ASSERT_TRUE (files->answer (file));
        ASSERT_TRUE (settled());
    }

    RecordingDialogs* dialogs = nullptr;
    RecordingFileDialogs* files = nullptr;
    StandInAudioOutput* output = nullptr;
    std::unique_ptr<VekoConfigApplication::Window> window;
    juce::File folder;
};

TEST_F (CustomClickTest, ChosenFileBecomesTheLocalSound)
{
    auto p = probe();
    EXPECT_TRUE (p.resampleToggle().getToggleState() && p.normalizeToggle().getToggleState());
    // Set without a notification, so the option's handler does not start a preparation. Without
    // resampling, the 3000 input samples keep their positions.
    p.resampleToggle().setToggleState (false, juce::dontSendNotification);
    const auto file = write ("quarter", VekoTest::constant (48000, 3000, 0.25f));
    ASSERT_FALSE (HasFatalFailure());
    press (p.chooseAudioButton());
    ASSERT_TRUE (files->answer (file));
    // These checks run before any further messages are pumped, so they see the state between the
    // answer and the end of the work. The choose button is disabled for that time.
    EXPECT_TRUE (p.processing());
    EXPECT_EQ (p.soundLabel().getText(), "Checking quarter.wav...");
    EXPECT_EQ (p.statusText(), "Processing local sound...");
    EXPECT_FALSE (p.chooseAudioButton().isEnabled());
    ASSERT_TRUE (settled());

    const auto& request = files->requests().back();
    EXPECT_EQ (request.title, "Choose a custom click");
    EXPECT_EQ (request.patterns, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
    // With no local file yet, the dialog starts in the home folder. Once there is one, it starts
    // in that file's folder, as the stalled share test checks.
    EXPECT_EQ (request.initialFile, juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    ASSERT_NE (p.localSound(), nullptr);
    EXPECT_EQ (p.shownSound(), p.localSound());
    EXPECT_FALSE (p.showSlotSound());
    EXPECT_EQ (p.localFile(), file);
    EXPECT_EQ (p.soundLabel().getText(), "quarter.wav  |  Local file");
    EXPECT_EQ (p.statusText(), preparedStatus);
    // Normalizing is on, so the constant level of 0.25 is raised to full scale, 32767. Without it
    // the same sample is 8192.
    EXPECT_EQ (p.localSound()->samples[1000], 32767);
    EXPECT_TRUE (p.previewButton().isEnabled());
    EXPECT_TRUE (p.reviewUploadButton().isEnabled());
    // The button names the view it would switch to, not the one on show.
    EXPECT_EQ (p.showLocalFileButton().getButtonText(), "Show slot sound");

    // A cancelled dialog changes nothing.
    press (p.chooseAudioButton());
    ASSERT_TRUE (files->cancel());
    VekoTest::pumpFor (50);
    EXPECT_EQ (p.localFile(), file);
    EXPECT_FALSE (p.processing());
}

TEST_F (CustomClickTest, LongFileAsksBeforeTrimming)
{
    // 6161 samples are 2065 more than a slot holds. Both options stay at their defaults here.
    const auto file = write ("long", VekoTest::sine (48000, 6161, 440.0, 0.5f));
    ASSERT_FALSE (HasFatalFailure());

    for (bool accept : { true, false })
    {
        auto p = probe();
        // The accepted pass leaves a sound behind. Without this reset, the null checks of the
        // declined pass could meet that old sound.
        p.localSound().reset();
        choose (file);
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_TRUE (dialogs->anyOpen());
        EXPECT_EQ (dialogs->front().title, "Trim the local click?");
        EXPECT_EQ (dialogs->front().message, "The file exceeds the 4096-sample slot. Processing keeps the first part "
                                             "of the sound. The source file stays intact.");
        EXPECT_EQ (dialogs->front().buttons, juce::StringArray ({ "Process first part", "Cancel" }));
        EXPECT_EQ (p.soundLabel().getText(), "Truncation review required for long.wav");
        EXPECT_EQ (p.statusText(), "Sound needs trimming. Confirm processing to include it.");
        EXPECT_EQ (p.localSound(), nullptr);
        // The question is not part of the processing: the preparation has ended, and a new one
        // starts only if the user accepts.
        EXPECT_FALSE (p.processing());

        // Results follow JUCE's two-button boxes: 1 is the first button, here "Process first
        // part", and 0 is the last, "Cancel".
        dialogs->answer (accept ? 1 : 0);
        ASSERT_TRUE (VekoTest::pumpPosted()) << "the answer to the trim question was not handled";
        ASSERT_TRUE (settled());
        if (accept)
        {
            ASSERT_NE (p.localSound(), nullptr);
            EXPECT_TRUE (p.localSound()->loaded);
            EXPECT_EQ (p.soundLabel().getText(), "long.wav  |  Trimmed to 4096 samples");
            EXPECT_EQ (p.statusText(), preparedStatus);
        }
        else
        {
            // Declining leaves no sound and keeps the label that asks for a decision, so the
            // preview has nothing to play.
            EXPECT_EQ (p.localSound(), nullptr);
            EXPECT_EQ (p.soundLabel().getText(), "Truncation review required for long.wav");
            EXPECT_FALSE (p.previewButton().isEnabled());
        }
        EXPECT_FALSE (dialogs->anyOpen());
    }
}

TEST_F (CustomClickTest, FailureKeepsTheSlotsAndSaysWhy)
{
    auto p = probe();
    // The extension passes the dialog's filter but the content is plain text, so the failure comes
    // from reading the file.
    const auto garbage = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (garbage.replaceWithText ("not audio at all"));
    // auto without a reference makes a copy, so the loop at the end compares with the slots as
    // they were before the failure.
    const auto slots = p.clicks();

    choose (garbage);
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (dialogs->shown().size(), 1u);
    EXPECT_EQ (dialogs->shown()[0].title, "Could not process the sound");
    EXPECT_EQ (dialogs->shown()[0].message, "Failed to open the audio file - unsupported format");
    EXPECT_EQ (p.soundLabel().getText(), "Could not process noise.wav");
    EXPECT_EQ (p.statusText(), "Sound could not be processed. Existing slots were kept.");
    // A failure still moves to the local view, which then has no sound to show. The slots
    // themselves are not touched.
    EXPECT_FALSE (p.showSlotSound());
    EXPECT_EQ (p.shownSound(), nullptr);
    EXPECT_FALSE (p.previewButton().isEnabled());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (p.clicks()[i].samples, slots[i].samples);
}

// A start that waits for the worker may not overtake a newer start, and may not
// bring back a sound that a load or an import forgot.
TEST_F (CustomClickTest, OnlyTheLatestStartPrepares)
{
    const auto first = write ("first", VekoTest::constant (48000, 2000, 0.5f));
    const auto second = write ("second", VekoTest::constant (48000, 2000, 0.25f));
    ASSERT_FALSE (HasFatalFailure());

    enum class Then
    {
        chooseAnother,
        forgetWhileWaiting,
        forgetWhilePreparing
    };
    for (auto then : { Then::chooseAnother, Then::forgetWhileWaiting, Then::forgetWhilePreparing })
    {
        auto p = probe();
        // Each case starts in the same window, so what the last one left is forgotten first.
        // clearLocalAudio() does not refresh the view, hence the second call.
        p.clearLocalAudio();
        p.updateSoundPreview();

        if (then == Then::forgetWhilePreparing)
        {
            // No poll is in the way, so this start goes straight to work. Its result arrives after
            // the sound was forgotten and has to be dropped.
            p.processAudio (first, false);
            EXPECT_TRUE (p.processing());
            p.clearLocalAudio();
            p.updateSoundPreview();
        }
        else
        {
            // The first choice waits for a poll and retries. The poll ends, and
            // before the next retry a second choice starts at once, or a load
            // forgets the local sound.
            p.pollInFlight() = true;
            p.processAudio (first, false);
            VekoTest::pumpFor (300);
            // Ending the poll by hand lets the next retry through. No messages are pumped between
            // here and the second start or the clearing, so the old retry cannot fire first.
            p.pollInFlight() = false;
            if (then == Then::chooseAnother)
            {
                p.processAudio (second, false);
                EXPECT_TRUE (p.processing());
            }
            else
            {
                p.clearLocalAudio();
                p.updateSoundPreview();
            }
        }

        // Long enough for every retry of the first choice to have fired.
        VekoTest::pumpFor (800);
        ASSERT_TRUE (settled());
        if (then == Then::chooseAnother)
        {
            // A retry of the first choice that still counted as current would leave first.wav
            // here.
            EXPECT_EQ (p.localFile(), second);
            EXPECT_EQ (p.soundLabel().getText(), "second.wav  |  Local file");
        }
        else
        {
            // A late result would fill in the sound, the file or the local view again; the window
            // must instead show the selected slot, still slot 1 with nothing in it.
            EXPECT_EQ (p.localSound(), nullptr) << (int) then;
            EXPECT_EQ (p.localFile(), juce::File()) << (int) then;
            EXPECT_TRUE (p.showSlotSound()) << (int) then;
            EXPECT_EQ (p.soundLabel().getText(), "U.1  |  Empty (erased slot)") << (int) then;
        }
    }
}

TEST_F (CustomClickTest, OptionsPrepareTheShownLocalFileAgain)
{
    auto p = probe();
    p.resampleToggle().setToggleState (false, juce::dontSendNotification);
    const auto file = write ("quarter", VekoTest::constant (48000, 3000, 0.25f));
    ASSERT_FALSE (HasFatalFailure());
    choose (file);
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_EQ (p.localSound()->samples[1000], 32767);

    // Normalize off: the same file again, at its own level.
    press (p.normalizeToggle());
    ASSERT_TRUE (settled());
    EXPECT_FALSE (p.normalizeToggle().getToggleState());
    ASSERT_NE (p.localSound(), nullptr);
    EXPECT_EQ (p.localSound()->samples[1000], 8192);
    EXPECT_EQ (p.statusText(), preparedStatus);

    // The slot view keeps the options idle. A local file that has gone is not
    // looked at here: the preparation reads it on the worker and says so.
    p.showSlotSound() = true;
    // A marker text: a start would replace it with its own status, so finding it unchanged shows
    // that none happened.
    p.statusText() = "before";
    // The toggles are disabled in the slot view; their action holds on its own too.
    p.resampleToggle().onClick();
    EXPECT_FALSE (p.processing());
    VekoTest::pumpFor (300);
    EXPECT_EQ (p.statusText(), "before");

    const auto missing = folder.getChildFile ("gone.wav");
    // Both paths fail, for different reasons, and the box must give the reader's own message for
    // each.
    const std::pair<juce::File, juce::String> gone[] = {
        { folder, "'" + folder.getFullPathName() + "' is a folder, not an audio file." },
        { missing, "File '" + missing.getFullPathName() + "' does not exist" },
    };
    for (const auto& [file, message] : gone)
    {
        // Back in the local view, the option acts again. The file is set directly, so the path
        // reaches the preparation without going through a dialog.
        p.showSlotSound() = false;
        p.localFile() = file;
        p.resampleToggle().onClick();
        // Processing starts even for a path that cannot be read, which shows that the file was not
        // checked before the work was handed over.
        EXPECT_TRUE (p.processing()) << file.getFullPathName();
        ASSERT_TRUE (settled());
        ASSERT_TRUE (dialogs->anyOpen()) << file.getFullPathName();
        EXPECT_EQ (dialogs->front().title, "Could not process the sound");
        EXPECT_EQ (dialogs->front().message, message);
        // Closes the box, so that front() is the new one in the next pass.
        dialogs->answer (0);
    }
}

// A share that stops answering: neither a new choice in its folder nor an
// option for a file on it may wait for the share on the message thread. Each
// comes back while the share still holds what reached it; a step that waited
// would be held until the share answers on its own.
TEST_F (CustomClickTest, AChoiceOnAShareWhoseMetadataStallsNeverHoldsTheWindow)
{
    // Far longer than the steps below need, so a step that waited for the share stands out clearly
    // from ordinary delays.
    constexpr std::chrono::milliseconds shareAnswersAfter { 20000 };
    const auto share = folder.getChildFile ("share");
    ASSERT_TRUE (share.createDirectory());
    // Written before the share stalls; afterwards the write itself could be held.
    const auto file = VekoTest::writeAudio (share, "quarter", AudioFile::wav16, VekoTest::constant (48000, 3000, 0.25f));
    auto p = probe();

    VekoTest::StalledMedium medium;
    ASSERT_TRUE (medium.stallFolder (share, shareAnswersAfter));
    // Created before the first step so that the steps below fall within its watch.
    VekoTest::LongestBlock block;

    // The handlers are called directly because the choose button is disabled while a preparation
    // runs, and the second choice has to come during the first.
    p.chooseAudioButton().onClick();
    ASSERT_TRUE (files->answer (file));
    EXPECT_TRUE (p.processing());
    p.chooseAudioButton().onClick();
    // The folder is already the chosen file's, although its preparation has not finished. Finding
    // it must need only the path, not a look at the share.
    EXPECT_EQ (files->requests().back().initialFile, share);
    ASSERT_TRUE (files->cancel());
    p.normalizeToggle().onClick();
    VekoTest::pumpFor (300);

    VekoTest::expectNoWaitForTheShare (block, shareAnswersAfter);

    // Once it answers, the latest start prepares the file.
    medium.release();
    // Processing also ends after a failure, so the wait asks for the sound as well.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! p.processing() && p.localSound() != nullptr; }));
    EXPECT_EQ (p.statusText(), preparedStatus);
}

TEST_F (CustomClickTest, StoreAndClearEditTheSelectedSlot)
{
    // One sample pattern and what the window must make of it once stored. The state follows from
    // the samples alone: all -1 is an erased slot, all 0 is silence, and anything else is a custom
    // sound.
    struct Case
    {
        const char* name;
        std::function<std::int16_t (int)> sample;
        ClickState state;
        const char* caption;
        bool previewable;
    };
    const Case cases[] = {
        { "erased pattern", [] (int) { return (std::int16_t) -1; }, ClickState::empty, "Empty (erased slot)", false },
        { "silence", [] (int) { return (std::int16_t) 0; }, ClickState::silent, "Silent (all zero samples)", false },
        { "sound", [] (int i) { return (std::int16_t) (i % 200 - 100); }, ClickState::custom, "Custom sound", true },
    };
    for (const auto& c : cases)
    {
        auto p = probe();
        press (p.slotButton (2));
        // Box ids are the slot index plus 2 here, while captions count from 1: slot index 2 has id
        // 4 and reads "U.3".
        EXPECT_EQ (p.slotBox().getSelectedId(), 4) << c.name;
        showLocal (c.sample);
        // Storing a pattern of -1 into an empty slot changes nothing, so that case need not count
        // as unstored. The slot is empty at the start of each pass because the last one cleared
        // it.
        EXPECT_TRUE (p.hasUnstoredAudio() || c.state == ClickState::empty) << c.name;

        press (p.reviewUploadButton());
        // A reference to the live slot, not a copy, so the checks after the clearing below see its
        // new content.
        const auto& slot = p.clicks()[2];
        EXPECT_EQ (slot.state, c.state) << c.name;
        EXPECT_TRUE (std::equal (slot.samples.begin(), slot.samples.end(), p.localSound()->samples.get())) << c.name;
        EXPECT_TRUE (p.showSlotSound()) << c.name;
        EXPECT_EQ (p.statusText(), "Sound stored in the tool. The connected Veko is unchanged.") << c.name;
        EXPECT_EQ (p.soundLabel().getText(), juce::String ("U.3  |  ") + c.caption) << c.name;
        EXPECT_EQ (p.previewButton().isEnabled(), c.previewable) << c.name;
        // A silent sound is still shown although it cannot be previewed; an empty slot shows
        // nothing.
        EXPECT_EQ (p.shownSound() != nullptr, c.state != ClickState::empty) << c.name;
        EXPECT_FALSE (p.hasUnstoredAudio()) << c.name;

        press (p.clearSlotButton());
        EXPECT_EQ (slot.state, ClickState::empty) << c.name;
        // Clearing writes the erased pattern of -1 rather than zeros, which would count as
        // silence.
        EXPECT_TRUE (std::all_of (slot.samples.begin(), slot.samples.end(), [] (auto s) { return s == -1; }));
        EXPECT_EQ (p.statusText(), "Sound cleared in the tool. Apply Changes deletes it on the Veko.");
        EXPECT_EQ (p.soundLabel().getText(), "U.3  |  Empty (erased slot)");
        EXPECT_FALSE (p.previewButton().isEnabled());
        EXPECT_EQ (p.clicks()[0].state, ClickState::empty) << "other slots stay";
    }
}

TEST_F (CustomClickTest, SlotViewCaptionsAndTheViewSwitch)
{
    auto p = probe();
    // The states are set directly because no device answers in these tests. Slot index 2 is left
    // out of the list.
    p.clicks()[1].state = ClickState::readNotSupported;
    p.clicks()[3].state = ClickState::readFailed;
    const std::pair<int, const char*> captions[] = { { 0, "U.1  |  Empty (erased slot)" },
                                                     { 1, "U.2  |  Reading is not supported by this firmware" },
                                                     { 3, "U.4  |  No custom sound" } };
    for (const auto& [slot, caption] : captions)
    {
        press (p.slotButton (slot));
        EXPECT_EQ (p.soundLabel().getText(), caption);
        // In all three states there is no sound to show, whatever the reason in the caption.
        EXPECT_EQ (p.shownSound(), nullptr);
    }

    // A local sound that differs from the slot is unstored only while it is shown.
    p.localSound() = soundOf ([] (int i) { return (std::int16_t) i; });
    p.localFile() = folder.getChildFile ("ramp.wav");
    EXPECT_FALSE (p.hasUnstoredAudio());
    // The sound and file were set behind the window's back, so the footer is refreshed before its
    // button is pressed.
    p.updateFooter();
    press (p.showLocalFileButton());
    EXPECT_FALSE (p.showSlotSound());
    EXPECT_EQ (p.soundLabel().getText(), "ramp.wav  |  Local file");
    EXPECT_EQ (p.shownSound(), p.localSound());
    EXPECT_EQ (p.showLocalFileButton().getButtonText(), "Show slot sound");
    // The same sound was not unstored a moment ago; only the change of view makes it count.
    EXPECT_TRUE (p.hasUnstoredAudio());

    // Selecting another slot in the local view keeps the local sound in view.
    press (p.slotButton (0));
    EXPECT_EQ (p.soundLabel().getText(), "ramp.wav  |  Local file");

    press (p.showLocalFileButton());
    EXPECT_TRUE (p.showSlotSound());
    EXPECT_EQ (p.soundLabel().getText(), "U.1  |  Empty (erased slot)");
    EXPECT_EQ (p.showLocalFileButton().getButtonText(), "Show local file");
}

TEST_F (CustomClickTest, ForgettingTheLocalSoundLeavesTheViewToTheCaller)
{
    auto p = probe();
    // Set before showLocal(), which builds the caption from it.
    p.localFile() = folder.getChildFile ("ramp.wav");
    showLocal ([] (int i) { return (std::int16_t) i; });
    // Forgetting the sound also drops these pending edits and the preset selection, so they are
    // given values that differ from what is expected afterwards.
    p.tempoTextEdited() = true;
    p.presetFormEdited() = true;
    p.selectedPreset() = 7;

    p.clearLocalAudio();
    EXPECT_EQ (p.localSound(), nullptr);
    EXPECT_EQ (p.shownSound(), nullptr);
    EXPECT_EQ (p.localFile(), juce::File());
    EXPECT_TRUE (p.showSlotSound());
    EXPECT_FALSE (p.tempoTextEdited());
    EXPECT_FALSE (p.presetFormEdited());
    EXPECT_EQ (p.selectedPreset(), 0);
    // The old caption is still there although the sound is gone. Callers have to call
    // updateSoundPreview() to bring the view up to date.
    EXPECT_EQ (p.soundLabel().getText(), "ramp.wav  |  Local file");
}

// What the stand-in device played from one of its starts: the frames, where
// the sound began and how many frames were clearly audible (the resampler's
// filter leaves a faint tail after the sound).
struct Played
{
    std::vector<float> left, right;
    // Both are taken from the left channel. firstSound is an index within this run and equals its
    // length if it is silent; audible counts frames above 0.01 in size.
    size_t firstSound = 0, audible = 0;
};

// Run n reaches from the n-th recorded start to the next one, or to the last frame if there is
// none. A run that has not started yet gives an empty result with zero counts, so tests can poll
// this while they wait.
Played played (StandInAudioOutput& output, size_t run = 0)
{
    Played result;
    auto [left, right] = output.frames();
    size_t from = left.size(), to = left.size();
    {
        const std::scoped_lock guard (output.recording().lock);
        const auto& starts = output.recording().starts;
        if (run < starts.size())
            from = starts[run];
        if (run + 1 < starts.size())
            to = starts[run + 1];
    }
    result.left.assign (left.begin() + (std::ptrdiff_t) from, left.begin() + (std::ptrdiff_t) to);
    result.right.assign (right.begin() + (std::ptrdiff_t) from, right.begin() + (std::ptrdiff_t) to);
    // Compared with exact zero, because the device is silent until the sound arrives; the audible
    // count needs a threshold because of the filter's tail.
    const auto first = std::find_if (result.left.begin(), result.left.end(), [] (float v) { return v != 0.0f; });
    result.firstSound = (size_t) (first - result.left.begin());
    result.audible = (size_t) std::count_if (result.left.begin(), result.left.end(),
                                             [] (float v) { return std::abs (v) > 0.01f; });
    return result;
}

// Length of a preview in 48 kHz device frames. It uses 4095 samples, not 4096, because the sounds
// measured with it end in a zero.
const double framesOfTheSound = 4095 * 48000.0 / VekoConfig::deviceSampleRate;

TEST_F (CustomClickTest, PreviewPlaysTheClickOnceOnEveryOutput)
{
    auto p = probe();
    // Never zero before the last sample, so every frame of the sound is heard.
    showLocal ([] (int i) { return (std::int16_t) (i == 4095 ? 0 : 3000 + i); });
    ASSERT_TRUE (p.previewButton().isEnabled());

    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    press (p.previewButton());
    EXPECT_TRUE (p.audioOpen());
    ASSERT_NE (p.audioDevice().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (p.audioDevice().getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    // 12000 frames are 250 ms at 48 kHz, long enough for the whole sound and its tail to have
    // passed.
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return output->frames().first.size() > 12000; }));
    {
        // played() below takes the same lock, so this guard ends with its own block.
        const std::scoped_lock guard (output->recording().lock);
        std::cout << "Preview to first sound on the stand-in device: "
                  << juce::String (output->recording().firstSoundMs - pressed, 1) << " ms" << std::endl;
    }

    const auto heard = played (*output);
    EXPECT_NEAR ((double) heard.audible, framesOfTheSound, 4.0);
    EXPECT_EQ (heard.left, heard.right);
    // Samples are scaled by 1 / 32768 and played at the device's rate.
    const auto middle = heard.firstSound + 3000;
    // Frame n plays source sample n * deviceSampleRate / 48000, and the ramp adds 3000 to that
    // index. At equal rates this would be 6000 / 32768, about 0.183. A wrong rate or scale would
    // miss the tolerance.
    EXPECT_NEAR (heard.left[middle], (3000 + 3000 * VekoConfig::deviceSampleRate / 48000.0) / 32768.0, 1.0e-3);
    EXPECT_TRUE (p.audioOpen()) << "the device stays open until the next stop";

    // The next view change stops the preview and closes the device.
    press (p.showLocalFileButton());
    EXPECT_FALSE (p.audioOpen());
    EXPECT_EQ (p.audioDevice().getCurrentAudioDevice(), nullptr);
    const std::scoped_lock guard (output->recording().lock);
    EXPECT_EQ (output->recording().closed, 1);
}

TEST_F (CustomClickTest, SecondPressPlaysFromTheStartAgain)
{
    auto p = probe();
    // Neighbouring samples rise by 7, so a play that went on from the middle would not match the
    // first frames. The lowest value, 1000, is still above the audible threshold.
    showLocal ([] (int i) { return (std::int16_t) (i == 4095 ? 0 : (i * 7) % 20000 + 1000); });

    press (p.previewButton());
    // Makes the second press fall in the middle of the sound, and leaves the first run with enough
    // frames for the comparison below.
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return played (*output).audible > 1000; }));
    press (p.previewButton());
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return played (*output, 1).audible > 6000; }));
    // Past the sound and its tail, as in the first play.
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return played (*output, 1).left.size() > 12000; }, 15000))
        << "the second play did not go past the sound's end";

    const auto first = played (*output, 0);
    const auto second = played (*output, 1);
    EXPECT_NEAR ((double) second.audible, framesOfTheSound, 4.0);
    ASSERT_LT (second.firstSound + 1000, second.left.size());
    // Both runs are lined up at their first sound, since the silence before it may differ in
    // length.
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ (second.left[second.firstSound + i], first.left[first.firstSound + i]) << i;
    const std::scoped_lock guard (output->recording().lock);
    // The second press closed the device and opened it again; that second opening has not been
    // closed yet.
    EXPECT_EQ (output->recording().opened, 2);
    EXPECT_EQ (output->recording().closed, 1);
}

TEST_F (CustomClickTest, NoOutputLeavesThePreviewClosed)
{
    const std::pair<StandInAudioOutput::Mode, juce::String> cases[] = {
        { StandInAudioOutput::Mode::failsToOpen, StandInAudioOutput::openError },
        { StandInAudioOutput::Mode::noDevice, "No audio output device could be opened." },
    };
    for (const auto& [mode, message] : cases)
    {
        output = &StandInAudioOutput::install (mode);
        reopenWindow();
        auto p = probe();
        showLocal ([] (int i) { return (std::int16_t) (i % 100 + 1); });
        p.statusText() = "unchanged";
        // The recorded boxes add up over both cases, so the check is for one more than before.
        const auto shownBefore = dialogs->shown().size();

        press (p.previewButton());
        ASSERT_EQ (dialogs->shown().size(), shownBefore + 1);
        EXPECT_EQ (dialogs->shown().back().title, "Audio output unavailable");
        EXPECT_EQ (dialogs->shown().back().message, message);
        dialogs->answer (1);
        EXPECT_FALSE (p.audioOpen());
        EXPECT_EQ (p.audioDevice().getCurrentAudioDevice(), nullptr);
        // The failed preview reports through its box alone: the status text and the shown sound
        // stay as they were.
        EXPECT_EQ (p.statusText(), "unchanged");
        EXPECT_EQ (p.shownSound(), p.localSound());
        VekoTest::pumpFor (50);
        EXPECT_TRUE (output->frames().first.empty());
        // reopenWindow() does not wait for the new window's first poll, so it is given time to end
        // before the window is replaced or torn down.
        EXPECT_TRUE (VekoTest::pumpUntil ([&p] { return ! p.pollInFlight(); }));
    }
}

TEST_F (CustomClickTest, ClosingWhilePlayingStopsTheSoundBeforeTheDevice)
{
    auto p = probe();
    showLocal ([] (int i) { return (std::int16_t) (i == 4095 ? 0 : 5000); });
    press (p.previewButton());
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return played (*output).audible > 0; }));

    // Destroys the window in the middle of playing. The probe refers to that window and is not
    // used after this line.
    window.reset();
    const auto framesAtClose = output->frames().first.size();
    VekoTest::pumpFor (50);
    EXPECT_EQ (output->frames().first.size(), framesAtClose) << "nothing plays once the window is gone";
    const std::scoped_lock guard (output->recording().lock);
    // The callback stops before the device closes, and each happens once, so the device is not
    // closed while it may still be asking for frames.
    EXPECT_EQ (output->recording().events, (std::vector<juce::String> { "start", "stop", "close" }));
}

// The framework's own device types: on a machine with a sound card the preview
// opens it; without one it says so and stays closed.
TEST_F (CustomClickTest, FrameworkOutputOpensOrSaysWhy)
{
    // From here on the output pointer must not be used. TearDown() uninstalls again, so that call
    // has to accept that nothing is installed.
    StandInAudioOutput::uninstall();
    reopenWindow();
    auto p = probe();
    showLocal ([] (int i) { return (std::int16_t) (i % 100 + 1); });

    press (p.previewButton());
    // Either outcome passes, as the machine decides it. What is checked is that the open flag, the
    // current device and the box agree.
    if (p.audioOpen())
        EXPECT_NE (p.audioDevice().getCurrentAudioDevice(), nullptr);
    else
    {
        ASSERT_FALSE (dialogs->shown().empty());
        EXPECT_EQ (dialogs->shown().back().title, "Audio output unavailable");
        EXPECT_EQ (p.audioDevice().getCurrentAudioDevice(), nullptr);
        std::cout << "No sound card here: " << dialogs->shown().back().message << std::endl;
    }
    EXPECT_TRUE (VekoTest::pumpUntil ([&p] { return ! p.pollInFlight(); }));
}
}
