/*
 * Runs jobs through a background worker and compares what happened with an expected sequence. Jobs
 * write to a journal shared by the worker's thread and the test, and a gate holds a job in place
 * so that the test decides when things go on. The worker runs one job at a time and keeps at most
 * one waiting; its destructor cancels, joins and drops the rest. Journals and gates are declared
 * before the worker because jobs hold references to them until it is gone.
 */
#include <config/ConfigWorker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
using VekoConfig::CancelCheck;
using VekoConfig::ConfigDevice;
using VekoConfig::ConfigWorker;

// Upper bound for waiting on a job, so that a lost signal fails the test instead of hanging it.
constexpr int patienceMs = 5000;

// What the jobs of one test did, in order.
struct Journal
{
    void add (const juce::String& entry)
    {
        // Entries come from the worker's thread, but also from the test's thread when submit drops
        // a waiting job.
        std::lock_guard lock (mutex);
        entries.push_back (entry);
    }

    std::vector<juce::String> snapshot()
    {
        std::lock_guard lock (mutex);
        // The result is a copy, so the caller can walk through it without the lock while jobs go
        // on writing.
        return entries;
    }

    std::mutex mutex;
    std::vector<juce::String> entries;
};

// Notes in the journal when the job holding it is destroyed.
struct DestructionMark
{
    DestructionMark (Journal& j, juce::String n) : journal (j), name (std::move (n)) {}
    ~DestructionMark() { journal.add (name + " destroyed"); }

    Journal& journal;
    juce::String name;
};

// A job that blocks until released, or until its cancel check turns true.
struct Gate
{
    // A signal sent before the wait is kept, and one successful wait resets the event.
    juce::WaitableEvent started, released;
};

VekoConfig::DeviceJob recordingJob (Journal& journal, const juce::String& name)
{
    // Copies of the job share this mark, so its entry is written once, when the last copy goes. A
    // mark held by value would write an entry for each copy.
    auto mark = std::make_shared<DestructionMark> (journal, name);
    return [&journal, name, mark] (ConfigDevice&, const CancelCheck& cancel) {
        journal.add (name + (cancel() ? " ran cancelled" : " ran"));
    };
}

VekoConfig::DeviceJob gatedJob (Journal& journal, Gate& gate, const juce::String& name)
{
    return [&journal, &gate, name] (ConfigDevice&, const CancelCheck& cancel) {
        journal.add (name + " started");
        gate.started.signal();

        // Waits in slices of 2 ms because cancelling does not signal the gate. A single endless
        // wait would keep the worker's destructor blocked.
        while (! cancel() && ! gate.released.wait (2))
            ;

        journal.add (name + (cancel() ? " saw cancel" : " released"));
    };
}

bool waitFor (Journal& journal, const juce::String& entry)
{
    // Adds up the sleeps, not the real time, so the limit is approximate.
    for (int waited = 0; waited < patienceMs; waited += 2)
    {
        for (auto& e : journal.snapshot())
            if (e == entry)
                return true;
        juce::Thread::sleep (2);
    }
    return false;
}

TEST (WorkerTest, AJobSubmittedWhileIdleRunsOnTheNamedThreadWithoutCancel)
{
    Journal journal;
    ConfigWorker worker;
    juce::Thread::sleep (50); // let the thread go idle first

    // Written on the worker's thread and read here after done.wait, which puts the two in order.
    juce::String threadName;
    juce::WaitableEvent done;
    worker.submit ([&] (ConfigDevice&, const CancelCheck& cancel) {
        threadName = juce::Thread::getCurrentThread()->getThreadName();
        journal.add (cancel() ? "cancelled" : "not cancelled");
        done.signal();
    });

    ASSERT_TRUE (done.wait (patienceMs));
    EXPECT_EQ (threadName, "Veko Config USB");
    EXPECT_EQ (journal.snapshot(), std::vector<juce::String> { "not cancelled" });
}

TEST (WorkerTest, EveryJobGetsTheSameDeviceConnection)
{
    ConfigWorker worker;
    std::vector<ConfigDevice*> seen;
    juce::WaitableEvent done;

    for (int i = 0; i < 3; ++i)
    {
        worker.submit ([&] (ConfigDevice& device, const CancelCheck&) {
            seen.push_back (&device);
            done.signal();
        });
        // The next submission could replace a job that has not started, and seen would end up with
        // fewer than three entries.
        ASSERT_TRUE (done.wait (patienceMs));
    }

    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[1], seen[2]);
}

TEST (WorkerTest, ANewerSubmissionReplacesTheJobThatHasNotStarted)
{
    Journal journal;
    Gate gate;
    {
        ConfigWorker worker;
        worker.submit (gatedJob (journal, gate, "first"));
        // Without this wait, "second" could replace "first" before it had started.
        ASSERT_TRUE (gate.started.wait (patienceMs));
        // A job that is running no longer counts as pending.
        EXPECT_FALSE (worker.hasPendingJob());

        worker.submit (recordingJob (journal, "second"));
        worker.submit (recordingJob (journal, "third"));
        EXPECT_TRUE (worker.hasPendingJob());
        // Comes after the pending check, as "third" could otherwise have been taken already.
        gate.released.signal();

        ASSERT_TRUE (waitFor (journal, "third ran"));
        EXPECT_FALSE (worker.hasPendingJob());
    }

    // The replaced job is destroyed at once, without running, while the first
    // still runs; the newest runs after the first has returned.
    EXPECT_EQ (journal.snapshot(), (std::vector<juce::String> {
                                       "first started", "second destroyed", "first released", "third ran", "third destroyed" }));
}

TEST (WorkerTest, DestructionCancelsTheRunningJobJoinsItAndNeverRunsThePendingOne)
{
    Journal journal;
    Gate gate;
    {
        ConfigWorker worker;
        worker.submit (gatedJob (journal, gate, "running"));
        ASSERT_TRUE (gate.started.wait (patienceMs));
        // The gate is never released in this test, so "running" can end through its cancel check
        // alone.
        worker.submit (recordingJob (journal, "pending"));
    }

    // Everything happened before the destructor returned: the running job saw
    // its cancel check answer true and returned; the pending one was only destroyed.
    const auto entries = journal.snapshot();
    EXPECT_EQ (entries, (std::vector<juce::String> { "running started", "running saw cancel", "pending destroyed" }));

    // Gives a thread that outlived the destructor time to add an entry, which the comparison would
    // then show.
    juce::Thread::sleep (20);
    EXPECT_EQ (journal.snapshot(), entries);
}

TEST (WorkerTest, DestroyingAnIdleWorkerReturnsPromptly)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        ConfigWorker worker;
        // Lets the thread settle into waiting, so that destruction has to wake it.
        juce::Thread::sleep (20);
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
}
}
