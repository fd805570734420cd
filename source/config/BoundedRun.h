#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace VekoConfig
{
// Lets at most one piece of work be alive at a time, work that was given up
// and still runs included: a decoder stuck in a read holds it until the read
// returns. Process-wide objects only (a given-up thread releases it later).
class SingleRunSlot
{
public:
    // Waits until the slot is free, the deadline passes or stopRequested
    // answers true (asked every 50 ms); true when the slot was taken.
    bool take (std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stopRequested)
    {
        std::unique_lock hold (lock);
        while (held)
        {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || (stopRequested && stopRequested()))
                return false;
            freed.wait_for (hold, std::min<std::chrono::steady_clock::duration> (std::chrono::milliseconds (50), deadline - now));
        }
        held = true;
        return true;
    }

    void release()
    {
        {
            std::lock_guard hold (lock);
            held = false;
        }
        freed.notify_all();
    }

    bool taken()
    {
        std::lock_guard hold (lock);
        return held;
    }

private:
    std::mutex lock;
    std::condition_variable freed;
    bool held = false;
};

// How a bounded run ended when it gave no result.
enum class BoundedEnd
{
    done, // the work ended within the limit
    givenUp, // the limit passed while the work ran
    stopped, // stopRequested answered true
    slotBusy // the slot stayed taken by earlier work for the whole limit
};

// Runs work on a thread of its own and waits until it ends, stopRequested
// answers true or the time limit passes, whichever comes first; nothing when
// it did not end. Work that is given up sees its stop flag turn true and is
// left to end on its own: a decoder stuck inside a library cannot be ended
// from outside, but it no longer holds the caller. With a slot, the work
// starts only once the slot is free (within the same limit), and holds it
// until it really ends, so given-up work never runs beside new work.
template <typename Result>
std::optional<Result> runBounded (std::function<Result (const std::atomic<bool>& stop)> work,
                                  std::chrono::milliseconds limit, const std::function<bool()>& stopRequested,
                                  SingleRunSlot* slot = nullptr, BoundedEnd* end = nullptr)
{
    struct Handoff
    {
        std::mutex lock;
        std::condition_variable ended;
        std::optional<Result> result; // guarded by lock
        std::atomic<bool> stop { false };
    };
    auto handoff = std::make_shared<Handoff>();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto endAs = [end] (BoundedEnd how) {
        if (end != nullptr)
            *end = how;
    };

    if (slot != nullptr && ! slot->take (deadline, stopRequested))
    {
        endAs (stopRequested && stopRequested() ? BoundedEnd::stopped : BoundedEnd::slotBusy);
        return std::nullopt;
    }

    try
    {
        std::thread ([handoff, slot, work = std::move (work)] {
            {
                auto result = work (handoff->stop);
                std::lock_guard hold (handoff->lock);
                handoff->result = std::move (result);
                handoff->ended.notify_all();
            }
            // Last: everything the work did comes before the next work starts.
            if (slot != nullptr)
                slot->release();
        }).detach();
    }
    catch (const std::system_error&)
    {
        if (slot != nullptr)
            slot->release();
        endAs (BoundedEnd::givenUp);
        return std::nullopt;
    }

    // stopRequested cannot wake this wait, so it is asked every poll.
    constexpr std::chrono::milliseconds poll { 50 };
    std::unique_lock hold (handoff->lock);
    while (! handoff->result.has_value())
    {
        const auto now = std::chrono::steady_clock::now();
        const bool stopping = stopRequested && stopRequested();
        if (now >= deadline || stopping)
        {
            handoff->stop = true;
            endAs (stopping ? BoundedEnd::stopped : BoundedEnd::givenUp);
            return std::nullopt;
        }
        handoff->ended.wait_for (hold, std::min<std::chrono::steady_clock::duration> (poll, deadline - now));
    }
    endAs (BoundedEnd::done);
    return std::move (handoff->result);
}
}
