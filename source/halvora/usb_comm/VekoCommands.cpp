/*
 * Runs each command as one word sent and a reply read, over the link that LowLevelUSB opens.
 * connectNow sets the connected flag once the interface is claimed, and the commands test it
 * first. Depending on noReconnect, a closed link is reopened or the call fails.
 */
#include "VekoCommands.h"

namespace Halvora
{
VekoCommands::VekoCommands (bool noReconnectPolicy)
    : LowLevelUSB (-1, false, 0x03, 0x83),
      noReconnect (noReconnectPolicy)
{
}

bool VekoCommands::connectNow()
{
    if (LL_connect() != 0)
        return false;

    connected = true;
    return true;
}

bool VekoCommands::isDeviceConnected()
{
    if (libusbUnavailable)
        return false;

    if (! connected)
        return connectNow();

    if (! refreshDeviceCounts() && noReconnect)
    {
        dropLink();
        return false;
    }

    std::uint32_t word = 0x10;

    // The buffer already holds 0x10, the same value as the acknowledgement, so the comparison
    // means something only after the receive has succeeded.
    if (sendOrReceiveData (&word, 1, transmit_action::send) == 0
        && sendOrReceiveData (&word, 1, transmit_action::receive) == 0
        && word == acknowledged)
        return true;

    dropLink();

    if (noReconnect)
        return false;

    return connectNow();
}

bool VekoCommands::restartToBootloader()
{
    if (! connected)
    {
        if (noReconnect || libusbUnavailable || ! connectNow())
            return false;
    }

    std::uint32_t word = 0x31;

    return sendOrReceiveData (&word, 1, transmit_action::send) == 0
           && sendOrReceiveData (&word, 1, transmit_action::receive) == 0
           && word == acknowledged;
}

bool VekoCommands::readEEPROMPage (int page, std::uint32_t* destination)
{
    if (! connected)
    {
        if (noReconnect || ! isDeviceConnected())
            return false;
    }

    // Page 2 gives 0x240. The reply overwrites this buffer: the acknowledgement in word 0, the
    // page in words 1 to 4.
    std::uint32_t words[5] { 0x40u + (std::uint32_t) page * 256u };

    if (sendOrReceiveData (words, 1, transmit_action::send) != 0
        || sendOrReceiveData (words, 5, transmit_action::receive) != 0
        || words[0] != acknowledged)
        return false;

    std::copy (words + 1, words + 5, destination);
    return true;
}

int VekoCommands::midiOut2Delay (std::optional<std::int16_t> delay)
{
    if (! connected)
        return 2;

    // Bit 24 separates writing a delay of 0 from the query. The 16-bit cast stops a negative delay
    // from spilling into it: -1 gives 0x01FFFF71.
    std::uint32_t word = delay.has_value() ? 0x01000071u + (std::uint32_t) (std::uint16_t) *delay * 256u
                                           : 0x71u;

    if (sendOrReceiveData (&word, 1, transmit_action::send) != 0
        || sendOrReceiveData (&word, 1, transmit_action::receive) != 0)
    {
        dropLink();
        return 2;
    }

    return word == acknowledged ? 0 : 1;
}

void VekoCommands::disconnect()
{
    if (connected)
        dropLink();

    connected = false;
}
}
