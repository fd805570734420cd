/*
 * Builds the click settings page and the custom sounds page and switches between them. The click
 * rows come from one table of keys, with sliders for the volumes of the first two rows and choice
 * boxes for the other two. A slider's move passes through levelMoved, which turns the position
 * into the stored number for edit(). On the sounds page the controls are mostly members, which get
 * their place, text and starting state here.
 */
#include "window/MainComponent.h"

#include "controls/Card.h"
#include "controls/Palette.h"
#include "controls/Waveform.h"

#include <config/Vocabulary.h>

namespace VekoConfig
{
namespace
{
// The click rows: sound keys first, then the level keys in the same row order.
const std::array<FieldKey, 8> clickKeys { 0x0FF, 0x13F, 0x140, 0x180, 0x20F, 0x30F, 0x2F0, 0x3F0 };
// The index ties a name to its keys: "Other beats" is 1, so its sound key is 0x13F and its level
// key, four places on, is 0x30F.
const std::array<const char*, 4> clickNames { "Downbeat", "Other beats", "Eighth notes", "Sixteenth notes" };

juce::String levelText (double value)
{
    // Rounding comes before the test, so 0.4 reads "Off" as well.
    const auto level = juce::roundToInt (value);
    return level == 0 ? juce::String ("Off") : juce::String (level);
}

// Text that is no number puts back the level shown before.
double levelValue (const juce::String& text, double shown)
{
    // Takes back what levelText writes, in any case and with blanks around it. The range is not
    // checked here, as the slider limits the result to 0 to 9.
    return text.trim().equalsIgnoreCase ("Off") ? 0.0 : typedNumber (text).value_or (shown);
}
}

void MainComponent::makeClickSettingsPage()
{
    auto& clicksCard = card (1, {}, false);
    clicksCard.row (30, { { clicksCard.text ("CLICK", 16.0f), 4 },
                          { clicksCard.text ("SOUND", 16.0f), 6 },
                          { clicksCard.text ("VOLUME", 16.0f), 5 } });

    for (size_t i = 0; i < clickNames.size(); ++i)
    {
        const juce::String name = clickNames[i];
        const auto levelKey = clickKeys[i + 4];
        const auto [soundLabel, soundBox] = choiceRow (clicksCard, clickKeys[i], juce::String (i + 1) + "   " + name);

        juce::Component* level = nullptr;
        // Either control ends up in the same base pointer, so one call can place the row.
        if (i < 2)
        {
            auto& slider = clicksCard.make<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
            slider.setTitle (name + " volume");
            // The text functions first: setting the range formats the text box with them.
            slider.textFromValueFunction = levelText;
            slider.valueFromTextFunction = [&slider] (const juce::String& text) {
                return levelValue (text, slider.getValue());
            };
            slider.setRange (0.0, 9.0, 1.0);
            slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 26);
            slider.setWantsKeyboardFocus (true);
            // The key is captured by value, because it is a local of this pass through the loop.
            slider.onValueChange = [this, &slider, levelKey] { levelMoved (slider, levelKey); };

            // Only the binding's caption: it is never placed.
            auto* caption = clicksCard.text ("Level", 16.0f);
            caption->setName (name + " volume");
            bindings.push_back ({ levelKey, nullptr, &slider, caption });
            level = &slider;
        }
        else
        {
            // The label "Level" that choiceRow makes is bound but not placed, like the slider's
            // caption above.
            auto* box = choiceRow (clicksCard, levelKey, "Level").second;
            // Replaces the title "Level", which would be the same in both rows and not tell them
            // apart for a screen reader.
            box->setTitle (name + " volume");
            level = box;
        }
        clicksCard.row (48, { { soundLabel, 4 }, { soundBox, 6 }, { level, 5 } });
    }

    auto& mute = card (1, "Mute behavior", false);
    const auto [muteLabel, muteBox] = choiceRow (mute, 0x13FF, "Mute mode");
    mute.row (40, { { muteLabel, 4 }, { muteBox, 6 } });

    for (bool custom : { false, true })
    {
        auto& button = custom ? customSoundsTab : clickSettingsTab;
        button.setButtonText (custom ? "Custom sounds" : "Click settings");
        button.setComponentID ("tab");
        // The theme's text colour for a toggled button is ink, meant for a yellow fill. A selected
        // tab has only a yellow bar, so its text is yellow instead.
        button.setColour (juce::TextButton::textColourOnId, yellow);
        button.onClick = [this, custom] { showMetronomePage (custom); };
    }
}

void MainComponent::makeCustomSoundsPage()
{
    auto& slots = card (6, "User slots", false);
    for (size_t n = 0; n < slotButtons.size(); ++n)
    {
        slotButtons[n].setButtonText ("U." + juce::String (n + 1) + "   Contents unknown");
        slots.row (44, { { &slotButtons[n], 1 } });
    }
    slots.row (52, { { slots.text ("Select a custom sound slot. Prepare a local file, then store the sound in that slot.",
                                   16.0f),
                       1 } });
    slots.row (36, { { &clearSlotButton, 1 } });

    auto& sound = card (6, "Custom sound U.1", false);
    sound.row (36, { { &soundLabel, 3 }, { &chooseAudioButton, 2 } });
    sound.row (22, { { sound.text ("Mono - 16-bit - up to 128.3 ms", 16.0f), 1 } });
    // The component gets the address of the member, so a sound chosen later needs only a repaint.
    waveform = &sound.make<Waveform> (&shownSound);
    waveform->setTitle ("Processed local sound waveform");
    sound.row (72, { { waveform, 1 } });
    sound.row (32, { { &previewButton, 1 }, { &showLocalFileButton, 1 } });
    sound.row (30, { { &resampleToggle, 1 }, { &normalizeToggle, 1 }, { &fadeInToggle, 1 }, { &fadeOutToggle, 1 } });
    sound.row (34, { { sound.text ("Store this sound in a custom slot. Apply Changes sends settings and sounds to the Veko.",
                                   16.0f),
                       1 } });
    sound.row (36, { { &reviewUploadButton, 1 } });

    slotBox.clear (juce::dontSendNotification);
    // Slot n has item ID n + 1, so U.1 is 2 and U.4 is 5; the ID 2 selected below is therefore
    // U.1.
    for (int n = 1; n <= 4; ++n)
        slotBox.addItem ("U." + juce::String (n), n + 1);
    slotBox.setSelectedId (2, juce::dontSendNotification);

    soundLabel.setText ("No local file selected", juce::dontSendNotification);
    soundLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    chooseAudioButton.setButtonText ("Choose audio file");
    // All four start switched on, and without a notification, so that building the page does not
    // look like a click.
    for (auto* toggle : { &resampleToggle, &normalizeToggle, &fadeInToggle, &fadeOutToggle })
        toggle->setToggleState (true, juce::dontSendNotification);
    reviewUploadButton.setColour (juce::TextButton::buttonColourId, yellow);
    reviewUploadButton.setColour (juce::TextButton::textColourOffId, ink);
}

void MainComponent::levelMoved (juce::Slider& slider, FieldKey levelKey)
{
    // Positions 1 to 9 store 0 to 8; "Off" stores 9.
    const int v = (int) slider.getValue();
    // The ten positions give ten different numbers, so a stored level leads back to one position:
    // 5 is stored as 4, and 4 can only mean 5.
    edit (levelKey, v == 0 ? 9 : v - 1);
}

void MainComponent::showMetronomePage (bool customSounds)
{
    stopPreview();
    // Both pages are shown through showTab (1), so this flag is what tells them apart and has to
    // be set before that call.
    customSoundsShown = customSounds;
    showTab (1);
}
}
