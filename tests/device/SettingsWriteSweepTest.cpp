// The settings write with one exchange failing: every run stops with the text
// of the step that failed, the device keeps answering on its old settings, each
// of its pages holds either the recovery file's content or the new one, and the
// recovery file keeps what the device held before the write.

#include "ConfigTestSupport.h"
#include "FaultSweepSupport.h"

#include <config/BackupText.h>
#include <config/SettingsWrite.h>

namespace VekoDeviceTest
{
namespace
{
using VekoConfig::SettingsImage;
using VekoConfig::WriteStatus;
using VirtualVeko::Mode;

// Every settings page differs and so does the delay: each page is re-read and
// written, then page 11 is read, the delay written and the restart asked for.
SettingsImage everyPageChanged (SettingsImage image)
{
    for (size_t page = 0; page <= 10; ++page)
        image[16 * page + 3] ^= 0x5A;

    return image;
}

constexpr int delayChange = 5;
constexpr int writeExchanges = 2 * 11 + 3;

struct WriteStep
{
    std::uint8_t command;
    WriteStatus silence, refusal, departure;

    WriteStatus status (Way way) const
    {
        return way == Way::silence ? silence : way == Way::refusal ? refusal
                                                                   : departure;
    }
};

constexpr WriteStep writeSteps[] = {
    { 0x40, WriteStatus::usbFailed, WriteStatus::usbFailed, WriteStatus::usbFailed }, // re-read of a page
    { 0x50, WriteStatus::usbFailed, WriteStatus::usbFailed, WriteStatus::usbFailed }, // page write
    { 0x71, WriteStatus::usbFailed, WriteStatus::refused, WriteStatus::usbFailed }, // MIDI Out 2 delay
    { 0x30, WriteStatus::restartNotAcknowledged, WriteStatus::restartNotAcknowledged, WriteStatus::restartNotAcknowledged },
};

const WriteStep& stepOf (std::uint8_t command)
{
    return *std::find_if (std::begin (writeSteps), std::end (writeSteps), [command] (const auto& step) { return step.command == command; });
}

juce::String sentenceOf (WriteStatus status)
{
    switch (status)
    {
        case WriteStatus::usbFailed: return "USB communication failed. The last page may have changed.";
        case WriteStatus::refused: return "The Veko could not save the settings.";
        case WriteStatus::restartNotAcknowledged: return "The Veko did not acknowledge the restart.";
        default: return "(not a failure of this sweep)";
    }
}

std::array<std::uint8_t, 16> pageOf (const SettingsImage& image, int page)
{
    std::array<std::uint8_t, 16> bytes {};
    std::copy_n (image.begin() + 16 * page, 16, bytes.begin());
    return bytes;
}

bool acknowledgedBefore (const std::vector<Exchange>& clean, int index, std::uint32_t word)
{
    return std::any_of (clean.begin(), clean.begin() + index, [word] (const auto& e) { return (e.word & 0xFFFF) == word; });
}
}

class SettingsWriteSweep : public FaultSweep, public ::testing::WithParamInterface<SweepRange>
{
protected:
    VekoConfig::WriteResult write (VekoConfig::ConfigDevice& connection, const VekoConfig::Snapshot& reviewed)
    {
        return VekoConfig::commitSettings (
            connection, reviewed, everyPageChanged (reviewed.image), reviewed.out2Delay + delayChange,
            [] { return false; }, [] (const juce::String&) {}, "Saving settings...");
    }

    const VirtualVeko::Profile profile = vekoProfile();
};

TEST_P (SettingsWriteSweep, EveryFailedExchangeEndsWithItsStepsTextAndLosesNothing)
{
    const auto original = profile.settings;
    const auto target = everyPageChanged (original);
    std::vector<Exchange> clean;

    {
        auto& device = freshVeko (profile);
        VekoConfig::ConfigDevice connection;
        VekoConfig::Snapshot reviewed;
        ASSERT_TRUE (connection.read (reviewed)) << connection.getLastError();
        bed.clearLog();

        const auto result = write (connection, reviewed);
        ASSERT_EQ (VekoConfig::statusOf (result), WriteStatus::written);
        clean = exchangesOf (bed.transfers(), device.index());
        ASSERT_EQ ((int) clean.size(), writeExchanges);
        ASSERT_EQ (answeringMode (device), Mode::normal);
    }

    const auto& range = GetParam();
    int runs = 0;

    for (int k = range.first; k <= std::min (range.last, writeExchanges - 1); ++k)
    {
        for (const auto way : allWays)
        {
            SCOPED_TRACE (runName (k, clean[(size_t) k], way));
            auto& device = freshVeko (profile);
            VekoConfig::ConfigDevice connection;
            VekoConfig::Snapshot reviewed;
            ASSERT_TRUE (connection.read (reviewed)) << connection.getLastError();

            // What the apply job does first: the recovery file of the settings about to be replaced.
            const juce::File recovery (VekoConfig::saveRecovery (reviewed));
            ASSERT_TRUE (recovery.existsAsFile());

            device.injectFault (faultAt (k, way, clean[(size_t) k].mode));
            const auto result = write (connection, reviewed);
            device.clearFaults();

            const auto& failed = clean[(size_t) k];
            const auto status = stepOf (failed.command).status (way);
            const auto pagesBefore = (std::uint32_t) std::count_if (clean.begin(), clean.begin() + k, [] (const auto& e) {
                return e.command == 0x50 || e.command == 0x71;
            });

            EXPECT_EQ (VekoConfig::statusOf (result), status);
            EXPECT_EQ (VekoConfig::pagesOf (result), pagesBefore);
            EXPECT_EQ (VekoConfig::describeWrite (result),
                       juce::String (pagesBefore > 0 ? "Some settings were saved. " : "") + sentenceOf (status));

            // Never restarted: the device answers and runs the settings it started with.
            connection.disconnect();
            EXPECT_EQ (answeringMode (device), Mode::normal);
            EXPECT_EQ (device.restarts(), 0);
            if (way != Way::departure)
            {
                EXPECT_EQ (device.activeSettings(), original);
            }

            // Pages written before the fault hold the new content, the page
            // whose write failed may hold either, every other page the old one.
            const auto stored = device.storedSettings();

            for (int page = 0; page <= 10; ++page)
            {
                const auto word = 0x50u + (std::uint32_t) page * 256u;
                const auto onDevice = pageOf (stored, page);

                if (acknowledgedBefore (clean, k, word))
                    EXPECT_EQ (onDevice, pageOf (target, page)) << "page " << page;
                else if ((failed.word & 0xFFFF) == word)
                    EXPECT_TRUE (onDevice == pageOf (target, page) || onDevice == pageOf (original, page)) << "page " << page;
                else
                    EXPECT_EQ (onDevice, pageOf (original, page)) << "page " << page;
            }

            const auto newDelay = (std::int16_t) (profile.out2Delay + delayChange);

            const bool delayWrittenBefore = std::any_of (clean.begin(), clean.begin() + k, [] (const auto& e) { return e.command == 0x71; });

            if (delayWrittenBefore)
                EXPECT_EQ (device.storedDelay(), newDelay);
            else if (failed.command == 0x71)
                EXPECT_TRUE (device.storedDelay() == newDelay || device.storedDelay() == profile.out2Delay);
            else
                EXPECT_EQ (device.storedDelay(), profile.out2Delay);

            // The recovery file still holds every setting the device had before.
            EXPECT_EQ (recovery.loadFileAsString(),
                       VekoConfig::backupText (16, original, false, false, nullptr, profile.out2Delay).replace ("\n", "\r\n"));
            recovery.deleteFile();
            ++runs;
        }
    }

    reportFigure (std::string ("settings write, ") + range.name, runs);
}

INSTANTIATE_TEST_SUITE_P (Sweep, SettingsWriteSweep, ::testing::ValuesIn (sweepChunks ("Exchanges", writeExchanges, 13)),
                          [] (const auto& info) { return info.param.name; });
}
