/*
 * Shows the sound of the selected slot or of a local file, and plays it on the computer.
 * showSlotSound chooses between clicks and localSound; updateSoundPreview derives shownSound and
 * the caption from that choice, and startPreview plays shownSound. Clearing or storing a slot
 * changes the tool's copy and leaves the device alone. Playback is stopped before shownSound is
 * replaced or dropped.
 */
#include "window/MainComponent.h"

#include "controls/Waveform.h"

#include <algorithm>

namespace VekoConfig
{
int MainComponent::selectedSlot() const
{
    // Item ids 2 to 5 hold U.1 to U.4.
    return juce::jlimit (0, 3, slotBox.getSelectedId() - 2);
}

void MainComponent::selectSlot (int slot)
{
    // Slot 0 has id 2. The box sends no change message, so the refresh is done here.
    slotBox.setSelectedId (slot + 2, juce::dontSendNotification);
    if (showSlotSound)
        updateSoundPreview();
    redraw();
}

void MainComponent::switchSoundView()
{
    showSlotSound = ! showSlotSound;
    updateSoundPreview();
    updateFooter();
}

void MainComponent::clearSelectedSlot()
{
    auto& click = clicks[(size_t) selectedSlot()];
    click.samples.fill (static_cast<std::int16_t> (0xFFFF));
    click.state = ClickState::empty;
    statusText = "Sound cleared in the tool. Apply Changes deletes it on the Veko.";
    showSlotSound = true;
    updateSoundPreview();
}

void MainComponent::storeLocalSound()
{
    if (localSound == nullptr)
        return;

    auto& click = clicks[(size_t) selectedSlot()];
    // Copies as many samples as the slot holds, so the local sound must have at least that many.
    std::copy_n (localSound->samples.get(), click.samples.size(), click.samples.begin());
    // Derived from the slot's samples, so it has to follow the copy.
    click.state = clickStateOf (click.samples);
    showSlotSound = true;
    statusText = "Sound stored in the tool. The connected Veko is unchanged.";
    updateSoundPreview();
}

void MainComponent::startPreview()
{
    if (shownSound == nullptr)
        return;

    // Ends a running preview first, so that the old source is detached before it is replaced and
    // the player is not added twice.
    stopPreview();
    // Asks for no inputs and two outputs, and falls back to the default device.
    const auto error = audioDevice.initialise (0, 2, nullptr, true);
    if (error.isNotEmpty() || audioDevice.getCurrentAudioDevice() == nullptr)
    {
        // Without any output device the framework reports no error and opens nothing.
        notice ("Audio output unavailable", error.isNotEmpty() ? error : "No audio output device could be opened.");
        return;
    }

    player.setSource (&transport);
    audioDevice.addAudioCallback (&player);
    // Tells stopPreview that there is a callback to remove and a device to close. The failed start
    // above leaves it false.
    audioOpen = true;

    previewSource = std::make_unique<PreviewSource> (shownSound->samples.get());
    // The transport does not own the source, so previewSource must live until stopPreview detaches
    // it. Passing deviceSampleRate makes the transport resample when the computer's output runs at
    // another rate.
    transport.setSource (previewSource.get(), 0, nullptr, deviceSampleRate);
    transport.start();
}

void MainComponent::stopPreview()
{
    transport.stop();
    // The transport must let go of the source before the next line destroys it.
    transport.setSource (nullptr);
    previewSource.reset();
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
    ++soundRequest;
    stopPreview();
    localSound.reset();
    // Leaves nothing to show or play until updateSoundPreview runs again.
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
                // Just silent and custom slots get a sound. In the other states shownSound stays
                // null and startPreview returns at once.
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
    repaintWaveform();
    redraw();
}

void MainComponent::repaintWaveform()
{
    if (waveform != nullptr)
        waveform->repaint();
}

bool MainComponent::hasUnstoredAudio() const
{
    // Local audio counts as unstored just while it is the shown sound and differs from the
    // selected slot. Once storeLocalSound has copied it, this returns false.
    if (showSlotSound || localSound == nullptr)
        return false;
    const auto& slot = clicks[(size_t) selectedSlot()].samples;
    return ! std::equal (slot.begin(), slot.end(), localSound->samples.get());
}
}
