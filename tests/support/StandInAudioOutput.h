#pragma once

#include "platform/AudioOutput.h"

#include <memory>
#include <mutex>
#include <vector>

namespace VekoTest
{
// Stands in for the computer's sound card: one device type whose default
// output runs at 48 kHz on two channels, calls back on a thread of its own at
// the pace of real time and records every sample it is given.
class StandInAudioOutput final : public VekoConfig::AudioOutput
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    enum class Mode
    {
        working,
        failsToOpen, // the device refuses with openError
        noDevice // the type lists no device: the framework reports no error and opens nothing
    };
    static constexpr const char* openError = "The stand-in output is in use by another program.";

    // What the device did, shared with the device while it exists.
    struct Recording
    {
        std::mutex lock;
        std::vector<float> left, right; // every frame played, in order
        double firstSoundMs = -1.0; // when the first block with a non-zero sample was played
        int opened = 0, closed = 0;
        std::vector<juce::String> events; // "start", "stop", "close" in order
        std::vector<size_t> starts; // the first frame of each start
    };

    // Installs a new stand-in as the output every window opens from now on.
    static StandInAudioOutput& install (Mode mode = Mode::working);
    static void uninstall();

    explicit StandInAudioOutput (Mode m) : mode (m) {}
    void createDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    Recording& recording() { return *shared; }

    // A copy of the recorded frames of both channels.
    std::pair<std::vector<float>, std::vector<float>> frames();

private:
    class Type;
    class Device;

    Mode mode;
    std::shared_ptr<Recording> shared = std::make_shared<Recording>();
};
}
