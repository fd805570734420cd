/*
 * Sets the main component up and takes it down. The constructor installs the look-and-feel, styles
 * the labels and buttons and ties the controls to the workflow methods. It then adopts a factory
 * image as the first draft, lays the window out, and starts the timer and the first poll. The
 * destructor goes through timer, worker jobs, audio and theme in that order, so that what is still
 * running ends before the state it may use.
 */
#include "MainComponent.h"

#include "Card.h"
#include "Palette.h"
#include "Theme.h"

#include <config/SettingsImage.h>

namespace VekoConfig
{
MainComponent::MainComponent()
    : theme (std::make_unique<Theme>())
{
    // Set as the default as well, so that components outside this one, such as message boxes, get
    // the same look.
    juce::LookAndFeel::setDefaultLookAndFeel (theme.get());
    setLookAndFeel (theme.get());

    // Worker jobs identify the device through the upgrader's links too.
    upgrader = std::make_unique<Halvora::Upgrader>();

    firmwareAdviceLabel.setColour (juce::Label::textColourId, pink);

    for (auto* child : std::initializer_list<juce::Component*> {
             &deviceHeaderLabel, &pageTitleLabel, &pageDescriptionLabel, &pendingLabel, &statusLabel,
             &applyButton, &loadButton, &upgradeButton, &pageViewport, &firmwareAdviceLabel })
        addAndMakeVisible (child);

    deviceHeaderLabel.setJustificationType (juce::Justification::centredRight);
    deviceHeaderLabel.setFont (juce::Font (13.5f, juce::Font::plain));
    pageTitleLabel.setFont (juce::Font (30.0f, juce::Font::bold));
    pageDescriptionLabel.setColour (juce::Label::textColourId, muted);
    pendingLabel.setColour (juce::Label::textColourId, pink);
    statusLabel.setColour (juce::Label::textColourId, muted);
    statusLabel.setMinimumHorizontalScale (0.95f);
    applyButton.setColour (juce::TextButton::buttonColourId, yellow);
    applyButton.setColour (juce::TextButton::textColourOffId, ink);

    // The false leaves ownership of pageHolder with this object; it is a member and must not be
    // deleted by the viewport.
    pageViewport.setViewedComponent (&pageHolder, false);
    pageViewport.setScrollBarsShown (true, false);

    for (int i = 0; i < (int) tabButtons.size(); ++i)
    {
        auto& tab = tabButtons[(size_t) i];
        tab.setButtonText (tabNames[(size_t) i]);
        tab.setComponentID ("tab");
        tab.onClick = [this, i] { showTab (i); };
        addAndMakeVisible (tab);
    }

    loadButton.onClick = [this] { loadFromDevice (true); };
    applyButton.onClick = [this] { beginApply(); };
    factoryResetButton.onClick = [this] { confirmReset (false); };
    deleteSoundsButton.onClick = [this] { confirmReset (true); };

    tempoEditor.onTextChange = [this] { tempoTextChanged(); };
    tempoEditor.onReturnKey = [this] { commitTempo(); };
    tempoEditor.onFocusLost = [this] { commitTempo(); };
    presetTempoEditor.onTextChange = [this] { presetFormEdited = true; };
    presetTempoEditor.onReturnKey = [this] { commitPreset(); };
    presetSignatureBox.onChange = [this] { presetFormEdited = true; };
    savePresetButton.onClick = [this] { commitPreset(); };
    moveUpButton.onClick = [this] { movePreset (-1); };
    moveDownButton.onClick = [this] { movePreset (1); };
    deletePresetButton.onClick = [this] { deletePreset(); };
    loadPresetButton.onClick = [this] { loadPreset(); };

    // The custom sounds: the selected slot, the view, the preview and the file's options.
    slotBox.addItemList ({ "U.1", "U.2", "U.3", "U.4" }, 2);
    // Item ids start at 2, so id 2 is U.1 and id 5 is U.4.
    slotBox.setSelectedId (2, juce::dontSendNotification);
    for (int i = 0; i < (int) slotButtons.size(); ++i)
        slotButtons[(size_t) i].onClick = [this, i] { selectSlot (i); };
    showLocalFileButton.onClick = [this] { switchSoundView(); };
    clearSlotButton.onClick = [this] { clearSelectedSlot(); };
    reviewUploadButton.onClick = [this] { storeLocalSound(); };
    previewButton.onClick = [this] { startPreview(); };
    chooseAudioButton.onClick = [this] { chooseAudio(); };
    for (auto* option : { &resampleToggle, &normalizeToggle, &fadeInToggle, &fadeOutToggle })
    {
        // The state is set without a notification and before onClick is assigned, so no
        // reprocessing runs during construction.
        option->setToggleState (true, juce::dontSendNotification);
        option->onClick = [this] { reprocessWithOptions(); };
    }

    Snapshot defaults;
    defaults.image = factoryImage (16);
    defaults.model = 16;
    defaults.firmware = 0x0305;
    for (auto& click : clicks)
    {
        // As a signed sample 0xFFFF is -1; an empty slot is filled with it throughout, unlike a
        // silent one, whose samples are all zero.
        click.samples.fill (static_cast<std::int16_t> (0xFFFF));
        click.state = ClickState::empty;
    }
    // Both copies start equal, so the slots add nothing to the pending change count.
    storedClicks = clicks;
    adopt (defaults);
    updateSoundPreview();

    setSize (1100, 755);
    showTab (0);
    // This has to follow adopt, which clears the flag.
    autoLoadPending = true;
    startTimer (200);
    pollIdentity();
    checkToolRelease (false);
}

MainComponent::~MainComponent()
{
    // Set before anything is dismantled, because an editor losing its focus on the way calls
    // commitTempo, which returns early on this flag.
    tearingDown = true;
    stopTimer();
    // Running jobs are asked to stop and get up to six seconds to do so.
    pool.removeAllJobs (true, 6000);
    stopPreview();
    pageViewport.setViewedComponent (nullptr, false);
    // A component does not own its look-and-feel, so both references are dropped while theme still
    // exists.
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void MainComponent::checkToolRelease (bool fromMenu)
{
    // The version check itself (server request and update prompt) is not built
    // yet; only the caller's intent is recorded.
    toolCheckFromMenu = fromMenu;
}
}
