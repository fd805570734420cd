/*
 * Runs the window's periodic work, arrow and Tab keys, painted frame and layout. Display blanks
 * and a timer share nextTickMs and lastBlankMs, so that one clock at a time drives tick(), which
 * starts device polls and refreshes the footer. Open popups hold back both a pending model change
 * and the preset arrow keys. paint() draws at fixed heights that resized() reaches by slicing
 * bands off the window, so the two must change together.
 */
#include "window/MainComponent.h"

#include "controls/Card.h"
#include "controls/CardLayout.h"
#include "controls/Icons.h"
#include "controls/Palette.h"
#include "controls/Theme.h"

#include <cmath>
#include <utility>

namespace VekoConfig
{
void MainComponent::timerCallback()
{
    // While blanks come they carry the tick, and this timer only looks, seldom,
    // whether they stopped; once none came for a while it ticks in their place.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const bool blanksCome = now - lastBlankMs < blankSilenceMs;
    if (const int interval = (int) (blanksCome ? silenceCheckMs : tickMs); getTimerInterval() != interval)
        startTimer (interval);
    if (blanksCome)
        return;
    // Moves the blanks' due time along too, so a blank that returns right after this tick does not
    // tick again at once.
    nextTickMs = now + tickMs;
    tick();
}

// A tick due at 1000 that runs on a blank at 1010 sets the next to 1200, not 1210, so lateness
// does not add up. Run at 1250, it is over a whole period late and the next is 1450, which drops
// the missed turn.
void MainComponent::vBlankTick()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Recorded even when no tick is due, because timerCallback() judges from it whether blanks
    // still come.
    lastBlankMs = now;
    if (now < nextTickMs)
        return;
    // Every 200 ms on average, each tick on the first blank after it is due.
    nextTickMs = now - nextTickMs < tickMs ? nextTickMs + tickMs : now + tickMs;
    tick();
}

void MainComponent::tick()
{
    // A model change waits while a popup is open: the pages would move under it.
    if (noChoicePopupOpen() && pendingModel != 0)
        adaptToModel (std::exchange (pendingModel, Model (0)));

    if (! busy && ! processing && ! pollInFlight
        && juce::Time::getMillisecondCounterHiRes() - lastPollMs >= 2000.0)
        pollIdentity();

    updateFooter();
    offerToolUpdate();
}

bool MainComponent::noChoicePopupOpen() const
{
    const auto open = [] (const ChoiceBox* box) { return box->isPopupOpen() || box->isPopupActive(); };

    for (const auto* box : { &beatsBox, &beatUnitBox, &presetSignatureBox, &slotBox })
        if (open (box))
            return false;
    for (const auto& binding : bindings)
        if (binding.choice != nullptr && open (binding.choice))
            return false;
    return true;
}

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.isKeyCode (juce::KeyPress::tabKey) && juce::Component::getCurrentlyFocusedComponent() == nullptr
        && ! modalBoxOpen())
    {
        const bool forward = ! key.getModifiers().isShiftDown();
        if (auto* first = firstControl (*this, forward))
            first->grabKeyboardFocus();
        return true;
    }

    const auto modifiers = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                           | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;
    const int rows = getNumRows();
    // Zero rows must leave here, since the clamp below would get an upper limit of -1.
    if (currentPage != 4 || rows == 0 || busy || ! noChoicePopupOpen()
        || modalBoxOpen() || key.getModifiers().testFlags (modifiers))
        return false;

    const int delta = key == juce::KeyPress::upKey ? -1 : (key == juce::KeyPress::downKey ? 1 : 0);
    if (delta == 0)
        return false;

    // With 5 rows and row 4 selected, Down stays on 4, yet the key counts as handled and the list
    // takes the focus.
    presetList.selectRow (juce::jlimit (0, rows - 1, selectedPreset + delta));
    presetList.grabKeyboardFocus();
    return true;
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (charcoal);

    g.setColour (juce::Colour (0xff111013));
    g.fillRect (0, 0, getWidth(), 72);

    g.setColour (border);
    // These sit on the last pixel row of the header (72), the last of the tab row (72 + 45 - 1)
    // and the first of the footer, which starts 72 + 5 above the bottom edge.
    g.fillRect (0, 71, getWidth(), 1);
    g.fillRect (0, 116, getWidth(), 1);
    g.fillRect (0, getHeight() - 77, getWidth(), 1);

    g.setColour (juce::Colours::white);
    drawIcon (g, Icon::logo, { 18.0f, 17.0f, 158.0f, 38.0f });

    g.setColour (border);
    g.fillRect (193, 17, 1, 36);

    const auto& family = theme->getFontFamily();
    g.setColour (muted);
    g.setFont (juce::Font (family, 24.0f, juce::Font::plain));
    g.drawText ("Config Tool", 209, 0, 180, 72, juce::Justification::centredLeft, true);
    g.setFont (juce::Font (family, 14.0f, juce::Font::plain));
    g.drawText ("1.0.1", 350, 0, 70, 72, juce::Justification::centredLeft, true);
}

void MainComponent::resized()
{
    const int width = getWidth();
    const int workWidth = juce::jmax (0, width - 32);
    auto area = juce::Rectangle<int> (16, 0, workWidth, juce::jmax (0, getHeight() - 5));

    auto header = area.removeFromTop (72);
    if (upgradeButton.isVisible())
        upgradeButton.setBounds (header.removeFromRight (150).reduced (0, 18));
    const int headerLeft = header.getWidth();
    // Keeps 420 pixels free for the logo, title and version from paint(). With 600 left the label
    // gets 180, from 770 on the full 350, and below 421 nothing.
    const int labelWidth = headerLeft < 421 ? 0 : (headerLeft < 770 ? headerLeft - 420 : 350);
    deviceHeaderLabel.setBounds (header.removeFromRight (labelWidth).reduced (7, 0));

    auto tabRow = area.removeFromTop (45);
    const juce::Font tabFont (theme->getFontFamily(), 17.0f, juce::Font::plain);
    for (auto& tab : tabButtons)
    {
        const int strip = (int) std::ceil (tabFont.getStringWidthFloat (tab.getButtonText())) + 36;
        tab.setBounds (tabRow.removeFromLeft (strip).reduced (2, 5));
    }

    // Rows come off the top in order, so without advice text everything below moves up by 28.
    firmwareAdviceLabel.setVisible (firmwareAdviceLabel.getText().isNotEmpty());
    if (firmwareAdviceLabel.isVisible())
        firmwareAdviceLabel.setBounds (area.removeFromTop (28));
    pageTitleLabel.setBounds (area.removeFromTop (44));
    pageDescriptionLabel.setBounds (area.removeFromTop (30));
    if (currentPage == 1)
    {
        auto subTabs = area.removeFromTop (43).reduced (0, 4);
        clickSettingsTab.setBounds (subTabs.removeFromLeft (174));
        customSoundsTab.setBounds (subTabs.removeFromLeft (174));
    }

    auto footer = area.removeFromBottom (72);
    pageViewport.setBounds (area);

    auto firstRow = footer.removeFromTop (44);
    applyButton.setBounds (firstRow.removeFromRight (142).reduced (0, 5));
    firstRow.removeFromRight (7);
    loadButton.setBounds (firstRow.removeFromRight (220).reduced (0, 5));
    pendingLabel.setBounds (firstRow);
    statusLabel.setBounds (footer);

    const auto& cards = shownCards();
    std::vector<int> heights;
    for (const auto& c : cards)
        heights.push_back (c->naturalHeight());
    // Needs the viewport's new bounds from above. Heights and placement keep the order of the
    // cards, as the loop matches them by index.
    const int pageWidth = juce::jmax (1, pageViewport.getWidth());
    const auto placement = CardLayout::placePage (shownPage(), pageWidth, heights);
    for (size_t i = 0; i < placement.cards.size(); ++i)
        cards[i]->setBounds (placement.cards[i]);
    pageHolder.setSize (pageWidth, placement.holderHeight);
}
}
