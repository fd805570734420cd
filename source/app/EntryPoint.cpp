#include "Main.h"

#include <halvora/upgrade/include_halvora_upgrade.h>

#include <cstdio>
#include <cstdlib>

JUCE_CREATE_APPLICATION_DEFINE (VekoConfigApplication)

// The framework's own entry, and one step more: a usage report abandoned at
// closing may still be inside the HTTP client, so the process then ends without
// the static destructors that client could still reach.
extern "C" JUCE_MAIN_FUNCTION
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const int exitCode = juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);

    if (Halvora::UsageReportSender::anyStillRunning())
    {
        std::fflush (nullptr);
        std::_Exit (exitCode);
    }
    return exitCode;
}
