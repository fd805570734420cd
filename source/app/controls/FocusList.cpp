/*
 * Repaints when the focus moves among its children, so the ring over the rows comes and goes with
 * it.
 */
#include "controls/FocusList.h"

#include "controls/Theme.h"

namespace VekoConfig
{
void FocusList::paintOverChildren (juce::Graphics& g)
{
    juce::ListBox::paintOverChildren (g);
    if (hasKeyboardFocus (true))
        MainComponent::Theme::drawFocusRing (g, getLocalBounds().toFloat().reduced (1.0f), 3.0f);
}

void FocusList::focusOfChildComponentChanged (FocusChangeType)
{
    repaint();
}
}
