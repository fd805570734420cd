/*
 * Lays out four cards: display and lights, the connected device, the settings backup and the
 * resets. The controls for settings are made here and entered in bindings, while the device and
 * reset buttons are members that are only placed and wired. The two choice boxes store through
 * edit(); the brightness slider has its own handler, which writes to the draft.
 */
#include "window/MainComponent.h"

#include "controls/BrightnessPreview.h"
#include "controls/Card.h"

namespace VekoConfig
{
void MainComponent::makeDevicePage()
{
    auto& display = card (5, "Display & lights", false);
    auto* brightnessLabel = display.text ("Display brightness", 16.0f);
    brightnessLabel->setName ("Display brightness");
    auto& brightness = display.make<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    brightness.setTitle ("Display brightness");
    brightness.setComponentID ("brightness");
    brightness.setRange (100.0, 800.0, 100.0);
    brightness.setTextBoxStyle (juce::Slider::TextBoxRight, false, 45, 30);
    brightness.setWantsKeyboardFocus (true);
    brightness.onValueChange = [this, &brightness] { brightnessMoved (brightness); };
    // The second entry is for a choice box and the third for a slider; the one not in use is null.
    bindings.push_back ({ 0xCFF, nullptr, &brightness, brightnessLabel });
    brightnessPreview = &display.make<BrightnessPreview>();
    display.row (40, { { brightnessLabel, 4 }, { &brightness, 4 }, { brightnessPreview, 2 } });
    for (const auto& [key, caption] :
         { std::pair<FieldKey, const char*> { 0xBFF, "TAP LED" }, { 0xA80, "Main display" } })
    {
        const auto [label, box] = choiceRow (display, key, caption);
        display.row (40, { { label, 4 }, { box, 6 } });
    }
    display.row (27, { { display.text ("Song position follows MIDI Out 1 on the Veko.", 16.0f), 1 } });

    auto& device = card (5, "Connected device", false);
    auto& picture = device.make<Diagram> (&draft, Diagram::Kind::devicePicture, &deviceSnapshot);
    // Keeps the picture away from screen readers; the label beside it stays available to them.
    picture.setAccessible (false);
    diagrams.push_back (&picture);
    device.row (88, { { &picture, 3 }, { &deviceLabel, 7 } });
    device.row (36, { { &loadCustomFirmwareButton, 1 } });
    device.row (36, { { &checkLatestFirmwareButton, 1 } });
    deviceLabel.setFont (juce::Font (15.0f, juce::Font::plain));
    // At a scale of 1 the label does not squeeze its letters together to make long text fit.
    deviceLabel.setMinimumHorizontalScale (1.0f);

    auto& backup = card (5, "Settings backup", false);
    backup.row (44, { { backup.text ("Save settings, presets and all four custom sounds. No device is needed.", 16.0f),
                        1 } });
    backupRow (backup, false);
    backup.row (22, { { backup.text ("Load a backup to prepare settings offline.", 16.0f), 1 } });

    auto& reset = card (5, "Factory Reset", false);
    reset.row (38, { { &factoryResetButton, 1 } });
    reset.row (38, { { &deleteSoundsButton, 1 } });
    reset.row (44, { { reset.text ("Each action takes effect on the Veko immediately after confirmation.", 16.0f), 1 } });
    // Both resets share one method, and its flag tells them apart: true is for deleting the
    // sounds.
    factoryResetButton.onClick = [this] { confirmReset (false); };
    deleteSoundsButton.onClick = [this] { confirmReset (true); };
}

void MainComponent::brightnessMoved (const juce::Slider& slider)
{
    if (! draftEditable())
        return;
    // Positions 100 to 800 store settings 0 to 7.
    const int v = (int) slider.getValue() / 100 - 1;
    // Position 300 gives 3 - 1 = 2. The slider's range already keeps to 100 to 800; this keeps
    // anything else out of the byte, such as the -1 that position 0 would give.
    if (v < 0 || v > 7)
        return;
    // The byte is written directly rather than through edit(), so the redraw is asked for here.
    draft.edited[12] = static_cast<std::uint8_t> (v);
    redraw();
}
}
