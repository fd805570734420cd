#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VekoConfig
{
// A list box that shows the focus ring while it or a row has the keyboard, as
// every other stop does; the framework's draws only its outline.
class FocusList : public juce::ListBox
{
public:
    using juce::ListBox::ListBox;

    void paintOverChildren (juce::Graphics& g) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusList)
};
}
