#include "controls/TextField.h"

namespace VekoConfig
{
void TextField::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);
    if (cause != focusChangedByMouseClick)
        selectAll();
}
}
