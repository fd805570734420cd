/*
 * Changes the selection around the base editor's own focus handling: after it on gaining the
 * focus, before it on losing it.
 */
#include "controls/TextField.h"

namespace VekoConfig
{
void TextField::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);
    if (cause != focusChangedByMouseClick)
        selectAll();
}

void TextField::focusLost (FocusChangeType cause)
{
    const auto caret = getCaretPosition();
    // An empty region at the caret clears the highlight without moving the caret.
    setHighlightedRegion ({ caret, caret });
    juce::TextEditor::focusLost (cause);
}
}
