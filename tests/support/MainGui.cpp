#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
    VekoTest::useTemporaryHome();
    testing::InitGoogleTest (&argc, argv);

    // The test process behaves as the standalone application it stands in for:
    // among other things the framework then installs its X error handlers, so
    // that a window property a bare X server lacks is not fatal.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
