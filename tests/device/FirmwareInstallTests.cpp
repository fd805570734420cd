/*
 * Runs complete firmware installs against a virtual device and a test web server, then checks the
 * final text, the stored version, the flash pages, the commands sent and the usage reports. A test
 * adds a device, creates the upgrader, prepares a server or local choice and then calls install(),
 * which pumps the message loop until the callback delivers an outcome. That order matters, because
 * the preparation identifies the connected device through the upgrader. The two parameterised
 * suites take their failing steps and their spoiled files from tables. The server, the transfer
 * log and the upgrader are shared through the fixture, so faults go in after the preparation
 * unless they leave it unaffected.
 */
#include "FirmwareTestSupport.h"

#include <WebServices.h>
#include <support/FirmwareImageBuilder.h>
#include <support/TestEnvironment.h>

#include <juce_cryptography/juce_cryptography.h>

#include <iostream>

namespace VekoFirmwareTest
{
namespace
{
using VirtualVeko::Fault;
using VirtualVeko::FaultKind;
using Builder = VekoTest::FirmwareImageBuilder;

Builder release66()
{
    // The builder's own page list stays in place. The checks below rely on it covering code pages
    // 4 to 6, which are three pages to verify and write.
    Builder image;
    image.version = firmware66;
    return image;
}

// The install's bootloader traffic as its phases, each run of one phase once.
std::vector<std::string> phasesOf (const std::vector<std::uint8_t>& commands)
{
    // Staging and checking use the same commands in the verify pass and the write pass, so the
    // command alone cannot name the phase. The vector command 0x38 divides them: 0x70 to 0x81 and
    // 0x30 count as "verify" before it and as "pages" after it.
    std::vector<std::string> phases;
    bool writing = false;

    for (const auto command : commands)
    {
        std::string phase;

        // Skipped before the comparison with the last phase, so a ping in the middle of a run does
        // not split it in two.
        if (command == 0x10 || command == 0x11)
            continue; // identification and pings
        // The range holds 18 commands, 0x70 to 0x81, one for each of a page's 17 chunks and its
        // last word; 0x30 is the CRC check that follows them.
        if ((command >= 0x70 && command <= 0x81) || command == 0x30)
            phase = writing ? "pages" : "verify";
        else if (command == 0x38)
            phase = "vector", writing = true;
        else if (command == 0x21)
            phase = "erase version";
        else if (command == 0x37)
            phase = "pages";
        else if (command == 0x20)
            phase = "empty pages";
        else if (command == 0x27)
            phase = "version";
        else if (command == 0x01)
            phase = "restart";
        else
            phase = "other";

        // Repeats collapse, so three pages give one "pages" entry. A step that is tried again
        // therefore leaves no trace here; tests that care about tries count commands instead.
        if (phases.empty() || phases.back() != phase)
            phases.push_back (phase);
    }

    return phases;
}

// A local file's name: model word, version and the file's SHA-256.
juce::String localName (const juce::MemoryBlock& bytes, const juce::String& word = "veko2", const juce::String& version = "6.6")
{
    // The hash covers exactly the bytes passed in, so the same block has to be written to the
    // file. Changing the image after this call makes name and contents disagree.
    return word + "-" + version + "-" + juce::SHA256 (bytes).toHexString() + ".fw";
}

VekoTest::WebServices::Fault stalling()
{
    VekoTest::WebServices::Fault fault;
    fault.stall = true;
    return fault;
}

VekoTest::WebServices::Fault answering (int status)
{
    VekoTest::WebServices::Fault fault;
    fault.status = status;
    return fault;
}

// Whether expected appears within actual in this order (other values may lie between).
bool containsInOrder (const std::vector<double>& actual, const std::vector<double>& expected)
{
    // Index of the next expected value still to be found. One actual value advances it by one at
    // most, so an expected 1, 1 needs two separate reports of 1. Taking the earliest match is
    // enough, since it leaves the longest remainder for the values that follow.
    size_t next = 0;

    for (const auto value : actual)
        if (next < expected.size() && std::abs (value - expected[next]) < 1e-9)
            ++next;

    return next == expected.size();
}
}

class FirmwareInstall : public FirmwareDeviceTest
{
protected:
    struct Outcome
    {
        // False by default, so the empty Outcome that install() returns after a timeout reads as a
        // failure.
        bool success = false;
        juce::String text;
        double elapsedMs = 0;
    };

    void SetUp() override
    {
        FirmwareDeviceTest::SetUp();
        // Has to be on the server before prepareServerInstall() fetches the list and looks for its
        // version there.
        web.addRelease (16, "6.6", release66().build());
    }

    // What the window's worker job leaves behind: the identification and the
    // release list, then the choice the user reviewed.
    void prepareServerInstall (const juce::String& version = "6.6")
    {
        // Needs the device on the bed and the upgrader created. A failed assertion below leaves
        // this helper but not the calling test, which then goes on without a choice.
        upgrader->getConnectedDeviceInfo();
        fw().firmwareServerRoot = web.firmwareRoot();
        ASSERT_TRUE (fw().updateFWList()) << fw().errorText;

        const auto& versions = fw().downloader.versions;
        // Looks the version up by its text instead of assuming a position. A version that is not
        // listed gives index -1, which the install refuses as an invalid selection.
        const auto found = std::find_if (versions.begin(), versions.end(), [&] (const auto& v) { return v.text == version; });
        fw().localFirmwareName = {};
        fw().selectedListIndex = found == versions.end() ? -1 : (int) (found - versions.begin());
        fw().selectedVersionText = version;
    }

    void prepareLocalInstall (const juce::File& file)
    {
        // No release list is fetched here, unlike in the server preparation; the file name and the
        // bytes already read are the whole choice.
        upgrader->getConnectedDeviceInfo();
        fw().firmwareServerRoot = web.firmwareRoot();
        fw().localFirmwareName = file.getFileName();
        // As the window hands it over: the bytes it read for the review, none for a missing file.
        Halvora::FirmwareDownloader::readFirmwareFile (file, fw().localFirmwareImage);
    }

    juce::File writeLocalFile (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // Creating the folder again does no harm, and replaceWithData overwrites an earlier file
        // of the same name, so a test sees its own bytes.
        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // Launches the install as the window does and pumps the message loop until
    // its callback has run. duringInstall runs on every turn of the loop.
    Outcome install (const std::function<void()>& duringInstall = {})
    {
        // Optional, so that an install that ended in failure can be told from one that has not
        // ended yet.
        std::optional<Outcome> outcome;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Set before the thread starts, so that even an install that fails at once finds the
        // callback. The elapsed time is taken here and so leaves out the rest of the pump's last
        // turn.
        fw().firmwareCallback = [&] (bool ok, const juce::String& text) {
            outcome = Outcome { ok, text, juce::Time::getMillisecondCounterHiRes() - start };
        };

        fw().launchThread();
        // The hook runs before the outcome is tested, so it gets a turn even if the install ends
        // quickly. The limit is three minutes.
        const bool ended = VekoTest::pumpUntil ([&] {
            if (duringInstall)
                duringInstall();
            return outcome.has_value();
        },
                                                180000);

        // A fatal assertion cannot be used in a function that returns a value, so the timeout is
        // recorded and the empty outcome makes the caller's own checks fail as well.
        EXPECT_TRUE (ended) << "the install did not end";
        return outcome.value_or (Outcome {});
    }

    void expectFlashHolds (VirtualVeko::Device& veko, const Builder& image)
    {
        for (const auto word : image.pageWords)
        {
            // The top bit of a page word is a flag and not part of the page number: 0x8000000B
            // masked with 0x7FFFFFFF is page 11. The expected contents are built from the unmasked
            // word.
            const auto page = veko.flashPage ((int) (word & 0x7FFFFFFF));
            const auto expected = Builder::pageData (word);
            EXPECT_TRUE (std::equal (page.begin(), page.end(), expected.begin())) << "page " << (word & 0x7FFFFFFF);
        }
    }

    // Flash on a fresh virtual device reads as zeros, while an erased page reads as 0xFFFFFFFF.
    // Comparing with zero therefore detects a page that was merely erased as well as one that was
    // written.
    void expectFlashUntouched (VirtualVeko::Device& veko, const Builder& image)
    {
        for (const auto word : image.pageWords)
        {
            const auto page = veko.flashPage ((int) (word & 0x7FFFFFFF));
            EXPECT_TRUE (std::all_of (page.begin(), page.end(), [] (auto w) { return w == 0; })) << "page " << (word & 0x7FFFFFFF);
        }

        // Covers pages outside the image too, which the loop above does not look at.
        EXPECT_TRUE (veko.programmedPageWords().empty());
    }

    int restartCommands() const
    {
        // Counts command 0x01 as sent, including refused tries, so a retried restart raises the
        // number.
        const auto commands = bootloaderCommands();
        return (int) std::count (commands.begin(), commands.end(), 0x01);
    }

    VekoTest::WebServices web;
    juce::File folder = VekoTest::temporaryHome().getChildFile ("firmware files");
};

//==============================================================================
TEST_F (FirmwareInstall, InstallsAReleaseFromTheServer)
{
    auto& veko = bed.addDevice (veko2());
    makeUpgrader();
    prepareServerInstall();

    const auto outcome = install();

    ASSERT_TRUE (outcome.success) << outcome.text;
    EXPECT_EQ (outcome.text, "");
    EXPECT_EQ (veko.storedFirmware(), firmware66);
    EXPECT_TRUE (veko.present());
    EXPECT_EQ (veko.mode(), Mode::normal);
    EXPECT_EQ (fw().firmwareCode, firmware66);

    const auto image = release66();
    expectFlashHolds (veko, image);
    // Compared with the flag bit included and in order, which the flash check cannot do because it
    // looks pages up by their masked number.
    EXPECT_EQ (veko.programmedPageWords(), image.pageWords) << "the page word goes to the device with its flag bit";
    EXPECT_EQ (veko.initVector(), image.initVector);

    // The image ends at page 6, so the rest of the code area, 7 to 47, has to be erased. Otherwise
    // remains of a longer old firmware would stay behind the new one.
    for (int page = 7; page <= 47; ++page)
        EXPECT_EQ (veko.flashPage (page)[0], 0xFFFFFFFFu) << "empty code page " << page << " is erased";
    EXPECT_EQ (veko.flashPage (48)[0], 0u) << "pages after the code are left alone";

    EXPECT_EQ (phasesOf (bootloaderCommands()),
               (std::vector<std::string> { "verify", "vector", "erase version", "pages", "empty pages", "version", "restart" }));

    // Connecting, list, download, check, the restart into the bootloader, the
    // verify pass, vector, erased version, pages, empty pages, version, the
    // wait for the restarted device, done.
    EXPECT_TRUE (containsInOrder (fw().progress(), { 0, 1, 0, 1, 1, 0, 0.1, 0.4, 0.7, 1, 1, 0, 0.05, 0.1,
                                                     0.225, 0.35, 0.475, 0.6, 0.725, 0.85, 0.9, 1, 0, 0.1, 1 }));
    // The ordered search allows extra values anywhere, even after the last match, so the final
    // value needs its own check.
    EXPECT_EQ (fw().progress().back(), 1.0);

    const auto reports = web.usageReports();
    ASSERT_EQ (reports.size(), 1u);
    // The report is compared as a whole, so an added or missing field fails as well as a wrong
    // value. The old version has to be 6.5 although the device already runs 6.6 by the end of the
    // install.
    const VekoTest::WebServices::Report expected {
        { VekoBuildSettings::usageReportName, VekoBuildSettings::usageReportValue },
        { "device_id", "16" },
        { "device_name", "Veko II" },
        { "fw_version_from", "6.5" },
        { "fw_version_to", "6.6" },
        { "os_type", "Linux" },
        { "os_version", "Linux" },
        { "app_name", "Halvora Config Tool" },
        { "app_version", "1.0" },
        { "user_region", juce::SystemStats::getUserRegion() },
        { "user_language", juce::SystemStats::getUserLanguage() },
        { "display_language", juce::SystemStats::getDisplayLanguage() },
    };
    EXPECT_EQ (reports.front(), expected);
}

TEST_F (FirmwareInstall, InstallsOverUsbMidiOnly)
{
    auto& veko = bed.addDevice (midiOnly (veko2()));
    makeUpgrader();
    prepareServerInstall();

    const auto outcome = install();

    ASSERT_TRUE (outcome.success) << outcome.text;
    EXPECT_EQ (veko.storedFirmware(), firmware66);
    expectFlashHolds (veko, release66());

    const auto sent = midi->sent();
    EXPECT_TRUE (std::any_of (sent.begin(), sent.end(), [] (const auto& message) { return message.raw; }))
        << "the device went into its bootloader on the raw MIDI restart";
    // A successful install can leave this text set, so errorText alone does not tell whether the
    // install failed; the outcome does.
    EXPECT_EQ (fw().errorText, "No device found") << "back in normal mode it answers over USB-MIDI only";
}

TEST_F (FirmwareInstall, StalledUsageReportDoesNotHangTheInstall)
{
    // Stalls just the report's address. The list and the image are still served, so the install
    // gets as far as the restart before it meets the delay.
    web.setFault ("/fw/stats.php", stalling());
    auto& veko = bed.addDevice (veko2());
    makeUpgrader();
    prepareServerInstall();

    const auto outcome = install();

    ASSERT_TRUE (outcome.success) << outcome.text;
    EXPECT_EQ (veko.storedFirmware(), firmware66);

    // From the restart command to the first word for the restarted device the
    // install waited for the report: its 5000 ms, then one poll. The upper
    // bound tells that from a wait twice as long, or one without end.
    const auto log = bed.transfers();
    // Searches from the end, which finds the last restart command if there were several. The
    // command sits in bits 8 to 15 of the first word: 0x0100 shifted right by 8 and masked gives
    // 0x01.
    const auto restart = std::find_if (log.rbegin(), log.rend(), [] (const auto& t) {
        return t.mode == Mode::bootloader && t.kind == VirtualVeko::Transfer::Kind::bulkOut && ((t.word (0) >> 8) & 0xFF) == 0x01;
    });
    ASSERT_NE (restart, log.rend());
    // The device also talked in normal mode before it entered the bootloader, so the time
    // condition is needed to skip that earlier traffic.
    const auto back = std::find_if (log.begin(), log.end(), [&] (const auto& t) {
        return t.mode == Mode::normal && t.kind == VirtualVeko::Transfer::Kind::bulkOut && t.timeMs > restart->timeMs;
    });
    ASSERT_NE (back, log.end());
    // The lower bound leaves 100 ms of slack below the 5000 ms wait for timer differences.
    EXPECT_GE (back->timeMs - restart->timeMs, 4900.0);
    EXPECT_LT (back->timeMs - restart->timeMs, 2 * 5000.0);
}

//==============================================================================
struct FaultCase
{
    const char* name;
    // GoogleTest finds this overload through the argument's type and prints the case's name
    // instead of its raw bytes.
    friend void PrintTo (const FaultCase& c, std::ostream* os) { *os << c.name; }
    std::function<void (VirtualVeko::Device&, VekoTest::WebServices&)> arrange;
    // Empty means that the install is expected to succeed.
    juce::String text;
    int restarts; // restart commands to the bootloader's normal firmware, fallback included
    bool programmed; // the image's pages are in flash
    // 0xFFFF where the install stopped between erasing the version and writing it; the old version
    // where it stopped earlier.
    std::uint16_t firmware;
    // One as soon as the image and its version are written, even if the device then fails to come
    // back; otherwise none.
    size_t reports;
};

class FirmwareFaults : public FirmwareInstall, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P (FirmwareFaults, EachFailingStepEndsWithItsText)
{
    const auto& c = GetParam();
    auto& veko = bed.addDevice (veko2());
    makeUpgrader();
    prepareServerInstall();
    // Arranged after the preparation, so the fault meets the install itself. An unplugged device
    // or an empty release list would otherwise already spoil the identification or the list fetch.
    c.arrange (veko, web);

    const auto outcome = install();

    EXPECT_EQ (outcome.success, c.text.isEmpty());
    EXPECT_EQ (outcome.text, c.text);
    EXPECT_EQ (restartCommands(), c.restarts);
    EXPECT_EQ (veko.storedFirmware(), c.firmware);
    EXPECT_EQ (web.usageReports().size(), c.reports);

    // Not the same as success: a case that fails while erasing empty pages or writing the version
    // already has every image page in flash.
    if (c.programmed)
        expectFlashHolds (veko, release66());
    else
        expectFlashUntouched (veko, release66());
}

namespace
{
Fault inBootloaderMode (Fault fault)
{
    // Keeps the fault away from an exchange in normal mode that uses the same command number.
    return fault.inMode (Mode::bootloader);
}

auto inject (Fault fault)
{
    // Captures the fault by value, because the returned function is stored in the case table and
    // runs long after inject() has returned.
    return [fault] (VirtualVeko::Device& veko, VekoTest::WebServices&) { veko.injectFault (fault); };
}

// A case appends the command and the reply in hex: command 0x38 answered with 0xE0 ends in "38
// R=0xe0)".
const juce::String refusedStep = "Unexpected response from the device (support info:  C=0x";
}

// A retried step gets three tries, so repeat (3) exhausts it. The image has three pages, so after
// (3) lets the verify pass's checks through and hits the fourth 0x30, the first page of the write
// pass; one failure is staged again, while repeat (2) spoils both stagings. A restart refused
// three times counts 4 with the fallback. Failures inside the bootloader still show one restart,
// since the device is sent back; 0 means the bootloader was not reached.
INSTANTIATE_TEST_SUITE_P (Steps, FirmwareFaults, ::testing::Values (FaultCase { "a page fails its check in the verify pass", inject (inBootloaderMode (Fault::on (0x30, FaultKind::replyWord, 0xD7))), "The firmware '6.6' seems to be invalid, please try again and contact support", 1, false, firmware65, 0 }, FaultCase { "the initialisation vector is refused", inject (Fault::on (0x38, FaultKind::replyWord, 0xE0).repeat (3)), refusedStep + "38 R=0xe0)", 1, false, firmware65, 0 }, FaultCase { "the version erase is lost three times", inject (Fault::on (0x21, FaultKind::silence).repeat (3)), "Timed out while communicating with device, please check your USB connection (support info:  E=Operation timed out C=0x21)", 1, false, firmware65, 0 }, FaultCase { "a page fails its check twice in the write pass", inject (inBootloaderMode (Fault::on (0x30, FaultKind::replyWord, 0xD7).after (3).repeat (2))), "An error occured while writing the firmware (invalid CRC), please try again (support info:  C=0x30 R=0xd7)", 1, false, 0xFFFF, 0 }, FaultCase { "a page fails its check once in the write pass and is staged again", inject (inBootloaderMode (Fault::on (0x30, FaultKind::replyWord, 0xD7).after (3))), "", 1, true, firmware66, 1 }, FaultCase { "programming a page is refused", inject (Fault::on (0x37, FaultKind::replyWord, 0xE0).repeat (3)), refusedStep + "37 R=0xe0)", 1, false, 0xFFFF, 0 }, FaultCase { "erasing an empty page is refused", inject (Fault::on (0x20, FaultKind::replyWord, 0xE0).inMode (Mode::bootloader).repeat (3)), refusedStep + "20 R=0xe0)", 1, true, 0xFFFF, 0 }, FaultCase { "the version write is refused", inject (Fault::on (0x27, FaultKind::replyWord, 0xE0).repeat (3)), refusedStep + "27 R=0xe0)", 1, true, 0xFFFF, 0 }, FaultCase { "the restart is refused three times", inject (Fault::on (0x01, FaultKind::replyWord, 0xC1).inMode (Mode::bootloader).repeat (3)), "Update was successful, but failed to reconnect to the device after restarting", 4, true, firmware66, 1 }, FaultCase { "the device does not come back", inject (Fault::on (0x01, FaultKind::unplugAfterReply).inMode (Mode::bootloader)), "Update was successful, but failed to reconnect to the device after restarting", 1, true, firmware66, 1 }, FaultCase { "the restart into the bootloader is refused", inject (Fault::on (0x31, FaultKind::replyWord, 0x11)), "Failed to communicate with the device over USB, please try again", 0, false, firmware65, 0 }, FaultCase { "the device was unplugged before the install", [] (auto& veko, auto&) { veko.unplug(); }, "The device was disconnected", 0, false, firmware65, 0 }, FaultCase { "the image cannot be downloaded", [] (auto&, auto& server) { server.setFault ("/fw/firmware-veko2-6.6.fw", answering (404)); }, "Cannot access the firmware server from this tool. Check your internet connection and try again.", 0, false, firmware65, 0 }, FaultCase { "the image does not match its list entry", [] (auto&, auto& server) { auto other = release66(); other.pageWords = { 4 }; server.serve ("/fw/firmware-veko2-6.6.fw", other.build()); }, "The downloaded firmware '6.6' seems to be invalid, please try again and contact support", 0, false, firmware65, 0 }, FaultCase { "the chosen release was withdrawn", [] (auto&, auto& server) { server.setReleaseListReply (16, "FWLIST:"); }, "There seems to be no firmware available for your device Veko II - please contact support", 0, false, firmware65, 0 }));

// The list is fetched again by the install: a version the user did not review
// must never be installed in place of the one reviewed.
TEST_F (FirmwareInstall, ChangedListEndsBeforeAnythingIsDownloaded)
{
    auto& veko = bed.addDevice (veko2());
    makeUpgrader();
    prepareServerInstall();
    // The newer release appears after the choice was made, so the list the install fetches differs
    // from the one the selection came from.
    auto newer = release66();
    newer.version = 0x0307;
    web.addRelease (16, "6.7", newer.build());

    const auto outcome = install();

    EXPECT_EQ (outcome.text, "This firmware version is invalid, please select a valid version");
    // Includes the requests of the preparation, which fetches the list but no image, so one ".fw"
    // request anywhere is a failure.
    for (const auto& request : web.requests())
        EXPECT_FALSE (request.target.endsWith (".fw")) << request.target;
    EXPECT_TRUE (bootloaderCommands().empty());
    EXPECT_EQ (veko.storedFirmware(), firmware65);
    EXPECT_TRUE (web.usageReports().empty());
}

TEST_F (FirmwareInstall, NoChosenVersionEndsAfterTheListWasFetched)
{
    bed.addDevice (veko2());
    makeUpgrader();
    prepareServerInstall();
    // Overrides the valid index the preparation has just set; the version text stays at 6.6, so
    // the missing index alone causes the refusal.
    fw().selectedListIndex = -1;
    const auto listRequests = web.requests().size();

    const auto outcome = install();

    EXPECT_EQ (outcome.text, "This firmware version is invalid, please select a valid version");
    EXPECT_EQ (web.requests().size(), listRequests + 1) << "the list is fetched once more, nothing else";
}

TEST_F (FirmwareInstall, DeviceBackWithAnotherVersionIsReported)
{
    auto& veko = bed.addDevice (veko2());
    makeUpgrader();
    prepareServerInstall();

    // The hook runs on every turn of the loop, so this flag registers the change once. It waits
    // for the bootloader so that the change belongs to the return to normal mode and not to the
    // restart into the bootloader.
    bool armed = false;
    const auto outcome = install ([&] {
        if (! armed && veko.present() && veko.mode() == Mode::bootloader)
        {
            veko.changeOnReturn ([] (Profile& p) { p.firmware = 0x0307; });
            armed = true;
        }
    });

    EXPECT_EQ (outcome.text, "Update was successful, but the device did not restart with the correct firmware version");
    // The report is sent although the install ends with an error text, because the image was
    // written before the version was compared.
    EXPECT_EQ (web.usageReports().size(), 1u);
}

//==============================================================================
struct LocalCase
{
    const char* name;
    friend void PrintTo (const LocalCase& c, std::ostream* os) { *os << c.name; }
    // Takes the image by reference, so a case can spoil its contents, its name or both.
    std::function<juce::String (Builder&)> prepare; // spoils the image, returns the file name ("" for the usual one)
    juce::String text; // "%" stands for the file name
    bool written = true; // whether the file is there
};

class LocalFile : public FirmwareInstall, public ::testing::WithParamInterface<LocalCase>
{
};

TEST_P (LocalFile, NameAndContentsAreCheckedBeforeTheDevice)
{
    const auto& c = GetParam();
    auto& veko = bed.addDevice (veko2());
    makeUpgrader();

    auto image = release66();
    // Has to run before build(), because it may change the image. With an empty result the usual
    // name is derived from the finished bytes, so its hash matches even a spoiled image.
    auto name = c.prepare (image);
    const auto bytes = image.build();
    if (name.isEmpty())
        name = localName (bytes);

    // For a missing file the path is formed but nothing is written, so the preparation reads no
    // bytes.
    prepareLocalInstall (c.written ? writeLocalFile (name, bytes) : folder.getChildFile (name));
    const auto outcome = install();

    EXPECT_EQ (outcome.text, c.text.replace ("%", name));
    EXPECT_EQ (veko.storedFirmware(), c.text.isEmpty() ? firmware66 : firmware65);
    // A refused file must not even send the device into its bootloader, hence no restart command
    // at all.
    EXPECT_EQ (restartCommands(), c.text.isEmpty() ? 1 : 0);
}

// Each spoiled file is otherwise consistent, so that it reaches the check it is meant for. Page
// 200 keeps a matching hash, and the other model's file agrees with its own header. For the cut
// hash, dropping four characters removes ".fw" and one digit, leaving 63 of the 64 hex digits of a
// SHA-256.
INSTANTIATE_TEST_SUITE_P (Files, LocalFile, ::testing::Values (LocalCase { "a good file", [] (Builder&) { return juce::String(); }, "" }, LocalCase { "a missing file", [] (Builder&) { return juce::String(); }, "Firmware file '%' does not exist or is empty", false }, LocalCase { "a model word that is no model", [] (Builder& b) { return localName (b.build(), "metro"); }, "Firmware file '%' has an invalid name - please do not rename the file after downloading it" }, LocalCase { "a renamed file whose hash is cut", [] (Builder& b) { return localName (b.build()).dropLastCharacters (4) + ".fw"; }, "Firmware file '%' has an invalid name - please do not rename the file after downloading it" }, LocalCase { "a file for the other model", [] (Builder& b) { b.deviceId = 1; return localName (b.build(), "korvelin"); }, "The firmware file '%' is not compatible with the connected device (Veko II)" }, LocalCase { "a page number outside the flash, named after its own hash", [] (Builder& b) { b.pageWords = { 4, 5, 200 }; return juce::String(); }, "The firmware file '%' seems to be invalid, please try again and contact support" }, LocalCase { "a newer file format", [] (Builder& b) { b.format = 0x0101; return juce::String(); }, "The downloaded firmware file '%' is using a newer file format - please make sure you are using the latest version of this software" }, LocalCase { "a version in the name that differs from the header", [] (Builder& b) { return localName (b.build(), "veko2", "6.7"); }, "The firmware file '%' seems to be invalid, please try again and contact support" }));

//==============================================================================
// How long a full image of 124 pages (4 to 127) takes on the virtual
// device, beside the least traffic the protocol allows for it.
TEST_F (FirmwareInstall, FullImageOf124Pages)
{
    auto& veko = bed.addDevice (veko2());
    makeUpgrader();

    Builder image = release66();
    // The builder starts with pages of its own, which would otherwise be sent in addition. Pages 4
    // to 127 make 124 and cover the whole code area up to 47, so no empty page is left to erase.
    image.pageWords.clear();
    for (std::uint32_t page = 4; page <= 127; ++page)
        image.pageWords.push_back (page);

    const auto bytes = image.build();
    prepareLocalInstall (writeLocalFile (localName (bytes), bytes));
    // Drops the identification traffic of the preparation, so the figures below count the install
    // alone.
    bed.clearLog();

    const auto outcome = install();

    ASSERT_TRUE (outcome.success) << outcome.text;
    expectFlashHolds (veko, image);
    EXPECT_EQ (veko.storedFirmware(), firmware66);

    size_t transfers = 0, bootloaderTransfers = 0;
    for (const auto& transfer : bed.transfers())
    {
        // The protocol minimum is counted in bulk transfers, so control transfers would distort
        // the comparison.
        if (transfer.kind == VirtualVeko::Transfer::Kind::control)
            continue;
        ++transfers;
        bootloaderTransfers += transfer.mode == Mode::bootloader ? 1 : 0;
    }

    // Each page: 17 chunks and the last word, the CRC check and the program
    // command, each one transfer out and one in; then vector, version erase,
    // version write and restart.
    // The install also stages and checks every page once before writing any.
    const size_t minimum = 124 * 2 * (18 + 1 + 1) + 2 * 4;
    // The write pass needs 124 * 2 * 20 + 8 = 4968 transfers. The verify pass sends no program
    // command, so it adds 124 * 2 * 19 = 4712, which makes 9680.
    const size_t minimumWithVerify = minimum + 124 * 2 * (18 + 1);
    // A lower bound, not an exact count, because identification and pings in the bootloader come
    // on top. Falling below it would mean that a page was skipped or not verified.
    EXPECT_GE (bootloaderTransfers, minimumWithVerify);

    std::cout << "[ FIGURE   ] 124-page install: " << juce::roundToInt (outcome.elapsedMs) << " ms, "
              << transfers << " bulk transfers (" << bootloaderTransfers << " in the bootloader); protocol minimum "
              << minimum << " transfers, " << minimumWithVerify << " with the verify pass" << std::endl;
    // Recorded as test properties too, so the figures reach the XML report and not just the
    // console.
    RecordProperty ("wall_ms", juce::roundToInt (outcome.elapsedMs));
    RecordProperty ("transfers", (int) transfers);
    RecordProperty ("minimum_transfers", (int) minimum);
    RecordProperty ("minimum_transfers_with_verify", (int) minimumWithVerify);
}
}
