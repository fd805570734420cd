/*
 * Carries the user's edits into the draft and counts what is still pending. Controls call edit,
 * which validates a value, writes it to a copy of the edited image and redraws. Typed tempo text
 * stays outside the draft, marked by tempoTextEdited, until commitTempo parses it and passes it to
 * edit.
 */
#include "MainComponent.h"

#include "BindingView.h"

#include <config/SettingsImage.h>
#include <config/Validation.h>
#include <config/Vocabulary.h>

namespace VekoConfig
{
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
        const int used = reachablePresets (image);
        // With three presets used, index 2 changes an existing one, index 3 appends and marks the
        // list as restructured, and index 4 is refused.
        if (index > used)
            return;
        if (index == used)
            draft.presetsRestructured = true;
    }

    setFieldValue (image, key, value);
    draft.edited = image;

    if (key == tempoKey)
    {
        // Compared with the stored word, so going back to the stored tempo clears the mark.
        draft.tempoEdited = tempoWord (draft.stored) != tempoWord (draft.edited);
        tempoEditor.setText (bpmText (value), juce::dontSendNotification);
    }

    redraw();
}

void MainComponent::tempoTextChanged()
{
    tempoTextEdited = parseBpm (tempoEditor.getText()) != tempoWord (draft.edited);
    updateFooter();
}

void MainComponent::commitTempo()
{
    // Focus also leaves the editor while the window is torn down: no box then.
    if (tearingDown || ! tempoTextEdited || busy)
        return;

    // Cleared before the box below can take the focus, which would call this method again.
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

int MainComponent::pendingChangeCount() const
{
    int count = (int) draft.count();

    if (toolOut2Delay != storedOut2Delay)
        ++count;
    if (hasUnstoredAudio())
        ++count;
    if (presetFormEdited)
        ++count;
    // With 120 stored, 125 in the draft and 130 typed, one is added for the text and one taken off
    // for the draft.
    if (tempoTextEdited)
    {
        // The typed text stands in for the draft's tempo in the count.
        if (parseBpm (tempoEditor.getText()) != tempoWord (draft.stored))
            ++count;
        if (draft.tempoEdited)
            --count;
    }
    for (size_t slot = 0; slot < clicks.size(); ++slot)
        if (clicks[slot].samples != storedClicks[slot].samples)
            ++count;

    return count;
}
}
