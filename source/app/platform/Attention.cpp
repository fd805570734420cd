#include "platform/FrameworkDisplay.h"

#include "platform/Attention.h"

namespace VekoConfig
{
namespace
{
// The window's urgency, as both the ICCCM hint and the EWMH state say it.
void setUrgency (juce::ComponentPeer& peer, bool urgent)
{
    auto* d = frameworkDisplay();
    if (d == nullptr)
        return;
    const auto window = (::Window) peer.getNativeHandle();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto& x = *juce::X11Symbols::getInstance();

    auto* hints = x.xGetWMHints (d, window);
    if (hints == nullptr)
        hints = x.xAllocWMHints();
    if (hints != nullptr)
    {
        hints->flags = urgent ? (hints->flags | XUrgencyHint) : (hints->flags & ~XUrgencyHint);
        x.xSetWMHints (d, window, hints);
        x.xFree (hints);
    }

    // The window manager owns _NET_WM_STATE of a mapped window: it is asked.
    XEvent change {};
    change.xclient.type = ClientMessage;
    change.xclient.window = window;
    change.xclient.message_type = x.xInternAtom (d, "_NET_WM_STATE", False);
    change.xclient.format = 32;
    change.xclient.data.l[0] = urgent ? 1 : 0; // add, remove
    change.xclient.data.l[1] = (long) x.xInternAtom (d, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
    change.xclient.data.l[3] = 1; // from an application
    const auto root = x.xRootWindow (d, x.xDefaultScreen (d));
    x.xSendEvent (d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &change);
    x.xFlush (d);
}

bool canTakeFocus (const juce::Component& c)
{
    return c.isShowing() && c.isEnabled() && c.getWantsKeyboardFocus();
}

// The user is back in the component's window: the server gives the window the
// focus, and the framework has taken it in (after a focus loss it holds no
// focused component until its window's focus returns), or has not within a
// check of the server's answer.
bool userIsBackIn (juce::Component& c, int& checksSinceBack)
{
    auto* peer = c.getPeer();
    if (peer == nullptr || ! peer->isFocused())
    {
        checksSinceBack = 0;
        return false;
    }
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* top = c.getTopLevelComponent();
    return (focused != nullptr && (focused == top || top->isParentOf (focused))) || ++checksSinceBack > 1;
}

class Watch final : private juce::Timer,
                    private juce::DeletedAtShutdown
{
public:
    ~Watch() override { clearSingletonInstance(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Watch)

    void attention (juce::Component& window)
    {
        if (auto* peer = window.getPeer())
        {
            setUrgency (*peer, true);
            waiting = &window;
            startTimer (interval);
        }
    }

    void focus (juce::Component& component)
    {
        target = &component;
        checksSinceBack = 0;
        startTimer (interval);
    }

private:
    static constexpr int interval = 100;

    void timerCallback() override
    {
        if (auto* window = waiting.getComponent(); window == nullptr || window->getPeer() == nullptr)
            waiting = nullptr;
        else if (window->getPeer()->isFocused())
        {
            setUrgency (*window->getPeer(), false);
            waiting = nullptr;
        }

        if (auto* c = target.getComponent(); c == nullptr || ! canTakeFocus (*c))
            target = nullptr;
        else if (userIsBackIn (*c, checksSinceBack))
        {
            target = nullptr;
            if (! c->hasKeyboardFocus (false))
                c->grabKeyboardFocus();
        }

        if (waiting == nullptr && target == nullptr)
            stopTimer();
    }

    juce::Component::SafePointer<juce::Component> waiting;
    juce::Component::SafePointer<juce::Component> target;
    int checksSinceBack = 0;
};

JUCE_IMPLEMENT_SINGLETON (Watch)
}

bool toolHasKeyboard()
{
    // Asks the server each time: the framework learns of a focus change only
    // once it reads the event.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return true;
    return false;
}

void askForAttention (juce::Component& window)
{
    Watch::getInstance()->attention (*window.getTopLevelComponent());
}

void focusWhenUserIsHere (juce::Component& component)
{
    Watch::getInstance()->focus (component);
}

void showWithoutKeyboard (juce::Component& window)
{
    auto* d = frameworkDisplay();
    auto* peer = window.getPeer();
    if (d == nullptr || peer == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto& x = *juce::X11Symbols::getInstance();
    const long never = 0;
    x.xChangeProperty (d, (::Window) peer->getNativeHandle(), x.xInternAtom (d, "_NET_WM_USER_TIME", False), XA_CARDINAL,
                       32, PropModeReplace, reinterpret_cast<const unsigned char*> (&never), 1);
    x.xFlush (d);
}

void handKeyboardBack (juce::Component& going, juce::Component* to)
{
    auto* from = going.getPeer();
    auto* back = to != nullptr ? to->getPeer() : nullptr;
    if (from != nullptr && back != nullptr && back != from && from->isFocused())
        back->grabFocus();
}

void focusNowOrWhenUserIsHere (juce::Component& component)
{
    if (toolHasKeyboard())
        component.grabKeyboardFocus();
    else
        focusWhenUserIsHere (component);
}
}
