#pragma once

#include "controls/ButtonKeys.h"
#include "window/MainComponent.h"

namespace VekoConfig
{
// The model as the firmware dialogs name it.
juce::String modelName (Model model);

// The custom firmware dialog's content: the listed files, newest first, and
// the ways on. Exactly one of the three actions runs per picker: a button's
// through finish, or cancel when the dialog closes without a choice. A box of
// the picker's that comes once the dialog has closed goes over shownOver.
class MainComponent::FirmwarePicker : public juce::Component,
                                      private juce::ListBoxModel
{
public:
    FirmwarePicker (juce::Component& shownOver, std::vector<Halvora::CustomFirmware> entries, juce::String hintText,
                    std::function<void (const Halvora::CustomFirmware&)> onLoad, std::function<void()> onCustomFile,
                    std::function<void()> onCancel);
    ~FirmwarePicker() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Closes the dialog, then runs the action once it has gone.
    void finish (std::function<void()> action);
    // Closes the dialog and runs the cancel action at once: a close of the
    // window cannot wait for the dialog to go.
    void cancel();

private:
    friend class FirmwarePickerProbe;

    // Marks the picker answered and ends the dialog's modal state.
    void close();

    int getNumRows() override;
    juce::String getNameForRow (int row) override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    // Return in the list loads the selected entry, as the default button does.
    void returnKeyPressed (int lastRowSelected) override;

    juce::Component::SafePointer<juce::Component> shownOver;
    std::vector<Halvora::CustomFirmware> entries;
    std::function<void (const Halvora::CustomFirmware&)> onLoad;
    std::function<void()> onCustomFile;
    std::function<void()> onCancel;
    bool finished = false;
    juce::Label hint;
    juce::ListBox entryList;
    juce::TextButton loadButton { "Load selected firmware" };
    juce::TextButton changelogButton { "Veko Firmware Changelog" };
    juce::TextButton customFileButton { "Load custom file" };
    juce::TextButton cancelButton { "Cancel" };
    ButtonKeys buttonKeys { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwarePicker)
};
}
