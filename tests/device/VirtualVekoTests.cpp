// The virtual Veko answers what the device library and the configuration core
// send it, and the launcher starts it as the README's demo device.

#include "DeviceTestSupport.h"

#include <Launcher.h>

#include <config/BackupImport.h>
#include <config/BackupText.h>
#include <config/Validation.h>

#include <halvora/core/include_halvora_core.h>
#include <halvora/upgrade/include_halvora_upgrade.h>
#include <halvora/usb_comm/include_halvora_usb_comm.h>

#include <fstream>

namespace VekoDeviceTest
{
using VirtualVeko::Fault;
using VirtualVeko::FaultKind;
using VirtualVeko::Mode;
using Action = Halvora::LowLevelUSB::transmit_action;
using Comm = Halvora::BootloaderComm;

namespace
{
// One normal-mode exchange on an open link: the words out, one reply word back.
std::uint32_t exchange (Halvora::VekoCommands& link, std::vector<std::uint32_t> words)
{
    // Starting from zero means a failed receive compares as 0 instead of leftover memory. EXPECT
    // is used because an ASSERT macro cannot return from a function that yields a value.
    std::uint32_t reply = 0;
    EXPECT_EQ (link.sendOrReceiveData (words.data(), (int) words.size(), Action::send), 0);
    EXPECT_EQ (link.sendOrReceiveData (&reply, 1, Action::receive), 0);
    return reply;
}

// Builds the six words of a page write: the command with the page number from bit 8 up, four data
// words, and a checksum over the data alone. Page 3 gives 0x50 + 0x300 = 0x350. The command word
// is outside the checksum, so a wrong page number is not caught by it.
std::vector<std::uint32_t> pageWrite (std::uint32_t page, std::array<std::uint32_t, 4> data)
{
    return { 0x50 + page * 256, data[0], data[1], data[2], data[3], Halvora::CRC32::calculate (data) };
}

// A stored-sound chunk request; the reply as the bytes that arrived.
std::vector<std::uint8_t> readChunk (Halvora::VekoCommands& link, int slot, int chunk)
{
    // The slot goes in the second byte and the chunk from bit 16 up: slot 3, chunk 5 gives
    // 0x50360. Slots count from 1 here, while a profile's clicks count from 0, so slot 3 reads
    // clicks[2].
    std::uint32_t word = 0x60 + (std::uint32_t) slot * 0x100 + (std::uint32_t) chunk * 0x10000;
    EXPECT_EQ (link.sendOrReceiveData (&word, 1, Action::send), 0);

    std::vector<std::uint8_t> bytes (64);
    int moved = 0;
    // libusb is called directly because the reply's length is part of the result. Cutting the
    // buffer to the bytes that arrived lets a caller tell a 64-byte chunk from a 4-byte status
    // word.
    EXPECT_EQ (libusb_bulk_transfer (link.handle, 0x83, bytes.data(), 64, &moved, 1000), 0);
    bytes.resize ((size_t) moved);
    return bytes;
}
}

// Starts each test with one device plugged in and the normal link open. The bootloader link stays
// unopened until enterBootloader() has moved the device over.
class VirtualDevice : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();

        // A skip in the base SetUp() returns from that function alone, so this one has to check
        // for it before it touches the bed.
        if (IsSkipped())
            return;

        veko = &bed.addDevice (vekoProfile());
        ASSERT_TRUE (link.isDeviceConnected());
    }

    // Restarts the device into its bootloader over the normal link and opens the bootloader link.
    void enterBootloader (VirtualVeko::Device& device)
    {
        // The order matters: the restart command needs the open link, and the bootloader link can
        // be tried once the device is back in the other mode. A failed ASSERT leaves just this
        // helper, so a caller needs ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE (link.restartToBootloader());
        link.disconnect();
        ASSERT_TRUE (device.waitForMode (Mode::bootloader));

        // libusb learns of the arrival on its own hotplug thread, which a
        // loaded machine can keep a moment behind the bus. Each check of an
        // open link is an exchange, so the link is checked until it opens.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 15000.0;
        auto connected = comm.isDeviceConnected();
        // The loop ends at the first success. One more check would be an exchange on the open link
        // and would shift the numbering that the exchange-fault test depends on.
        while (connected != Comm::success && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            juce::Thread::sleep (10);
            connected = comm.isDeviceConnected();
        }
        ASSERT_EQ (connected, Comm::success);
    }

    // Points at the device SetUp() added, and still does after a test unplugs it and adds another.
    // Such a test must use the reference addDevice() returns to reach the new one.
    VirtualVeko::Device* veko = nullptr;
    Halvora::VekoCommands link { true };
    Comm comm;
};

TEST_F (VirtualDevice, AWrittenPageIsReadBackAtOnceAndRunAfterTheRestart)
{
    const std::array<std::uint32_t, 4> data { 0x11111111, 0x22222222, 0x33333333, 0x44444444 };
    // Taken before the write, to show that a page write changes the stored settings while the
    // running ones wait for the restart.
    const auto before = veko->activeSettings();

    EXPECT_EQ (exchange (link, pageWrite (3, data)), 0x10u);
    // Pages are 16 bytes long, so page 3 starts at byte 3 * 16 = 48.
    EXPECT_EQ (std::memcmp (veko->storedSettings().data() + 48, data.data(), 16), 0);
    EXPECT_EQ (veko->activeSettings(), before);

    std::uint32_t page[4] {};
    ASSERT_TRUE (link.readEEPROMPage (3, page));
    EXPECT_EQ (std::memcmp (page, data.data(), 16), 0);

    EXPECT_EQ (exchange (link, { 0x30 }), 0x10u);
    // The device is already in normal mode when it takes the restart command. Without first seeing
    // it leave, the next wait could be met before the restart had happened.
    ASSERT_TRUE (veko->waitUntilAway());
    ASSERT_TRUE (veko->waitForMode (Mode::normal));
    EXPECT_EQ (veko->activeSettings(), veko->storedSettings());
    EXPECT_EQ (veko->restarts(), 1);
}

// One refused write: the words sent and the reply code expected. The name also becomes part of the
// test's name, so it must be unique and hold no spaces.
struct PageWriteCase
{
    const char* name;
    std::vector<std::uint32_t> words;
    std::uint32_t reply;
    // GoogleTest finds this by argument lookup and prints the name; without it a failure would
    // show the struct as raw bytes.
    friend void PrintTo (const PageWriteCase& c, std::ostream* os) { *os << c.name; }
};

class PageWriteRefusal : public VirtualDevice, public ::testing::WithParamInterface<PageWriteCase>
{
};

TEST_P (PageWriteRefusal, LeavesTheSettingsAsTheyWere)
{
    const auto before = veko->storedSettings();
    EXPECT_EQ (exchange (link, GetParam().words), GetParam().reply);
    EXPECT_EQ (veko->storedSettings(), before);
}

std::vector<std::uint32_t> withBadCrc()
{
    auto words = pageWrite (2, { 1, 2, 3, 4 });
    // Word 5 is the checksum, after the command and four data words. Flipping one bit there leaves
    // the data intact, so the mismatch is the sole fault.
    words[5] ^= 1;
    return words;
}

// The cases for page 11 and the format change carry a correct checksum, so their refusals come
// from the page number and the content. WordsMissing stops after 0x250 and three data words, two
// short of the six a write needs.
INSTANTIATE_TEST_SUITE_P (
    VirtualVeko, PageWriteRefusal,
    ::testing::Values (PageWriteCase { "BadCrc", withBadCrc(), 0x32 },
                       PageWriteCase { "PageOutsideTheImage", pageWrite (11, { 1, 2, 3, 4 }), 0x33 },
                       PageWriteCase { "FormatChange", pageWrite (1, { 0x14131211, 0x18171615, 0x00041A19, 0xFFFFFFFF }), 0x34 },
                       PageWriteCase { "WordsMissing", { 0x250, 1, 2, 3 }, 0x11 }),
    [] (const auto& info) { return std::string (info.param.name); });

// An exchange fault hits one command counted from its arming, through a
// restart into the other mode, and faults on command bytes do not shift it.
TEST_F (VirtualDevice, AnExchangeFaultHitsTheNthCommandInEitherMode)
{
    // Both faults are armed before the first exchange, so the count for the second starts at 0.
    // The first hits one 0x10 command and is then used up, which is why exchange 1 gets the
    // ordinary reply.
    veko->injectFault (Fault::on (0x10, FaultKind::replyWord, 0x77));
    veko->injectFault (Fault::atExchange (4, FaultKind::replyWord, 0xE5));

    EXPECT_EQ (exchange (link, { 0x10 }), 0x77u) << "exchange 0";
    EXPECT_EQ (exchange (link, { 0x10 }), 0x10u) << "exchange 1";
    enterBootloader (*veko); // exchange 2: the restart

    std::vector<std::uint32_t> replies;
    // The index just names the exchange: 3 is answered normally, 4 meets the fault and returns
    // 0xE5, and 5 is normal again. The restart took number 2.
    for (int i = 3; i <= 5; ++i)
    {
        // Reset on each round so that a command that brought no reply cannot pass on the previous
        // one.
        auto reply = Comm::BL_NoResponse;
        EXPECT_EQ (comm.sendSimpleCommand (Comm::BL_GetDeviceID, reply), Comm::success);
        replies.push_back (reply);
    }

    // In the normal reply the low half is the ID, 0x0010, and the high half is its bitwise
    // complement, 0xFFEF.
    EXPECT_EQ (replies, (std::vector<std::uint32_t> { 0xFFEF0010, 0xE5, 0xFFEF0010 }));
}

TEST_F (VirtualDevice, APanelEditIsWhatTheNextReadReturns)
{
    veko->editOnPanel ([] (VirtualVeko::SettingsImage& image) { image[50] = 0xAB; });
    veko->setDelayOnPanel (123);

    std::uint32_t page[4] {};
    ASSERT_TRUE (link.readEEPROMPage (3, page));
    // Byte 50 is the third byte of page 3, which starts at 48. Words hold their lowest byte first,
    // so it sits at bits 16 to 23 of the first word.
    EXPECT_EQ (page[0] >> 16 & 0xFF, 0xABu);
    ASSERT_TRUE (link.readEEPROMPage (11, page));
    // The delay is read from the low half of page 11, a page that can be read although a page
    // write to it is refused.
    EXPECT_EQ (page[0] & 0xFFFF, 123u);
    // A panel edit reaches the running settings at once, unlike a page written over USB.
    EXPECT_EQ (veko->activeSettings()[50], 0xAB);
}

TEST_F (VirtualDevice, StoredSoundsAreReadInChunksOfThirtyTwoSamples)
{
    const auto erased = readChunk (link, 1, 0);
    // A slot without a sound reads as 0xFF bytes, which is -1 in every sample.
    EXPECT_EQ (erased, std::vector<std::uint8_t> (64, 0xFF));

    // The link is closed before its device is unplugged, so the next isDeviceConnected() has to
    // open the newly added one.
    link.disconnect();
    veko->unplug();
    auto profile = vekoProfile();
    profile.ports = { 2 };
    profile.clicks[2] = VirtualVeko::toneClick (1000);
    profile.readsStoredSounds = true;
    bed.addDevice (profile);
    ASSERT_TRUE (link.isDeviceConnected());

    const auto chunk = readChunk (link, 3, 5);
    ASSERT_EQ (chunk.size(), 64u);
    // Chunk 5 starts at sample 5 * 32 = 160 and ends at 191. Samples arrive low byte first, so
    // bytes 0 and 1 make the first and bytes 62 and 63 the last.
    EXPECT_EQ ((std::int16_t) (chunk[0] | chunk[1] << 8), profile.clicks[2]->at (160));
    EXPECT_EQ ((std::int16_t) (chunk[62] | chunk[63] << 8), profile.clicks[2]->at (191));
}

TEST_F (VirtualDevice, FirmwareWithoutStoredSoundReadsAnswersTheStatusWord)
{
    link.disconnect();
    veko->unplug();
    auto profile = vekoProfile();
    profile.readsStoredSounds = false;
    profile.ports = { 2 };
    bed.addDevice (profile);
    ASSERT_TRUE (link.isDeviceConnected());

    // The comparison covers the length too: four bytes, the word 0x20, in place of a 64-byte
    // chunk.
    EXPECT_EQ (readChunk (link, 1, 0), (std::vector<std::uint8_t> { 0x20, 0, 0, 0 }));
}

TEST_F (VirtualDevice, ASoundUploadCanBeReadBackInNormalMode)
{
    ASSERT_NO_FATAL_FAILURE (enterBootloader (*veko));

    Halvora::AudioClickProcessor sound;
    const auto samples = VirtualVeko::toneClick (2500);
    sound.loadRawSamples (samples);
    // The callback fills the pages one by one from the loaded sound. An empty text means the
    // upload succeeded; otherwise it holds the message that the assertion prints.
    const auto text = Halvora::programCustomSound (
        comm, 4, [&] (int page, Comm::PageWords& words) { Halvora::fillCustomSoundPage (sound, page, words); },
        [] { return false; }, [] (int) {});
    ASSERT_EQ (text, "");

    auto reply = Comm::BL_NoResponse;
    ASSERT_EQ (comm.sendSimpleCommand (Comm::BL_StartApplication, reply), Comm::success);
    EXPECT_EQ (reply, Comm::BL_Done);
    comm.disconnect();
    ASSERT_TRUE (veko->waitForMode (Mode::normal));
    ASSERT_TRUE (link.isDeviceConnected());

    std::vector<std::int16_t> readBack;

    // 128 chunks of 32 samples make 4096, the whole sound. The four-iterator std::equal below also
    // compares lengths, so a missing or extra sample fails the test.
    for (int chunk = 0; chunk < 128; ++chunk)
    {
        const auto bytes = readChunk (link, 4, chunk);
        ASSERT_EQ (bytes.size(), 64u);

        for (size_t i = 0; i < 64; i += 2)
            readBack.push_back ((std::int16_t) (bytes[i] | bytes[i + 1] << 8));
    }

    EXPECT_TRUE (std::equal (samples.begin(), samples.end(), readBack.begin(), readBack.end()));
}

TEST_F (VirtualDevice, ABootloaderWithoutAStoredVersionStaysInTheBootloader)
{
    ASSERT_NO_FATAL_FAILURE (enterBootloader (*veko));
    auto reply = Comm::BL_NoResponse;
    ASSERT_EQ (comm.sendSimpleCommand (Comm::BL_EraseVersion, reply), Comm::success);
    // The start command itself still succeeds as an exchange; the erased version shows in where
    // the device comes back. It is in the bootloader already, so the test must see it leave before
    // waiting for that mode.
    ASSERT_EQ (comm.sendSimpleCommand (Comm::BL_StartApplication, reply), Comm::success);
    comm.disconnect();

    ASSERT_TRUE (veko->waitUntilAway());
    ASSERT_TRUE (veko->waitForMode (Mode::bootloader));
    EXPECT_EQ (veko->storedFirmware(), 0xFFFF);
}

TEST_F (VirtualDevice, ARestartCanEndWithTheDeviceGoneOrChanged)
{
    veko->neverReturnFromRestart();
    ASSERT_TRUE (link.restartToBootloader());
    link.disconnect();
    ASSERT_TRUE (veko->waitUntilAway());
    // This wait is expected to run out, so it gets a short limit of 600 ms.
    EXPECT_FALSE (veko->waitForMode (Mode::bootloader, 600));

    veko->replug();
    // Set after the replug, so that the restart inside enterBootloader() is the return that brings
    // the new serial number.
    veko->changeOnReturn ([] (VirtualVeko::Profile& profile) { profile.serialNumber = "VK2-OTHER"; });
    ASSERT_TRUE (link.isDeviceConnected());
    ASSERT_NO_FATAL_FAILURE (enterBootloader (*veko));
    EXPECT_EQ (comm.link.LL_serialNumber(), "VK2-OTHER");
}

TEST_F (VirtualDevice, AKorvelinBootloaderMayHaveNoSerialNumber)
{
    link.disconnect();
    veko->unplug();
    auto profile = vekoProfile();
    profile.model = 1;
    profile.serialInBootloader = false;
    profile.ports = { 3 };
    auto& korvelin = bed.addDevice (profile);
    ASSERT_TRUE (link.isDeviceConnected());
    EXPECT_EQ (link.LL_serialNumber(), "VK2-000001");

    // Passes the new device, since veko still points at the unplugged one.
    ASSERT_NO_FATAL_FAILURE (enterBootloader (korvelin));
    EXPECT_EQ (comm.link.LL_serialNumber(), "");
    std::uint16_t model = 0;
    EXPECT_EQ (comm.getVersionOrID (Comm::BL_GetDeviceID, model), Comm::success);
    EXPECT_EQ (model, 1);
}

//==============================================================================
class Launcher : public DeviceTest
{
};

TEST_F (Launcher, LsusbReadsTheVirtualVekoWithItsDescriptors)
{
    bed.addDevice (VirtualVeko::demoProfile());
    std::string output;

    ASSERT_EQ (VirtualVeko::runCommand ({ "lsusb", "-v", "-d", "28e9:a1e4" }, &output), 0) << output;
    // These strings match lsusb's column spacing exactly. In the endpoint addresses the top bit
    // gives the direction: 0x03 is endpoint 3 OUT and 0x83 is endpoint 3 IN.
    EXPECT_NE (output.find ("idVendor           0x28e9"), std::string::npos) << output;
    EXPECT_NE (output.find ("iSerial                 3 VK2-DEMO-0001"), std::string::npos) << output;
    EXPECT_NE (output.find ("bInterfaceClass       255"), std::string::npos) << output;
    EXPECT_NE (output.find ("bEndpointAddress     0x03  EP 3 OUT"), std::string::npos) << output;
    EXPECT_NE (output.find ("bEndpointAddress     0x83  EP 3 IN"), std::string::npos) << output;
}

TEST_F (Launcher, DemoDeviceHoldsFactorySettingsPresetsAndOneClick)
{
    const auto demo = VirtualVeko::demoProfile();
    auto& veko = bed.addDevice (demo);
    const auto stored = veko.storedSettings();

    EXPECT_EQ (stored[0], 0x01);
    EXPECT_EQ (stored[14], 0x78);
    EXPECT_EQ (stored[21], 0x01);
    EXPECT_EQ (stored[25], 4);
    // The end of the range is exclusive, so this covers bytes 26 to 34; byte 35, the first after
    // them, is checked on its own below.
    EXPECT_EQ (std::vector<std::uint8_t> (stored.begin() + 26, stored.begin() + 35),
               (std::vector<std::uint8_t> { 0x78, 0x00, 0x23, 0x60, 0x64, 0x22, 0x8C, 0x00, 0x45 }));
    EXPECT_EQ (stored[35], 0xFF);
    EXPECT_EQ (veko.click (1), VirtualVeko::toneClick (1800));
    EXPECT_EQ (veko.click (2)[0], -1);
}

// What a newcomer meets first: the demo device holds only values the tool
// accepts, and a backup or preset list written from it imports again.
TEST (DemoData, PassesTheToolsOwnChecksAndSurvivesExportAndImport)
{
    const auto demo = VirtualVeko::demoProfile();
    const auto model = (VekoConfig::Model) demo.model;
    VekoConfig::SettingsImage image {};
    std::copy (demo.settings.begin(), demo.settings.end(), image.begin());

    for (const auto key : VekoConfig::fields)
        EXPECT_TRUE (VekoConfig::validField (model, key, VekoConfig::fieldValue (image, key))) << std::hex << key;
    for (int i = 0; i < VekoConfig::presetCount; ++i)
        EXPECT_TRUE (VekoConfig::validField (model, VekoConfig::presetKey (i), VekoConfig::presetEntry (image, i))) << i;
    EXPECT_EQ (VekoConfig::invalidChange (model, VekoConfig::factoryImage (model), image, false), -2);

    std::array<VekoConfig::StoredClick, 4> sounds {};
    for (size_t slot = 0; slot < sounds.size(); ++slot)
    {
        // Filled with -1 first, the value an erased slot reads as, so slots without a click look
        // empty. The state is worked out from the samples and must come after the copy.
        sounds[slot].samples.fill (-1);
        if (demo.clicks[slot])
            std::copy (demo.clicks[slot]->begin(), demo.clicks[slot]->end(), sounds[slot].samples.begin());
        sounds[slot].state = VekoConfig::clickStateOf (sounds[slot].samples);
    }

    for (const bool presets : { true, false })
    {
        SCOPED_TRACE (presets ? "preset list" : "backup");
        // Line ends are changed after the text is complete, so the import must also accept a file
        // whose line ends became CRLF. A preset list is written without sounds.
        const auto text = VekoConfig::backupText (model, image, presets, false, presets ? nullptr : &sounds, std::nullopt)
                              .replace ("\n", "\r\n")
                              .toStdString();
        // The draft passed in is the factory image, not the demo's, which would hide presets that
        // the text had lost.
        const auto imported = VekoConfig::parseBackup (text.data(), text.size(), presets, model, VekoConfig::factoryImage (model));
        ASSERT_TRUE (imported.backup.has_value()) << imported.failure;
        EXPECT_TRUE (std::equal (image.begin() + VekoConfig::firstPresetByte, image.end(),
                                 imported.backup->image.begin() + VekoConfig::firstPresetByte));
    }
}

struct ProfileCase
{
    const char* text;
    bool accepted;
    friend void PrintTo (const ProfileCase& c, std::ostream* os) { *os << c.text; }
};

class ProfileText : public ::testing::TestWithParam<ProfileCase>
{
};

TEST_P (ProfileText, IsAcceptedOnlyWhenEveryPairIsValid)
{
    std::string error;
    EXPECT_EQ (VirtualVeko::parseProfile (GetParam().text, error).has_value(), GetParam().accepted) << error;
    // The error text must agree with the result: empty for an accepted profile, filled for a
    // refused one.
    EXPECT_EQ (error.empty(), GetParam().accepted);
}

// Each refused text has a single fault, such as an unknown key, a key without a value, or a port
// with a bus number but no port after it.
INSTANTIATE_TEST_SUITE_P (
    VirtualVeko, ProfileText,
    ::testing::Values (ProfileCase { "model=korvelin,serial=none,port=1.4.2,firmware=6.5-beta", true },
                       ProfileCase { "ids=39d3:0011,bootloader-ids=39d3:0012,mode=bootloader,click2=tone:900", true },
                       ProfileCase { "delay=-999,restart-delay=50,sound-read=no,configured=no,bootloader-serial=no", true },
                       ProfileCase { "firmware=0x4305", true },
                       ProfileCase { "colour=red", false },
                       ProfileCase { "model", false },
                       ProfileCase { "firmware=6.5-rc", false },
                       ProfileCase { "port=1", false },
                       ProfileCase { "ids=28e9", false },
                       ProfileCase { "settings=/nonexistent", false }));

TEST (ProfileTextFields, LandInTheProfile)
{
    std::string error;
    const auto profile = VirtualVeko::parseProfile ("model=korvelin,serial=none,port=2.4.1,firmware=6.5-beta,delay=-7,mode=bootloader", error);
    ASSERT_TRUE (profile.has_value()) << error;

    EXPECT_EQ (profile->model, 1);
    EXPECT_EQ (profile->serialNumber, "");
    EXPECT_EQ (profile->bus, 2);
    // The first number of 2.4.1 is the bus and the rest is the port path, 4 then 1.
    EXPECT_EQ (profile->ports, (std::vector { 4, 1 }));
    // 6.5-beta is stored as 0x4305, the same number the accepted case firmware=0x4305 writes
    // directly.
    EXPECT_EQ (profile->firmware, 0x4305);
    EXPECT_EQ (profile->out2Delay, -7);
    EXPECT_EQ (profile->mode, Mode::bootloader);
}
}
