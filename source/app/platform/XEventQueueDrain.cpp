// The framework's X declarations: this file is compiled without the shared
// precompiled header, which includes the framework without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/XEventQueueDrain.h"

namespace VekoConfig
{
XEventQueueDrain::XEventQueueDrain (juce::Component& windowToWatch)
    : window (windowToWatch), vBlank (&windowToWatch, [this] { handOnWaitingEvents(); })
{
}

XEventQueueDrain::~XEventQueueDrain()
{
    if (sender != nullptr)
        juce::X11Symbols::getInstance()->xCloseDisplay (sender);
}

void XEventQueueDrain::handOnWaitingEvents()
{
    // The framework's own connection: its queue is the one that holds the events.
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;
    auto* peer = window.getPeer();
    if (display == nullptr || peer == nullptr)
        return;

    auto& x = *juce::X11Symbols::getInstance();
    // Only what Xlib already holds: no read, no round trip.
    if (x.xEventsQueued (display, QueuedAlready) == 0)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (sender == nullptr && (! lastOpenAttemptMs.has_value() || now - *lastOpenAttemptMs >= 1000.0))
    {
        lastOpenAttemptMs = now;
        sender = x.xOpenDisplay (DisplayString (display));
        // A type of our own: the framework ignores a client message it does not
        // know, while one with no type can match a protocol atom the display lacks.
        if (sender != nullptr)
            wakeType = x.xInternAtom (sender, "_VEKO_WAKE", False);
    }
    if (sender == nullptr)
        return;

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = (::Window) peer->getNativeHandle();
    wake.xclient.message_type = (Atom) wakeType;
    wake.xclient.format = 32;
    // With no event mask the server gives it to the window's creator: the framework.
    x.xSendEvent (sender, wake.xclient.window, False, NoEventMask, &wake);
    x.xFlush (sender);
}
}
