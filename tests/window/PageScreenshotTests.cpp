/*
 * Drives a real tool window against virtual devices and writes PNG pictures of its pages,
 * asserting only that the setup and the files work. Each test fills a device profile, opens the
 * window with openLoaded, or without any device, then alternates showPage with shoot or save. The
 * window is reached through a probe, and its identity polling is pushed away once the wanted state
 * is there, so that state and timings hold still. Tests that change the busy flag, advice text or
 * window size set them back before the next picture.
 */
#include "Main.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"

#include <Launcher.h>
#include <Testbed.h>

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

// Pictures of every page and its variants for review by eye, under build/tests/screenshots.
// Nothing is compared pixel by pixel; the timings are printed with them.
class PageScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but gtest still calls TearDown, which therefore
        // has to cope with a null window.
        if (! bed.mocked())
            GTEST_SKIP() << "runs under umockdev-wrapper (ctest does this)";
        RecordingDialogs::install();
        folder.createDirectory();
    }

    void TearDown() override
    {
        // The window goes first, so it is never alive without the recording dialogs.
        window.reset();
        RecordingDialogs::uninstall();
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }
    juce::Component& component() { return *window->getMainComponent(); }

    void openLoaded (const VirtualVeko::Profile& profile)
    {
        // The device is on the bus before the window exists, because only a device found at
        // start-up is loaded without a click.
        bed.addDevice (profile);
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return probe().draft().stored == bed.device (0).storedSettings()
                                                          && ! probe().busy() && ! probe().pollInFlight(); },
                                          15000));
        // A last poll dated far in the future keeps the next one from coming due, so no poll
        // changes the page or adds to a timing.
        probe().lastPollMs() = 1.0e15;
    }

    void showPage (int page)
    {
        // Page 6 is no tab of its own: it is tab 1 with the custom sounds flag set. So showPage
        // (6) gives true and tab 1, showPage (1) gives false and tab 1. The flag is set before
        // showTab builds the view.
        probe().customSoundsShown() = page == 6;
        probe().showTab (page == 6 ? 1 : page);
    }

    void save (const juce::Image& image, const juce::String& name)
    {
        auto file = folder.getChildFile (name + ".png");
        // FileOutputStream appends to an existing file, so without the delete a second run would
        // leave the old picture at the front.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    void shoot (const juce::String& name) { save (component().createComponentSnapshot (component().getLocalBounds()), name); }

    VirtualVeko::Testbed bed;
    std::unique_ptr<VekoConfigApplication::Window> window;
    juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots");
};

// Indexed by the page numbers showPage takes, so the order must match and entry 6 is the custom
// sounds view.
const char* pageNames[] = { "0-tempo", "1-click-settings", "2-sync-midi", "3-pedals", "4-presets", "5-device",
                            "6-custom-sounds" };

double millisecondsOf (const std::function<void()>& work)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    work();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

TEST_F (PageScreenshotTest, EveryPageWithAVekoIILoaded)
{
    auto profile = VirtualVeko::demoProfile();
    profile.settings[25] = 5;
    openLoaded (profile);
    // The images below are made 1100 wide, so another window width would crop the page or leave a
    // blank edge.
    ASSERT_EQ (component().getWidth(), 1100);

    std::cout << "makeTabs: " << millisecondsOf ([this] { probe().rebuildPages(); }) << " ms\n";
    for (int page = 0; page < 7; ++page)
    {
        const auto switching = millisecondsOf ([&] { showPage (page); });
        // Painted by hand rather than with shoot, so that creating the image stays out of the
        // painting time.
        juce::Image image (juce::Image::ARGB, 1100, 755, true);
        const auto painting = millisecondsOf ([&] {
            juce::Graphics g (image);
            component().paintEntireComponent (g, true);
        });
        save (image, juce::String ("page-") + pageNames[page]);
        std::cout << "page " << page << ": showTab " << switching << " ms, paint " << painting << " ms\n";
    }
    // The loop above has shown all seven pages, so these redraws cover the full set.
    double redraws = 0.0;
    for (int i = 0; i < 20; ++i)
        redraws += millisecondsOf ([this] { probe().redraw(); });
    std::cout << "redraw with every page built: " << redraws / 20.0 << " ms (mean of 20)" << std::endl;
}

TEST_F (PageScreenshotTest, Variants)
{
    auto profile = VirtualVeko::demoProfile();
    profile.settings[25] = 5;
    openLoaded (profile);

    showPage (2);
    probe().firmwareAdviceLabel().setText ("Firmware 6.6 is available. Install it from the Device tab.",
                                           juce::dontSendNotification);
    // The text was set without a notification, so the layout is run by hand to make room for the
    // line.
    component().resized();
    shoot ("variant-advice-line");
    probe().firmwareAdviceLabel().setText ({}, juce::dontSendNotification);

    probe().busy() = true;
    probe().redraw();
    shoot ("variant-busy");
    probe().busy() = false;
    probe().redraw();

    component().setSize (1900, 1500);
    shoot ("variant-1900x1500-sync");
    showPage (5);
    shoot ("variant-1900x1500-device");
    component().setSize (1100, 755);

    // A popup of a choice box over the Sync & MIDI page.
    showPage (2);
    auto& box = *probe().bindings()[12].choice;
    box.showPopup();
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return box.isPopupOpen(); }));
    VekoTest::pumpFor (300);
    auto image = component().createComponentSnapshot (component().getLocalBounds());
    ASSERT_NE (box.getPopupList(), nullptr);
    // The snapshot of the main component does not hold the call-out, so it is drawn in afterwards,
    // its screen position converted to the component's coordinates.
    if (auto* callOut = box.getPopupList()->findParentComponentOfClass<juce::CallOutBox>())
    {
        juce::Graphics g (image);
        const auto at = component().getLocalPoint (nullptr, callOut->getScreenPosition());
        g.drawImageAt (callOut->createComponentSnapshot (callOut->getLocalBounds()), at.x, at.y);
    }
    save (image, "variant-choice-popup");
    box.hidePopup();
    VekoTest::pumpFor (100);

    probe().button ("Connection guide").onClick();
    juce::DialogWindow* guide = nullptr;
    ASSERT_TRUE (VekoTest::pumpUntil ([&] {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                guide = d;
        return guide != nullptr;
    }));
    VekoTest::pumpFor (200);
    save (guide->getContentComponent()->createComponentSnapshot (guide->getContentComponent()->getLocalBounds()),
          "variant-connection-guide");
    // The dialog leaves its modal state through the message loop, so the loop runs on before
    // TearDown destroys the window.
    guide->exitModalState (0);
    VekoTest::pumpFor (100);
}

TEST_F (PageScreenshotTest, AKorvelin)
{
    auto profile = VirtualVeko::demoProfile();
    profile.model = 1;
    openLoaded (profile);
    for (int page : { 0, 5 })
    {
        showPage (page);
        shoot (juce::String ("variant-korvelin-") + pageNames[page]);
    }
}

TEST_F (PageScreenshotTest, NoDevice)
{
    window = std::make_unique<VekoConfigApplication::Window>();
    ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
    probe().lastPollMs() = 1.0e15;
    for (int page : { 0, 4, 5 })
    {
        showPage (page);
        shoot (juce::String ("variant-no-device-") + pageNames[page]);
    }
}
}
