/*
 * Builds the cards of a page and the choice rows inside them; a row's box sends its selection to
 * edit, and the row is recorded in bindings.
 */
#include "Card.h"

#include <config/Vocabulary.h>

namespace VekoConfig
{
MainComponent::Card& MainComponent::card (int page, const juce::String& cardTitle, bool header)
{
    auto& cards = pageCards[(size_t) page];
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
    // Item ids are the value plus one, because a ComboBox reads id 0 as nothing selected: value 0
    // gets id 1, and the handler takes the one off again.
    for (const auto& [value, text] : choicesFor (key, 16))
        box.addItem (text, value + 1);
    box.onChange = [this, key, &box] {
        if (box.getSelectedId() > 0)
            edit (key, box.getSelectedId() - 1);
    };

    bindings.push_back ({ key, &box, nullptr, label });
    return { label, &box };
}
}
