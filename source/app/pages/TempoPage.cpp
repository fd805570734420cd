/*
 * Builds the tempo, start behavior and time signature cards, and turns a chosen signature into its
 * byte in the draft. Tempo input has two paths: the step controls pass hundredths of a BPM to
 * stepTempo, and typed text goes through tempoTextChanged and then commitTempo. Both signature
 * boxes share one handler, which reads the two together because the beat unit limits which beat
 * counts are valid.
 */
#include "window/MainComponent.h"

#include "controls/Card.h"
#include "controls/Palette.h"
#include "controls/TempoSteps.h"

namespace VekoConfig
{
void MainComponent::makeTempoPage()
{
    auto& tempo = card (0, "TEMPO", true);
    // The first argument sets the direction of the control, and the callback receives the step in
    // hundredths of a BPM, so 1 stands for 0.01 BPM.
    auto& minus = tempo.make<TempoSteps> (-1, [this] (int hundredths) { stepTempo (hundredths); });
    auto& plus = tempo.make<TempoSteps> (1, [this] (int hundredths) { stepTempo (hundredths); });
    tempo.row (112, { { &tempoEditor, 9 }, { &bpmLabel, 2 }, { &minus, 2 }, { &plus, 2 } });
    tempo.row (27, { { tempo.text ("30.00 to 400.00 BPM  |  0.01 BPM steps", 16.0f), 1 } });

    auto& start = card (0, "Start behavior", false);
    for (const auto& [key, caption] : { std::pair<FieldKey, const char*> { 0x14FF, "Reset on play" },
                                        { 0xA7F, "Tap count-off" },
                                        { 0x6FF, "Auto-play" } })
    {
        const auto [label, box] = choiceRow (start, key, caption);
        start.row (40, { { label, 4 }, { box, 6 } });
    }
    start.row (44, { { start.text ("Count-in works on the internal clock. With external sync or Q-LINK, the incoming "
                                   "clock controls timing.",
                                   16.0f),
                       1 } });

    auto& signature = card (0, "Time signature", false);
    auto* slash = signature.text ("/", 42.0f);
    slash->setJustificationType (juce::Justification::centred);
    signature.row (78, { { &beatsBox, 3 }, { slash, 1 }, { &beatUnitBox, 3 } });
    signature.row (24, { { signature.text ("Beats per bar", 14.0f), 4 }, { signature.text ("Beat unit", 14.0f), 3 } });

    tempoEditor.setTitle ("Tempo in BPM");
    // Six characters just fit the longest tempo, "400.00". Range and form are not checked here:
    // "999" and "1.2.3" both pass the filter.
    tempoEditor.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (6, "0123456789."), true);
    tempoEditor.setFont (juce::Font (73.0f, juce::Font::bold));
    tempoEditor.setColour (juce::TextEditor::backgroundColourId, yellow);
    tempoEditor.setColour (juce::TextEditor::textColourId, ink);
    tempoEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    // As the tempo steps beside it: pink would not show on yellow.
    tempoEditor.setColour (juce::TextEditor::focusedOutlineColourId, ink);
    tempoEditor.setColour (juce::CaretComponent::caretColourId, ink);
    tempoEditor.setBorder ({ 0, 0, 0, 0 });
    tempoEditor.onTextChange = [this] { tempoTextChanged(); };
    tempoEditor.onReturnKey = [this] { commitTempo(); };
    // Leaving the field commits as Return does, so commitTempo can run twice for one entry and has
    // to cope with text it has already taken.
    tempoEditor.onFocusLost = [this] { commitTempo(); };

    bpmLabel.setFont (juce::Font (16.0f, juce::Font::plain));
    bpmLabel.setColour (juce::Label::textColourId, ink);

    beatsBox.setTitle ("Beats per bar");
    // The IDs are the numbers themselves, so the handler can use a selected ID directly as beats
    // or unit. No number is 0, which the combo box keeps for no selection.
    for (int beats = 1; beats <= 32; ++beats)
        beatsBox.addItem (juce::String (beats), beats);
    beatUnitBox.setTitle ("Beat unit");
    for (int unit : { 2, 4, 8, 16 })
        beatUnitBox.addItem (juce::String (unit), unit);
    for (auto* box : { &beatsBox, &beatUnitBox })
    {
        box->setComponentID ("meter");
        box->setJustificationType (juce::Justification::centred);
        box->onChange = [this] { timeSignatureChosen(); };
    }
}

// Checks the pair of boxes and packs it into byte 4 of the draft. A pair that fails a check leaves
// the draft as it was.
void MainComponent::timeSignatureChosen()
{
    const int beats = beatsBox.getSelectedId();
    const int unit = beatUnitBox.getSelectedId();
    // Codes 0 to 3 stand for units 2, 4, 8 and 16. A box with nothing selected gives ID 0, which
    // ends up as -1 and stops below.
    const int unitCode = unit == 2 ? 0 : unit == 4 ? 1
                                     : unit == 8   ? 2
                                     : unit == 16  ? 3
                                                   : -1;
    if (unitCode < 0)
        return;
    // Eighths take even numerators, sixteenths multiples of four.
    if ((unit == 8 && beats % 2 != 0) || (unit == 16 && beats % 4 != 0))
        return;
    if (beats < 1 || beats > 32 || ! draftEditable())
        return;

    auto& byte = draft.edited[4];
    // The top bit is kept from the old byte, the unit code takes bits 5 and 6, and beats less one
    // take the low five bits, where 32 beats fit as 31. For 6/8 that is 2 << 5 = 64 plus 5, so 69.
    byte = static_cast<std::uint8_t> ((byte & 0x80) | (unitCode << 5) | (beats - 1));
    redraw();
}
}
