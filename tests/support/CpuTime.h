#pragma once

#include <ctime>
#include <functional>

namespace VekoTest
{
// The processor time the calling thread spends on some work, in milliseconds:
// unlike the wall clock, it does not grow when other processes load the machine.
inline double threadCpuMilliseconds (const std::function<void()>& work)
{
    const auto now = [] {
        timespec time {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
        return (double) time.tv_sec * 1000.0 + (double) time.tv_nsec / 1.0e6;
    };

    const auto start = now();
    work();
    return now() - start;
}
}
