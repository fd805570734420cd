#pragma once

#include "config/ConfigDevice.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <mutex>

namespace VekoConfig
{
// One unit of device work, run on the worker thread with its device connection.
using DeviceJob = std::function<void (ConfigDevice&, const CancelCheck&)>;

// The thread that owns the device connection and runs one job at a time. It
// holds one waiting job, not a queue: a newer submission replaces a job that
// has not started yet.
class ConfigWorker final : public juce::Thread
{
public:
    // Starts the thread at once.
    ConfigWorker();

    // Tells the thread to exit and waits for it without a time limit: a running
    // job sees its cancel check turn true and returns; a waiting job never runs.
    ~ConfigWorker() override;

    // Message thread only.
    void submit (DeviceJob job);

    // A submitted job has not started yet.
    bool hasPendingJob();

private:
    void run() override;

    std::mutex jobLock;
    DeviceJob pending; // guarded by jobLock

    JUCE_DECLARE_NON_COPYABLE (ConfigWorker)
};
}
