// How long programming one custom click slot takes against the virtual Veko,
// and how many USB transfers it uses beside the protocol's minimum. A timing
// program, not a test: run it (it restarts itself under umockdev-wrapper).

#include "Launcher.h"

#include <halvora/upgrade/include_halvora_upgrade.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace
{
using Comm = Halvora::BootloaderComm;

// Per page: 17 staging chunks, the last word, the CRC check and the program
// command, each one transfer out and one reply in.
constexpr int minimumTransfersPerSlot = Halvora::pagesPerCustomSound * (Comm::chunkCount + 3) * 2;
}

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 8;
    VirtualVeko::Testbed bed;

    if (! bed.mocked())
        return VirtualVeko::rerunUnderUmockdev (argc, argv);

    auto profile = VirtualVeko::demoProfile();
    profile.mode = VirtualVeko::Mode::bootloader;
    bed.addDevice (profile);

    Comm comm;

    if (comm.isDeviceConnected() != Comm::success)
    {
        std::fprintf (stderr, "the virtual Veko's bootloader does not answer\n");
        return 1;
    }

    Halvora::AudioClickProcessor sound;
    sound.loadRawSamples (VirtualVeko::toneClick (1800));

    std::vector<double> milliseconds;
    std::vector<size_t> transfers;
    size_t sent = 0;

    for (int round = 0; round < rounds; ++round)
    {
        bed.clearLog();
        const auto start = std::chrono::steady_clock::now();
        const auto text = Halvora::programCustomSound (
            comm, 1 + round % 4, [&] (int page, Comm::PageWords& words) { Halvora::fillCustomSoundPage (sound, page, words); },
            [] { return false; }, [] (int) {});
        const auto elapsed = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

        if (text.isNotEmpty())
        {
            std::fprintf (stderr, "programming failed: %s\n", text.toRawUTF8());
            return 1;
        }

        const auto log = bed.transfers();
        milliseconds.push_back (elapsed);
        transfers.push_back (log.size());
        sent = (size_t) std::count_if (log.begin(), log.end(), [] (const auto& t) { return t.kind == VirtualVeko::Transfer::Kind::bulkOut; });
    }

    std::sort (milliseconds.begin(), milliseconds.end());
    const auto mean = std::accumulate (milliseconds.begin(), milliseconds.end(), 0.0) / (double) milliseconds.size();

    std::printf ("Programming one click slot (8 pages of 1 KiB) against the virtual Veko, %d rounds:\n", rounds);
    std::printf ("  time:      mean %.1f ms, median %.1f ms, fastest %.1f ms, slowest %.1f ms\n", mean,
                 milliseconds[milliseconds.size() / 2], milliseconds.front(), milliseconds.back());
    std::printf ("  transfers: %zu per slot (%zu out, %zu in); the protocol's minimum is %d\n", transfers.front(),
                 sent, transfers.front() - sent, minimumTransfersPerSlot);
    std::printf ("  that is %.2f ms per transfer, %.2f ms per command and reply\n", mean / (double) transfers.front(),
                 2.0 * mean / (double) transfers.front());
    return 0;
}
