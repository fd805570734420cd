// libusb keeps its transfer deadlines on CLOCK_MONOTONIC and wakes for them
// through a timerfd. This file defines clock_gettime and timerfd_settime for
// the process that links it; calls from libusb's own code see a clock shifted
// forward by every elapsed wait, and its timer is armed at the matching
// system time. Every other caller is passed straight to the C library.

#include "HostClock.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/timerfd.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
using ClockGettime = int (*) (clockid_t, timespec*);
using TimerfdSettime = int (*) (int, int, const itimerspec*, itimerspec*);

constexpr std::int64_t nanosPerSecond = 1'000'000'000;

std::int64_t toNanos (const timespec& time)
{
    return (std::int64_t) time.tv_sec * nanosPerSecond + time.tv_nsec;
}

timespec fromNanos (std::int64_t nanos)
{
    return { (time_t) (nanos / nanosPerSecond), (long) (nanos % nanosPerSecond) };
}

ClockGettime systemClock()
{
    static const auto real = reinterpret_cast<ClockGettime> (dlsym (RTLD_NEXT, "clock_gettime"));
    return real;
}

TimerfdSettime systemTimerfdSettime()
{
    static const auto real = reinterpret_cast<TimerfdSettime> (dlsym (RTLD_NEXT, "timerfd_settime"));
    return real;
}

// Where libusb's code lies in memory; empty when it is not loaded.
struct CodeRange
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

CodeRange findLibusb()
{
    CodeRange range;
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, "libusb-1.0") == nullptr)
                return 0;

            auto& found = *static_cast<CodeRange*> (data);

            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& segment = info->dlpi_phdr[i];

                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0)
                {
                    found.begin = info->dlpi_addr + segment.p_vaddr;
                    found.end = found.begin + segment.p_memsz;
                }
            }

            return 1;
        },
        &range);
    return range;
}

bool fromLibusb (void* caller)
{
    static const CodeRange libusb = findLibusb();
    const auto address = reinterpret_cast<std::uintptr_t> (caller);
    return address >= libusb.begin && address < libusb.end;
}

// How far libusb's clock is ahead of the system's.
std::atomic<std::int64_t> shiftNanos { 0 };

// libusb's armed timers: absolute deadlines on its own clock, by descriptor.
std::mutex timersLock;
std::map<int, std::int64_t> armedDeadlines;

// Arms a timer at a deadline of libusb's clock. A deadline already passed on
// the system's clock fires at once (zero would disarm the timer).
int armAtSystemTime (int fd, std::int64_t deadline, itimerspec* old)
{
    itimerspec setting {};
    setting.it_value = fromNanos (std::max<std::int64_t> (1, deadline - shiftNanos.load()));
    return systemTimerfdSettime() (fd, TFD_TIMER_ABSTIME, &setting, old);
}
}

extern "C" int clock_gettime (clockid_t clock, timespec* now)
{
    const int result = systemClock() (clock, now);
    const auto shift = shiftNanos.load (std::memory_order_relaxed);

    if (result == 0 && shift != 0 && clock == CLOCK_MONOTONIC && fromLibusb (__builtin_return_address (0)))
        *now = fromNanos (toNanos (*now) + shift);

    return result;
}

extern "C" int timerfd_settime (int fd, int flags, const itimerspec* setting, itimerspec* old)
{
    if (setting == nullptr || ! fromLibusb (__builtin_return_address (0)))
        return systemTimerfdSettime() (fd, flags, setting, old);

    std::lock_guard lock (timersLock);
    const bool armsDeadline = (flags & TFD_TIMER_ABSTIME) != 0 && setting->it_interval.tv_sec == 0
                              && setting->it_interval.tv_nsec == 0 && toNanos (setting->it_value) != 0;

    if (! armsDeadline)
    {
        armedDeadlines.erase (fd);
        return systemTimerfdSettime() (fd, flags, setting, old);
    }

    const auto deadline = toNanos (setting->it_value);
    armedDeadlines[fd] = deadline;
    return armAtSystemTime (fd, deadline, old);
}

namespace VirtualVeko::HostClock
{
void elapseEarliestDeadline()
{
    std::lock_guard lock (timersLock);

    if (armedDeadlines.empty())
        return;

    std::int64_t earliest = armedDeadlines.begin()->second;

    for (const auto& [fd, deadline] : armedDeadlines)
        earliest = std::min (earliest, deadline);

    timespec now {};
    systemClock() (CLOCK_MONOTONIC, &now);
    const auto libusbNow = toNanos (now) + shiftNanos.load();

    if (earliest > libusbNow)
        shiftNanos.fetch_add (earliest - libusbNow);

    for (const auto& [fd, deadline] : armedDeadlines)
        armAtSystemTime (fd, deadline, nullptr);
}
}
