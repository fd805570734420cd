/*
 * Builds the preset list beside the form that edits the selected slot, and connects both to the
 * window. The window itself is the list's model, so the rows come from its own list methods.
 * Typing a tempo or choosing a signature just marks the form as edited; the preset changes when
 * Return or the save button calls commitPreset.
 */
#include "window/MainComponent.h"

#include "controls/Card.h"
#include "controls/Palette.h"

#include <config/Vocabulary.h>

namespace VekoConfig
{
void MainComponent::makePresetsPage()
{
    auto& slots = card (4, "Preset slots", false);
    slots.row (31, { { &presetListHeader, 1 } });
    slots.row (26, { { slots.text ("SLOT", 13.0f), 2 },
                     { slots.text ("TEMPO", 13.0f), 4 },
                     { slots.text ("TIME SIGNATURE", 13.0f), 4 } });
    slots.row (260, { { &presetList, 1 } });
    backupRow (slots, true);

    auto& form = card (4, "Selected slot", false);
    form.row (54, { { form.text ("Tempo in BPM", 16.0f), 1 }, { &presetTempoEditor, 1 } });
    form.row (34, { { form.text ("Time signature", 16.0f), 1 }, { &presetSignatureBox, 1 } });
    form.row (34, { { &savePresetButton, 1 }, { &deletePresetButton, 1 } });
    form.row (34, { { &moveUpButton, 1 }, { &moveDownButton, 1 } });
    form.row (34, { { &loadPresetButton, 1 } });
    form.row (63, { { form.text ("Add a preset in the next empty slot. Moving changes its order. Deleting moves later "
                                 "presets up.",
                                 16.0f),
                      1 } });

    presetList.setModel (this);
    presetList.setRowHeight (42);
    presetList.setOutlineThickness (1);
    presetList.setColour (juce::ListBox::outlineColourId, border);
    presetList.setTitle ("Preset list");

    presetTempoEditor.setTitle ("Preset tempo in BPM");
    // Six characters are enough for "400.00". The filter limits characters and not form, so
    // "1.2.3" gets through and the text still has to be parsed with care. Passing true hands the
    // filter to the editor, which deletes it.
    presetTempoEditor.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (6, "0123456789."), true);
    presetTempoEditor.setFont (juce::Font (28.0f, juce::Font::bold));
    presetTempoEditor.onTextChange = [this] { presetFormEdited = true; };
    presetTempoEditor.onReturnKey = [this] { commitPreset(); };

    presetSignatureBox.setTitle ("Preset time signature");
    presetSignatureBox.clear (juce::dontSendNotification);
    // A combo box keeps ID 0 for no selection, so code 0 is stored as ID 1; whoever reads the
    // selected ID must take 1 off again.
    for (const auto& [code, text] : signatures())
        presetSignatureBox.addItem (text, code + 1);
    presetSignatureBox.onChange = [this] { presetFormEdited = true; };

    savePresetButton.onClick = [this] { commitPreset(); };
    deletePresetButton.onClick = [this] { deletePreset(); };
    // The argument is an offset in rows: -1 is towards the start of the list.
    moveUpButton.onClick = [this] { movePreset (-1); };
    moveDownButton.onClick = [this] { movePreset (1); };
    loadPresetButton.onClick = [this] { loadPreset(); };
}
}
