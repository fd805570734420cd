/*
 * Packs a click's samples into flash pages and writes them through the bootloader, page by page:
 * fill, stage with CRC, program. The first page that fails ends the transfer, with the earlier
 * pages already programmed.
 */
#include "CustomSoundProgramming.h"

namespace Halvora
{
void fillCustomSoundPage (const AudioClickProcessor& sound, int pageIndex, BootloaderComm::PageWords& words)
{
    const auto* first = sound.samples.get() + pageIndex * 2 * BootloaderComm::pageWordCount;

    // Going through 16 unsigned bits keeps a negative sample's sign out of the other half: -1
    // gives 0x0000FFFF, not 0xFFFFFFFF.
    for (int i = 0; i < BootloaderComm::pageWordCount; ++i)
        words[(size_t) i] = (std::uint32_t) (std::uint16_t) first[2 * i]
                            | (std::uint32_t) (std::uint16_t) first[2 * i + 1] << 16;
}

juce::String programCustomSound (BootloaderComm& comm,
                                 CustomAudioClick slot,
                                 const SoundPageFiller& fillPage,
                                 const std::function<bool()>& shouldCancel,
                                 const std::function<void (int pagesDone)>& progress)
{
    if (slot < 1 || slot > 4)
        return "Invalid custom sound slot.";

    if (! fillPage || ! shouldCancel || ! progress)
        return "Custom sound transfer could not start.";

    // Slot 3 starts at 96 + 8 * 2 = 112 and ends at page 119.
    const int firstPage = firstCustomSoundPage + pagesPerCustomSound * (slot - 1);

    for (int i = 0; i < pagesPerCustomSound; ++i)
    {
        const int page = firstPage + i;

        // Asked just once per page, before staging, so a page once begun is also programmed unless
        // it fails.
        if (shouldCancel())
            return "Custom sound transfer stopped between pages.";

        BootloaderComm::PageWords words {};
        fillPage (i, words);
        const auto crc = CRC32::calculate (words);

        juce::String error;
        auto answer = sendPageAndCheckCRC (comm, words, crc, error);

        // A mismatch earns one resend of the same words; other answers go straight to the check
        // below.
        if (answer == BootloaderComm::BL_CRCMismatch)
            answer = sendPageAndCheckCRC (comm, words, crc, error);

        if (answer != BootloaderComm::BL_CRCMatch)
            return "Could not stage sound page " + juce::String (page) + ". " + error;

        auto result = BootloaderComm::success;
        // Success needs both a completed transfer and the reply BL_Done. The result lives outside
        // the lambda for the failure text.
        const bool programmed = tryOperation3Times (comm, "program sound page", [&] {
            auto reply = BootloaderComm::BL_NoResponse;
            result = comm.sendCommandWithArguments (BootloaderComm::BL_ProgramPage, { (std::uint32_t) page }, reply);
            return result == BootloaderComm::success && reply == BootloaderComm::BL_Done;
        });

        if (! programmed)
            return "Sound page " + juce::String (page) + " may be incomplete. " + getErrorMsgForResult (comm, result);

        progress (i + 1);
    }

    return {};
}
}
