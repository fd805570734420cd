#include "window/MainComponent.h"

#include "platform/FileDialogs.h"

namespace VekoConfig
{
namespace
{
bool canTakeFocus (const juce::Component* c)
{
    return c != nullptr && c->isShowing() && c->isEnabled() && c->getWantsKeyboardFocus()
           && ! c->isCurrentlyBlockedByAnotherModalComponent();
}
}

void MainComponent::parentHierarchyChanged()
{
    // Where nothing has the focus, keys go to the top-level window alone.
    auto* top = getTopLevelComponent();
    if (top == keysFrom.getComponent())
        return;
    if (auto* old = keysFrom.getComponent(); old != nullptr && old != this)
        old->removeKeyListener (this);
    keysFrom = top;
    if (top != this)
        top->addKeyListener (this);
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    // The framework's controls repaint for neither the gain nor the loss of the
    // focus; their ring must follow it.
    if (auto* previous = ringShown.getComponent())
        previous->repaint();
    ringShown = focused != nullptr && isParentOf (focused) ? focused : nullptr;
    if (auto* now = ringShown.getComponent())
        now->repaint();

    if (focused != nullptr && isParentOf (focused))
    {
        if (focused != placedFocus.getComponent())
            lastFocus = focused;
        placedFocus = nullptr;
        return;
    }

    // A focused control that was disabled, hidden or deleted leaves the focus
    // to nothing; the window takes it back while it has the keyboard.
    auto* peer = getPeer();
    if (focused == nullptr && peer != nullptr && peer->isFocused())
        restoreFocus();
}

void MainComponent::restoreFocus()
{
    if (tearingDown || ! isShowing() || modalBoxOpen() || ! noChoicePopupOpen())
        return;

    if (auto* opener = lastFocus.getComponent(); canTakeFocus (opener))
    {
        if (! opener->hasKeyboardFocus (false))
            opener->grabKeyboardFocus();
        return;
    }
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); isParentOf (focused) && canTakeFocus (focused))
        return;

    // The opener is gone or still disabled: the page the user is on, else the footer.
    juce::Component* target = firstControl (pageHolder, true);
    for (auto* button : { &loadButton, &applyButton })
        if (target == nullptr && canTakeFocus (button))
            target = button;
    if (target == nullptr)
        target = firstControl (*this, true);
    if (target != nullptr)
    {
        placedFocus = target;
        target->grabKeyboardFocus();
    }
}

juce::Component* MainComponent::firstControl (juce::Component& within, bool forward)
{
    const auto controls = juce::KeyboardFocusTraverser().getAllComponents (&within);
    for (size_t i = 0; i < controls.size(); ++i)
        if (auto* c = controls[forward ? i : controls.size() - 1 - i]; canTakeFocus (c))
            return c;
    return nullptr;
}
}
