#pragma once

#include "window/MainComponent.h"

#include <utility>

namespace VekoConfig
{
// A small wiring picture beside the settings it explains. It reads the draft's
// edited image at every paint, so it follows the settings as they are edited.
class MainComponent::Diagram : public juce::Component
{
public:
    enum class Kind
    {
        syncInput,
        analogOutputs,
        pedalInputs,
        midiOutputs,
        frontButtons,
        syncLink,
        devicePicture
    };

    // device is the connected device's snapshot for devicePicture, else null.
    Diagram (const Draft* draft, Kind kind, const Snapshot* device);
    ~Diagram() override = default;

    void paint (juce::Graphics& g) override;

    // The sync input's heading.
    static juce::String syncHeading (const SettingsImage& image);
    // The pulses drawn for a clock input: twice the number that starts the mode's name.
    static int clockPulses (const SettingsImage& image);
    // The tip and ring texts of the analog outputs or pedal inputs drawing.
    static std::pair<juce::String, juce::String> plugTexts (Kind kind, const SettingsImage& image);

private:
    void paintSyncInput (juce::Graphics& g, const SettingsImage& image) const;
    void paintPlug (juce::Graphics& g, const SettingsImage& image) const;
    void paintPair (juce::Graphics& g) const;
    void paintSyncLink (juce::Graphics& g) const;
    void paintDevicePicture (juce::Graphics& g) const;
    juce::Font font (float height) const;

    const Draft* draft;
    Kind kind;
    const Snapshot* device;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Diagram)
};
}
