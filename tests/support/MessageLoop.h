#pragma once

#include <functional>

namespace VekoTest
{
// Runs the message loop on the calling (message) thread until the condition
// holds or the time limit passes. Returns whether the condition held.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000);

// Runs the message loop until every message posted before the call has been
// handled (the queue is first in, first out): a click made with triggerClick(),
// a text editor's change notice, an asynchronous update. Returns whether that
// happened within the time limit.
bool pumpPosted (int timeoutMs = 15000);

// Runs the message loop for a fixed time, and at least until every message
// posted before the call has been handled, so that a window in which nothing
// may happen is not cut short by a machine too busy to run the loop.
void pumpFor (int milliseconds);
}
