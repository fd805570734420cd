/*
 * Prepares the test environment, then runs the GoogleTest cases without starting JUCE's GUI.
 */
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    VekoTest::readSanitizerSymbolsEarly();
    VekoTest::keepWindowSystemLibrariesLoaded();
    VekoTest::useTemporaryHome();
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
