// The click upload with one exchange failing: the steps the device library
// tries again recover and the slot ends up complete; every other step ends
// with its own text, the device still answers (in its bootloader where the
// upload leaves it there), and the slot's flash pages hold the old sound, the
// new one, or the new one up to the page that failed.

#include "ConfigTestSupport.h"
#include "FaultSweepSupport.h"

#include <config/ClickTransfer.h>

namespace VekoDeviceTest
{
namespace
{
using VirtualVeko::ClickSamples;
using VirtualVeko::Mode;

constexpr int slot = 2;
constexpr int firstPage = 96 + 8 * (slot - 1);

ClickSamples sound (int seed)
{
    ClickSamples samples {};
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t> ((static_cast<int> (i) * (seed + 5)) % 20000 - 10000);
    return samples;
}

const ClickSamples soundBefore = sound (1);
const ClickSamples soundUploaded = sound (2);

// Page i of a slot: samples 512 i to 512 i + 511.
bool samePage (const ClickSamples& a, const ClickSamples& b, int page)
{
    return std::equal (a.begin() + 512 * page, a.begin() + 512 * (page + 1), b.begin() + 512 * page);
}

const juce::String changedText = "The device connection changed. Review the sound operation again.";
const juce::String restartText = "The Veko did not acknowledge the restart to sound upload mode.";
const juce::String disconnectedText = "The device disconnected during communication, please check your USB connection";

// Where an exchange lies in the upload, and what a failure there must give.
enum class Step
{
    read, // the read that checks the device against the caller's snapshot
    restartToBootloader,
    identityInBootloader,
    page, // staging, CRC check and programming: tried again
    restartToNormal,
    reconnect // the reads that wait for the device in normal mode: tried again
};

struct Expected
{
    juce::String message;
    Mode mode; // the mode the device answers in afterwards
    int newPages; // slot pages that must hold the new sound; -1: the whole slot, as on success
    bool eitherAtFailedPage = false; // the page being programmed may hold either sound
};

Expected expectationFor (Step step, Way way, int pagesDone, std::uint8_t command)
{
    const bool retried = way != Way::departure;

    switch (step)
    {
        case Step::read: return { changedText, Mode::normal, 0 };
        case Step::restartToBootloader: return { restartText, Mode::normal, 0 };
        case Step::identityInBootloader: return { verifyText, Mode::bootloader, 0 };

        case Step::page:
        {
            if (retried)
                return { "", Mode::normal, -1 };

            const auto page = juce::String (firstPage + pagesDone);
            const auto slotText = command == 0x37 ? "Sound page " + page + " may be incomplete. " : "Could not stage sound page " + page + ". ";
            return { "0 of 4 custom sound slots restored. " + slotText + disconnectedText + notBackText, Mode::bootloader, pagesDone,
                     command == 0x37 };
        }

        case Step::restartToNormal: return { "1 of 4 custom sound slots restored. " + notBackText, Mode::bootloader, -1 };

        case Step::reconnect:
            if (retried)
                return { "", Mode::normal, -1 };
            return { "1 of 4 custom sound slots restored. " + notBackText, Mode::normal, -1 };
    }

    return {};
}

Step stepOf (const std::vector<Exchange>& clean, int index)
{
    const auto& exchange = clean[(size_t) index];
    const auto restartToBootloader = std::find_if (clean.begin(), clean.end(), [] (const auto& e) {
        return e.mode == Mode::normal && e.command == 0x31;
    });
    const auto position = clean.begin() + index;

    if (position < restartToBootloader)
        return Step::read;
    if (position == restartToBootloader)
        return Step::restartToBootloader;
    if (exchange.mode == Mode::normal)
        return Step::reconnect;
    if (exchange.command == 0x01)
        return Step::restartToNormal;
    if (exchange.command == 0x10 || exchange.command == 0x11)
        return Step::identityInBootloader;
    return Step::page;
}
}

class ClickUploadSweep : public FaultSweep, public ::testing::WithParamInterface<SweepRange>
{
protected:
    VirtualVeko::Profile profile() const
    {
        auto made = configProfile();
        for (auto& click : made.clicks)
            click = soundBefore;
        return made;
    }

    // The upload as the apply job runs it, of the one slot that differs.
    juce::String upload (VekoConfig::ConfigDevice& connection, const VekoConfig::Snapshot& expected)
    {
        std::array<VekoConfig::StoredClick, 4> set {};
        set[(size_t) slot - 1] = { soundUploaded, VekoConfig::ClickState::custom };
        Halvora::AudioClickProcessor processor;

        return connection.sounds (
            expected, VekoConfig::ConfigDevice::restoreSlots, processor, [] { return false; }, [] (const juce::String&) {}, &set,
            1u << (slot - 1));
    }

    std::optional<VekoConfig::ConfigDevice> connection;

    VekoConfig::Snapshot connect()
    {
        connection.emplace();
        connection->setRestartPollInterval (20);
        VekoConfig::Snapshot snapshot;
        EXPECT_TRUE (connection->read (snapshot)) << connection->getLastError();
        return snapshot;
    }
};

TEST_P (ClickUploadSweep, EveryFailedExchangeRecoversOrEndsWithItsStepsText)
{
    std::vector<Exchange> clean;

    {
        auto& device = freshVeko (profile());
        const auto expected = connect();
        bed.clearLog();
        ASSERT_EQ (upload (*connection, expected), "");
        clean = exchangesOf (bed.transfers(), device.index());
        connection.reset();
        ASSERT_EQ (device.click (slot), soundUploaded);
        ASSERT_EQ (answeringMode (device), Mode::normal);
    }

    const auto& range = GetParam();
    const int last = std::min (range.last, (int) clean.size() - 1);
    int runs = 0;

    for (int k = range.first; k <= last; ++k)
    {
        const auto pagesDone = (int) std::count_if (clean.begin(), clean.begin() + k, [] (const auto& e) {
            return e.mode == Mode::bootloader && e.command == 0x37;
        });

        for (const auto way : allWays)
        {
            SCOPED_TRACE (runName (k, clean[(size_t) k], way));
            const auto want = expectationFor (stepOf (clean, k), way, pagesDone, clean[(size_t) k].command);
            auto& device = freshVeko (profile());
            const auto snapshot = connect();

            device.injectFault (faultAt (k, way, clean[(size_t) k].mode));
            EXPECT_EQ (upload (*connection, snapshot), want.message);
            device.clearFaults();
            connection.reset();

            EXPECT_EQ (answeringMode (device), want.mode);

            const auto stored = device.click (slot);

            for (int page = 0; page < 8; ++page)
            {
                if (want.newPages < 0 || page < want.newPages)
                    EXPECT_TRUE (samePage (stored, soundUploaded, page)) << "page " << firstPage + page;
                else if (want.eitherAtFailedPage && page == want.newPages)
                    EXPECT_TRUE (samePage (stored, soundUploaded, page) || samePage (stored, soundBefore, page)) << "page " << firstPage + page;
                else
                    EXPECT_TRUE (samePage (stored, soundBefore, page)) << "page " << firstPage + page;
            }

            for (int other = 1; other <= 4; ++other)
            {
                if (other != slot)
                {
                    EXPECT_EQ (device.click (other), soundBefore) << "U." << other;
                }
            }

            ++runs;
        }
    }

    reportFigure (std::string ("click upload, ") + range.name, runs);
}

// A clean upload has 189 exchanges.
INSTANTIATE_TEST_SUITE_P (Sweep, ClickUploadSweep, ::testing::ValuesIn (sweepChunks ("Exchanges", 189, 4)),
                          [] (const auto& info) { return info.param.name; });
}
