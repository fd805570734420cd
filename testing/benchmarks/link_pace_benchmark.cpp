// The pace of one USB transfer against the virtual Veko in normal mode and in
// its bootloader, on the bare link without the window, rounds alternating in
// one process so that the machine's load falls on both alike. A timing
// program, not a test: run it (it restarts itself under umockdev-wrapper).

#include "Launcher.h"

#include <halvora/upgrade/include_halvora_upgrade.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// One command word out and its reply in per exchange, as in every operation.
double normalPace (int exchanges)
{
    Halvora::VekoCommands link (false);
    std::uint32_t page[4] {};

    if (! link.isDeviceConnected())
        return -1.0;

    const auto start = Clock::now();
    for (int i = 0; i < exchanges; ++i)
        if (! link.readEEPROMPage (1, page))
            return -1.0;

    return msSince (start) / (2.0 * exchanges);
}

double bootloaderPace (int exchanges)
{
    Halvora::BootloaderComm link;

    if (link.isDeviceConnected() != Halvora::BootloaderComm::success)
        return -1.0;

    const auto start = Clock::now();
    for (int i = 0; i < exchanges; ++i)
    {
        std::uint16_t id = 0;
        if (link.getVersionOrID (Halvora::BootloaderComm::BL_GetDeviceID, id) != Halvora::BootloaderComm::success)
            return -1.0;
    }

    return msSince (start) / (2.0 * exchanges);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
}

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 6;
    const int exchanges = argc > 2 ? std::max (1, std::atoi (argv[2])) : 2000;
    VirtualVeko::Testbed bed;

    if (! bed.mocked())
        return VirtualVeko::rerunUnderUmockdev (argc, argv);

    auto& device = bed.addDevice (VirtualVeko::demoProfile());
    std::vector<double> normal, bootloader;

    for (int round = 0; round < rounds; ++round)
    {
        for (const auto mode : { VirtualVeko::Mode::normal, VirtualVeko::Mode::bootloader })
        {
            // It starts in normal mode; each later step changes the mode.
            if (round > 0 || mode != VirtualVeko::Mode::normal)
                device.restartInto (mode);
            if (! device.waitForMode (mode) || ! device.waitUntilSettled())
            {
                std::fprintf (stderr, "the virtual Veko did not come back in the wanted mode\n");
                return 1;
            }

            const auto pace = mode == VirtualVeko::Mode::normal ? normalPace (exchanges) : bootloaderPace (exchanges);
            if (pace < 0.0)
            {
                std::fprintf (stderr, "an exchange failed\n");
                return 1;
            }
            (mode == VirtualVeko::Mode::normal ? normal : bootloader).push_back (pace);
        }
    }

    std::printf ("Transfer pace on the bare link, %d rounds of %d exchanges, medians:\n", rounds, exchanges);
    std::printf ("  normal mode %.3f ms, bootloader %.3f ms per transfer (bootloader at %.2fx normal)\n", median (normal),
                 median (bootloader), median (bootloader) / median (normal));
    return 0;
}
