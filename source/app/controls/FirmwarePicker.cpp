/*
 * Lets the user pick a listed firmware, another file or nothing, and reports the choice through a
 * callback. The buttons that answer go through finish, which closes the dialog and posts the
 * callback to the message loop; cancel calls its callback directly. Both set the finished flag
 * through close, and the destructor reads it to cancel a picker that goes away unanswered. The
 * list box gets its rows from entries through the model methods.
 */
#include "controls/FirmwarePicker.h"

#include "platform/Browser.h"
#include "controls/Palette.h"

#include <VekoBuildSettings.h>

namespace VekoConfig
{
// Any model but 1 and 16, 0 included, comes out as Invalid, whereas devicePicture has a picture
// for every model but 0.
juce::String modelName (Model model)
{
    return model == 1 ? "Korvelin" : (model == 16 ? "Veko II" : "Invalid");
}

MainComponent::FirmwarePicker::FirmwarePicker (juce::Component& over, std::vector<Halvora::CustomFirmware> entriesToList, juce::String hintText,
                                               std::function<void (const Halvora::CustomFirmware&)> load,
                                               std::function<void()> customFile, std::function<void()> cancel)
    : shownOver (&over),
      entries (std::move (entriesToList)),
      onLoad (std::move (load)),
      onCustomFile (std::move (customFile)),
      onCancel (std::move (cancel))
{
    if (hintText.isNotEmpty())
    {
        hint.setText (hintText, juce::dontSendNotification);
        hint.setColour (juce::Label::textColourId, pink);
    }
    else
    {
        hint.setText ("Choose firmware for the connected Veko. Newest versions are first.", juce::dontSendNotification);
        hint.setColour (juce::Label::textColourId, muted);
    }

    entryList.setRowHeight (40);
    entryList.setTitle ("Available custom firmware");
    entryList.setModel (this);

    for (auto* child : std::initializer_list<juce::Component*> { &hint, &entryList, &loadButton, &changelogButton,
                                                                 &customFileButton, &cancelButton })
        addAndMakeVisible (child);

    loadButton.setEnabled (! entries.empty());
    loadButton.setColour (juce::TextButton::buttonColourId, yellow);
    loadButton.setColour (juce::TextButton::textColourOffId, ink);
    if (! entries.empty())
        entryList.selectRow (0);

    loadButton.onClick = [this] {
        const auto row = entryList.getSelectedRow (0);
        if (row < 0 || row >= (int) entries.size())
            return;
        // The lambda holds copies of the entry and the callback, because it runs after the dialog
        // has closed, when the picker may be gone.
        finish ([entry = entries[(size_t) row], load = onLoad] { load (entry); });
    };
    // Leaves the picker open and unanswered, unlike the other three buttons.
    changelogButton.onClick = [this] { Browser::openOrShowAddress (VekoBuildSettings::firmwareChangelogPage, this, shownOver); };
    customFileButton.onClick = [this] { finish (onCustomFile); };
    cancelButton.onClick = [this] { finish (onCancel); };

    setSize (700, 480);
}

MainComponent::FirmwarePicker::~FirmwarePicker()
{
    // Escape or the close button: the install is cancelled as by the button.
    if (! finished && onCancel)
        onCancel();
    // The list box is a member and outlives this body, so it is detached before the model it calls
    // goes.
    entryList.setModel (nullptr);
}

void MainComponent::FirmwarePicker::finish (std::function<void()> action)
{
    close();
    juce::MessageManager::callAsync (std::move (action));
}

// Closing comes before the callback so that finished is already set and the destructor does not
// cancel a second time.
void MainComponent::FirmwarePicker::cancel()
{
    if (finished)
        return;
    close();
    if (onCancel)
        onCancel();
}

void MainComponent::FirmwarePicker::close()
{
    finished = true;
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
}

void MainComponent::FirmwarePicker::paint (juce::Graphics& g)
{
    g.fillAll (charcoal);
}

void MainComponent::FirmwarePicker::resized()
{
    auto area = getLocalBounds().reduced (18);
    hint.setBounds (area.removeFromTop (48));
    area.removeFromTop (8);
    auto buttons = area.removeFromBottom (38);
    area.removeFromBottom (12);
    entryList.setBounds (area);

    cancelButton.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (8);
    customFileButton.setBounds (buttons.removeFromRight (150));
    buttons.removeFromRight (8);
    changelogButton.setBounds (buttons.removeFromRight (210));
    buttons.removeFromRight (8);
    // Takes what the other buttons leave: 200 pixels at the constructor's width of 700.
    loadButton.setBounds (buttons);
}

void MainComponent::FirmwarePicker::returnKeyPressed (int)
{
    // Goes through the button's own click, so the row check and the closing are shared; with no
    // entries the button is disabled and Return does nothing.
    if (loadButton.isEnabled())
        loadButton.triggerClick();
}

int MainComponent::FirmwarePicker::getNumRows()
{
    return (int) entries.size();
}

juce::String MainComponent::FirmwarePicker::getNameForRow (int row)
{
    return row >= 0 && row < (int) entries.size() ? "Firmware " + entries[(size_t) row].version.text : juce::String();
}

void MainComponent::FirmwarePicker::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for rows past the last one; those stay unpainted.
    if (row < 0 || row >= (int) entries.size())
        return;

    g.fillAll (selected ? yellow : cardColour);
    g.setColour (selected ? ink : juce::Colours::white);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText (getNameForRow (row), 12, 0, width - 24, height, juce::Justification::centredLeft, true);
}
}
