#include "platform/FrameworkDisplay.h"

#include "platform/XEventQueueDrain.h"

#include <atomic>
#include <optional>

namespace VekoConfig
{
namespace
{
// Whether Xlib holds events it has read from the framework's connection. Only
// what it already holds: no read, no round trip.
bool eventsWaiting()
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* display = frameworkDisplay();
    return display != nullptr && juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
}
}

// Sends the wake from outside the message thread. Sent from the message thread
// it arrives just before that thread's next round trip (a timer's, a repaint's),
// which reads it into Xlib's queue with the rest; sent from here a moment
// later, and again while events still wait, one arrives while the message
// thread waits on its socket.
class XEventQueueDrain::Waker final : public juce::Thread
{
public:
    Waker() : Thread ("X event drain") { startThread(); }

    ~Waker() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (-1);
        if (sender != nullptr)
            juce::X11Symbols::getInstance()->xCloseDisplay (sender);
    }

    void wake (::Window target)
    {
        window = target;
        notify();
    }

private:
    // The first wake waits for the message thread to be done with its vertical
    // blank; the rest are spaced so that a burst of events is not flooded.
    static constexpr int firstPauseMs = 2;
    static constexpr int pauseMs = 4;
    // Per notice: the next vertical blank notices again if events still wait.
    static constexpr int wakesPerNotice = 8;

    void run() override
    {
        while (! threadShouldExit())
        {
            // Nothing runs while no events wait.
            wait (-1);
            sleep (firstPauseMs);
            for (int sent = 0; sent < wakesPerNotice && ! threadShouldExit() && eventsWaiting(); ++sent)
            {
                if (! send())
                    break;
                sleep (pauseMs);
            }
        }
    }

    bool send()
    {
        auto& x = *juce::X11Symbols::getInstance();
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (sender == nullptr && (! lastOpenAttemptMs.has_value() || now - *lastOpenAttemptMs >= 1000.0))
        {
            lastOpenAttemptMs = now;
            juce::String name;
            {
                const juce::XWindowSystemUtilities::ScopedXLock lock;
                if (auto* display = frameworkDisplay(); display != nullptr)
                    name = DisplayString (display);
            }
            sender = x.xOpenDisplay (name.toRawUTF8());
            // A type of our own: the framework ignores a client message it does not
            // know, while one with no type can match a protocol atom the display lacks.
            if (sender != nullptr)
                wakeType = x.xInternAtom (sender, "_VEKO_WAKE", False);
        }
        if (sender == nullptr)
            return false;

        XEvent wakeEvent {};
        wakeEvent.xclient.type = ClientMessage;
        wakeEvent.xclient.window = window.load();
        wakeEvent.xclient.message_type = wakeType;
        wakeEvent.xclient.format = 32;
        // With no event mask the server gives it to the window's creator: the framework.
        x.xSendEvent (sender, wakeEvent.xclient.window, False, NoEventMask, &wakeEvent);
        x.xFlush (sender);
        return true;
    }

    std::atomic<::Window> window { 0 };
    // A connection of our own that only sends the message: a flush on the
    // framework's connection reads its socket, and could take the message in
    // before the framework looks.
    Display* sender = nullptr;
    // A server at its client limit refuses the connection: it is asked for
    // again, at most once a second, for as long as events wait.
    std::optional<double> lastOpenAttemptMs;
    Atom wakeType = 0;
};

XEventQueueDrain::XEventQueueDrain (juce::Component& windowToWatch)
    : window (windowToWatch), waker (std::make_unique<Waker>()), vBlank (&windowToWatch, [this] { noticeWaitingEvents(); })
{
}

XEventQueueDrain::~XEventQueueDrain() = default;

void XEventQueueDrain::noticeWaitingEvents()
{
    if (auto* peer = window.getPeer(); peer != nullptr && eventsWaiting())
        waker->wake ((::Window) peer->getNativeHandle());
}
}
