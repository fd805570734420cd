#include "window/MainComponent.h"

#include "platform/Attention.h"
#include "platform/FileDialogs.h"

#include <limits>
#include <utility>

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
        // The window's focus came back. Where the framework picked a control
        // on its own (of its memory, else the first), the user's is the last
        // one they had; a control the user clicked to come back keeps it.
        if (std::exchange (keyboardAway, false))
        {
            auto* top = getTopLevelComponent();
            auto* memory = getPeer()->getLastFocusedSubcomponent();
            const bool frameworkChose = focused == memory || (memory == top && focused == juce::KeyboardFocusTraverser().getDefaultComponent (top));
            if (frameworkChose && focused != lastFocus.getComponent() && lastFocus != nullptr)
            {
                placedFocus = focused;
                restoreFocus();
                return;
            }
        }
        if (focused != placedFocus.getComponent())
        {
            lastFocus = focused;
            // A part that goes when its edit ends (a slider's text box) leaves
            // the focus to the control it belongs to.
            lastFocusHolder = nullptr;
            for (auto* c = focused->getParentComponent(); c != nullptr && c != this && lastFocusHolder == nullptr; c = c->getParentComponent())
                if (c->getWantsKeyboardFocus())
                    lastFocusHolder = c;
            placedFocus = nullptr;
            focusOwed = false;
        }
        return;
    }

    auto* peer = getPeer();
    const bool inWindow = focused != nullptr && getTopLevelComponent()->isParentOf (focused);
    if (peer == nullptr)
        return;
    // Back in a box of the window: its close brings the focus back here.
    if (inWindow)
    {
        if (peer->isFocused())
            keyboardAway = false;
        return;
    }
    if (! peer->isFocused())
    {
        keyboardAway = true;
        return;
    }
    // A focused control that was disabled, hidden or deleted leaves the focus
    // to nothing; the window takes it back while it has the keyboard.
    if (focused == nullptr)
        restoreFocus();
}

void MainComponent::restoreFocus()
{
    // Away, the user's keys belong to another program; back, the framework's
    // focus event brings this here again.
    if (tearingDown || ! isShowing() || modalBoxOpen() || ! noChoicePopupOpen() || keyboardAway)
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (lastFocus == nullptr)
        lastFocus = lastFocusHolder.getComponent();
    if (auto* opener = lastFocus.getComponent(); canTakeFocus (opener))
    {
        focusOwed = false;
        placedFocus = nullptr;
        if (! opener->hasKeyboardFocus (false))
            focusNowOrWhenUserIsHere (*opener);
        return;
    }
    // Disabled while work runs, or until a written device is back from its
    // restart and identified afresh: it gets the focus back once it is enabled
    // again (focusBackWhenEnabled), also from a control the framework chose
    // when the keyboard came back meanwhile.
    auto* opener = lastFocus.getComponent();
    const bool working = busy || processing || pollInFlight || lastPollMs < 0 || restartPollsLeft > 0;
    if (opener != nullptr && opener->isShowing() && working)
    {
        focusOwed = true;
        return;
    }
    if (isParentOf (focused) && canTakeFocus (focused))
        return;

    // No control of the user's to go back to: the control the focus was put
    // on, which the user has been on since, keeps it.
    if (auto* placed = placedFocus.getComponent(); opener == nullptr && canTakeFocus (placed))
    {
        focusNowOrWhenUserIsHere (*placed);
        return;
    }

    // The opener is gone or stays disabled: its nearest neighbour on the page,
    // else the page's first control, else the footer.
    focusOwed = false;
    juce::Component* target = opener != nullptr && opener->isShowing() ? nearestControl (*opener) : nullptr;
    if (target == nullptr)
        target = firstControl (pageHolder, true);
    for (auto* button : { &loadButton, &applyButton })
        if (target == nullptr && canTakeFocus (button))
            target = button;
    if (target == nullptr)
        target = firstControl (*this, true);
    if (target != nullptr)
    {
        placedFocus = target;
        focusNowOrWhenUserIsHere (*target);
    }
}

void MainComponent::focusBackWhenEnabled()
{
    // Only while the focus is nowhere or where restoreFocus put it: a focus
    // the user moved meanwhile stays.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focusOwed && (focused == nullptr || focused == placedFocus.getComponent()))
        restoreFocus();
}

juce::Component* MainComponent::nearestControl (juce::Component& lost)
{
    // Within the page the control is on, or within the window.
    auto& within = pageHolder.isParentOf (&lost) ? pageHolder : static_cast<juce::Component&> (*this);
    const auto place = within.getLocalArea (&lost, lost.getLocalBounds());
    juce::Component* nearest = nullptr;
    int best = std::numeric_limits<int>::max();
    for (auto* c : juce::KeyboardFocusTraverser().getAllComponents (&within))
    {
        if (! canTakeFocus (c))
            continue;
        const auto area = within.getLocalArea (c, c->getLocalBounds());
        const int dx = juce::jmax (0, area.getX() - place.getRight(), place.getX() - area.getRight());
        const int dy = juce::jmax (0, area.getY() - place.getBottom(), place.getY() - area.getBottom());
        if (const int distance = dx * dx + dy * dy; distance < best)
        {
            best = distance;
            nearest = c;
        }
    }
    return nearest;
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
