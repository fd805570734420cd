#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace VekoConfig
{
// The preview's audio output goes through here so that tests can put a device
// of their own in place of the computer's sound card.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // The device types a preview may open, best first.
    virtual void createDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) = 0;

    // The framework's own device types, used unless another output is installed.
    static AudioOutput& current();
    static void install (std::unique_ptr<AudioOutput> output);

    // A device manager that takes its device types from the installed output
    // when it first looks for devices.
    class Manager final : public juce::AudioDeviceManager
    {
    public:
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
    };
};
}
