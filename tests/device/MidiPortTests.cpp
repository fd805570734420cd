/*
 * Drives the identification link over virtual MIDI ports through one full cycle: no device, normal
 * mode, bootloader and normal mode again. The fixture creates the message manager on the test's
 * own thread, and the test pumps the loop wherever a changed port list has to reach the link.
 * Identification and the restart command go through the link, while the way back to normal mode is
 * asked of the virtual device.
 */
#include "DeviceTestSupport.h"

#include <VirtualMidi.h>
#include <support/MessageLoop.h>

namespace VekoDeviceTest
{
namespace
{
VirtualVeko::Profile quickVeko()
{
    VirtualVeko::Profile profile;
    profile.restartDelayMs = 100;
    return profile;
}
}

// The identification link against the virtual device's MIDI ports. List
// changes are posted to the message thread, which this test's thread is.
class MidiPorts : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        juce::MessageManager::getInstance();
    }

    void TearDown() override
    {
        // The link was built on *midi, so it goes before the ports, and the message manager
        // outlives both.
        link.reset();
        midi.reset();
        juce::MessageManager::deleteInstance();
    }

    Halvora::MIDISysExComm& makeLink()
    {
        link = std::make_unique<Halvora::MIDISysExComm> (*midi);
        return *link;
    }

    std::unique_ptr<VirtualVeko::VirtualMidi> midi = std::make_unique<VirtualVeko::VirtualMidi> (bed);
    std::unique_ptr<Halvora::MIDISysExComm> link;
};

TEST_F (MidiPorts, CommandPortFollowsTheNormalModeThroughTheMessageThread)
{
    auto& comm = makeLink();
    EXPECT_FALSE (comm.isDeviceConnected());

    auto& veko = bed.addDevice (quickVeko());
    EXPECT_FALSE (comm.isDeviceConnected()) << "the new lists have not reached the message thread yet";

    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return comm.isDeviceConnected(); }));
    EXPECT_EQ (comm.portDeviceID.id, 16);

    std::uint16_t version = 0;
    Halvora::DeviceID model;
    EXPECT_TRUE (comm.getVersionAndDeviceID (version, model));
    EXPECT_EQ (version, 0x0305);

    // In the bootloader the ports are gone; the port opened before leads nowhere.
    comm.sendRestartToBootloader();
    ASSERT_TRUE (veko.waitForMode (VirtualVeko::Mode::bootloader));
    EXPECT_FALSE (comm.getVersionAndDeviceID (version, model));
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return ! comm.isDeviceConnected(); }));

    veko.restartInto (VirtualVeko::Mode::normal);
    // A restart takes time (100 ms in this profile), so presence and mode are awaited before the
    // link is expected to find its port.
    ASSERT_TRUE (VekoTest::pumpUntil ([&] { return veko.present() && veko.mode() == VirtualVeko::Mode::normal; }));
    EXPECT_TRUE (VekoTest::pumpUntil ([&] { return comm.isDeviceConnected(); }));
}
}
