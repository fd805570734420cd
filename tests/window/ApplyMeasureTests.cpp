/*
 * Drives the configuration window against one virtual Veko and prints what the two largest device
 * writes cost in time and transfers. The fixture lets the window load the device, waits for it to
 * go idle and clears the transfer log; each test then hands its click to measure(), which answers
 * the confirmation box and reads the log back. The times and counts are only printed, so no speed
 * limit is enforced, while the apply test also compares the stored settings and delay.
 */
#include "Main.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"

#include <Launcher.h>
#include <Testbed.h>
#include <config/SettingsImage.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

// Wall time and transfers of the two largest device writes, from the click to
// the restart request, printed beside a breakdown by command.
class WriteCostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! bed.mocked())
            GTEST_SKIP() << "umockdev's preload is not active; these tests run under umockdev-wrapper (ctest does this)";
        dialogs = &RecordingDialogs::install();
        auto profile = VirtualVeko::demoProfile();
        profile.restartDelayMs = 100;
        // Byte 25 holds the format. The fixture uses 5 because a device with format 4 takes no
        // MIDI Out 2 delay, and the delay write is part of the cost.
        profile.settings[25] = 5;
        profile.out2Delay = 10;
        veko = &bed.addDevice (profile);
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil (
            [this] { return probe().statusText() == "Settings, presets and custom sounds loaded from the Veko."; }, 15000));
        // A poll still in flight would add its own transfers after clearLog() and be counted as
        // part of the measured job.
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().busy() && ! probe().pollInFlight(); }));
        ASSERT_TRUE (probe().setRestartPollInterval (20));
        bed.clearLog();
    }

    void TearDown() override
    {
        // The window goes first, so the recorder is still installed while the window is being
        // destroyed.
        window.reset();
        RecordingDialogs::uninstall();
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    // Runs the click, answers its box at once and reports the log up to the restart request.
    void measure (const char* what, const std::function<void()>& click)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        click();
        // A failed assertion here leaves measure() only; the calling test carries on with its own
        // checks.
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return dialogs->anyOpen(); }, 20000));
        dialogs->answer (1);
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().busy(); }, 30000));
        const double end = juce::Time::getMillisecondCounterHiRes();

        const auto log = bed.transfers();
        std::map<std::string, int> commands;
        int upToRestart = 0, inBootloader = 0;
        double restartAt = 0;
        const double firstAt = log.empty() ? 0 : log.front().timeMs;
        for (const auto& t : log)
        {
            // Counted before the transfer is classified, so bootloader transfers, replies and the
            // restart request itself are all in the total.
            ++upToRestart;
            if (t.mode == VirtualVeko::Mode::bootloader)
                ++inBootloader;
            else if (t.kind == VirtualVeko::Transfer::Kind::bulkOut)
            {
                const auto command = t.word (0) & 0xFF;
                commands[juce::String::formatted ("0x%02X", command).toStdString()]++;
                // The first normal-mode 0x30 is the restart request and ends the count. If none is
                // logged, restartAt stays 0 and the last expectation fails.
                if (command == 0x30)
                {
                    restartAt = t.timeMs;
                    break;
                }
            }
        }

        std::printf ("%s: %d transfers (%d in the bootloader), %.0f ms from the first transfer to the restart "
                     "request, %.0f ms click to result\n",
                     what, upToRestart, inBootloader, restartAt - firstAt, end - start);
        for (const auto& [name, count] : commands)
            std::printf ("  normal-mode command %s: %d\n", name.c_str(), count);
        EXPECT_GT (restartAt, 0.0);
    }

    VirtualVeko::Testbed bed;
    VirtualVeko::Device* veko = nullptr;
    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<VekoConfigApplication::Window> window;
};

TEST_F (WriteCostTest, ApplyOfElevenPagesTheDelayAndOneSound)
{
    auto p = probe();
    // Every page differs: a setting, then presets filling pages 1 to 10.
    p.edit (0x0FF, 17);
    p.edit (0x10FF, 1);
    // The value differs for each preset: i = 3 gives 0x23003F, since 60 + 3 is 0x3F.
    for (int i = 3; i < VekoConfig::presetCount; ++i)
        p.edit (VekoConfig::presetKey (i), (0x23 << 16) | (60 + i));
    // Delays are in tenths of a millisecond, so this goes from the profile's 1.0 ms to 12.5 ms.
    p.toolOut2Delay() = 125;
    p.clicks()[2].samples.fill (100);

    measure ("apply", [&] { p.beginApply(); });

    auto expected = p.draft().edited;
    EXPECT_EQ (veko->storedSettings(), expected);
    EXPECT_EQ (veko->storedDelay(), 125);
}

TEST_F (WriteCostTest, FactoryReset)
{
    measure ("factory reset", [&] { probe().confirmReset (false); });
}
}
