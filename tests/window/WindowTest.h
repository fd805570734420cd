#pragma once

#include "Main.h"
#include "platform/QuitHook.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingFileDialogs.h"

#include <Testbed.h>

#include <gtest/gtest.h>

namespace VekoTest
{
// The status line once the window has read a device.
inline const juce::String loadedText = "Settings, presets and custom sounds loaded from the Veko.";

// The window against virtual Vekos on an emulated bus, reached through the
// real libusb, with recorded message boxes and quit requests. The bus exists
// before the window opens its first USB link.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! bed.mocked())
            GTEST_SKIP() << "umockdev's preload is not active; these tests run under umockdev-wrapper (ctest does this)";
        dialogs = &RecordingDialogs::install();
        RecordingFileDialogs::install();
        VekoConfig::setQuitHandler ([this] { ++quitRequests; });
    }

    void TearDown() override
    {
        window.reset();
        VekoConfig::setQuitHandler ({});
        RecordingFileDialogs::uninstall();
        RecordingDialogs::uninstall();
    }

    void openWindow() { window = std::make_unique<VekoConfigApplication::Window>(); }

    VekoConfig::MainComponentProbe probe() { return VekoConfig::MainComponentProbe (*window->getMainComponent()); }

    bool waitForIdle (int timeoutMs = 60000)
    {
        return pumpUntil ([&] { return ! probe().busy() && ! probe().pollInFlight(); }, timeoutMs);
    }

    VirtualVeko::Testbed bed;
    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<VekoConfigApplication::Window> window;
    int quitRequests = 0;
};
}
