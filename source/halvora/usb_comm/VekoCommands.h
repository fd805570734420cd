#pragma once

#include "LowLevelUSB.h"

#include <optional>

namespace Halvora
{
// The link to a Veko running its normal firmware: the vendor interface with
// bulk endpoints 0x03 and 0x83. A command is one 32-bit word (command byte in
// the low byte, arguments above it); the first reply word 0x10 acknowledges.
class VekoCommands : public LowLevelUSB
{
public:
    static constexpr std::uint32_t acknowledged = 0x10;

    // With noReconnect the link never opens a device on its own inside the page
    // read and restart, and a link found broken is closed and left closed.
    explicit VekoCommands (bool noReconnect);

    // Opens the link when it is closed; pings it when it is open.
    bool isDeviceConnected();

    // Word 0x31; true when the device acknowledged.
    bool restartToBootloader();

    // Word 0x40 + page × 256; the 4 page words go to the destination only on success.
    bool readEEPROMPage (int page, std::uint32_t* destination);

    // Without a value the query 0x71, with one the delay write.
    // 0 acknowledged, 1 any other reply, 2 not connected or a failed transfer.
    int midiOut2Delay (std::optional<std::int16_t> delay);

    void disconnect();

    bool noReconnect;

private:
    bool connectNow();
};
}
