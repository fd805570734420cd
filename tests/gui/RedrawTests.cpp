/*
 * Changes the window's draft, tool and device state through the probe, redraws, and checks what
 * the controls then show. The fixture builds a real window, waits until no poll is in flight and
 * sets the last poll time far ahead, so that no later poll replaces what a test has set. Setting
 * state does not redraw by itself: a test calls redraw, showTab or updateFooter before it looks.
 * Values flow one way in a redraw, so two tests also pump the message loop and check that no box
 * has written its value back into the draft.
 */
#include "Main.h"
#include "controls/Palette.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingFileDialogs.h"

#include <config/SettingsImage.h>
#include <config/Vocabulary.h>

#include <gtest/gtest.h>

namespace
{
using VekoConfig::ChoiceBox;
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

void fillBox (ChoiceBox& box, std::initializer_list<int> ids)
{
    for (int id : ids)
        box.addItem (juce::String (id), id);
}

// The window with a small page of bound controls: two choice rows and a level
// slider on the Metronome page, and the fixed boxes filled as their pages fill them.
class RedrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the window exists and removed after it is gone, so a dialog asked for
        // while it starts or closes goes to the recording dialogs too.
        RecordingDialogs::install();
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
        auto p = probe();
        p.lastPollMs() = 1.0e15;

        auto& card = p.card (1, "Accent");
        // The key holds the byte's index above its lowest eight bits and the mask in them: 0x140
        // is byte 1, mask 0x40; 0xBFF is byte 11, mask 0xFF; 0x20F below is byte 2, mask 0x0F. An
        // item's id is the masked value plus 1, since id 0 means no selection in a combo box: with
        // 0x40 set, the id is 65.
        std::tie (accentLabel, accentBox) = p.choiceRow (card, 0x140, "Accent");
        std::tie (tapLabel, tapBox) = p.choiceRow (card, 0xBFF, "TAP LED");
        levelLabel = card.text ("Beat level", 16.0f);
        levelLabel->setName ("Beat level");
        level = &card.make<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        p.bindings().push_back ({ 0x20F, nullptr, level, levelLabel });
        card.row (40, { { accentLabel, 4 }, { accentBox, 6 } });
        card.row (40, { { tapLabel, 4 }, { tapBox, 6 } });
        card.row (40, { { levelLabel, 4 }, { level, 6 } });
        p.card (1, "Second");

        fillBox (p.beatsBox(), {});
        for (int n = 1; n <= 32; ++n)
            p.beatsBox().addItem (juce::String (n), n);
        fillBox (p.beatUnitBox(), { 2, 4, 8, 16 });
        // The id is the code plus 1, again to keep 0 free: 6/8 is code 0x45 and id 0x46.
        for (const auto& [code, text] : VekoConfig::signatures())
            p.presetSignatureBox().addItem (text, code + 1);
        p.redraw();
    }

    void TearDown() override
    {
        window.reset();
        RecordingDialogs::uninstall();
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    std::unique_ptr<VekoConfigApplication::Window> window;
    // Not owned here: these controls live in the window, so they must not be used after TearDown
    // resets it.
    juce::Label* accentLabel = nullptr;
    ChoiceBox* accentBox = nullptr;
    juce::Label* tapLabel = nullptr;
    ChoiceBox* tapBox = nullptr;
    juce::Label* levelLabel = nullptr;
    juce::Slider* level = nullptr;
};

TEST_F (RedrawTest, BoundControlsFollowTheDraft)
{
    struct Case
    {
        const char* name;
        std::function<void (MainComponentProbe&)> setUp;
        int accentId;
        juce::String accentCaption;
        bool accentEnabled;
        double level;
        bool levelEnabled;
        int tapItems;
        juce::String tapText;
    };
    // The low four bits of byte 2 hold the level, and 9 there is shown as 0.0. 0xF0 in byte 0
    // locks the accent and the level but leaves the content of the TAP LED box. A Korvelin has
    // three TAP LED items and none for 3, so that value is shown as text instead of being dropped.
    const Case cases[] = {
        { "factory", [] (auto&) {}, 1, "Accent", true, 5.0, true, 4, "Always on" },
        { "edited accent and level Off",
          [] (auto& p) {
              p.draft().edited[1] |= 0x40;
              p.draft().edited[2] = 0x09;
          },
          65, "Accent *", true, 0.0, true, 4, "Always on" },
        { "busy: shown but locked", [] (auto& p) { p.busy() = true; }, 1, "Accent", false, 5.0, false, 4, "Always on" },
        { "click keys locked by byte 0",
          [] (auto& p) { p.draft().edited[0] = 0xF0; },
          1, "Accent", false, 5.0, false, 4, "Always on" },
        { "not shown",
          [] (auto& p) {
              p.toolSnapshot().settingsUnchecked = true;
              p.draft().edited[1] |= 0x40;
          },
          0, "Accent", false, 0.0, false, 4, "" },
        { "a Korvelin with TAP LED 3",
          [] (auto& p) {
              p.toolSnapshot().model = 1;
              p.draft().edited[11] = 3;
          },
          1, "Accent", true, 5.0, true, 3, "Stored value 3" },
    };
    for (const auto& c : cases)
    {
        auto p = probe();
        // Copies, put back at the end of the pass, so that one row's changes do not carry over
        // into the next. The controls themselves catch up at the next row's redraw.
        const auto tool = p.toolSnapshot();
        const auto draft = p.draft();
        c.setUp (p);
        p.redraw();

        EXPECT_EQ (accentBox->getSelectedId(), c.accentId) << c.name;
        EXPECT_EQ (accentLabel->getText(), c.accentCaption) << c.name;
        EXPECT_EQ (accentLabel->findColour (juce::Label::textColourId),
                   c.accentCaption.endsWith (" *") ? VekoConfig::pink : VekoConfig::muted)
            << c.name;
        EXPECT_EQ (accentBox->isEnabled(), c.accentEnabled) << c.name;
        EXPECT_EQ (level->getValue(), c.level) << c.name;
        EXPECT_EQ (level->isEnabled(), c.levelEnabled) << c.name;
        EXPECT_EQ (tapBox->getNumItems(), c.tapItems) << c.name;
        EXPECT_EQ (tapBox->getText(), c.tapText) << c.name;

        // Nothing the redraw wrote comes back as an edit, not even late.
        const auto edited = p.draft().edited;
        VekoTest::pumpFor (100);
        EXPECT_EQ (p.draft().edited, edited) << c.name;

        p.toolSnapshot() = tool;
        p.draft() = draft;
        p.busy() = false;
    }
}

TEST_F (RedrawTest, ChoiceRowEditsOnlyForARealSelection)
{
    auto p = probe();
    accentBox->setSelectedId (65, juce::sendNotificationSync);
    EXPECT_EQ (p.draft().edited[1] & 0x40, 0x40);
    accentBox->setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (p.draft().edited[1] & 0x40, 0x40) << "no selection never edits";
    EXPECT_EQ (accentBox->getTitle(), "Accent");
    EXPECT_EQ (accentBox->getTextWhenNothingSelected(), "Saved value unavailable");
}

TEST_F (RedrawTest, TimeSignatureSelectsAndEnablesItsItems)
{
    struct Case
    {
        std::uint8_t code;
        int beats, unit;
        int numeratorStep; // enabled numerators are the multiples of this
        bool eighths, sixteenths;
    };
    // In these codes the top three bits give the unit and the low five the numerator minus 1: 0x45
    // is 010 00101, so the unit is 2^(2+1) = 8 and the numerator 5 + 1 = 6. An item is enabled
    // when, with the other box as it stands, the bar is a whole number of quarter notes: over 8
    // the numerator must be even, and 6/16 would be 1.5 quarters, so 16 is disabled at 6/8.
    const Case cases[] = { { 0x45, 6, 8, 2, true, false }, { 0x63, 4, 16, 4, true, true }, { 0x22, 3, 4, 1, false, false } };
    auto p = probe();
    for (const auto& c : cases)
    {
        p.draft().edited[4] = c.code;
        p.redraw();
        EXPECT_EQ (p.beatsBox().getSelectedId(), c.beats);
        EXPECT_EQ (p.beatUnitBox().getSelectedId(), c.unit);
        for (int n = 1; n <= 32; ++n)
            EXPECT_EQ (p.beatsBox().isItemEnabled (n), n % c.numeratorStep == 0) << int (c.code) << " numerator " << n;
        EXPECT_TRUE (p.beatUnitBox().isItemEnabled (2) && p.beatUnitBox().isItemEnabled (4));
        EXPECT_EQ (p.beatUnitBox().isItemEnabled (8), c.eighths) << int (c.code);
        EXPECT_EQ (p.beatUnitBox().isItemEnabled (16), c.sixteenths) << int (c.code);
    }
    p.toolSnapshot().settingsUnchecked = true;
    p.redraw();
    EXPECT_EQ (p.beatsBox().getSelectedId(), 0);
    EXPECT_EQ (p.beatUnitBox().getSelectedId(), 0);
    EXPECT_FALSE (p.beatsBox().isEnabled());
}

TEST_F (RedrawTest, SlotRowsTitleAndUploadButton)
{
    auto p = probe();
    p.clicks()[1].state = VekoConfig::ClickState::custom;
    p.clicks()[2].state = VekoConfig::ClickState::readNotSupported;
    p.clicks()[3].state = VekoConfig::ClickState::readFailed;
    // Id 3 selects the slot at index 1, U.2. No notification is sent, so what the checks see comes
    // from redraw alone.
    p.slotBox().setSelectedId (3, juce::dontSendNotification);
    p.redraw();
    const char* texts[] = { "U.1   Empty", "U.2   Custom sound", "U.3   Read not supported", "U.4   Not read" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (p.slotButton (i).getButtonText(), texts[i]);
        EXPECT_EQ (p.slotButton (i).getToggleState(), i == 1);
    }
    EXPECT_EQ (p.reviewUploadButton().getButtonText(), "Store in U.2");

    // Index 6 holds the custom sound cards, which showTab puts in place of the Metronome page's
    // own. The title of the second one tells whether it shows the slot's sound or one being
    // prepared.
    auto& soundCard = *p.pageCards()[6][1];
    p.redraw();
    EXPECT_EQ (soundCard.title, "Custom sound U.2");
    p.showSlotSound() = false;
    p.redraw();
    EXPECT_EQ (soundCard.title, "Prepare sound for U.2");

    p.busy() = true;
    p.redraw();
    EXPECT_FALSE (p.slotButton (0).isEnabled());
}

TEST_F (RedrawTest, PresetHeaderSelectionAndForm)
{
    auto p = probe();
    const auto setPresets = [&p] (int count) {
        for (int i = 0; i < 50; ++i)
        {
            const std::uint8_t entry[] = { 0x8C, 0x00, 0x45 }; // 140.00 BPM, 6/8
            // Each preset takes three bytes from byte 26 on, so 50 of them fill bytes 26 to 175;
            // the one at index 2 starts at 32. Three 0xFF bytes make an empty slot.
            for (int b = 0; b < 3; ++b)
                p.draft().edited[(size_t) (26 + 3 * i + b)] = i < count ? entry[b] : 0xFF;
        }
    };
    struct Case
    {
        int presets;
        int selected;
        juce::String header;
        int clamped;
        juce::String tempo;
        int signatureId;
    };
    // The selection counts from 0, the header from 1. The selection can reach the first empty slot
    // but not pass it: 5 with no presets becomes 0, and 70 with a full list becomes 49, the last
    // preset. An empty slot offers 120.00 BPM and id 36, which is code 0x23, or 4/4.
    const Case cases[] = {
        { 0, 5, "0 of 50 presets  |  Next empty slot: 1", 0, "120.00", 36 },
        { 3, 3, "3 of 50 presets  |  Next empty slot: 4", 3, "120.00", 36 }, // the next empty slot
        { 3, 1, "3 of 50 presets  |  Next empty slot: 4", 1, "140.00", 0x46 },
        { 50, 70, "50 of 50 presets  |  List full", 49, "140.00", 0x46 },
    };
    for (const auto& c : cases)
    {
        setPresets (c.presets);
        p.selectedPreset() = c.selected;
        p.redraw();
        EXPECT_EQ (p.presetListHeader().getText(), c.header);
        EXPECT_EQ (p.selectedPreset(), c.clamped);
        EXPECT_EQ (p.presetTempoEditor().getText(), c.tempo) << c.presets;
        EXPECT_EQ (p.presetSignatureBox().getSelectedId(), c.signatureId) << c.presets;
    }

    // An edited form is left as the user typed it.
    p.presetFormEdited() = true;
    p.presetTempoEditor().setText ("99.5", false);
    p.redraw();
    EXPECT_EQ (p.presetTempoEditor().getText(), "99.5");

    // The draft still holds 50 presets, yet the list has to show as empty and the form with its
    // defaults. The edited flag is cleared as well, or the form would keep 99.5.
    p.toolSnapshot().settingsUnchecked = true;
    p.presetFormEdited() = false;
    p.redraw();
    EXPECT_EQ (p.presetListHeader().getText(), "0 of 50 presets  |  Next empty slot: 1");
    EXPECT_EQ (p.presetTempoEditor().getText(), "120.00");
    EXPECT_EQ (p.presetSignatureBox().getSelectedId(), 36);
}

TEST_F (RedrawTest, TempoTextIsLeftAloneWhileTyped)
{
    auto p = probe();
    EXPECT_EQ (p.tempoEditor().getText(), "120.00");
    // The flag, not the text, makes redraw leave the field alone: while it is set, 133 stays. Once
    // it is cleared the field is written again, here with two dashes because the settings are not
    // shown.
    p.tempoTextEdited() = true;
    p.tempoEditor().setText ("133", false);
    p.redraw();
    EXPECT_EQ (p.tempoEditor().getText(), "133");
    p.tempoTextEdited() = false;
    p.toolSnapshot().settingsUnchecked = true;
    p.redraw();
    EXPECT_EQ (p.tempoEditor().getText(), "--");
    EXPECT_FALSE (p.tempoEditor().isEnabled());
}

TEST_F (RedrawTest, ShowTabSwitchesPageHeaderAndCards)
{
    auto p = probe();
    auto& sounds = *p.pageCards()[6][0];
    struct Case
    {
        int tab;
        bool customSounds;
        juce::String title, description;
        bool subTabs;
        int cards;
    };
    // The custom sounds flag swaps cards and description on tab 1 alone. The last row leaves it
    // set on the Device page, which still gets its own title and four cards; there it only shows
    // in the toggle state of the hidden sub-tabs.
    const Case cases[] = {
        { 0, false, "Tempo & time signature", "Set the tempo and how your Veko starts.", false, 3 },
        { 1, false, "Metronome", "Shape downbeats, beats and subdivision clicks.", true, 4 },
        { 1, true, "Metronome", "Prepare custom sounds with or without a connected Veko.", true, 2 },
        { 2, false, "Sync & MIDI", "Set the INPUT mode and route MIDI and analog signals.", false, 4 },
        { 3, false, "Pedals & buttons", "Assign the pedal contacts and the two front buttons.", false, 2 },
        { 4, false, "Tempo presets", "Build your preset list in order, with up to 50 tempos and time signatures.", false, 2 },
        { 5, true, "Device", "Set the display and TAP LED, back up your settings or reset selected data.", false, 4 },
    };
    for (const auto& c : cases)
    {
        p.customSoundsShown() = c.customSounds;
        // Scrolled down first, so that (0, 0) afterwards proves that showTab goes back to the top
        // of the page.
        p.pageHolder().setTopLeftPosition (0, -200);
        p.showTab (c.tab);
        EXPECT_EQ (p.currentPage(), c.tab);
        EXPECT_EQ (p.pageTitleLabel().getText(), c.title) << c.tab;
        EXPECT_EQ (p.pageDescriptionLabel().getText(), c.description) << c.tab;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (p.tab (i).getToggleState(), i == c.tab);
        EXPECT_EQ (p.tab (c.tab).findColour (juce::TextButton::textColourOnId), VekoConfig::yellow);
        EXPECT_EQ (p.clickSettingsTab().isVisible(), c.subTabs);
        EXPECT_EQ (p.customSoundsTab().isVisible(), c.subTabs);
        EXPECT_EQ (p.customSoundsTab().getToggleState(), c.customSounds);
        EXPECT_EQ (p.clickSettingsTab().getToggleState(), ! c.customSounds);
        EXPECT_EQ (p.pageHolder().getNumChildComponents(), c.cards) << c.tab;
        EXPECT_EQ (p.pageHolder().getPosition(), juce::Point<int> (0, 0));
    }
    p.customSoundsShown() = true;
    p.showTab (1);
    EXPECT_EQ (p.pageHolder().getChildComponent (0), &sounds);
    EXPECT_GT (sounds.getWidth(), 0) << "the shown page's cards are placed";
}

TEST_F (RedrawTest, AdaptToModelReducesTheTapLedSetting)
{
    struct Case
    {
        VekoConfig::Model from, to;
        std::uint8_t edited, stored;
        std::uint8_t editedAfter, storedAfter;
        VekoConfig::Model modelAfter;
        bool reported;
    };
    // Between two known models that differ, 2 and 3 become 1, while 0 and 1 stay. This is done to
    // the edited and the stored value alike, but reported only when the edited one changed: in the
    // second row the stored value goes from 3 to 1 and the status text stays as it was.
    const Case cases[] = {
        { 16, 1, 3, 2, 1, 1, 1, true },
        { 16, 1, 1, 3, 1, 1, 1, false },
        { 16, 1, 0, 0, 0, 0, 1, false },
        { 1, 16, 2, 1, 1, 1, 16, true },
        { 0, 1, 3, 3, 3, 3, 1, false }, // no model yet: it is only taken
        { 16, 0, 3, 3, 3, 3, 16, false }, // model 0 changes nothing
        { 16, 16, 3, 3, 3, 3, 16, false },
    };
    for (const auto& c : cases)
    {
        auto p = probe();
        p.toolSnapshot().model = c.from;
        p.toolSnapshot().image[11] = c.stored;
        p.draft().edited[11] = c.edited;
        p.draft().stored[11] = c.stored;
        p.statusText() = "before";
        p.adaptToModel (c.to);
        EXPECT_EQ (p.draft().edited[11], c.editedAfter) << c.from << "->" << c.to;
        EXPECT_EQ (p.draft().stored[11], c.storedAfter) << c.from << "->" << c.to;
        EXPECT_EQ (p.toolSnapshot().image[11], c.storedAfter) << c.from << "->" << c.to;
        EXPECT_EQ (p.toolSnapshot().model, c.modelAfter);
        const auto name = c.to == 1 ? "Korvelin" : "Veko II";
        EXPECT_EQ (p.statusText(), c.reported ? "TAP LED adapted for " + juce::String (name) + ". Other settings were kept."
                                              : juce::String ("before"))
            << c.from << "->" << c.to;
    }
}

TEST_F (RedrawTest, AnOpenPopupHoldsTheRelayoutUntilItCloses)
{
    auto p = probe();
    EXPECT_TRUE (p.noChoicePopupOpen());
    p.showTab (1);
    accentBox->showPopup();
    ASSERT_TRUE (accentBox->isPopupOpen());
    EXPECT_FALSE (p.noChoicePopupOpen());

    // The advice line's text changes while the popup is open: the layout waits.
    p.firmwareAdviceLabel().setText ("Firmware 6.6 is available.", juce::dontSendNotification);
    p.updateFooter();
    EXPECT_TRUE (p.relayoutOwed());
    EXPECT_FALSE (p.firmwareAdviceLabel().isVisible());

    // The popup does not count as closed at once, so the message loop has to run first. After that
    // updateFooter can do the layout it had put off.
    accentBox->getPopupList()->findParentComponentOfClass<juce::CallOutBox>()->dismiss();
    ASSERT_TRUE (VekoTest::pumpUntil ([&p] { return p.noChoicePopupOpen(); }));
    p.updateFooter();
    EXPECT_FALSE (p.relayoutOwed());
    EXPECT_TRUE (p.firmwareAdviceLabel().isVisible());
}

TEST_F (RedrawTest, DelayControlsShowTenthsOfAMillisecond)
{
    auto p = probe();
    auto& card = p.card (2, "MIDI");
    auto* label = card.text ("Out 2 delay", 16.0f);
    p.out2DelayLabel() = label;
    p.out2DelaySlider().setRange (-100.0, 100.0, 0.1);
    card.row (40, { { label, 4 }, { &p.out2DelaySlider(), 6 } });

    auto device = p.toolSnapshot();
    device.generation = 3;
    device.image[25] = 5;
    device.delayKnown = true;
    // Delays are whole tenths of a millisecond, so -125 is -12.5 ms. The tool's own value, -123,
    // differs from the stored one: the slider shows it and the label gets its asterisk. Once that
    // value is reset, the slider falls back to the stored one.
    device.out2Delay = -125;
    p.deviceSnapshot() = device;
    p.storedOut2Delay() = -125;
    p.toolOut2Delay() = -123;
    p.updateFooter();
    EXPECT_DOUBLE_EQ (p.out2DelaySlider().getValue(), -12.3);
    EXPECT_EQ (label->getText(), "Out 2 delay *");
    EXPECT_TRUE (p.out2DelaySlider().isVisible());

    p.toolOut2Delay().reset();
    p.updateFooter();
    EXPECT_DOUBLE_EQ (p.out2DelaySlider().getValue(), -12.5);

    // Without delayKnown the slider gives way to a label that states the value as text. Byte 25
    // still decides whether anything shows: with 4 instead of 5 the label goes too.
    p.deviceSnapshot().delayKnown = false;
    p.updateFooter();
    EXPECT_EQ (label->getText(), "MIDI Out 2 delay   -12.5 ms (set on the Veko)");
    EXPECT_FALSE (p.out2DelaySlider().isVisible());
    EXPECT_TRUE (label->isVisible());

    p.deviceSnapshot().image[25] = 4;
    p.updateFooter();
    EXPECT_FALSE (label->isVisible());
}

TEST_F (RedrawTest, BackupRowsOpenTheirFileDialogs)
{
    auto& files = VekoTest::RecordingFileDialogs::install();
    auto p = probe();
    // The Presets page's list row comes first, then the Device page's backup row.
    ASSERT_EQ (p.backupButtons().size(), 4u);
    const char* texts[] = { "Import list", "Export list", "Import backup", "Export backup" };
    // The page that must hold each button: the list pair sits in the first card of page 4, the
    // backup pair in the third card of page 5.
    const int pages[] = { 4, 4, 5, 5 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (p.backupButtons()[i]->getButtonText(), texts[i]);
        EXPECT_TRUE (p.backupButtons()[i]->getWantsKeyboardFocus());
        auto* owner = p.backupButtons()[i]->findParentComponentOfClass<VekoConfig::MainComponent::Card>();
        ASSERT_NE (owner, nullptr);
        EXPECT_EQ (owner, (pages[i] == 4 ? p.pageCards()[4][0] : p.pageCards()[5][2]).get());
    }
    EXPECT_EQ (p.pageCards()[5][2]->rows[1].height, 36);

    // Calling the handler directly leaves one request with the recording dialogs, for a save
    // dialog. cancel then answers it as a user who closes the dialog would, so no file is chosen.
    p.backupButtons()[3]->onClick();
    ASSERT_EQ (files.requests().size(), 1u);
    EXPECT_TRUE (files.requests()[0].flags & juce::FileBrowserComponent::saveMode);
    EXPECT_TRUE (files.requests()[0].patterns.contains ("veko"));
    files.cancel();
    VekoTest::RecordingFileDialogs::uninstall();
}

TEST_F (RedrawTest, RefillingTheTapLedBoxSendsNoLateChange)
{
    auto p = probe();
    p.toolSnapshot().model = 1;
    p.draft().edited[11] = 1;
    // The new model makes redraw refill the box from four items to three, and setting a combo
    // box's selection anew can queue a change notice. Id 2 is value 1; the draft then goes to 0
    // without a redraw, so a notice that still arrived would show up as a 1.
    p.redraw();
    ASSERT_EQ (tapBox->getNumItems(), 3);
    ASSERT_EQ (tapBox->getSelectedId(), 2);

    // A change notice arriving now would write the box's old selection over the draft.
    p.draft().edited[11] = 0;
    VekoTest::pumpFor (100);
    EXPECT_EQ (p.draft().edited[11], 0);
}

// The framework's tooltip window polls the mouse on timers of its own: it is
// there, and only one, while the mouse rests on a control that has a tooltip.
TEST_F (RedrawTest, TheWindowShowsTooltipsThroughOneTooltipWindowWhileOneCanShow)
{
    auto& main = *window->getMainComponent();
    const auto tooltipWindows = [&main] {
        int count = 0;
        for (auto* child : main.getChildren())
            count += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
        return count;
    };
    // The mouse as the window system moves it: through the window's peer.
    const auto moveOver = [&main] (const juce::Component& target) {
        // The position is given in the peer's coordinates and no button is down, so this is a
        // plain move to the middle of the target.
        auto* peer = main.getPeer();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (target.getScreenBounds().getCentre().toFloat()), {},
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };
    auto p = probe();
    // The counts below mean something only if the first control has a tooltip and the second has
    // none.
    ASSERT_TRUE (const_cast<juce::TextButton&> (p.loadButton()).getTooltip().isNotEmpty());
    ASSERT_TRUE (const_cast<juce::Label&> (p.statusLabel()).getTooltip().isEmpty());

    EXPECT_EQ (tooltipWindows(), 0);
    // The second pass shows that the tooltip window comes back after it was removed, and that
    // there is still just one.
    for (int pass = 0; pass < 2; ++pass)
    {
        moveOver (p.loadButton());
        EXPECT_EQ (tooltipWindows(), 1) << pass;
        moveOver (p.statusLabel());
        EXPECT_EQ (tooltipWindows(), 0) << pass;
    }
}
}
