#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own single-step dispatcher (Linux message queue).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace VekoTest
{
namespace
{
void dispatchOnce()
{
    if (! juce::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (1);
}
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();
        dispatchOnce();
    }
    return true;
}

void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        dispatchOnce();
}
}
