#pragma once

#include "Card.h"
#include "MainComponent.h"

namespace VekoConfig
{
// Reaches the window component's private state for the tests.
class MainComponentProbe
{
public:
    explicit MainComponentProbe (MainComponent& c) : c (c) {}

    bool& busy() { return c.busy; }
    bool& processing() { return c.processing; }
    bool& pollInFlight() { return c.pollInFlight; }
    bool& autoLoadPending() { return c.autoLoadPending; }
    bool& tempoTextEdited() { return c.tempoTextEdited; }
    bool& presetFormEdited() { return c.presetFormEdited; }
    double& lastPollMs() { return c.lastPollMs; }
    bool toolCheckFromMenu() const { return c.toolCheckFromMenu; }
    juce::String& statusText() { return c.statusText; }
    juce::String& queuedStatus() { return c.queuedStatus; }
    juce::String& identityError() { return c.identityError; }
    Snapshot& deviceSnapshot() { return c.deviceSnapshot; }
    Snapshot& toolSnapshot() { return c.toolSnapshot; }
    Draft& draft() { return c.draft; }
    std::optional<int>& toolOut2Delay() { return c.toolOut2Delay; }
    std::optional<int>& storedOut2Delay() { return c.storedOut2Delay; }
    std::array<StoredClick, 4>& clicks() { return c.clicks; }
    std::array<StoredClick, 4>& storedClicks() { return c.storedClicks; }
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
    const juce::TextButton& tab (int i) const { return c.tabButtons[(size_t) i]; }

    void updateFooter() { c.updateFooter(); }
    void adopt (const Snapshot& s) { c.adopt (s); }
    int pendingChangeCount() const { return c.pendingChangeCount(); }
    bool deferForIdentity (std::function<void()> op) { return c.deferForIdentity (std::move (op)); }
    void identityResult (const Snapshot& s, const juce::String& m) { c.identityResult (s, m); }
    void loadFromDevice (bool confirm) { c.loadFromDevice (confirm); }
    void requestClose() { c.requestClose(); }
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
    ChoiceBox& presetSignatureBox() { return c.presetSignatureBox; }
    juce::TextButton& slotButton (int i) { return c.slotButtons[(size_t) i]; }
    juce::TextButton& reviewUploadButton() { return c.reviewUploadButton; }
    juce::TextButton& pedalModeButton() { return c.pedalModeButton; }
    juce::TextButton& clickSettingsTab() { return c.clickSettingsTab; }
    juce::TextButton& customSoundsTab() { return c.customSoundsTab; }
    juce::Label& presetListHeader() { return c.presetListHeader; }
    juce::Label& pageTitleLabel() { return c.pageTitleLabel; }
    juce::Label& pageDescriptionLabel() { return c.pageDescriptionLabel; }
    juce::TextEditor& presetTempoEditor() { return c.presetTempoEditor; }
    juce::Component& pageHolder() { return c.pageHolder; }
    juce::ListBox& presetList() { return c.presetList; }
    juce::Slider& out2DelaySlider() { return c.out2DelaySlider; }
    juce::Label*& out2DelayLabel() { return c.out2DelayLabel; }
    bool& customSoundsShown() { return c.customSoundsShown; }
    bool& showSlotSound() { return c.showSlotSound; }
    bool& relayoutOwed() { return c.relayoutOwed; }
    int& currentPage() { return c.currentPage; }
    int& selectedPreset() { return c.selectedPreset; }
    void redraw() { c.redraw(); }
    void showTab (int page) { c.showTab (page); }
    void adaptToModel (Model model) { c.adaptToModel (model); }
    bool noChoicePopupOpen() const { return c.noChoicePopupOpen(); }

    void edit (int key, int value) { c.edit (key, value); }
    void commitTempo() { c.commitTempo(); }
    void chooseBackup (bool exporting, bool presets) { c.chooseBackup (exporting, presets); }
    void stepTempo (int hundredths) { c.stepTempo (hundredths); }
    void commitPreset() { c.commitPreset(); }
    void loadPreset() { c.loadPreset(); }
    void movePreset (int step) { c.movePreset (step); }
    void deletePreset() { c.deletePreset(); }
    void beginApply() { c.beginApply(); }
    void confirmReset (bool deleteSounds) { c.confirmReset (deleteSounds); }
    std::shared_ptr<Halvora::AudioClickProcessor>& localSound() { return c.localSound; }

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

    // Shortens the wait between polls for a restarting device. Call while no
    // job waits; returns once the worker has taken it.
    bool setRestartPollInterval (int milliseconds)
    {
        auto done = std::make_shared<juce::WaitableEvent>();
        c.worker.submit ([milliseconds, done] (ConfigDevice& device, const CancelCheck&) {
            device.setRestartPollInterval (milliseconds);
            done->signal();
        });
        return done->wait (5000);
    }

private:
    MainComponent& c;
};
}
