/*
 * Checks reading stored sounds slot by slot, and restoring or erasing them through the bootloader,
 * against a simulated device. Two tables drive most of it: a row shapes the device profile, arms
 * faults after a first successful read, and names the message and end state to expect. The tests
 * then compare the returned text with the logged commands, the connection's generation and, for
 * transfers, the content of all four slots. Setup order matters, since faults and log clearing
 * must come after that first read. Separate tests cover refused snapshots, the comparison of sound
 * sets and a device that vanishes on its way back.
 */
#include "ConfigTestSupport.h"

#include <config/ClickTransfer.h>
#include <support/TestEnvironment.h>

#include <functional>

namespace VekoDeviceTest
{
namespace
{
using VekoConfig::ClickState;
using VekoConfig::Snapshot;
using VekoConfig::StoredClick;
using VirtualVeko::ClickSamples;
using VirtualVeko::Fault;
using VirtualVeko::FaultKind;
using VirtualVeko::Mode;
using VirtualVeko::Profile;

const juce::String invalidText = "Choose a valid custom sound slot and a Veko connected by USB.";
const juce::String readFailedText = "Could not read the complete sound from the Veko. Reconnect and try again.";

ClickSamples pattern (int seed)
{
    ClickSamples samples {};
    // The remainder keeps values between -15000 and 14999 for the non-negative seeds used here.
    // Seed 1 starts at 1000 - 15000 = -14000 and seed 11 at -4000, so a sound stored in the wrong
    // slot shows up in a comparison.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t> ((static_cast<int> (i) * (seed + 3) + seed * 1000) % 30000 - 15000);
    return samples;
}

ClickSamples filled (std::int16_t value)
{
    ClickSamples samples {};
    samples.fill (value);
    return samples;
}

// A sample of -1 has all bits set, which a read must report as empty, while all zeros counts as
// silent. Keep this above the tables: readCases copies it during static initialisation, which
// follows the order of definition.
const ClickSamples erased = filled (-1);

// The bootloader command bytes the host sent, in order.
std::vector<std::uint32_t> bootloaderCommands (const std::vector<VirtualVeko::Transfer>& log)
{
    std::vector<std::uint32_t> commands;
    // In bootloader mode the command is the second lowest byte of the first word, so 0x3700 gives
    // 0x37. The normal-mode checks below look at the lowest byte instead, hence the filter on
    // mode.
    for (auto& t : log)
        if (t.kind == VirtualVeko::Transfer::Kind::bulkOut && t.mode == Mode::bootloader)
            commands.push_back ((t.word (0) >> 8) & 0xFF);
    return commands;
}

bool contains (const std::vector<std::uint32_t>& words, std::uint32_t word)
{
    return std::find (words.begin(), words.end(), word) != words.end();
}

//==============================================================================
struct ReadCase
{
    // Becomes part of the GoogleTest name, so it must be unique in the table and hold no spaces or
    // punctuation.
    const char* name;
    std::function<void (Profile&)> profile;
    std::vector<Fault> faults;
    int slot;
    int cancelAfterChunks; // -1: never
    juce::String message;
    ClickState state;
    std::optional<ClickSamples> samples; // none: all zero
    // How many 0x60 requests may be sent, counting the one that fails.
    long requests;
    // True if the connection must stay open with its generation unchanged, as after a cancel or a
    // refused slot.
    bool keepsGeneration;
};

ClickSamples oneSample()
{
    auto samples = filled (0);
    // One non-zero sample far from either end is enough to make a sound custom, so the state can't
    // be judged from the first samples alone.
    samples[2049] = 7;
    return samples;
}

// The last argument of normalFault is the number of requests that pass first: with 3, three chunks
// succeed and the fourth fails, so four requests are expected. A firmware that cannot read sounds
// costs one request and keeps the link, because the device did answer. Slots 0 and 5 lie just
// outside the valid range and must cause no request.
const ReadCase readCases[] = {
    { "Erased", nullptr, {}, 1, -1, "", ClickState::empty, erased, 128, true },
    { "Silent", [] (Profile& p) { p.clicks[1] = filled (0); }, {}, 2, -1, "", ClickState::silent, filled (0), 128, true },
    { "OneSampleMakesItCustom", [] (Profile& p) { p.clicks[2] = oneSample(); }, {}, 3, -1, "", ClickState::custom, oneSample(), 128, true },
    { "Custom", [] (Profile& p) { p.clicks[3] = pattern (4); }, {}, 4, -1, "", ClickState::custom, pattern (4), 128, true },
    { "FirmwareCannotRead", [] (Profile& p) { p.readsStoredSounds = false; }, {}, 1, -1, "This firmware cannot read stored sounds. Use Upgrade firmware in this tool.", ClickState::readNotSupported, std::nullopt, 1, true },
    { "OtherStatusWord", nullptr, { normalReply (0x60, 0x11) }, 1, -1, readFailedText, ClickState::readFailed, std::nullopt, 1, false },
    { "ShortChunk", nullptr, { normalFault (FaultKind::shortReply, 0x60, 3) }, 1, -1, readFailedText, ClickState::readFailed, std::nullopt, 4, false },
    { "TimeOutAtChunk5", nullptr, { normalFault (FaultKind::silence, 0x60, 5) }, 1, -1, readFailedText, ClickState::readFailed, std::nullopt, 6, false },
    { "UnplugAtChunk7", nullptr, { normalFault (FaultKind::unplugInFlight, 0x60, 7) }, 1, -1, readFailedText, ClickState::readFailed, std::nullopt, 8, false },
    { "CancelledAfter10Chunks", [] (Profile& p) { p.clicks[0] = pattern (1); }, {}, 1, 10, "Sound read cancelled.", ClickState::notRead, std::nullopt, 10, true },
    { "SlotZero", nullptr, {}, 0, -1, invalidText, ClickState::notRead, std::nullopt, 0, true },
    { "SlotFive", nullptr, {}, 5, -1, invalidText, ClickState::notRead, std::nullopt, 0, true },
};

class ReadClickTable : public ConfigDeviceTest, public ::testing::WithParamInterface<ReadCase>
{};

TEST_P (ReadClickTable, ReadsOneSlotChunkByChunk)
{
    const auto& row = GetParam();
    auto profile = configProfile();
    if (row.profile)
        row.profile (profile);
    auto& veko = bed.addDevice (profile);
    const auto device = readDevice();
    // Faults are armed after the first read, which has to succeed to give a usable snapshot.
    for (auto& f : row.faults)
        veko.injectFault (f);
    bed.clearLog();

    int checks = 0;
    StoredClick out;
    // Starts with stale content, so that rows expecting zeros and another state prove that the
    // call resets its output even when it refuses or fails.
    out.samples.fill (5);
    out.state = ClickState::custom;

    // The callback lets the given number of checks pass and then cancels. With 10 it answers false
    // ten times and true on the eleventh, which must leave exactly ten requests sent.
    const auto message = connection.readCustomClick (device, row.slot, out, [&] { return row.cancelAfterChunks >= 0 && checks++ >= row.cancelAfterChunks; });

    EXPECT_EQ (message, row.message);
    EXPECT_EQ (out.state, row.state);
    EXPECT_EQ (out.samples, row.samples.value_or (filled (0)));

    const auto sent = sentCommands();
    EXPECT_EQ (std::count_if (sent.begin(), sent.end(), [] (auto w) { return (w & 0xFF) == 0x60; }), row.requests);
    // Nothing but sound requests may go out, so the read must not fetch settings again.
    EXPECT_EQ (std::count_if (sent.begin(), sent.end(), [] (auto w) { return (w & 0xFF) != 0x60; }), 0);

    if (! sent.empty())
    {
        // The request word holds 0x60 in the low byte, the slot in the next and the chunk from bit
        // 16 up. Slot 3 starts with 0x360, and its last chunk, 127, is 0x7F0360.
        EXPECT_EQ (sent.front(), 0x60u + static_cast<std::uint32_t> (row.slot) * 0x100u);
    }
    if (row.requests == 128)
    {
        EXPECT_EQ (sent.back(), 0x60u + static_cast<std::uint32_t> (row.slot) * 0x100u + 127u * 0x10000u);
    }

    // A failure closes the link and forgets the generation; anything else keeps both.
    EXPECT_EQ (connection.getGeneration(), row.keepsGeneration ? device.generation : 0u);
    std::array<std::uint8_t, 16> page {};
    EXPECT_EQ (connection.readPage (0, page), row.keepsGeneration);
}

INSTANTIATE_TEST_SUITE_P (Config, ReadClickTable, ::testing::ValuesIn (readCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ConfigDeviceTest, ReadClickRefusesAnotherGenerationOrUnusableSettingsWithoutTraffic)
{
    bed.addDevice (configProfile());
    auto device = readDevice();
    bed.clearLog();
    StoredClick out;

    // The link is still open here, so the generation mismatch alone must cause the refusal.
    device.generation += 1;
    EXPECT_EQ (connection.readCustomClick (device, 1, out, [] { return false; }),
               "Connect the intended Veko with firmware 6.5 or newer.");

    connection.disconnect();
    // Gives the snapshot its original number back, which leaves the closed connection as the
    // reason for the second refusal.
    --device.generation;
    EXPECT_EQ (connection.readCustomClick (device, 1, out, [] { return false; }),
               "Connect the intended Veko with firmware 6.5 or newer.");
    EXPECT_TRUE (sentCommands().empty());
    EXPECT_EQ (out.state, ClickState::notRead);
}

TEST (ConfigChangedSounds, ComparesSamplesOnlyAndNotStates)
{
    std::array<StoredClick, 4> a {}, b {};
    // States differ while the samples are still equal, so the mask must stay 0.
    b[0].state = ClickState::custom;
    b[3].state = ClickState::readFailed;
    EXPECT_EQ (VekoConfig::changedSounds (a, b), 0u);

    // Bit n of the mask stands for array index n: changes at indexes 1 and 3 give 2 + 8 = 0b1010.
    // One differing sample is enough, whether at index 0 or 4095.
    b[1].samples[4095] = 1;
    b[3].samples[0] = -1;
    EXPECT_EQ (VekoConfig::changedSounds (a, b), 0b1010u);
}

//==============================================================================
// The device starts with old sounds in all four slots; restore sets bring new ones.
ClickSamples oldSound (int slot) { return pattern (slot); }
// Seeds 11 to 14 never coincide with the old sounds' seeds 1 to 4, so every slot shows clearly
// which version it holds.
ClickSamples newSound (int slot) { return pattern (10 + slot); }

// Fills all four entries whatever the mask of a row, so a slot left out of the mask would visibly
// change if the transfer ignored it.
std::array<StoredClick, 4> restoreSet()
{
    std::array<StoredClick, 4> set {};
    for (int slot = 1; slot <= 4; ++slot)
        set[static_cast<size_t> (slot - 1)] = { newSound (slot), ClickState::custom };
    return set;
}

std::vector<juce::String> pagesOf (int slot)
{
    std::vector<juce::String> texts;
    for (int page = 1; page <= 8; ++page)
        texts.push_back ("U." + juce::String (slot) + "  |  " + juce::String (page) + " of 8 pages");
    return texts;
}

// With no slots just the two restart messages remain, which is what a mask of 0 must report. Slots
// 1 and 3 give 1 + 16 + 1 = 18 texts.
std::vector<juce::String> progressOf (std::initializer_list<int> slots)
{
    std::vector<juce::String> texts { "Restarting in sound upload mode..." };
    for (auto slot : slots)
        for (auto& text : pagesOf (slot))
            texts.push_back (text);
    texts.push_back ("Restarting and refreshing saved settings...");
    return texts;
}

constexpr int restore = VekoConfig::ConfigDevice::restoreSlots;
constexpr int erase = VekoConfig::ConfigDevice::eraseAllSlots;

Fault bootloaderReply (std::uint8_t command, std::uint32_t word, int times = 1, int skip = 0)
{
    // Limited to the bootloader, so that the same command byte in normal mode is left alone. The
    // fault lets skip matching commands pass, then spoils the next times ones.
    return Fault::on (command, FaultKind::replyWord, word).inMode (Mode::bootloader).after (skip).repeat (times);
}

enum class Ends
{
    untouched, // nothing left the normal mode
    refused, // the device refused to leave the normal mode
    backInNormal, // restarted through the bootloader and verified again
    inBootloader, // left in its bootloader, no restart sent
    away // restarted but never came back
};

struct SoundsCase
{
    const char* name;
    // Changes the device before it is connected, whereas arm acts on it after the first read and
    // expectation edits only the caller's snapshot.
    std::function<void (Profile&)> profile;
    std::function<void (VirtualVeko::Device&)> arm;
    int mode;
    bool withRestore;
    // Bit 0 selects U.1 and bit 3 selects U.4.
    std::uint32_t mask;
    juce::String message;
    const char* slotsAfter; // per slot: o old, n new, e erased, ? either
    Ends ends;
    std::vector<juce::String> progress {}; // checked when not empty
    // Number of page reports after which the callback cancels; 0 cancels at the first check and -1
    // never does.
    int cancelAfterPages = -1;
    std::function<void (Snapshot&)> expectation {};
};

// Sound pages count from 96 with eight to a slot. The U.3 erase row lets 16 program steps pass,
// two whole slots, and so fails at page 96 + 16 = 112 with two slots cleared. One checksum
// mismatch is retried, two stop the transfer; a program step gives up after three failures. A
// restore cancelled after three pages leaves its slot mixed, hence the question mark. A missing
// bootloader serial number is accepted for model 1 alone.
const SoundsCase soundsCases[] = {
    { "RestoreMask0101", nullptr, nullptr, restore, true, 0b0101, "", "nono", Ends::backInNormal, progressOf ({ 1, 3 }) },
    { "RestoreMask0", nullptr, nullptr, restore, true, 0, "", "oooo", Ends::backInNormal, progressOf ({}) },
    { "EraseAll", nullptr, nullptr, erase, false, 15, "", "eeee", Ends::backInNormal, progressOf ({ 1, 2, 3, 4 }) },
    { "ChecksTheDeviceNotTheCallersPicture", nullptr, nullptr, restore, true, 0b0100, "", "oono", Ends::backInNormal, progressOf ({ 3 }), -1,
      [] (Snapshot& s) { s.model = 1; s.firmware = firmware66; s.serialNumber = "from a backup"; } },
    { "RestoreWithoutSlotData", nullptr, nullptr, restore, false, 15, invalidText, "oooo", Ends::untouched },
    { "OtherModeWithoutSlotData", nullptr, nullptr, 3, false, 15, invalidText, "oooo", Ends::untouched },
    { "OtherModeWithSlotData", nullptr, nullptr, 3, true, 0b1000, "", "ooon", Ends::backInNormal, progressOf ({ 4 }) },
    { "NoPortPath", nullptr, nullptr, erase, false, 15, invalidText, "oooo", Ends::untouched, {}, -1, [] (Snapshot& s) { s.portPath = ""; } },
    { "OtherGeneration", nullptr, nullptr, erase, false, 15, "The device connection changed. Review the sound operation again.", "oooo", Ends::untouched, {}, -1, [] (Snapshot& s) { ++s.generation; } },
    { "CancelledBeforeRestart", nullptr, nullptr, erase, false, 15, "Sound operation cancelled.", "oooo", Ends::untouched, {}, 0 },
    { "RestartToBootloaderRefused", nullptr,
      [] (auto& veko) { veko.injectFault (normalReply (0x31, 0x11)); },
      erase, false, 15, "The Veko did not acknowledge the restart to sound upload mode.", "oooo", Ends::refused },
    { "CrcMismatchThenMatch", nullptr, [] (auto& veko) { veko.injectFault (bootloaderReply (0x30, 0xD7)); },
      restore, true, 0b0001, "", "nooo", Ends::backInNormal, progressOf ({ 1 }) },
    { "TwoCrcMismatches", nullptr, [] (auto& veko) { veko.injectFault (bootloaderReply (0x30, 0xD7, 2)); }, restore, true, 0b0011, "0 of 4 custom sound slots restored. Could not stage sound page 96. ", "oooo", Ends::backInNormal, { "Restarting in sound upload mode...", "Restarting and refreshing saved settings..." } },
    { "ProgramStepFailsThreeTimes", nullptr, [] (auto& veko) { veko.injectFault (bootloaderReply (0x37, 0xE0, 3)); },
      restore, true, 0b0001,
      "0 of 4 custom sound slots restored. Sound page 96 may be incomplete. Unexpected response from the device (support info:  C=0x37 R=0xe0)",
      "oooo", Ends::backInNormal },
    { "EraseStopsAtU3", nullptr, [] (auto& veko) { veko.injectFault (bootloaderReply (0x37, 0xE0, 3, 16)); },
      erase, false, 15,
      "2 of 4 custom sound slots cleared. Sound page 112 may be incomplete. Unexpected response from the device (support info:  C=0x37 R=0xe0)",
      "eeoo", Ends::backInNormal },
    { "CancelledBetweenPages", nullptr, nullptr, restore, true, 0b0010, "0 of 4 custom sound slots restored. Custom sound transfer stopped between pages.", "o?oo", Ends::backInNormal, { "Restarting in sound upload mode...", "U.2  |  1 of 8 pages", "U.2  |  2 of 8 pages", "U.2  |  3 of 8 pages", "Restarting and refreshing saved settings..." }, 3 },
    { "NoBootloaderWithinThePolls", nullptr, [] (auto& veko) { veko.neverReturnFromRestart(); },
      erase, false, 15, verifyText, "oooo", Ends::away },
    { "BootloaderOfAnotherUnit", nullptr, [] (auto& veko) { veko.changeOnReturn ([] (Profile& p) { p.serialNumber = "VK2-777777"; }); },
      erase, false, 15, verifyText, "oooo", Ends::inBootloader },
    { "BootloaderWithOtherFirmware", nullptr, [] (auto& veko) { veko.changeOnReturn ([] (Profile& p) { p.firmware = firmware66; }); },
      erase, false, 15, verifyText, "oooo", Ends::inBootloader },
    { "VekoIIWithoutBootloaderSerial", [] (Profile& p) { p.serialInBootloader = false; }, nullptr,
      erase, false, 15, verifyText, "oooo", Ends::inBootloader },
    { "KorvelinWithoutBootloaderSerial", [] (Profile& p) { p.model = 1; p.serialInBootloader = false; p.settings = VekoConfig::factoryImage (1); },
      nullptr, restore, true, 0b1000, "", "ooon", Ends::backInNormal },
    { "LeaveBootloaderRefused", nullptr, [] (auto& veko) { veko.injectFault (bootloaderReply (0x01, 0xE0)); },
      restore, true, 0b0001, "1 of 4 custom sound slots restored. " + notBackText, "nooo", Ends::inBootloader },
};

class SoundsTable : public ConfigDeviceTest, public ::testing::WithParamInterface<SoundsCase>
{};

TEST_P (SoundsTable, TransfersThroughTheBootloaderOnlyAfterVerifyingTheUnit)
{
    const auto& row = GetParam();
    auto profile = configProfile();
    for (int slot = 1; slot <= 4; ++slot)
        profile.clicks[static_cast<size_t> (slot - 1)] = oldSound (slot);
    if (row.profile)
        row.profile (profile);

    auto& veko = bed.addDevice (profile);
    auto expected = readDevice();
    // Saved before the row may alter the snapshot, because the check after an upload needs the
    // generation of the real first read.
    const auto before = expected.generation;
    // Must follow readDevice: a fault or a changed restart armed earlier could disturb the first
    // read instead of the transfer.
    if (row.arm)
        row.arm (veko);
    if (row.expectation)
        row.expectation (expected);
    bed.clearLog();

    const auto set = restoreSet();
    Halvora::AudioClickProcessor processor;
    std::vector<juce::String> progress;
    int pageReports = 0;

    // Progress and cancel work together: texts about pages raise pageReports, restart texts don't,
    // and the cancel callback compares that count with the row's limit. Thus 3 stops the transfer
    // before the fourth page.
    const auto message = connection.sounds (
        expected, row.mode, processor,
        [&] { return row.cancelAfterPages >= 0 && pageReports >= row.cancelAfterPages; },
        [&] (const juce::String& text) {
            progress.push_back (text);
            pageReports += text.contains (" of 8 pages") ? 1 : 0;
        },
        row.withRestore ? &set : nullptr, row.mask);

    EXPECT_EQ (message, row.message);
    if (! row.progress.empty())
    {
        EXPECT_EQ (progress, row.progress);
    }

    // Taken before the switch, since its backInNormal branch reads the device again and adds
    // traffic.
    const auto log = bed.transfers();
    const auto sent = sentCommands();
    const auto bootloader = bootloaderCommands (log);

    switch (row.ends)
    {
        case Ends::untouched:
            EXPECT_FALSE (contains (sent, 0x31));
            EXPECT_TRUE (bootloader.empty());
            EXPECT_EQ (veko.restarts(), 0);
            // Bad arguments must be refused without any transfer at all. The other untouched rows,
            // a changed generation or an early cancel, are held only to sending no restart and no
            // bootloader command.
            if (message == invalidText)
            {
                EXPECT_TRUE (log.empty()) << "a refused request sends nothing";
            }
            break;

        case Ends::refused:
            EXPECT_TRUE (contains (sent, 0x31));
            EXPECT_TRUE (bootloader.empty());
            EXPECT_EQ (veko.restarts(), 0);
            EXPECT_EQ (connection.getGeneration(), 0u);
            break;

        case Ends::backInNormal:
        {
            EXPECT_TRUE (contains (bootloader, 0x01));
            EXPECT_EQ (veko.mode(), Mode::normal);

            // The upload gave the device a new generation; a read right after it
            // finds the one the connection remembered after the upload.
            const auto afterUpload = connection.getGeneration();
            EXPECT_NE (afterUpload, 0u);
            EXPECT_NE (afterUpload, before);
            EXPECT_EQ (readDevice().generation, afterUpload);
            break;
        }

        case Ends::inBootloader:
            EXPECT_EQ (connection.getGeneration(), 0u);
            EXPECT_TRUE (veko.waitForMode (Mode::bootloader));
            // Applies to failed verification alone: the row whose restart is refused also ends in
            // the bootloader, but there 0x01 has been sent.
            if (message == verifyText)
            {
                EXPECT_FALSE (contains (bootloader, 0x01)) << "an unverified device must not be restarted";
            }
            break;

        case Ends::away:
            EXPECT_EQ (connection.getGeneration(), 0u);
            EXPECT_FALSE (veko.present());
            EXPECT_TRUE (bootloader.empty());
            break;
    }

    // Slots outside the mask are compared too, so damage to a neighbour fails the row. A question
    // mark falls through to default and skips the comparison.
    for (int slot = 1; slot <= 4; ++slot)
    {
        const auto stored = veko.click (slot);
        switch (row.slotsAfter[slot - 1])
        {
            case 'o': EXPECT_EQ (stored, oldSound (slot)) << "U." << slot; break;
            case 'n': EXPECT_EQ (stored, newSound (slot)) << "U." << slot; break;
            case 'e': EXPECT_EQ (stored, erased) << "U." << slot; break;
            default: break;
        }
    }

    // Custom sounds get no recovery copy.
    EXPECT_TRUE (VekoTest::temporaryHome().findChildFiles (juce::File::findFiles, true).isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Config, SoundsTable, ::testing::ValuesIn (soundsCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ConfigDeviceTest, SoundsReportsANormalModeThatNeverComesBack)
{
    auto& veko = bed.addDevice (configProfile());
    const auto expected = readDevice();
    const auto set = restoreSet();
    Halvora::AudioClickProcessor processor;

    const auto message = connection.sounds (
        expected, restore, processor, [] { return false; },
        [&] (const juce::String& text) {
            // This text is reported before the restart to normal mode, so arming here spares the
            // earlier restart into the bootloader. Arming before the call would stop the transfer
            // before a sound was written, as in the row without a bootloader.
            if (text == "Restarting and refreshing saved settings...")
                veko.neverReturnFromRestart();
        },
        &set, 0b0100);

    // The sound is already stored when the device disappears, so the message must still count it,
    // and getLastError holds the more exact cause. Mask 0b0100 selects U.3.
    EXPECT_EQ (message, "1 of 4 custom sound slots restored. " + notBackText);
    EXPECT_EQ (veko.click (3), newSound (3));
    EXPECT_EQ (connection.getLastError(), "Could not verify the same Veko after restart.");
    EXPECT_EQ (connection.getGeneration(), 0u);
}
}
}
