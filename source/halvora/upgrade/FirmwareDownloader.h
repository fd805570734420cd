#pragma once

#include "DeviceID.h"
#include "FirmwareVersion.h"
#include "WebFetch.h"

#include <VekoBuildSettings.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace Halvora
{
// What tells one version of a file from another without reading it: its
// device, inode, size and modification time (stat, which does not open it).
struct FileIdentity
{
    bool known = false;
    std::uint64_t device = 0, inode = 0;
    juce::int64 size = -1, modifiedNs = 0;

    static FileIdentity of (const juce::File& file);
    bool operator== (const FileIdentity&) const = default;
};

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
    static constexpr int fileChanged = 6; // not the file that was reviewed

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

    // Reads a local <model>-<version>-<sha256>.fw file: sets `deviceID` from its
    // name, reads it into `firmwareImage` and checks it. Codes 0, 2, 3, 4, 5.
    // The file is opened without blocking and only a regular file is read (a
    // named pipe, a device or a folder gives fileMissing at once). When
    // `reviewed` is known, the file must still be the one it describes, before
    // and after the read, or the answer is fileChanged.
    int loadFirmwareFile (const juce::File& file, const FileIdentity& reviewed);
    int loadFirmwareFile (const juce::File& file);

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
