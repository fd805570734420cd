/*
 * Supplies the preset list with its row count, drawing, spoken names and selection handling. Text
 * comes from the edited image, and the stored image serves to decide whether a row is marked as
 * edited. The row helpers test the range before reading a preset, because the list can ask for
 * rows the image does not hold. A selection ends in the shared selectedPreset, from which the form
 * is redrawn.
 */
#include "window/MainComponent.h"

#include "controls/BindingView.h"
#include "controls/Palette.h"
#include "controls/Theme.h"

#include <config/Vocabulary.h>

namespace VekoConfig
{
namespace
{
// Rows count from 0 but show from 1, so row 0 gives "01" and row 9 gives "10".
juce::String rowNumber (int row)
{
    return juce::String (row + 1).paddedLeft ('0', 2);
}

// The list keeps spare row components past its last row and may ask about them:
// such a row is an empty slot and reads nothing from the image.
bool inImage (int row)
{
    return juce::isPositiveAndBelow (row, presetCount);
}

// The range test must stay on the left: it keeps both presetEntry reads inside the images.
bool entryEdited (const Draft& draft, int row)
{
    return inImage (row) && presetEntry (draft.edited, row) != presetEntry (draft.stored, row);
}

bool entryEmpty (const SettingsImage& image, int row)
{
    return ! inImage (row) || presetEmpty (image, row);
}
}

bool MainComponent::presetsConfigurable() const
{
    return settingsShown (toolSnapshot);
}

// Adds one row past the reachable presets as the place for a new one: 3 reachable presets give 4
// rows. A full list gets no extra row, as the count stops at presetCount.
int MainComponent::getNumRows()
{
    return presetsConfigurable() ? juce::jmin (reachablePresets (draft.edited) + 1, presetCount) : 0;
}

juce::String MainComponent::getNameForRow (int row)
{
    auto name = "Slot " + rowNumber (row);
    if (! presetsConfigurable())
        return name + " | No saved data";

    const auto& e = draft.edited;
    const bool empty = entryEmpty (e, row);
    const juce::String separator = "   |   ";
    name += separator + (inImage (row) ? valueName (presetKey (row), e, toolSnapshot.model) : juce::String ("Empty"));
    if (! empty && row >= reachablePresets (e))
        name += separator + "After gap";
    // The stored selection counts from 0, so a value of 2 marks the row named Slot 03.
    if (! empty && e[selectedPresetByte] == row)
        name += separator + "Active";
    if (entryEdited (draft, row))
        name += separator + "Edited";
    return name;
}

void MainComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto& e = draft.edited;
    const bool empty = ! presetsConfigurable() || entryEmpty (e, row);
    const auto textColour = selected ? ink : juce::Colours::white;
    if (selected)
        g.fillAll (yellow);
    g.setColour (textColour);

    const auto& family = theme->getFontFamily();
    g.setFont (juce::Font (family, 14.0f, juce::Font::plain));
    const auto left = juce::Justification::centredLeft;
    g.drawText (rowNumber (row), 12, 0, width / 5 - 12, height, left, true);

    // An entry packs the tempo in its low 16 bits and the signature code in the 8 bits above.
    // Empty rows take 0 instead, so no entry is read for a row outside the image.
    const int entry = empty ? 0 : presetEntry (e, row);
    g.drawText (empty ? juce::String ("Empty") : bpmText (entry & 0xFFFF) + " BPM", width / 5, 0, 2 * width / 5,
                height, left, true);
    g.drawText (empty ? juce::String ("--") : signatureText ((entry >> 16) & 0xFF), 3 * width / 5, 0, width / 5,
                height, left, true);

    // There is room for one mark, so "After gap" hides "Edited" here, while getNameForRow gives
    // both.
    juce::String status;
    if (! empty && row >= reachablePresets (e))
        status = "After gap";
    else if (entryEdited (draft, row))
        status = "Edited";
    g.setFont (juce::Font (family, 12.0f, juce::Font::plain));
    g.drawText (status, 4 * width / 5, 0, width / 5 - 8, height, juce::Justification::centredRight, true);

    // The line is inset by 7 on both sides, so 15 is the least width that leaves a pixel to draw.
    if (width >= 15)
    {
        g.setColour (border);
        g.fillRect (7, height - 1, width - 14, 1);
    }
}

void MainComponent::selectedRowsChanged (int lastRowSelected)
{
    // A cleared selection arrives as -1 and leaves selectedPreset as it was.
    if (! juce::isPositiveAndBelow (lastRowSelected, getNumRows()))
        return;
    selectedPreset = lastRowSelected;
    presetFormEdited = false;
    redrawPreset();
}
}
