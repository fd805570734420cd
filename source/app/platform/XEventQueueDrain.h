#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// Xlib's connection type, without Xlib's macros.
struct _XDisplay;

namespace VekoConfig
{
// Hands on X events that wait in Xlib's queue. The framework reads the X
// connection only when its socket has data; a round trip made anywhere else on
// the message thread (a mouse position, a focus check) reads the events that
// arrived before its reply into Xlib's queue, where they stay until more bytes
// come. A key pressed on an idle window then goes unanswered until the next
// key or pointer move.
//
// Checked on the window's vertical blank, a wake-up its peer has anyway, so
// that an idle window costs nothing more. When events wait, a message to the
// window gives the socket data, and the framework reads the whole queue.
class XEventQueueDrain
{
public:
    explicit XEventQueueDrain (juce::Component& window);
    ~XEventQueueDrain();

private:
    void handOnWaitingEvents();

    juce::Component& window;
    // A connection of our own that only sends the message: a flush on the
    // framework's connection reads its socket, and could take the message
    // in before the framework looks.
    _XDisplay* sender = nullptr;
    // A server at its client limit refuses the connection: it is asked for
    // again, at most once a second, for as long as events are stranded.
    std::optional<double> lastOpenAttemptMs;
    unsigned long wakeType = 0;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueDrain)
};
}
