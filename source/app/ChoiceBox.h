/*
 * A combo box type of its own, with juce::ComboBox's constructors and behaviour unchanged.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VekoConfig
{
class ChoiceBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;
};
}
