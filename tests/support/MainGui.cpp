#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <halvora/upgrade/include_halvora_upgrade.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
}

int main (int argc, char** argv)
{
    VekoTest::readSanitizerSymbolsEarly();
    VekoTest::keepWindowSystemLibrariesLoaded();
    VekoTest::useTemporaryHome();
    testing::InitGoogleTest (&argc, argv);

    // The test process behaves as the standalone application it stands in for:
    // among other things the framework then installs its X error handlers, so
    // that a window property a bare X server lacks is not fatal.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        result = RUN_ALL_TESTS();
    }

    // As the tool does: a usage report thread still inside the HTTP client
    // must not meet the static destructors it uses.
    if (Halvora::UsageReportSender::anyStillRunning())
    {
        std::fflush (nullptr);
        std::_Exit (result);
    }
    return result;
}
