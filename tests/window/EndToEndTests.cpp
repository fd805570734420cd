#include <Launcher.h>
#include <Testbed.h>

#include <gtest/gtest.h>

namespace
{
int countCommands (const VirtualVeko::Testbed& bed, std::uint8_t command)
{
    int count = 0;
    for (const auto& t : bed.transfers())
        if (t.kind == VirtualVeko::Transfer::Kind::bulkOut && (t.word (0) & 0xFF) == command)
            ++count;
    return count;
}

// The tool's own binary, started on the emulated bus with a virtual Veko II,
// loads the device by itself; an interrupt closes it cleanly.
TEST (EndToEnd, ToolLoadsTheVirtualVekoByItselfAndClosesCleanly)
{
    VirtualVeko::Testbed bed;
    if (! bed.mocked())
        GTEST_SKIP() << "umockdev's preload is not active; this test runs under umockdev-wrapper (ctest does this)";
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the tool needs a display";

    bed.addDevice (VirtualVeko::demoProfile());
    const int status = VirtualVeko::runCommand ({ "timeout", "--preserve-status", "-s", "INT", "8", VEKO_TOOL_BINARY });

    EXPECT_EQ (status, 0) << "the tool did not close cleanly";
    EXPECT_GE (countCommands (bed, 0x20), 1) << "identify";
    EXPECT_GE (countCommands (bed, 0x40), 11) << "settings pages";
    EXPECT_EQ (countCommands (bed, 0x60), 4 * 128) << "stored-sound chunks";
    EXPECT_EQ (countCommands (bed, 0x50), 0) << "nothing may be written";
}
}
