/*
 * Changes the draft settings image from the tempo editor and the preset list, and counts what is
 * still pending. Single fields go through edit, which checks them and works on a copy; loading,
 * swapping and removing presets write the image bytes directly. Used presets sit at the front
 * without gaps, so reachablePresets is both their count and the index of the first empty slot. Two
 * flags, tempoTextEdited and presetFormEdited, mark input that has not reached the draft yet.
 */
#include "window/MainComponent.h"

#include "controls/BindingView.h"

#include <config/SettingsImage.h>
#include <config/Validation.h>
#include <config/Vocabulary.h>

#include <algorithm>

namespace VekoConfig
{
namespace
{
// Where preset entry i starts in the image.
long entryStart (int index)
{
    // Entries are three bytes long, so entry 2 starts six bytes after firstPresetByte.
    return (long) firstPresetByte + 3L * index;
}
}

bool MainComponent::draftEditable() const
{
    return settingsEditable (toolSnapshot, busy);
}

void MainComponent::edit (int key, int value)
{
    if (! draftEditable() || ! validField (toolSnapshot.model, key, value))
        return;

    auto image = draft.edited;

    if (key >= firstPresetKey)
    {
        // The list stays together: only the first empty slot may be filled.
        const int index = key - firstPresetKey;
        // With three presets in use, indexes 0 to 3 are accepted and 4 is dropped. Only index 3,
        // which lengthens the list, marks it as restructured.
        const int used = reachablePresets (image);
        if (index > used)
            return;
        if (index == used)
            draft.presetsRestructured = true;
    }

    setFieldValue (image, key, value);
    draft.edited = image;

    if (key == tempoKey)
    {
        // Compared with the stored image, so that setting the tempo back to its stored value
        // clears the mark.
        draft.tempoEdited = tempoWord (draft.stored) != tempoWord (draft.edited);
        tempoEditor.setText (bpmText (value), juce::dontSendNotification);
    }

    redraw();
}

void MainComponent::tempoTextChanged()
{
    // Text that cannot be parsed gives a negative word, so it counts as edited as well.
    tempoTextEdited = parseBpm (tempoEditor.getText()) != tempoWord (draft.edited);
    updateFooter();
}

void MainComponent::commitTempo()
{
    // Focus also leaves the editor while the window is torn down: no box then.
    if (tearingDown || ! tempoTextEdited || busy)
        return;

    // Cleared before the notice can open, so that another call meanwhile finds nothing to commit.
    tempoTextEdited = false;

    const int word = parseBpm (tempoEditor.getText());
    if (word >= 0)
    {
        edit (tempoKey, word);
        return;
    }

    tempoEditor.setText (bpmText (tempoWord (draft.edited)), juce::dontSendNotification);
    updateFooter();
    notice ("Check the tempo", "Enter a BPM from 30.00 to 400.00 with up to two decimal places.");
}

void MainComponent::stepTempo (int hundredths)
{
    // A typed tempo is the starting point.
    commitTempo();

    const int word = tempoWord (draft.edited);
    // The low nine bits hold whole BPM and the bits above them hundredths: 120.50 is 120 + 50 *
    // 512 = 25720, which becomes 12050 here.
    const int current = (word & 0x1FF) * 100 + (word >> 9);
    const int stepped = juce::jmax (3000, juce::jmin (40000, current + hundredths));
    // Working in hundredths carries over by itself: 120.99 plus one step is 12100, which packs as
    // 121 and 0.
    edit (tempoKey, (stepped / 100) | ((stepped % 100) << 9));
}

void MainComponent::selectPresetRow (int row)
{
    presetList.selectRow (row);
    selectedPreset = row;
}

void MainComponent::commitPreset()
{
    if (! draftEditable())
        return;

    const int word = parseBpm (presetTempoEditor.getText());
    const int itemId = presetSignatureBox.getSelectedId();
    if (word < 0 || itemId <= 0)
    {
        notice ("Check the preset", "Enter a BPM from 30.00 to 400.00 and select a time signature.");
        return;
    }

    const int slot = selectedPreset;
    // Taken before edit, which may lengthen the list.
    const int last = reachablePresets (draft.edited) - 1;
    presetFormEdited = false;
    // Combo box ids start at 1 because 0 means no selection; id 4 therefore stores 3 above the 16
    // tempo bits.
    edit (presetKey (slot), word | ((itemId - 1) << 16));
    // The next empty slot is ready for the next preset.
    if (slot >= last && slot < presetCount - 1)
        selectPresetRow (slot + 1);
    presetList.grabKeyboardFocus();
    statusText = "Preset " + juce::String (slot + 1) + " saved in the tool. Apply Changes sends it to the Veko.";
    updateFooter();
}

void MainComponent::loadPreset()
{
    if (presetFormEdited)
    {
        notice ("Save the preset first", "Press Save Preset before loading the edited preset.");
        return;
    }

    const int index = selectedPreset;
    if (index >= reachablePresets (draft.edited))
        return;
    const int entry = presetEntry (draft.edited, index);
    if (! validField (toolSnapshot.model, presetKey (index), entry))
        return;

    // The preset replaces a typed tempo that was not committed.
    tempoTextEdited = false;
    statusText = "Preset " + juce::String (index + 1) + " loaded into tempo and time signature.";

    auto& image = draft.edited;
    image[selectedPresetByte] = (std::uint8_t) index;
    // Bit 7 of the signature byte is the device's, not the tool's.
    image[4] = (std::uint8_t) ((image[4] & 0x80) | ((entry >> 16) & 0x7F));
    // The tempo word is stored low byte first: 25720 is 0x6478, so 0x78 goes here and 0x64 into
    // the next byte.
    image[14] = (std::uint8_t) entry;
    image[15] = (std::uint8_t) (entry >> 8);
    draft.tempoEdited = (entry & 0xFFFF) != tempoWord (draft.stored);

    redraw();
    presetList.grabKeyboardFocus();
}

void MainComponent::movePreset (int step)
{
    const int from = selectedPreset;
    const int to = from + step;
    // Both slots must be in use, since a swap with an empty one would leave a gap.
    if (to < 0 || from >= reachablePresets (draft.edited) || to >= reachablePresets (draft.edited))
        return;

    // The slots are fixed when the question is asked; swapPresets checks them against the list
    // again when it is answered.
    ask (
        "Swap preset slots?",
        "Swap slots " + juce::String (from + 1) + " and " + juce::String (to + 1)
            + ". The preset list stays together.",
        "Move preset", [this, from, to] { swapPresets (from, to); }, nullptr);
}

void MainComponent::swapPresets (int from, int to)
{
    draft.presetsRestructured = true;

    auto& image = draft.edited;
    const int used = reachablePresets (image);
    if (from >= 0 && to >= 0 && from < used && to < used)
    {
        std::swap_ranges (image.begin() + entryStart (from), image.begin() + entryStart (from) + 3,
                          image.begin() + entryStart (to));

        // The active preset follows its entry.
        auto& active = image[selectedPresetByte];
        if (active == from)
            active = (std::uint8_t) to;
        else if (active == to)
            active = (std::uint8_t) from;
        // An index past the used entries names no preset and becomes 255, as when removePreset
        // empties the list.
        if (active >= used)
            active = 255;
    }

    presetFormEdited = false;
    selectPresetRow (to);
    statusText = "Preset moved to slot " + juce::String (to + 1) + ".";
    redraw();
    presetList.grabKeyboardFocus();
}

void MainComponent::deletePreset()
{
    const int index = selectedPreset;
    ask (
        "Delete preset " + juce::String (index + 1) + "?", "Later presets will move up to keep the list together.",
        "Delete preset", [this, index] { removePreset (index); }, nullptr, Risk::destroys);
}

void MainComponent::removePreset (int index)
{
    draft.presetsRestructured = true;

    auto& image = draft.edited;
    const int used = reachablePresets (image);
    if (index >= 0 && index < used)
    {
        // With five in use and index 1, entries 2 to 4 move onto 1 to 3, and entry 4 is then
        // filled with 0xFF. The ranges may overlap because the copy runs towards the front.
        std::copy (image.begin() + entryStart (index + 1), image.begin() + entryStart (used),
                   image.begin() + entryStart (index));
        std::fill (image.begin() + entryStart (used - 1), image.begin() + entryStart (used), 0xFF);

        auto& active = image[selectedPresetByte];
        // The entry that moves into the gap becomes active. If the last of five goes, index 4
        // becomes 3. An active preset behind the gap moves down with its entry.
        if (active == index)
            active = (std::uint8_t) (used == 1 ? 255 : juce::jmin (used - 2, index));
        else if (active > index && active < used)
            --active;
    }

    statusText = "Preset deleted from the tool. Remaining presets moved up.";
    presetFormEdited = false;
    redraw();
    presetList.grabKeyboardFocus();
}

int MainComponent::pendingChangeCount() const
{
    int count = (int) draft.count();

    if (toolOut2Delay != storedOut2Delay)
        ++count;
    if (hasUnstoredAudio())
        ++count;
    if (presetFormEdited)
        ++count;
    if (tempoTextEdited)
    {
        // The typed text stands in for the draft's tempo in the count.
        if (parseBpm (tempoEditor.getText()) != tempoWord (draft.stored))
            ++count;
        // Stored 120, draft 125 and typed 130 count as one change, not two; typing 120 again
        // brings it to none.
        if (draft.tempoEdited)
            --count;
    }
    for (size_t slot = 0; slot < clicks.size(); ++slot)
        if (clicks[slot].samples != storedClicks[slot].samples)
            ++count;

    return count;
}
}
