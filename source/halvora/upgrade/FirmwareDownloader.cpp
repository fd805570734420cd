/*
 * Fetches and sorts the release list, reads local firmware files and checks images before they are
 * installed. An image arrives either through loadFirmwareFile, which takes model, version and hash
 * from the file name, or in firmwareImage with deviceID already set, followed by loadFirmwareData.
 * Both ways end in checkImage, which also records the page count and page numbers. The list of
 * empty code pages is built from those numbers, so it has meaning only after an accepted image.
 */
#include "FirmwareDownloader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <halvora/core/include_halvora_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <array>
#include <type_traits>

namespace Halvora
{
namespace FirmwareFileLayout
{
// A file is the header, one record per page and a closing 4-byte CRC: two pages take 32 + 2 * 1032
// + 4 = 2100 bytes.
constexpr int headerBytes = 32;
constexpr int headerWords = 8;
constexpr int pageWords = 256;
constexpr int recordBytes = 8 + pageWords * 4; // page word, page CRC, data
constexpr std::uint16_t formatVersion = 0x0100;
// Drops the top bit, so 0x80000005 reads as page 5 and the signed page number cannot be negative.
constexpr std::uint32_t pageNumberMask = 0x7FFFFFFF;
constexpr int firstCodePage = 4;
constexpr int lastFlashPage = 127;
constexpr int maxPages = lastFlashPage - firstCodePage + 1;
}

bool FirmwareDownloader::FirmwareVersionWithSHA::initFromStr (const juce::String& text, const juce::String& separator)
{
    // Splitting at the last separator lets the version part contain the separator too.
    const auto at = text.lastIndexOf (separator);
    const auto versionPart = at < 0 ? text : text.substring (0, at);
    const auto hashPart = at < 0 ? text : text.substring (at + separator.length());

    sha = hashPart.trim().toLowerCase();

    // The hash is tested first, so a bad one leaves the version fields as they were.
    return sha.length() == 64 && sha.containsOnly ("0123456789abcdef")
           && FirmwareVersion::initFromStr (versionPart);
}

juce::String FirmwareDownloader::setDeviceIDAndUpdateList (int modelId, const FetchFunction& fetch,
                                                           const juce::String& serverRoot)
{
    deviceID = DeviceID (modelId);
    // Emptied before the request, so a failed fetch does not leave another model's releases
    // behind.
    versions.clear();

    const auto address = serverRoot + "?deviceid=" + juce::String (modelId);
    juce::MemoryBlock reply;
    if (const auto failure = fetch (address, reply, FetchCap::releaseList); failure.isNotEmpty())
        return failure;

    const auto invalidList = "The list downloaded from " + address + " was invalid - please try again and contact support";

    const auto text = textFromBytes (reply);
    if (! text.startsWith ("FWLIST:"))
        return invalidList;

    versions.clear();

    // Entries are taken in the server's order and sorted once: newest first,
    // equal versions in the order listed. Sorting moves the entries.
    static_assert (std::is_nothrow_move_constructible_v<FirmwareVersionWithSHA>);
    const auto sortNewestFirst = [this] {
        std::stable_sort (versions.begin(), versions.end(), [] (const auto& a, const auto& b) { return a > b; });
    };

    for (const auto& token : juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("FWLIST:", false, false), ";", ""))
    {
        FirmwareVersionWithSHA entry;
        if (! entry.initFromStr (token, ":"))
        {
            // Entries read before the bad one stay in the list, so they need the newest-first
            // order too.
            sortNewestFirst();
            return invalidList;
        }

        versions.push_back (std::move (entry));
    }

    sortNewestFirst();

    // Happens when nothing follows the tag, since an empty text yields no tokens.
    if (versions.empty())
        return "There seems to be no firmware available for your device " + deviceID.displayName() + " - please contact support";

    return {};
}

juce::String FirmwareDownloader::releaseImageURL (const FirmwareVersion& release, const juce::String& serverRoot) const
{
    // Beta is tested first and wins if both flags are set; a release with neither lies directly
    // under the root.
    const juce::String channel = release.beta ? "beta/" : release.alpha ? "alpha/"
                                                                        : "";
    return serverRoot + channel + "firmware-" + deviceID.fileWord() + "-" + release.text + ".fw";
}

int FirmwareDownloader::loadFirmwareData (const FirmwareVersionWithSHA& expected)
{
    const auto result = checkImage (expected);

    // Only the image is emptied. The page count and page numbers may keep values from the rejected
    // file.
    if (result != imageAccepted)
        firmwareImage.reset();

    return result;
}

int FirmwareDownloader::checkImage (const FirmwareVersionWithSHA& expected)
{
    using namespace FirmwareFileLayout;

    const auto size = (juce::int64) firmwareImage.getSize();
    if (size < headerBytes)
        return imageInvalid;

    // A local or custom file's hash comes from its own name: the checks below
    // must hold on any content, however crafted.
    if (juce::SHA256 (firmwareImage).toHexString() != expected.sha)
        return imageInvalid;

    const auto* bytes = static_cast<const std::uint8_t*> (firmwareImage.getData());
    // Does no bounds check itself: header offsets rely on the minimum size above, later ones on
    // the exact size comparison below.
    const auto word = [bytes] (juce::int64 offset) { return juce::ByteOrder::littleEndianInt (bytes + offset); };

    juce::String tag;
    for (int i = 0; i < 6 && bytes[i] != 0; ++i)
        tag += (juce::juce_wchar) bytes[i];
    if (tag != "Hlv FW")
        return imageInvalid;

    // Tested before the remaining fields, so another format gets its own code instead of
    // imageInvalid.
    if (juce::ByteOrder::littleEndianShort (bytes + 6) != formatVersion)
        return imageNewerFormat;

    pageCount = (std::int32_t) word (8);

    // The count must be in range before the size is derived from it. One page needs exactly 1068
    // bytes; missing or extra bytes are refused.
    if (pageCount < 0 || pageCount > maxPages
        || size != headerBytes + 4 + (juce::int64) recordBytes * pageCount
        || juce::ByteOrder::littleEndianShort (bytes + 14) != expected.code
        || DeviceID (juce::ByteOrder::littleEndianShort (bytes + 12)) != deviceID)
        return imageInvalid;

    pageNumbers.clear();

    // Gathers what the closing CRC covers: the 8 header words and each page's stored CRC, 10 words
    // for two pages. Page data is covered indirectly, through its own CRC.
    std::vector<std::uint32_t> crcWords;
    for (int i = 0; i < headerWords; ++i)
        crcWords.push_back (word (i * 4));

    for (int page = 0; page < pageCount; ++page)
    {
        const auto record = headerBytes + (juce::int64) recordBytes * page;
        const auto number = (std::int32_t) (word (record) & pageNumberMask);
        const auto storedCRC = word (record + 4);

        std::array<std::uint32_t, pageWords> data;
        for (int i = 0; i < pageWords; ++i)
            data[(size_t) i] = word (record + 8 + i * 4);

        // Refusing repeats keeps the page numbers distinct, in file order rather than sorted.
        if (number < firstCodePage || number > lastFlashPage
            || std::find (pageNumbers.begin(), pageNumbers.end(), number) != pageNumbers.end()
            || CRC32::calculate (data) != storedCRC)
            return imageInvalid;

        pageNumbers.push_back (number);
        crcWords.push_back (storedCRC);
    }

    if (CRC32::calculate (crcWords) != word (headerBytes + (juce::int64) recordBytes * pageCount))
        return imageInvalid;

    return imageAccepted;
}

namespace
{
// What tells one version of a file from another: its device, inode, size and
// modification time.
bool sameVersion (const struct stat& a, const struct stat& b)
{
    // The nanoseconds reveal a rewrite of equal size within the same second.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}
}

int FirmwareDownloader::readFirmwareFile (const juce::File& file, juce::MemoryBlock& bytes, FileRead read,
                                          const std::atomic<bool>* stop)
{
    // Filled again only at the very end, so every failure hands back an empty block.
    bytes.reset();

    // Opened without blocking: a named pipe without a writer, or a device, must
    // not hold the reader in open(). Only a regular file is read.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? fileMissing : fileUnreadable;
    // Closes the descriptor on each return below.
    const struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };

    // Asked of the open descriptor, not the path, so it describes the file being read even if the
    // path is replaced meanwhile.
    struct stat info
    {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return fileMissing;

    // No firmware image is larger than the download cap: such a file is not read.
    const auto size = (juce::int64) info.st_size;
    if (size > FetchCap::image)
        return imageInvalid;
    if (size <= 0)
        return fileMissing;

    // One byte more than the size, to see a file that grew.
    juce::MemoryBlock contents ((size_t) size + 1, false);
    juce::int64 received = 0;
    bool readFailed = false;
    // For a 1000-byte file the first read asks for 1001 bytes; if it gets 1000, the next asks for
    // one more and gets 0 at the end. A grown file fills the spare byte instead.
    while (received <= size && (stop == nullptr || ! stop->load()))
    {
        const auto got = read (fd, static_cast<char*> (contents.getData()) + received, (size_t) (size + 1 - received), (off_t) received);
        // An interrupted read is repeated and does not count as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        readFailed = got < 0;
        if (got <= 0)
            break;
        received += got;
    }

    struct stat after
    {};
    // Checked before the read error and the length, so a file cut short or extended meanwhile is
    // reported as changed, not as missing.
    if (::fstat (fd, &after) != 0 || ! sameVersion (after, info))
        return fileChanged;
    if (readFailed)
        return fileUnreadable;
    if (received != size)
        return fileMissing;

    // Removes the spare byte, so the hash covers exactly the file's contents.
    contents.setSize ((size_t) size);
    bytes = std::move (contents);
    return imageAccepted;
}

int FirmwareDownloader::loadFirmwareFile (const juce::String& fileName, const juce::MemoryBlock& bytes)
{
    firmwareImage.reset();

    // "veko2-4.0-<hash>.fw" loses its ending, then splits at the first dash into the model "veko2"
    // and "4.0-<hash>".
    const auto stem = fileName.upToLastOccurrenceOf (".", false, false);
    DeviceID model;
    model.update (stem.upToFirstOccurrenceOf ("-", false, false));
    // Replaced even when the name is then refused; an unknown model leaves id 0.
    deviceID = model;

    FirmwareVersionWithSHA expected;
    if (deviceID.id == 0 || ! expected.initFromStr (stem.fromFirstOccurrenceOf ("-", false, false), "-"))
        return fileBadName;
    if ((juce::int64) bytes.getSize() > FetchCap::image)
        return imageInvalid;
    if (bytes.isEmpty())
        return fileMissing;

    firmwareImage = bytes;
    const auto result = loadFirmwareData (expected);
    if (result != imageAccepted)
        firmwareImage.reset();
    return result;
}

std::uint16_t FirmwareDownloader::imageVersionCode() const
{
    // The version field ends at byte 15, so 16 bytes are the least that can hold it.
    if (firmwareImage.getSize() < 16)
        return FirmwareVersion::invalidCode;

    return juce::ByteOrder::littleEndianShort (static_cast<const std::uint8_t*> (firmwareImage.getData()) + 14);
}

std::vector<int> FirmwareDownloader::getEmptyCodePageNumbers() const
{
    using namespace FirmwareFileLayout;

    // Firmware up to 4.0 ends its code at page 31, later firmware at page 47.
    FirmwareVersion fileVersion;
    fileVersion.initFromBlob (imageVersionCode());
    const auto lastCodePage = fileVersion <= FirmwareVersion ("4.0") ? 31 : 47;

    std::vector<int> empty;
    // A 4.0 image carrying pages 4 to 29 yields 30 and 31. Pages beyond the last code page are not
    // listed, even when absent.
    for (int page = firstCodePage; page <= lastCodePage; ++page)
        if (std::find (pageNumbers.begin(), pageNumbers.end(), page) == pageNumbers.end())
            empty.push_back (page);

    return empty;
}
}
