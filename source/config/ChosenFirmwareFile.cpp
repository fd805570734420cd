/*
 * Reads a firmware image on a bounded thread and translates a run that did not end into a failure
 * text. The downloader's own result code is passed on untouched, so a refused image still counts
 * as an ended read.
 */
#include "config/ChosenFirmwareFile.h"

#include "config/BoundedRun.h"
#include "config/ChosenFileRead.h"

#include <halvora/upgrade/include_halvora_upgrade.h>

namespace VekoConfig
{
ChosenFirmwareFile readChosenFirmwareFile (const juce::File& file, const std::function<bool()>& stopRequested,
                                           std::chrono::milliseconds limit)
{
    auto end = BoundedEnd::done;
    auto read = runBounded<ChosenFirmwareFile> (
        [file] (const std::atomic<bool>& stop) {
            ChosenFirmwareFile chosen;
            // The read function is loaded once, when the work starts, and the stop flag goes along
            // with it, so the downloader can learn that the caller has left.
            chosen.result = Halvora::FirmwareDownloader::readFirmwareFile (file, chosen.bytes, chosenFileRead().load(), &stop);
            return chosen;
        },
        limit, stopRequested, &SingleRunSlot::forProcess (SingleRunSlot::Use::firmwareFileRead), &end);
    if (read.has_value())
        return std::move (*read);

    ChosenFirmwareFile notRead;
    notRead.ended = false;
    if (end == BoundedEnd::slotBusy)
        notRead.failure = previousFirmwareFileStillReadingText;
    else if (end == BoundedEnd::givenUp)
        notRead.failure = firmwareFileTookTooLongText;
    return notRead;
}
}
