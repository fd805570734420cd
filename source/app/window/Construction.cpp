/*
 * Builds the main window and takes it apart again. The constructor installs the theme, wires each
 * control to the method it starts and fills the tool with a default device image, and only then
 * starts the timer, the vertical-blank tick and the first identity poll. The destructor silences
 * listeners and ticks before it waits for pool jobs, then detaches what points into members about
 * to go. The tooltip window is made on demand and lives only while the mouse stays on one
 * component.
 */
#include "window/MainComponent.h"

#include "controls/Card.h"
#include "controls/Palette.h"
#include "controls/Theme.h"
#include "controls/ToolUpdatePrompt.h"

#include <config/SettingsImage.h>

namespace VekoConfig
{
MainComponent::MainComponent()
    : theme (std::make_unique<Theme>())
{
    juce::LookAndFeel::setDefaultLookAndFeel (theme.get());
    setLookAndFeel (theme.get());

    // Worker jobs identify the device through the upgrader's links too.
    upgrader = std::make_unique<Halvora::Upgrader> (std::make_unique<Halvora::FirmwareUpgrader> (*midiPorts(), this));
    upgrader->firmwareUpgrader->firmwareServerRoot = web.firmwareServerRoot;
    // The upgrader is the window's own and cannot outlive it.
    upgrader->firmwareUpgrader->firmwareCallback = [this] (bool success, const juce::String& error) {
        finishFirmware (success, error);
    };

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

    // False leaves the ownership here: pageHolder is a member, and the viewport must not delete
    // it.
    pageViewport.setViewedComponent (&pageHolder, false);
    pageViewport.setScrollBarsShown (true, false);
    // Not a stop of its own: it still scrolls for the arrow keys its controls leave.
    pageViewport.setWantsKeyboardFocus (false);

    for (int i = 0; i < (int) tabButtons.size(); ++i)
    {
        auto& tab = tabButtons[(size_t) i];
        tab.setButtonText (tabNames[(size_t) i]);
        tab.setComponentID ("tab");
        tab.onClick = [this, i] { showTab (i); };
        addAndMakeVisible (tab);
    }

    // Added without being made visible, unlike the tabs above.
    for (auto* subTab : { &clickSettingsTab, &customSoundsTab })
        addChildComponent (subTab);

    upgradeButton.onClick = [this] { upgradeFirmware (false); };
    checkLatestFirmwareButton.onClick = [this] { upgradeFirmware (false); };
    loadCustomFirmwareButton.onClick = [this] { upgradeFirmware (true); };

    loadButton.onClick = [this] { loadFromDevice (true); };
    applyButton.onClick = [this] { beginApply(); };

    // True passes on the mouse events of nested children too, so one listener serves the tooltips
    // of the whole window.
    addMouseListener (&tooltips, true);
    makeTabs();
    // Up and Down reach the preset list before the focused control takes them.
    for (auto* listened : std::initializer_list<juce::Component*> { this, &pageHolder, &presetTempoEditor,
                                                                    &presetSignatureBox })
        listened->addKeyListener (this);

    // The custom sounds: the selected slot, the view, the preview and the file's options.
    for (int i = 0; i < (int) slotButtons.size(); ++i)
        slotButtons[(size_t) i].onClick = [this, i] { selectSlot (i); };
    showLocalFileButton.onClick = [this] { switchSoundView(); };
    clearSlotButton.onClick = [this] { clearSelectedSlot(); };
    reviewUploadButton.onClick = [this] { storeLocalSound(); };
    previewButton.onClick = [this] { startPreview(); };
    chooseAudioButton.onClick = [this] { chooseAudio(); };
    for (auto* option : { &resampleToggle, &normalizeToggle, &fadeInToggle, &fadeOutToggle })
        option->onClick = [this] { reprocessWithOptions(); };

    // A complete image to edit before any device is seen. It reaches only the tool's side through
    // adopt; deviceSnapshot waits for a poll.
    Snapshot defaults;
    defaults.image = factoryImage (16);
    defaults.model = 16;
    defaults.firmware = 0x0305;
    for (auto& click : clicks)
    {
        // As a signed 16-bit sample 0xFFFF is -1.
        click.samples.fill (static_cast<std::int16_t> (0xFFFF));
        click.state = ClickState::empty;
    }
    // Both sets must start equal: identityResult loads on its own only while changedSounds finds
    // no difference between them.
    storedClicks = clicks;
    adopt (defaults);
    updateSoundPreview();
    presetList.selectRow (0);

    // Calls resized at once, so the child controls have to exist by now.
    setSize (1100, 755);
    showTab (0);
    // Set after adopt, which clears it. The first identity result uses it up.
    autoLoadPending = true;
    startTimer ((int) tickMs);
    tickOnVBlank = std::make_unique<juce::VBlankAttachment> (this, [this] { vBlankTick(); });
    pollIdentity();
    checkToolRelease (false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

MainComponent::~MainComponent()
{
    // Set first, because restoreFocus checks it: controls that go away below must not make the
    // window move the focus.
    tearingDown = true;
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // The top-level window may be gone already, and the window itself was never registered there
    // as its own top.
    if (auto* top = keysFrom.getComponent(); top != nullptr && top != this)
        top->removeKeyListener (this);
    stopTimer();
    tickOnVBlank.reset();
    removeMouseListener (&tooltips);
    toolUpdatePrompt.reset();
    // Asks running jobs to stop and waits for them for up to 6 seconds, while the members they may
    // use still exist.
    pool.removeAllJobs (true, 6000);
    stopPreview();
    presetList.setModel (nullptr);
    // Detaches pageHolder without deleting it.
    pageViewport.setViewedComponent (nullptr, false);
    // The theme is a member and goes after this body, so neither the window nor the framework's
    // default may still refer to it.
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void MainComponent::Tooltips::mouseEnter (const juce::MouseEvent& event)
{
    // The component under the mouse, which can be any descendant; one without tooltip text creates
    // no window.
    auto* client = dynamic_cast<juce::TooltipClient*> (event.eventComponent);
    if (window == nullptr && client != nullptr && client->getTooltip().isNotEmpty())
        window = std::make_unique<juce::TooltipWindow> (&parent);
}

void MainComponent::Tooltips::mouseExit (const juce::MouseEvent&)
{
    window.reset();
}
}
