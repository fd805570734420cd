/*
 * Acts on an X display as a user would and reads back what the server holds about focus, position,
 * urgency and pixels. The object keeps one connection of its own from construction to destruction,
 * and the methods send their requests over it. The input methods queue XTest events and end with
 * XSync, so the server has processed them when the call returns; the queries wait for their own
 * replies. The methods use the connection without testing it, so a caller asks open() first.
 */
#include "support/FakeInput.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace VekoTest
{
// A null name makes Xlib take the display from the DISPLAY variable. A failed connection leaves
// the pointer null, which open() reports.
FakeInput::FakeInput() : display (XOpenDisplay (nullptr)) {}

FakeInput::~FakeInput()
{
    if (display == nullptr)
        return;
    // Zero means elsewhereWindow() was never called, so there is no window to destroy.
    if (elsewhere != 0)
        XDestroyWindow (display, elsewhere);
    XCloseDisplay (display);
}

void FakeInput::key (const char* name, bool pressed)
{
    // XTest sends keycodes, not characters, so the name goes through its keysym to the key that
    // carries it in the current keymap. An unknown name or a keysym on no key gives 0.
    const auto code = XKeysymToKeycode (display, XStringToKeysym (name));
    jassert (code != 0);
    XTestFakeKeyEvent (display, code, pressed ? True : False, 0);
    XSync (display, False);
}

void FakeInput::down (const char* name)
{
    key (name, true);
}

void FakeInput::up (const char* name)
{
    key (name, false);
}

void FakeInput::press (const char* name)
{
    key (name, true);
    key (name, false);
}

void FakeInput::pressShifted (const char* name)
{
    key ("Shift_L", true);
    press (name);
    key ("Shift_L", false);
}

void FakeInput::type (const juce::String& text)
{
    for (const auto c : text)
    {
        jassert (c >= 0x20 && c < 0x7f);
        // Printable ASCII keysyms are the characters' own codes.
        const auto symbol = (KeySym) c;
        const auto code = XKeysymToKeycode (display, symbol);
        jassert (code != 0);
        // Level 0 is what the key gives without Shift. For 'a' it is 'a' itself, so no Shift is
        // sent; 'A' has the same keycode, whose level 0 is 'a', so Shift is held.
        const bool shifted = XkbKeycodeToKeysym (display, code, 0, 0) != symbol;
        const auto shift = XKeysymToKeycode (display, XStringToKeysym ("Shift_L"));
        if (shifted)
            XTestFakeKeyEvent (display, shift, True, 0);
        XTestFakeKeyEvent (display, code, True, 0);
        XTestFakeKeyEvent (display, code, False, 0);
        if (shifted)
            XTestFakeKeyEvent (display, shift, False, 0);
        XSync (display, False);
    }
}

void FakeInput::click (juce::Point<int> at)
{
    // The pointer has to move first, because the server sends the button events to whatever lies
    // under it. Screen -1 means the screen the pointer is already on.
    XTestFakeMotionEvent (display, -1, at.x, at.y, 0);
    XTestFakeButtonEvent (display, 1, True, 0);
    XTestFakeButtonEvent (display, 1, False, 0);
    XSync (display, False);
}

unsigned long FakeInput::elsewhereWindow()
{
    if (elsewhere == 0)
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        elsewhere = XCreateWindow (display, DefaultRootWindow (display), 0, 0, 8, 8, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &attributes);
        // XSetInputFocus fails with BadMatch on a window that is not viewable, so the window is
        // mapped here, before focusElsewhere() uses it.
        XMapWindow (display, elsewhere);
        XSync (display, False);
    }
    return elsewhere;
}

void FakeInput::focusElsewhere()
{
    XSetInputFocus (display, elsewhereWindow(), RevertToPointerRoot, CurrentTime);
    XSync (display, False);
}

void FakeInput::focusOn (void* nativeWindow)
{
    XSetInputFocus (display, (Window) nativeWindow, RevertToPointerRoot, CurrentTime);
    XSync (display, False);
}

unsigned long FakeInput::focusedWindow()
{
    Window window = 0;
    int revert = 0;
    // The server may also answer None (0) or PointerRoot (1), which are not windows.
    XGetInputFocus (display, &window, &revert);
    return window;
}

bool FakeInput::asksForAttention (void* nativeWindow)
{
    bool urgent = false;
    if (auto* hints = XGetWMHints (display, (Window) nativeWindow))
    {
        urgent = (hints->flags & XUrgencyHint) != 0;
        XFree (hints);
    }

    const auto state = XInternAtom (display, "_NET_WM_STATE", False);
    const auto demands = XInternAtom (display, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for up to 32 atoms. A window without the property still gives Success, but with null
    // data, hence the second test.
    if (XGetWindowProperty (display, (Window) nativeWindow, state, 0, 32, False, XA_ATOM, &type, &format, &items, &after, &data)
            == Success
        && data != nullptr)
    {
        // Xlib hands out 32-bit property items as longs, the size of Atom, so the cast holds on
        // 64-bit systems too.
        const auto* atoms = reinterpret_cast<const Atom*> (data);
        for (unsigned long i = 0; i < items; ++i)
            urgent = urgent || atoms[i] == demands;
    }
    if (data != nullptr)
        XFree (data);
    return urgent;
}

juce::Point<int> FakeInput::placeOf (void* nativeWindow)
{
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's own origin, so a frame added by a window manager is not counted.
    XTranslateCoordinates (display, (Window) nativeWindow, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y };
}

bool FakeInput::hasFocus (void* nativeWindow)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);
    return focus == (Window) nativeWindow;
}

bool FakeInput::windowManagerRuns()
{
    const auto property = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty (display, DefaultRootWindow (display), property, 0, 1, False, XA_WINDOW, &type,
                                           &format, &items, &after, &data)
                           == Success
                       && items == 1;
    if (data != nullptr)
        XFree (data);
    return found;
}

bool FakeInput::showsRing (const juce::Component& control, juce::Colour ring)
{
    const auto area = control.getScreenBounds();
    // Reads the root window, so whatever covers the control is in the image too. The area has to
    // lie wholly on the screen, or the server answers with BadMatch.
    auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                             (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    // Alpha is dropped, since the comparison below uses only the low 24 bits of each pixel.
    const auto wanted = (unsigned long) (ring.getARGB() & 0xffffff);
    bool found = false;
    for (int x = 0; x < juce::jmin (24, area.getWidth()) && ! found; ++x)
    {
        // A column is assumed to match until one pixel differs. With a height of 40, rows 10 to 29
        // must all have the colour.
        found = true;
        for (int y = area.getHeight() / 4; y < area.getHeight() * 3 / 4 && found; ++y)
            found = (XGetPixel (image, x, y) & 0xffffff) == wanted;
    }
    XDestroyImage (image);
    return found;
}
}
