// Apply's and a factory reset's write jobs with the device leaving at one
// exchange, while the host waits for the reply or just after it, and coming
// back before the next identity poll: the poll after its return, or the one
// after that, identifies it as a new unit, never as the one that left.

#include "ConfigTestSupport.h"
#include "FaultSweepSupport.h"

#include <config/SettingsWrite.h>

#include <libusb.h>

#include <functional>
#include <map>
#include <sstream>

namespace VekoDeviceTest
{
namespace
{
using VekoConfig::ConfigDevice;
using VekoConfig::Snapshot;
using VirtualVeko::FaultKind;

constexpr FaultKind departures[] = { FaultKind::unplugInFlight, FaultKind::unplugAfterReply };

// The window polls this often at most before it gives up on a device: far
// more than the two polls a returning device may take.
constexpr int pollsLooked = 5;

void commit (ConfigDevice& device, const Snapshot& current, const VekoConfig::SettingsImage& target,
             std::optional<int> delay)
{
    VekoConfig::commitSettings (
        device, current, target, delay, [] { return false; }, [] (const juce::String&) {},
        "Saving settings...");
}

// Each job first reads the device and stops unless it is still the reviewed unit.
bool readReviewed (ConfigDevice& device, const Snapshot& reviewed, Snapshot& current)
{
    return device.read (current) && current.generation == reviewed.generation && VekoConfig::settingsUsable (current);
}

struct WriteJob
{
    const char* name;
    // What runs between the poll and the write job, without a fault.
    std::function<Snapshot (ConfigDevice&)> review;
    std::function<void (ConfigDevice&, const Snapshot&)> write;
};

const WriteJob writeJobs[] = {
    { "Apply",
      // The review's read leaves the link open, as its sound reads after it do.
      [] (ConfigDevice& device) {
          Snapshot reviewed;
          device.read (reviewed);
          return reviewed;
      },
      [] (ConfigDevice& device, const Snapshot& reviewed) {
          Snapshot current;
          if (! readReviewed (device, reviewed, current))
              return;
          auto target = current.image;
          for (size_t page = 0; page <= 10; ++page)
              target[16 * page + 3] ^= 0x5A;
          commit (device, current, target, current.out2Delay + 5);
      } },
    { "FactoryReset",
      // The reset asks from the identity of the last poll, which released the link.
      [] (ConfigDevice& device) {
          Snapshot polled;
          device.identify (polled, true);
          return polled;
      },
      [] (ConfigDevice& device, const Snapshot& expected) {
          Snapshot current;
          if (! readReviewed (device, expected, current))
              return;
          commit (device, current, VekoConfig::mergeFields (current.image, VekoConfig::factoryImage (current.model)), 0);
      } },
};

// How many Vekos a libusb context of its own lists now: tells a device the
// tool's context no longer sees from one that is not on the bus.
int vekosListedAfresh()
{
    libusb_context* context = nullptr;
    if (libusb_init (&context) != 0)
        return -1;

    libusb_device** list = nullptr;
    const auto length = libusb_get_device_list (context, &list);
    int found = 0;

    for (ssize_t i = 0; i < length; ++i)
    {
        libusb_device_descriptor descriptor {};
        if (libusb_get_device_descriptor (list[i], &descriptor) != 0)
            continue;
        for (const auto& id : Halvora::SUPPORTED_DEVICE_IDS)
            found += descriptor.idVendor == id.vendorId && descriptor.idProduct == id.productId ? 1 : 0;
    }

    if (length >= 0)
        libusb_free_device_list (list, 1);
    libusb_exit (context);
    return found;
}
}

class DepartureSweep : public FaultSweep, public ::testing::WithParamInterface<WriteJob>
{
protected:
    // A fresh device, polled once and reviewed: the write job may start.
    // Returns the reviewed snapshot, unusable when the review failed.
    Snapshot reviewOnFreshVeko (ConfigDevice& connection, Snapshot& polled)
    {
        freshVeko (profile);
        if (! connection.identify (polled, true))
            return {};
        return GetParam().review (connection);
    }

    const VirtualVeko::Profile profile = vekoProfile();
};

TEST_P (DepartureSweep, AReturningDeviceIsANewUnitWithinTwoPolls)
{
    const auto& job = GetParam();
    std::vector<Exchange> clean;

    {
        ConfigDevice connection;
        Snapshot polled;
        const auto reviewed = reviewOnFreshVeko (connection, polled);
        ASSERT_TRUE (VekoConfig::settingsUsable (reviewed)) << connection.getLastError();
        bed.clearLog();
        job.write (connection, reviewed);
        clean = exchangesOf (bed.transfers(), veko->index());
        ASSERT_TRUE (waitForRestart (*veko, 1)) << "the clean write did not end with its restart";
    }

    std::map<int, int> runsByPoll; // polls to the new unit → runs; 0: not within pollsLooked
    int runs = 0;

    for (int k = 0; k < (int) clean.size(); ++k)
    {
        for (const auto kind : departures)
        {
            const auto name = runName (k, clean[(size_t) k], Way::departure)
                              + (kind == FaultKind::unplugAfterReply ? " after the reply" : " in flight");
            SCOPED_TRACE (name);
            ConfigDevice connection;
            Snapshot polled;
            const auto reviewed = reviewOnFreshVeko (connection, polled);
            ASSERT_TRUE (VekoConfig::settingsUsable (reviewed)) << connection.getLastError();
            auto& device = *veko;

            device.injectFault (VirtualVeko::Fault::atExchange (k, kind));
            job.write (connection, reviewed);
            device.clearFaults();

            // Back before the window polls again, as fast as a user can be.
            ASSERT_TRUE (device.waitUntilSettled());
            if (! device.present())
                device.replug();

            int found = 0;
            std::uint64_t lastGeneration = 0;
            for (int poll = 1; poll <= pollsLooked && found == 0; ++poll)
            {
                Snapshot fresh;
                connection.identify (fresh, true);
                lastGeneration = fresh.generation;
                if (fresh.generation != 0 && fresh.generation != polled.generation)
                    found = poll;
            }

            ++runsByPoll[found];
            EXPECT_TRUE (found >= 1 && found <= 2)
                << "identified as a new unit at poll " << found << " (0: not in " << pollsLooked
                << "); the last poll's generation " << lastGeneration << " (the one that left: " << polled.generation
                << "), its text \"" << connection.getLastError() << "\"; the device is "
                << (device.present() ? "present" : "absent") << ", and a fresh libusb context lists "
                << vekosListedAfresh() << " Veko(s)";
            ++runs;
        }
    }

    std::ostringstream polls;
    for (const auto& [poll, count] : runsByPoll)
        polls << (poll == 0 ? std::string ("never") : "poll " + std::to_string (poll)) << ": " << count << " ";
    reportFigure (std::string ("departures during ") + job.name + " (" + polls.str() + ")", runs);
}

INSTANTIATE_TEST_SUITE_P (Write, DepartureSweep, ::testing::ValuesIn (writeJobs),
                          [] (const auto& info) { return std::string (info.param.name); });
}
