/*
 * Exports and imports settings and preset lists as files, without writing to the device.
 * chooseBackup() opens the dialog and passes the chosen file to exportBackup() or importBackup(),
 * and both do their file access through runBackupFileJob(), which holds the window busy and
 * delivers the result back to it. A full export makes the saved values the new baseline. An import
 * is parsed by checkImport(), confirmed by the user and only then placed in the draft by
 * acceptImport().
 */
#include "window/MainComponent.h"

#include <config/BackupText.h>
#include <config/ChosenBackupFile.h>

#include <algorithm>

namespace VekoConfig
{
namespace
{
struct BackupKind
{
    const char* exportTitle;
    const char* importTitle;
    const char* defaultName;
    const char* pattern;
};

const BackupKind settingsFiles { "Export settings backup", "Import settings backup", "Veko settings.veko", "*.veko" };
const BackupKind presetFiles { "Export preset list", "Import preset list", "Veko presets.vekopresets",
                               "*.vekopresets" };

// The pause before a refused job is offered to the worker again.
constexpr int retryDelayMs = 250;
}

void MainComponent::chooseBackup (bool exporting, bool presets)
{
    if (busy || processing)
        return;

    // Commits a typed tempo first, so that it is part of what is exported and is not left pending
    // over an import.
    commitTempo();
    if (presetFormEdited)
    {
        notice ("Save the preset first", "Save the preset form before saving or importing a file.");
        return;
    }

    const auto& kind = presets ? presetFiles : settingsFiles;
    FileDialogs::Request request;
    request.title = exporting ? kind.exportTitle : kind.importTitle;
    // A save offers its default name; an open starts on the folder with
    // nothing typed, as no file of that name need exist there.
    const auto folder = fileFolder (FileKind::backup);
    request.initialFile = exporting ? folder.getChildFile (kind.defaultName) : folder;
    request.patterns = kind.pattern;
    request.flags = juce::FileBrowserComponent::canSelectFiles
                    | (exporting ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                                 : juce::FileBrowserComponent::openMode);

    // The dialog answers later: the window may be busy by then.
    chooseFile (FileKind::backup, request, [this, exporting, presets] (const juce::File& file) {
        // An empty path means that the dialog was cancelled.
        if (file.getFullPathName().isEmpty() || busy)
            return;
        if (exporting)
            exportBackup (file, presets);
        else
            importBackup (file, presets);
    });
}

void MainComponent::exportBackup (const juce::File& file, bool presets)
{
    autoLoadPending = false;
    // Repeats the checks made before the dialog, since the tempo or the preset form may have been
    // edited while it was open.
    commitTempo();
    if (presetFormEdited)
    {
        notice ("Save the preset first", "Save the preset form before exporting.");
        return;
    }

    // A preset export passes no sounds; a full one passes all the slots.
    const auto text = backupText (toolSnapshot.model, draft.edited, presets, true, presets ? nullptr : &clicks,
                                  toolOut2Delay);
    // What is written becomes the baseline once it is on the disk.
    const auto image = draft.edited;
    // These copies are taken together with the text, so the baseline set later matches the file
    // even if the window's values have moved on by then.
    const auto delay = toolOut2Delay;
    const auto sounds = clicks;
    runBackupFileJob ([file, text] (const CancelCheck& cancel) { return writeChosenBackupFile (file, text, cancel); },
                      [presets, image, delay, sounds] (MainComponent& c, const ChosenBackupFile& write) {
                          // There are four outcomes: not ended without a reason is dropped
                          // silently, not ended with a reason shows that reason, ended but not
                          // written shows a general failure, and only ended and written reaches
                          // exported().
                          if (! write.ended && write.failure.isEmpty())
                              return;
                          if (! write.ended || ! write.written)
                          {
                              c.notice ("Export failed", write.ended ? "Could not write the selected file." : write.failure);
                              return;
                          }
                          c.exported (presets, image, delay, sounds);
                      });
}

void MainComponent::exported (bool presets, const SettingsImage& image, std::optional<int> delay,
                              const std::array<StoredClick, 4>& sounds)
{
    // A preset file does not contain the other settings, so it leaves the baseline alone and their
    // edits stay marked as unsaved.
    if (presets)
        statusText = "Preset list exported.";
    else
    {
        toolSnapshot.image = image;
        draft.stored = image;
        draft.presetsRestructured = false;
        draft.tempoEdited = false;
        storedOut2Delay = delay;
        storedClicks = sounds;
        statusText = "Settings, presets and custom sounds exported.";
    }
}

// The file is read or written on the worker, never here: a share that stopped
// answering must not hold the window. The window is busy meanwhile, at most
// for the bounded run's limit.
void MainComponent::runBackupFileJob (std::function<ChosenBackupFile (const CancelCheck&)> work,
                                      std::function<void (MainComponent&, const ChosenBackupFile&)> done)
{
    busy = true;
    redraw();

    juce::Component::SafePointer<MainComponent> window (this);
    // The job takes copies of both callbacks, because the originals are still needed for the retry
    // if it is refused.
    const bool queued = submitDeviceJob ([window, work, done] (ConfigDevice&, const CancelCheck& cancel) {
        const auto result = work (cancel);
        postToWindow (window, [result, done] (MainComponent& c) {
            // Busy is cleared before the callback, which may open a question or a notice, and the
            // redraw comes after it to show what the callback changed.
            c.busy = false;
            done (c, result);
            c.redraw();
            // The opener was disabled meanwhile: the focus goes back to it.
            c.restoreFocus();
        });
    });

    // The worker holds one waiting job: a poll that was queued goes first.
    // Busy keeps another from being queued meanwhile.
    if (! queued)
        juce::Timer::callAfterDelay (retryDelayMs, [window, work = std::move (work), done = std::move (done)] {
            // The window may have been closed during the pause; the safe pointer is then null and
            // the retries end. Otherwise the whole call repeats until the worker accepts the job.
            if (auto* c = window.getComponent())
                c->runBackupFileJob (work, done);
        });
}

void MainComponent::importBackup (const juce::File& file, bool presets)
{
    runBackupFileJob ([file] (const CancelCheck& cancel) { return readChosenBackupFile (file, cancel); },
                      [presets] (MainComponent& c, const ChosenBackupFile& read) {
                          if (! read.ended && read.failure.isNotEmpty())
                              c.notice ("Import stopped", read.failure);
                          else if (read.ended)
                              c.checkImport (read.bytes, presets);
                      });
}

void MainComponent::checkImport (const juce::MemoryBlock& bytes, bool presets)
{
    // The bytes are parsed completely before anything changes, so a file that is refused leaves
    // the draft as it was.
    const auto result = parseBackup (bytes.getData(), bytes.getSize(), presets, toolSnapshot.model, draft.edited);
    if (! result.backup.has_value())
    {
        notice ("Import stopped", result.failure);
        return;
    }

    const auto& backup = *result.backup;
    juce::String message;
    if (presets)
        message = "Replace the preset list in the tool? Other settings and custom sounds are kept.";
    else
        message = "Replace settings and presets in the tool using a backup for "
                  + Halvora::DeviceID (backup.model).displayName()
                  + (backup.hasSounds ? ", including all four custom sounds?"
                                      : "? This older backup has no audio; current custom sounds are kept.");

    // The backup is captured by value because the answer arrives after this method has returned
    // and its parse result is gone.
    ask (
        "Import these settings?", message, "Import", [this, backup] { acceptImport (backup); },
        [this] {
            statusText = "Import cancelled. Settings in the tool were kept.";
            updateFooter();
        },
        Risk::destroys);
}

void MainComponent::acceptImport (const ImportedBackup& backup)
{
    // Checked again because another operation may have started while the question was open.
    if (busy)
        return;

    // Worked out before adopt() is called, as the status text at the end still needs the
    // comparison with the model from before the import.
    const bool otherModel = backup.model != toolSnapshot.model;

    if (backup.presets)
    {
        // Only the bytes from firstPresetByte onwards are replaced; the settings before them stay,
        // apart from the active preset handled next.
        std::copy (backup.image.begin() + firstPresetByte, backup.image.end(), draft.edited.begin() + firstPresetByte);
        // The active preset names a used slot or none, as after a move or a delete.
        auto& active = draft.edited[selectedPresetByte];
        // The limit is counted after the copy, on the new list. With 3 reachable presets an active
        // index of 2 is kept, while 3 or more becomes 255, meaning none.
        active = backup.image[selectedPresetByte];
        if (active >= reachablePresets (draft.edited))
            active = 255;
        draft.presetsRestructured = true;
        // Drops a half-typed form, which belonged to an entry of the old list.
        presetFormEdited = false;
    }
    else
    {
        // The tool keeps its model; only the TAP LED differs between the models.
        Snapshot snapshot;
        snapshot.image = backup.image;
        // Converted only when both models are known and differ: 0 stays 0 and any other value
        // becomes 1.
        if (backup.model != 0 && toolSnapshot.model != 0 && otherModel)
            snapshot.image[11] = snapshot.image[11] != 0 ? 1 : 0;
        snapshot.model = toolSnapshot.model;
        snapshot.firmware = 0x0305;
        snapshot.out2Delay = backup.out2Delay.value_or (0);

        clearLocalAudio();
        if (backup.hasSounds)
            clicks = backup.sounds;
        // The slots become the baseline whether or not the backup had audio, so sounds do not
        // count as edited after a full import.
        storedClicks = clicks;
        adopt (snapshot);
    }

    statusText = otherModel ? "Imported for this device layout; TAP LED was adapted. The connected Veko is unchanged."
                            : "Imported into the tool. The connected Veko is unchanged.";
    updateSoundPreview();
}
}
