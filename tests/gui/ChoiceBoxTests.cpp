/*
 * Drives a drop-down box inside a shown window by direct calls, key presses and mouse presses, and
 * checks what opens, where the focus goes, what is chosen and when the owner is told. Item ids
 * start at 1 while the list's buttons are indexed from 0, so id 5 is button 4. A choice is
 * reported at once, but a mouse press opens the list, and closing completes, only in later
 * messages; the tests therefore pump the message loop until the state they need holds.
 */
#include "controls/ChoiceBox.h"
#include "controls/Theme.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
using VekoConfig::ChoiceBox;

// A left-button press on the box, as the framework delivers it: the framework's
// popup state at once, the popup itself asynchronously.
void pressOn (ChoiceBox& box)
{
    const juce::Point<float> at (5.0f, 5.0f);
    const auto now = juce::Time::getCurrentTime();
    box.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                     juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &box, &box,
                                     now, at, now, 1, false));
}

// A box inside a shown window, as the pages hold them.
class ChoiceBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set on the window, the theme also reaches the box, since a child without its own
        // look-and-feel uses its parent's.
        window.setLookAndFeel (&theme);
        window.setBounds (100, 100, 600, 500);
        window.addAndMakeVisible (box);
        box.setBounds (20, 20, 120, 40);
        box.setTitle ("Accent");
        box.onChange = [this] { ++changes; };
        window.addToDesktop (0);
        window.setVisible (true);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        // The window lets go of the theme while both still exist, as a look-and-feel must not be
        // destroyed while in use.
        window.setLookAndFeel (nullptr);
    }

    // Gives the items the ids 1 to count, then disables those listed; the ids must be within that
    // range.
    void fill (int count, std::initializer_list<int> disabledIds = {})
    {
        for (int id = 1; id <= count; ++id)
            box.addItem ("Item " + juce::String (id), id);
        for (int id : disabledIds)
            box.setItemEnabled (id, false);
    }

    // The bubble that holds the open list, or null when no list is open.
    juce::CallOutBox* callOut() const
    {
        auto* list = box.getPopupList();
        return list != nullptr ? list->findParentComponentOfClass<juce::CallOutBox>() : nullptr;
    }

    // Three separate states must all have ended: the box's own open flag, the framework's popup
    // flag and the list itself. The flag can clear before the list is gone, so checking it alone
    // would let a test go on too early.
    bool closedCompletely() const { return ! box.isPopupOpen() && ! box.isPopupActive() && box.getPopupList() == nullptr; }

    // Declared before the window and the box so that it is destroyed after them.
    VekoConfig::MainComponent::Theme theme;
    juce::Component window;
    ChoiceBox box;
    int changes = 0;
};

TEST_F (ChoiceBoxTest, ListSizeScrollBarAndWidth)
{
    struct Case
    {
        int items;
        int boxWidth;
        int width, height;
        bool scrollBar;
    };
    // The height is 36 for each item plus 12, at most 360: 9 items need 336 and fit, while 10
    // would need 372 and so scroll. The width is the box's own, but at least 210.
    const Case cases[] = { { 9, 120, 210, 336, false }, { 10, 120, 210, 360, true }, { 3, 300, 300, 120, false } };
    for (const auto& c : cases)
    {
        box.clear (juce::dontSendNotification);
        fill (c.items);
        box.setSize (c.boxWidth, 40);
        box.showPopup();
        auto* list = box.getPopupList();
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (list->getWidth(), c.width) << c.items;
        EXPECT_EQ (list->getHeight(), c.height) << c.items;
        EXPECT_EQ (list->getViewport().getVerticalScrollBar().isVisible(), c.scrollBar) << c.items;
        EXPECT_FALSE (list->getViewport().getHorizontalScrollBar().isVisible());
        EXPECT_EQ (list->getTitle(), "Accent choices");
        callOut()->dismiss();
        // The next case can open its list only when this one is gone, as a request while a list is
        // open does nothing.
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return closedCompletely(); }));
    }
}

TEST_F (ChoiceBoxTest, ArrowsSkipDisabledItemsInTheBox)
{
    fill (6, { 3, 4, 6 });
    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey),
        right (juce::KeyPress::rightKey), left (juce::KeyPress::leftKey);
    struct Case
    {
        int from;
        juce::KeyPress key;
        int to;
        int changes;
    };
    const Case cases[] = {
        { 0, up, 0, 0 }, // nothing selected: up does nothing
        { 0, down, 1, 1 }, // nothing selected: down takes the first
        { 2, down, 5, 1 }, // past the disabled 3 and 4
        { 5, right, 5, 0 }, // only the disabled 6 below
        { 5, left, 2, 1 },
        { 1, up, 1, 0 },
    };
    for (const auto& c : cases)
    {
        box.setSelectedId (c.from, juce::dontSendNotification);
        changes = 0;
        // The key counts as handled even where the selection cannot move, so it does not travel on
        // to a parent.
        EXPECT_TRUE (box.keyPressed (c.key));
        EXPECT_EQ (box.getSelectedId(), c.to) << "from " << c.from << " " << c.key.getTextDescription();
        EXPECT_EQ (changes, c.changes) << "from " << c.from << ": the change is reported at once";
    }
    // With a modifier the framework handles the key.
    box.setSelectedId (1, juce::dontSendNotification);
    box.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_FALSE (box.isPopupOpen());
}

TEST_F (ChoiceBoxTest, ArrowsInTheListSkipDisabledItemsAndScrollIntoView)
{
    fill (20, { 3, 4, 20 });
    box.setSelectedId (2, juce::dontSendNotification);
    box.showPopup();
    auto* list = box.getPopupList();
    ASSERT_NE (list, nullptr);
    // Id 2 is index 1: the list opens with the focus on the selected item.
    EXPECT_EQ (list->getFocusIndex(), 1);
    EXPECT_TRUE (list->getButtons()[1]->getToggleState());
    EXPECT_FALSE (list->getButtons()[2]->isEnabled());

    EXPECT_TRUE (list->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (list->getFocusIndex(), 4);
    // More presses than there are items, to show that the focus stops at the last enabled one,
    // index 18, and does not wrap round.
    for (int i = 0; i < 20; ++i)
        list->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (list->getFocusIndex(), 18) << "the disabled last item is never reached";
    auto& view = list->getViewport();
    const auto& last = *list->getButtons()[18];
    // The list scrolls just far enough for the item's lower edge to meet the bottom of the view.
    EXPECT_EQ (view.getViewPositionY(), last.getBottom() - view.getViewHeight());

    list->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (list->getFocusIndex(), 17);
    for (int i = 0; i < 20; ++i)
        list->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (list->getFocusIndex(), 0);
    EXPECT_EQ (view.getViewPositionY(), 0);
    // False leaves these keys to others; Return, for one, belongs to the focused button.
    EXPECT_FALSE (list->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (list->keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
}

// Keys pressed on the open list as a real key press travels: from the window's
// peer to the focused component and up through its parents. A list of 10 or
// more items scrolls, and its viewport then wants the arrow keys too.
class ChoiceBoxPeerKeyTest : public ChoiceBoxTest,
                             public ::testing::WithParamInterface<std::tuple<int, int>>
{
protected:
    // Sends the key through the window's peer, which passes it to whichever component has the
    // focus. The peer must be focused first, and the system may grant that only after some
    // messages. A failed assertion in here ends this helper, not the calling test.
    void press (int keyCode)
    {
        auto* peer = box.getPeer();
        if (! peer->isFocused())
        {
            peer->grabFocus();
            ASSERT_TRUE (VekoTest::pumpUntil ([peer] { return peer->isFocused(); }, 15000))
                << "the open list's window did not take the keyboard focus";
        }
        peer->handleKeyPress (juce::KeyPress (keyCode));
    }

    // Index of the button that itself has the focus, or -1 when none has, as when the focus is on
    // the list. A list must be open.
    int focusedItem() const
    {
        const auto& buttons = box.getPopupList()->getButtons();
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->hasKeyboardFocus (false))
                return (int) i;
        return -1;
    }
};

// With id 3 disabled the focus goes from index 1 to 3, then 4 and 5, and back up to 4, which is id
// 5. Index 5 is the last item of the short list, so the same path works for both lengths.
TEST_P (ChoiceBoxPeerKeyTest, ArrowsMoveTheFocusAndTheKeyChoosesIt)
{
    const auto [items, chooseKey] = GetParam();
    fill (items, { 3 });
    box.setSelectedId (2, juce::dontSendNotification);
    box.showPopup();
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return focusedItem() == 1; }));
    ASSERT_EQ (box.getPopupList()->getViewport().getVerticalScrollBar().isVisible(), items >= 10);

    press (juce::KeyPress::downKey);
    EXPECT_EQ (focusedItem(), 3) << "past the disabled third item";
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::upKey);
    EXPECT_EQ (focusedItem(), 4);

    changes = 0;
    press (chooseKey);
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return closedCompletely(); }));
    EXPECT_EQ (box.getSelectedId(), 5);
    EXPECT_EQ (changes, 1);
}

TEST_P (ChoiceBoxPeerKeyTest, WithNothingSelectedDownFocusesTheFirstItem)
{
    const auto [items, chooseKey] = GetParam();
    fill (items, { 1 });
    box.showPopup();
    // With no selection the list itself takes the focus and no button does, so the first Down has
    // no item to start from.
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return box.getPopupList()->hasKeyboardFocus (false); }));

    press (juce::KeyPress::downKey);
    EXPECT_EQ (focusedItem(), 1) << "the disabled first item is skipped";
    press (chooseKey);
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return closedCompletely(); }));
    EXPECT_EQ (box.getSelectedId(), 2);
}

// Each length is combined with each key, so both tests run four times: 6 items fit without
// scrolling, 110 do not.
INSTANTIATE_TEST_SUITE_P (ShortAndLongLists, ChoiceBoxPeerKeyTest,
                          ::testing::Combine (::testing::Values (6, 110),
                                              ::testing::Values ((int) juce::KeyPress::returnKey,
                                                                 (int) juce::KeyPress::spaceKey)));

TEST_F (ChoiceBoxTest, DisabledBoxAndASecondRequestOpenNothing)
{
    fill (3);
    box.setEnabled (false);
    box.showPopup();
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (closedCompletely());

    box.setEnabled (true);
    box.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    auto* first = box.getPopupList();
    ASSERT_NE (first, nullptr);
    box.showPopup();
    pressOn (box);
    // A press opens its list asynchronously, so a second list would have had time to replace the
    // first by the check below.
    VekoTest::pumpFor (50);
    EXPECT_EQ (box.getPopupList(), first);
}

TEST_F (ChoiceBoxTest, EscapeAndAnOutsideClickCloseEverything)
{
    fill (3);
    for (bool escape : { true, false })
    {
        pressOn (box);
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return box.getPopupList() != nullptr; }));
        EXPECT_TRUE (box.isPopupOpen());
        EXPECT_TRUE (box.isPopupActive());
        VekoTest::pumpFor (250); // the call-out ignores dismissals in its first 200 ms
        if (escape)
            callOut()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            callOut()->inputAttemptWhenModal();
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return closedCompletely(); })) << (escape ? "escape" : "click");
        // Closing without a choice reports nothing. The counter is not reset between the two
        // rounds, so it covers both.
        EXPECT_EQ (changes, 0);
    }
}

TEST_F (ChoiceBoxTest, ItemClickSelectsAtOnceAndCloses)
{
    fill (3, { 2 });
    box.setSelectedId (1, juce::dontSendNotification);
    box.showPopup();
    auto& buttons = box.getPopupList()->getButtons();
    EXPECT_EQ (buttons[0]->getComponentID(), "choice");
    // No messages are pumped between the click and the next three checks, so they prove that the
    // choice is made and the box marked closed within the call itself.
    buttons[2]->onClick();
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_EQ (changes, 1) << "the owner hears of it within the click";
    EXPECT_FALSE (box.isPopupOpen());
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return closedCompletely(); }));
}

// The press sets the framework's popup flag before the list exists. When the box is disabled in
// between, the pending open must also clear that flag, or the box would seem active and later
// presses would open nothing.
TEST_F (ChoiceBoxTest, DisablingBeforeTheAsynchronousOpenLeavesTheBoxOpenable)
{
    fill (3);
    pressOn (box);
    box.setEnabled (false);
    VekoTest::pumpFor (50);
    EXPECT_TRUE (closedCompletely());

    box.setEnabled (true);
    pressOn (box);
    EXPECT_TRUE (VekoTest::pumpUntil ([this] { return box.getPopupList() != nullptr; }));
}

// Has no fixture because the box must die before its window, with the list still open.
TEST (ChoiceBoxLifetime, ABoxDestroyedWhileOpenLeavesNoCallbackBehind)
{
    VekoConfig::MainComponent::Theme theme;
    juce::Component window;
    window.setLookAndFeel (&theme);
    window.setBounds (100, 100, 400, 400);
    window.addToDesktop (0);
    window.setVisible (true);
    {
        auto box = std::make_unique<ChoiceBox>();
        window.addAndMakeVisible (*box);
        box->setBounds (10, 10, 100, 30);
        box->addItem ("One", 1);
        box->showPopup();
        ASSERT_NE (box->getPopupList(), nullptr);
    }
    // Gives callbacks still queued for the destroyed box time to run; one that touched it would
    // show up here, and a list left behind would still count as modal.
    VekoTest::pumpFor (100);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);
}
}
