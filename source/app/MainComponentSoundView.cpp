/*
 * Decides which sound the preview shows and plays, and releases the audio device. showSlotSound
 * chooses between the selected slot's samples and the local file, and shownSound holds the result.
 * Playback is stopped before shownSound is replaced or released.
 */
#include "MainComponent.h"

#include <algorithm>

namespace VekoConfig
{
int MainComponent::selectedSlot() const
{
    // The slot selector arrives with the Custom sounds page; until then U.1.
    return 0;
}

void MainComponent::stopPreview()
{
    transport.stop();
    transport.setSource (nullptr);
    // The callback goes before the player loses its source and the device closes. A repeated call
    // skips this part, as audioOpen is then false.
    if (audioOpen)
    {
        audioDevice.removeAudioCallback (&player);
        player.setSource (nullptr);
        audioDevice.closeAudioDevice();
        audioOpen = false;
    }
}

void MainComponent::forgetLocalSound()
{
    stopPreview();
    localSound.reset();
    shownSound.reset();
    localFile = juce::File();
    showSlotSound = true;
}

void MainComponent::clearLocalAudio()
{
    forgetLocalSound();
    tempoTextEdited = false;
    presetFormEdited = false;
    selectedPreset = 0;
}

void MainComponent::updateSoundPreview()
{
    stopPreview();

    juce::String caption;
    if (showSlotSound)
    {
        const int slot = selectedSlot();
        const auto& click = clicks[(size_t) slot];
        shownSound.reset();
        caption = "U." + juce::String (slot + 1) + "  |  ";
        switch (click.state)
        {
            case ClickState::silent:
            case ClickState::custom:
                // A new processor is made each time, since shownSound may share its object with
                // localSound, and loading into that would overwrite the local file's samples.
                shownSound = std::make_shared<Halvora::AudioClickProcessor>();
                shownSound->loadRawSamples (click.samples);
                caption += click.state == ClickState::silent ? "Silent (all zero samples)" : "Custom sound";
                break;
            case ClickState::empty:
                caption += "Empty (erased slot)";
                break;
            case ClickState::readNotSupported:
                caption += "Reading is not supported by this firmware";
                break;
            default:
                caption += "No custom sound";
                break;
        }
    }
    else
    {
        shownSound = localSound;
        caption = localFile.getFileName() + "  |  Local file";
    }

    soundLabel.setText (caption, juce::dontSendNotification);
    redraw();
}

bool MainComponent::hasUnstoredAudio() const
{
    // A local sound counts as unstored only while the local view is shown.
    if (showSlotSound || localSound == nullptr)
        return false;
    const auto& slot = clicks[(size_t) selectedSlot()].samples;
    // The comparison runs for the slot's length, so the local sound must hold at least that many
    // samples.
    return ! std::equal (slot.begin(), slot.end(), localSound->samples.get());
}
}
