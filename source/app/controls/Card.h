#pragma once

#include "controls/Diagram.h"
#include "window/MainComponent.h"

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace VekoConfig
{
// One panel of a page: an optional title band over a stack of weighted rows.
// The card owns the controls it made; members of the window are only placed.
class MainComponent::Card : public juce::Component
{
public:
    struct Row
    {
        int height = 0;
        std::vector<std::pair<juce::Component*, int>> items;
    };

    Card (juce::String cardTitle, bool isHeader);
    ~Card() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Appends a row and makes each listed component a visible child.
    void row (int height, std::initializer_list<std::pair<juce::Component*, int>> items);

    // An owned label in the card's text style, not yet placed in a row.
    juce::Label* text (const juce::String& labelText, float fontHeight);

    // An owned, visible child built from the given arguments.
    template <typename T, typename... Args>
    T& make (Args&&... args)
    {
        auto child = std::make_unique<T> (std::forward<Args> (args)...);
        auto& made = *child;
        addAndMakeVisible (made);
        owned.push_back (std::move (child));
        return made;
    }

    int naturalHeight() const;

    // A row holding only a diagram of the owner's draft; the owner repaints it at every redraw.
    Diagram& diagramRow (MainComponent& owner, Diagram::Kind kind);

    juce::String title; // empty: no title band; repaint after a change
    bool header = false;
    std::vector<Row> rows;
    std::vector<std::unique_ptr<juce::Component>> owned;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Card)
};
}
