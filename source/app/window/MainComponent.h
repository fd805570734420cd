#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/AudioOutput.h"
#include "controls/ChoiceBox.h"
#include "controls/FocusList.h"
#include "controls/TextField.h"
#include "platform/FileDialogs.h"
#include "workflows/PreviewSource.h"

#include <config/BackupImport.h>
#include <config/ChosenBackupFile.h>
#include <config/ClickPreparation.h>
#include <config/ConfigWorker.h>
#include <config/Draft.h>
#include <config/SettingsWrite.h>
#include <config/Snapshot.h>
#include <config/StoredClick.h>
#include <halvora/core/include_halvora_core.h>
#include <halvora/upgrade/include_halvora_upgrade.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace VekoConfig
{
// The one component inside the main window. It owns every piece of editing
// state, every control and the threads that talk to the device and the network.
// Its implementation is split across files by concern: construction and
// shutdown, loop and layout, footer, redraw, and one file per workflow.
class MainComponent : public juce::Component,
                      private juce::Timer,
                      private juce::ListBoxModel,
                      private juce::KeyListener,
                      private juce::FocusChangeListener
{
public:
    class Theme;
    class Card;
    class Diagram;
    class Waveform;
    class BrightnessPreview;
    class FirmwarePicker;
    class ToolUpdatePrompt;

    // Ties a control on a page to one settings field; exactly one of choice and slider is set.
    struct Binding
    {
        FieldKey key = 0;
        ChoiceBox* choice = nullptr;
        juce::Slider* slider = nullptr;
        juce::Label* label = nullptr;
    };

    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The application's quit request and the window's close button end here.
    void requestClose();

    // The tool-version check; fromMenu is true when the user asked for it.
    void checkToolRelease (bool fromMenu);

    // Where the window's web requests go: the build's addresses unless a test
    // points them elsewhere before the window is made.
    struct WebAddresses
    {
        juce::String firmwareServerRoot; // ends in "/"
        juce::String customFirmwareFolder; // ends in "/firmware/"
        static WebAddresses& current();
    };

    // The MIDI ports the window's upgrader identifies the device through and
    // waits on while it restarts: the system's unless a test puts others in
    // place before the window is made.
    static Halvora::MidiPortSystem*& midiPorts();

    // The time limits every firmware fetch of the window takes along with its
    // request (copied when a flow step starts): the production values unless a
    // test shortens them before it starts a flow.
    Halvora::FetchTimeLimits fetchLimits;

private:
    friend class MainComponentProbe;

    void timerCallback() override;
    void vBlankTick();
    // One turn of the 200 ms loop, whichever clock brought it.
    void tick();
    bool noChoicePopupOpen() const;

    // Up and Down move the preset selection wherever the focus is on the Presets
    // page; Tab where nothing has the focus starts at the first (Shift: last) control.
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void parentHierarchyChanged() override;

    // The keyboard focus follows the user. lastFocus is the control the user
    // had. After a box, a file dialog or a popup it has the focus again; a
    // control disabled while work runs leaves the focus nowhere, nothing jumps,
    // and it gets the focus back as soon as it is enabled again, unless the
    // user moved the focus meanwhile. Only a control that is gone or stays
    // disabled hands the focus on: to its nearest enabled neighbour, else the
    // page's first control, else the footer. Nothing takes the keyboard while
    // the user is in another program (platform/Attention.h).
    void globalFocusChanged (juce::Component* focused) override;
    void restoreFocus();
    // Called as updateFooter ends: the owed focus, once its control is enabled.
    void focusBackWhenEnabled();
    juce::Component* nearestControl (juce::Component& lost);
    // The first (or last) control within that can take the focus now.
    static juce::Component* firstControl (juce::Component& within, bool forward);
    juce::Component::SafePointer<juce::Component> lastFocus; // the last control the user had
    juce::Component::SafePointer<juce::Component> lastFocusHolder; // the control lastFocus is part of, if any
    juce::Component::SafePointer<juce::Component> placedFocus; // where restoreFocus put it, not the user
    bool focusOwed = false; // lastFocus waits, disabled by work, to have the focus back
    bool keyboardAway = false; // the window lost the keyboard; its return is not the user's move
    juce::Component::SafePointer<juce::Component> ringShown; // repainted when the focus leaves it
    juce::Component::SafePointer<juce::Component> keysFrom; // the top-level window whose keys this hears

    // The preset list's rows: the used presets and one empty row to fill next.
    int getNumRows() override;
    juce::String getNameForRow (int row) override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    bool presetsConfigurable() const;

    // Identity polling and the operation pattern.
    void pollIdentity();
    void identityResult (const Snapshot& fresh, const juce::String& message);
    bool deferForIdentity (std::function<void()> operation);
    void adopt (const Snapshot& snapshot);
    void checkFirmwareRelease (const Snapshot& snapshot);
    bool deviceOperationAllowed() const;

    // Posts a job's outcome to the message thread; it runs only while the window exists.
    template <typename Handler>
    static void postToWindow (juce::Component::SafePointer<MainComponent> window, Handler handler)
    {
        juce::MessageManager::callAsync ([window, handler = std::move (handler)]() mutable {
            if (auto* component = window.getComponent())
                handler (*component);
        });
    }
    // Queues a job for the worker, unless another job still waits: then nothing
    // is queued and it returns false, and the caller ends its operation through
    // its own failure path (a waiting job is never replaced).
    [[nodiscard]] bool submitDeviceJob (DeviceJob job);

    // Firmware install: start, device check and the latest release.
    void upgradeFirmware (bool custom);
    juce::String firmwareDeviceError (ConfigDevice& device, const Snapshot& expected) const;
    void lookupResult (const Snapshot& expected, bool custom, const juce::StringArray& releases,
                       const std::vector<Halvora::CustomFirmware>& entries, const juce::String& error,
                       const juce::String& listMessage);
    // Every firmware job reaches the worker through here: the one place where a
    // refused submission must end the flow.
    void submitFirmwareJob (DeviceJob job);

    // The custom road: picker, download of a listed file, or a local file.
    void showCustomFirmwareList (const Snapshot& expected, std::vector<Halvora::CustomFirmware> entries,
                                 const juce::String& hint);
    void downloadCatalogFirmware (const Halvora::CustomFirmware& entry, const Snapshot& expected);
    void chooseCustomFirmwareFile (const Snapshot& expected);
    // Off the message thread: a file on a stalled share must not freeze the window.
    void readCustomFirmwareFile (const juce::File& file, const Halvora::FirmwareVersion& version, const Snapshot& expected);

    // Review, launch and the two ends of every firmware flow. A file's bytes are
    // read once, for the review; the install installs those bytes, checked
    // against the file's name (empty for a release from the server).
    void reviewFirmware (const juce::String& fileName, const juce::MemoryBlock& image, const Halvora::FirmwareVersion& version,
                         const Snapshot& expected);
    void launchFirmware (const juce::String& fileName, const juce::MemoryBlock& image, const Halvora::FirmwareVersion& version,
                         const juce::String& error);
    void finishFirmware (bool success, const juce::String& error);
    void cancelFirmware();

    // The tool-version reply and the prompt that offers a newer tool.
    void toolReply (const juce::String& reply);
    void offerToolUpdate();
    void toolPromptClosed (int result, const juce::String& version);

    // Loading from the device.
    void loadFromDevice (bool confirm);
    void loadResult (const Snapshot& snapshot, const std::array<StoredClick, 4>& readClicks,
                     const juce::String& message);

    // Message boxes and closing. Return answers an ask's accepting button, or
    // Cancel where accepting replaces or discards what cannot be recovered:
    // "Close with pending edits?", "Replace settings in the tool?" (Load),
    // "Import these settings?", "Factory Reset?", "Delete all custom sounds?",
    // "Delete preset N?" and a firmware downgrade's "Install firmware X?".
    enum class Risk
    {
        none,
        destroys
    };
    void notice (const juce::String& title, const juce::String& message, std::function<void()> closed = nullptr);
    void ask (const juce::String& title, const juce::String& message, const juce::String& acceptText,
              std::function<void()> accept, std::function<void()> cancel, Risk risk = Risk::none);
    // Opens a file dialog in place of any earlier one. onChosen runs only while
    // the window exists, with an empty file when the user cancelled. Each kind
    // of file has its folder: where one was last chosen this session, else the
    // user's own (userFolder), never the folder the tool was started from. The
    // user's own is the dialog's fallback where the other does not answer.
    enum class FileKind
    {
        firmware,
        audio,
        backup
    };
    void chooseFile (FileKind kind, const FileDialogs::Request& request, std::function<void (const juce::File&)> onChosen);
    juce::File fileFolder (FileKind kind) const;
    static juce::File userFolder (FileKind kind);
    // A message box or a file dialog is open.
    bool modalBoxOpen() const;

    // What waits for the user: an ask, a file dialog or the firmware picker,
    // each with the action that ends it exactly as its Cancel does (a flow's
    // Cancel clears busy). A close cancels them all, newest first, and then
    // goes on as from an idle window. endWait is false once a close has
    // cancelled the wait: its own answer must then do nothing.
    std::uint64_t beginWait (std::function<void()> cancel);
    bool endWait (std::uint64_t wait);
    void cancelWaits();
    std::vector<std::pair<std::uint64_t, std::function<void()>>> waits;
    std::uint64_t lastWait = 0;

    // Backup and preset-list export and import, through a file dialog.
    void chooseBackup (bool exporting, bool presets);
    void exportBackup (const juce::File& file, bool presets);
    void exported (bool presets, const SettingsImage& image, std::optional<int> delay,
                   const std::array<StoredClick, 4>& sounds);
    void importBackup (const juce::File& file, bool presets);
    void checkImport (const juce::MemoryBlock& bytes, bool presets);
    void runBackupFileJob (std::function<ChosenBackupFile (const CancelCheck&)> work,
                           std::function<void (MainComponent&, const ChosenBackupFile&)> done);
    void acceptImport (const ImportedBackup& backup);

    // Editing the draft: the one setter every bound control calls, and the typed tempo.
    void edit (int key, int value);
    void commitTempo();
    void tempoTextChanged();
    bool draftEditable() const;
    void stepTempo (int hundredths);

    // The preset form and the preset list.
    void commitPreset();
    void loadPreset();
    void movePreset (int step);
    void swapPresets (int from, int to);
    void deletePreset();
    void removePreset (int index);
    void selectPresetRow (int row);

    // Apply Changes: a review job, the summary, then the write job.
    void beginApply();
    void reviewResult (const SessionTransfer& transfer, const juce::String& message);
    void apply (const SessionTransfer& transfer);
    void applyResult (const ApplyResult& result);

    // Factory reset and deletion of the custom sounds: one confirmation, one job.
    void confirmReset (bool deleteSounds);
    void resetResult (const ApplyResult& result, bool deleteSounds, bool reachedDevice);

    // Shared by the jobs that own busy: a refused submission ends through the owner's
    // failure path, progress texts reach the status line, and a written device is
    // identified afresh.
    void submitOwnedJob (DeviceJob job, const std::function<void (const juce::String&)>& refused);
    static ProgressCallback progressToStatus (juce::Component::SafePointer<MainComponent> window);
    void forgetDevice();

    // The draft's pending changes.
    int pendingChangeCount() const;

    // Custom click preparation: a chosen audio file becomes the local sound on
    // the worker. Every start and every forgetting of the local sound takes the
    // next request number; a retry or a result of an older one is dropped.
    void chooseAudio();
    void processAudio (const juce::File& file, bool confirmed);
    void reprocessWithOptions();
    void startProcessing (const juce::File& file, bool confirmed, std::uint64_t request);
    void processResult (const PreparedClick& prepared, const juce::File& file, bool confirmed,
                        std::uint64_t request);

    // The sound view, the tool's slots and the preview on the computer.
    int selectedSlot() const;
    void selectSlot (int slot);
    void switchSoundView();
    void clearSelectedSlot();
    void storeLocalSound();
    void startPreview();
    void stopPreview();
    void clearLocalAudio();
    void forgetLocalSound();
    void updateSoundPreview();
    void repaintWaveform();
    bool hasUnstoredAudio() const;

    void updateFooter();
    void updateDelayControls (bool applies);
    void redraw();
    void redrawPreset();
    void showTab (int page);
    int shownPage() const;
    const std::vector<std::unique_ptr<Card>>& shownCards() const;

    // The pages, one builder each, in tab order; page 6 is the Metronome tab's second page.
    void makeTabs();
    void makeTempoPage();
    void makeClickSettingsPage();
    void makeCustomSoundsPage();
    void makeSyncPage();
    void makePedalsPage();
    void makePresetsPage();
    void makeDevicePage();

    // What the page controls that change the draft directly do.
    void timeSignatureChosen();
    void levelMoved (juce::Slider& slider, FieldKey levelKey);
    void showMetronomePage (bool customSounds);
    void out2DelayMoved();
    void setSyncRole (bool lead);
    void showConnectionGuide();
    void setPedalInput();
    void brightnessMoved (const juce::Slider& slider);

    // The building blocks of the pages.
    Card& card (int page, const juce::String& title, bool header);
    std::pair<juce::Label*, ChoiceBox*> choiceRow (Card& card, FieldKey key, const juce::String& labelText);
    void backupRow (Card& card, bool list);
    void adaptToModel (Model model);

    std::unique_ptr<Theme> theme;
    WebAddresses web = WebAddresses::current();
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<ToolUpdatePrompt> toolUpdatePrompt;
    bool toolCheckFromMenu = false;
    bool toolCheckInFlight = false;
    juce::String pendingToolVersion;
    juce::ThreadPool pool { 1 };
    std::uint64_t releaseCheckGeneration = 0;
    bool releaseCheckInFlight = false;
    juce::Label firmwareAdviceLabel;
    std::unique_ptr<Halvora::Upgrader> upgrader;
    Halvora::FirmwareVersion latestRelease;
    Model latestReleaseModel = 0;
    Halvora::FirmwareVersion pendingFirmware;
    Model pendingModel = 0;
    juce::String queuedStatus;
    ConfigWorker worker;
    Draft draft;
    Snapshot toolSnapshot;
    std::optional<int> storedOut2Delay;
    std::optional<int> toolOut2Delay;
    Snapshot deviceSnapshot;
    bool autoLoadPending = false;
    bool processing = false;
    std::uint64_t soundRequest = 0;
    bool pollInFlight = false;
    std::function<void()> deferredAction;
    bool busy = false;
    bool closeBoxOpen = false; // the close request's box is showing
    // A close request against the firmware flow's step that can still be
    // stopped (a fetch on the worker, or the install thread before it touches
    // the device): the first to come wins.
    std::shared_ptr<Halvora::StopGate> fetchStop = std::make_shared<Halvora::StopGate>();
    bool stoppableFlowStep = false; // such a step runs now
    bool closeAfterFlow = false; // a close stopped it: the flow ends quietly, then the close completes
    void endFlowForClose();
    bool customSoundsShown = false;
    bool tempoTextEdited = false;
    bool presetFormEdited = false;
    int currentPage = 0;
    int selectedPreset = 0;
    double lastPollMs = -10000.0;
    // Identity polls that may still miss a device asked to restart, before it
    // counts as gone (it takes up to six seconds; the polls run 2 s apart).
    int restartPollsLeft = 0;
    bool tearingDown = false; // focus moves while the children go; nothing may open a box then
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
    bool relayoutOwed = false;
    std::array<juce::TextButton, 6> tabButtons;
    juce::Viewport pageViewport;
    juce::Component pageHolder;

    // The cards of pages 0 to 6 and the controls bound to settings fields.
    std::array<std::vector<std::unique_ptr<Card>>, 7> pageCards;
    std::vector<Binding> bindings;
    juce::TextButton clickSettingsTab;
    juce::TextButton customSoundsTab;
    std::array<juce::TextButton, 4> slotButtons;

    // The time signature; the numerator's ids are 1 to 32, the beat unit's 2, 4, 8 and 16.
    ChoiceBox beatsBox;
    ChoiceBox beatUnitBox;
    juce::Label deviceLabel;
    juce::Label bpmLabel;
    juce::Label* out1SpeedNote = nullptr;
    juce::Label* out2DelayLabel = nullptr;
    juce::Slider out2DelaySlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    TextField tempoEditor;
    TextField presetTempoEditor;
    ChoiceBox presetSignatureBox;
    FocusList presetList { "Preset slots" };
    juce::Label presetListHeader;
    juce::TextButton savePresetButton { "Save Preset" };
    juce::TextButton moveUpButton { "Move up" };
    juce::TextButton moveDownButton { "Move down" };
    juce::TextButton deletePresetButton { "Delete preset" };
    juce::TextButton loadPresetButton { "Load preset" };
    juce::TextButton pedalModeButton { "Set Input Mode to Pedal" };
    juce::TextButton factoryResetButton { "Factory Reset" };
    juce::TextButton deleteSoundsButton { "Delete all custom sounds" };
    std::vector<juce::TextButton*> backupButtons;
    std::vector<Diagram*> diagrams;

    // The custom sound slot: ids 2 to 5 for U.1 to U.4.
    ChoiceBox slotBox;
    juce::ToggleButton resampleToggle { "Resample" };
    juce::ToggleButton normalizeToggle { "Normalize" };
    juce::ToggleButton fadeInToggle { "Fade in" };
    juce::ToggleButton fadeOutToggle { "Fade out" };
    juce::Label soundLabel;
    juce::TextButton chooseAudioButton { "Choose audio file" };
    juce::TextButton previewButton { "Preview on computer" };
    juce::TextButton reviewUploadButton { "Review upload" };
    juce::TextButton clearSlotButton { "Clear selected slot" };
    juce::TextButton showLocalFileButton { "Show local file" };
    std::array<StoredClick, 4> clicks {};
    std::array<StoredClick, 4> storedClicks {};
    bool showSlotSound = true;
    std::shared_ptr<Halvora::AudioClickProcessor> shownSound;
    BrightnessPreview* brightnessPreview = nullptr;
    Waveform* waveform = nullptr;
    juce::File localFile;
    std::shared_ptr<Halvora::AudioClickProcessor> localSound;
    // The preview chain: the device is open only from a preview's start to the next stop.
    AudioOutput::Manager audioDevice;
    juce::AudioSourcePlayer player;
    juce::AudioTransportSource transport;
    std::unique_ptr<PreviewSource> previewSource;
    bool audioOpen = false;
    std::unique_ptr<FileDialogs::Dialog> fileChooser;
    std::uint64_t fileChooserWait = 0;
    std::array<juce::File, 3> chosenFolders; // by FileKind

    // Shows the tooltips the controls set. The framework's tooltip window polls
    // the mouse on two timers, so it exists only while the mouse is over a
    // control that has a tooltip.
    class Tooltips : public juce::MouseListener
    {
    public:
        explicit Tooltips (juce::Component& parentComponent) : parent (parentComponent) {}
        void mouseEnter (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;

    private:
        juce::Component& parent;
        std::unique_ptr<juce::TooltipWindow> window;
    };
    Tooltips tooltips { *this };

    // Once the window is on the screen, the tick rides on the framework's
    // vertical-blank timer, which wakes the message thread at the display's
    // rate anyway. The tick's own timer then looks once a second whether the
    // blanks stopped, and ticks whenever none came for 500 ms: before the
    // first one, and whenever they stop (the content left its peer, or a
    // platform stopped them).
    static constexpr double tickMs = 200.0;
    static constexpr double blankSilenceMs = 500.0;
    static constexpr double silenceCheckMs = 1000.0;
    std::unique_ptr<juce::VBlankAttachment> tickOnVBlank;
    double nextTickMs = 0;
    double lastBlankMs = -1.0e9;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
}
