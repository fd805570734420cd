/*
 * Reads stored click sounds over the normal USB link, and writes or erases them through the
 * bootloader. A read gathers chunks in a local buffer and hands them over once complete. A write
 * re-reads the device, restarts it, proves that the bootloader belongs to the same unit, programs
 * the slots, then restarts and reconnects. Both compare the caller's snapshot generation first, so
 * a choice made for one connection is not applied to another.
 */
#include "config/ClickTransfer.h"

#include <halvora/upgrade/include_halvora_upgrade.h>

#include <algorithm>

namespace VekoConfig
{
namespace
{
// 128 chunks of 64 bytes are 8,192 bytes, the 4,096 16-bit samples of one slot.
constexpr int chunkCount = 128;
constexpr int chunkBytes = 64;
constexpr std::uint32_t soundReadUnsupported = 0x20;

const char* const invalidRequestText = "Choose a valid custom sound slot and a Veko connected by USB.";
}

std::uint32_t changedSounds (const std::array<StoredClick, 4>& a, const std::array<StoredClick, 4>& b)
{
    std::uint32_t mask = 0;

    // Index 0 is slot 1: if slots 1 and 3 differ, the mask is 1 + 4 = 5, as sounds expects it.
    for (size_t slot = 0; slot < 4; ++slot)
        if (a[slot].samples != b[slot].samples)
            mask |= 1u << slot;

    return mask;
}

juce::String ConfigDevice::readCustomClick (const Snapshot& expected, int slot, StoredClick& out, const CancelCheck& cancel)
{
    out = StoredClick {};

    if (slot < 1 || slot > 4)
        return invalidRequestText;

    // disconnect zeroes the generation but leaves the rest of cached, so the generation is what
    // refuses a snapshot from before the link was dropped.
    if (! settingsUsable (cached) || cached.generation != expected.generation)
        return "Connect the intended Veko with firmware 6.5 or newer.";

    std::array<std::int16_t, 4096> samples {};
    const auto fail = [&] {
        out.state = ClickState::readFailed;
        disconnect();
        return juce::String ("Could not read the complete sound from the Veko. Reconnect and try again.");
    };

    for (int chunk = 0; chunk < chunkCount; ++chunk)
    {
        // Asked before the request goes out, so cancelling leaves no answer unread and the link
        // can stay open.
        if (cancel())
            return "Sound read cancelled.";

        if (! vekoCommands.connected || vekoCommands.handle == nullptr)
            return fail();

        // Slot from bit 8, chunk from bit 16: slot 2, chunk 5 gives 0x50260.
        std::uint32_t request = 0x60u + static_cast<std::uint32_t> (slot) * 0x100u
                                + static_cast<std::uint32_t> (chunk) * 0x10000u;

        if (vekoCommands.sendOrReceiveData (&request, 1, Halvora::LowLevelUSB::transmit_action::send) != 0)
            return fail();

        // The answer is either a chunk of samples or a 4-byte status word, so
        // its length decides: no exact-length transfer here.
        std::array<std::uint8_t, chunkBytes> answer {};
        int received = 0;
        vekoCommands.lastLibusbCode = libusb_bulk_transfer (vekoCommands.handle, vekoCommands.inEndpoint,
                                                            answer.data(), chunkBytes, &received,
                                                            Halvora::LowLevelUSB::transferTimeoutMs);
        if (vekoCommands.lastLibusbCode != 0)
            return fail();

        if (received == chunkBytes)
        {
            // Samples arrive low byte first: 0x34 0x12 becomes 0x1234. Chunk 127 fills indexes
            // 4064 to 4095.
            for (int i = 0; i < chunkBytes / 2; ++i)
                samples[static_cast<size_t> (chunk * 32 + i)] = static_cast<std::int16_t> (answer[2 * i] | (answer[2 * i + 1] << 8));
            continue;
        }

        // The top byte is widened before its shift, since as an int it could reach the sign bit.
        const auto status = static_cast<std::uint32_t> (answer[0] | answer[1] << 8 | answer[2] << 16)
                            | static_cast<std::uint32_t> (answer[3]) << 24;

        // A clear refusal is no broken link, so the connection is kept.
        if (received == 4 && status == soundReadUnsupported)
        {
            out.state = ClickState::readNotSupported;
            return "This firmware cannot read stored sounds. Use Upgrade firmware in this tool.";
        }

        return fail();
    }

    out.samples = samples;
    out.state = clickStateOf (samples);
    return {};
}

bool ConfigDevice::bootloaderIsUnit (const Snapshot& expected)
{
    auto& link = bootloaderComm.link;

    if (link.matchingInterfaceCount >= 2 || link.LL_portPath() != expected.portPath)
        return false;

    const auto serial = link.LL_serialNumber();

    // A missing serial number is accepted for model 1 alone, where port path, model and firmware
    // must be enough.
    if (serial.isEmpty() ? expected.model != 1 : serial != expected.serialNumber)
        return false;

    std::uint16_t model = 0, firmware = 0;

    return bootloaderComm.getVersionOrID (Halvora::BootloaderComm::BL_GetDeviceID, model) == 0
           && model == expected.model
           && bootloaderComm.getVersionOrID (Halvora::BootloaderComm::BL_GetVersion, firmware) == 0
           && firmware == expected.firmware;
}

juce::String ConfigDevice::sounds (const Snapshot& expected, int mode, Halvora::AudioClickProcessor& processor,
                                   const CancelCheck& cancel, const ProgressCallback& progress,
                                   const std::array<StoredClick, 4>* restore, std::uint32_t mask)
{
    // Without slot data only the erase makes sense: anything else would write
    // a buffer nobody loaded into every slot.
    if ((restore == nullptr && mode != eraseAllSlots) || expected.portPath.isEmpty())
        return invalidRequestText;

    // Everything below checks against the device as read now, never against
    // what the caller believes it is.
    Snapshot device;

    // The fresh read also leaves the normal link open, which the restart below needs.
    if (! read (device) || ! settingsUsable (device) || device.generation != expected.generation)
        return "The device connection changed. Review the sound operation again.";

    if (cancel())
        return "Sound operation cancelled.";

    progress ("Restarting in sound upload mode...");

    if (! vekoCommands.restartToBootloader())
    {
        disconnect();
        return "The Veko did not acknowledge the restart to sound upload mode.";
    }

    // From here the cached generation is 0, so device carries the identity for the bootloader
    // check and the reconnect.
    disconnect();

    bool bootloaderAnswered = false;

    for (int poll = 0; poll < restartPolls() && ! bootloaderAnswered; ++poll)
    {
        juce::Thread::sleep (restartPollMs);
        bootloaderAnswered = bootloaderComm.isDeviceConnected() == Halvora::BootloaderComm::success;
    }

    // Nothing has been programmed yet, so an unproven unit keeps its sounds.
    if (! bootloaderAnswered || ! bootloaderIsUnit (device))
    {
        bootloaderComm.disconnect();
        return "Could not verify the Veko in sound upload mode. Reconnect it before trying again.";
    }

    // Without restore the loop does not reload the buffer, so this one empty sound serves all four
    // slots.
    if (mode == eraseAllSlots)
        processor.loadEmptyFile();

    int count = 0;
    juce::String slotError;

    for (int slot = 1; slot <= 4; ++slot)
    {
        // The check on entry makes sure the buffer was loaded just above or here.
        if (restore != nullptr)
        {
            // Mask 5 writes slots 1 and 3; skipped slots do not count in the summary.
            if ((mask & (1u << (slot - 1))) == 0)
                continue;

            processor.loadRawSamples ((*restore)[static_cast<size_t> (slot - 1)].samples);
        }

        slotError = Halvora::programCustomSound (
            bootloaderComm, slot,
            [&processor] (int page, Halvora::BootloaderComm::PageWords& words) { Halvora::fillCustomSoundPage (processor, page, words); },
            cancel,
            [&progress, slot] (int pagesDone) { progress ("U." + juce::String (slot) + "  |  " + juce::String (pagesDone) + " of 8 pages"); });

        // Leaving the loop and not the function lets the code below restart the unit out of the
        // bootloader after a failed slot.
        if (slotError.isNotEmpty())
            break;

        ++count;
    }

    progress ("Restarting and refreshing saved settings...");

    Halvora::BootloaderComm::BL_Response reply {};
    const bool restarted = bootloaderComm.sendSimpleCommand (Halvora::BootloaderComm::BL_StartApplication, reply) == 0
                           && reply == Halvora::BootloaderComm::BL_Done;
    bootloaderComm.disconnect();

    const auto summary = juce::String (count)
                         + (mode == eraseAllSlots ? " of 4 custom sound slots cleared. " : " of 4 custom sound slots restored. ");

    // An empty text needs a confirmed restart, the same unit back and no slot error.
    if (restarted && reconnect (device))
        return slotError.isEmpty() ? juce::String() : summary + slotError;

    // The count is reported even now, since those slots were already written.
    return summary + slotError + " Could not verify the normal-mode reconnect.";
}
}
