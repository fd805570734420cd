#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
// returns. While given-up work holds it, a new run is refused at once: that
// work may never end, and nothing should wait for it.
class SingleRunSlot
{
public:
    // One slot for each kind of work, alive until the process ends: a given-up
    // thread may still release it while the process exits.
    enum class Use
    {
        clickDecode,
        firmwareFileRead,
        backupFile,
        folderCheck
    };
    static SingleRunSlot& forProcess (Use use);

    // Waits while work that was not given up holds the slot, until the
    // deadline passes or stopRequested answers true (asked every 50 ms).
    // Returns the holder's ticket, or 0 when the slot was not taken.
    std::uint64_t take (std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stopRequested)
    {
        std::unique_lock hold (lock);
        while (holder != 0)
        {
            const auto now = std::chrono::steady_clock::now();
            if (givenUp || now >= deadline || (stopRequested && stopRequested()))
                return 0;
            freed.wait_for (hold, std::min<std::chrono::steady_clock::duration> (std::chrono::milliseconds (50), deadline - now));
        }
        holder = ++tickets;
        givenUp = false;
        return holder;
    }

    // The holder's caller no longer waits for it: later runs are refused at
    // once until it releases the slot.
    void giveUp (std::uint64_t ticket)
    {
        std::lock_guard hold (lock);
        if (holder == ticket)
            givenUp = true;
    }

    void release (std::uint64_t ticket)
    {
        {
            std::lock_guard hold (lock);
            if (holder != ticket)
                return;
            holder = 0;
            givenUp = false;
        }
        freed.notify_all();
    }

private:
    SingleRunSlot() = default;

    std::mutex lock;
    std::condition_variable freed;
    std::uint64_t tickets = 0, holder = 0; // guarded by lock; 0 when free
    bool givenUp = false; // guarded by lock
};

// How a bounded run ended when it gave no result.
enum class BoundedEnd
{
    done, // the work ended within the limit
    givenUp, // the limit passed while the work ran
    stopped, // stopRequested answered true
    slotBusy // given-up work held the slot, or other work held it for the whole limit
};

// Runs work on a thread of its own and waits until it ends, stopRequested
// answers true or the time limit passes, whichever comes first; nothing when
// it did not end. Work that is given up sees its stop flag turn true and is
// left to end on its own: a decoder stuck inside a library cannot be ended
// from outside, but it no longer holds the caller. With a slot, the work
// starts only once the slot is free (within the same limit, and at once
// refused while given-up work holds it), and holds it until it really ends,
// so given-up work never runs beside new work.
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

    const auto ticket = slot != nullptr ? slot->take (deadline, stopRequested) : 0;
    if (slot != nullptr && ticket == 0)
    {
        endAs (stopRequested && stopRequested() ? BoundedEnd::stopped : BoundedEnd::slotBusy);
        return std::nullopt;
    }

    try
    {
        std::thread ([handoff, slot, ticket, work = std::move (work)] {
            {
                auto result = work (handoff->stop);
                std::lock_guard hold (handoff->lock);
                handoff->result = std::move (result);
                handoff->ended.notify_all();
            }
            // Last: everything the work did comes before the next work starts.
            if (slot != nullptr)
                slot->release (ticket);
        }).detach();
    }
    catch (const std::system_error&)
    {
        if (slot != nullptr)
            slot->release (ticket);
        endAs (BoundedEnd::givenUp);
        return std::nullopt;
    }

    // stopRequested cannot wake this wait, so it is asked every poll; without
    // it, only the work's end or the deadline wakes the caller.
    constexpr std::chrono::milliseconds poll { 50 };
    std::unique_lock hold (handoff->lock);
    while (! handoff->result.has_value())
    {
        const auto now = std::chrono::steady_clock::now();
        const bool stopping = stopRequested && stopRequested();
        if (now >= deadline || stopping)
        {
            handoff->stop = true;
            if (slot != nullptr)
                slot->giveUp (ticket);
            endAs (stopping ? BoundedEnd::stopped : BoundedEnd::givenUp);
            return std::nullopt;
        }
        const std::chrono::steady_clock::duration left = deadline - now;
        handoff->ended.wait_for (hold, stopRequested ? std::min<std::chrono::steady_clock::duration> (poll, left) : left);
    }
    endAs (BoundedEnd::done);
    return std::move (handoff->result);
}
}
