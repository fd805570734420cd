#include "controls/FirmwarePicker.h"
#include "window/MainComponent.h"
#include "controls/Palette.h"
#include "platform/Attention.h"

#include <config/ChosenFirmwareFile.h>
#include <juce_cryptography/juce_cryptography.h>

namespace VekoConfig
{
namespace
{
// What a chosen local file that cannot be used is told: misnamed, or changed
// while it was read.
constexpr const char* unchangedFileText = "Choose an unchanged .fw file named <device>-<version>-<SHA256>.fw.";

// The picker's window. The list can arrive while the user is in another
// program: then it neither comes to the front with the keyboard, as the
// framework's windows do when they show, nor takes it.
class PickerWindow final : public juce::DialogWindow
{
public:
    PickerWindow (const juce::String& title, std::unique_ptr<juce::Component> picker, juce::Component& over)
        : juce::DialogWindow (title, charcoal, true, false, juce::Component::getApproximateScaleFactorForComponent (&over)),
          opener (over.getTopLevelComponent())
    {
        setContentOwned (picker.release(), true);
        centreAroundComponent (&over, getWidth(), getHeight());
        setResizable (false, false);
        // Off the desktop: on it, the framework makes the window afresh for its
        // title bar and brings it to the front with the keyboard.
        setUsingNativeTitleBar (true);
        addToDesktop();
        // As the main window: the focus stays on the dialog's controls when the
        // window manager's focus events arrive late.
        setWantsKeyboardFocus (false);
    }

    ~PickerWindow() override { handKeyboardBack (*this, opener.getComponent()); }

    // Escape and the close button end the picker as its Cancel button does,
    // while the dialog still holds the keyboard to hand back to the window:
    // hidden first, it would leave the keyboard nowhere when no window manager
    // hands it on.
    void closeButtonPressed() override { cancelPicker(); }

    bool escapeKeyPressed() override
    {
        cancelPicker();
        return true;
    }

    void visibilityChanged() override
    {
        if (! isVisible())
            handKeyboardBack (*this, opener.getComponent());
        else if (toolHasKeyboard())
            juce::DialogWindow::visibilityChanged();
    }

private:
    juce::Component::SafePointer<juce::Component> opener;

    void cancelPicker()
    {
        if (auto* picker = dynamic_cast<MainComponent::FirmwarePicker*> (getContentComponent()))
            picker->cancel();
    }
};
}

void MainComponent::showCustomFirmwareList (const Snapshot& expected, std::vector<Halvora::CustomFirmware> entries,
                                            const juce::String& hint)
{
    // Whichever way the picker ends, the window comes back with the keyboard
    // (where the user is in the tool): the box that may follow takes its first
    // key, and the focus goes back to the control the user acted on.
    juce::Component::SafePointer<MainComponent> window (this);
    auto shown = std::make_shared<juce::Component::SafePointer<FirmwarePicker>>();
    const auto wait = beginWait ([shown] {
        if (auto* picker = shown->getComponent())
            picker->cancel();
    });
    const auto back = [window, wait] {
        auto* c = window.getComponent();
        if (c != nullptr)
            c->endWait (wait);
        if (c != nullptr && c->isShowing())
        {
            // The window itself, not a control: the focus goes back once the
            // framework has taken the window's focus in (restoreFocus).
            if (auto* peer = c->getPeer(); peer != nullptr && toolHasKeyboard())
                peer->toFront (true);
            juce::MessageManager::callAsync ([window] {
                if (window != nullptr)
                    window->getTopLevelComponent()->repaint();
            });
        }
        return c;
    };
    auto picker = std::make_unique<FirmwarePicker> (
        *this, std::move (entries), hint,
        [back, expected] (const Halvora::CustomFirmware& entry) {
            if (auto* c = back())
                c->downloadCatalogFirmware (entry, expected);
        },
        [back, expected] {
            if (auto* c = back())
                c->chooseCustomFirmwareFile (expected);
        },
        [back] {
            if (auto* c = back())
                c->cancelFirmware();
        });
    auto* content = picker.get();
    *shown = content;

    const bool keyboard = toolHasKeyboard();
    auto* dialog = new PickerWindow ("Custom firmware for " + modelName (expected.model), std::move (picker), *this);
    if (! keyboard)
        showWithoutKeyboard (*dialog);
    dialog->enterModalState (keyboard, nullptr, true);
    // The dialog opens with the keyboard, on the first entry.
    if (keyboard)
    {
        dialog->toFront (true);
        content->grabKeyboardFocus();
    }
    else
    {
        askForAttention (*dialog);
        focusWhenUserIsHere (*content);
    }
}

void MainComponent::downloadCatalogFirmware (const Halvora::CustomFirmware& entry, const Snapshot& expected)
{
    statusText = "Downloading custom firmware " + entry.version.text + "...";
    updateFooter();

    // The download stays in memory: the install takes its name and bytes.
    juce::Component::SafePointer<MainComponent> window (this);
    fetchStop->reset();
    stoppableFlowStep = true;
    submitFirmwareJob ([window, entry, expected, source = web.customFirmwareFolder, closing = fetchStop,
                        limits = fetchLimits] (ConfigDevice&, const CancelCheck& cancel) {
        juce::String error;
        Halvora::CustomFirmware decoded;
        juce::MemoryBlock bytes;

        if (! Halvora::decodeCustomFilename (entry.fileName, entry.deviceID, decoded) || decoded.sha != entry.sha
            || decoded.version.code != entry.version.code)
            error = "The selected firmware entry is invalid. Reload the list.";
        else
            error = Halvora::fetchFirmwareDataUnlessStopped (
                source + decoded.fileName, bytes, Halvora::FetchCap::image,
                [&cancel, closing] { return cancel() || closing->stopRequested(); },
                limits);

        if (error.isEmpty() && juce::SHA256 (bytes).toHexString() != decoded.sha)
            error = "The downloaded firmware checksum does not match. Try again.";

        // A matching checksum says only that the bytes are the listed ones: they
        // are checked as a local file's are, so that only an image that will
        // install is reviewed.
        if (error.isEmpty())
        {
            Halvora::FirmwareDownloader checker;
            error = Halvora::FirmwareUpgrader::checkLocalImage (checker, decoded.fileName, bytes,
                                                                Halvora::DeviceID ((int) expected.model));
        }

        postToWindow (window, [entry, expected, name = decoded.fileName, bytes, error] (MainComponent& c) {
            c.stoppableFlowStep = false;
            if (c.closeAfterFlow)
                c.endFlowForClose();
            else if (error.isNotEmpty())
                c.finishFirmware (false, error);
            else
                c.reviewFirmware (name, bytes, entry.version, expected);
        });
    });
}

void MainComponent::chooseCustomFirmwareFile (const Snapshot& expected)
{
    juce::Component::SafePointer<MainComponent> window (this);
    chooseFile (
        FileKind::firmware,
        { "Load custom firmware (<device>-<version>-<SHA256>.fw)", fileFolder (FileKind::firmware), "*.fw", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles },
        [window, expected] (const juce::File& file) {
            auto* c = window.getComponent();
            if (c == nullptr)
                return;
            if (file == juce::File())
            {
                c->cancelFirmware();
                return;
            }

            // Only the name is looked at here, without touching the file: the
            // worker reads it and checks its bytes against the name.
            const auto name = file.getFileNameWithoutExtension();
            Halvora::DeviceID model;
            model.update (name.upToFirstOccurrenceOf ("-", false, false));
            Halvora::FirmwareDownloader::FirmwareVersionWithSHA version;
            const bool named = file.getFileExtension() == ".fw" && name.contains ("-") && model.id != 0
                               && version.initFromStr (name.fromFirstOccurrenceOf ("-", false, false), "-");

            if (! named)
                c->finishFirmware (false, unchangedFileText);
            else if (model.id != expected.model)
                c->finishFirmware (false, "This firmware file is for a different device.");
            else
                c->readCustomFirmwareFile (file, version, expected);
        });
}

void MainComponent::readCustomFirmwareFile (const juce::File& file, const Halvora::FirmwareVersion& version,
                                            const Snapshot& expected)
{
    juce::Component::SafePointer<MainComponent> window (this);
    fetchStop->reset();
    stoppableFlowStep = true;
    submitFirmwareJob ([window, file, version, expected, closing = fetchStop] (ConfigDevice&, const CancelCheck& cancel) {
        auto read = readChosenFirmwareFile (file, [&cancel, closing] { return cancel() || closing->stopRequested(); });

        // Only a file that will install is reviewed: its bytes are checked here
        // as the install checks them.
        using Downloader = Halvora::FirmwareDownloader;
        using Upgrader = Halvora::FirmwareUpgrader;
        const auto name = file.getFileName();
        juce::String refusal;
        if (read.ended && read.result == Downloader::fileChanged)
            refusal = unchangedFileText;
        else if (read.ended && read.result != Downloader::imageAccepted)
            refusal = Upgrader::localFileErrorText (read.result, name);
        else if (read.ended)
        {
            Downloader checker;
            refusal = Upgrader::checkLocalImage (checker, name, read.bytes, Halvora::DeviceID ((int) expected.model));
        }

        postToWindow (window, [name, version, expected, read = std::move (read), refusal] (MainComponent& c) {
            c.stoppableFlowStep = false;
            if (c.closeAfterFlow)
                c.endFlowForClose();
            else if (! read.ended && read.failure.isEmpty())
                c.cancelFirmware();
            else if (! read.ended)
                c.finishFirmware (false, read.failure);
            else if (refusal.isNotEmpty())
                c.finishFirmware (false, refusal);
            else
                c.reviewFirmware (name, read.bytes, version, expected);
        });
    });
}
}
