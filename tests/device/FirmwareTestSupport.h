#pragma once

#include "DeviceTestSupport.h"

#include <VirtualMidi.h>
#include <halvora/upgrade/include_halvora_upgrade.h>
#include <support/MessageLoop.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>
#include <thread>

namespace VekoFirmwareTest
{
using VirtualVeko::Mode;
using VirtualVeko::Profile;

constexpr std::uint16_t firmware65 = 0x0305;
constexpr std::uint16_t firmware66 = 0x0306;

// A Veko II in normal mode that restarts quickly.
inline Profile veko2 (std::vector<int> ports = { 1 }, std::string serial = "VK2-000001")
{
    Profile profile;
    profile.ports = std::move (ports);
    profile.serialNumber = std::move (serial);
    profile.restartDelayMs = 100;
    return profile;
}

inline Profile inBootloader (Profile profile)
{
    profile.mode = Mode::bootloader;
    return profile;
}

// A device whose normal firmware is not reachable over raw USB (its normal-mode
// ids are none the tool looks for): only its MIDI ports and its bootloader answer.
inline Profile midiOnly (Profile profile)
{
    profile.bootloaderId = profile.normalId;
    profile.normalId = { 0x1234, 0x0001 };
    return profile;
}

inline void expectProgress (const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-9) << "progress value " << i;
}

// Records every progress value of an install.
class RecordingUpgrader : public Halvora::FirmwareUpgrader
{
public:
    using FirmwareUpgrader::FirmwareUpgrader;

    std::vector<double> progress() const
    {
        const std::lock_guard lock (mutex);
        return values;
    }

    void clearProgress()
    {
        const std::lock_guard lock (mutex);
        values.clear();
    }

protected:
    void showProgress (double value) override
    {
        {
            const std::lock_guard lock (mutex);
            values.push_back (value);
        }

        FirmwareUpgrader::showProgress (value);
    }

private:
    mutable std::mutex mutex;
    std::vector<double> values;
};

// The upgrader owns a progress window, so these tests run with the framework's
// GUI on a display (scripts/test.sh provides one), the virtual Vekos on the
// emulated bus and their MIDI ports in place of the system's. The test's
// thread is the message thread: it pumps the message loop while the upgrader
// works, so that MIDI list changes arrive as they would in the tool.
class FirmwareDeviceTest : public VekoDeviceTest::DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();

        if (IsSkipped())
            return;

        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "the firmware upgrader's progress window needs a display (scripts/test.sh starts Xvfb)";

        // As in the tool: the framework then installs its X error handlers.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui.emplace();
        midi = std::make_unique<VirtualVeko::VirtualMidi> (bed);
    }

    // Made after the devices were added, so that its first MIDI port list is complete.
    Halvora::Upgrader& makeUpgrader()
    {
        auto made = std::make_unique<RecordingUpgrader> (*midi);
        recorder = made.get();
        upgrader = std::make_unique<Halvora::Upgrader> (std::move (made));
        return *upgrader;
    }

    RecordingUpgrader& fw() { return *recorder; }

    // Runs work on a thread of its own while this (message) thread pumps the loop.
    template <typename Work>
    void runWhilePumping (Work&& work, int timeoutMs = 60000)
    {
        std::atomic<bool> done { false };
        std::thread worker ([&] { work(); done = true; });
        const bool finished = VekoTest::pumpUntil ([&] { return done.load(); }, timeoutMs);
        worker.join();
        ASSERT_TRUE (finished) << "the work did not end in time";
    }

    // The command bytes of every bootloader frame sent, in order.
    std::vector<std::uint8_t> bootloaderCommands (int device = 0) const
    {
        std::vector<std::uint8_t> commands;

        for (const auto& transfer : bed.transfers())
            if (transfer.device == device && transfer.mode == Mode::bootloader
                && transfer.kind == VirtualVeko::Transfer::Kind::bulkOut)
                commands.push_back ((std::uint8_t) (transfer.word (0) >> 8));

        return commands;
    }

    std::optional<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<VirtualVeko::VirtualMidi> midi;
    std::unique_ptr<Halvora::Upgrader> upgrader;
    RecordingUpgrader* recorder = nullptr;
};
}
