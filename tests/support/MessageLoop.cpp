/*
 * Turns the JUCE message loop by hand, so a test on the message thread can wait without blocking
 * it. The waits share dispatchOnce() and differ in when they stop.
 */
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <memory>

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
    // False means nothing was pending; the short sleep keeps the wait from spinning.
    if (! juce::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (1);
}
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        // The condition gets one last look, in case it came true just as the time ran out.
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();
        dispatchOnce();
    }
    return true;
}

bool pumpPosted (int timeoutMs)
{
    // Shared with the message, which may still run after a timeout has ended this call.
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    return pumpUntil ([handled] { return *handled; }, timeoutMs);
}

void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    // Handles what was already queued, even when milliseconds is 0.
    pumpPosted();
    while (juce::Time::getMillisecondCounterHiRes() < end)
        dispatchOnce();
}
}
