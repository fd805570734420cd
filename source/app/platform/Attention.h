#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VekoConfig
{
// Whether the tool may take the keyboard. The framework's own focus grab
// passes the server no time stamp, which the server always obeys: a box that
// grabbed the focus while the user types in another program would take the
// next Return meant for it. So nothing of the tool grabs the focus unless one
// of the tool's windows holds it already.

// One of the tool's windows holds the X input focus, as the server has it now.
bool toolHasKeyboard();

// Asks the desktop to draw the user's eye to the window (the urgency hint and
// the window manager's demands-attention state), until the user is back in it.
void askForAttention (juce::Component& window);

// Gives the component the focus once the user is back in its window and the
// framework has handed that window its focus again (a check every 100 ms).
// A later call replaces the earlier; a component gone or unable to take the
// focus by then ends the wait.
void focusWhenUserIsHere (juce::Component& component);

// Asks the window manager not to give a window of the tool the keyboard when
// it first shows (its user time 0, before it is mapped).
void showWithoutKeyboard (juce::Component& window);

// A window of the tool that goes while it holds the keyboard hands it to the
// window it was opened over first: once it is gone, the keyboard would belong
// to no window of the tool without a window manager. That window's focus rule
// then gives it to the control the user acted on.
void handKeyboardBack (juce::Component& going, juce::Component* to);

// The component takes the focus now if the tool has the keyboard, else once
// the user is back.
void focusNowOrWhenUserIsHere (juce::Component& component);
}
