/*
 * Lays out the pedal and front-panel button cards, whose choice boxes are each bound to a field
 * key, while the one push button here writes straight into the edited draft.
 */
#include "window/MainComponent.h"

#include "controls/Card.h"

namespace VekoConfig
{
void MainComponent::makePedalsPage()
{
    auto& pedals = card (3, "Pedal inputs", false);
    pedals.diagramRow (*this, Diagram::Kind::pedalInputs);
    const auto [tipLabel, tipBox] = choiceRow (pedals, 0x10FF, "Pedal 1 / Tip");
    pedals.row (40, { { tipLabel, 4 }, { tipBox, 6 }, { &pedalModeButton, 7 } });
    // Takes the two plain rows, as the first row differs in sharing its width with the mode
    // button.
    for (const auto& [key, caption] :
         { std::pair<FieldKey, const char*> { 0x11FF, "Pedal 2 / Ring" }, { 0x12FF, "Pedal type" } })
    {
        const auto [label, box] = choiceRow (pedals, key, caption);
        pedals.row (40, { { label, 4 }, { box, 6 } });
    }
    pedalModeButton.onClick = [this] { setPedalInput(); };

    auto& buttons = card (3, "Front-panel buttons", false);
    buttons.diagramRow (*this, Diagram::Kind::frontButtons);
    for (const auto& [key, caption] :
         { std::pair<FieldKey, const char*> { 0x15FF, "Left Button (1)" }, { 0x16FF, "Right Button (2)" } })
    {
        const auto [label, box] = choiceRow (buttons, key, caption);
        buttons.row (21, { { label, 1 } });
        buttons.row (40, { { box, 1 } });
    }
    buttons.row (63, { { buttons.text ("The left button can control output 1 or both. The right button can control "
                                       "output 2 or mute/unmute.",
                                       16.0f),
                         1 } });
}

// Switches the device's INPUT over to pedals by writing byte 5 of the draft, the same byte
// setSyncRole sets to 240 for a follower, so a later call of either one wins.
void MainComponent::setPedalInput()
{
    if (! draftEditable())
        return;
    draft.edited[5] = 1;
    redraw();
}
}
