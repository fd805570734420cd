/*
 * Carries reviewed settings to the device and turns the outcome into text. The pages go first,
 * then the delay, then the restart, and the first step that does not succeed ends the sequence.
 * Each changed page and the delay are read again just before they are written and compared with
 * the reviewed snapshot, which catches values changed in the meantime. Status and page count
 * travel together in one WriteResult, so that describeWrite can tell an untouched device from a
 * partly saved one.
 */
#include "config/SettingsWrite.h"

#include <algorithm>

namespace VekoConfig
{
namespace
{
using Action = Halvora::LowLevelUSB::transmit_action;
using PageBytes = std::array<std::uint8_t, 16>;

constexpr auto acknowledged = Halvora::VekoCommands::acknowledged;

PageBytes pageOf (const SettingsImage& image, int page)
{
    PageBytes bytes {};
    std::copy_n (image.begin() + 16 * page, 16, bytes.begin());
    return bytes;
}
}

// The parts of the write that need the connection's own link and snapshot.
struct SettingsWriteAccess
{
    static WriteStatus writeDelay (ConfigDevice& device, const Snapshot& reviewed, int delay,
                                   const CancelCheck& cancel, const ProgressCallback& progress)
    {
        if (cancel())
            return WriteStatus::cancelled;

        progress ("Saving MIDI Out 2 delay...");

        // An unknown delay is refused as well, because the reviewed value would then be no real
        // basis for the comparison below.
        if (! settingsUsable (device.cached) || ! validDelay (delay) || ! device.cached.delayKnown)
            return WriteStatus::refused;

        PageBytes page11 {};

        if (! device.readPage (11, page11))
            return WriteStatus::usbFailed;

        // Compared with the reviewed delay, not the wanted one: the question is whether the device
        // changed since the review.
        if (delayOfPage (page11) != reviewed.out2Delay)
            return WriteStatus::changedOnDevice;

        switch (device.vekoCommands.midiOut2Delay (static_cast<std::int16_t> (delay)))
        {
            case 0: return WriteStatus::written;
            case 1: return WriteStatus::refused;
            default: return WriteStatus::usbFailed;
        }
    }

    // The device loads the new settings when it restarts; whatever the answer,
    // the connection is closed afterwards, because the device is going away.
    static WriteStatus restart (ConfigDevice& device)
    {
        // Stays in force when the link is down, a transfer fails or the reply is another word;
        // only a received acknowledgement replaces it.
        auto status = WriteStatus::restartNotAcknowledged;
        auto& link = device.vekoCommands;

        // The worker's link never reopens on its own: a closed link cannot restart.
        if (settingsUsable (device.cached) && link.connected)
        {
            std::uint32_t word = 0x30;

            if (link.sendOrReceiveData (&word, 1, Action::send) == 0
                && link.sendOrReceiveData (&word, 1, Action::receive) == 0
                && word == acknowledged)
                status = WriteStatus::written;
        }

        device.disconnect();
        return status;
    }
};

// Sends one page as a command word, four data words and their CRC, then maps the one-word reply to
// a status. Refusals are decided before anything is sent, so they leave the device untouched.
WriteStatus ConfigDevice::writePage (int page, std::span<const std::uint8_t, 16> data)
{
    // Page 1 carries the settings format: a write never changes it.
    if (page < 0 || page > 10 || ! settingsUsable (cached)
        || (page == 1 && data[settingsFormatByte - 16] != cached.image[settingsFormatByte]))
        return WriteStatus::refused;

    if (! vekoCommands.connected)
        return WriteStatus::usbFailed;

    // The page number goes into the second byte: page 3 gives 0x350. The other five words start at
    // zero, which the OR in the loop below relies on.
    std::array<std::uint32_t, 6> words { 0x50u + static_cast<std::uint32_t> (page) * 256u };

    // The first byte lands in the lowest bits whatever the host's byte order: 01 02 03 04 becomes
    // 0x04030201.
    for (size_t i = 0; i < 16; ++i)
        words[1 + i / 4] |= static_cast<std::uint32_t> (data[i]) << (8 * (i % 4));

    // Covers the four data words without the command word, so it has to follow the packing.
    words[5] = Halvora::CRC32::calculate (std::span<const std::uint32_t> (words.data() + 1, 4));

    if (vekoCommands.sendOrReceiveData (words.data(), 6, Action::send) != 0
        || vekoCommands.sendOrReceiveData (words.data(), 1, Action::receive) != 0)
        return WriteStatus::usbFailed;

    switch (words[0])
    {
        case 0x10:
        case 0x31: return WriteStatus::written;
        case 0x32: return WriteStatus::crcRejected;
        case 0x33:
        case 0x34: return WriteStatus::refused;
        // An unexpected reply counts as a failed transfer, which makes commitSettings close the
        // connection.
        default: return WriteStatus::usbFailed;
    }
}

namespace
{
WriteResult writeAndRestart (ConfigDevice& device, const Snapshot& reviewed, const SettingsImage& target,
                             std::optional<int> delay, const CancelCheck& cancel, const ProgressCallback& progress,
                             const juce::String& progressText)
{
    // A delay equal to the reviewed one is no write, so on its own it causes no restart.
    const bool delayWrite = delay.has_value() && *delay != reviewed.out2Delay;
    std::uint32_t pages = 0;

    for (int page = 0; page <= 10; ++page)
    {
        const auto wanted = pageOf (target, page);
        const auto reviewedPage = pageOf (reviewed.image, page);

        if (wanted == reviewedPage)
            continue;

        // Asked before the page is re-read, not between that read and the write. Pages written
        // earlier stay written and are reported in the count.
        if (cancel())
            return makeWriteResult (WriteStatus::cancelled, pages);

        PageBytes onDevice {};

        if (! device.readPage (page, onDevice))
            return makeWriteResult (WriteStatus::usbFailed, pages);

        // A tempo changed on the device does not stop the write: the tool's replaces it.
        if (page == 0)
            std::copy_n (reviewedPage.begin() + 14, 2, onDevice.begin() + 14);

        if (onDevice != reviewedPage)
            return makeWriteResult (WriteStatus::changedOnDevice, pages);

        progress (progressText);

        const auto status = device.writePage (page, wanted);

        if (status != WriteStatus::written)
            return makeWriteResult (status, pages);

        // Counted only once accepted. With pages 0 and 2 written and page 5 failing, the result
        // carries 2.
        ++pages;
    }

    if (delayWrite)
    {
        const auto status = SettingsWriteAccess::writeDelay (device, reviewed, *delay, cancel, progress);

        if (status != WriteStatus::written)
            return makeWriteResult (status, pages);

        ++pages;
    }

    // Zero here means that nothing differed, since every failure has already returned. The device
    // keeps running without a restart.
    if (pages == 0)
        return makeWriteResult (WriteStatus::nothingToWrite, 0);

    return makeWriteResult (SettingsWriteAccess::restart (device), pages);
}
}

// Wraps writeAndRestart so that its many early returns share one place for dealing with a failed
// transfer.
WriteResult commitSettings (ConfigDevice& device, const Snapshot& reviewed, const SettingsImage& target,
                            std::optional<int> delay, const CancelCheck& cancel,
                            const ProgressCallback& progress, const juce::String& progressText)
{
    const auto result = writeAndRestart (device, reviewed, target, delay, cancel, progress, progressText);
    // A failed transfer may be a device that left, and one that comes back
    // before the next identification looks just like it: the connection, and
    // with it the generation, ends here, so that whatever is on the bus next is
    // identified as a new unit.
    if (statusOf (result) == WriteStatus::usbFailed)
        device.disconnect();
    return result;
}

// Puts the reviewed tempo into a copy of the current image, so that the whole-image comparison
// ignores bytes 14 and 15. The delay matters only when the transfer carries one; an unknown delay
// then counts as a mismatch.
bool matchesReview (const Snapshot& current, const SessionTransfer& transfer)
{
    if (! settingsUsable (current))
        return false;

    auto image = current.image;
    std::copy_n (transfer.reviewed.image.begin() + 14, 2, image.begin() + 14);

    if (image != transfer.reviewed.image)
        return false;

    return ! transfer.delay.has_value()
           || (current.delayKnown && current.out2Delay == transfer.reviewed.out2Delay);
}

juce::String describeWrite (WriteResult result)
{
    const auto prefix = juce::String (pagesOf (result) > 0 ? "Some settings were saved. " : "");

    switch (statusOf (result))
    {
        case WriteStatus::nothingToWrite: return "Saved values already match. No restart was needed.";
        case WriteStatus::written: return "Settings applied. Restart requested.";
        case WriteStatus::cancelled: return prefix + "Stopped between writes.";
        case WriteStatus::changedOnDevice: return prefix + "Saved values changed before the write. Review and try again.";
        case WriteStatus::crcRejected: return prefix + "The Veko rejected the page CRC.";
        case WriteStatus::refused: return prefix + "The Veko could not save the settings.";
        case WriteStatus::usbFailed: return prefix + "USB communication failed. The last page may have changed.";
        case WriteStatus::restartNotAcknowledged: return prefix + "The Veko did not acknowledge the restart.";
    }

    // Reached only by a number outside the enum, which statusOf would cast without checking.
    return prefix;
}
}
