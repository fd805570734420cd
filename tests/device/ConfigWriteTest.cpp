/*
 * Runs the settings writer against an emulated device and checks what went over USB, what was
 * stored and what the device runs on. In the commit tests a snapshot is read for review, a copy of
 * its image is edited, and both go to commitSettings with an optional delay and a cancel check.
 * Panel edits and faults are applied between the review and the commit, so they hit the commit's
 * own traffic. The later tests call writePage directly, and two parts need no device: the
 * comparison of a fresh snapshot with the reviewed one, and the sentences made from a write
 * result.
 */
#include "ConfigTestSupport.h"

#include <config/SettingsWrite.h>

#include <functional>

namespace VekoDeviceTest
{
namespace
{
using VekoConfig::SettingsImage;
using VekoConfig::Snapshot;
using VekoConfig::WriteResult;
using VekoConfig::WriteStatus;
using VirtualVeko::Fault;
using VirtualVeko::FaultKind;
using VirtualVeko::Mode;

// The rows are built before a device exists, so the fault is captured by value and injected once
// the test runs the hook. As that happens after the review read, a fault on 0x40 hits the re-read
// inside the commit and not the review.
std::function<void (VirtualVeko::Device&)> arming (Fault f)
{
    return [f] (VirtualVeko::Device& veko) { veko.injectFault (f); };
}

// The bytes every page-changing row edits: one in page 0, 2 and 3.
void editPages023 (SettingsImage& image)
{
    // A page is 16 bytes, so offsets 0, 40 and 50 fall in pages 0, 2 and 3. Page 1 stays equal and
    // must not appear among the sent words.
    image[0] = 7; // downbeat sound
    image[40] = 0x90; // page 2: first preset
    image[50] = 0x80; // page 3
}

void editTempo (SettingsImage& image)
{
    // Byte 14 is in page 0, hence the words 0x040 and 0x050 in the tempo rows.
    image[14] = 140; // 140.00 BPM
}

void editEveryPage (SettingsImage& image)
{
    // Flipping a bit makes a page differ whatever its factory value is. The offsets used avoid the
    // tempo at 14 and 15 and the settings format at 25, which writePage refuses to change.
    for (size_t page = 0; page < 11; ++page)
        image[16 * page + (page == 1 ? 0 : 3)] ^= 0x01;
}

void editPage2 (SettingsImage& image)
{
    image[40] = 0x90;
}

// One commit scenario: the edit and the disturbance to apply, then the outcome expected from them.
struct CommitCase
{
    // Becomes the suffix of the test name, so it must be unique and free of spaces and
    // punctuation.
    const char* name;
    // Goes into the format byte of the profile. The rows that write a delay use 5; with 4 the
    // delay is not known and the commit refuses it.
    std::uint8_t format;
    std::function<void (SettingsImage&)> edit; // target = the reviewed image edited
    // An empty value means there is no delay to write, which differs from 0, a valid delay.
    std::optional<int> delay;
    // May be null. Runs after the review read and before the baseline is taken.
    std::function<void (VirtualVeko::Device&)> afterReview;
    // The number of cancel checks answered with no before the answer turns to yes; 0 cancels at
    // the first check.
    int cancelAfterChecks; // -1: never
    WriteStatus status;
    // Counts successful writes, the delay included: one page plus the delay gives 2.
    std::uint32_t pages;
    // The first word of the commands, in order. A page is read again (0x40) before it is written
    // (0x50), with the page number in the second byte.
    std::vector<std::uint32_t> sent;
    std::vector<juce::String> progress;
    // Gives the expected stored image from the one before the commit and the wanted one, as rows
    // that stop halfway match neither.
    std::function<SettingsImage (const SettingsImage& original, const SettingsImage& target)> stored;
    // Defaults to the delay the test puts in the profile, so rows that leave it alone need not
    // name it.
    std::int16_t storedDelay = -20;
};

// Expectations for the stored column: nothing changed, or the whole wanted image arrived.
SettingsImage original (const SettingsImage& image, const SettingsImage&) { return image; }
SettingsImage target (const SettingsImage&, const SettingsImage& image) { return image; }

// This text is handed to commitSettings and comes back once per page, whereas the delay text below
// is the writer's own. Both must stay above the table, which copies them during static
// initialization.
const juce::String saving = "Saving settings...";
const juce::String savingDelay = "Saving MIDI Out 2 delay...";

std::vector<std::uint32_t> everyPageWords()
{
    // Eleven read and write pairs and one restart make 23 words; page 10 gives 0xA40 and 0xA50.
    std::vector<std::uint32_t> words;
    for (std::uint32_t page = 0; page < 11; ++page)
    {
        words.push_back (0x40 + page * 256);
        words.push_back (0x50 + page * 256);
    }
    words.push_back (0x30);
    return words;
}

// The delay is re-read with 0xB40 and written in one word: 35 is 0x23 in 0x01002371, and -1 fills
// its 16 bits in 0x01FFFF71. An injected reply replaces the device's handling of the command, so
// the row answered with 0x31 reports success while the stored image stays as it was. A page that
// differs from the review stops the commit after its re-read, except for a changed tempo.
const CommitCase commitCases[] = {
    { "NothingToWrite", 5, nullptr, std::nullopt, nullptr, -1, WriteStatus::nothingToWrite, 0, {}, {}, original },
    { "UnchangedDelay", 5, nullptr, -20, nullptr, -1, WriteStatus::nothingToWrite, 0, {}, {}, original },
    { "TempoOnly", 5, editTempo, std::nullopt, nullptr, -1, WriteStatus::written, 1, { 0x040, 0x050, 0x30 }, { saving }, target },
    { "TempoOnlyAfterATempoChangeOnThePanel", 5, editTempo, std::nullopt, [] (auto& veko) { veko.editOnPanel ([] (VirtualVeko::SettingsImage& image) { image[14] = 99; }); }, -1, WriteStatus::written, 1, { 0x040, 0x050, 0x30 }, { saving }, target },
    { "DelayOnly", 5, nullptr, 35, nullptr, -1, WriteStatus::written, 1, { 0xB40, 0x01002371, 0x30 }, { savingDelay }, original, 35 },
    { "DelayMinusOne", 5, nullptr, -1, nullptr, -1, WriteStatus::written, 1, { 0xB40, 0x01FFFF71, 0x30 }, { savingDelay }, original, -1 },
    { "PagesThenDelay", 5, editPage2, 0, nullptr, -1, WriteStatus::written, 2, { 0x240, 0x250, 0xB40, 0x01000071, 0x30 }, { saving, savingDelay }, target, 0 },
    { "AllElevenPages", 4, editEveryPage, std::nullopt, nullptr, -1, WriteStatus::written, 11, everyPageWords(),
      std::vector<juce::String> (11, saving), target },
    { "PageChangedOnThePanelAfterEarlierPages", 5, editPages023, std::nullopt, [] (auto& veko) { veko.editOnPanel ([] (VirtualVeko::SettingsImage& image) { image[52] = 3; }); }, -1, WriteStatus::changedOnDevice, 2, { 0x040, 0x050, 0x240, 0x250, 0x340 }, { saving, saving }, [] (const SettingsImage& before, const SettingsImage& wanted) {
          // Pages 0 and 2 were written before the re-read of page 3 showed the panel's change in
          // byte 52. That byte must survive, and the wanted value of byte 50 must not arrive.
          auto image = before;
          std::copy_n (wanted.begin(), 16, image.begin());
          std::copy_n (wanted.begin() + 32, 16, image.begin() + 32);
          image[52] = 3;
          return image; } },
    { "ReplyAcceptedWith31", 5, editPage2, std::nullopt, arming (normalReply (0x50, 0x31)), -1, WriteStatus::written, 1, { 0x240, 0x250, 0x30 }, { saving }, original },
    { "ReplyCrcRejected", 5, editPage2, std::nullopt, arming (normalReply (0x50, 0x32)), -1, WriteStatus::crcRejected, 0, { 0x240, 0x250 }, { saving }, original },
    { "ReplyRefused33", 5, editPage2, std::nullopt, arming (normalReply (0x50, 0x33)), -1, WriteStatus::refused, 0, { 0x240, 0x250 }, { saving }, original },
    { "ReplyRefused34", 5, editPage2, std::nullopt, arming (normalReply (0x50, 0x34)), -1, WriteStatus::refused, 0, { 0x240, 0x250 }, { saving }, original },
    { "ReplyUnknown", 5, editPage2, std::nullopt, arming (normalReply (0x50, 0x77)), -1, WriteStatus::usbFailed, 0, { 0x240, 0x250 }, { saving }, original },
    { "SecondPageTimesOut", 5, editPages023, std::nullopt, arming (normalFault (FaultKind::silence, 0x50, 1)), -1, WriteStatus::usbFailed, 1, { 0x040, 0x050, 0x240, 0x250 }, { saving, saving }, [] (const SettingsImage& before, const SettingsImage& wanted) {
         // The fault skips one match, so page 0 is stored and the write of page 2 gets no answer.
         auto image = before;
         std::copy_n (wanted.begin(), 16, image.begin());
         return image;
     } },
    { "ReReadFails", 5, editPage2, std::nullopt, arming (normalReply (0x40, 0x11)), -1, WriteStatus::usbFailed, 0, { 0x240 }, {}, original },
    { "CancelledBeforeTheFirstPage", 5, editPages023, 35, nullptr, 0, WriteStatus::cancelled, 0, {}, {}, original },
    { "CancelledBetweenPages", 5, editPages023, std::nullopt, nullptr, 1, WriteStatus::cancelled, 1, { 0x040, 0x050 }, { saving }, [] (const SettingsImage& before, const SettingsImage& wanted) {
         // The first check lets page 0 through and the second one stops before page 2.
         auto image = before;
         std::copy_n (wanted.begin(), 16, image.begin());
         return image;
     } },
    { "CancelledBeforeTheDelay", 5, editPage2, 35, nullptr, 1, WriteStatus::cancelled, 1, { 0x240, 0x250 }, { saving }, target },
    { "RestartNotAcknowledged", 5, editPage2, std::nullopt, arming (normalReply (0x30, 0x11)), -1, WriteStatus::restartNotAcknowledged, 1, { 0x240, 0x250, 0x30 }, { saving }, target },
    { "DelayOutOfRange", 5, nullptr, 1000, nullptr, -1, WriteStatus::refused, 0, {}, { savingDelay }, original },
    { "DelayNotKnown", 4, nullptr, 5, nullptr, -1, WriteStatus::refused, 0, {}, { savingDelay }, original },
    { "DelayChangedOnThePanel", 5, nullptr, 35, [] (auto& veko) { veko.setDelayOnPanel (50); }, -1, WriteStatus::changedOnDevice, 0, { 0xB40 }, { savingDelay }, original, 50 },
    { "DelayRefusedByTheDevice", 5, nullptr, 35, arming (normalReply (0x71, 0x11)), -1, WriteStatus::refused, 0, { 0xB40, 0x01002371 }, { savingDelay }, original },
};

class CommitTable : public ConfigDeviceTest, public ::testing::WithParamInterface<CommitCase>
{};

TEST_P (CommitTable, WritesOnlyWhatDiffersAndRestartsOnlyAfterEverythingWasWritten)
{
    const auto& row = GetParam();
    auto profile = configProfile (row.format);
    // Must equal the default of storedDelay and the delay of the UnchangedDelay row, which expects
    // nothing to be written.
    profile.out2Delay = -20;
    auto& veko = bed.addDevice (profile);
    const auto reviewed = readDevice();

    auto wanted = reviewed.image;
    // Without an edit the wanted image equals the reviewed one, so at most the delay is left to
    // write.
    if (row.edit)
        row.edit (wanted);
    if (row.afterReview)
        row.afterReview (veko);

    // Taken after the panel edit, so that a change made on the device does not count as one made
    // by the commit.
    const auto storedBefore = veko.storedSettings();
    const auto activeBefore = veko.activeSettings();
    // Drops the commands of the review read; the log then holds the commit's traffic alone.
    bed.clearLog();

    int checks = 0;
    std::vector<juce::String> progress;
    // With a limit of 1 the counter reads 0 at the first check, which passes, and 1 at the second,
    // which cancels.
    const auto result = VekoConfig::commitSettings (
        connection, reviewed, wanted, row.delay,
        [&] { return row.cancelAfterChecks >= 0 && checks++ >= row.cancelAfterChecks; },
        [&] (const juce::String& text) { progress.push_back (text); }, saving);

    // The result packs the status into the low 32 bits and the number of writes into the high 32
    // bits.
    EXPECT_EQ (static_cast<WriteStatus> (result & 0xFFFFFFFFu), row.status);
    EXPECT_EQ (result >> 32, row.pages);
    EXPECT_EQ (sentCommands(), row.sent);
    EXPECT_EQ (progress, row.progress);
    EXPECT_EQ (veko.storedDelay(), row.storedDelay);

    const auto stored = veko.storedSettings();
    EXPECT_EQ (stored, row.stored (storedBefore, wanted));

    // A restart was requested only when everything was written. The connection
    // is closed and forgets the generation then, and after a failed transfer
    // (the device may have left); any other stop keeps it.
    const bool restartSent = ! row.sent.empty() && row.sent.back() == 0x30;
    // RestartNotAcknowledged also counts as a sent restart: its last word is 0x30 although its
    // status is not written.
    EXPECT_EQ (connection.getGeneration() == 0, restartSent || row.status == WriteStatus::usbFailed);

    if (row.status == WriteStatus::written)
    {
        // The device takes over the stored settings when it restarts, so comparing the active ones
        // earlier would race with it.
        ASSERT_TRUE (waitForRestart (veko, 1));
        EXPECT_EQ (veko.activeSettings(), stored);
    }
    else
    {
        // Pages may already be stored here, but without a restart the device keeps running on its
        // old settings.
        EXPECT_EQ (veko.restarts(), 0);
        EXPECT_EQ (veko.activeSettings(), activeBefore);
    }
}

INSTANTIATE_TEST_SUITE_P (Config, CommitTable, ::testing::ValuesIn (commitCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ConfigDeviceTest, AfterAnUnacknowledgedRestartASecondWriteFindsNothingToDo)
{
    auto& veko = bed.addDevice (configProfile (4));
    const auto reviewed = readDevice();
    auto wanted = reviewed.image;
    editPage2 (wanted);
    // Replaces one restart reply, so the page is stored and the restart does not take place.
    veko.injectFault (normalReply (0x30, 0x11));

    const auto first = VekoConfig::commitSettings (
        connection, reviewed, wanted, std::nullopt, [] { return false; },
        [] (auto&) {}, saving);
    EXPECT_EQ (VekoConfig::describeWrite (first), "Some settings were saved. The Veko did not acknowledge the restart.");

    // The pages are stored; the device still runs on the old settings until
    // it restarts, yet the next write sees nothing left to write.
    const auto again = readDevice();
    // The fresh snapshot already holds the edited page, so merging the wanted fields into it
    // leaves no page that differs.
    const auto second = VekoConfig::commitSettings (
        connection, again, VekoConfig::mergeFields (again.image, wanted),
        std::nullopt, [] { return false; }, [] (auto&) {}, saving);
    EXPECT_EQ (VekoConfig::describeWrite (second), "Saved values already match. No restart was needed.");
    EXPECT_NE (veko.activeSettings(), wanted);
    EXPECT_EQ (veko.restarts(), 0);
}

//==============================================================================
TEST_F (ConfigDeviceTest, WritePageSendsOneTransferWhoseCrcCoversOnlyTheData)
{
    auto& veko = bed.addDevice (configProfile (4));
    // Opens the link, which writePage does not do by itself.
    readDevice();
    bed.clearLog();

    std::array<std::uint8_t, 16> data {};
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t> (0xA0 + i);

    EXPECT_EQ (connection.writePage (3, data), WriteStatus::written);

    const auto out = bulk (VirtualVeko::Transfer::Kind::bulkOut);
    ASSERT_EQ (out.size(), 1u);
    // One command word, four data words and the CRC: 6 words of 4 bytes.
    ASSERT_EQ (out[0].data.size(), 24u);
    // Page 3 in the second byte over command 0x50. The data follows in little-endian order, so
    // bytes A0 A1 A2 A3 read as 0xA3A2A1A0.
    EXPECT_EQ (out[0].word (0), 0x350u);
    EXPECT_EQ (out[0].word (1), 0xA3A2A1A0u);

    // The command word is left out of the sum; including it would give a CRC the check below does
    // not accept.
    const std::uint32_t dataWords[] { out[0].word (1), out[0].word (2), out[0].word (3), out[0].word (4) };
    EXPECT_EQ (out[0].word (5), Halvora::CRC32::calculate (dataWords));
    EXPECT_TRUE (std::equal (data.begin(), data.end(), veko.storedSettings().begin() + 48));
}

TEST_F (ConfigDeviceTest, WritePageRefusesWithoutTraffic)
{
    auto profile = configProfile (4);
    bed.addDevice (profile);
    const auto device = readDevice();
    bed.clearLog();

    std::array<std::uint8_t, 16> page1 {};
    // The rest of the page equals what the device holds, so the format byte alone can cause the
    // refusal.
    std::copy_n (device.image.begin() + 16, 16, page1.begin());
    page1[9] = 5; // would turn settings format 4 into 5

    std::array<std::uint8_t, 16> any {};
    EXPECT_EQ (connection.writePage (1, page1), WriteStatus::refused);
    // Writable pages run from 0 to 10, so these are the first values outside either end.
    EXPECT_EQ (connection.writePage (11, any), WriteStatus::refused);
    EXPECT_EQ (connection.writePage (-1, any), WriteStatus::refused);
    EXPECT_TRUE (sentCommands().empty());

    // A closed link is never reopened behind the caller's back.
    Snapshot again;
    // Called with true, identify leaves the link closed, and the write that follows reports a USB
    // failure instead of a refusal.
    ASSERT_TRUE (connection.identify (again, true));
    EXPECT_EQ (connection.writePage (0, any), WriteStatus::usbFailed);
    // These three words come from identify; no 0x050 follows them.
    EXPECT_EQ (sentCommands(), (std::vector<std::uint32_t> { 0x10, 0x20, 0x140 }));
}

TEST_F (ConfigDeviceTest, WritePageRefusesADeviceWithOldFirmware)
{
    auto profile = configProfile (4);
    profile.firmware = firmware64;
    bed.addDevice (profile);
    Snapshot device;
    // The link stays open here, so the refusal below comes from the firmware and not from a closed
    // link, which would give usbFailed.
    ASSERT_TRUE (connection.identify (device, false));
    bed.clearLog();

    std::array<std::uint8_t, 16> any {};
    EXPECT_EQ (connection.writePage (0, any), WriteStatus::refused);
    EXPECT_TRUE (sentCommands().empty());
}

//==============================================================================
struct ReviewCase
{
    const char* name;
    // Receives both sides, since some rows need a delay to write or the same change in the
    // reviewed image.
    std::function<void (Snapshot& current, VekoConfig::SessionTransfer&)> change;
    bool matches;
};

// Bytes 14 and 15 hold the tempo and may differ, while byte 175, the last of the image, may not.
// The delay counts only if one is to be written. FormatNotUsable puts 6 on both sides, so the
// images agree and the format itself must cause the mismatch.
const ReviewCase reviewCases[] = {
    { "Unchanged", [] (auto&, auto&) {}, true },
    { "TempoChangedOnTheDevice", [] (Snapshot& c, auto&) { c.image[14] = 99; c.image[15] = 1; }, true },
    { "SettingChanged", [] (Snapshot& c, auto&) { c.image[3] ^= 1; }, false },
    { "PresetChanged", [] (Snapshot& c, auto&) { c.image[175] = 0; }, false },
    { "SettingsUnchecked", [] (Snapshot& c, auto&) { c.settingsUnchecked = true; }, false },
    { "FormatNotUsable", [] (Snapshot& c, VekoConfig::SessionTransfer& t) { c.image[25] = 6; t.reviewed.image[25] = 6; }, false },
    { "OldFirmware", [] (Snapshot& c, auto&) { c.firmware = firmware64; }, false },
    { "DelayChangedWithoutADelayToWrite", [] (Snapshot& c, auto&) { c.out2Delay = 12; }, true },
    { "DelayChangedWithADelayToWrite", [] (Snapshot& c, VekoConfig::SessionTransfer& t) { c.out2Delay = 12; t.delay = 30; }, false },
    { "DelayUnknownWithADelayToWrite", [] (Snapshot& c, VekoConfig::SessionTransfer& t) { c.delayKnown = false; t.delay = 30; }, false },
    { "DelaySameWithADelayToWrite", [] (auto&, VekoConfig::SessionTransfer& t) { t.delay = 30; }, true },
};

class ReviewTable : public ::testing::TestWithParam<ReviewCase>
{};

TEST_P (ReviewTable, ComparesEverythingButTheTempo)
{
    Snapshot reviewed;
    reviewed.image = VekoConfig::factoryImage (16);
    reviewed.image[25] = 5;
    reviewed.model = 16;
    reviewed.firmware = firmware65;
    reviewed.generation = 3;
    reviewed.delayKnown = true;
    reviewed.out2Delay = -20;

    VekoConfig::SessionTransfer transfer;
    // Copied before the row's change is applied, so an edit of the current snapshot does not reach
    // the reviewed one.
    transfer.reviewed = reviewed;
    auto current = reviewed;
    GetParam().change (current, transfer);

    EXPECT_EQ (VekoConfig::matchesReview (current, transfer), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P (Config, ReviewTable, ::testing::ValuesIn (reviewCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ConfigDescribeWrite, GivesOneSentencePerStatusWithThePrefixWhenPagesWereWritten)
{
    // The page count is 64 bits wide because it is shifted by 32. Statuses are given as numbers,
    // which also pins the values of the enum.
    const auto result = [] (std::uint32_t status, std::uint64_t pages) { return static_cast<WriteResult> (pages << 32 | status); };
    const juce::String some = "Some settings were saved. ";

    EXPECT_EQ (VekoConfig::describeWrite (result (0, 0)), "Saved values already match. No restart was needed.");
    // Statuses 0 and 1 take no prefix, whatever the page count.
    EXPECT_EQ (VekoConfig::describeWrite (result (0, 4)), "Saved values already match. No restart was needed.");
    EXPECT_EQ (VekoConfig::describeWrite (result (1, 3)), "Settings applied. Restart requested.");
    EXPECT_EQ (VekoConfig::describeWrite (result (2, 0)), "Stopped between writes.");
    EXPECT_EQ (VekoConfig::describeWrite (result (2, 1)), some + "Stopped between writes.");
    EXPECT_EQ (VekoConfig::describeWrite (result (3, 2)), some + "Saved values changed before the write. Review and try again.");
    EXPECT_EQ (VekoConfig::describeWrite (result (4, 0)), "The Veko rejected the page CRC.");
    EXPECT_EQ (VekoConfig::describeWrite (result (5, 0)), "The Veko could not save the settings.");
    EXPECT_EQ (VekoConfig::describeWrite (result (6, 1)), some + "USB communication failed. The last page may have changed.");
    EXPECT_EQ (VekoConfig::describeWrite (result (7, 0)), "The Veko did not acknowledge the restart.");
    // An unknown status has no sentence of its own, so with pages written the prefix stands alone,
    // trailing space included.
    EXPECT_EQ (VekoConfig::describeWrite (result (8, 0)), "");
    EXPECT_EQ (VekoConfig::describeWrite (result (9, 2)), some);
}
}
}
