#include "controls/ButtonKeys.h"

#include "platform/HeldModifiers.h"

namespace VekoConfig
{
namespace
{
bool spaceHeld()
{
    return juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey) || spaceHeldOnServer();
}
}

ButtonKeys::ButtonKeys (juce::Component& owner) : root (owner), armed (! spaceHeld())
{
    root.addKeyListener (this);
}

ButtonKeys::~ButtonKeys()
{
    root.removeKeyListener (this);
}

juce::Button* ButtonKeys::focusedButton() const
{
    auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
    if (button == nullptr || ! root.isParentOf (button) || ! button->isEnabled()
        || button->isCurrentlyBlockedByAnotherModalComponent())
        return nullptr;
    return button;
}

bool ButtonKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! key.isKeyCode (juce::KeyPress::spaceKey) || heldModifiers (key).isAnyModifierKeyDown())
        return false;

    auto* button = focusedButton();
    if (button == nullptr)
        return false;
    // The key's repeats, and a press from before this opened, do nothing.
    if (! armed || pressed == button)
        return true;

    release();
    pressed = button;
    button->setState (juce::Button::buttonDown);
    return true;
}

bool ButtonKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // The framework takes a repeat's release for the real one when the
    // repeated press is not yet in Xlib's queue: the server knows better.
    if (isKeyDown || spaceHeld())
        return false;

    armed = true;
    if (pressed == nullptr)
        return false;

    auto* button = pressed.getComponent();
    release();
    // Only the button the key went down on, still the focused one.
    if (button != focusedButton())
        return false;
    button->triggerClick();
    return true;
}

void ButtonKeys::release()
{
    if (auto* button = pressed.getComponent())
        button->setState (juce::Button::buttonNormal);
    pressed = nullptr;
}
}
