#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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
// that an idle window costs nothing more. When events wait, a thread of the
// drain's own sends the window a message, which gives the socket data, and the
// framework reads the whole queue.
class XEventQueueDrain
{
public:
    explicit XEventQueueDrain (juce::Component& window);
    ~XEventQueueDrain();

private:
    class Waker;

    void noticeWaitingEvents();

    juce::Component& window;
    std::unique_ptr<Waker> waker;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueDrain)
};
}
