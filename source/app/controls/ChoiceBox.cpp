/*
 * Replaces the combo box's menu with a scrolling list of buttons in a call-out. showPopup builds a
 * Popup, which holds the list and the call-out around it; a pick runs itemClicked, which selects
 * the item and dismisses the call-out, and the call-out's modal callback then deletes the Popup
 * and returns the focus. The popupOpen flag can turn false before the Popup is gone, so code here
 * has to allow for a closed popup that still exists.
 */
#include "controls/ChoiceBox.h"

#include "controls/Palette.h"

namespace VekoConfig
{
namespace
{
constexpr int rowHeight = 36;
constexpr int listMargin = 6;

bool isPlain (const juce::KeyPress& key)
{
    return ! key.getModifiers().isAnyModifierKeyDown();
}

// Scrolls the viewport the least distance that shows the whole component.
void scrollIntoView (juce::Viewport& viewport, const juce::Component& item)
{
    // With a view of 348 pixels at the top, the tenth item spans 324 to 360, so the view moves
    // down by 12. An item already in full view leaves the position as it is.
    const int top = viewport.getViewPositionY();
    const int height = viewport.getViewHeight();
    int y = top;
    if (item.getY() < top)
        y = item.getY();
    else if (item.getBottom() > top + height)
        y = item.getBottom() - height;
    viewport.setViewPosition (0, y);
}
}

ChoiceBox::ChoiceBox()
{
    setWantsKeyboardFocus (true);
    // Turning the wheel over the box must not change its choice.
    setScrollWheelEnabled (false);
}

ChoiceBox::~ChoiceBox()
{
    // Takes the list and call-out down while the box is still whole. A modal callback that comes
    // later finds its safe pointer empty and does nothing.
    popup.reset();
}

ChoiceBox::ChoiceList* ChoiceBox::getPopupList() const noexcept
{
    return popup != nullptr ? &popup->list : nullptr;
}

void ChoiceBox::showPopup()
{
    if (popupOpen)
        return;

    if (! isEnabled())
    {
        // A click that raced a disable left the framework's state active; clear it
        // so the box opens again once enabled.
        hidePopup();
        return;
    }

    popupOpen = true;
    // After a pick the old Popup may still be waiting for its modal callback; it goes before the
    // new one is built.
    popup.reset();
    popup = std::make_unique<Popup> (*this);
}

void ChoiceBox::popupClosed()
{
    // The base class keeps its own mark that a menu is active, and hidePopup clears it; left set,
    // a later click would not open the list. A pick can come through here twice, from itemClicked
    // and from the modal callback.
    hidePopup();
    popupOpen = false;
}

bool ChoiceBox::keyPressed (const juce::KeyPress& key)
{
    if (isPlain (key))
    {
        // Return and Space open the list, while the arrows change the selection in place. Keys
        // with a modifier skip this and go to the base class.
        if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
        {
            showPopup();
            return true;
        }
        if (key == juce::KeyPress::upKey || key == juce::KeyPress::leftKey)
        {
            selectStep (-1);
            return true;
        }
        if (key == juce::KeyPress::downKey || key == juce::KeyPress::rightKey)
        {
            selectStep (1);
            return true;
        }
    }
    return juce::ComboBox::keyPressed (key);
}

void ChoiceBox::selectStep (int step)
{
    const int count = getNumItems();
    const int selected = getSelectedItemIndex();
    if (selected < 0 && step < 0)
        return;

    // Disabled items are stepped over and there is no wrap: with item 2 disabled, a step down from
    // 1 lands on 3, and at either end nothing changes. With nothing selected the index is -1, so a
    // step down starts at the first item.
    for (int index = selected + step; index >= 0 && index < count; index += step)
        if (isItemEnabled (getItemId (index)))
        {
            setSelectedId (getItemId (index), juce::sendNotificationSync);
            return;
        }
}

ChoiceBox::ChoiceList::ChoiceList (ChoiceBox& box)
    : owner (&box),
      focusIndex (box.getSelectedItemIndex())
{
    setTitle (box.getTitle() + " choices");
    setWantsKeyboardFocus (true);
    addAndMakeVisible (viewport);
    // The items are the stops; the viewport only scrolls.
    viewport.setWantsKeyboardFocus (false);
    // A key the focused button does not use travels up to content first; listening there takes the
    // arrows before the viewport can scroll with them.
    content.addKeyListener (this);
    viewport.setScrollBarsShown (true, false, false, false);
    // The false leaves ownership of content with this list, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);

    for (int i = 0; i < box.getNumItems(); ++i)
    {
        const int id = box.getItemId (i);
        auto button = std::make_unique<juce::TextButton> (box.getItemText (i));
        button->setComponentID ("choice");
        button->setWantsKeyboardFocus (true);
        button->setEnabled (box.isItemEnabled (id));
        button->setToggleState (id == box.getSelectedId(), juce::dontSendNotification);
        button->setColour (juce::TextButton::buttonOnColourId, yellow);
        button->onClick = [this, id] { itemClicked (id); };
        content.addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    const int count = (int) buttons.size();
    // Nine items need 324 pixels and fit; from ten on the height stays at 348 and the list
    // scrolls. The margins come on top.
    setSize (juce::jmax (box.getWidth(), 210), juce::jmin (rowHeight * count, 348) + 2 * listMargin);

    // With nothing selected the list itself takes the keys until an item has the focus.
    juce::MessageManager::callAsync ([list = juce::Component::SafePointer<ChoiceList> (this)] {
        // A component can take the focus only once it is on screen, which the list is not during
        // its constructor. The list may also be gone before this message runs.
        if (list == nullptr)
            return;
        if (list->focusIndex >= 0 && list->focusIndex < (int) list->buttons.size())
            list->focusButton (list->focusIndex);
        else
            list->grabKeyboardFocus();
    });
}

ChoiceBox::ChoiceList::~ChoiceList()
{
    content.removeKeyListener (this);
}

void ChoiceBox::ChoiceList::resized()
{
    viewport.setBounds (listMargin, listMargin, juce::jmax (getWidth() - 2 * listMargin, 0),
                        juce::jmax (getHeight() - 2 * listMargin, 0));
    // Keeps 14 pixels free at the right for the scroll bar; the 15 keeps the width at 1 or more.
    content.setSize (juce::jmax (viewport.getWidth(), 15) - 14, rowHeight * (int) buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (0, rowHeight * (int) i, content.getWidth(), rowHeight);
}

bool ChoiceBox::ChoiceList::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return keyPressed (key);
}

bool ChoiceBox::ChoiceList::keyPressed (const juce::KeyPress& key)
{
    if (! isPlain (key))
        return false;

    // The focus may have moved by mouse or Tab since the last arrow key.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i]->hasKeyboardFocus (false))
            focusIndex = (int) i;

    int step = 0;
    if (key == juce::KeyPress::upKey)
        step = -1;
    else if (key == juce::KeyPress::downKey)
        step = 1;
    else if (key == juce::KeyPress::spaceKey && focusIndex >= 0 && buttons[(size_t) focusIndex]->isEnabled())
    {
        // triggerClick only posts the click, so itemClicked closes the list after this key has
        // been handled. Return is not taken here, since a focused button answers it itself.
        buttons[(size_t) focusIndex]->triggerClick();
        return true;
    }
    else
        return false;

    for (int index = focusIndex + step; index >= 0 && index < (int) buttons.size(); index += step)
        if (buttons[(size_t) index]->isEnabled())
        {
            focusIndex = index;
            focusButton (index);
            break;
        }
    // An arrow counts as handled even at the end of the list, so it goes no further up.
    return true;
}

void ChoiceBox::ChoiceList::focusButton (int index)
{
    // The index must be valid; both callers check it first.
    auto& button = *buttons[(size_t) index];
    button.grabKeyboardFocus();
    scrollIntoView (viewport, button);
}

void ChoiceBox::ChoiceList::itemClicked (int itemId)
{
    if (auto* box = owner.getComponent())
    {
        // The box is marked closed before the selection is sent, so a listener that runs inside
        // setSelectedId already finds it closed and can open it again.
        box->popupClosed();
        // ID 0 means no selection in a combo box, so it is not passed on as a pick.
        if (itemId != 0)
            box->setSelectedId (itemId, juce::sendNotificationSync);
    }
    if (auto* callOut = findParentComponentOfClass<juce::CallOutBox>())
        callOut->dismiss();
}

namespace
{
juce::Rectangle<int> areaInTopLevel (juce::Component& box)
{
    // The call-out is a child of the top-level component, so the area it points at has to be in
    // that component's coordinates.
    auto* top = box.getTopLevelComponent();
    return top->getLocalArea (&box, box.getLocalBounds());
}
}

ChoiceBox::Popup::Popup (ChoiceBox& box)
    : list (box),
      callOut (list, areaInTopLevel (box), box.getTopLevelComponent())
{
    // A click outside closes the list and does not also press the control beneath it.
    callOut.setDismissalMouseClicksAreAlwaysConsumed (true);
    // Runs once the call-out stops being modal, whether by a pick or a dismissal. self is only
    // compared, never followed, because that Popup may already be deleted. The closing false keeps
    // the modal manager from deleting the call-out, which belongs to the Popup.
    callOut.enterModalState (true, juce::ModalCallbackFunction::create ([self = this, owner = juce::Component::SafePointer<ChoiceBox> (&box)] (int) {
                                 auto* b = owner.getComponent();
                                 // A newer popup may have replaced the one that registered this callback.
                                 if (b == nullptr || b->popup.get() != self)
                                     return;
                                 // For a dismissal without a pick, this is where the box is marked
                                 // closed.
                                 b->popupClosed();
                                 b->popup.reset();
                                 // The focused item went with the list; the keyboard stays on this box.
                                 if (b->isShowing() && b->isEnabled() && ! b->isCurrentlyBlockedByAnotherModalComponent())
                                     b->grabKeyboardFocus();
                             }),
                             false);
}
}
