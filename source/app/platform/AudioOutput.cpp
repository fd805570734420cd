/*
 * Keeps one replaceable source of audio device types for the whole program, which Manager asks
 * whenever it builds its list.
 */
#include "platform/AudioOutput.h"

namespace VekoConfig
{
namespace
{
class FrameworkOutput final : public AudioOutput
{
public:
    void createDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        juce::AudioDeviceManager defaults;
        defaults.createAudioDeviceTypes (types);
    }
};

std::unique_ptr<AudioOutput>& installed()
{
    static std::unique_ptr<AudioOutput> instance;
    return instance;
}
}

// The framework's own source is created on first use if none was installed.
AudioOutput& AudioOutput::current()
{
    auto& instance = installed();
    if (instance == nullptr)
        instance = std::make_unique<FrameworkOutput>();
    return *instance;
}

// Destroys the previous source, so references from current() must not be kept across this call.
// Installing null brings the default back.
void AudioOutput::install (std::unique_ptr<AudioOutput> output)
{
    installed() = std::move (output);
}

void AudioOutput::Manager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    current().createDeviceTypes (types);
}
}
