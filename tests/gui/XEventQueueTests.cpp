#include "platform/XEventQueueDrain.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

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

    void userTriedToCloseWindow() override { ++closeRequests; }

    int returns = 0;
    int closeRequests = 0;
};
}

// Last: the X11 headers define macros that the code above trips over.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
// A window with the keyboard, and a connection of the test's own that presses
// Return and makes the key wait in Xlib's queue.
class XEventQueueDrain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        target.setBounds (100, 100, 300, 200);
        target.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        target.setVisible (true);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] {
            target.grabKeyboardFocus();
            return target.hasKeyboardFocus (false);
        })) << "the window did not get the keyboard focus";
        // Whatever showing the window started (paints, property changes) is over.
        VekoTest::pumpFor (300);

        tester = XOpenDisplay (nullptr);
        ASSERT_NE (tester, nullptr);
    }

    void TearDown() override
    {
        if (tester != nullptr)
            XCloseDisplay (tester);
    }

    void pressReturn()
    {
        const auto code = XKeysymToKeycode (tester, XK_Return);
        XTestFakeKeyEvent (tester, code, True, 0);
        XTestFakeKeyEvent (tester, code, False, 0);
        // Once the server has answered, it has sent the key to the window's connection.
        XSync (tester, False);
        // A round trip of the framework's own, as its tooltip timer makes: Xlib
        // reads the key along with the reply.
        juce::ignoreUnused (juce::Desktop::getMousePosition());
    }

    KeyTarget target;
    Display* tester = nullptr;
};

// Keys the framework's connection read during a round trip, with nothing after
// them on the socket: without the drain they wait in Xlib's queue; with it,
// each reaches the window within a few of the window's vertical blanks, and
// the drain's own message to the window changes nothing else.
TEST_F (XEventQueueDrain, AKeyReadDuringARoundTripReachesTheWindow)
{
    pressReturn();
    VekoTest::pumpFor (300);
    EXPECT_EQ (target.returns, 0) << "the key was not left in Xlib's queue: this test shows nothing";

    const VekoConfig::XEventQueueDrain drain (target);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return target.returns == 1; }, 5000)) << "the waiting key stayed in Xlib's queue";
    // The drain looks at every vertical blank; a key that waits for more than
    // a few of them is waiting for something else.
    int vBlanks = 0;
    const juce::VBlankAttachment countVBlanks (&target, [&] { ++vBlanks; });
    constexpr int vBlanksAllowed = 3;
    constexpr int presses = 3;
    for (int press = 1; press <= presses; ++press)
    {
        const auto before = vBlanks;
        pressReturn();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return target.returns >= 1 + press; }, 5000))
            << "key " << press << " stayed in Xlib's queue";
        EXPECT_LE (vBlanks - before, vBlanksAllowed) << "key " << press << " waited " << vBlanks - before << " vertical blanks";
    }
    EXPECT_EQ (target.returns, 1 + presses);
    EXPECT_EQ (target.closeRequests, 0) << "the drain's message asked the window to close";
    EXPECT_TRUE (target.hasKeyboardFocus (false)) << "the drain's message took the focus";
    EXPECT_TRUE (target.isOnDesktop() && target.isShowing());
}

// With the server at its client limit the drain's own connection is refused;
// the key waits until a client leaves, and then reaches the window once the
// drain asks again.
TEST_F (XEventQueueDrain, AConnectionRefusedAtTheClientLimitIsAskedForAgain)
{
    std::vector<Display*> others;
    const struct CloseAll
    {
        std::vector<Display*>& displays;
        ~CloseAll()
        {
            for (auto* d : displays)
                XCloseDisplay (d);
        }
    } closeAll { others };
    // Far past any server's limit (Xvfb's is 256 unless told otherwise).
    while (others.size() < 4096)
    {
        auto* other = XOpenDisplay (nullptr);
        if (other == nullptr)
            break;
        others.push_back (other);
    }
    ASSERT_LT (others.size(), 4096u) << "the server took every connection: no limit to reach";

    pressReturn();
    const VekoConfig::XEventQueueDrain drain (target);
    // Two of the drain's tries, both refused.
    VekoTest::pumpFor (2500);
    ASSERT_EQ (target.returns, 0) << "the key arrived without the drain's connection: this test shows nothing";

    XCloseDisplay (others.back());
    others.pop_back();
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return target.returns == 1; }, 10000))
        << "the drain did not ask for its connection again";
}
}
