#pragma once

#include "support/StalledMedium.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace VekoTest
{
// The longest time the message thread went without turning its loop, from
// construction on: a timer due every few milliseconds sees any block, the
// test's own calls on that thread included, as the gap between two callbacks.
class LongestBlock final : private juce::Timer
{
public:
    LongestBlock()
    {
        startTimer (5);
    }

    ~LongestBlock() override
    {
        stopTimer();
    }

    // Message thread only.
    double longestMs()
    {
        timerCallback();
        return longest;
    }

private:
    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    void timerCallback() override
    {
        const auto t = now();
        longest = std::max (longest, t - last);
        last = t;
    }

    double last = now(), longest = 0;
};

// Nothing on the message thread waited for a stalled share: the share still
// holds the calls that reached it, and no block lasted until it answers on its
// own, as one that waited for it would. The longest block is recorded.
inline void expectNoWaitForTheShare (LongestBlock& block, std::chrono::milliseconds shareAnswersAfter)
{
    EXPECT_GT (StalledMedium::heldCalls(), 0) << "the share answered: a step waited for it";
    const auto longest = block.longestMs();
    std::cout << "the message thread's longest block: " << longest << " ms\n";
    ::testing::Test::RecordProperty ("longestBlockMs", juce::String (longest, 1).toStdString());
    EXPECT_LT (longest, (double) shareAnswersAfter.count());
}
}
