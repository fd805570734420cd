/*
 * Runs one firmware install on its own thread, from a repeated identification of the device to a
 * check of the version it restarts with. runUpgradeProcess takes the image from a local file or
 * the server, passes the stop gate, verifies the pages in the bootloader and only then lets
 * writeImage change the firmware. The steps share errorText: a step that fails leaves its sentence
 * there and returns false, and run() ends with success still false. threadComplete then hands the
 * outcome to firmwareCallback. The order matters, because a close of the window is honoured only
 * up to the gate and the version is written last.
 */
#include "FirmwareUpgrader.h"

namespace Halvora
{
namespace UpgraderImage
{
// Where the parts of a .fw image lie: a 32-byte header whose bytes 16 to 31
// are the initialisation vector, then records of a page word, the page's CRC
// and its 256 data words.
constexpr int initVectorOffset = 16;
constexpr int firstRecordOffset = 32;
constexpr int recordBytes = 8 + 4 * BootloaderComm::pageWordCount;

struct PageRecord
{
    std::uint32_t pageWord = 0; // bit 31 is a flag that travels with the page
    std::uint32_t crc = 0;
    BootloaderComm::PageWords data {};
};

std::uint32_t wordAt (const juce::MemoryBlock& image, int offset)
{
    // There is no bounds check here: the four bytes from offset on must lie inside the image. The
    // bytes 05 01 00 00 read as 0x0105, or 261, whatever the byte order of the host.
    return juce::ByteOrder::littleEndianInt (static_cast<const std::uint8_t*> (image.getData()) + offset);
}

// Only called for an image that passed its checks, so every record is there.
PageRecord pageRecord (const juce::MemoryBlock& image, int index)
{
    // A record is 8 + 4 * 256 = 1032 bytes, so record 2 starts at 32 + 2 * 1032 = 2096 and its
    // data words at 2104.
    const int offset = firstRecordOffset + recordBytes * index;
    PageRecord record;
    record.pageWord = wordAt (image, offset);
    record.crc = wordAt (image, offset + 4);

    for (int i = 0; i < BootloaderComm::pageWordCount; ++i)
        record.data[(size_t) i] = wordAt (image, offset + 8 + 4 * i);

    return record;
}
}

FirmwareUpgrader::FirmwareUpgrader (MidiPortSystem& midiPorts, juce::Component* componentToCentreOn)
    : juce::ThreadWithProgressWindow (windowTitle, true, false, 10000, {}, componentToCentreOn),
      midiLink (midiPorts),
      vekoCommands (std::make_unique<VekoCommands> (false)),
      centreOn (componentToCentreOn)
{
    auto* window = getAlertWindow();
    window->setColour (juce::AlertWindow::backgroundColourId, juce::Colours::darkgrey);
    window->setColour (juce::AlertWindow::textColourId, juce::Colours::white);

    // The base class creates the bar, so it has to be found among the window's children by its
    // type.
    for (auto* child : window->getChildren())
    {
        if (auto* bar = dynamic_cast<juce::ProgressBar*> (child))
        {
            bar->setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xFF90A0B0));
            bar->setColour (juce::ProgressBar::foregroundColourId, juce::Colours::white);
        }
    }

    // The alert window goes onto the desktop as it is built; this takes it off again until
    // launchThread shows it.
    showWindow (false);
}

FirmwareUpgrader::~FirmwareUpgrader()
{
    // run() uses the links and the downloader, so the thread is told to end, and given up to a
    // second for it, before any of them is destroyed.
    stopThread (1000);
    vekoCommands.reset();
}

void FirmwareUpgrader::showWindow (bool shown)
{
    auto* window = getAlertWindow();

    // A visible progress bar animates on a timer of its own, shown or not.
    for (auto* child : window->getChildren())
        if (auto* bar = dynamic_cast<juce::ProgressBar*> (child))
            bar->setVisible (shown);

    if (shown)
    {
        // Placed before it is on the desktop: a window manager keeps a new
        // window where it was asked to open.
        window->centreAroundComponent (centreOn, window->getWidth(), window->getHeight());
        window->addToDesktop();
    }
    else
        window->removeFromDesktop();
}

void FirmwareUpgrader::launchThread (juce::Thread::Priority priority)
{
    // Shown before the base call, which starts the thread and makes the window modal.
    showWindow (true);
    juce::ThreadWithProgressWindow::launchThread (priority);
}

void FirmwareUpgrader::showProgress (double value)
{
    // The base class just stores the value and the bar picks it up on its own timer, so the
    // upgrader thread can call this without the message lock.
    setProgress (value);
}

void FirmwareUpgrader::disconnectUsbLinks()
{
    bootloaderComm.disconnect();
    vekoCommands->disconnect();
}

bool FirmwareUpgrader::updateFWList (const FetchFunction& fetch)
{
    // The downloader returns an empty text when the list was read; errorText then keeps whatever
    // it held.
    const auto failure = downloader.setDeviceIDAndUpdateList (deviceID.id, fetch, firmwareServerRoot);

    if (failure.isEmpty())
        return true;

    errorText = failure;
    return false;
}

void FirmwareUpgrader::run()
{
    // Cleared first, so that every early return below counts as a failure; only the last line of
    // runUpgradeProcess sets it.
    success = false;

    stoppedBeforeWriting = false;

    if (checkIfDeviceIsStillConnected())
    {
        runUpgradeProcess();

        // A device left in its bootloader is asked to start its normal firmware
        // again, unless a close stopped the install before it changed anything.
        if (! success && ! stoppedBeforeWriting && bootloaderComm.isDeviceConnected() == BootloaderComm::success)
            restartToNormalFirmware (false, nullptr, false, {});
    }

    // Identification leaves the USB links open, so they are closed here however the install ended.
    disconnectUsbLinks();
}

void FirmwareUpgrader::threadComplete (bool)
{
    showWindow (false);

    // This runs on the message thread. After a success errorText can still hold an earlier
    // sentence, so the callback gets an empty text instead. The callback must leave this object
    // alive, since its window is used again below.
    if (firmwareCallback)
        firmwareCallback (success, success ? juce::String() : errorText);

    getAlertWindow()->setName (windowTitle);
}

juce::String FirmwareUpgrader::localFileErrorText (int code, const juce::String& name)
{
    switch (code)
    {
        case FirmwareDownloader::imageAccepted: return {};
        case FirmwareDownloader::fileMissing: return "Firmware file '" + name + "' does not exist or is empty";
        case FirmwareDownloader::fileUnreadable: return "Firmware file '" + name + "' cannot be read";
        case FirmwareDownloader::fileBadName:
            return "Firmware file '" + name + "' has an invalid name - please do not rename the file after downloading it";
        case FirmwareDownloader::imageNewerFormat:
            return "The downloaded firmware file '" + name
                   + "' is using a newer file format - please make sure you are using the latest version of this software";
        default: return "The firmware file '" + name + "' seems to be invalid, please try again and contact support";
    }
}

juce::String FirmwareUpgrader::checkLocalImage (FirmwareDownloader& checker, const juce::String& name,
                                                const juce::MemoryBlock& bytes, const DeviceID& device)
{
    const auto error = localFileErrorText (checker.loadFirmwareFile (name, bytes), name);
    if (error.isNotEmpty())
        return error;
    // This reads the model as the load left it in checker, so it must come after the load. On a
    // mismatch checker already holds the other model's image, and only the returned text tells the
    // caller to refuse it.
    if (checker.deviceID != device)
        return "The firmware file '" + name + "' is not compatible with the connected device (" + device.displayName() + ")";
    return {};
}

bool FirmwareUpgrader::obtainLocalImage (juce::String& versionText)
{
    const auto& name = localFirmwareName;

    setStatusMessage ("Loading firmware file " + name + "...");
    showProgress (0.0);

    // The same check as for the review, now against the device as it was identified at the start
    // of this run. An accepted file also clears errorText.
    errorText = checkLocalImage (downloader, name, localFirmwareImage, deviceID);
    if (errorText.isNotEmpty())
        return false;

    showProgress (1.0);

    // A stop returns false without a failure text; runUpgradeProcess tells the two apart by asking
    // shouldStop again.
    if (shouldStop())
        return false;

    versionText = FirmwareVersion::versionBlobToString (downloader.imageVersionCode());
    return true;
}

bool FirmwareUpgrader::obtainServerImage (juce::String& versionText)
{
    setStatusMessage ("Connecting to download service...");
    showProgress (0.0);

    // The wrapped fetch asks shouldStop as it goes, so that a close does not have to wait for the
    // server.
    if (! updateFWList (fetchUnlessStopped ([this] { return shouldStop(); }, fetchLimits)))
        return false;

    showProgress (1.0);

    // The list was fetched again: the entry at the index must still be the
    // version the user reviewed, or a version nobody confirmed would be installed.
    const auto& versions = downloader.versions;

    // The range is tested before the entry is read, and the initial index of -1 fails it too. If
    // the user reviewed "1.4" at index 2 and a new release has since moved "1.3" there, the texts
    // differ and the install ends.
    if (selectedListIndex < 0 || selectedListIndex >= (int) versions.size()
        || versions[(size_t) selectedListIndex].text != selectedVersionText)
    {
        errorText = invalidVersionText;
        return false;
    }

    versionText = versions[(size_t) selectedListIndex].text;

    setStatusMessage ("Downloading firmware " + versionText + "...");
    showProgress (0.0);
    // Emptied first, so that a failed download cannot leave an earlier image in place.
    downloader.firmwareImage.reset();

    // The search cannot come up empty, because the selected entry itself has this text; among
    // duplicates the first one listed is taken. The entry is copied, so it does not depend on the
    // downloader's list during the calls below.
    const auto entry = *std::find_if (versions.begin(), versions.end(),
                                      [&versionText] (const auto& listed) { return listed.text == versionText; });

    if (fetchFirmwareDataUnlessStopped (
            downloader.releaseImageURL (entry, firmwareServerRoot), downloader.firmwareImage,
            FetchCap::image, [this] { return shouldStop(); }, fetchLimits)
            .isNotEmpty())
    {
        errorText = fetchAccessFailureText;
        return false;
    }

    showProgress (1.0);

    switch (downloader.loadFirmwareData (entry))
    {
        case FirmwareDownloader::imageAccepted:
            break;

        case FirmwareDownloader::imageNewerFormat:
            errorText = "The downloaded firmware '" + versionText
                        + "' is using a newer file format - please make sure you are using the latest version of this software";
            return false;

        default:
            errorText = "The downloaded firmware '" + versionText + "' seems to be invalid, please try again and contact support";
            return false;
    }

    showProgress (1.0);
    return true;
}

void FirmwareUpgrader::runUpgradeProcess()
{
    juce::String versionText;

    // A local file name takes precedence: when one is set, the selected list entry is ignored.
    if (! (localFirmwareName.isNotEmpty() ? obtainLocalImage (versionText) : obtainServerImage (versionText)))
    {
        // Set only for a stop. A plain failure, such as a refused image, leaves it false, so run()
        // still tries to start the normal firmware of a device found in its bootloader.
        stoppedBeforeWriting = shouldStop();
        return;
    }

    if (shouldStop())
    {
        stoppedBeforeWriting = true;
        return;
    }

    // The last moment a close can stop the install: from here on the device is
    // changed (restarted into its bootloader), and a close is refused.
    if (stopGate != nullptr && ! stopGate->commit())
    {
        stoppedBeforeWriting = true;
        return;
    }

    setStatusMessage ("Verifying firmware " + versionText + "...");

    if (! restartInBtlModeIfNeeded())
        return;

    // Every page is staged and checked once before anything is written.
    const int pages = downloader.pageCount;

    for (int i = 0; i < pages; ++i)
    {
        // Once the gate is committed it reports no stop, so from here on shouldStop is true only
        // when the thread itself is told to end, as the destructor does.
        if (shouldStop())
            return;

        const auto record = UpgraderImage::pageRecord (downloader.firmwareImage, i);
        juce::String stagingError;
        const auto answer = sendPageAndCheckCRC (bootloaderComm, record.data, record.crc, stagingError);

        if (answer == BootloaderComm::BL_NoResponse)
        {
            errorText = stagingError;
            return;
        }

        // A mismatch ends the install at once in this pass: nothing is written yet, and the image
        // is taken to be at fault. writeImage sends such a page a second time instead.
        if (answer == BootloaderComm::BL_CRCMismatch)
        {
            errorText = "The firmware '" + versionText + "' seems to be invalid, please try again and contact support";
            return;
        }

        // The pages share the range from 0.1 to 1.0: with 4 pages the first ends at 0.1 + 0.9 / 4
        // = 0.325 and the last at 1.0.
        showProgress (0.1 + (i + 1) * 0.9 / pages);
    }

    showProgress (1.0);

    if (shouldStop())
        return;

    setStatusMessage ("Updating device firmware to " + versionText + "...");
    showProgress (0.0);

    if (! writeImage (versionText))
        return;

    setStatusMessage ("Waiting for device to restart...");
    auto result = BootloaderComm::success;

    if (! restartToNormalFirmware (true, &result, true, versionText))
    {
        // result differs from success only when the last exchange of the start command failed. A
        // device that took the command but was not found again leaves it at success, which selects
        // the second text.
        errorText = result != BootloaderComm::success
                        ? "Upgrade was successful, but failed to restart the device: " + getErrorMsgForResult (bootloaderComm, result)
                        : juce::String ("Update was successful, but failed to reconnect to the device after restarting");
        return;
    }

    if (shouldStop())
        return;

    // restartToNormalFirmware has identified the device again, so firmwareCode is now what the
    // restarted device reports, not the version it had before.
    if (FirmwareVersion (versionText).code != firmwareCode)
    {
        errorText = "Update was successful, but the device did not restart with the correct firmware version";
        return;
    }

    showProgress (1.0);
    success = true;
}

// The version is erased before the first page is programmed and written after the last one, so an
// install that ends in between leaves the device without a version. Both the order and the early
// returns keep this rule.
bool FirmwareUpgrader::writeImage (const juce::String& versionText)
{
    using Comm = BootloaderComm;
    auto result = Comm::success;

    // One bootloader step, up to 3 tries; it succeeds when the device answers done.
    const auto step = [this, &result] (const juce::String& label, Comm::BL_Command command, std::initializer_list<std::uint32_t> arguments) {
        if (tryOperation3Times (bootloaderComm, label, [&] {
                // Reset for each try, so that an answer to an earlier try cannot count for this
                // one.
                auto reply = Comm::BL_NoResponse;
                result = bootloaderComm.sendCommandWithArguments (command, arguments, reply);
                return result == Comm::success && reply == Comm::BL_Done;
            }))
            return true;

        // result is that of the last try. It can be success here, when the exchange worked but the
        // device answered something other than done.
        errorText = getErrorMsgForResult (bootloaderComm, result);
        return false;
    };

    const auto& image = downloader.firmwareImage;
    // The four words lie at bytes 16, 20, 24 and 28 of the header.
    const auto vectorWord = [&image] (int i) { return UpgraderImage::wordAt (image, UpgraderImage::initVectorOffset + 4 * i); };

    if (! step ("set initialisation vector", Comm::BL_SetInitVector, { vectorWord (0), vectorWord (1), vectorWord (2), vectorWord (3) }))
        return false;

    if (shouldStop())
        return false;

    showProgress (0.05);

    if (! step ("erase version", Comm::BL_EraseVersion, {}))
        return false;

    if (shouldStop())
        return false;

    showProgress (0.1);

    const int pages = downloader.pageCount;
    // Each page takes two shares, one for sending and one for programming, so the loop covers 0.75
    // in all. With 3 pages a share is 0.125: the first page ends at 0.35 and the last at 0.85.
    const double share = 0.375 / pages;

    for (int i = 0; i < pages; ++i)
    {
        const auto record = UpgraderImage::pageRecord (image, i);
        juce::String stagingError;
        auto answer = sendPageAndCheckCRC (bootloaderComm, record.data, record.crc, stagingError);

        // The page passed the same check before writing began, so a mismatch now points to the
        // transfer and is worth one more attempt. The tests below see the answer of the last
        // attempt.
        if (answer == Comm::BL_CRCMismatch)
            answer = sendPageAndCheckCRC (bootloaderComm, record.data, record.crc, stagingError);

        if (answer == Comm::BL_NoResponse)
        {
            errorText = stagingError;
            return false;
        }

        if (answer == Comm::BL_CRCMismatch)
        {
            errorText = "An error occured while writing the firmware (invalid CRC), please try again (support info: "
                        + bootloaderComm.getErrorInfoString() + ")";
            return false;
        }

        if (shouldStop())
            return false;

        showProgress (0.1 + (2 * i + 1) * share);

        // The command carries the page word, with its bit 31 as stored, but no data: the device
        // programs the page it was sent just before. Sending and programming must therefore stay
        // paired within one pass of the loop.
        if (! step ("program page", Comm::BL_ProgramPage, { record.pageWord }))
            return false;

        if (shouldStop())
            return false;

        showProgress (0.1 + (2 * i + 2) * share);
    }

    // The image has no data for these pages, so they are erased to keep old contents from staying
    // behind.
    for (const int page : downloader.getEmptyCodePageNumbers())
    {
        if (! step ("erase empty page", Comm::BL_ErasePage, { (std::uint32_t) page }))
            return false;

        if (shouldStop())
            return false;

        showProgress (0.9);
    }

    // The code is derived from the text, so "1.5" is written as 1 * 128 + 5 = 133. This must stay
    // the last command, after all pages are programmed or erased.
    if (! step ("write version", Comm::BL_WriteVersion, { FirmwareVersion (versionText).code }))
        return false;

    if (shouldStop())
        return false;

    showProgress (1.0);
    return ! shouldStop();
}
}
