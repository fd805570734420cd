#include <config/ChosenFirmwareFile.h>
#include <halvora/core/include_halvora_core.h>
#include <halvora/upgrade/include_halvora_upgrade.h>
#include <support/FirmwareImageBuilder.h>
#include <support/StalledMedium.h>

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <functional>
#include <iostream>
#include <numeric>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Halvora::FirmwareDownloader;
using Expected = FirmwareDownloader::FirmwareVersionWithSHA;

using FirmwareFile = VekoTest::FirmwareImageBuilder;

juce::String sha256 (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString();
}

Expected expectedFor (const juce::MemoryBlock& bytes, const juce::String& version = "6.5")
{
    Expected expected;
    EXPECT_TRUE (expected.initFromStr (version + ":" + sha256 (bytes), ":"));
    return expected;
}

void putWord (juce::MemoryBlock& block, size_t offset, std::uint32_t value)
{
    block.copyFrom (&value, (int) offset, 4);
}

void putShort (juce::MemoryBlock& block, size_t offset, std::uint16_t value)
{
    block.copyFrom (&value, (int) offset, 2);
}

TEST (FirmwareFile, WellFormedFileIsAcceptedWithItsPagesInFileOrder)
{
    FirmwareDownloader downloader;
    downloader.deviceID = Halvora::DeviceID (16);
    FirmwareFile file;
    file.pageWords = { 9, 0x80000010, 4, 127 };
    downloader.firmwareImage = file.build();

    EXPECT_EQ (downloader.loadFirmwareData (expectedFor (downloader.firmwareImage)), 0);
    EXPECT_EQ (downloader.pageCount, 4);
    EXPECT_EQ (downloader.pageNumbers, (std::vector<std::int32_t> { 9, 16, 4, 127 }));
    EXPECT_EQ (downloader.firmwareImage.getSize(), 36u + 1032u * 4u);
}

TEST (FirmwareFile, HeaderOnlyFileIsAcceptedAndLeavesEveryCodePageEmpty)
{
    FirmwareDownloader downloader;
    downloader.deviceID = Halvora::DeviceID (16);
    FirmwareFile file;
    file.pageWords.clear();
    file.version = 0x0200; // 4.0
    downloader.firmwareImage = file.build();

    ASSERT_EQ (downloader.firmwareImage.getSize(), 36u);
    Expected expected;
    ASSERT_TRUE (expected.initFromStr ("4.0:" + sha256 (downloader.firmwareImage), ":"));
    ASSERT_EQ (downloader.loadFirmwareData (expected), 0);
    EXPECT_TRUE (downloader.pageNumbers.empty());

    std::vector<int> all (28);
    std::iota (all.begin(), all.end(), 4);
    EXPECT_EQ (downloader.getEmptyCodePageNumbers(), all);
}

// Each row spoils one thing. The expected hash is taken from the spoiled bytes
// (as a crafted local file would name it), except where the hash is the fault.
TEST (FirmwareFile, EverySingleFieldCorruptionIsRejected)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> spoil;
        int code;
        bool hashFromSpoiledBytes = true;
    };

    const std::vector<Case> cases {
        { "hash of other bytes", [] (juce::MemoryBlock& b) { b[100] = (char) (b[100] ^ 1); }, 4, false },
        { "tag", [] (juce::MemoryBlock& b) { b[4] = 'w'; }, 4 },
        { "tag cut by a zero byte", [] (juce::MemoryBlock& b) { b[5] = 0; }, 4 },
        { "format 0x0101", [] (juce::MemoryBlock& b) { putShort (b, 6, 0x0101); }, 5 },
        { "format 0x00FF", [] (juce::MemoryBlock& b) { putShort (b, 6, 0x00FF); }, 5 },
        { "page count one more", [] (juce::MemoryBlock& b) { putWord (b, 8, 4); }, 4 },
        { "page count negative", [] (juce::MemoryBlock& b) { putWord (b, 8, 0xFFFFFFFF); }, 4 },
        // 36 + 1032 * (2 + 2^29) wraps to this 3-page file's size in 32 bits.
        { "page count whose size wraps", [] (juce::MemoryBlock& b) { putWord (b, 8, 3 + (1u << 29)); }, 4 },
        { "page count beyond the flash", [] (juce::MemoryBlock& b) { putWord (b, 8, 0x7FFFFFFF); }, 4 },
        { "device id of the other model", [] (juce::MemoryBlock& b) { putShort (b, 12, 1); }, 4 },
        { "device id unknown", [] (juce::MemoryBlock& b) { putShort (b, 12, 3); }, 4 },
        { "version", [] (juce::MemoryBlock& b) { putShort (b, 14, 0x0306); }, 4 },
        { "one byte longer", [] (juce::MemoryBlock& b) { b.append ("", 1); }, 4 },
        { "one byte shorter", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 1); }, 4 },
        { "header only 31 bytes", [] (juce::MemoryBlock& b) { b.setSize (31); }, 4 },
        { "page number 3", [] (juce::MemoryBlock& b) { putWord (b, 32, 3); }, 4 },
        { "page number 128", [] (juce::MemoryBlock& b) { putWord (b, 32, 128); }, 4 },
        { "duplicate page (flag ignored)", [] (juce::MemoryBlock& b) { putWord (b, 32 + 1032, 0x80000004); }, 4 },
        { "page data", [] (juce::MemoryBlock& b) { b[32 + 1032 + 500] = (char) (b[32 + 1032 + 500] ^ 0x10); }, 4 },
        { "page CRC", [] (juce::MemoryBlock& b) { putWord (b, 36 + 2064, 0x12345678); }, 4 },
        { "initialisation vector (covered by the closing CRC)", [] (juce::MemoryBlock& b) { b[20] = (char) (b[20] ^ 1); }, 4 },
        { "closing CRC", [] (juce::MemoryBlock& b) { b[b.getSize() - 1] = (char) (b[b.getSize() - 1] ^ 1); }, 4 },
    };

    const auto good = FirmwareFile().build();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FirmwareDownloader downloader;
        downloader.deviceID = Halvora::DeviceID (16);
        downloader.firmwareImage = good;
        c.spoil (downloader.firmwareImage);

        Expected expected;
        ASSERT_TRUE (expected.initFromStr ("6.5:" + sha256 (c.hashFromSpoiledBytes ? downloader.firmwareImage : good), ":"));

        EXPECT_EQ (downloader.loadFirmwareData (expected), c.code);
        EXPECT_EQ (downloader.firmwareImage.getSize(), 0u) << "a rejected image is dropped";
    }
}

TEST (FirmwareFile, HashIsCheckedBeforeTheFormat)
{
    FirmwareFile file;
    file.format = 0x0101;
    FirmwareDownloader downloader;
    downloader.deviceID = Halvora::DeviceID (16);
    downloader.firmwareImage = file.build();

    Expected wrongHash;
    ASSERT_TRUE (wrongHash.initFromStr ("6.5:" + juce::String::repeatedString ("0", 64), ":"));
    EXPECT_EQ (downloader.loadFirmwareData (wrongHash), 4);
}

TEST (FirmwareFile, ImageForTheOtherModelIsInvalid)
{
    FirmwareDownloader downloader;
    downloader.deviceID = Halvora::DeviceID (1);
    downloader.firmwareImage = FirmwareFile().build();
    EXPECT_EQ (downloader.loadFirmwareData (expectedFor (downloader.firmwareImage)), 4);
}

TEST (FirmwareFile, EmptyCodePagesFollowTheImageVersion)
{
    struct Case
    {
        std::uint16_t version;
        const char* text;
        int lastCodePage;
    };

    for (const auto& c : { Case { 0x0200, "4.0", 31 }, Case { 0x4200, "4.0-beta", 31 }, Case { 0x8200, "4.0-alpha", 31 },
                           Case { 0x0201, "4.1", 47 }, Case { 0x0305, "6.5", 47 } })
    {
        SCOPED_TRACE (c.text);
        FirmwareFile file;
        file.version = c.version;
        file.pageWords.clear();
        for (std::uint32_t page = 4; page <= 20; ++page)
            file.pageWords.push_back (page);

        FirmwareDownloader downloader;
        downloader.deviceID = Halvora::DeviceID (16);
        downloader.firmwareImage = file.build();
        ASSERT_EQ (downloader.loadFirmwareData (expectedFor (downloader.firmwareImage, c.text)), 0);

        std::vector<int> expected (c.lastCodePage - 20);
        std::iota (expected.begin(), expected.end(), 21);
        EXPECT_EQ (downloader.getEmptyCodePageNumbers(), expected);
    }
}

TEST (FirmwareFile, WithoutAnImageTheVersionCountsAsNewest)
{
    FirmwareDownloader downloader;
    EXPECT_EQ (downloader.imageVersionCode(), 0xFFFF);
    EXPECT_EQ (downloader.getEmptyCodePageNumbers().size(), 44u); // pages 4 to 47
}

TEST (FirmwareFile, ReleaseImageAddressNamesModelChannelAndVersion)
{
    FirmwareDownloader downloader;
    downloader.deviceID = Halvora::DeviceID (16);
    EXPECT_EQ (downloader.releaseImageURL (Halvora::FirmwareVersion ("6.5"), "https://h/fw/"), "https://h/fw/firmware-veko2-6.5.fw");
    EXPECT_EQ (downloader.releaseImageURL (Halvora::FirmwareVersion ("6.6-beta"), "https://h/fw/"), "https://h/fw/beta/firmware-veko2-6.6-beta.fw");
    downloader.deviceID = Halvora::DeviceID (1);
    EXPECT_EQ (downloader.releaseImageURL (Halvora::FirmwareVersion ("6.7-alpha"), "https://h/fw/"), "https://h/fw/alpha/firmware-korvelin-6.7-alpha.fw");
}

// Local files: the name gives model, version and hash; the contents are checked against it.
class LocalFirmwareFile : public testing::Test
{
protected:
    juce::File folder = juce::File::createTempFile ("fw-folder");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // The file read as the window reads it, then checked as the install checks it.
    static int load (FirmwareDownloader& downloader, const juce::File& file)
    {
        juce::MemoryBlock bytes;
        const auto read = FirmwareDownloader::readFirmwareFile (file, bytes);
        return read != FirmwareDownloader::imageAccepted ? read : downloader.loadFirmwareFile (file.getFileName(), bytes);
    }
};

TEST_F (LocalFirmwareFile, NameAndContentsDecideTheResult)
{
    const auto image = FirmwareFile().build();
    const auto hash = sha256 (image);

    struct Case
    {
        juce::String name;
        int code;
        int deviceId;
    };

    const std::vector<Case> cases {
        { "veko2-6.5-" + hash + ".fw", 0, 16 },
        { "korvelin-6.5-" + hash + ".fw", 4, 1 }, // contents are for model 16
        { "veko2-6.6-" + hash + ".fw", 4, 16 }, // version field differs
        { "veko2-6.5-" + hash.toUpperCase() + ".fw", 0, 16 },
        { "veko3-6.5-" + hash + ".fw", 3, 0 },
        { "veko2-6.5-" + hash.dropLastCharacters (1) + ".fw", 3, 16 },
        { "veko2-6.05-" + hash + ".fw", 3, 16 },
        { "veko2.fw", 3, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FirmwareDownloader downloader;
        EXPECT_EQ (load (downloader, write (c.name, image)), c.code);
        EXPECT_EQ (downloader.deviceID.id, c.deviceId);
        EXPECT_EQ (downloader.firmwareImage.getSize(), c.code == 0 ? image.getSize() : 0u);
    }
}

TEST_F (LocalFirmwareFile, MissingFolderOrEmptyFileIsReportedAsMissing)
{
    const auto name = "veko2-6.5-" + juce::String::repeatedString ("a", 64) + ".fw";
    FirmwareDownloader downloader;

    EXPECT_EQ (load (downloader, folder.getChildFile (name)), 2);
    ASSERT_TRUE (folder.getChildFile ("dir-" + name).createDirectory());
    EXPECT_EQ (load (downloader, folder.getChildFile ("dir-" + name)), 2);
    EXPECT_EQ (load (downloader, write (name, {})), 2);
    EXPECT_EQ (downloader.loadFirmwareFile (name, {}), 2);
}

TEST_F (LocalFirmwareFile, FileLargerThanEveryImageIsInvalidWithoutBeingRead)
{
    // A sparse file of 4 GiB: reading it whole would take that much memory.
    const auto file = folder.getChildFile ("veko2-6.5-" + juce::String::repeatedString ("a", 64) + ".fw");
    ASSERT_TRUE (file.create());
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) 4 * 1024 * 1024 * 1024 + 1), 0);

    juce::MemoryBlock bytes;
    EXPECT_EQ (FirmwareDownloader::readFirmwareFile (file, bytes), 4);
    EXPECT_EQ (bytes.getSize(), 0u);

    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 4194304 + 1), 0);
    EXPECT_EQ (FirmwareDownloader::readFirmwareFile (file, bytes), 4);
    FirmwareDownloader downloader;
    EXPECT_EQ (downloader.loadFirmwareFile (file.getFileName(), juce::MemoryBlock (4194304 + 1, true)), 4);
    EXPECT_EQ (downloader.firmwareImage.getSize(), 0u);
}
// A named pipe without a writer (as a file replaced after the review), or a
// device, is refused at once as missing: the open does not wait for a writer.
TEST_F (LocalFirmwareFile, OnlyARegularFileIsReadAndNeverWaitedFor)
{
    const auto name = "veko2-6.5-" + juce::String::repeatedString ("a", 64) + ".fw";
    const auto pipe = folder.getChildFile (name);
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = folder.getChildFile ("veko2-6.4-" + juce::String::repeatedString ("b", 64) + ".fw");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));

    for (const auto& file : { pipe, device })
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock bytes;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (FirmwareDownloader::readFirmwareFile (file, bytes), FirmwareDownloader::fileMissing);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);
        EXPECT_EQ (bytes.getSize(), 0u);
    }
}

// A file that is there but cannot be read, for want of permission or through a
// failing read, says so rather than that it is missing. The tests may run as
// root, which reads any file: the open is made with this thread's file-system
// user changed to one without that right.
namespace FailingRead
{
ssize_t read (int, void*, size_t, off_t)
{
    errno = EIO;
    return -1;
}
}

TEST_F (LocalFirmwareFile, AFileThatCannotBeReadSaysSo)
{
    const auto image = FirmwareFile().build();
    const auto file = write ("veko2-6.5-" + sha256 (image) + ".fw", image);
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    juce::MemoryBlock bytes;
    const auto user = ::setfsuid (65534);
    const auto withoutPermission = FirmwareDownloader::readFirmwareFile (file, bytes);
    ::setfsuid (user);
    EXPECT_EQ (withoutPermission, FirmwareDownloader::fileUnreadable);

    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (FirmwareDownloader::readFirmwareFile (file, bytes, &FailingRead::read), FirmwareDownloader::fileUnreadable);
    EXPECT_EQ (bytes.getSize(), 0u);
    EXPECT_EQ (Halvora::FirmwareUpgrader::localFileErrorText (FirmwareDownloader::fileUnreadable, file.getFileName()),
               "Firmware file '" + file.getFileName() + "' cannot be read");

    // Gone is still missing.
    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (FirmwareDownloader::readFirmwareFile (file, bytes), FirmwareDownloader::fileMissing);
}

// A file written to while it is read gives bytes of neither version: it is
// refused, and nothing of it is kept.
namespace ChangingFile
{
juce::File* beingRead = nullptr;
ssize_t read (int fd, void* buffer, size_t count, off_t offset)
{
    if (offset == 0)
        beingRead->setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
    return ::pread (fd, buffer, count, offset);
}
}

TEST_F (LocalFirmwareFile, AFileThatChangesWhileItIsReadIsRefused)
{
    const auto image = FirmwareFile().build();
    auto file = write ("veko2-6.5-" + sha256 (image) + ".fw", image);
    ChangingFile::beingRead = &file;

    juce::MemoryBlock bytes;
    EXPECT_EQ (FirmwareDownloader::readFirmwareFile (file, bytes, &ChangingFile::read), FirmwareDownloader::fileChanged);
    EXPECT_EQ (bytes.getSize(), 0u);
    EXPECT_EQ (FirmwareDownloader::readFirmwareFile (file, bytes), FirmwareDownloader::imageAccepted);
    EXPECT_EQ (bytes, image);
}

// The window reads a chosen file on a thread it can leave: on a medium whose
// reads never return, the read is given up at its limit, the next one is
// refused at once without waiting for it, and a close stops a read at once. At
// most one read (one thread, one descriptor of the file) is alive the whole time.
TEST_F (LocalFirmwareFile, AReadOnAStalledMediumEndsAtItsLimitOrOnAClose)
{
    using namespace VekoConfig;
    const auto image = FirmwareFile().build();
    const auto file = write ("veko2-6.5-" + sha256 (image) + ".fw", image);
    VekoTest::StalledMedium medium;
    const auto threadsBefore = VekoTest::StalledMedium::entriesOf ("/proc/self/task");
    const auto descriptorsBefore = VekoTest::StalledMedium::entriesOf ("/proc/self/fd");
    // A healthy read first, whose thread has left before the medium stalls.
    ASSERT_TRUE (readChosenFirmwareFile (file, {}).ended);
    ASSERT_TRUE (VekoTest::StalledMedium::threadsAtMost (threadsBefore));
    ASSERT_TRUE (medium.stall());

    // The first read is given up at a short limit. The later ones get an
    // hour, and count how often they are asked whether to stop: a read that
    // waits for the first asks every 50 ms, one refused at once asks once or
    // twice. While the medium stalls, only giving up or refusing ends a read.
    const auto anHour = std::chrono::milliseconds (std::chrono::hours (1));
    struct Case
    {
        const char* name;
        std::function<bool()> stopRequested;
        std::chrono::milliseconds limit;
        juce::String failure;
    };
    const Case cases[] = {
        { "the first read", {}, std::chrono::milliseconds (300), firmwareFileTookTooLongText },
        { "a read while the first still waits", {}, anHour, previousFirmwareFileStillReadingText },
        { "another one", {}, anHour, previousFirmwareFileStillReadingText },
        { "a read stopped by a close", [] { return true; }, anHour, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int asks = 0;
        const std::function<bool()> askedToStop = [&asks, &c] {
            // A read that waits is stopped at its eleventh ask, so that it fails here at once.
            return ++asks > 10 || (c.stopRequested && c.stopRequested());
        };
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto read = readChosenFirmwareFile (file, c.limit == anHour ? askedToStop : c.stopRequested, c.limit);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        std::cout << "[ measure  ] " << c.name << " on a stalled medium ended after " << juce::roundToInt (elapsed)
                  << " ms, asked " << asks << " time(s) whether to stop (limit " << c.limit.count() << " ms)" << std::endl;
        EXPECT_FALSE (read.ended);
        EXPECT_EQ (read.failure, c.failure);
        EXPECT_EQ (read.bytes.getSize(), 0u);
        if (c.failure == firmwareFileTookTooLongText)
            EXPECT_GE (elapsed, (double) c.limit.count());
        else
            EXPECT_LE (asks, 2);
        EXPECT_LE (VekoTest::StalledMedium::entriesOf ("/proc/self/task") - threadsBefore, 1);
        EXPECT_LE (VekoTest::StalledMedium::entriesOf ("/proc/self/fd") - descriptorsBefore, 1);
    }

    // The medium answers again: the given-up read ends, and the next one reads the file.
    medium.release();
    ASSERT_TRUE (VekoTest::StalledMedium::threadsAtMost (threadsBefore)) << "the given-up read did not end";
    const auto read = readChosenFirmwareFile (file, {}, std::chrono::milliseconds (5000));
    EXPECT_TRUE (read.ended);
    EXPECT_EQ (read.result, FirmwareDownloader::imageAccepted);
    EXPECT_EQ (read.bytes, image);
}
}
