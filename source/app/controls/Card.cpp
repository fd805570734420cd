/*
 * Builds and paints one panel and places the controls on it. make and text create controls the
 * card owns, row lists controls for a line of the stack, and resized turns the rows into bounds
 * through CardLayout. The rows hold plain pointers, so a listed control that the card does not own
 * must outlive its use here.
 */
#include "controls/Card.h"

#include "controls/CardLayout.h"
#include "controls/Palette.h"

namespace VekoConfig
{
namespace
{
std::vector<int> rowHeights (const std::vector<MainComponent::Card::Row>& rows)
{
    std::vector<int> heights;
    for (const auto& r : rows)
        heights.push_back (r.height);
    return heights;
}
}

MainComponent::Card::Card (juce::String cardTitle, bool isHeader)
    : title (std::move (cardTitle)),
      header (isHeader)
{
}

MainComponent::Card::~Card()
{
    // Deletes the card's own controls newest first, while the card itself is still whole; each one
    // leaves the card's child list as it goes.
    while (! owned.empty())
        owned.pop_back();
}

int MainComponent::Card::naturalHeight() const
{
    return CardLayout::naturalHeight (title.isNotEmpty(), rowHeights (rows));
}

void MainComponent::Card::resized()
{
    // 14 pixels stay free on either side.
    const int width = juce::jmax (getWidth() - 28, 0);
    const auto bands = CardLayout::rowBands (getHeight(), title.isNotEmpty(), rowHeights (rows));

    for (size_t r = 0; r < rows.size(); ++r)
    {
        std::vector<CardLayout::Item> items;
        // Visibility is read at layout time, so after showing or hiding an item the card has to be
        // laid out again for its neighbours to take up or give back the width.
        for (const auto& [component, weight] : rows[r].items)
            items.push_back ({ component->isVisible(), weight, component->getComponentID() == "meter" });

        const auto bounds = CardLayout::rowItems (14, bands[r].y, width, bands[r].height, items);
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].visible)
                rows[r].items[i].first->setBounds (bounds[i]);
    }
}

void MainComponent::Card::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0),
                                    (float) juce::jmax (getHeight() - 1, 0));
    g.setColour (header ? yellow : cardColour);
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (border);
    g.drawRoundedRectangle (r, 8.0f, 1.0f);

    g.setColour (header ? ink : juce::Colours::white);
    g.setFont (juce::Font (23.0f, juce::Font::bold));
    g.drawText (title, 17, 8, getWidth() - 34, 30, juce::Justification::centredLeft, true);
}

void MainComponent::Card::row (int height, std::initializer_list<std::pair<juce::Component*, int>> items)
{
    // This shows every listed item, so one that should start hidden has to be hidden after this
    // call.
    for (const auto& item : items)
        addAndMakeVisible (item.first);
    rows.push_back ({ height, items });
}

juce::Label* MainComponent::Card::text (const juce::String& labelText, float fontHeight)
{
    auto& label = make<juce::Label>();
    label.setText (labelText, juce::dontSendNotification);
    label.setFont (juce::Font (fontHeight, juce::Font::plain));
    // A scale of 1 keeps long text from being squeezed horizontally.
    label.setMinimumHorizontalScale (1.0f);
    label.setColour (juce::Label::textColourId, header ? ink : muted);
    return &label;
}
}

namespace VekoConfig
{
MainComponent::Diagram& MainComponent::Card::diagramRow (MainComponent& owner, Diagram::Kind kind)
{
    auto& diagram = make<Diagram> (&owner.draft, kind, nullptr);
    // The window keeps a plain pointer to a diagram this card owns, so the entry is valid only as
    // long as the card lives.
    owner.diagrams.push_back (&diagram);
    const int height = kind == Diagram::Kind::pedalInputs ? 135 : (kind == Diagram::Kind::midiOutputs ? 78 : 108);
    row (height, { { &diagram, 1 } });
    return diagram;
}
}
