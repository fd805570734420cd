#pragma once

#include <juce_core/juce_core.h>

namespace Halvora
{
// The device model: 1 Korvelin, 16 Veko II, 0 for anything else.
class DeviceID
{
public:
    DeviceID() = default;
    explicit DeviceID (int modelNumber);

    // Reads a model name or file word ("Veko II", "veko2", "Korvelin", ...).
    void update (const juce::String& name);

    // The name shown to the user and used in MIDI port names.
    juce::String displayName() const;

    // The word used in firmware file names and release-list requests.
    juce::String fileWord() const;

    bool operator== (const DeviceID& other) const = default;

    int id = 0;
};
}
