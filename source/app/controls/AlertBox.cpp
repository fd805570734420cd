#include "controls/AlertBox.h"

#include "controls/Palette.h"
#include "platform/Attention.h"
#include "platform/HeldModifiers.h"

namespace VekoConfig
{
namespace
{
// Breaks each word wider than room (a long web address) where it reaches the
// edge, so that the whole of it shows on lines of its own.
juce::String breakLongWords (const juce::String& text, const juce::Font& font, float room)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    float word = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == ' ' || c == '\n')
        {
            word = 0;
            result << juce::String::charToString (c);
            continue;
        }
        const auto width = font.getStringWidthFloat (juce::String::charToString (c));
        if (word > 0 && word + width > room)
        {
            result << "\n";
            word = 0;
        }
        word += width;
        result << juce::String::charToString (c);
    }
    return result;
}
}

AlertBox::AlertBox (const juce::String& title, const juce::String& messageText, const juce::StringArray& buttons,
                    int defaultAnswer, juce::MessageBoxIconType icon, juce::Component* hostComponent)
    : juce::AlertWindow (title, messageText, icon, hostComponent),
      message (messageText),
      host (hostComponent),
      defaultIndex (juce::jlimit (0, juce::jmax (0, buttons.size() - 1), defaultAnswer))
{
    for (int i = 0; i < buttons.size(); ++i)
    {
        // No shortcut keys: the framework's would give each button its first letter.
        addButton (buttons[i], i + 1 < buttons.size() ? i + 1 : 0);
        for (auto* child : getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && std::find (answers.begin(), answers.end(), button) == answers.end())
                answers.push_back (button);
        answers.back()->addKeyListener (this);
    }
    if (auto* button = defaultButton())
    {
        button->setColour (juce::TextButton::buttonColourId, yellow);
        button->setColour (juce::TextButton::textColourOffId, ink);
    }
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
}

AlertBox::~AlertBox()
{
    for (auto* button : answers)
        button->removeKeyListener (this);
    for (auto& part : customParts)
        if (part != nullptr)
            part->removeKeyListener (this);
}

juce::TextButton* AlertBox::defaultButton() const
{
    return answers.empty() ? nullptr : answers[(size_t) defaultIndex];
}

void AlertBox::listenForKeys (juce::Component& component)
{
    component.addKeyListener (this);
    customParts.emplace_back (&component);
}

void AlertBox::placeInHost()
{
    // Inside the window rather than a window of its own: a window manager
    // would place it as it likes, and without one the desktop window that
    // closes leaves its image behind until something repaints there.
    auto* window = host != nullptr ? host->getTopLevelComponent() : nullptr;
    if (window == nullptr)
        return;
    removeFromDesktop();
    window->addChildComponent (this);
    fitIntoParent();
}

void AlertBox::open (std::function<void (int)> onResult, bool deleteWhenDismissed)
{
    focusBefore = juce::Component::getCurrentlyFocusedComponent();
    // Opened while the user is in another program, the box leaves the keyboard
    // there and waits for the user.
    const bool keyboard = toolHasKeyboard();
    enterModalState (keyboard,
                     juce::ModalCallbackFunction::create ([self = juce::Component::SafePointer<AlertBox> (this), before = focusBefore,
                                                           callback = std::move (onResult)] (int result) {
                         // Back to where the user was, unless another box took over.
                         if (auto* control = before.getComponent();
                             control != nullptr && control->isShowing() && control->isEnabled()
                             && control->getWantsKeyboardFocus() && ! control->isCurrentlyBlockedByAnotherModalComponent())
                             focusNowOrWhenUserIsHere (*control);
                         // Else the focus leaves the box before it goes, so that the
                         // framework hands it to no control of its own choosing.
                         else if (self != nullptr && self->hasKeyboardFocus (true))
                             juce::Component::unfocusAllComponents();
                         if (callback)
                             callback (result);
                     }),
                     deleteWhenDismissed);
    auto* button = defaultButton();
    if (keyboard && button != nullptr)
        button->grabKeyboardFocus();
    else if (! keyboard)
    {
        askForAttention (*this);
        if (button != nullptr)
            focusWhenUserIsHere (*button);
    }
}

void AlertBox::visibilityChanged()
{
    // The framework brings a window that shows to the front with the keyboard.
    if (toolHasKeyboard())
        juce::AlertWindow::visibilityChanged();
    else if (isShowing())
        toFront (false);
}

bool AlertBox::keyPressed (const juce::KeyPress& key)
{
    return keyPressed (key, this);
}

bool AlertBox::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // Held, not as the framework believes: a stale Alt must not block Escape.
    if (heldModifiers (key).isAnyModifierKeyDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        exitModalState (0);
        return true;
    }

    // Space is the box's ButtonKeys'.
    if (key.isKeyCode (juce::KeyPress::spaceKey))
        return false;

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        auto* target = dynamic_cast<juce::Button*> (origin);
        if (target == nullptr || std::find (answers.begin(), answers.end(), origin) == answers.end())
            target = defaultButton();
        if (target != nullptr)
            target->triggerClick();
        return true;
    }
    return false;
}

void AlertBox::parentSizeChanged()
{
    fitIntoParent();
}

void AlertBox::paint (juce::Graphics& g)
{
    if (wrapped.has_value())
        getLookAndFeel().drawAlertBox (g, *this, getLocalBounds(), *wrapped);
    else
        juce::AlertWindow::paint (g);
}

void AlertBox::fitIntoParent()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // The framework's width, made against the parent, at most the parent less
    // a margin; the text wraps to what is left beside the icon.
    lookAndFeelChanged();
    auto& lf = getLookAndFeel();
    const auto room = parent->getLocalBounds().reduced (margin);
    const int left = textLeft (getAlertType());
    // Wider for a word that cannot wrap (a web address), as far as the host allows.
    int longestWord = 0;
    for (const auto& word : juce::StringArray::fromTokens (message, " \n", ""))
        longestWord = juce::jmax (longestWord, juce::roundToInt (std::ceil (lf.getAlertWindowMessageFont().getStringWidthFloat (word))));
    const int width = juce::jmin (juce::jmax (getWidth(), left + longestWord + margin), room.getWidth());

    const auto textRoom = (float) juce::jmax (1, width - left - margin);
    juce::AttributedString text;
    text.append (getName(), lf.getAlertWindowTitleFont());
    if (message.isNotEmpty())
        text.append ("\n\n" + breakLongWords (message, lf.getAlertWindowMessageFont(), textRoom - 1.0f), lf.getAlertWindowMessageFont());
    text.setColour (findColour (juce::AlertWindow::textColourId));
    text.setJustification (getAlertType() == juce::MessageBoxIconType::NoIcon ? juce::Justification::centredTop
                                                                              : juce::Justification::topLeft);
    juce::TextLayout layout;
    layout.createLayout (text, textRoom);
    wrapped = std::move (layout);

    int y = textTop + (int) std::ceil (wrapped->getHeight()) + 16;
    for (auto& part : customParts)
    {
        if (part == nullptr)
            continue;
        part->setBounds (left, y, juce::jmin (part->getWidth(), width - left - margin), part->getHeight());
        y += part->getHeight() + 10;
    }

    const int buttonHeight = lf.getAlertWindowButtonHeight();
    const int height = juce::jmin (room.getHeight(), y + 4 + buttonHeight + 16);
    setSize (width, height);

    const int gap = 16;
    int rowWidth = -gap;
    for (auto* button : answers)
        rowWidth += button->getWidth() + gap;
    int x = (width - rowWidth) / 2;
    for (auto* button : answers)
    {
        button->setTopLeftPosition (x, height - 16 - button->getHeight());
        x += button->getWidth() + gap;
    }

    setCentrePosition (parent->getLocalBounds().getCentre());
}
}
