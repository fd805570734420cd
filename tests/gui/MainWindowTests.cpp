#include "Main.h"
#include "window/MainComponent.h"
#include "platform/QuitHook.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
using VekoConfig::MainComponentProbe;

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VekoConfig::setQuitHandler ([this] { ++quitRequests; });
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpPosted()) << "what the window posted as it opened was not handled";
    }

    void TearDown() override
    {
        window.reset();
        VekoConfig::setQuitHandler ({});
    }

    VekoConfig::MainComponent& component() { return *window->getMainComponent(); }
    MainComponentProbe probe() { return MainComponentProbe (component()); }

    std::unique_ptr<VekoConfigApplication::Window> window;
    int quitRequests = 0;
};

TEST_F (MainWindowTest, OpensWithTitleSizeAndLimits)
{
    EXPECT_EQ (window->getName(), "Halvora Config Tool");
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (component().getWidth(), 1100);
    EXPECT_EQ (component().getHeight(), 755);
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff151416));

    auto* constrainer = window->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), window->getWidth());
    EXPECT_EQ (constrainer->getMinimumHeight(), window->getHeight());
    EXPECT_EQ (constrainer->getMaximumWidth(), 1900);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1500);

    EXPECT_TRUE (window->isResizable());
}

// On the screen the tick rides on the display's blank and still comes every
// 200 ms: a forced poll starts within a tick, and the tick's own timer only
// looks once a second whether the blanks stopped. When they stop (here the
// window's peer goes away) that timer takes over at the tick's pace.
TEST_F (MainWindowTest, TicksOnTheDisplaysBlankAndGoesOnWithoutIt)
{
    auto p = probe();
    const auto forcedPollStarts = [&] (int withinMs) {
        if (! VekoTest::pumpUntil ([&] { return ! p.pollInFlight(); }))
            return false;
        const auto forced = juce::Time::getMillisecondCounterHiRes();
        p.lastPollMs() = -10000;
        return VekoTest::pumpUntil ([&] { return p.lastPollMs() >= forced; }, withinMs);
    };

    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return p.lastBlankMs() > 0; }, 2000)) << "no blank reached the window";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (forcedPollStarts (600)) << "no tick on the blanks started the forced poll " << i;
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return p.tickTimerInterval() == 1000; }, 5000))
        << "the timer still runs at " << p.tickTimerInterval() << " ms beside the blanks";

    window->removeFromDesktop();
    ASSERT_EQ (component().getPeer(), nullptr);
    // A blank already on its way may still arrive; none comes after it. The
    // timer notices within its second.
    EXPECT_TRUE (forcedPollStarts (5000)) << "no tick after the peer went";
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return p.tickTimerInterval() == 200; }, 5000));
    const auto lastBlank = p.lastBlankMs();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (forcedPollStarts (1500)) << "no tick without the blanks started the forced poll " << i;
    EXPECT_EQ (p.lastBlankMs(), lastBlank) << "a blank still arrived";
}

TEST_F (MainWindowTest, ReportsShortVersion)
{
    EXPECT_EQ (VekoConfigApplication::versionFromBuildText ("1.0.1"), "1.0");
}

TEST_F (MainWindowTest, MenuOffersCheckForUpdatesFirstAndRunsTheMenuCheck)
{
    auto* menuBar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
    ASSERT_NE (menuBar, nullptr);
    auto* menu = menuBar->getModel();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getMenuBarNames(), juce::StringArray { "Help" });

    const auto applicationMenu = menu->getMenuForIndex (0, "Help");
    juce::PopupMenu::MenuItemIterator items (applicationMenu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Check for updates");

    EXPECT_FALSE (probe().toolCheckFromMenu());
    menu->menuItemSelected (items.getItem().itemID, 0);
    EXPECT_TRUE (probe().toolCheckFromMenu());
}

TEST_F (MainWindowTest, CloseButtonGoesThroughTheCloseRequest)
{
    window->closeButtonPressed();
    EXPECT_EQ (quitRequests, 1);
    EXPECT_TRUE (window->isVisible());
}

TEST_F (MainWindowTest, TickPollsAtOnceThenEveryTwoSecondsUnlessBusy)
{
    // The constructor's own poll counts as the first one.
    const double first = probe().lastPollMs();
    EXPECT_GT (first, 0.0);
    // No poll within a second of the first, counted from that poll: a slow
    // start of the test must not carry the window into the next poll's time.
    if (const auto left = first + 1000.0 - juce::Time::getMillisecondCounterHiRes(); left > 0)
        VekoTest::pumpFor ((int) left);
    EXPECT_EQ (probe().lastPollMs(), first);
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return probe().lastPollMs() != first; }, 15000)) << "the tick made no second poll";
    const double second = probe().lastPollMs();
    EXPECT_GE (second - first, 2000.0);

    probe().busy() = true;
    VekoTest::pumpFor (2600);
    EXPECT_EQ (probe().lastPollMs(), second);
}

TEST_F (MainWindowTest, LaysOutHeaderTabsAndFooter)
{
    // No device: "Upgrade firmware" is hidden and the device label takes its place.
    const auto header = probe().deviceHeaderLabel().getBounds();
    EXPECT_EQ (header.getX(), 741);
    EXPECT_EQ (header.getRight(), 1077);
    EXPECT_EQ (probe().loadButton().getY(), 678 + 5);
    const auto viewport = probe().viewport().getBounds();
    EXPECT_EQ (viewport.getY(), 191);
    EXPECT_EQ (viewport.getBottom(), 678);

    int previousRight = 16;
    for (int i = 0; i < 6; ++i)
    {
        const auto& tab = probe().tab (i);
        EXPECT_EQ (tab.getY(), 77);
        EXPECT_EQ (tab.getHeight(), 35);
        EXPECT_EQ (tab.getX(), previousRight + 2) << "tab " << i;
        EXPECT_GT (tab.getWidth(), 0);
        previousRight = tab.getRight() + 2;
    }
    EXPECT_EQ (probe().statusLabel().getText(),
               "Ready. Load settings from a Veko or prepare them here.");
}
}
