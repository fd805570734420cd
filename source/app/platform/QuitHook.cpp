/*
 * Runs the installed quit handler, or stops the message loop when none is set; setting an empty
 * handler restores that default.
 */
#include "platform/QuitHook.h"

#include <juce_events/juce_events.h>

namespace VekoConfig
{
namespace
{
std::function<void()>& quitHandler()
{
    static std::function<void()> handler;
    return handler;
}
}

void quitApplication()
{
    if (auto& handler = quitHandler())
        handler();
    else
        juce::MessageManager::getInstance()->stopDispatchLoop();
}

void setQuitHandler (std::function<void()> handler)
{
    quitHandler() = std::move (handler);
}
}
