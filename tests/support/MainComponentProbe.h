/*
 * Gives tests a way to read, set and call the private members of the window component. Accessors
 * that return a non-const reference let a test put the component into a state directly, and such a
 * write runs none of the component's code, so a test that needs the screen to follow calls
 * updateFooter() or redraw() itself. The other methods forward to the component's own functions,
 * so the real logic runs. Access to private members depends on the component naming this class as
 * a friend, so its name and namespace have to match that declaration.
 */
#pragma once

#include "controls/Card.h"
#include "window/MainComponent.h"
#include "controls/ToolUpdatePrompt.h"

namespace VekoConfig
{
// Reaches the window component's private state for the tests.
class MainComponentProbe
{
public:
    // Only binds the reference; making a probe changes nothing in the component.
    explicit MainComponentProbe (MainComponent& c) : c (c) {}

    // Setting this flag starts no job, so a test can check how the component behaves while busy
    // without a device doing any work.
    bool& busy() { return c.busy; }
    bool& processing() { return c.processing; }
    bool& pollInFlight() { return c.pollInFlight; }
    bool& autoLoadPending() { return c.autoLoadPending; }
    bool& tempoTextEdited() { return c.tempoTextEdited; }
    bool& presetFormEdited() { return c.presetFormEdited; }
    double& lastPollMs() { return c.lastPollMs; }
    double lastBlankMs() const { return c.lastBlankMs; }
    // The interval of the component's own juce::Timer in milliseconds, 0 while it is stopped.
    int tickTimerInterval() const { return c.getTimerInterval(); }
    bool toolCheckFromMenu() const { return c.toolCheckFromMenu; }
    // The stored text, not the label: assigning here leaves statusLabel() as it was until the
    // component updates it.
    juce::String& statusText() { return c.statusText; }
    juce::String& queuedStatus() { return c.queuedStatus; }
    juce::String& identityError() { return c.identityError; }
    Snapshot& deviceSnapshot() { return c.deviceSnapshot; }
    Snapshot& toolSnapshot() { return c.toolSnapshot; }
    Draft& draft() { return c.draft; }
    // An empty optional is a different state from a delay of 0, and a test can set either.
    std::optional<int>& toolOut2Delay() { return c.toolOut2Delay; }
    std::optional<int>& storedOut2Delay() { return c.storedOut2Delay; }
    std::array<StoredClick, 4>& clicks() { return c.clicks; }
    std::array<StoredClick, 4>& storedClicks() { return c.storedClicks; }
    // One entry of an array indexed by file kind; the folders of the other kinds are not touched.
    juce::File& lastBackupFolder() { return c.chosenFolders[(size_t) MainComponent::FileKind::backup]; }
    Halvora::FirmwareVersion& latestRelease() { return c.latestRelease; }
    Model& latestReleaseModel() { return c.latestReleaseModel; }
    Model& pendingModel() { return c.pendingModel; }
    juce::TextEditor& tempoEditor() { return c.tempoEditor; }

    const juce::Label& statusLabel() const { return c.statusLabel; }
    const juce::Label& pendingLabel() const { return c.pendingLabel; }
    juce::Label& deviceHeaderLabel() { return c.deviceHeaderLabel; }
    const juce::Label& deviceLabel() const { return c.deviceLabel; }
    juce::Label& firmwareAdviceLabel() { return c.firmwareAdviceLabel; }
    const juce::TextButton& applyButton() const { return c.applyButton; }
    const juce::TextButton& loadButton() const { return c.loadButton; }
    const juce::TextButton& upgradeButton() const { return c.upgradeButton; }
    const juce::TextButton& factoryResetButton() const { return c.factoryResetButton; }
    const juce::TextButton& checkLatestFirmwareButton() const { return c.checkLatestFirmwareButton; }
    const juce::TextButton& loadCustomFirmwareButton() const { return c.loadCustomFirmwareButton; }
    const juce::Component& viewport() const { return c.pageViewport; }
    // Tabs count from 0, and the index is not checked here.
    const juce::TextButton& tab (int i) const { return c.tabButtons[(size_t) i]; }

    void updateFooter() { c.updateFooter(); }
    void adopt (const Snapshot& s) { c.adopt (s); }
    int pendingChangeCount() const { return c.pendingChangeCount(); }
    bool deferForIdentity (std::function<void()> op) { return c.deferForIdentity (std::move (op)); }
    // Hands a snapshot and a message straight to the component, so a test can choose both without
    // a device having reported them.
    void identityResult (const Snapshot& s, const juce::String& m) { c.identityResult (s, m); }
    void loadFromDevice (bool confirm) { c.loadFromDevice (confirm); }
    void requestClose() { c.requestClose(); }
    void pollIdentity() { c.pollIdentity(); }
    bool submitDeviceJob (VekoConfig::DeviceJob job) { return c.submitDeviceJob (std::move (job)); }
    // Follows two pointers, so both the upgrader and the object inside it must exist. It is the
    // same object installer() returns.
    Halvora::FirmwareUpgrader& firmwareUpgrader() { return *c.upgrader->firmwareUpgrader; }
    void edit (int key, int value) { c.edit (key, value); }
    void commitTempo() { c.commitTempo(); }
    void chooseBackup (bool exporting, bool presets) { c.chooseBackup (exporting, presets); }
    void importBackup (const juce::File& file, bool presets) { c.importBackup (file, presets); }
    void stepTempo (int hundredths) { c.stepTempo (hundredths); }
    void commitPreset() { c.commitPreset(); }
    void loadPreset() { c.loadPreset(); }
    void movePreset (int step) { c.movePreset (step); }
    void deletePreset() { c.deletePreset(); }
    void beginApply() { c.beginApply(); }
    // What the buttons run when clicked.
    void clickApply() { c.applyButton.onClick(); }
    // Calls the stored callback directly, not through a simulated click: it has run when this
    // returns, and a disabled button does not stop it. The callback must be set, since an empty
    // std::function throws.
    void clickReset (bool deleteSounds) { (deleteSounds ? c.deleteSoundsButton : c.factoryResetButton).onClick(); }
    // The risk defaults to none, so a test names it only when the question is about a risky step.
    void ask (const juce::String& title, const juce::String& message, const juce::String& acceptText,
              std::function<void()> accept, std::function<void()> cancel,
              MainComponent::Risk risk = MainComponent::Risk::none)
    {
        c.ask (title, message, acceptText, std::move (accept), std::move (cancel), risk);
    }
    void confirmReset (bool deleteSounds) { c.confirmReset (deleteSounds); }
    // Returns the pointer member itself, so a test can put in another sound or clear it, not just
    // read the current one.
    std::shared_ptr<Halvora::AudioClickProcessor>& localSound() { return c.localSound; }
    // The built pages, the preset list's model and the window's key listener.
    std::array<std::vector<std::unique_ptr<MainComponent::Card>>, 7>& pageCards() { return c.pageCards; }
    // The component is itself the model of the preset list, so it is returned as that base class.
    juce::ListBoxModel& presetRows() { return c; }
    // Passes the component as the origin of the key, as if it had the keyboard focus. No key event
    // goes through the window system, and the result tells whether the key was used.
    bool pressKey (const juce::KeyPress& key) { return c.keyPressed (key, &c); }
    std::vector<MainComponent::Diagram*>& diagrams() { return c.diagrams; }
    // Finds a button by its exact caption. The four member buttons are tried first, then the cards
    // in page order, and the first match wins: with the same caption on pages 1 and 3, the button
    // on page 1 is returned.
    juce::TextButton& button (const juce::String& text)
    {
        for (auto* b : { &c.savePresetButton, &c.factoryResetButton, &c.deleteSoundsButton, &c.pedalModeButton })
            if (b->getButtonText() == text)
                return *b;
        // Only direct children of a card are looked at, so a button nested deeper is not found.
        // Children of other types fail the cast and are skipped.
        for (auto& page : c.pageCards)
            for (auto& card : page)
                for (auto* child : card->getChildren())
                    if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                        return *b;
        // A reference cannot be null, so a missing caption is reported by an exception, which
        // fails the test with the text it looked for.
        throw std::runtime_error ("no button " + text.toStdString());
    }

    // Builds the pages afresh, as the constructor did; for timing.
    void rebuildPages()
    {
        c.showTab (0);
        // This only detaches the children; the cards are destroyed when the vectors that own them
        // are cleared below.
        c.pageHolder.removeAllChildren();
        for (auto& page : c.pageCards)
            page.clear();
        // These lists describe the old pages. The diagrams and backup buttons are held as raw
        // pointers, so leftover entries would point at destroyed components once the cards are
        // gone. They are emptied before makeTabs() fills the pages again.
        c.bindings.clear();
        c.diagrams.clear();
        c.backupButtons.clear();
        c.makeTabs();
        c.showTab (0);
    }

    // Shortens the wait between polls for a restarting device. Call while no
    // job waits; returns once the worker has taken it.
    bool setRestartPollInterval (int milliseconds)
    {
        // Shared with the job, because the wait below can give up first. The job then still
        // signals an event that exists.
        auto done = std::make_shared<juce::WaitableEvent>();
        // The change is made inside a job because that is where the worker hands out the device;
        // the test's thread never touches it.
        c.worker.submit ([milliseconds, done] (ConfigDevice& device, const CancelCheck&) {
            device.setRestartPollInterval (milliseconds);
            done->signal();
        });
        // False means the job had not run within five seconds. It is not withdrawn, so the new
        // interval can still take effect later.
        return done->wait (5000);
    }
    // Pages, bindings and the redraw.
    MainComponent::Card& card (int page, const juce::String& title, bool header = false)
    {
        return c.card (page, title, header);
    }
    std::pair<juce::Label*, ChoiceBox*> choiceRow (MainComponent::Card& card, int key, const juce::String& text)
    {
        return c.choiceRow (card, key, text);
    }
    void backupRow (MainComponent::Card& card, bool list) { c.backupRow (card, list); }
    std::vector<juce::TextButton*>& backupButtons() { return c.backupButtons; }
    std::vector<MainComponent::Binding>& bindings() { return c.bindings; }
    ChoiceBox& beatsBox() { return c.beatsBox; }
    ChoiceBox& beatUnitBox() { return c.beatUnitBox; }
    ChoiceBox& slotBox() { return c.slotBox; }
    // Slots count from 0, and the index is not checked here.
    juce::TextButton& slotButton (int i) { return c.slotButtons[(size_t) i]; }
    juce::TextButton& reviewUploadButton() { return c.reviewUploadButton; }
    juce::TextButton& pedalModeButton() { return c.pedalModeButton; }
    juce::TextButton& clickSettingsTab() { return c.clickSettingsTab; }
    juce::TextButton& customSoundsTab() { return c.customSoundsTab; }
    juce::Label& presetListHeader() { return c.presetListHeader; }
    juce::Label& pageTitleLabel() { return c.pageTitleLabel; }
    juce::Label& pageDescriptionLabel() { return c.pageDescriptionLabel; }
    juce::ListBox& presetList() { return c.presetList; }
    juce::Slider& out2DelaySlider() { return c.out2DelaySlider; }
    // A reference to the pointer, not to the label: a test can check it for null, and sees the new
    // label if the component replaces it.
    juce::Label*& out2DelayLabel() { return c.out2DelayLabel; }
    bool& customSoundsShown() { return c.customSoundsShown; }
    bool& showSlotSound() { return c.showSlotSound; }
    int& selectedPreset() { return c.selectedPreset; }
    juce::TextEditor& presetTempoEditor() { return c.presetTempoEditor; }
    ChoiceBox& presetSignatureBox() { return c.presetSignatureBox; }
    juce::Component& pageHolder() { return c.pageHolder; }
    bool& relayoutOwed() { return c.relayoutOwed; }
    int& currentPage() { return c.currentPage; }
    void redraw() { c.redraw(); }
    void showTab (int page) { c.showTab (page); }
    void adaptToModel (Model model) { c.adaptToModel (model); }
    bool noChoicePopupOpen() const { return c.noChoicePopupOpen(); }

    // Firmware flows and the tool check.
    void upgradeFirmware (bool custom) { c.upgradeFirmware (custom); }
    void reviewFirmware (const juce::String& fileName, const Halvora::FirmwareVersion& v, const Snapshot& expected)
    {
        // The empty braces pass a default-constructed second argument, so a test reaches the
        // review with only a file name, a version and a snapshot.
        c.reviewFirmware (fileName, {}, v, expected);
    }
    void chooseCustomFirmwareFile (const Snapshot& expected) { c.chooseCustomFirmwareFile (expected); }
    void showCustomFirmwareList (const Snapshot& expected, std::vector<Halvora::CustomFirmware> entries,
                                 const juce::String& hint)
    {
        // The list was taken by value and is moved on, so it is copied at most once on the way in.
        c.showCustomFirmwareList (expected, std::move (entries), hint);
    }
    void checkFirmwareRelease (const Snapshot& s) { c.checkFirmwareRelease (s); }
    void toolReply (const juce::String& reply) { c.toolReply (reply); }
    void offerToolUpdate() { c.offerToolUpdate(); }
    // Null when there is no prompt. The component keeps ownership, so fetch the pointer again
    // after anything that may close the prompt.
    MainComponent::ToolUpdatePrompt* toolUpdatePrompt() { return c.toolUpdatePrompt.get(); }
    // Null when the component has no properties file; the component owns it.
    juce::PropertiesFile* properties() { return c.properties.get(); }
    juce::String& pendingToolVersion() { return c.pendingToolVersion; }
    // The same flag as toolCheckFromMenu(), but writable.
    bool& toolCheckFromMenuFlag() { return c.toolCheckFromMenu; }
    bool& toolCheckInFlight() { return c.toolCheckInFlight; }
    bool& releaseCheckInFlight() { return c.releaseCheckInFlight; }
    std::uint64_t& releaseCheckGeneration() { return c.releaseCheckGeneration; }
    Halvora::FirmwareUpgrader& installer() { return *c.upgrader->firmwareUpgrader; }
    // The same button as upgradeButton(), without const, for tests that have to change it.
    juce::TextButton& upgradeButtonRef() { return c.upgradeButton; }

    // The custom sounds: preparation, the sound view and the preview.
    std::shared_ptr<Halvora::AudioClickProcessor>& shownSound() { return c.shownSound; }
    juce::File& localFile() { return c.localFile; }
    juce::Label& soundLabel() { return c.soundLabel; }
    juce::TextButton& chooseAudioButton() { return c.chooseAudioButton; }
    juce::TextButton& previewButton() { return c.previewButton; }
    juce::TextButton& clearSlotButton() { return c.clearSlotButton; }
    juce::TextButton& showLocalFileButton() { return c.showLocalFileButton; }
    juce::ToggleButton& resampleToggle() { return c.resampleToggle; }
    juce::ToggleButton& normalizeToggle() { return c.normalizeToggle; }
    bool audioOpen() const { return c.audioOpen; }
    juce::AudioDeviceManager& audioDevice() { return c.audioDevice; }
    void processAudio (const juce::File& file, bool confirmed) { c.processAudio (file, confirmed); }
    void clearLocalAudio() { c.clearLocalAudio(); }
    void updateSoundPreview() { c.updateSoundPreview(); }
    bool hasUnstoredAudio() const { return c.hasUnstoredAudio(); }

private:
    // Not owned: the component must outlive the probe. Being a reference, it also ties a probe to
    // one component for good.
    MainComponent& c;
};
}
