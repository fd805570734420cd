#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct _XDisplay;

namespace VekoTest
{
// Keys and clicks as a user makes them: the X server's XTest extension sends
// them to the window that has the X focus, or to the one under the pointer.
// Each call returns once the server has sent them on.
class FakeInput
{
public:
    FakeInput();
    ~FakeInput();

    bool open() const { return display != nullptr; }

    // Keys by their X names ("Escape", "F4", "Alt_L", "space", "c").
    void press (const char* key);
    // With Shift held ("Tab": Shift+Tab).
    void pressShifted (const char* key);
    // Types text of printable ASCII characters, with Shift where a character needs it.
    void type (const juce::String& text);
    void down (const char* key);
    void up (const char* key);

    // The first mouse button, pressed and released at a point on the screen.
    void click (juce::Point<int> at);

    // Gives the X focus to a small window of this connection's own, which a
    // window manager leaves alone: keys then reach no window of the tool's.
    // The window goes with this object.
    void focusElsewhere();
    // That window (made on the first call).
    unsigned long elsewhereWindow();

    // Gives the X focus to a window, as a window manager does when the user
    // comes back to it.
    void focusOn (void* nativeWindow);

    // The window that has the X focus now.
    unsigned long focusedWindow();

    // Whether a window asks for the user's attention: its urgency hint, or the
    // window manager's demands-attention state.
    bool asksForAttention (void* nativeWindow);

    // Where a window is on the screen, as the X server has it.
    juce::Point<int> placeOf (void* nativeWindow);

    // Whether the window has the X focus, the window keys are sent to. Asked
    // on this connection, so a wait that asks on every pass makes no round
    // trip on the tool's own.
    bool hasFocus (void* nativeWindow);

    // Whether a window manager runs on the display.
    bool windowManagerRuns();

    // True when a column near the control's left edge shows the focus ring's
    // colour over the middle half of its height, on the screen.
    bool showsRing (const juce::Component& control, juce::Colour ring);

private:
    void key (const char* name, bool pressed);

    _XDisplay* display;
    unsigned long elsewhere = 0;

    JUCE_DECLARE_NON_COPYABLE (FakeInput)
};
}
