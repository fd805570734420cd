/*
 * Holds the parts the pages are put together from: cards, labelled choice rows and pairs of import
 * and export buttons. A choice row ties its box to a setting both ways round: through bindings,
 * and through edit() when the user picks an item.
 */
#include "controls/Card.h"

#include <config/Vocabulary.h>

namespace VekoConfig
{
void MainComponent::makeTabs()
{
    makeTempoPage();
    makeClickSettingsPage();
    makeSyncPage();
    makePedalsPage();
    makePresetsPage();
    makeDevicePage();
    makeCustomSoundsPage();
}

MainComponent::Card& MainComponent::card (int page, const juce::String& cardTitle, bool header)
{
    auto& cards = pageCards[(size_t) page];
    // Cards are held by pointer, so references returned earlier stay valid when the vector grows.
    cards.push_back (std::make_unique<Card> (cardTitle, header));
    return *cards.back();
}

std::pair<juce::Label*, ChoiceBox*> MainComponent::choiceRow (Card& c, FieldKey key, const juce::String& labelText)
{
    auto* label = c.text (labelText, 16.0f);
    label->setName (labelText);

    auto& box = c.make<ChoiceBox>();
    box.setTitle (labelText);
    box.setTextWhenNothingSelected ("Saved value unavailable");
    box.clear (juce::dontSendNotification);
    // The framework keeps item ID 0 for "nothing selected", so value 0 gets ID 1, and onChange
    // takes the 1 off again.
    for (const auto& [value, text] : choicesFor (key, 16))
        box.addItem (text, value + 1);
    box.onChange = [this, key, &box] {
        // Without this test an empty selection would be stored as -1.
        if (box.getSelectedId() > 0)
            edit (key, box.getSelectedId() - 1);
    };

    bindings.push_back ({ key, &box, nullptr, label });
    return { label, &box };
}

void MainComponent::backupRow (Card& c, bool list)
{
    const juce::String what = list ? "list" : "backup";
    juce::TextButton* row[2] {};
    for (bool exporting : { false, true })
    {
        auto& button = c.make<juce::TextButton> ((exporting ? "Export " : "Import ") + what);
        button.setWantsKeyboardFocus (true);
        button.onClick = [this, exporting, list] { chooseBackup (exporting, list); };
        backupButtons.push_back (&button);
        row[exporting ? 1 : 0] = &button;
    }
    c.row (36, { { row[0], 1 }, { row[1], 1 } });
}
}
