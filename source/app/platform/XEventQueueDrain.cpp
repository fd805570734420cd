// The framework's X declarations: this file is compiled without the shared
// precompiled header, which includes the framework without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/XEventQueueDrain.h"

namespace VekoConfig
{
namespace
{
// How long a stranded key may wait: well under what a user notices.
constexpr int checkIntervalMs = 20;
}

XEventQueueDrain::XEventQueueDrain()
{
    startTimer (checkIntervalMs);
}

XEventQueueDrain::~XEventQueueDrain()
{
    stopTimer();
}

void XEventQueueDrain::timerCallback()
{
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    auto& x = *juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what Xlib already holds: no read, no round trip.
        queued = x.xEventsQueued (display, QueuedAlready);
    }
    // The same handler the socket would have woken, which reads until the queue is empty.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x.xConnectionNumber (display));
}
}
