#pragma once

#include <juce_events/juce_events.h>

namespace VekoConfig
{
// Hands on X events that wait in Xlib's queue. The framework reads the X
// connection only when its socket has data; a round trip made anywhere else on
// the message thread (a mouse position, a focus check) reads the events that
// arrived before its reply into Xlib's queue, where they stay until more bytes
// come. A key pressed on an idle window then goes unanswered until the next
// key or pointer move. Checked on the message thread while it exists.
class XEventQueueDrain : private juce::Timer
{
public:
    XEventQueueDrain();
    ~XEventQueueDrain() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueDrain)
};
}
