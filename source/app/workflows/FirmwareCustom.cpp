#include "controls/FirmwarePicker.h"
#include "window/MainComponent.h"
#include "controls/Palette.h"

#include <config/ChosenFirmwareFile.h>
#include <juce_cryptography/juce_cryptography.h>

namespace VekoConfig
{
namespace
{
// What a chosen local file that cannot be used is told: missing, empty, not a
// regular file, changed while it was read, or misnamed.
constexpr const char* unchangedFileText = "Choose an unchanged .fw file named <device>-<version>-<SHA256>.fw.";
}

void MainComponent::showCustomFirmwareList (const Snapshot& expected, std::vector<Halvora::CustomFirmware> entries,
                                            const juce::String& hint)
{
    // Whichever way the picker ends, the window comes back with the keyboard:
    // the box that may follow takes its first key.
    juce::Component::SafePointer<MainComponent> window (this);
    const auto back = [window] {
        auto* c = window.getComponent();
        if (c != nullptr && c->isShowing())
        {
            c->getTopLevelComponent()->toFront (true);
            juce::MessageManager::callAsync ([window] {
                if (window != nullptr)
                    window->getTopLevelComponent()->repaint();
            });
        }
        return c;
    };
    auto picker = std::make_unique<FirmwarePicker> (
        std::move (entries), hint,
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
    auto* shown = picker.get();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Custom firmware for " + modelName (expected.model);
    options.dialogBackgroundColour = charcoal;
    options.content.setOwned (picker.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    // The dialog opens with the keyboard, on the first entry.
    if (auto* dialog = options.launchAsync())
    {
        // As the main window: the focus stays on the dialog's controls when the
        // window manager's focus events arrive late.
        dialog->setWantsKeyboardFocus (false);
        dialog->toFront (true);
        shown->grabKeyboardFocus();
    }
}

void MainComponent::downloadCatalogFirmware (const Halvora::CustomFirmware& entry, const Snapshot& expected)
{
    statusText = "Downloading custom firmware " + entry.version.text + "...";
    updateFooter();

    if (firmwareFolder != juce::File())
        firmwareFolder.deleteRecursively();
    // Uuid's text is already 32 lower-case hex digits without dashes, version 4.
    firmwareFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("halvora-custom-firmware-" + juce::Uuid().toString());

    juce::Component::SafePointer<MainComponent> window (this);
    fetchStop->reset();
    stoppableFlowStep = true;
    submitFirmwareJob ([window, entry, expected, folder = firmwareFolder.getFullPathName(), source = web.customFirmwareFolder,
                        closing = fetchStop, limits = fetchLimits] (ConfigDevice&, const CancelCheck& cancel) {
        juce::String error;
        juce::String saved;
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

        if (error.isEmpty())
        {
            const juce::File directory (folder);
            const auto file = directory.getChildFile (decoded.fileName);
            if (! directory.createDirectory())
                error = "Could not create the temporary firmware folder.";
            else if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
                error = "Could not save the downloaded firmware file.";
            else
                saved = file.getFullPathName();
        }

        postToWindow (window, [entry, expected, saved, bytes, error] (MainComponent& c) {
            c.stoppableFlowStep = false;
            if (c.closeAfterFlow)
                c.endFlowForClose();
            else if (error.isNotEmpty())
                c.finishFirmware (false, error);
            else
                c.reviewFirmware (juce::File (saved), bytes, entry.version, expected);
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
            // install thread checks the contents against the hash in it before
            // anything reaches the device.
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
        postToWindow (window, [file, version, expected, read = std::move (read)] (MainComponent& c) {
            c.stoppableFlowStep = false;
            using Downloader = Halvora::FirmwareDownloader;
            if (c.closeAfterFlow)
                c.endFlowForClose();
            else if (! read.ended && read.failure.isEmpty())
                c.cancelFirmware();
            else if (! read.ended)
                c.finishFirmware (false, read.failure);
            else if (read.result == Downloader::fileMissing || read.result == Downloader::fileChanged)
                c.finishFirmware (false, unchangedFileText);
            else if (read.result != Downloader::imageAccepted)
                c.finishFirmware (false, Halvora::FirmwareUpgrader::localFileErrorText (read.result, file.getFileName()));
            else
                c.reviewFirmware (file, read.bytes, version, expected);
        });
    });
}
}
