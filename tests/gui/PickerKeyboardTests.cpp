#include "Main.h"
#include "controls/FirmwarePicker.h"
#include "platform/Dialogs.h"
#include "platform/QuitHook.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/OpenFirmwarePicker.h"
#include "support/ScreenPixels.h"

#include <WebServices.h>

#include <gtest/gtest.h>

namespace
{
using VekoConfig::MainComponent;
using VekoConfig::MainComponentProbe;

// The custom firmware picker in the tool's window, used with the keyboard
// only: keys go to the peer of the window that shows the picker or the box.
class PickerKeyboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VekoConfig::Dialogs::install (nullptr);
        saved = MainComponent::WebAddresses::current();
        MainComponent::WebAddresses::current() = { web.firmwareRoot(), web.customFolder() };
        VekoConfig::setQuitHandler ([] {});
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([&] { return window->isShowing() && ! probe().pollInFlight(); }));
    }

    void TearDown() override
    {
        window.reset();
        VekoConfig::setQuitHandler ({});
        MainComponent::WebAddresses::current() = saved;
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    static MainComponent::FirmwarePicker* openPicker() { return VekoTest::openFirmwarePicker(); }

    // Opens the picker with two entries, newest first, as the lookup would.
    MainComponent::FirmwarePicker* showPicker()
    {
        VekoTest::showFirmwarePicker (probe(), { "6.7-beta", "6.6" });
        MainComponent::FirmwarePicker* picker = nullptr;
        VekoTest::pumpUntil ([&] {
            picker = openPicker();
            return picker != nullptr && picker->isShowing();
        });
        return picker;
    }

    static bool press (juce::Component& on, const juce::KeyPress& key)
    {
        return on.getTopLevelComponent()->getPeer()->handleKeyPress (key);
    }

    VekoTest::WebServices web;
    MainComponent::WebAddresses saved;
    std::unique_ptr<VekoConfigApplication::Window> window;
};

TEST_F (PickerKeyboard, OpensOnTheFirstEntryAndReturnLoadsTheSelectedOne)
{
    auto* picker = showPicker();
    ASSERT_NE (picker, nullptr) << "the picker did not open";
    juce::ListBox* list = nullptr;
    for (auto* child : picker->getChildren())
        if (auto* l = dynamic_cast<juce::ListBox*> (child))
            list = l;
    ASSERT_NE (list, nullptr);
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return list->hasKeyboardFocus (true); })) << "the list does not have the focus";
    EXPECT_EQ (list->getSelectedRow(), 0);

    press (*picker, juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (list->getSelectedRow(), 1);
    press (*picker, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return openPicker() == nullptr; })) << "Return did not close the picker";

    // The download fails at the stand-in; the box that says so takes the first Return.
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return box != nullptr && box->isShowing();
    },
                                      10000))
        << "no box followed the picker";
    EXPECT_EQ (box->getName(), "Firmware update stopped");
    press (*window, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (VekoTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }))
        << "the first Return after the picker did not answer the box";
}

TEST_F (PickerKeyboard, EscapeCancels)
{
    auto* picker = showPicker();
    ASSERT_NE (picker, nullptr) << "the picker did not open";
    press (*picker, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return openPicker() == nullptr && ! probe().busy(); })) << "Escape did not close the picker";
    EXPECT_EQ (probe().statusText(), "Firmware update cancelled. Settings in the tool were kept.");
}

// Without a window manager nothing repaints the window where a closed picker
// was: the window does so at once. Read off the screen, since the window may
// have painted while the dialog still covered it.
TEST_F (PickerKeyboard, TheWindowRepaintsWhereAClosedPickerWas)
{
    auto* picker = showPicker();
    ASSERT_NE (picker, nullptr) << "the picker did not open";
    auto& shown = *window->getMainComponent();
    // A grid of points over the picker, all within the window.
    std::vector<juce::Point<int>> points;
    const auto over = picker->getScreenBounds().getIntersection (shown.getScreenBounds()).reduced (8);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            points.push_back (over.getRelativePoint (0.1f + 0.2f * (float) i, 0.1f + 0.2f * (float) j));
    ASSERT_TRUE (VekoTest::screenPixel (points[0]).has_value()) << "the screen cannot be read";

    press (*picker, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (VekoTest::pumpUntil ([] { return openPicker() == nullptr; })) << "Escape did not close the picker";
    // Against what the window draws now: the focus may move meanwhile.
    const auto stale = [&] {
        const auto sheet = shown.createComponentSnapshot (shown.getLocalBounds());
        for (const auto& point : points)
        {
            const auto local = shown.getLocalPoint (nullptr, point);
            if (VekoTest::screenPixel (point) != sheet.getPixelAt (local.x, local.y).withAlpha (1.0f))
                return true;
        }
        return false;
    };
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ! stale(); }, 2000)) << "the screen still shows the picker";
}
}
