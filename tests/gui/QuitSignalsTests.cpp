/*
 * Sends real SIGINT and SIGTERM to the test process while a QuitSignals object is alive, pumps the
 * message loop until its callback has run, and checks the thread it ran on and the handler left
 * after its destruction.
 */
#include "platform/QuitSignals.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <thread>

namespace
{
void (*currentHandler (int signal)) (int)
{
    struct sigaction action
    {};
    // With no new action given, sigaction only reads the installed one.
    sigaction (signal, nullptr, &action);
    return action.sa_handler;
}

// SIGINT and SIGTERM, from this thread or another, become one call on the
// message thread; the process goes on, and the previous handlers come back.
TEST (QuitSignals, ASignalAsksOnTheMessageThreadAndThePreviousHandlerReturns)
{
    for (const int signal : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signal);
        const auto previous = currentHandler (signal);
        int asked = 0;
        bool onMessageThread = false;
        {
            VekoConfig::QuitSignals signals ([&] {
                ++asked;
                onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            });

            // raise returns only after the handler has run, so a callback made from inside the
            // handler would already be counted here.
            std::raise (signal);
            EXPECT_EQ (asked, 0) << "the handler itself only wakes the message loop";
            EXPECT_TRUE (VekoTest::pumpUntil ([&] { return asked == 1; }, 30000));
            EXPECT_TRUE (onMessageThread);

            std::thread ([signal] { ::kill (::getpid(), signal); }).join();
            EXPECT_TRUE (VekoTest::pumpUntil ([&] { return asked == 2; }, 30000));
        }
        EXPECT_EQ (currentHandler (signal), previous);
    }
}
}
