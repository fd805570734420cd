/*
 * Brings the window's labels, buttons and device controls in line with its current state.
 * updateFooter derives a few conditions from deviceSnapshot and the busy and processing flags,
 * then sets every text, tooltip and enabled state from them, so it can be run again after any
 * change. The Out 2 delay controls are handled by updateDelayControls. Layout and focus come last,
 * since both depend on what has just been shown or enabled.
 */
#include "window/MainComponent.h"

#include "controls/Card.h"
#include "controls/Palette.h"

namespace VekoConfig
{
// Three cases: delay known shows label and slider; applicable but not known shows the value as
// text alone; not applicable hides both and shows the speed note in their place.
void MainComponent::updateDelayControls (bool applies)
{
    const auto& d = deviceSnapshot;
    const bool sliderShown = applies && d.delayKnown;
    if (applies && d.delayKnown)
    {
        // The star marks a delay that differs from the stored one; two empty values count as
        // equal.
        out2DelayLabel->setText (toolOut2Delay != storedOut2Delay ? "Out 2 delay *" : "Out 2 delay",
                                 juce::dontSendNotification);
        // Tenths of a millisecond, shown in milliseconds: -123 is -12.3.
        const double shownDelay = toolOut2Delay.value_or (d.out2Delay) / 10.0;
        if (out2DelaySlider.getValue() != shownDelay)
            out2DelaySlider.setValue (shownDelay, juce::dontSendNotification);
    }
    else if (applies)
        out2DelayLabel->setText ("MIDI Out 2 delay   " + juce::String (d.out2Delay / 10.0, 1) + " ms (set on the Veko)",
                                 juce::dontSendNotification);
    out2DelaySlider.setEnabled (! busy && ! processing && sliderShown);

    // Laid out again only when a visibility flag flips, as this runs on every footer update. The
    // card's size stays the same, so resized has to be called directly.
    if (out2DelayLabel->isVisible() != applies || out2DelaySlider.isVisible() != sliderShown)
    {
        if (out1SpeedNote != nullptr)
            out1SpeedNote->setVisible (! applies);
        out2DelayLabel->setVisible (applies);
        out2DelaySlider.setVisible (sliderShown);
        if (auto* holder = out2DelayLabel->findParentComponentOfClass<Card>())
            holder->resized();
    }
}

void MainComponent::updateFooter()
{
    const auto& d = deviceSnapshot;
    const auto format = d.image[25];
    // Format 4 or 5 can be configured and 6 to 254 is too new for this tool. The rest, such as 3
    // or 255, is neither. Identity.cpp tests the same ranges, and the two must agree.
    const bool newer = format >= 6 && format <= 254;
    const bool free = ! busy && ! processing;
    // Several devices at once count as none, which turns off configuring and flashing together.
    const bool present = d.generation != 0 && ! d.multiple;
    const bool configurable = present && d.compatible() && ! d.settingsUnchecked && (format == 4 || format == 5);
    // A compatible device whose settings were not checked is held back from flashing; one that is
    // not compatible can still be flashed, unless its format is too new.
    const bool flashable = present && ! newer && ! (d.compatible() && d.settingsUnchecked);

    Halvora::FirmwareVersion version;
    version.initFromBlob (d.firmware);
    // A known release counts only for the model it belongs to; after a change of device it may be
    // another model's.
    const bool latestUsable = latestReleaseModel == d.model && latestRelease.isValid();
    const auto modelName = Halvora::DeviceID (d.model).displayName();
    const juce::String multipleText = "Multiple Vekos connected. Connect only one device at a time to use the tool.";

    if (out2DelayLabel != nullptr)
        updateDelayControls (configurable && format == 5);

    const int pending = pendingChangeCount();
    // Reads "0 changes pending", "* 1 change pending" or "* 3 changes pending".
    pendingLabel.setText ((pending != 0 ? "* " : "") + juce::String (pending)
                              + (pending == 1 ? " change pending" : " changes pending"),
                          juce::dontSendNotification);
    pendingLabel.setColour (juce::Label::textColourId, pending != 0 ? pink : juce::Colours::white);

    deviceHeaderLabel.setColour (juce::Label::textColourId, d.multiple ? pink : juce::Colours::white);
    if (d.multiple)
        deviceHeaderLabel.setText ("Multiple Vekos connected", juce::dontSendNotification);
    else if (d.generation != 0)
        deviceHeaderLabel.setText (modelName + "  |  Firmware " + version.text, juce::dontSendNotification);
    else
        deviceHeaderLabel.setText ("No Veko connected", juce::dontSendNotification);

    if (d.multiple)
        deviceLabel.setText (multipleText, juce::dontSendNotification);
    else if (d.generation != 0)
        deviceLabel.setText (modelName + "\nFirmware  " + version.text + "\nSerial  "
                                 + (d.serialNumber.isNotEmpty() ? d.serialNumber
                                                                : juce::String ("Unavailable on this legacy device"))
                                 + (d.recoveryMode ? "\nUpdate recovery mode" : ""),
                             juce::dontSendNotification);
    else
        deviceLabel.setText ("No Veko connected", juce::dontSendNotification);

    juce::String deviceMessage;
    // The first matching case wins. Recovery mode comes before the format test, and identityError
    // is left for a compatible device that cannot be configured. While busy the message stays
    // empty, so that the progress in statusText shows.
    if (! busy && d.generation != 0)
    {
        if (d.recoveryMode)
            deviceMessage = "Update recovery mode. Install firmware from the Device tab to use the tool.";
        else if (newer)
            deviceMessage = "This Veko requires a newer version of the Halvora Config Tool.";
        else if (! d.compatible() || configurable)
            deviceMessage = supportsConfiguration (version) ? juce::String() : firmwareAdvice (d.firmware, {});
        else
            deviceMessage = identityError;
    }

    statusLabel.setColour (juce::Label::textColourId, deviceMessage.isNotEmpty() ? pink : muted);
    // Order of precedence: several devices, the device's own message, the unsaved preset form,
    // then the general status.
    if (d.multiple)
        statusLabel.setText (multipleText, juce::dontSendNotification);
    else if (deviceMessage.isNotEmpty())
        statusLabel.setText (deviceMessage, juce::dontSendNotification);
    else if (! busy && presetFormEdited)
        statusLabel.setText ("Preset form edited. Press Save Preset to include it.", juce::dontSendNotification);
    else
        statusLabel.setText (statusText, juce::dontSendNotification);

    // The models differ while identityResult holds back an adaptation for an open popup; until
    // then the draft is for another model and must not be sent.
    const bool modelsMatch = d.model == toolSnapshot.model;
    applyButton.setEnabled (free && configurable && modelsMatch);
    applyButton.setTooltip (configurable && ! modelsMatch ? "The tool is adapting to the connected device."
                                                          : "Send these settings and sounds to the connected Veko.");
    // No model match is needed here, as loading replaces the tool's values anyway.
    loadButton.setEnabled (free && configurable);
    loadButton.setTooltip ("Replace settings, presets and custom sounds in the tool with the connected Veko's values.");
    factoryResetButton.setEnabled (free && configurable);
    deleteSoundsButton.setEnabled (free && configurable);
    loadCustomFirmwareButton.setEnabled (free && flashable);
    checkLatestFirmwareButton.setEnabled (free && flashable);

    juce::String latestText = "Check for latest firmware";
    if (latestUsable)
    {
        // With 6.5 as the latest, a device on 6.4 is offered an update, one on 6.5 a reload and
        // one on 6.6 a downgrade. An unreadable version is offered the update as well.
        if (! version.isValid() || version < latestRelease)
            latestText = "Update to latest firmware " + latestRelease.text;
        else if (version == latestRelease)
            latestText = "Reload latest firmware " + latestRelease.text;
        else
            latestText = "Downgrade to latest public firmware " + latestRelease.text;
    }
    if (checkLatestFirmwareButton.getButtonText() != latestText)
        checkLatestFirmwareButton.setButtonText (latestText);

    for (auto* button : backupButtons)
        button->setEnabled (free);
    chooseAudioButton.setEnabled (free);
    for (auto* toggle : { &resampleToggle, &normalizeToggle, &fadeInToggle, &fadeOutToggle })
        toggle->setEnabled (free && ! showSlotSound);
    // Stays available while audio is processed. A slot's sound can be played only if the slot
    // holds a custom one.
    previewButton.setEnabled (! busy && shownSound != nullptr
                              && (! showSlotSound || clicks[(size_t) selectedSlot()].state == ClickState::custom));
    const juce::String localText = showSlotSound ? "Show local file" : "Show slot sound";
    if (showLocalFileButton.getButtonText() != localText)
        showLocalFileButton.setButtonText (localText);
    showLocalFileButton.setEnabled (free && (! showSlotSound || localSound != nullptr));
    clearSlotButton.setEnabled (free);
    slotBox.setEnabled (! busy);
    reviewUploadButton.setEnabled (free && localSound != nullptr && ! showSlotSound);

    // Stricter than the button text above: an unreadable version does not count as an available
    // update.
    updateAvailable = latestUsable && version.isValid() && version != latestRelease && version < latestRelease;

    // Read before the change below, because showing or hiding the button calls for a new layout.
    const bool upgradeWasVisible = upgradeButton.isVisible();
    upgradeButton.setVisible (flashable && (! supportsConfiguration (version) || updateAvailable));
    upgradeButton.setEnabled (free && flashable);

    // True when the label is visible without text, or hidden although it has some.
    const bool adviceOutOfPlace = firmwareAdviceLabel.isVisible() == firmwareAdviceLabel.getText().isEmpty();
    // relayoutOwed keeps this branch open on later updates, until one finds no popup and lays the
    // window out.
    if (upgradeButton.isVisible() != upgradeWasVisible || adviceOutOfPlace || relayoutOwed)
    {
        // With a popup open the layout would move it; the relayout is owed until it closes.
        relayoutOwed = ! noChoicePopupOpen();
        if (! relayoutOwed)
            resized();
    }
    // Has to come after the enabling above: restoreFocus returns the focus only to a control that
    // is enabled.
    focusBackWhenEnabled();
}
}
