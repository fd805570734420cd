#include "config/ConfigWorker.h"

#include <utility>

namespace VekoConfig
{
ConfigWorker::ConfigWorker()
    : juce::Thread ("Veko Config USB")
{
    startThread (juce::Thread::Priority::normal);
}

ConfigWorker::~ConfigWorker()
{
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void ConfigWorker::submit (DeviceJob job)
{
    // Declared before the lock, so a replaced job is destroyed after it is released.
    DeviceJob replaced;
    std::lock_guard lock (jobLock);
    replaced = std::exchange (pending, std::move (job));

    // Signalled under the lock: a job moved in just before the worker waits
    // leaves the event set, so that wait returns at once.
    notify();
}

bool ConfigWorker::hasPendingJob()
{
    std::lock_guard lock (jobLock);
    return pending != nullptr;
}

void ConfigWorker::run()
{
    ConfigDevice device;
    const CancelCheck cancel = [this] { return threadShouldExit(); };

    while (! threadShouldExit())
    {
        DeviceJob job;
        {
            std::lock_guard lock (jobLock);
            job = std::exchange (pending, nullptr);
        }

        // A job taken just as the thread is told to exit is dropped unrun.
        if (job && ! threadShouldExit())
            job (device, cancel);
        else if (! job)
            wait (-1);
    }
}
}
