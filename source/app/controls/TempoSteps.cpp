/*
 * Sets up the two tempo buttons of one direction from a small table and stacks them in the middle
 * of the component. Both hand their signed step to the same callback, so no tempo is kept here.
 */
#include "controls/TempoSteps.h"

#include "controls/Palette.h"

namespace VekoConfig
{
TempoSteps::TempoSteps (int direction, std::function<void (int)> onStep)
{
    const bool down = direction < 0;
    const juce::String verb = down ? "Decrease" : "Increase";
    const struct
    {
        juce::TextButton& button;
        const char* name;
        const char* amount;
        // Signed by the direction: -1 gives -100 for the large button and -1 for the small one.
        int step;
    } buttons[] = { { stepButton, "tempo-step", " tempo by one BPM", direction * 100 },
                    { fineButton, "tempo-fine", " tempo by 0.01 BPM", direction } };

    for (const auto& b : buttons)
    {
        b.button.setButtonText (down ? "-" : "+");
        b.button.setName (b.name);
        b.button.setTitle (verb + b.amount);
        b.button.setWantsKeyboardFocus (true);
        b.button.setColour (juce::TextButton::buttonColourId, yellow);
        b.button.setColour (juce::TextButton::textColourOffId, ink);
        // The step is copied into the handler, because the table is gone once the constructor
        // returns.
        b.button.onClick = [onStep, step = b.step] { onStep (step); };
        addAndMakeVisible (b.button);
    }
    setComponentID ("edit");
}

void TempoSteps::resized()
{
    const int stepWidth = juce::jmin (getWidth(), 64);
    const int x = (getWidth() - stepWidth) / 2;
    // 104 is the height of the pair: 64 for the large button, a gap of 6 and 34 for the small one.
    const int y = (getHeight() - 104) / 2;
    stepButton.setBounds (x, y, stepWidth, 64);
    const int fineWidth = juce::jmin (getWidth(), 48);
    fineButton.setBounds (x + (stepWidth - fineWidth) / 2, y + 70, fineWidth, 34);
}
}
