#include "Main.h"
#include "controls/FirmwarePicker.h"
#include "platform/Browser.h"
#include "platform/Dialogs.h"
#include "platform/QuitHook.h"
#include "support/FakeInput.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/OpenFirmwarePicker.h"
#include "support/RecordingBrowser.h"
#include "support/TestEnvironment.h"

#include <WebServices.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using VekoConfig::MainComponent;
using VekoConfig::MainComponentProbe;

// A box over the custom firmware picker, used by keys made through the X
// server on the real window, box and desktop opener: with a window manager
// (VEKO_TEST_WINDOW_MANAGER=1) and without one.
class PickerNotice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (input.open()) << "no display";
        VekoConfig::Dialogs::install (nullptr);
        VekoTest::RecordingBrowser::uninstall();
        // No opener on the path: the desktop's browser cannot be started.
        ASSERT_TRUE (noOpener.createDirectory());
        setenv ("PATH", noOpener.getFullPathName().toRawUTF8(), 1);
        saved = MainComponent::WebAddresses::current();
        MainComponent::WebAddresses::current() = { web.firmwareRoot(), web.customFolder() };
        VekoConfig::setQuitHandler ([this] { ++quitRequests; });
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return window->isShowing() && ! probe().pollInFlight(); }));
        // No poll while the test runs: its end would move the focus.
        probe().lastPollMs() = 1.0e15;
    }

    void TearDown() override
    {
        window.reset();
        VekoConfig::setQuitHandler ({});
        MainComponent::WebAddresses::current() = saved;
        VekoConfig::Browser::install (nullptr);
        setenv ("PATH", path.toRawUTF8(), 1);
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    // Opens the picker with one entry, as the lookup would.
    MainComponent::FirmwarePicker* showPicker()
    {
        VekoTest::showFirmwarePicker (probe(), { "6.6" });
        MainComponent::FirmwarePicker* picker = nullptr;
        VekoTest::pumpUntil ([&] {
            picker = VekoTest::openFirmwarePicker();
            return picker != nullptr && picker->isShowing() && picker->hasKeyboardFocus (true)
                   && input.hasFocus (picker->getPeer()->getNativeHandle());
        });
        return picker;
    }

    // The picker's changelog button, reached by Tab from the list past
    // "Load selected firmware"; none when the picker did not open or Tab failed.
    juce::TextButton* changelogByTab (MainComponent::FirmwarePicker* picker)
    {
        if (picker == nullptr)
            return nullptr;
        juce::TextButton* changelog = nullptr;
        for (auto* c : picker->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == "Veko Firmware Changelog")
                changelog = b;
        input.press ("Tab");
        input.press ("Tab");
        return changelog != nullptr && VekoTest::pumpUntil ([&] { return changelog->hasKeyboardFocus (false); }) ? changelog : nullptr;
    }

    // The address box, once it shows.
    static juce::AlertWindow* addressBox()
    {
        juce::AlertWindow* box = nullptr;
        VekoTest::pumpUntil ([&] {
            box = dynamic_cast<juce::AlertWindow*> (modal());
            return box != nullptr && box->isShowing();
        },
                             30000);
        return box != nullptr && box->getName() == "Web page not opened" ? box : nullptr;
    }

    static juce::Component* modal() { return juce::Component::getCurrentlyModalComponent(); }

    const juce::File noOpener = VekoTest::temporaryHome().getChildFile ("no-opener");
    const juce::String path { std::getenv ("PATH") };
    VekoTest::FakeInput input;
    VekoTest::WebServices web;
    MainComponent::WebAddresses saved;
    std::unique_ptr<VekoConfigApplication::Window> window;
    int quitRequests = 0;
};

// The changelog button, pressed by keyboard when no browser can be started:
// the address box opens over the picker with the keyboard, its keys answer
// it, and the focus goes back to the button, the picker still open. Escape
// then closes the picker, and the window has the keyboard again.
TEST_F (PickerNotice, TheChangelogsAddressBoxIsAnsweredByKeyboardAndTheFocusReturnsToTheButton)
{
    const struct
    {
        const char* name;
        const char* press; // on the changelog button
        const char* answer; // in the box
    } rows[] = {
        { "Space, then Return", "space", "Return" },
        { "Return, then Escape", "Return", "Escape" },
        { "Space, then Space", "space", "space" },
    };

    auto* picker = showPicker();
    auto* changelog = changelogByTab (picker);
    ASSERT_NE (changelog, nullptr) << "the picker did not open with the keyboard on its list, or Tab did not reach the button";
    auto* pickerWindow = picker->getTopLevelComponent();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        input.press (row.press);
        auto* box = addressBox();
        ASSERT_NE (box, nullptr) << "no address box";
        EXPECT_EQ (box->getTopLevelComponent(), pickerWindow) << "the box is not over the picker";
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return box->hasKeyboardFocus (true) && input.hasFocus (pickerWindow->getPeer()->getNativeHandle()); }))
            << "the box does not have the keyboard";

        input.press (row.answer);
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return modal() == pickerWindow; })) << "the keys did not answer the box";
        EXPECT_TRUE (VekoTest::pumpUntil ([&] { return changelog->hasKeyboardFocus (false) && input.hasFocus (pickerWindow->getPeer()->getNativeHandle()); }))
            << "the focus did not come back to the changelog button";
        EXPECT_EQ (VekoTest::openFirmwarePicker(), picker);
    }

    input.press ("Escape");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return VekoTest::openFirmwarePicker() == nullptr && ! probe().busy(); })) << "Escape did not close the picker";
    EXPECT_EQ (probe().statusText(), "Firmware update cancelled. Settings in the tool were kept.");
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return input.hasFocus (window->getPeer()->getNativeHandle()); })) << "the window did not get the keyboard back";
    EXPECT_EQ (quitRequests, 0);
}

// The picker closed while the opener still ran, and no browser started: the
// address box opens inside the tool's window, where the user now is, with the
// keyboard, and Return gives the focus back to the control that had it.
TEST_F (PickerNotice, AnAddressBoxAfterThePickerClosedOpensInTheWindowWithTheKeyboard)
{
    const auto running = noOpener.getChildFile ("running");
    const auto release = noOpener.getChildFile ("release");
    const auto opener = noOpener.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\n: > '" + running.getFullPathName() + "'\nwhile [ ! -e '" + release.getFullPathName()
                                             + "' ]; do /bin/sleep 0.05; done\nexit 3\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    ASSERT_NE (changelogByTab (showPicker()), nullptr) << "the picker did not open with the keyboard on its list, or Tab did not reach the button";
    input.press ("space");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return running.exists(); }, 30000)) << "the opener did not start";

    input.press ("Escape");
    auto* peer = window->getPeer();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        return VekoTest::openFirmwarePicker() == nullptr && ! probe().busy() && input.hasFocus (peer->getNativeHandle());
    })) << "Escape did not close the picker, or the window did not get the keyboard back";
    // Where the user is now.
    auto& tab = const_cast<juce::TextButton&> (probe().tab (0));
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        tab.grabKeyboardFocus();
        return tab.hasKeyboardFocus (false);
    }));

    ASSERT_TRUE (release.create());
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        box = dynamic_cast<juce::AlertWindow*> (modal());
        return box != nullptr && box->isShowing();
    },
                                      30000))
        << "no address box";
    EXPECT_EQ (box->getName(), "Web page not opened");
    EXPECT_EQ (box->getTopLevelComponent(), window.get()) << "the box is not inside the tool's window";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return box->hasKeyboardFocus (true) && input.hasFocus (peer->getNativeHandle()); }))
        << "the box does not have the keyboard";
    input.press ("Return");
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return modal() == nullptr; })) << "Return did not answer the box";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return tab.hasKeyboardFocus (false); })) << "the focus did not come back";
    EXPECT_EQ (quitRequests, 0);
}
}
