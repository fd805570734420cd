#pragma once

#include <functional>

namespace VekoConfig
{
// Ending the application goes through here so that tests can close the window
// without ending their own process. The default stops the message loop.
void quitApplication();
void setQuitHandler (std::function<void()> handler);
}
