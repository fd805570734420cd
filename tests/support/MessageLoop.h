#pragma once

#include <functional>

namespace VekoTest
{
// Runs the message loop on the calling (message) thread until the condition
// holds or the time limit passes. Returns whether the condition held.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the message loop for a fixed time.
void pumpFor (int milliseconds);
}
