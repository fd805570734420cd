#pragma once

#include <juce_core/juce_core.h>

namespace Halvora
{
// Sends the usage report on a thread of its own. The framework's HTTP client
// gives up on a stalled server only after a time that grows with the size of
// the request, so the caller waits for the report at most a fixed time; a
// report still on its way then ends by itself.
class UsageReportSender : private juce::Thread
{
public:
    static constexpr int timeoutMs = 5000;

    UsageReportSender();
    ~UsageReportSender() override;

    // POSTs the report's parameters and waits for the reply, at most timeoutMs.
    // While an earlier report is still on its way, this one is dropped.
    void send (const juce::URL& report);

private:
    void run() override;

    juce::URL pending;
    juce::WaitableEvent finished { true };
};
}
