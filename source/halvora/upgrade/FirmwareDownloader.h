#pragma once

#include "DeviceID.h"
#include "FirmwareVersion.h"
#include "WebFetch.h"

#include <VekoBuildSettings.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <unistd.h>
#include <vector>

namespace Halvora
{
// The release list of one device model and the firmware image being checked
// or installed. Owned by the firmware upgrader for its whole life; the window's
// release check makes a short-lived one.
class FirmwareDownloader
{
public:
    // One release list entry, or the expected identity of a firmware file.
    struct FirmwareVersionWithSHA : FirmwareVersion
    {
        // Reads "<version><separator><64 hex digits>"; the hash is what follows
        // the last separator. `sha` is kept lower-cased even when the text fails.
        bool initFromStr (const juce::String& text, const juce::String& separator);

        juce::String sha;
    };

    // Result codes of the image checks; the installer adds 1 for a failed download.
    static constexpr int imageAccepted = 0;
    static constexpr int fileMissing = 2;
    static constexpr int fileBadName = 3;
    static constexpr int imageInvalid = 4;
    static constexpr int imageNewerFormat = 5;
    static constexpr int fileChanged = 6; // changed while it was read
    static constexpr int fileUnreadable = 7; // there, but the system refuses to read it

    // Asks the server for the release list of a model (1, 16, or 0 for any other
    // id) and keeps it newest first. Returns "" or the failure text. The root is
    // the build's firmware server unless the caller names another.
    juce::String setDeviceIDAndUpdateList (int modelId, const FetchFunction& fetch,
                                           const juce::String& serverRoot = VekoBuildSettings::firmwareServerRoot);

    // Where the server keeps the image of a listed release of `deviceID`.
    juce::String releaseImageURL (const FirmwareVersion& release,
                                  const juce::String& serverRoot = VekoBuildSettings::firmwareServerRoot) const;

    // Checks `firmwareImage` against the expected version and hash (code 0, 4
    // or 5). Any failure empties the image, so it can never be programmed.
    int loadFirmwareData (const FirmwareVersionWithSHA& expected);

    // How readFirmwareFile reads the file's bytes: pread, or a test's stand-in.
    using FileRead = ssize_t (*) (int fd, void* buffer, size_t count, off_t offset);

    // Reads the bytes of a local firmware file (codes 0, 2, 4, 6, 7). It is
    // opened without blocking and only a regular file is read: a named pipe, a
    // device or a folder gives fileMissing at once. A file larger than any image
    // (imageInvalid) is not read, and one that changed while it was read gives
    // fileChanged. One that cannot be opened for a reason other than its absence
    // (no permission), or whose read fails, gives fileUnreadable. Reading ends
    // early, as missing, once `stop` turns true.
    static int readFirmwareFile (const juce::File& file, juce::MemoryBlock& bytes, FileRead read = &::pread,
                                 const std::atomic<bool>* stop = nullptr);

    // Checks the bytes of a local <model>-<version>-<sha256>.fw file named
    // `fileName`: sets `deviceID` from the name, takes the bytes as
    // `firmwareImage` and checks them. Codes 0, 2 (no bytes), 3, 4, 5.
    int loadFirmwareFile (const juce::String& fileName, const juce::MemoryBlock& bytes);

    // The version field of the image (bytes 14-15), 0xFFFF without an image.
    std::uint16_t imageVersionCode() const;

    // Code pages from 4 up to the last one of the image's generation that the
    // accepted image does not carry, ascending: they are erased on install.
    std::vector<int> getEmptyCodePageNumbers() const;

    std::vector<FirmwareVersionWithSHA> versions;
    juce::MemoryBlock firmwareImage;
    std::int32_t pageCount = 0;
    DeviceID deviceID;
    std::vector<std::int32_t> pageNumbers;

private:
    int checkImage (const FirmwareVersionWithSHA& expected);
};
}
