/*
 * Converts a model between number, name and file word; unknown input ends as id 0.
 */
#include "DeviceID.h"

namespace Halvora
{
DeviceID::DeviceID (int modelNumber)
    : id (modelNumber == 1 || modelNumber == 16 ? modelNumber : 0)
{
}

void DeviceID::update (const juce::String& name)
{
    // "Veko II" becomes "Veko2", then "veko2", the same as its file word. The replacement looks
    // for capitals, so it must precede the lower-casing.
    const auto word = name.trim().replace (" II", "2").toLowerCase();

    if (word == "korvelin")
        id = 1;
    else if (word == "veko2")
        id = 16;
    else
        id = 0;
}

juce::String DeviceID::displayName() const
{
    switch (id)
    {
        case 1: return "Korvelin";
        case 16: return "Veko II";
        default: return "Invalid";
    }
}

juce::String DeviceID::fileWord() const
{
    switch (id)
    {
        case 1: return "korvelin";
        case 16: return "veko2";
        default: return "invalid";
    }
}
}
