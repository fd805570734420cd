/*
 * Pushes the window's state into its controls. redraw() is the centre: it reads the edited draft,
 * the tool's snapshot, the sound slots and the busy flag, sets the controls from them, then
 * finishes with redrawPreset() and updateFooter(). showTab() swaps the cards of one page into the
 * holder and adaptToModel() converts the images for another model, and both end up in redraw().
 * Values are set without notifications, so that a refresh is not taken for an edit by the user.
 */
#include "window/MainComponent.h"

#include "controls/BindingView.h"
#include "controls/BrightnessPreview.h"
#include "controls/Card.h"
#include "controls/Palette.h"

#include <config/SettingsImage.h>
#include <config/Vocabulary.h>
#include <halvora/upgrade/include_halvora_upgrade.h>

namespace VekoConfig
{
namespace
{
// A state without a case of its own reads "Not read", which includes any state added to the enum
// later.
juce::String clickStateText (ClickState state)
{
    switch (state)
    {
        case ClickState::empty:
            return "Empty";
        case ClickState::silent:
            return "Silent";
        case ClickState::custom:
            return "Custom sound";
        case ClickState::readNotSupported:
            return "Read not supported";
        default:
            return "Not read";
    }
}

void setButtonTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
}

// Reflects one field into its control: caption mark, selection or value, enabled state.
void showBinding (const MainComponent::Binding& binding, const BindingView& view, bool shown, Model model)
{
    // The label's component name keeps the plain caption. Building the text from it each time
    // stops the " *" marks from piling up over repeated redraws.
    const auto caption = binding.label->getName();
    binding.label->setText (view.changed ? caption + " *" : caption, juce::dontSendNotification);
    binding.label->setColour (juce::Label::textColourId, view.changed ? pink : muted);

    if (auto* box = binding.choice)
    {
        // The TAP LED list is refilled only when its length no longer fits the model. Item ids are
        // the value plus one because JUCE keeps id 0 for "nothing selected", so value 0 becomes id
        // 1.
        if (binding.key == 0xBFF && box->getNumItems() != tapLedChoiceCount (model))
        {
            box->clear (juce::dontSendNotification);
            for (const auto& [value, text] : choicesFor (binding.key, model))
                box->addItem (text, value + 1);
        }
        box->setSelectedId (view.selectedId, juce::dontSendNotification);
        // A value with no matching item leaves the box blank, so its number is shown as text
        // instead, for example "Stored value 7". This has to follow setSelectedId, which would
        // overwrite the text.
        if (shown && box->indexOfItemId (view.selectedId) < 0)
            box->setText ("Stored value " + juce::String (view.value), juce::dontSendNotification);
        box->setEnabled (view.enabled);
    }
    else
    {
        binding.slider->setValue (view.sliderValue, juce::dontSendNotification);
        binding.slider->setEnabled (view.enabled);
    }
}
}

// Custom sounds are a second view under tab 1 but have their own cards at index 6. currentPage
// therefore stays 1 while this returns 6, which keeps the main tab lit.
int MainComponent::shownPage() const
{
    return currentPage == 1 && customSoundsShown ? 6 : currentPage;
}

const std::vector<std::unique_ptr<MainComponent::Card>>& MainComponent::shownCards() const
{
    // The function returns a reference, so an index out of range needs an empty list that outlives
    // the call.
    static const std::vector<std::unique_ptr<Card>> none;
    const int page = shownPage();
    return juce::isPositiveAndBelow (page, (int) pageCards.size()) ? pageCards[(size_t) page] : none;
}

void MainComponent::showTab (int page)
{
    currentPage = page;
    clickSettingsTab.setVisible (page == 1);
    customSoundsTab.setVisible (page == 1);
    clickSettingsTab.setToggleState (! customSoundsShown, juce::dontSendNotification);
    customSoundsTab.setToggleState (customSoundsShown, juce::dontSendNotification);

    // Goes backwards because removing a child shifts the indices after it. Removal does not delete
    // the cards: pageCards owns them.
    for (int i = pageHolder.getNumChildComponents(); --i >= 0;)
        pageHolder.removeChildComponent (i);
    for (auto& c : shownCards())
    {
        c->setVisible (true);
        pageHolder.addAndMakeVisible (*c);
    }

    for (size_t i = 0; i < tabButtons.size(); ++i)
    {
        tabButtons[i].setToggleState ((int) i == page, juce::dontSendNotification);
        tabButtons[i].setColour (juce::TextButton::textColourOnId, yellow);
    }

    const bool inRange = juce::isPositiveAndBelow (page, (int) titles.size());
    pageTitleLabel.setText (inRange ? titles[(size_t) page] : "", juce::dontSendNotification);
    pageDescriptionLabel.setText (shownPage() == 6 ? customSoundsDescription
                                                   : (inRange ? descriptions[(size_t) page] : ""),
                                  juce::dontSendNotification);

    pageHolder.setTopLeftPosition (0, 0);

    redraw();
    resized();
}

// Needs pageCards to hold all seven pages already, since index 6 is read on every call. It can be
// repeated freely because it derives everything from current state.
void MainComponent::redraw()
{
    const auto& e = draft.edited;
    const bool shown = settingsShown (toolSnapshot);
    const bool editable = settingsEditable (toolSnapshot, busy);

    for (const auto& binding : bindings)
        showBinding (binding, bindingView (binding.key, e, draft.stored, shown, editable), shown, toolSnapshot.model);

    if (brightnessPreview != nullptr)
        brightnessPreview->showBrightness (e[12]);

    const bool pedalButtonShown = e[5] != 1;
    pedalModeButton.setEnabled (editable);
    // The card is laid out again only when the button appears or disappears, as its other controls
    // depend on no other change made here.
    if (pedalModeButton.isVisible() != pedalButtonShown)
    {
        pedalModeButton.setVisible (pedalButtonShown);
        if (! pageCards[3].empty())
            pageCards[3].front()->resized();
    }

    // One byte holds the time signature: the low five bits are the beats minus one, the next two
    // select the unit. For 0x23 the beats are 3 + 1 = 4 and the unit code is 0x20, so 2 << 1 gives
    // 4, which is 4/4.
    const int numerator = (e[4] & 0x1F) + 1;
    const int unitCode = e[4] & 0x60;
    beatsBox.setSelectedId (shown ? numerator : 0, juce::dontSendNotification);
    beatUnitBox.setSelectedId (shown ? 2 << (unitCode >> 5) : 0, juce::dontSendNotification);
    for (auto* box : { &beatsBox, &beatUnitBox })
        box->setEnabled (editable);
    // Each box limits the other: beats are checked against the current unit, and units against the
    // current beats.
    for (int n = 1; n <= 32; ++n)
        beatsBox.setItemEnabled (n, numeratorEnabled (n, unitCode));
    for (int unit : { 2, 4, 8, 16 })
        beatUnitBox.setItemEnabled (unit, beatUnitEnabled (unit, numerator));

    for (size_t i = 0; i < slotButtons.size(); ++i)
    {
        auto& row = slotButtons[i];
        setButtonTextIfChanged (row, "U." + juce::String (i + 1) + "   " + clickStateText (clicks[i].state));
        // Slot ids in slotBox start at 2, so row 0 (U.1) matches id 2. The slot number further
        // down is the id minus one for the same reason.
        row.setToggleState (slotBox.getSelectedId() == (int) i + 2, juce::dontSendNotification);
        row.setColour (juce::TextButton::buttonOnColourId, yellow);
        row.setEnabled (! busy);
    }

    const juce::String slotNumber (slotBox.getSelectedId() - 1);
    if (pageCards[6].size() > 1)
    {
        auto& soundCard = *pageCards[6][1];
        const auto title = (showSlotSound ? "Custom sound U." : "Prepare sound for U.") + slotNumber;
        if (soundCard.title != title)
        {
            soundCard.title = title;
            soundCard.repaint();
        }
    }
    setButtonTextIfChanged (reviewUploadButton, "Store in U." + slotNumber);

    for (auto* diagram : diagrams)
        diagram->repaint();

    // Controls on these pages that have no binding are found by their component ID, so a new one
    // must carry "edit" to be disabled with the rest.
    for (int page : { 0, 2 })
        for (auto& c : pageCards[(size_t) page])
            for (auto* child : c->getChildren())
                if (child->getComponentID() == "edit")
                    child->setEnabled (editable);

    tempoEditor.setEnabled (editable);
    bpmLabel.setText ("BPM", juce::dontSendNotification);
    // Text being typed is left alone: the stored tempo is written back only when there is no
    // pending edit and the editor has no focus.
    if (! tempoTextEdited && ! tempoEditor.hasKeyboardFocus (true))
        tempoEditor.setText (shown ? bpmText (tempoWord (e)) : juce::String ("--"), false);

    redrawPreset();
    updateFooter();
}

void MainComponent::redrawPreset()
{
    const auto& e = draft.edited;
    const bool shown = settingsShown (toolSnapshot);
    const bool editable = settingsEditable (toolSnapshot, busy);

    const int n = shown ? reachablePresets (e) : 0;
    presetListHeader.setText (juce::String (n) + " of 50 presets"
                                  + (n == 50 ? juce::String ("  |  List full")
                                             : "  |  Next empty slot: " + juce::String (n + 1)),
                              juce::dontSendNotification);

    // The selection may sit one past the last used preset, on the first empty slot, but not beyond
    // index 49. With 3 presets the highest index is 3; with 50 it is 49.
    selectedPreset = juce::jmin (selectedPreset, n, 49);

    presetList.updateContent();
    if (shown && presetList.getSelectedRow() != selectedPreset)
        presetList.selectRow (selectedPreset);
    presetList.repaint();

    const bool empty = ! shown || presetEmpty (e, selectedPreset);
    // An edited form keeps what the user typed until it is saved or discarded; otherwise it
    // follows the selected row.
    if (! presetFormEdited)
    {
        const int entry = presetEntry (e, selectedPreset);
        presetTempoEditor.setText (bpmText (empty ? 120 : (entry & 0xFFFF)), false);
        // An entry holds the tempo in its low 16 bits and the signature in the 8 bits above. An
        // empty slot offers signature 35, which is 0x23 or 4/4, under id 36.
        presetSignatureBox.setSelectedId ((empty ? 35 : (entry >> 16) & 0xFF) + 1, juce::dontSendNotification);
    }

    for (juce::Component* c : { (juce::Component*) &presetTempoEditor, (juce::Component*) &presetSignatureBox,
                                (juce::Component*) &savePresetButton })
        c->setEnabled (editable);
    const bool entryEditable = editable && ! empty;
    deletePresetButton.setEnabled (entryEditable);
    moveUpButton.setEnabled (entryEditable && selectedPreset > 0);
    // The row below must also be a used preset: with n = 3, index 1 can move down and index 2
    // cannot.
    moveDownButton.setEnabled (entryEditable && selectedPreset + 1 < n);
    loadPresetButton.setEnabled (entryEditable && selectedPreset < n);
}

void MainComponent::adaptToModel (Model model)
{
    // Model 0 stands for no model known yet, so it never replaces a known one. The first real
    // model is taken over below without converting anything.
    if (model == 0 || model == toolSnapshot.model)
        return;

    if (toolSnapshot.model == 0)
        toolSnapshot.model = model;
    else
    {
        // Only the TAP LED setting differs between the models: 0 or 1 on both.
        const bool reduced = draft.edited[11] >= 2;
        // All three images are converted alike, so the change of model does not itself show up as
        // an edit. A value of 3 becomes 1 and is reported; 0 and 1 stay as they are and give no
        // message, which is why the check comes before this loop.
        for (auto* image : { &draft.stored, &draft.edited, &toolSnapshot.image })
            (*image)[11] = (*image)[11] != 0 ? 1 : 0;
        toolSnapshot.model = model;
        if (reduced)
            statusText = "TAP LED adapted for " + Halvora::DeviceID (model).displayName() + ". Other settings were kept.";
    }
    redraw();
}
}
