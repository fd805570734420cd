/*
 * Drives the settings window through a probe and checks what edits do to the draft, the tempo box,
 * the preset list and the dialogs. A typical test puts the draft and the form fields into a known
 * state, calls one editing method, answers the recorded dialog if one is asked, and reads the
 * edited image back. The cases of a loop share one window, so each has to set up the state it
 * depends on. Change notices are delivered by the message loop, so typed text counts only after
 * the loop has been pumped.
 */
#include "Main.h"
#include "window/MainComponent.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"

#include <config/SettingsImage.h>
#include <config/Vocabulary.h>

#include <gtest/gtest.h>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

// The window without a device: its draft is the Veko II's factory settings,
// which are editable as they stand.
class EditingTest : public ::testing::Test
{
protected:
    // The dialog recorder goes in before the window exists, so that boxes raised during
    // construction are recorded too. Tests start only after the window's first poll has ended.
    void SetUp() override
    {
        dialogs = &RecordingDialogs::install();
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
        // This time lies far beyond a running millisecond clock, so an interval measured from it
        // has not elapsed and no new poll comes due during a test.
        probe().lastPollMs() = 1.0e15;
    }

    // The window goes first because closing it may still raise a box, which has to meet the
    // recorder.
    void TearDown() override
    {
        window.reset();
        RecordingDialogs::uninstall();
    }

    // Makes a new probe on each call. The state lives in the window, so a change made through one
    // probe is seen by the next. It dereferences the window and must not be called after
    // window.reset().
    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    // Types into the tempo box as a user would: the change handler runs.
    void typeTempo (const juce::String& text)
    {
        // JUCE posts the text change instead of calling the handler at once, so the edit is not
        // known until the posted messages have been pumped.
        probe().tempoEditor().setText (text, juce::sendNotification);
        ASSERT_TRUE (VekoTest::pumpPosted()) << "the tempo box's change notice was not handled";
    }

    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<VekoConfigApplication::Window> window;
};

// A key holds the byte number above an eight-bit mask, so 0x2F0 means the high four bits of byte
// 2. Preset keys are 0x10000 plus the slot, and their value holds the signature code above a
// 16-bit tempo word.
struct EditCase
{
    const char* name;
    int key, value;
    int byte, expected; // the image byte that must hold the expected value afterwards
    bool restructured;
};

TEST_F (EditingTest, EditWritesOnlyValidValuesIntoTheMasksBits)
{
    // Values are given in place, already shifted under the mask: 0x40 for key 0x140 turns byte 1
    // from 0x02 into 0x42, while 0x01 lies outside the mask and changes nothing. Slot 0 fills
    // bytes 26 to 28 with the signature last, so 0x230078 leaves 0x23 in byte 28. Slot 1 is
    // refused while slot 0 is empty, as the list may have no gap, and tempo 0x10 is 16 BPM, below
    // the minimum of 30.
    const EditCase cases[] = {
        { "whole byte", 0x0FF, 17, 0, 17, false },
        { "whole byte out of range", 0x0FF, 64, 0, 0x01, false },
        { "low bits of a shared byte", 0x13F, 0x05, 1, 0x05, false },
        { "high bit of a shared byte, in place", 0x140, 0x40, 1, 0x42, false },
        { "high bit given unshifted sets nothing", 0x140, 0x01, 1, 0x02, false },
        { "high nibble", 0x2F0, 0x30, 2, 0x34, false },
        { "high nibble out of range", 0x2F0, 0xB0, 2, 0x04, false },
        { "model-dependent range", 0xBFF, 3, 11, 3, false },
        { "first empty preset slot", 0x10000, 0x230078, 28, 0x23, true },
        { "preset after the first empty slot", 0x10001, 0x230078, 29, 0xFF, false },
        { "invalid preset tempo", 0x10000, 0x230010, 26, 0xFF, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        probe().adopt (probe().toolSnapshot());
        // Goes back to the stored settings, since the write of the case before would otherwise
        // show up in the comparison of untouched bytes.
        probe().draft().edited = probe().draft().stored;
        probe().draft().presetsRestructured = false;
        const auto before = probe().draft().edited;

        probe().edit (c.key, c.value);

        const auto& after = probe().draft().edited;
        EXPECT_EQ (after[(size_t) c.byte], c.expected);
        for (size_t i = 0; i < after.size(); ++i)
        {
            // A filled preset slot changes three bytes at once, so bytes 26 to 28 are exempt for
            // that case. Elsewhere a single changed neighbour is an error.
            if ((int) i != c.byte && ! (c.restructured && i >= 26 && i <= 28))
            {
                EXPECT_EQ (after[i], before[i]) << "byte " << i;
            }
        }
        EXPECT_EQ (probe().draft().presetsRestructured, c.restructured);
    }
}

TEST_F (EditingTest, EditIsRefusedWhileBusyOrForAnUncheckedDraft)
{
    // Three states must each refuse an edit on their own: a busy window, settings marked
    // unchecked, and byte 25 of the tool's image at 6. The first two are undone before the next
    // attempt. Each attempt writes a different number, so a mismatch in byte 0 shows which one got
    // through.
    const auto before = probe().draft().edited;

    probe().busy() = true;
    probe().edit (0x0FF, 17);
    probe().busy() = false;

    probe().toolSnapshot().settingsUnchecked = true;
    probe().edit (0x0FF, 18);
    probe().toolSnapshot().settingsUnchecked = false;

    probe().toolSnapshot().image[25] = 6;
    probe().edit (0x0FF, 19);

    EXPECT_EQ (probe().draft().edited, before);
}

TEST_F (EditingTest, TempoKeyFollowsTheBaselineAndShowsTheTextQuietly)
{
    // A tempo word keeps whole BPM in its low nine bits and hundredths above them, stored low byte
    // first in bytes 14 and 15. 0x0079 is 121.00.
    probe().edit (VekoConfig::tempoKey, 0x0079);
    EXPECT_TRUE (probe().draft().tempoEdited);
    EXPECT_EQ (probe().tempoEditor().getText(), "121.00");
    EXPECT_EQ (probe().draft().edited[14], 0x79);
    EXPECT_EQ (probe().draft().edited[15], 0x00);

    // 0x0078 is the baseline of 120.00, so going back to it clears the edited mark. The box text
    // was set without a notice, or it would count as typed.
    probe().edit (VekoConfig::tempoKey, 0x0078);
    EXPECT_FALSE (probe().draft().tempoEdited);
    EXPECT_FALSE (probe().tempoTextEdited());
}

TEST_F (EditingTest, TypedTempoIsTakenOrRefusedWithTheCheckBox)
{
    struct Case
    {
        const char* text;
        int word; // -1: refused
    };
    // 120.5 is stored as 120 with 50 hundredths above bit 8. 401 is over the top, 12.345 has three
    // decimals and is also too low, and 30 is the lowest tempo taken.
    const Case cases[] = { { "120.5", 120 | (50 << 9) }, { "401", -1 }, { "12.345", -1 }, { "30", 30 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        probe().edit (VekoConfig::tempoKey, 0x0078);
        // The recorder keeps the boxes of earlier cases, so only growth over this count tells
        // whether the case raised one.
        const auto boxes = dialogs->shown().size();

        typeTempo (c.text);
        EXPECT_TRUE (probe().tempoTextEdited());
        probe().commitTempo();

        EXPECT_FALSE (probe().tempoTextEdited());
        if (c.word >= 0)
        {
            EXPECT_EQ (VekoConfig::tempoWord (probe().draft().edited), c.word);
            EXPECT_EQ (dialogs->shown().size(), boxes);
        }
        else
        {
            EXPECT_EQ (VekoConfig::tempoWord (probe().draft().edited), 0x0078);
            EXPECT_EQ (probe().tempoEditor().getText(), "120.00");
            ASSERT_EQ (dialogs->shown().size(), boxes + 1);
            EXPECT_EQ (dialogs->shown().back().title, "Check the tempo");
            EXPECT_EQ (dialogs->shown().back().message,
                       "Enter a BPM from 30.00 to 400.00 with up to two decimal places.");
            dialogs->answer (0);
        }
    }
}

TEST_F (EditingTest, CommitWithoutTypedTextDoesNothing)
{
    // Set without a notice, the text is not marked as typed. The commit has to go by that mark, or
    // the invalid 401 would raise a box.
    probe().tempoEditor().setText ("401", juce::dontSendNotification);
    probe().commitTempo();
    EXPECT_TRUE (dialogs->shown().empty());
    EXPECT_EQ (VekoConfig::tempoWord (probe().draft().edited), 0x0078);
}
}

namespace
{
// Presets with tempos 100, 101, ... BPM in 4/4, the rest of the list empty.
void fillPresets (MainComponentProbe p, int count, int active)
{
    auto image = p.draft().edited;
    std::fill (image.begin() + VekoConfig::firstPresetByte, image.end(), 0xFF);
    // The slots have just been filled with 0xFF, which marks them empty, so the list ends after
    // count entries. Whole tempos have no hundredths, which makes the tempo word equal to the BPM.
    for (int i = 0; i < count; ++i)
        VekoConfig::setFieldValue (image, VekoConfig::presetKey (i), (0x23 << 16) | (100 + i));
    // The active index is written unchecked, so a test can pass 255 for none or an index beyond
    // the list.
    image[VekoConfig::selectedPresetByte] = (std::uint8_t) active;
    // Stored and edited get the same image, so the filled list is the baseline and the first
    // change a test makes is the only one.
    p.draft().stored = image;
    p.draft().edited = image;
    p.draft().presetsRestructured = false;
}

// Reads the used slots in order and drops the signature above bit 15, so an entry of 0x230065
// gives 101.
std::vector<int> presetTempos (MainComponentProbe p)
{
    std::vector<int> tempos;
    for (int i = 0; i < VekoConfig::reachablePresets (p.draft().edited); ++i)
        tempos.push_back (VekoConfig::presetEntry (p.draft().edited, i) & 0xFFFF);
    return tempos;
}
}

TEST_F (EditingTest, TempoStepsClampAndStartFromTheTypedTempo)
{
    struct Case
    {
        const char* name;
        int start;
        const char* typed; // nullptr: nothing typed
        int step, expected; // hundredths
    };
    // 399.50 plus 1.00 would be 400.50 and stops at 400.00; 30.00 less 0.01 stays at 30.00. In the
    // last row the typed 150.25 wins over the draft's 120, so a step of -1.00 ends at 149.25.
    const Case cases[] = {
        { "up to the top", 399 | (50 << 9), nullptr, 100, 40000 },
        { "down at the bottom", 30, nullptr, -1, 3000 },
        { "fine step", 120, nullptr, 1, 12001 },
        { "from the typed tempo", 120, "150.25", -100, 14925 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        probe().edit (VekoConfig::tempoKey, c.start);
        if (c.typed != nullptr)
            typeTempo (c.typed);

        probe().stepTempo (c.step);

        const int word = VekoConfig::tempoWord (probe().draft().edited);
        // Turns the tempo word into hundredths: 149 with 25 above it becomes 149 * 100 + 25 =
        // 14925.
        EXPECT_EQ ((word & 0x1FF) * 100 + (word >> 9), c.expected);
        EXPECT_FALSE (probe().tempoTextEdited());
    }
}

TEST_F (EditingTest, SavingThePresetFormFillsTheSelectedSlotAndMovesOn)
{
    // Item ids are the signature code plus one, because JUCE keeps id 0 for no selection.
    for (int code = 0; code < 128; ++code)
        probe().presetSignatureBox().addItem (VekoConfig::signatureText (code), code + 1);

    struct Case
    {
        const char* name;
        int presets, selected;
        int expectedSelection, expectedUsed;
        bool restructured;
    };
    // Filling the empty slot 3 makes four presets and moves the selection on to slot 4. Saving the
    // last preset moves on to the empty slot after it, while saving an earlier one stays put. Slot
    // 49 is the last there is, so the selection stays there. Only a save that lengthens the list
    // marks it as restructured.
    const Case cases[] = {
        { "first empty slot", 3, 3, 4, 4, true },
        { "last preset", 3, 2, 3, 3, false },
        { "earlier preset", 3, 0, 0, 3, false },
        { "the fiftieth slot", 49, 49, 49, 50, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fillPresets (probe(), c.presets, 0);
        probe().selectedPreset() = c.selected;
        probe().presetTempoEditor().setText ("90.5", juce::dontSendNotification);
        probe().presetSignatureBox().setSelectedId (0x23 + 1, juce::dontSendNotification);
        probe().presetFormEdited() = true;

        probe().commitPreset();

        EXPECT_EQ (VekoConfig::presetEntry (probe().draft().edited, c.selected), (0x23 << 16) | 90 | (50 << 9));
        EXPECT_EQ (probe().selectedPreset(), c.expectedSelection);
        EXPECT_EQ (VekoConfig::reachablePresets (probe().draft().edited), c.expectedUsed);
        EXPECT_EQ (probe().draft().presetsRestructured, c.restructured);
        EXPECT_FALSE (probe().presetFormEdited());
        EXPECT_EQ (probe().statusText(), "Preset " + juce::String (c.selected + 1)
                                             + " saved in the tool. Apply Changes sends it to the Veko.");
    }

    // Id 0 leaves no signature selected, so the commit has to raise a box even though the tempo
    // text is valid.
    probe().presetSignatureBox().setSelectedId (0, juce::dontSendNotification);
    probe().commitPreset();
    ASSERT_FALSE (dialogs->shown().empty());
    EXPECT_EQ (dialogs->shown().back().title, "Check the preset");
    EXPECT_EQ (dialogs->shown().back().message, "Enter a BPM from 30.00 to 400.00 and select a time signature.");
}

TEST_F (EditingTest, DeletingAPresetClosesTheGapAndKeepsTheActivePreset)
{
    struct Case
    {
        const char* name;
        int presets, selected, active;
        std::vector<int> tempos;
        int expectedActive;
    };
    // Deleting below the active preset lowers its index, as in 2 to 1. Deleting the active one
    // hands the index to the preset that moves up, or to the new last one if none follows; an
    // emptied list gives 255. A selection beyond the list removes no entry.
    const Case cases[] = {
        { "the only preset, active", 1, 0, 0, {}, 255 },
        { "the active last preset", 3, 2, 2, { 100, 101 }, 1 },
        { "the active middle preset", 3, 1, 1, { 100, 102 }, 1 },
        { "before the active one", 3, 0, 2, { 101, 102 }, 1 },
        { "after the active one", 3, 2, 0, { 100, 101 }, 0 },
        { "no active preset", 3, 1, 255, { 100, 102 }, 255 },
        { "outside the list", 2, 2, 1, { 100, 101 }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fillPresets (probe(), c.presets, c.active);
        probe().selectedPreset() = c.selected;
        probe().presetFormEdited() = true;

        probe().deletePreset();
        ASSERT_TRUE (dialogs->anyOpen());
        EXPECT_EQ (dialogs->front().title, "Delete preset " + juce::String (c.selected + 1) + "?");
        EXPECT_EQ (dialogs->front().buttons, (juce::StringArray { "Delete preset", "Cancel" }));
        // Result 1 is the first button, which confirms; 0 stands for Cancel.
        dialogs->answer (1);

        EXPECT_EQ (presetTempos (probe()), c.tempos);
        // The last slot used before must now be empty, or the moved presets would leave a
        // duplicate at the end. A selection beyond the list frees no slot.
        EXPECT_TRUE (VekoConfig::presetEmpty (probe().draft().edited, c.presets - 1) || c.selected >= c.presets);
        EXPECT_EQ (probe().draft().edited[VekoConfig::selectedPresetByte], c.expectedActive);
        EXPECT_TRUE (probe().draft().presetsRestructured);
        EXPECT_FALSE (probe().presetFormEdited());
        EXPECT_EQ (probe().statusText(), "Preset deleted from the tool. Remaining presets moved up.");
    }
}

TEST_F (EditingTest, MovingAPresetSwapsNeighboursAndTheActiveIndexFollows)
{
    struct Case
    {
        const char* name;
        int selected, step, active;
        std::vector<int> tempos;
        int expectedActive;
        bool asked;
    };
    // The active index names a slot, so it has to follow the preset when either of the two swapped
    // slots is active. An index of 7 with three presets points at nothing and becomes 255. Moves
    // past either end ask nothing and change nothing.
    const Case cases[] = {
        { "down, the active one moves", 0, 1, 0, { 101, 100, 102 }, 1, true },
        { "up, the neighbour is active", 2, -1, 1, { 100, 102, 101 }, 2, true },
        { "uninvolved active preset", 0, 1, 2, { 101, 100, 102 }, 2, true },
        { "active index beyond the list", 0, 1, 7, { 101, 100, 102 }, 255, true },
        { "above the first slot", 0, -1, 0, { 100, 101, 102 }, 0, false },
        { "below the last preset", 2, 1, 0, { 100, 101, 102 }, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fillPresets (probe(), 3, c.active);
        probe().selectedPreset() = c.selected;

        probe().movePreset (c.step);
        ASSERT_EQ (dialogs->anyOpen(), c.asked);
        if (c.asked)
        {
            EXPECT_EQ (dialogs->front().title, "Swap preset slots?");
            EXPECT_EQ (dialogs->front().message, "Swap slots " + juce::String (c.selected + 1) + " and "
                                                     + juce::String (c.selected + c.step + 1)
                                                     + ". The preset list stays together.");
            dialogs->answer (1);
            EXPECT_EQ (probe().selectedPreset(), c.selected + c.step);
            EXPECT_EQ (probe().statusText(), "Preset moved to slot " + juce::String (c.selected + c.step + 1) + ".");
        }

        EXPECT_EQ (presetTempos (probe()), c.tempos);
        EXPECT_EQ (probe().draft().edited[VekoConfig::selectedPresetByte], c.expectedActive);
    }
}

TEST_F (EditingTest, LoadingAPresetSetsTempoSignatureAndActiveButKeepsBitSeven)
{
    fillPresets (probe(), 2, 255);
    // Byte 4 holds the signature code in its low seven bits. Loading code 0x45 over 0x80 | 0x23
    // must give 0xC5, with bit 7 untouched.
    probe().draft().edited[4] = 0x80 | 0x23;
    VekoConfig::setFieldValue (probe().draft().edited, VekoConfig::presetKey (1), (0x45 << 16) | 140);
    probe().selectedPreset() = 1;
    // Stands for tempo text typed but not yet committed. Loading a preset has to drop it, or a
    // later commit could overwrite the loaded tempo.
    probe().tempoTextEdited() = true;

    probe().loadPreset();

    const auto& image = probe().draft().edited;
    EXPECT_EQ (image[4], 0x80 | 0x45);
    EXPECT_EQ (image[VekoConfig::selectedPresetByte], 1);
    EXPECT_EQ (VekoConfig::tempoWord (image), 140);
    EXPECT_TRUE (probe().draft().tempoEdited);
    EXPECT_FALSE (probe().tempoTextEdited());
    EXPECT_EQ (probe().statusText(), "Preset 2 loaded into tempo and time signature.");

    // An unsaved preset form blocks loading. Slot 0 holds 100 BPM, so a tempo still at 140 shows
    // that nothing was loaded. The single recorded box also proves that the first load asked
    // nothing.
    probe().presetFormEdited() = true;
    probe().selectedPreset() = 0;
    probe().loadPreset();
    ASSERT_EQ (dialogs->shown().size(), 1u);
    EXPECT_EQ (dialogs->shown().back().title, "Save the preset first");
    EXPECT_EQ (VekoConfig::tempoWord (probe().draft().edited), 140);
}

TEST_F (EditingTest, FocusLossCommitsTheTypedTempoButNotWhileTheWindowCloses)
{
    // The tempo editor stays in its card on the Tempo page; a relayout would
    // take back an editor moved elsewhere, and its focus with it.
    auto& editor = probe().tempoEditor();
    auto& content = *window->getMainComponent();
    juce::TextEditor elsewhere;
    content.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (0, 0, 120, 30);
    probe().showTab (0);

    const auto typeInFocus = [&] (const juce::String& text) {
        editor.grabKeyboardFocus();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return editor.hasKeyboardFocus (true); })) << "the tempo box did not take the focus";
        // JUCE ignores a setText that changes nothing, so the box is emptied quietly first to make
        // sure the next call sends a notice.
        editor.setText ({}, juce::dontSendNotification);
        editor.setText (text, juce::sendNotification);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().tempoTextEdited(); })) << "the typed tempo was not taken as an edit";
    };

    typeInFocus ("88");
    elsewhere.grabKeyboardFocus();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return ! probe().tempoTextEdited(); }));
    EXPECT_EQ (VekoConfig::tempoWord (probe().draft().edited), 88);

    // An invalid tempo typed and still focused when the window closes. Typed
    // without a message-loop turn, so nothing but the teardown takes the focus.
    editor.grabKeyboardFocus();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return editor.hasKeyboardFocus (true); }));
    editor.setText ("401", juce::dontSendNotification);
    // The quiet setText skips the handler that would mark the text as typed, so the mark is set by
    // hand. Without it the commit would do nothing and the test would prove nothing.
    probe().tempoTextEdited() = true;
    // Removes the other focus target, so the focus cannot move to it during the teardown. The
    // content and editor references end with the window on the next line.
    content.removeChildComponent (&elsewhere);
    window.reset();
    // Gives posted messages time to arrive, so a box raised late by the teardown would still be
    // recorded.
    VekoTest::pumpFor (100);

    EXPECT_TRUE (dialogs->shown().empty());
    EXPECT_FALSE (dialogs->anyOpen());
}

// The framework's own alert window, as the summary and the confirmations use it.
TEST (ConfirmationBox, EscapeAnswersCancel)
{
    // Works without the fixture and its recorder, because the question has to open a real alert
    // window.
    auto window = std::make_unique<VekoConfigApplication::Window>();
    MainComponentProbe p (*window->getMainComponent());
    int accepted = 0, cancelled = 0;

    p.ask (
        "Apply these settings to the Veko?", "text", "Apply Changes", [&] { ++accepted; }, [&] { ++cancelled; });
    ASSERT_TRUE (VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getNumButtons(), 2);
    // AlertWindow does not offer keyPressed publicly, so the call goes through the base class,
    // where it is public and still reaches the override.
    static_cast<juce::Component*> (box)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));

    // The answer comes back through the message loop after the key press has returned, so it has
    // to be waited for.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return cancelled == 1; }));
    EXPECT_EQ (accepted, 0);
    window.reset();
}
