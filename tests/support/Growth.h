#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>

namespace VekoTest
{
// How many times longer some work takes at a larger size than at a smaller
// one, both timed in the same run, so that the machine's speed, a sanitizer's
// slowdown and a steady load of other processes cancel out. The sizes take
// turns, and each counts with its fastest run: a moment in which another
// process held the core only makes a run slower.
//
// With the larger size eight times the smaller, linear work gives about 8 (less
// where a fixed cost weighs in; up to about 24 with a sort and a busy machine
// whose other processes crowd the larger size out of the caches) and work that
// grows with the square gives about 64: linearFactor8 lies between, far
// enough from both for noise.
inline constexpr double linearFactor8 = 32.0;

inline double growth (const std::function<void()>& smaller, const std::function<void()>& larger, int runs = 3)
{
    const auto timed = [] (const std::function<void()>& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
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
