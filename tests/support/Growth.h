#pragma once

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>

namespace VekoTest
{
// How many times more processor time some work takes at a larger size than at
// a smaller one, both measured in the same run, so that the machine's speed and
// a sanitizer's slowdown cancel out. Processor time, not the clock: on a core
// shared with other processes a long run is preempted many times and a short
// one hardly at all, which would make linear work look like the square. The
// sizes take turns, and each counts with its cheapest run.
//
// With the larger size eight times the smaller, linear work gives about 8 (less
// where a fixed cost weighs in; up to about 24 with a sort and a busy machine
// whose other processes crowd the larger size out of the caches) and work that
// grows with the square gives about 64: linearFactor8 lies between, far
// enough from both for noise.
inline constexpr double linearFactor8 = 32.0;

inline double growth (const std::function<void()>& smaller, const std::function<void()>& larger, int runs = 3)
{
    // The whole process: a fetch's work is shared with the stand-in server's threads.
    const auto now = [] {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    };
    const auto timed = [&] (const std::function<void()>& work) {
        const auto start = now();
        work();
        return now() - start;
    };

    auto fastestSmaller = std::numeric_limits<double>::max(), fastestLarger = fastestSmaller;
    for (int run = 0; run < runs; ++run)
    {
        fastestSmaller = std::min (fastestSmaller, timed (smaller));
        fastestLarger = std::min (fastestLarger, timed (larger));
    }
    return fastestLarger / std::max (fastestSmaller, 1.0e-3);
}
}
