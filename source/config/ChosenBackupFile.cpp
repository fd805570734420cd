/*
 * Runs the reading and writing of a backup file through one shared helper, runOnce, which hands
 * the work to runBounded and turns an unfinished run into a ChosenBackupFile with a failure text.
 * Both kinds of work take the same slot, so a stalled write also holds up a later read.
 */
#include "config/ChosenBackupFile.h"

#include "config/BackupImport.h"
#include "config/BoundedRun.h"

namespace VekoConfig
{
namespace
{
ChosenBackupFile runOnce (std::function<ChosenBackupFile()> work, const char* tookTooLong,
                          const std::function<bool()>& stopRequested, std::chrono::milliseconds limit)
{
    auto end = BoundedEnd::done;
    auto done = runBounded<ChosenBackupFile> ([work = std::move (work)] (const std::atomic<bool>&) { return work(); },
                                              limit, stopRequested,
                                              &SingleRunSlot::forProcess (SingleRunSlot::Use::backupFile), &end);
    if (done.has_value())
        return std::move (*done);

    ChosenBackupFile notDone;
    notDone.ended = false;
    if (end == BoundedEnd::slotBusy)
        notDone.failure = previousBackupFileStillBusyText;
    else if (end == BoundedEnd::givenUp)
        notDone.failure = tookTooLong;
    return notDone;
}
}

ChosenBackupFile readChosenBackupFile (const juce::File& file, const std::function<bool()>& stopRequested,
                                       std::chrono::milliseconds limit)
{
    // The file is captured by value because the thread may outlive this call once it is given up.
    return runOnce (
        [file] {
            ChosenBackupFile read;
            read.bytes = readBackupFile (file);
            return read;
        },
        backupFileReadTookTooLongText, stopRequested, limit);
}

ChosenBackupFile writeChosenBackupFile (const juce::File& file, const juce::String& text,
                                        const std::function<bool()>& stopRequested, std::chrono::milliseconds limit)
{
    // The work does not look at the stop flag, so a write that was given up may still replace the
    // file later, after the caller was told it did not end.
    return runOnce (
        [file, text] {
            ChosenBackupFile write;
            write.written = file.replaceWithText (text, false, false, "\r\n");
            return write;
        },
        backupFileWriteTookTooLongText, stopRequested, limit);
}
}
