#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace VekoConfig
{
// Runs work on a thread of its own and waits until it ends, stopRequested
// answers true or the time limit passes, whichever comes first; nothing when
// it did not end. Work that is given up sees its stop flag turn true and is
// left to end on its own: a decoder stuck inside a library cannot be ended
// from outside, but it no longer holds the caller.
template <typename Result>
std::optional<Result> runBounded (std::function<Result (const std::atomic<bool>& stop)> work,
                                  std::chrono::milliseconds limit, const std::function<bool()>& stopRequested)
{
    struct Handoff
    {
        std::mutex lock;
        std::condition_variable ended;
        std::optional<Result> result; // guarded by lock
        std::atomic<bool> stop { false };
    };
    auto handoff = std::make_shared<Handoff>();

    std::thread ([handoff, work = std::move (work)] {
        auto result = work (handoff->stop);
        std::lock_guard hold (handoff->lock);
        handoff->result = std::move (result);
        handoff->ended.notify_all();
    }).detach();

    // stopRequested cannot wake this wait, so it is asked every poll.
    constexpr std::chrono::milliseconds poll { 50 };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock hold (handoff->lock);
    while (! handoff->result.has_value())
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (stopRequested && stopRequested()))
        {
            handoff->stop = true;
            return std::nullopt;
        }
        handoff->ended.wait_for (hold, std::min<std::chrono::steady_clock::duration> (poll, deadline - now));
    }
    return std::move (handoff->result);
}
}
