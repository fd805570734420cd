/*
 * Simulates a device at packet level: host packets go in, and replies queue up for the caller to
 * collect. receive unpacks little-endian words, looks for an armed fault, then hands the command
 * to runNormal or runBootloader according to the current mode. The handlers change settings memory
 * and flash, but a restart is merely marked on the last reply packet; boot is a separate call.
 * boot copies stored values into the running ones, so a write shows there after the next start. In
 * the bootloader a flash page must be staged, completed and verified, in that order, before it can
 * be programmed.
 */
#include "VekoFirmware.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace VirtualVeko
{
namespace
{
// One bit for each of the 17 staging chunks, commands 0x70 to 0x80; 0x81 compares against this to
// see that none is absent.
constexpr std::uint32_t allChunks = (1u << 17) - 1;

// Puts the value in the low half and its complement in the high half, so the host can check it: 16
// (0x0010) becomes 0xFFEF0010.
std::uint32_t valueReply (std::uint16_t value)
{
    return value | (std::uint32_t) (std::uint16_t) ~value << 16;
}

// Writes the low byte first by shifting, so the result does not depend on the host's byte order.
// It mirrors the unpacking in receive.
std::vector<std::uint8_t> toBytes (const std::vector<std::uint32_t>& words)
{
    std::vector<std::uint8_t> bytes;

    for (auto word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((std::uint8_t) (word >> (8 * i)));

    return bytes;
}
}

std::uint32_t deviceCrc (std::span<const std::uint32_t> words)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve (words.size() * 4);

    for (auto word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((std::uint8_t) (word >> (8 * i)));

    // zlib inverts its result at the end; inverting again gives the JAMCRC form. No words at all
    // give 0xFFFFFFFF.
    return ~(std::uint32_t) crc32 (0, bytes.data(), (uInt) bytes.size());
}

Firmware::Firmware (const Profile& profile)
    : identity (profile),
      storedVersion (profile.firmware)
{
    // The fill covers the whole of page 11, and storeDelay then overwrites its first two bytes, so
    // this must come before it.
    std::fill (eeprom.begin() + 176, eeprom.end(), 0xFF);
    storeSettings (profile.settings);
    storeDelay (profile.out2Delay);

    // Pages from firstClickPage up start as all ones, the same state that bootloader command 0x20
    // leaves behind. A slot without samples stays that way.
    for (int page = 0; page < flashPageCount; ++page)
        flash[(size_t) page].fill (page < firstClickPage ? 0u : 0xFFFFFFFFu);

    for (int slot = 0; slot < 4; ++slot)
    {
        if (! profile.clicks[(size_t) slot].has_value())
            continue;

        const auto& samples = *profile.clicks[(size_t) slot];

        // Each slot takes 8 pages of 256 words, two samples to a word with the earlier one in the
        // low half. Slot 1, word 300 lands in page 96 + 8 + 1 = 105 at word 44 and holds samples
        // 600 and 601. Four slots end exactly at page 127.
        for (int word = 0; word < 8 * 256; ++word)
            flash[(size_t) (firstClickPage + 8 * slot + word / 256)][(size_t) (word % 256)] = (std::uint16_t) samples[(size_t) (2 * word)] | (std::uint32_t) (std::uint16_t) samples[(size_t) (2 * word + 1)] << 16;
    }
}

SettingsImage Firmware::storedSettings() const
{
    SettingsImage image {};
    std::copy (eeprom.begin(), eeprom.begin() + 176, image.begin());
    return image;
}

std::int16_t Firmware::storedDelay() const
{
    return (std::int16_t) (eeprom[176] | eeprom[177] << 8);
}

void Firmware::storeSettings (const SettingsImage& image)
{
    std::copy (image.begin(), image.end(), eeprom.begin());
}

// Page 11 starts with the MIDI Out 2 delay, a signed 16-bit little-endian value.
void Firmware::storeDelay (std::int16_t delay)
{
    eeprom[176] = (std::uint8_t) delay;
    eeprom[177] = (std::uint8_t) ((std::uint16_t) delay >> 8);
}

// Byte 25 is byte 9 of page 1. Command 0x50 refuses to change it, so a page write cannot switch
// delay support on or off.
bool Firmware::delaySupported() const
{
    return eeprom[25] == 5;
}

void Firmware::boot (Mode requested)
{
    // A stored version of 0xFFFF, left by bootloader command 0x21, overrides the requested mode
    // until 0x27 stores another version.
    currentMode = storedVersion == 0xFFFF ? Mode::bootloader : requested;
    runningVersion = storedVersion;
    activeSettings = storedSettings();
    activeDelay = storedDelay();
    // Replies and staging belong to one run and are dropped here. Armed faults and
    // commandsReceived are left alone, because Fault::atExchange counts across restarts.
    replies.clear();
    vanishWhileHostWaits = false;
    lastCommandLost = false;
    staging.fill (0);
    stagedChunks = 0;
    stagedComplete = false;
    stagedVerified = false;
}

std::optional<std::uint8_t> Firmware::commandByte (const std::vector<std::uint32_t>& words) const
{
    if (words.empty())
        return std::nullopt;

    if (currentMode == Mode::normal)
        return (std::uint8_t) words[0];

    return (std::uint8_t) (words[0] >> 8);
}

void Firmware::arm (Fault fault)
{
    // Turns the relative index into an absolute one. receive numbers a command with the value
    // before its increment, so index 0 after 41 received commands becomes 41 and hits the next
    // one.
    if (fault.exchange.has_value())
        fault.exchange = *fault.exchange + commandsReceived;

    faults.push_back (fault);
}

// Returns the first fault that fits and uses up one of its hits. The pointer goes into the faults
// vector, so the caller must copy the fault before erasing or adding entries.
Fault* Firmware::matchingFault (std::optional<std::uint8_t> command, int exchange)
{
    for (auto& fault : faults)
    {
        if (fault.count == 0)
            continue;

        if (fault.exchange.has_value() && *fault.exchange != exchange)
            continue;

        if (fault.mode.has_value() && *fault.mode != currentMode)
            continue;

        // An empty command, as passed for a packet with a broken length, does not equal a fault's
        // command byte; such a packet can be hit only by faults that name no command.
        if (fault.command.has_value() && fault.command != command)
            continue;

        // Reached only after the other conditions fit, so skip counts matching commands. A fault
        // that lets this command through still leaves it open to later faults in the list.
        if (fault.skip > 0)
        {
            --fault.skip;
            continue;
        }

        // A negative count is not decremented, so the fault stays armed for good.
        if (fault.count > 0)
            --fault.count;

        return &fault;
    }

    return nullptr;
}

void Firmware::receive (std::span<const std::uint8_t> packet)
{
    // An empty packet is not counted as a command and leaves lastCommandLost as it was.
    if (packet.empty())
        return;

    std::vector<std::uint32_t> words;

    // Stops before an incomplete last word; whole then records that bytes were left over, and the
    // packet is refused instead of run.
    for (size_t i = 0; i + 4 <= packet.size(); i += 4)
        words.push_back ((std::uint32_t) packet[i] | (std::uint32_t) packet[i + 1] << 8
                         | (std::uint32_t) packet[i + 2] << 16 | (std::uint32_t) packet[i + 3] << 24);

    const bool whole = packet.size() % 4 == 0;
    const int exchange = commandsReceived++;
    lastCommandLost = false;
    std::optional<Fault> fault;

    if (auto* matched = matchingFault (whole ? commandByte (words) : std::nullopt, exchange))
        fault = *matched;

    // Spent faults go before the command is handled. The copy taken above keeps the matched one
    // usable even if it was just erased.
    std::erase_if (faults, [] (const Fault& f) { return f.count == 0; });

    if (fault.has_value())
    {
        // The first three kinds return before the command runs, so memory, flash and staging stay
        // unchanged. The other three let it run and take effect, and only spoil the reply or the
        // departure afterwards.
        switch (fault->kind)
        {
            case FaultKind::silence:
                lastCommandLost = true;
                return;

            case FaultKind::replyWord:
                replies.push_back ({ toBytes ({ fault->word }) });
                return;

            case FaultKind::unplugInFlight:
                vanishWhileHostWaits = true;
                return;

            case FaultKind::shortReply:
            case FaultKind::badComplement:
            case FaultKind::unplugAfterReply:
                break;
        }
    }

    Execution execution;

    if (! whole)
        execution.reply = { currentMode == Mode::normal ? normalNotUnderstood : bootloaderRefusal };
    else
        execution = currentMode == Mode::normal ? runNormal (words) : runBootloader (words);

    auto bytes = execution.rawReply.empty() ? toBytes (execution.reply) : execution.rawReply;
    auto departure = execution.departure;

    if (fault.has_value())
    {
        if (fault->kind == FaultKind::shortReply && bytes.size() >= 2)
            bytes.resize (bytes.size() - 2);
        else if (fault->kind == FaultKind::badComplement && bytes.size() >= 4)
            bytes[2] = bytes[3] = 0;
        else if (fault->kind == FaultKind::unplugAfterReply)
            departure = Departure::unplug;
    }

    // The reply leaves in packets of at most maxPacketSize bytes; the departure
    // rides on the last one.
    for (size_t offset = 0; offset < bytes.size() || offset == 0; offset += maxPacketSize)
    {
        const auto end = std::min (bytes.size(), offset + (size_t) maxPacketSize);
        ReplyPacket reply { { bytes.begin() + (std::ptrdiff_t) offset, bytes.begin() + (std::ptrdiff_t) end } };

        if (end == bytes.size())
            reply.departure = departure;

        replies.push_back (std::move (reply));

        if (end == bytes.size())
            break;
    }
}

Firmware::Execution Firmware::runNormal (const std::vector<std::uint32_t>& words)
{
    const auto word = words[0];
    const auto single = words.size() == 1;
    Execution result;
    // Each case replaces this answer only once its checks pass, so a wrong word count or an
    // argument out of range falls through to "not understood".
    result.reply = { normalNotUnderstood };

    switch (word & 0xFF)
    {
        case 0x10:
            if (single)
                result.reply = { normalAck };
            break;

        case 0x20:
            // Reports the version taken at boot, which can differ from storedVersion; bootloader
            // command 0x11 reports the stored one.
            if (single)
                result.reply = { normalAck, identity.model | (std::uint32_t) runningVersion << 16 };
            break;

        case 0x30:
        case 0x31:
            if (single)
            {
                result.reply = { normalAck };
                result.departure = (word & 0xFF) == 0x30 ? Departure::restartNormal : Departure::restartBootloader;
            }
            break;

        case 0x40:
        {
            // Takes all 24 upper bits, so stray bits above the page number make it too large and
            // the read is refused.
            const auto page = word >> 8;

            if (single && page < 12)
            {
                result.reply = { normalAck };

                for (size_t i = 0; i < 4; ++i)
                {
                    std::uint32_t value = 0;
                    std::memcpy (&value, eeprom.data() + page * 16 + i * 4, 4);
                    result.reply.push_back (value);
                }
            }
            break;
        }

        case 0x50:
        {
            const auto page = word >> 8;

            // The command word, four words of data and their CRC. The CRC does not cover the
            // command word with the page number.
            if (words.size() != 6)
                break;

            // Page 11 holds the delay and can be read with 0x40, but is written through 0x71
            // instead.
            if (page > 10)
            {
                result.reply = { pageRefused };
                break;
            }

            if (deviceCrc (std::span (words).subspan (1, 4)) != words[5])
            {
                result.reply = { pageCrcRejected };
                break;
            }

            std::array<std::uint8_t, 16> data {};
            std::memcpy (data.data(), words.data() + 1, 16);

            if (page == 1 && data[9] != eeprom[25])
            {
                result.reply = { formatChangeRefused };
                break;
            }

            std::copy (data.begin(), data.end(), eeprom.begin() + page * 16);
            result.reply = { normalAck };
            break;
        }

        case 0x60:
        {
            // Slots count from 1 here but from 0 in flash. With 16 words to a chunk, 128 chunks
            // make up one slot: slot 2, chunk 35 is page 96 + 8 + 2 = 106, words 48 to 63.
            const auto slot = (word >> 8) & 0xFF;
            const auto chunk = word >> 16;

            if (! single)
                break;

            if (! identity.readsStoredSounds)
            {
                result.reply = { soundReadUnsupported };
                break;
            }

            if (slot < 1 || slot > 4 || chunk > 127)
                break;

            const auto& page = flash[(size_t) (firstClickPage + 8 * (slot - 1) + chunk / 16)];
            std::vector<std::uint32_t> chunkWords (page.begin() + (chunk % 16) * 16, page.begin() + (chunk % 16) * 16 + 16);
            // The samples go out as 64 bare bytes with no acknowledgement word in front, unlike
            // the 0x40 reply.
            result.rawReply = toBytes (chunkWords);
            break;
        }

        case 0x71:
        {
            if (! single || ! delaySupported())
                break;

            // The bare word changes nothing; its acknowledgement shows that the delay is
            // supported.
            if (word == 0x71)
            {
                result.reply = { normalAck };
            }
            else if ((word >> 24) == 0x01)
            {
                // The delay sits in bits 8 to 23, and the cast drops the 0x01 above it: 0x01FF9C71
                // gives 0xFF9C, which is -100. The new value goes to EEPROM, while activeDelay
                // keeps the old one until boot.
                const auto delay = (std::int16_t) (std::uint16_t) (word >> 8);

                if (delay >= -999 && delay <= 999)
                {
                    storeDelay (delay);
                    result.reply = { normalAck };
                }
            }
            break;
        }

        default:
            break;
    }

    return result;
}

Firmware::Execution Firmware::runBootloader (const std::vector<std::uint32_t>& words)
{
    const auto commandWord = words[0];
    const auto command = (commandWord >> 8) & 0xFF;
    Execution result;
    result.reply = { bootloaderRefusal };

    // Two fixed bytes surround the command byte, and the top byte is its complement. Command 0x10
    // is therefore framed as 0xEF5A10A5.
    const bool framed = (commandWord & 0xFF) == 0xA5 && ((commandWord >> 16) & 0xFF) == 0x5A
                        && (commandWord >> 24) == 0xFF - command;

    if (! framed)
        return result;

    // Arguments follow the command word, then the complement of each.
    const auto hasArguments = [&words] (size_t count) {
        if (words.size() != 1 + 2 * count)
            return false;

        for (size_t i = 0; i < count; ++i)
            if (words[1 + count + i] != ~words[1 + i])
                return false;

        return true;
    };

    const auto done = [&result] { result.reply = { 0xC0 }; };

    if (command >= 0x70 && command <= 0x80)
    {
        if (words.size() == 16)
        {
            const auto chunk = command - 0x70;

            // Chunk 0 begins a new page by forgetting which chunks arrived, so it has to be sent
            // first; sent later, it would discard the marks of the others.
            if (chunk == 0)
                stagedChunks = 0;

            // 17 chunks of 15 words fill staging words 0 to 254. The last word, 255, comes with
            // command 0x81.
            std::copy (words.begin() + 1, words.end(), staging.begin() + chunk * 15);
            stagedChunks |= 1u << chunk;
            // New data voids an earlier completion and CRC check, so 0x37 cannot program a page
            // that changed after it was verified.
            stagedComplete = stagedVerified = false;
            result.reply = { 0xC1 };
        }
        return result;
    }

    switch (command)
    {
        case 0x01:
            if (hasArguments (0))
            {
                done();
                result.departure = Departure::restartNormal;
            }
            break;

        case 0x10:
            if (hasArguments (0))
                result.reply = { valueReply (identity.model) };
            break;

        case 0x11:
            if (hasArguments (0))
                result.reply = { valueReply (storedVersion) };
            break;

        case 0x20:
            if (hasArguments (1) && words[1] < (std::uint32_t) flashPageCount)
            {
                flash[words[1]].fill (0xFFFFFFFFu);
                done();
            }
            break;

        case 0x21:
            if (hasArguments (0))
            {
                storedVersion = 0xFFFF;
                done();
            }
            break;

        case 0x27:
            if (hasArguments (1) && words[1] <= 0xFFFF)
            {
                storedVersion = (std::uint16_t) words[1];
                done();
            }
            break;

        case 0x30:
            if (hasArguments (1))
            {
                // The CRC covers all 256 staged words. A mismatch withdraws the permission that
                // 0x37 needs.
                stagedVerified = stagedComplete && deviceCrc (staging) == words[1];
                result.reply = { stagedVerified ? 0xC7u : 0xD7u };
            }
            break;

        case 0x37:
        {
            // Bit 31 of the page word is a flag of the firmware file, not part of the page number.
            const auto page = words.size() > 1 ? words[1] & 0x7FFFFFFFu : 0;

            if (hasArguments (1) && stagedVerified && page < (std::uint32_t) flashPageCount)
            {
                flash[page] = staging;
                programmedPageWords.push_back (words[1]);
                done();
            }
            break;
        }

        case 0x38:
            if (hasArguments (4))
            {
                // The four words are just kept; 0x37 copies the staged page into flash as it was
                // received.
                std::copy (words.begin() + 1, words.begin() + 5, initVector.begin());
                done();
            }
            break;

        case 0x81:
            if (words.size() == 2)
            {
                staging[255] = words[1];
                // Acknowledged only if all 17 chunks came since the last chunk 0. Otherwise the
                // word is still stored, but the reply stays a refusal.
                stagedComplete = stagedChunks == allChunks;
                stagedVerified = false;

                if (stagedComplete)
                    done();
            }
            break;

        default:
            break;
    }

    return result;
}
}
