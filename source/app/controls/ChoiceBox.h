#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace VekoConfig
{
// The drop-down of every field that takes one value from a list. Its popup is
// a scrolling column of item buttons in a modal call-out pointing at the box;
// disabled items show but can be chosen neither by click nor by arrow key.
class ChoiceBox : public juce::ComboBox
{
public:
    class ChoiceList;
    class Popup;

    ChoiceBox();
    ~ChoiceBox() override;

    void showPopup() override;
    bool keyPressed (const juce::KeyPress& key) override;

    // True from the request of a popup until it closes.
    bool isPopupOpen() const noexcept { return popupOpen; }

    // The list shown while the popup is open, else null.
    ChoiceList* getPopupList() const noexcept;

private:
    void selectStep (int step);
    void popupClosed();

    std::unique_ptr<Popup> popup;
    bool popupOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceBox)
};

// The keys of the open list: Up and Down move the focus to the next enabled
// item, Return and Space choose the focused one. They reach the list from the
// focused item before the viewport, which would scroll instead.
class ChoiceBox::ChoiceList : public juce::Component,
                              private juce::KeyListener
{
public:
    explicit ChoiceList (ChoiceBox& box);
    ~ChoiceList() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    const std::vector<std::unique_ptr<juce::TextButton>>& getButtons() const noexcept { return buttons; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    int getFocusIndex() const noexcept { return focusIndex; }

private:
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void focusButton (int index);
    void itemClicked (int itemId);

    juce::Component::SafePointer<ChoiceBox> owner;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    int focusIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceList)
};

// The open popup: the list and the call-out showing it, destroyed call-out first.
class ChoiceBox::Popup
{
public:
    explicit Popup (ChoiceBox& box);

    ChoiceList list;
    juce::CallOutBox callOut;
};
}
