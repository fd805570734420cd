#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <config/Draft.h>
#include <config/Snapshot.h>
#include <config/StoredClick.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace VekoConfig
{
// The one component inside the main window. It owns every piece of editing
// state, every control and the threads that talk to the device and the network.
// Its implementation is split across files by concern (construction, loop and
// layout, footer, redraw, and one file per workflow).
class MainComponent : public juce::Component,
                      private juce::Timer
{
public:
    class Theme;

    MainComponent();
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The application's quit request and the window's close button end here.
    void requestClose();

    // The tool-version check; fromMenu is true when the user asked for it.
    void checkToolRelease(bool fromMenu);

private:
    friend class MainComponentProbe;

    void timerCallback() override;

    void pollIdentity();
    void adopt(const Snapshot& snapshot);
    void updateFooter();
    void redraw();
    void showTab(int page);

    bool noChoicePopupOpen() const;

    std::unique_ptr<Theme> theme;
    bool toolCheckFromMenu = false;
    bool toolCheckInFlight = false;
    juce::String pendingToolVersion;
    juce::ThreadPool pool { 1 };
    std::uint64_t releaseCheckGeneration = 0;
    bool releaseCheckInFlight = false;
    juce::Label firmwareAdviceLabel;
    Halvora::FirmwareVersion latestRelease;
    Model latestReleaseModel = 0;
    Halvora::FirmwareVersion pendingFirmware;
    Model pendingModel = 0;
    juce::String queuedStatus;
    Draft draft;
    Snapshot toolSnapshot;
    std::optional<int> storedOut2Delay;
    std::optional<int> toolOut2Delay;
    Snapshot deviceSnapshot;
    bool autoLoadPending = false;
    bool processing = false;
    bool pollInFlight = false;
    std::function<void()> deferredAction;
    bool busy = false;
    bool customSoundsShown = false;
    bool tempoTextEdited = false;
    bool presetFormEdited = false;
    int currentPage = 0;
    int selectedPreset = 0;
    double lastPollMs = -10000.0;
    juce::String statusText { "Ready. Load settings from a Veko or prepare them here." };
    juce::String identityError;
    juce::Label deviceHeaderLabel;
    juce::Label pageTitleLabel;
    juce::Label pageDescriptionLabel;
    juce::Label pendingLabel;
    juce::Label statusLabel;
    juce::TextButton applyButton { "Apply Changes" };
    juce::TextButton loadButton { "Load Settings from Device" };
    juce::TextButton upgradeButton { "Upgrade firmware" };
    juce::TextButton loadCustomFirmwareButton { "Load custom firmware" };
    juce::TextButton checkLatestFirmwareButton { "Check for latest firmware" };
    bool updateAvailable = false;
    std::array<juce::TextButton, 6> tabButtons;
    juce::Viewport pageViewport;
    juce::Component pageHolder;
    juce::TextButton clickSettingsTab;
    juce::TextButton customSoundsTab;
    std::array<StoredClick, 4> clicks {};
    std::array<StoredClick, 4> storedClicks {};
    bool showSlotSound = true;
    juce::AudioDeviceManager audioDevice;
    juce::AudioSourcePlayer player;
    juce::AudioTransportSource transport;
    bool audioOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
}
