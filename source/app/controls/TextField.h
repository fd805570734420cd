#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VekoConfig
{
// A text field whose whole text is selected when the focus comes from the
// keyboard, so that typing replaces a full field (as spin fields do on the
// desktop); a click still places the caret where it lands. Left, it drops
// its selection, which would otherwise stay drawn as if it were still in use.
class TextField : public juce::TextEditor
{
public:
    TextField() = default;

protected:
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextField)
};
}
