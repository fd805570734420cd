#include "window/MainComponent.h"

#include "controls/ButtonKeys.h"
#include "controls/Card.h"
#include "controls/Palette.h"

#include <config/Vocabulary.h>

#include <cmath>

namespace VekoConfig
{
void MainComponent::makeSyncPage()
{
    auto& input = card (2, "Sync input", false);
    const auto [inputLabel, inputBox] = choiceRow (input, 0x5FF, "INPUT mode");
    input.row (21, { { inputLabel, 1 } });
    input.row (40, { { inputBox, 1 } });
    input.diagramRow (*this, Diagram::Kind::syncInput);
    input.row (52, { { input.text ("Auto-play behavior is in the Tempo tab.", 16.0f), 1 } });

    auto& midi = card (2, "MIDI outputs", false);
    for (const auto& [key, caption] :
         { std::pair<FieldKey, const char*> { 0x17FF, "Clock mode" }, { 0x18FF, "Out 2 speed" } })
    {
        const auto [label, box] = choiceRow (midi, key, caption);
        midi.row (40, { { label, 4 }, { box, 6 } });
    }
    out1SpeedNote = midi.text ("MIDI Out 1 runs at normal speed.", 16.0f);
    out2DelayLabel = midi.text ("Out 2 delay", 16.0f);
    midi.row (38, { { out1SpeedNote, 1 }, { out2DelayLabel, 2 }, { &out2DelaySlider, 3 } });
    // The footer decides what the row shows once a device answers.
    out2DelayLabel->setVisible (false);
    out2DelaySlider.setVisible (false);
    midi.diagramRow (*this, Diagram::Kind::midiOutputs);

    auto& analog = card (2, "Analog outputs", false);
    for (const auto& [key, caption] : { std::pair<FieldKey, const char*> { 0x7FF, "Mode" },
                                        { 0x8FF, "Tip / Out 1" },
                                        { 0x9FF, "Ring / Out 2" } })
    {
        const auto [label, box] = choiceRow (analog, key, caption);
        analog.row (40, { { label, 4 }, { box, 6 } });
    }
    analog.diagramRow (*this, Diagram::Kind::analogOutputs);

    auto& link = card (2, "Sync two Vekos", false);
    link.row (37, { { link.text ("The lead sends sync from AUDIO instead of a click. The follower receives it on INPUT. "
                                 "Choose a role for the Veko.",
                                 16.0f),
                      1 } });
    auto& lead = link.make<juce::TextButton> ("Set Veko as lead");
    auto& follower = link.make<juce::TextButton> ("Set Veko as follower");
    auto& guide = link.make<juce::TextButton> ("Connection guide");
    for (auto* button : { &lead, &follower, &guide })
        button->setWantsKeyboardFocus (true);
    lead.setComponentID ("edit");
    follower.setComponentID ("edit");
    lead.onClick = [this] { setSyncRole (true); };
    follower.onClick = [this] { setSyncRole (false); };
    guide.onClick = [this] { showConnectionGuide(); };
    link.row (36, { { &lead, 3 }, { &follower, 3 }, { &guide, 2 } });

    out2DelaySlider.setTitle ("MIDI Out 2 delay");
    out2DelaySlider.setRange (-99.9, 99.9, 0.1);
    out2DelaySlider.setNumDecimalPlacesToDisplay (1);
    out2DelaySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 86, 26);
    out2DelaySlider.setTextValueSuffix (" ms");
    out2DelaySlider.setTooltip ("Positive values delay MIDI Out 2. Negative values make MIDI Out 2 earlier than MIDI Out 1.");
    out2DelaySlider.setWantsKeyboardFocus (true);
    out2DelaySlider.onValueChange = [this] { out2DelayMoved(); };
    // Read as the framework reads a number; text that is no number puts back the delay shown.
    out2DelaySlider.valueFromTextFunction = [this] (const juce::String& text) {
        auto number = text.trimStart();
        while (number.startsWithChar ('+'))
            number = number.substring (1).trimStart();
        return typedNumber (number.initialSectionContainingOnly ("0123456789.,-")).value_or (out2DelaySlider.getValue());
    };
}

void MainComponent::out2DelayMoved()
{
    const auto& d = deviceSnapshot;
    if (busy || ! d.compatible() || d.settingsUnchecked || d.image[25] != 5 || ! d.delayKnown)
        return;

    if (! storedOut2Delay.has_value())
        storedOut2Delay = d.out2Delay;
    // Tenths of a millisecond; 0.1 steps are inexact in binary, so round rather than truncate.
    toolOut2Delay = (int) std::nearbyint (out2DelaySlider.getValue() * 10.0);
    updateFooter();
}

void MainComponent::setSyncRole (bool lead)
{
    if (! draftEditable())
        return;

    auto& e = draft.edited;
    if (lead)
    {
        // A clock input or a follower's input would fight the lead's own tempo.
        if (e[5] >= 4)
            e[5] = 0;
        e[0] = 240;
    }
    else
    {
        if (e[0] == 240)
            e[0] = 1;
        e[5] = 240;
        e[6] = 1;
    }
    redraw();
    statusText = "Sync role changed in the tool. Apply Changes sends it to the Veko.";
}

void MainComponent::showConnectionGuide()
{
    // A card whose Close button takes Space as the window's buttons do, and
    // which Escape closes as Close does: the window's own Escape, left for a
    // focus outside the card, hides it before the keyboard is handed back.
    class Guide final : public Card
    {
    public:
        Guide() : Card ("Connect two Vekos", false) {}

        bool keyPressed (const juce::KeyPress& key) override
        {
            if (key != juce::KeyPress::escapeKey || close == nullptr || ! close->onClick)
                return false;
            close->onClick();
            return true;
        }

        juce::Button* close = nullptr;

    private:
        ButtonKeys buttonKeys { *this };
    };

    auto guide = std::make_unique<Guide>();
    guide->row (215, { { &guide->make<Diagram> (&draft, Diagram::Kind::syncLink, nullptr), 1 } });
    guide->row (44, { { guide->text ("Set the leading Veko's AUDIO switch to Line Out. Either device can be a Veko II "
                                     "or Korvelin.",
                                     16.0f),
                        1 } });
    auto& close = guide->make<juce::TextButton> ("Close");
    close.onClick = [button = juce::Component::SafePointer<juce::TextButton> (&close), window = juce::Component::SafePointer<MainComponent> (this)] {
        // Handed back while the guide still has the keyboard: once its window
        // is gone the keyboard would belong to no window of the tool.
        if (window != nullptr)
            if (auto* opener = window->lastFocus.getComponent(); opener != nullptr && opener->isShowing())
                opener->grabKeyboardFocus();
        if (button != nullptr)
            if (auto* dialog = button->findParentComponentOfClass<juce::DialogWindow>())
                dialog->exitModalState (0);
    };
    guide->close = &close;
    guide->row (36, { { &close, 1 } });
    guide->setSize (620, guide->naturalHeight());

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Veko connection guide";
    options.dialogBackgroundColour = charcoal;
    options.content.setOwned (guide.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    // The dialog opens with the keyboard on Close; the focus stays there when
    // the window manager's focus events arrive late.
    if (auto* dialog = options.launchAsync())
    {
        dialog->setWantsKeyboardFocus (false);
        dialog->toFront (true);
        close.grabKeyboardFocus();
        // Closed, the guide gives the keyboard back to the window's button.
        juce::ModalComponentManager::getInstance()->attachCallback (
            dialog, juce::ModalCallbackFunction::create ([window = juce::Component::SafePointer<MainComponent> (this)] (int) {
                if (window != nullptr)
                    window->restoreFocus();
            }));
    }
}
}
