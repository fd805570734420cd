#pragma once

// A fault sweep runs one write operation once for every exchange of it, each
// time with the virtual Veko failing that one exchange in one of three ways,
// and checks what each run leaves behind: the failure text, a device that
// still answers, and what its memory holds.

#include "DeviceTestSupport.h"

#include <chrono>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

namespace VekoDeviceTest
{
enum class Way
{
    silence, // the command is lost: no reply, the host's read times out
    refusal, // the command is refused with one word
    departure // the device leaves the bus while the host waits for the reply
};

constexpr Way allWays[] = { Way::silence, Way::refusal, Way::departure };

inline const char* nameOf (Way way)
{
    switch (way)
    {
        case Way::silence: return "silence";
        case Way::refusal: return "refusal";
        case Way::departure: return "departure";
    }

    return "";
}

// One command as the device received it; every command is one bulk OUT packet.
struct Exchange
{
    VirtualVeko::Mode mode = VirtualVeko::Mode::normal;
    std::uint8_t command = 0;
    std::uint32_t word = 0; // the first word: a normal-mode command with its arguments
};

inline std::vector<Exchange> exchangesOf (const std::vector<VirtualVeko::Transfer>& log, int device)
{
    std::vector<Exchange> exchanges;

    for (const auto& transfer : log)
    {
        if (transfer.device != device || transfer.kind != VirtualVeko::Transfer::Kind::bulkOut)
            continue;

        const auto word = transfer.word (0);
        const auto command = transfer.mode == VirtualVeko::Mode::normal ? word & 0xFF : (word >> 8) & 0xFF;
        exchanges.push_back ({ transfer.mode, (std::uint8_t) command, word });
    }

    return exchanges;
}

inline VirtualVeko::Fault faultAt (int index, Way way, VirtualVeko::Mode mode)
{
    using VirtualVeko::Fault;
    using VirtualVeko::FaultKind;
    using VirtualVeko::Firmware;

    switch (way)
    {
        case Way::silence: return Fault::atExchange (index, FaultKind::silence);
        case Way::refusal:
            return Fault::atExchange (index, FaultKind::replyWord,
                                      mode == VirtualVeko::Mode::normal ? Firmware::normalNotUnderstood : Firmware::bootloaderRefusal);
        case Way::departure: return Fault::atExchange (index, FaultKind::unplugInFlight);
    }

    return {};
}

// Names one run in a failure message.
inline std::string runName (int index, const Exchange& exchange, Way way)
{
    char text[96];
    std::snprintf (text, sizeof (text), "exchange %d (%s 0x%02x), %s", index,
                   exchange.mode == VirtualVeko::Mode::normal ? "normal" : "bootloader", exchange.command, nameOf (way));
    return text;
}

// After a run: once a restart under way has ended, a device that left the bus
// is plugged back in, as its user would; then it must answer in its mode.
// Returns that mode, or none when the device does not answer.
inline std::optional<VirtualVeko::Mode> answeringMode (VirtualVeko::Device& veko)
{
    if (! veko.waitUntilSettled())
        return std::nullopt;

    if (! veko.present())
        veko.replug();

    if (veko.mode() == VirtualVeko::Mode::normal)
    {
        Halvora::VekoCommands link (true);

        // The first check opens the link, the second pings the device.
        if (link.isDeviceConnected() && link.isDeviceConnected())
            return VirtualVeko::Mode::normal;

        return std::nullopt;
    }

    Halvora::BootloaderComm comm;
    std::uint16_t model = 0;

    if (comm.isDeviceConnected() == Halvora::BootloaderComm::success
        && comm.getVersionOrID (Halvora::BootloaderComm::BL_GetDeviceID, model) == Halvora::BootloaderComm::success
        && model == veko.model())
        return VirtualVeko::Mode::bootloader;

    return std::nullopt;
}

// The runs of one sweep over a range of exchanges. Each run gets a fresh
// device in the same place, so that no run inherits what the last one left.
class FaultSweep : public DeviceTest
{
protected:
    VirtualVeko::Device& freshVeko (const VirtualVeko::Profile& profile)
    {
        if (veko != nullptr && veko->present())
            veko->unplug();

        bed.clearLog();
        veko = &bed.addDevice (profile);
        return *veko;
    }

    // Reports the sweep's size and time with the test's output.
    void reportFigure (const std::string& road, int runs)
    {
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
        std::cout << "[ FIGURE   ] " << road << ": " << runs << " runs in " << (int) ms << " ms" << std::endl;
        RecordProperty ("runs", runs);
        RecordProperty ("wall_ms", (int) ms);
    }

    VirtualVeko::Device* veko = nullptr;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// A range of exchange indices, one ctest case each so that ranges run in parallel.
struct SweepRange
{
    std::string name;
    int first;
    int last; // inclusive; past the operation's end means up to its end
    friend void PrintTo (const SweepRange& range, std::ostream* os) { *os << range.name; }
};

// The exchanges 0 to count - 1 in ranges of `size`, the last one running on to
// the operation's end. A run that fails an exchange may wait out the host's
// time-out, about a second and a half: small ranges keep each case far within
// its time limit, so that a hang is still found in minutes.
inline std::vector<SweepRange> sweepChunks (const std::string& prefix, int count, int size)
{
    std::vector<SweepRange> ranges;

    for (int first = 0; first < count; first += size)
    {
        if (first + size >= count)
            ranges.push_back ({ prefix + std::to_string (first) + "On", first, std::numeric_limits<int>::max() });
        else
            ranges.push_back ({ prefix + std::to_string (first) + "To" + std::to_string (first + size - 1), first, first + size - 1 });
    }

    return ranges;
}
}
