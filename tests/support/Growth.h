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
// With the larger size sixteen times the smaller, linear work gives about 16
// (more where the larger size falls out of the caches or a sort adds its log)
// and work that grows with the square gives about 256. linearFactor16 lies near
// the geometric mean of the two, far enough from both for noise: with linear
// work L, a square-law part Q and a fixed cost F per call,
// (L + Q + F) / (L/16 + Q/256 + F) crosses it once Q = 4L + 84F.
inline constexpr double linearFactor16 = 64.0;

// The process's processor time in milliseconds: the whole process, since a
// fetch's work is shared with the stand-in server's threads.
inline double processorMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// For work that times only a part of itself (its setup left out): each call
// returns the processor milliseconds of the part it measured.
inline double growthOfMeasured (const std::function<double()>& smaller, const std::function<double()>& larger, int runs = 3)
{
    auto fastestSmaller = std::numeric_limits<double>::max(), fastestLarger = fastestSmaller;
    for (int run = 0; run < runs; ++run)
    {
        fastestSmaller = std::min (fastestSmaller, smaller());
        fastestLarger = std::min (fastestLarger, larger());
    }
    return fastestLarger / std::max (fastestSmaller, 1.0e-3);
}

inline double growth (const std::function<void()>& smaller, const std::function<void()>& larger, int runs = 3)
{
    const auto timed = [] (const std::function<void()>& work) {
        return [&work] {
            const auto start = processorMilliseconds();
            work();
            return processorMilliseconds() - start;
        };
    };
    return growthOfMeasured (timed (smaller), timed (larger), runs);
}
}
