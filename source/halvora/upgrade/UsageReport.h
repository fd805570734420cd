#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Halvora
{
// Sends usage reports one at a time on a thread that owns itself, so that an
// owner going away never waits long for a stalled server: the framework's HTTP
// client gives up on one only after a time that grows with the request's size.
// At most one report waits behind the one on its way; a further one is dropped.
class UsageReportSender
{
public:
    // The connection time-out, and how long send waits for its own report.
    static constexpr int timeoutMs = 5000;
    // How long the destructor waits for the reports still going out.
    static constexpr int closingWaitMs = 1000;

    UsageReportSender();

    // Waits at most closingWaitMs. A report still on its way is then abandoned:
    // its thread ends by itself, never reads the reply, and the waiting one is dropped.
    ~UsageReportSender();

    // POSTs the report's parameters, then waits until its reply has been read,
    // at most timeoutMs.
    void send (const juce::URL& report);

    // True while a report's thread, abandoned or not, has not finished. Such a
    // thread may still be inside the HTTP client: a process that ends then must
    // not run the static destructors that client uses.
    static bool anyStillRunning();

private:
    struct Queue;
    static void sendAll (std::shared_ptr<Queue> queue, juce::URL report);

    std::shared_ptr<Queue> queue;

    JUCE_DECLARE_NON_COPYABLE (UsageReportSender)
};
}
