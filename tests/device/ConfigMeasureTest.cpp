/*
 * Times two operations on a simulated device and counts the transfers they cause: reading
 * settings, delay and four sounds, and writing eleven settings pages with a restart. The helper
 * empties the test bed's log, runs the work it is given and sorts the logged transfers into bulk
 * and control. Time and control transfers are just printed, but the bulk count must match exactly,
 * so one extra round trip fails a test.
 */
#include "ConfigTestSupport.h"

#include <config/SettingsWrite.h>

#include <iostream>

namespace VekoDeviceTest
{
namespace
{
using VirtualVeko::Transfer;

struct Cost
{
    double milliseconds = 0;
    long bulk = 0;
    long control = 0;
};

template <typename Work>
Cost measure (VirtualVeko::Testbed& bed, Work&& work)
{
    // Drops the setup traffic, such as the readDevice call before a write, so that the counts
    // cover the work alone.
    bed.clearLog();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    work();
    Cost cost;
    cost.milliseconds = juce::Time::getMillisecondCounterHiRes() - start;

    for (auto& t : bed.transfers())
        (t.kind == Transfer::Kind::control ? cost.control : cost.bulk) += 1;

    return cost;
}

void report (const char* what, const Cost& cost, long minimum)
{
    std::cout << what << ": " << juce::String (cost.milliseconds, 1) << " ms, " << cost.bulk << " bulk transfers (protocol minimum "
              << minimum << "), " << cost.control << " control transfers" << std::endl;
}

// The transfers the protocol needs, each a request and its reply: identify,
// page 1, page 11, the delay query, the other ten pages, 4 × 128 sound chunks.
constexpr long wholeDeviceMinimum = 2 * (1 + 1 + 1 + 1 + 10 + 4 * 128);

// Eleven page writes and the restart.
constexpr long elevenPagesMinimum = 2 * (11 + 1);

TEST_F (ConfigDeviceTest, MeasureReadingAWholeDevice)
{
    auto profile = configProfile (5);
    for (size_t slot = 0; slot < 4; ++slot)
    {
        VirtualVeko::ClickSamples samples {};
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t> (i * (slot + 1));
        profile.clicks[slot] = samples;
    }
    bed.addDevice (profile);

    const auto cost = measure (bed, [&] {
        VekoConfig::Snapshot device;
        // A failing ASSERT returns from this lambda, not from the test; measure still finishes and
        // the cost is reported.
        ASSERT_TRUE (connection.read (device));

        for (int slot = 1; slot <= 4; ++slot)
        {
            VekoConfig::StoredClick click;
            ASSERT_EQ (connection.readCustomClick (device, slot, click, [] { return false; }), "");
            ASSERT_EQ (click.state, VekoConfig::ClickState::custom);
        }
    });

    report ("Reading settings, delay and four stored clicks", cost, wholeDeviceMinimum);
    // Here 2 × (14 + 512) = 1052 transfers.
    EXPECT_EQ (cost.bulk, wholeDeviceMinimum);
}

TEST_F (ConfigDeviceTest, MeasureWritingAllElevenPages)
{
    bed.addDevice (configProfile (4));
    const auto reviewed = readDevice();
    auto target = reviewed.image;
    // Flips one bit in each 16-byte page so that none can be skipped as unchanged: byte 3 for page
    // 0, byte 16 for page 1, byte 35 for page 2.
    for (size_t page = 0; page < 11; ++page)
        target[16 * page + (page == 1 ? 0 : 3)] ^= 0x01;

    VekoConfig::WriteResult result = 0;
    const auto cost = measure (bed, [&] {
        result = VekoConfig::commitSettings (
            connection, reviewed, target, std::nullopt, [] { return false; },
            [] (auto&) {}, "Saving settings...");
    });

    report ("Writing all eleven settings pages and restarting", cost, elevenPagesMinimum);
    EXPECT_EQ (VekoConfig::statusOf (result), VekoConfig::WriteStatus::written);
    EXPECT_EQ (VekoConfig::pagesOf (result), 11u);

    // Every page is read back once before it is written.
    EXPECT_EQ (cost.bulk, elevenPagesMinimum + 2 * 11);
}
}
}
