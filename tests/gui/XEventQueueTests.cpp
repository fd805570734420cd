#include "platform/XEventQueueDrain.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace
{
struct KeyTarget : juce::Component
{
    KeyTarget() { setWantsKeyboardFocus (true); }

    bool keyPressed (const juce::KeyPress& key) override
    {
        returns += key.isKeyCode (juce::KeyPress::returnKey) ? 1 : 0;
        return true;
    }

    int returns = 0;
};
}

// Last: the X11 headers define macros that the code above trips over.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{

// A key the framework's connection read during a round trip, with nothing after
// it on the socket: without the drain it waits in Xlib's queue; with it, the
// window gets it at once.
TEST (XEventQueueDrain, AKeyReadDuringARoundTripReachesTheWindow)
{
    KeyTarget target;
    target.setBounds (100, 100, 300, 200);
    target.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    target.setVisible (true);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        target.grabKeyboardFocus();
        return target.hasKeyboardFocus (false);
    })) << "the window did not get the keyboard focus";
    // Whatever showing the window started (paints, property changes) is over.
    VekoTest::pumpFor (300);

    Display* tester = XOpenDisplay (nullptr);
    ASSERT_NE (tester, nullptr);
    const auto pressReturn = [&] {
        const auto code = XKeysymToKeycode (tester, XK_Return);
        XTestFakeKeyEvent (tester, code, True, 0);
        XTestFakeKeyEvent (tester, code, False, 0);
        // Once the server has answered, it has sent the key to the window's connection.
        XSync (tester, False);
        // A round trip of the framework's own, as its tooltip timer makes: Xlib
        // reads the key along with the reply.
        juce::ignoreUnused (juce::Desktop::getMousePosition());
    };

    pressReturn();
    VekoTest::pumpFor (300);
    EXPECT_EQ (target.returns, 0) << "the key was not left in Xlib's queue: this test shows nothing";

    target.returns = 0;
    const VekoConfig::XEventQueueDrain drain;
    pressReturn();
    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return target.returns >= 1; }, 5000)) << "the key stayed in Xlib's queue";
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - pressed, 1000.0);

    XCloseDisplay (tester);
}
}
