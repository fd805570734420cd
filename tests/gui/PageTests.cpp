/*
 * Opens the real application window for each page test and drives its controls through a probe,
 * then checks texts, layout and the bytes of the edited settings image. A typical test puts bytes
 * or a device snapshot in place, refreshes the controls with redraw or updateFooter, changes one
 * control with a synchronous notification and reads the state back. Many rules run once idle and
 * once busy, since a running operation must leave the settings as they are. The polls are held off
 * after the first one, so nothing but the test changes the state it has prepared.
 */
#include "Main.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingFileDialogs.h"

#include <config/SettingsImage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

namespace
{
using VekoConfig::ChoiceBox;
using VekoConfig::MainComponent;
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

// The window as it opens, with the periodic poll held off.
class PageTest : public ::testing::Test
{
protected:
    // The order matters: the recording dialogs are in place before the window exists, and the
    // opening poll has ended before the poll time is overwritten. A poll still in flight could
    // otherwise replace what a test sets up.
    void SetUp() override
    {
        RecordingDialogs::install();
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
        // Far beyond any real millisecond counter, so the time since the last poll stays negative
        // and the next one never falls due.
        probe().lastPollMs() = 1.0e15;
        probe().autoLoadPending() = false;
    }

    // The window goes first, so it never runs without the recording dialogs.
    void TearDown() override
    {
        window.reset();
        RecordingDialogs::uninstall();
    }

    // Made anew for each call. What it returns refers to the component's own state, so tests may
    // assign through it and keep the references after the probe is gone.
    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }
    MainComponent& component() { return *window->getMainComponent(); }
    VekoConfig::SettingsImage& edited() { return probe().draft().edited; }

    // Pages 0 to 5 belong to the six tabs in order. Page 6 holds the custom sounds, which share
    // tab 1 with page 1. An index out of range is not checked here.
    MainComponent::Card& cardOf (int page, int index) { return *probe().pageCards()[(size_t) page][(size_t) index]; }

    // Looks at the card's direct children only and returns the first that matches in both ID and
    // type. It throws when there is none, so the test fails with the ID instead of using a null
    // reference.
    template <typename T>
    T& childWithId (int page, int index, const juce::String& id)
    {
        for (auto* child : cardOf (page, index).getChildren())
            if (child->getComponentID() == id)
                if (auto* found = dynamic_cast<T*> (child))
                    return *found;
        throw std::runtime_error ("no child " + id.toStdString());
    }

    // A connected Veko II whose settings the tool can edit and whose delay it knows.
    void connectDevice (int format = 5)
    {
        // The tool's snapshot is copied first because the copy replaces every field, and the
        // device's own values are set on top. This also clears whatever an earlier case left in
        // the device snapshot. The format goes into byte 25; with 4 the delay can't be edited. The
        // delay counts tenths of a millisecond, so 50 is shown as 5.0 ms.
        auto& d = probe().deviceSnapshot();
        d = probe().toolSnapshot();
        d.generation = 7;
        d.image[25] = (std::uint8_t) format;
        d.delayKnown = true;
        d.out2Delay = 50;
    }

    std::unique_ptr<VekoConfigApplication::Window> window;
};

// Labels and buttons give the text a user reads, other known controls their kind and title.
// Whatever is left gives its component ID, so a button of an unknown class appears as "other:edit"
// and a component without an ID as "other:". The component must not be null.
juce::String itemText (juce::Component* c)
{
    if (auto* label = dynamic_cast<juce::Label*> (c))
        return label->getText();
    if (auto* button = dynamic_cast<juce::Button*> (c))
        return button->getButtonText();
    if (auto* box = dynamic_cast<ChoiceBox*> (c))
        return "box:" + box->getTitle();
    if (dynamic_cast<juce::Slider*> (c) != nullptr)
        return "slider:" + c->getTitle();
    if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
        return "editor:" + c->getTitle();
    if (dynamic_cast<juce::ListBox*> (c) != nullptr)
        return "list";
    if (dynamic_cast<MainComponent::Diagram*> (c) != nullptr)
        return "diagram";
    return "other:" + c->getComponentID();
}

// Each card as "title|header" and each row as "height: text (weight), ...".
std::vector<juce::String> describe (const MainComponent::Card& card)
{
    // The title line is there even when the title is empty, so a card always gives one line more
    // than it has rows.
    std::vector<juce::String> lines { card.title + (card.header ? " [header]" : "") };
    for (const auto& row : card.rows)
    {
        juce::StringArray items;
        for (const auto& [c, weight] : row.items)
            items.add (itemText (c) + " (" + juce::String (weight) + ")");
        lines.push_back (juce::String (row.height) + ": " + items.joinIntoString (", "));
    }
    return lines;
}

TEST_F (PageTest, PagesHoldTheirCardsRowsAndTexts)
{
    // Nested as page, card, line, in the order the pages are built. The texts are those of a new
    // window without a device, such as "No Veko connected" and "0 of 50 presets", so a changed
    // default shows up here as well as a changed row height or weight.
    const std::vector<std::vector<std::vector<juce::String>>> pages {
        { { "TEMPO [header]", "112: editor:Tempo in BPM (9), BPM (2), other:edit (2), other:edit (2)",
            "27: 30.00 to 400.00 BPM  |  0.01 BPM steps (1)" },
          { "Start behavior", "40: Reset on play (4), box:Reset on play (6)",
            "40: Tap count-off (4), box:Tap count-off (6)", "40: Auto-play (4), box:Auto-play (6)",
            "44: Count-in works on the internal clock. With external sync or Q-LINK, the incoming clock controls "
            "timing. (1)" },
          { "Time signature", "78: box:Beats per bar (3), / (1), box:Beat unit (3)",
            "24: Beats per bar (4), Beat unit (3)" } },
        { { "", "30: CLICK (4), SOUND (6), VOLUME (5)",
            "48: 1   Downbeat (4), box:1   Downbeat (6), slider:Downbeat volume (5)",
            "48: 2   Other beats (4), box:2   Other beats (6), slider:Other beats volume (5)",
            "48: 3   Eighth notes (4), box:3   Eighth notes (6), box:Eighth notes volume (5)",
            "48: 4   Sixteenth notes (4), box:4   Sixteenth notes (6), box:Sixteenth notes volume (5)" },
          { "Mute behavior", "40: Mute mode (4), box:Mute mode (6)" } },
        { { "Sync input", "21: INPUT mode (1)", "40: box:INPUT mode (1)", "108: diagram (1)",
            "52: Auto-play behavior is in the Tempo tab. (1)" },
          { "MIDI outputs", "40: Clock mode (4), box:Clock mode (6)", "40: Out 2 speed (4), box:Out 2 speed (6)",
            "38: MIDI Out 1 runs at normal speed. (1), Out 2 delay (2), slider:MIDI Out 2 delay (3)",
            "78: diagram (1)" },
          { "Analog outputs", "40: Mode (4), box:Mode (6)", "40: Tip / Out 1 (4), box:Tip / Out 1 (6)",
            "40: Ring / Out 2 (4), box:Ring / Out 2 (6)", "108: diagram (1)" },
          { "Sync two Vekos",
            "37: The lead sends sync from AUDIO instead of a click. The follower receives it on INPUT. Choose a role "
            "for the Veko. (1)",
            "36: Set Veko as lead (3), Set Veko as follower (3), Connection guide (2)" } },
        { { "Pedal inputs", "135: diagram (1)",
            "40: Pedal 1 / Tip (4), box:Pedal 1 / Tip (6), Set Input Mode to Pedal (7)",
            "40: Pedal 2 / Ring (4), box:Pedal 2 / Ring (6)", "40: Pedal type (4), box:Pedal type (6)" },
          { "Front-panel buttons", "108: diagram (1)", "21: Left Button (1) (1)", "40: box:Left Button (1) (1)",
            "21: Right Button (2) (1)", "40: box:Right Button (2) (1)",
            "63: The left button can control output 1 or both. The right button can control output 2 or mute/unmute. "
            "(1)" } },
        { { "Preset slots", "31: 0 of 50 presets  |  Next empty slot: 1 (1)",
            "26: SLOT (2), TEMPO (4), TIME SIGNATURE (4)", "260: list (1)", "36: Import list (1), Export list (1)" },
          { "Selected slot", "54: Tempo in BPM (1), editor:Preset tempo in BPM (1)",
            "34: Time signature (1), box:Preset time signature (1)", "34: Save Preset (1), Delete preset (1)",
            "34: Move up (1), Move down (1)", "34: Load preset (1)",
            "63: Add a preset in the next empty slot. Moving changes its order. Deleting moves later presets up. (1)" } },
        { { "Display & lights", "40: Display brightness (4), slider:Display brightness (4), other:brightness-preview (2)",
            "40: TAP LED (4), box:TAP LED (6)", "40: Main display (4), box:Main display (6)",
            "27: Song position follows MIDI Out 1 on the Veko. (1)" },
          { "Connected device", "88: diagram (3), No Veko connected (7)", "36: Load custom firmware (1)",
            "36: Check for latest firmware (1)" },
          { "Settings backup", "44: Save settings, presets and all four custom sounds. No device is needed. (1)",
            "36: Import backup (1), Export backup (1)", "22: Load a backup to prepare settings offline. (1)" },
          { "Factory Reset", "38: Factory Reset (1)", "38: Delete all custom sounds (1)",
            "44: Each action takes effect on the Veko immediately after confirmation. (1)" } },
        { { "User slots", "44: U.1   Empty (1)", "44: U.2   Empty (1)", "44: U.3   Empty (1)", "44: U.4   Empty (1)",
            "52: Select a custom sound slot. Prepare a local file, then store the sound in that slot. (1)",
            "36: Clear selected slot (1)" },
          { "Custom sound U.1", "36: U.1  |  Empty (erased slot) (3), Choose audio file (2)",
            "22: Mono - 16-bit - up to 128.3 ms (1)", "72: other: (1)", "32: Preview on computer (1), Show local file (1)",
            "30: Resample (1), Normalize (1), Fade in (1), Fade out (1)",
            "34: Store this sound in a custom slot. Apply Changes sends settings and sounds to the Veko. (1)",
            "36: Store in U.1 (1)" } },
    };

    // The counts are asserted at each level before anything is indexed, so a missing page, card or
    // row ends the test instead of reading past the end.
    ASSERT_EQ (probe().pageCards().size(), pages.size());
    for (size_t page = 0; page < pages.size(); ++page)
    {
        ASSERT_EQ (probe().pageCards()[page].size(), pages[page].size()) << "page " << page;
        for (size_t i = 0; i < pages[page].size(); ++i)
        {
            const auto lines = describe (*probe().pageCards()[page][i]);
            ASSERT_EQ (lines.size(), pages[page][i].size()) << "page " << page << " card " << i;
            for (size_t l = 0; l < lines.size(); ++l)
                EXPECT_EQ (lines[l], pages[page][i][l]) << "page " << page << " card " << i << " line " << l;
        }
    }
}

TEST_F (PageTest, BindingsFollowThePagesInOrder)
{
    // A key is a byte number followed by a two-digit mask. 0x20F is byte 2 under mask 0x0F, the
    // nibble the Downbeat volume writes, and 0xCFF is the whole of byte 12, the display
    // brightness. The order is part of the check because other tests pick bindings by index, such
    // as 4 for the Downbeat volume.
    const std::vector<int> keys { 0x14FF, 0xA7F, 0x6FF, 0x0FF, 0x20F, 0x13F, 0x30F, 0x140, 0x2F0, 0x180, 0x3F0, 0x13FF,
                                  0x5FF, 0x17FF, 0x18FF, 0x7FF, 0x8FF, 0x9FF, 0x10FF, 0x11FF, 0x12FF, 0x15FF, 0x16FF,
                                  0xCFF, 0xBFF, 0xA80 };
    // These keys must have a slider and no choice box; the others must have a choice box and no
    // slider.
    const std::set<int> sliders { 0x20F, 0x30F, 0xCFF };
    const auto& bindings = probe().bindings();
    ASSERT_EQ (bindings.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        EXPECT_EQ (bindings[i].key, keys[i]) << i;
        EXPECT_EQ (bindings[i].slider != nullptr, sliders.count (keys[i]) == 1) << i;
        EXPECT_EQ (bindings[i].choice != nullptr, sliders.count (keys[i]) == 0) << i;
        ASSERT_NE (bindings[i].label, nullptr);
    }

    // The level captions of the click rows are binding captions only: never placed, never seen.
    for (size_t i : { 4, 6, 8, 10 })
        EXPECT_TRUE (bindings[i].label->getBounds().isEmpty()) << i;
    EXPECT_EQ (bindings[4].label->getName(), "Downbeat volume");
    EXPECT_EQ (bindings[8].label->getName(), "Level");
    EXPECT_EQ (bindings[8].choice->getTitle(), "Eighth notes volume");
    EXPECT_EQ (bindings[23].label->getName(), "Display brightness");

    // The slot selector only holds the slot.
    EXPECT_EQ (probe().slotBox().getParentComponent(), nullptr);
    // Id 2 is selected while the page texts name slot U.1, so the ids don't start at the slot
    // number.
    EXPECT_EQ (probe().slotBox().getSelectedId(), 2);
    EXPECT_EQ (probe().slotBox().getNumItems(), 4);
}

TEST_F (PageTest, ControlsCarryTheirIdentifiers)
{
    EXPECT_EQ (probe().beatsBox().getComponentID(), "meter");
    EXPECT_EQ (probe().beatUnitBox().getComponentID(), "meter");
    EXPECT_EQ (probe().clickSettingsTab().getComponentID(), "tab");
    EXPECT_EQ (probe().customSoundsTab().getComponentID(), "tab");
    EXPECT_EQ (probe().button ("Set Veko as lead").getComponentID(), "edit");
    EXPECT_EQ (probe().button ("Set Veko as follower").getComponentID(), "edit");
    EXPECT_EQ (probe().button ("Connection guide").getComponentID(), "");
    EXPECT_EQ (childWithId<juce::Slider> (5, 0, "brightness").getRange(), juce::Range<double> (100.0, 800.0));
    EXPECT_FALSE (childWithId<juce::Component> (5, 0, "brightness-preview").isAccessible());
    // Counts the two textless buttons beside the tempo editor, which the page table lists as
    // "other:edit".
    int edits = 0;
    for (auto* child : cardOf (0, 0).getChildren())
        edits += child->getComponentID() == "edit" ? 1 : 0;
    EXPECT_EQ (edits, 2);

    // Diagrams: one per diagram row and the device picture; the guide's is not among them.
    EXPECT_EQ (probe().diagrams().size(), 6u);
}

TEST_F (PageTest, CardsArePlacedAt1100By755)
{
    // The cards fill a width of 1068 with gaps of 12. Two equal columns are (1068 - 12) / 2 = 528
    // wide, and a single card below them is centred, as in (1068 - 430) / 2 = 319.
    struct Case
    {
        int page;
        std::vector<juce::Rectangle<int>> cards;
        // Height of the page holder: the bottom of the lowest card plus 12, for example 249 + 162
        // + 12 = 423 on page 0.
        int holder;
    };
    const Case cases[] = {
        { 0, { { 0, 5, 560, 232 }, { 572, 5, 496, 232 }, { 319, 249, 430, 162 } }, 423 },
        { 1, { { 0, 5, 1068, 266 }, { 204, 283, 660, 96 } }, 391 },
        { 2, { { 0, 5, 348, 296 }, { 360, 5, 348, 296 }, { 720, 5, 348, 296 }, { 0, 313, 1068, 133 } }, 458 },
        { 3, { { 0, 5, 528, 369 }, { 540, 5, 528, 369 } }, 386 },
        { 4, { { 0, 5, 655, 421 }, { 667, 5, 401, 421 } }, 438 },
        { 5, { { 0, 5, 528, 224 }, { 540, 5, 528, 224 }, { 0, 241, 528, 184 }, { 540, 241, 528, 184 } }, 437 },
        { 6, { { 0, 5, 317, 342 }, { 329, 5, 739, 342 } }, 359 },
    };

    ASSERT_EQ (component().getBounds().getWidth(), 1100);
    for (const auto& c : cases)
    {
        // Set before showTab, because tab 1 shows either page 1 or page 6 depending on this flag.
        probe().customSoundsShown() = c.page == 6;
        probe().showTab (c.page == 6 ? 1 : c.page);
        EXPECT_EQ (probe().viewport().getWidth(), 1068);
        const auto& cards = probe().pageCards()[(size_t) c.page];
        ASSERT_EQ (cards.size(), c.cards.size());
        for (size_t i = 0; i < cards.size(); ++i)
        {
            EXPECT_EQ (cards[i]->getBounds(), c.cards[i]) << "page " << c.page << " card " << i;
            EXPECT_EQ (cards[i]->getParentComponent(), &probe().pageHolder());
        }
        EXPECT_EQ (probe().pageHolder().getHeight(), c.holder) << "page " << c.page;
        // The cards of the page shown before must have left the holder, or they would lie under
        // the new ones.
        EXPECT_EQ (probe().pageHolder().getNumChildComponents(), (int) c.cards.size());
    }
}

TEST_F (PageTest, LargeWindowAndThePedalRowWithoutItsShortcut)
{
    component().setSize (1900, 1500);
    probe().showTab (2);
    const auto& cards = probe().pageCards()[2];
    // E = 1868: (1868 - 24) / 3 = 614, then (1868 - 614 - 24) / 2 = 615.
    EXPECT_EQ (cards[0]->getBounds(), juce::Rectangle<int> (0, 5, 614, 296));
    // The second card starts at 614 + 12 = 626 and the third at 626 + 615 + 12 = 1253. The third
    // ends at exactly 1868, so the pixels lost in rounding the first width leave no gap at the
    // right.
    EXPECT_EQ (cards[1]->getBounds(), juce::Rectangle<int> (626, 5, 615, 296));
    EXPECT_EQ (cards[2]->getBounds(), juce::Rectangle<int> (1253, 5, 615, 296));
    EXPECT_EQ (cards[3]->getBounds(), juce::Rectangle<int> (0, 313, 1868, 133));
    component().setSize (1100, 755);

    // Any input mode other than Pedal, which is stored as 1, keeps the shortcut button in the row.
    // Redraw carries the byte into the controls before the page is laid out.
    edited()[5] = 0;
    probe().redraw();
    probe().showTab (3);
    auto& pedalCard = cardOf (3, 0);
    const auto& row = pedalCard.rows[1];
    // 500 pixels across weights 4, 6 and 7.
    EXPECT_EQ (row.items[0].first->getWidth(), 500 * 4 / 17 - 6);
    edited()[5] = 1;
    probe().redraw();
    EXPECT_FALSE (probe().pedalModeButton().isVisible());
    // With the button hidden its weight drops out of the sum: 500 * 4 / 10 = 200, less 3 px on
    // each side, gives 194. The row starts at x 14, so the item starts at 17. No showTab follows
    // the redraw, so the redraw itself must lay out the row again.
    EXPECT_EQ (row.items[0].first->getBounds(), juce::Rectangle<int> (17, row.items[0].first->getY(), 194, 40));
    EXPECT_EQ (row.items[1].first->getBounds().getRight(), 14 + 500 - 3);
}

TEST_F (PageTest, TimeSignatureRule)
{
    struct Case
    {
        int beats, unit, before, after;
    };
    // The low five bits hold the beats less one, the next two the unit (0 for 2, 1 for 4, 2 for 8,
    // 3 for 16), and the top bit is kept. So 6/8 is 0x40 + 5 = 0x45, and from 0xA3 it becomes
    // 0xC5. The byte stays at 0x23 for 7/8 and 6/16, which are refused.
    const Case cases[] = {
        { 6, 8, 0x23, 0x45 },
        { 6, 8, 0xA3, 0xC5 },
        { 12, 16, 0x23, 0x6B },
        { 7, 8, 0x23, 0x23 },
        { 6, 16, 0x23, 0x23 },
        { 4, 4, 0x00, 0x23 },
        { 1, 2, 0x23, 0x00 },
        { 32, 4, 0x23, 0x3F },
    };
    for (bool busy : { false, true })
        for (const auto& c : cases)
        {
            edited()[4] = (std::uint8_t) c.before;
            probe().busy() = busy;
            probe().statusText() = "unchanged";
            // The unit is set silently so that only the beats trigger the rule. The beats are
            // cleared first, since choosing the id already selected would notify nobody.
            probe().beatUnitBox().setSelectedId (c.unit, juce::dontSendNotification);
            probe().beatsBox().setSelectedId (0, juce::dontSendNotification);
            probe().beatsBox().setSelectedId (c.beats, juce::sendNotificationSync);
            EXPECT_EQ (edited()[4], busy ? c.before : c.after) << c.beats << "/" << c.unit << " busy " << busy;
            // Neither an accepted nor a refused signature writes a status message.
            EXPECT_EQ (probe().statusText(), "unchanged");
            probe().busy() = false;
        }
}

TEST_F (PageTest, LevelSlidersTextAndRule)
{
    auto& downbeat = *probe().bindings()[4].slider;
    EXPECT_EQ (downbeat.getTextFromValue (0.0), "Off");
    EXPECT_EQ (downbeat.getTextFromValue (7.0), "7");
    for (const auto* text : { "off", "OFF", "Off" })
        EXPECT_EQ (downbeat.getValueFromText (text), 0.0) << text;
    EXPECT_EQ (downbeat.getValueFromText ("4"), 4.0);

    // The text box shows the level text from the start, not the plain number.
    edited()[2] = (std::uint8_t) ((edited()[2] & 0xF0) | 9);
    // The redraw turns the stored 9, which means off, into slider position 0. The high nibble is
    // left alone because it belongs to another level.
    probe().redraw();
    juce::Label* textBox = nullptr;
    for (auto* child : downbeat.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            textBox = label;
    ASSERT_NE (textBox, nullptr);
    EXPECT_EQ (downbeat.getValue(), 0.0);
    EXPECT_EQ (textBox->getText(), "Off");

    struct Case
    {
        double position;
        int stored;
    };
    // A position from 1 up is stored less one, so 9 becomes 8 and 5 becomes 4, while 0 is stored
    // as 9.
    for (bool busy : { false, true })
        for (const auto& c : { Case { 0.0, 9 }, Case { 1.0, 0 }, Case { 9.0, 8 }, Case { 5.0, 4 } })
        {
            // The low nibble 3 puts the slider at 4. No case uses 4, so each setValue below is a
            // real change and notifies; a slider set to the value it has stays silent.
            edited()[2] = 0x33;
            probe().redraw();
            probe().busy() = busy;
            downbeat.setValue (c.position, juce::sendNotificationSync);
            EXPECT_EQ (edited()[2] & 0x0F, busy ? 3 : c.stored) << c.position;
            probe().busy() = false;
        }
}

// Types into a slider's text box as a user does: a click opens its editor with the
// text selected, Backspace clears it, the keys go to the editor and Return commits.
void typeInto (juce::Slider& slider, const juce::String& text)
{
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    // An ASSERT leaves this helper only, not the test that called it, so the caller goes on to its
    // own checks.
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (box->isEditable());
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    // An empty text sends no keys at all, so Return then commits the box that Backspace cleared.
    for (const auto c : text)
        ASSERT_TRUE (editor->keyPressed (juce::KeyPress ((int) c, {}, c))) << text;
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Return is handled through the message loop. The value counts as committed only when the
    // editor has gone, so callers may read the slider right after this.
    ASSERT_TRUE (VekoTest::pumpUntil ([box] { return box->getCurrentTextEditor() == nullptr; })) << text;
}

// Reads what the user sees, which may differ from the slider's value while a refused text is still
// in the box. A slider without a text box gives an empty string.
juce::String shownText (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getText();
    return {};
}

TEST_F (PageTest, TextTypedIntoTheLevelAndDelayBoxes)
{
    struct Case
    {
        const char* typed;
        std::optional<double> value; // none: the value shown before stays
    };

    // The Downbeat level stored as 3: position 4.
    auto& level = *probe().bindings()[4].slider;
    // Words that parse as no number, and numbers that aren't finite such as "1e999", are refused.
    // Spaces around a number are ignored, "off" works in either case, and 2.4 goes to the nearest
    // whole position, 2.
    const Case levels[] = { { "nan", {} }, { "inf", {} }, { "-inf", {} }, { "abc", {} }, { "x", {} }, { "", {} }, { "Off", 0.0 }, { "off", 0.0 }, { "7", 7.0 }, { " 9 ", 9.0 }, { "2.4", 2.0 }, { "1e999", {} }, { "NaN", {} }, { "-x", {} } };
    for (const auto& c : levels)
    {
        edited()[2] = (std::uint8_t) ((edited()[2] & 0xF0) | 3);
        // Stored and edited settings are made equal, so the pending count below reflects the typed
        // text alone.
        probe().draft().stored = edited();
        probe().redraw();
        ASSERT_EQ (shownText (level), "4");

        typeInto (level, c.typed);
        EXPECT_EQ (level.getValue(), c.value.value_or (4.0)) << c.typed;
        // A refused text must not stay in the box: the text of the value before it comes back.
        EXPECT_EQ (shownText (level), level.getTextFromValue (level.getValue())) << c.typed;
        // The expected nibble follows the slider rule: 0 is stored as 9, 7 as 6, and a refused
        // text leaves position 4, stored as 3.
        const int v = (int) c.value.value_or (4.0);
        EXPECT_EQ (edited()[2] & 0x0F, v == 0 ? 9 : v - 1) << c.typed;
        EXPECT_EQ (probe().pendingChangeCount(), c.value.has_value() && *c.value != 4.0 ? 1 : 0) << c.typed;
    }

    // The MIDI Out 2 delay shown as 5.0 ms.
    auto& delay = probe().out2DelaySlider();
    // A sign and the unit are accepted, so "-4.5 ms" and "+7" count as numbers, but a lone "-"
    // does not.
    const Case delays[] = { { "nan", {} }, { "inf", {} }, { "abc", {} }, { "x", {} }, { "-", {} }, { "", {} }, { "12.3", 12.3 }, { "-4.5 ms", -4.5 }, { "+7", 7.0 }, { "0", 0.0 }, { "-99.9", -99.9 } };
    for (const auto& c : delays)
    {
        connectDevice();
        // With both values empty, updateFooter takes the delay from the device again, and each
        // case starts at 5.0 ms whatever the one before typed.
        probe().storedOut2Delay().reset();
        probe().toolOut2Delay().reset();
        probe().updateFooter();
        ASSERT_EQ (shownText (delay), "5.0 ms");

        typeInto (delay, c.typed);
        EXPECT_NEAR (delay.getValue(), c.value.value_or (5.0), 1.0e-9) << c.typed;
        EXPECT_EQ (shownText (delay), delay.getTextFromValue (delay.getValue())) << c.typed;
        if (c.value.has_value())
        {
            // Rounded rather than cut off, because 12.3 has no exact binary value and its product
            // with 10 might fall just below 123.
            EXPECT_EQ (probe().toolOut2Delay(), std::optional<int> ((int) std::lround (*c.value * 10.0))) << c.typed;
        }
        else
        {
            // A refused text must not even count as an edit of the same value: both delays stay
            // empty and nothing is pending.
            EXPECT_FALSE (probe().toolOut2Delay().has_value()) << c.typed;
            EXPECT_FALSE (probe().storedOut2Delay().has_value()) << c.typed;
            EXPECT_EQ (probe().pendingChangeCount(), 0) << c.typed;
        }
    }
}

TEST_F (PageTest, BrightnessRule)
{
    auto& slider = childWithId<juce::Slider> (5, 0, "brightness");
    // The slider runs in steps of 100 and stores position / 100 - 1, so 800 gives 7 and 100 gives
    // 0. Each case starts from a stored 5, a position none of them uses, so the change always
    // notifies.
    for (bool busy : { false, true })
        for (const auto& [position, stored] : { std::pair { 800.0, 7 }, { 100.0, 0 }, { 400.0, 3 } })
        {
            edited()[12] = 5;
            probe().redraw();
            probe().busy() = busy;
            slider.setValue (position, juce::sendNotificationSync);
            EXPECT_EQ (edited()[12], busy ? 5 : stored) << position;
            probe().busy() = false;
        }
}

TEST_F (PageTest, DelayRule)
{
    auto& slider = probe().out2DelaySlider();
    struct Case
    {
        double value;
        int stored;
    };
    // The tool keeps tenths of a millisecond, so -12.3 becomes -123. Both ends of the range and
    // the smallest step are included.
    for (const auto& c : { Case { -12.3, -123 }, Case { 99.9, 999 }, Case { 0.0, 0 }, Case { -99.9, -999 }, Case { 0.1, 1 } })
    {
        connectDevice();
        probe().storedOut2Delay().reset();
        probe().toolOut2Delay().reset();
        // Moves the slider off the target silently, to 1 when the target is 0, so that the next
        // call is a change and reaches the rule.
        slider.setValue (c.value == 0.0 ? 1.0 : 0.0, juce::dontSendNotification);
        slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (probe().toolOut2Delay(), std::optional<int> (c.stored)) << c.value;
        // The first edit also records the delay the device had, 50, as the value to compare with.
        EXPECT_EQ (probe().storedOut2Delay(), std::optional<int> (50));
    }

    // No device, a format-4 device, an unknown delay, unchecked settings, or busy: nothing moves.
    const std::function<void()> blocked[] = {
        [this] { probe().deviceSnapshot() = {}; },
        [this] { connectDevice (4); },
        [this] { connectDevice(); probe().deviceSnapshot().delayKnown = false; },
        [this] { connectDevice(); probe().deviceSnapshot().settingsUnchecked = true; },
        [this] { connectDevice(); probe().busy() = true; },
    };
    // Each block builds its own snapshot from scratch, so an unknown delay or unchecked settings
    // don't carry over to the next one. Busy is not part of the snapshot and is cleared at the end
    // of the loop.
    for (const auto& block : blocked)
    {
        block();
        probe().storedOut2Delay().reset();
        // The 7 is a marker: the move to 5.0 or 6.0 below would replace it with 50 or 60 if the
        // rule let it through. The recorded device delay must stay empty too.
        probe().toolOut2Delay() = 7;
        slider.setValue (slider.getValue() == 5.0 ? 6.0 : 5.0, juce::sendNotificationSync);
        EXPECT_EQ (probe().toolOut2Delay(), std::optional<int> (7));
        EXPECT_FALSE (probe().storedOut2Delay().has_value());
        probe().busy() = false;
    }
}

TEST_F (PageTest, DelayRowShowsTheNoteOrTheDelay)
{
    probe().showTab (2);
    // The row holds the note, the caption and the slider with weights 1, 2 and 3. Hidden items
    // take no share, so beside the slider the caption gets 320 * 2 / 5 = 128 less 6 px of margin,
    // which is 122. An item alone gets 320 - 6 = 314.
    auto& row = cardOf (2, 1).rows[2];
    auto* note = row.items[0].first;
    auto* caption = probe().out2DelayLabel();
    auto& slider = probe().out2DelaySlider();
    ASSERT_EQ (row.items[1].first, caption);

    struct Case
    {
        const char* name;
        std::function<void()> device;
        bool note, caption, slider;
        // Compared only where the caption is visible. When the delay can't be changed the caption
        // carries the value itself, since the slider is hidden.
        juce::String text;
    };
    const Case cases[] = {
        { "no device", [this] { probe().deviceSnapshot() = {}; }, true, false, false, {} },
        { "format 4", [this] { connectDevice (4); }, true, false, false, {} },
        { "delay known", [this] { connectDevice(); }, false, true, true, "Out 2 delay" },
        { "delay unknown",
          [this] {
              connectDevice();
              probe().deviceSnapshot().delayKnown = false;
          },
          false, true, false, "MIDI Out 2 delay   5.0 ms (set on the Veko)" },
    };
    for (const auto& c : cases)
    {
        c.device();
        probe().storedOut2Delay().reset();
        probe().toolOut2Delay().reset();
        // Changing the snapshot alone moves nothing on screen; this call brings the row in line
        // with the device.
        probe().updateFooter();
        EXPECT_EQ (note->isVisible(), c.note) << c.name;
        EXPECT_EQ (caption->isVisible(), c.caption) << c.name;
        EXPECT_EQ (slider.isVisible(), c.slider) << c.name;
        if (c.caption)
        {
            EXPECT_EQ (caption->getText(), c.text) << c.name;
        }
        // The card is 348 wide, its rows 320: alone, the note or the caption spans the row;
        // beside the slider the caption takes two fifths.
        EXPECT_EQ ((c.note ? note : caption)->getWidth(), c.slider ? 122 : 314) << c.name;
    }
}

TEST_F (PageTest, SyncRolesAndThePedalShortcut)
{
    struct Case
    {
        const char* button;
        std::array<int, 3> before; // bytes 0, 5, 6
        std::array<int, 3> after;
    };
    // In these cases 240 never stays in both byte 0 and byte 5. The lead puts it in byte 0 and
    // turns a 240 in byte 5 into 0; the follower puts it in byte 5 and turns a 240 in byte 0 into
    // 1. Another value in byte 0, such as 5, survives the follower role. The lead leaves byte 6
    // alone, the follower sets it to 1, and the Pedal shortcut touches byte 5 only.
    const Case cases[] = {
        { "Set Veko as lead", { 1, 1, 0 }, { 240, 1, 0 } }, // Pedal stays
        { "Set Veko as lead", { 3, 3, 2 }, { 240, 3, 2 } },
        { "Set Veko as lead", { 3, 4, 0 }, { 240, 0, 0 } }, // a clock input goes off
        { "Set Veko as lead", { 3, 240, 0 }, { 240, 0, 0 } },
        { "Set Veko as follower", { 240, 0, 0 }, { 1, 240, 1 } },
        { "Set Veko as follower", { 5, 2, 3 }, { 5, 240, 1 } },
        { "Set Input Mode to Pedal", { 5, 240, 3 }, { 5, 1, 3 } },
    };
    const auto sync = juce::String ("Sync role changed in the tool. Apply Changes sends it to the Veko.");
    for (bool busy : { false, true })
        for (const auto& c : cases)
        {
            edited()[0] = (std::uint8_t) c.before[0];
            edited()[5] = (std::uint8_t) c.before[1];
            edited()[6] = (std::uint8_t) c.before[2];
            probe().statusText() = "unchanged";
            probe().busy() = busy;
            // Calling the handler directly goes past the button's enabled state, so the busy run
            // shows that the handler itself refuses.
            probe().button (c.button).onClick();
            const auto& expected = busy ? c.before : c.after;
            EXPECT_EQ (edited()[0], expected[0]) << c.button;
            EXPECT_EQ (edited()[5], expected[1]) << c.button;
            EXPECT_EQ (edited()[6], expected[2]) << c.button;
            // Only the two roles report in the status line. The Pedal shortcut changes its byte
            // without a message, and a refused click leaves the old text.
            const bool role = juce::String (c.button).startsWith ("Set Veko");
            EXPECT_EQ (probe().statusText(), role && ! busy ? sync : juce::String ("unchanged")) << c.button;
            probe().busy() = false;
        }

    // Unchecked settings stop the roles too.
    probe().toolSnapshot().settingsUnchecked = true;
    edited()[0] = 1;
    probe().button ("Set Veko as lead").onClick();
    EXPECT_EQ (edited()[0], 1);
}

TEST_F (PageTest, MetronomeSubPages)
{
    // Click settings and custom sounds share this tab. The first child of the page holder shows
    // which of the two sets of cards is in place, and the two sub-tabs disappear with any other
    // tab.
    probe().showTab (1);
    EXPECT_TRUE (probe().clickSettingsTab().isVisible());
    probe().customSoundsTab().onClick();
    EXPECT_TRUE (probe().customSoundsShown());
    EXPECT_EQ (probe().pageHolder().getChildComponent (0), probe().pageCards()[6][0].get());
    probe().clickSettingsTab().onClick();
    EXPECT_FALSE (probe().customSoundsShown());
    EXPECT_EQ (probe().pageHolder().getChildComponent (0), probe().pageCards()[1][0].get());
    probe().showTab (2);
    EXPECT_FALSE (probe().clickSettingsTab().isVisible());
}

// Presets: entries 0 .. used-1 at 120.00 BPM in 4/4.
void fillPresets (VekoConfig::SettingsImage& image, int used)
{
    // Each entry takes three bytes: two for the tempo and one for the time signature, where 0x23
    // is 4/4 as in the settings. Slots from the given count on get 0xFF in all three, which marks
    // them as empty.
    for (int i = 0; i < VekoConfig::presetCount; ++i)
    {
        const auto at = VekoConfig::firstPresetByte + 3 * (size_t) i;
        image[at] = i < used ? 120 : 0xFF;
        image[at + 1] = i < used ? 0 : 0xFF;
        image[at + 2] = i < used ? 0x23 : 0xFF;
    }
}

TEST_F (PageTest, PresetRowsCountAndNames)
{
    // The list reads the draft directly, so the counts and names below follow each change without
    // a redraw.
    auto& rows = probe().presetRows();
    auto& d = probe().draft();

    struct Case
    {
        int used;
        int rows;
    };
    // One row more than the presets in use, for adding the next one, but never more than the 50
    // slots: 49 presets give 50 rows, and so do 50.
    for (const auto& c : { Case { 0, 1 }, Case { 1, 2 }, Case { 49, 50 }, Case { 50, 50 } })
    {
        fillPresets (d.edited, c.used);
        // A row counts as edited where the draft differs from the stored settings, so the two
        // start out equal.
        d.stored = d.edited;
        EXPECT_EQ (rows.getNumRows(), c.rows) << c.used;
    }

    fillPresets (d.edited, 3);
    d.stored = d.edited;
    d.edited[VekoConfig::selectedPresetByte] = 1;
    d.edited[VekoConfig::firstPresetByte + 3 * 2] = 121; // row 2 edited
    d.edited[VekoConfig::firstPresetByte + 3 * 5 + 1] = 0; // row 5 after a gap
    d.edited[VekoConfig::firstPresetByte + 3 * 5] = 100;
    d.edited[VekoConfig::firstPresetByte + 3 * 5 + 2] = 0x23;
    // Counting stops at the first empty slot: three presets and the empty fourth give 4 rows,
    // although slot 6 is filled. Its name can still be asked for, and says that it lies after a
    // gap.
    EXPECT_EQ (rows.getNumRows(), 4);
    EXPECT_TRUE (rows.getNameForRow (0).startsWith ("Slot 01   |   "));
    EXPECT_TRUE (rows.getNameForRow (1).endsWith ("   |   Active"));
    EXPECT_TRUE (rows.getNameForRow (2).endsWith ("   |   Edited"));
    EXPECT_EQ (rows.getNameForRow (3), "Slot 04   |   Empty");
    EXPECT_TRUE (rows.getNameForRow (5).endsWith ("   |   After gap   |   Edited"));
    // Spare rows past the image read nothing and name an empty slot.
    for (int row : { 50, 51, 52, 53 })
        EXPECT_EQ (rows.getNameForRow (row), "Slot " + juce::String (row + 1) + "   |   Empty");

    // Unchecked settings override the image: row 0 holds a preset, yet the list is empty and the
    // name reports no saved data.
    probe().toolSnapshot().settingsUnchecked = true;
    EXPECT_EQ (rows.getNumRows(), 0);
    EXPECT_EQ (rows.getNameForRow (0), "Slot 01 | No saved data");
}

TEST_F (PageTest, PresetRowPainting)
{
    auto& rows = probe().presetRows();
    fillPresets (probe().draft().edited, 2);
    probe().draft().stored = probe().draft().edited;

    // Covers a filled row, the empty row after the presets, the last slot, and rows past the
    // image, which must paint without reading it.
    for (bool selected : { false, true })
        for (int row : { 0, 2, 49, 50, 53 })
        {
            juce::Image image (juce::Image::ARGB, 400, 42, true);
            {
                juce::Graphics g (image);
                rows.paintListBoxItem (row, g, 400, 42, selected);
            }
            // The selected row is filled yellow; the separator runs along the bottom from x 7 to W - 7.
            EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), selected ? 0xfffffbccu : 0u) << row;
            EXPECT_EQ (image.getPixelAt (7, 41).getARGB(), 0xff51534au) << row;
            EXPECT_EQ (image.getPixelAt (392, 41).getARGB(), 0xff51534au) << row;
            // The right end is exclusive: 400 - 7 = 393, so 392 is the last pixel of the line and
            // 393 shows the background again.
            EXPECT_EQ (image.getPixelAt (393, 41).getARGB(), selected ? 0xfffffbccu : 0u) << row;
        }

    // At a width of 14 the line would run from 7 to 14 - 7 = 7, so nothing is drawn.
    juce::Image narrow (juce::Image::ARGB, 14, 42, true);
    {
        juce::Graphics g (narrow);
        rows.paintListBoxItem (0, g, 14, 42, false);
    }
    EXPECT_EQ (narrow.getPixelAt (7, 41).getARGB(), 0u);
}

TEST_F (PageTest, PresetSelectionAndKeys)
{
    auto& rows = probe().presetRows();
    fillPresets (probe().draft().edited, 3);
    probe().redraw();

    // Called as the list box calls it after a click, without needing a mouse event.
    rows.selectedRowsChanged (2);
    EXPECT_EQ (probe().selectedPreset(), 2);
    probe().presetFormEdited() = true;
    // Three presets give rows 0 to 3, so 4 is the first one out of range, and -1 is what a list
    // box passes when nothing is selected. A refused row must also leave the flag for unsaved form
    // input, or the next refresh could drop what was typed.
    for (int row : { -1, 4, 50 })
    {
        rows.selectedRowsChanged (row);
        EXPECT_EQ (probe().selectedPreset(), 2) << row;
        EXPECT_TRUE (probe().presetFormEdited());
    }

    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);
    EXPECT_FALSE (probe().pressKey (down)); // not on the Presets page
    probe().showTab (4);
    EXPECT_TRUE (probe().pressKey (down));
    EXPECT_EQ (probe().selectedPreset(), 3);
    EXPECT_TRUE (probe().pressKey (down));
    // The key counts as handled although the selection can't move, so it isn't passed on to
    // another component.
    EXPECT_EQ (probe().selectedPreset(), 3); // the last row holds
    EXPECT_FALSE (probe().pressKey (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (probe().pressKey (juce::KeyPress ('a')));
    probe().busy() = true;
    EXPECT_FALSE (probe().pressKey (up));
    probe().busy() = false;

    // A file dialog run by another program is a box that is open too.
    auto& files = VekoTest::RecordingFileDialogs::install();
    // The recorder is installed first, so no real file dialog opens. It stays open until
    // cancelled, which gives the key test a dialog to run against.
    probe().chooseBackup (false, false);
    ASSERT_TRUE (VekoConfig::FileDialogs::anyOpen());
    EXPECT_FALSE (probe().pressKey (up));
    files.cancel();
    // The cancel is delivered through the message loop, and until then the dialog counts as open
    // and would block the keys below.
    ASSERT_TRUE (VekoTest::pumpUntil ([] { return ! VekoConfig::FileDialogs::anyOpen(); }));
    VekoTest::RecordingFileDialogs::uninstall();

    // Three presses lead from row 3 to row 0; the other two check that the first row holds and
    // still takes the key.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (probe().pressKey (up));
    EXPECT_EQ (probe().selectedPreset(), 0);

    // The form's own controls pass Up and Down to the list first.
    probe().presetTempoEditor().grabKeyboardFocus();
    ASSERT_TRUE (probe().presetTempoEditor().hasKeyboardFocus (false));
    // Sent through the window's peer and not the probe, so the key takes the real path from the
    // focused editor and would be lost if the editor kept it for its caret.
    EXPECT_TRUE (component().getPeer()->handleKeyPress (down));
    EXPECT_EQ (probe().selectedPreset(), 1);
}

TEST_F (PageTest, SavePresetInTheEmptyRowAppendsIt)
{
    probe().showTab (4);
    // The editor reports its change through the message loop, so the form counts as edited only
    // after pumping.
    probe().presetTempoEditor().setText ("133.5", true);
    EXPECT_TRUE (VekoTest::pumpUntil ([this] { return probe().presetFormEdited(); }));
    probe().button ("Save Preset").onClick();

    EXPECT_EQ (VekoConfig::reachablePresets (edited()), 1);
    EXPECT_EQ (probe().presetRows().getNumRows(), 2);
    // After the save the selection moves on to the new empty row, so a second save would add
    // another preset instead of overwriting this one.
    EXPECT_EQ (probe().selectedPreset(), 1);
    EXPECT_EQ (probe().presetList().getSelectedRow(), 1);
    EXPECT_FALSE (probe().presetFormEdited());
    // The whole preset counts as one change, although it covers three bytes.
    EXPECT_EQ (probe().pendingLabel().getText(), "* 1 change pending");
    EXPECT_TRUE (probe().presetRows().getNameForRow (0).endsWith ("   |   Edited"));
}

// Searches the open top-level windows by name and returns null when the guide isn't open, so the
// same call serves to wait for its opening and for its closing.
juce::DialogWindow* findGuide()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dialog->getName() == "Veko connection guide")
                return dialog;
    return nullptr;
}

TEST_F (PageTest, ConnectionGuideOpensAndCloses)
{
    // The three ways out: the Close button, Escape and the title bar. Escape goes through the base
    // class, where keyPressed is public.
    const std::function<void (juce::DialogWindow&)> closers[] = {
        [] (juce::DialogWindow& dialog) {
            for (auto* child : dialog.getContentComponent()->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child); button && button->getButtonText() == "Close")
                    button->onClick();
        },
        [] (juce::DialogWindow& dialog) { static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
        [] (juce::DialogWindow& dialog) { dialog.closeButtonPressed(); },
    };

    for (const auto& close : closers)
    {
        probe().busy() = true; // it opens while an operation runs
        // Kept to show that opening and closing the guide changes no setting.
        const auto before = probe().draft().edited;
        probe().button ("Connection guide").onClick();
        ASSERT_TRUE (VekoTest::pumpUntil ([] { return findGuide() != nullptr; }));
        auto* dialog = findGuide();
        auto* content = dynamic_cast<MainComponent::Card*> (dialog->getContentComponent());
        ASSERT_NE (content, nullptr);
        // Sized 620 wide and its natural height; the dialog's frame may add to it.
        EXPECT_EQ (content->naturalHeight(), 359);
        EXPECT_GE (content->getWidth(), 620);
        EXPECT_GE (content->getHeight(), 359);
        EXPECT_EQ (content->title, "Connect two Vekos");
        EXPECT_TRUE (dialog->isCurrentlyModal());
        close (*dialog);
        // The dialog may be deleted as it closes, so its pointer is not used again; a new search
        // tells when it has gone.
        ASSERT_TRUE (VekoTest::pumpUntil ([] { return findGuide() == nullptr; }));
        EXPECT_EQ (probe().draft().edited, before);
        probe().busy() = false;
    }
}

// Whether a label's text fits its bounds in its font, wrapping over lines as the label does.
bool fits (const juce::Label& label)
{
    // The border is taken off first, because the text has only the inner area.
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    const auto font = label.getFont();
    const auto text = label.getText();
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, 0.0f, (float) area.getWidth(), juce::Justification::left);
    // The line count comes from the height of the wrapped glyphs, so 48 px in a 16 px font are
    // three lines. Empty text counts as one line.
    const int lines = juce::jmax (1, juce::roundToInt (glyphs.getBoundingBox (0, -1, true).getHeight() / font.getHeight()));
    // A single word has no space to break at, so its width is checked on its own.
    const bool oneWordTooWide = ! text.containsChar (' ') && font.getStringWidthFloat (text) > (float) area.getWidth();
    return ! oneWordTooWide && (float) lines * font.getHeight() <= (float) area.getHeight();
}

TEST (LabelFit, WrapsLongTextAndRejectsWhatOverflows)
{
    juce::Label label;
    label.setFont (juce::Font (16.0f));
    // Without a border the sizes in the table are the text area itself. A height of 20 then holds
    // one line of the 16 px font, while three wrapped lines need 48.
    label.setBorderSize ({ 0, 0, 0, 0 });
    struct Case
    {
        const char* text;
        int width, height;
        bool fits;
    };
    const Case cases[] = {
        { "Short", 100, 20, true },
        { "Averyveryverylongsingleword", 40, 100, false },
        { "Several words that wrap over three or four lines", 90, 100, true },
        { "Several words that wrap over three or four lines", 90, 20, false },
    };
    for (const auto& c : cases)
    {
        label.setText (c.text, juce::dontSendNotification);
        label.setSize (c.width, c.height);
        EXPECT_EQ (fits (label), c.fits) << c.text << " in " << c.width << " x " << c.height;
    }
}

// Every label on the pages at 1100 x 755 fits its row in the chosen font.
TEST_F (PageTest, LabelsFitTheirRows)
{
    // Collects the misfits of all pages, so one run names each label that needs more room instead
    // of stopping at the first. Hidden labels and captions that were never placed have no row to
    // fit and are left out.
    juce::StringArray overflowing;
    for (int page = 0; page < 7; ++page)
    {
        probe().customSoundsShown() = page == 6;
        probe().showTab (page == 6 ? 1 : page);
        for (auto& card : probe().pageCards()[(size_t) page])
            for (auto* child : card->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child);
                    label != nullptr && label->isVisible() && ! label->getBounds().isEmpty() && ! fits (*label))
                    overflowing.add (juce::String (page) + ": " + label->getText());
    }
    // Returns the shared tab to the click settings after the last page.
    probe().customSoundsShown() = false;
    EXPECT_TRUE (overflowing.isEmpty()) << "labels that do not fit:\n  " << overflowing.joinIntoString ("\n  ");
}
}
