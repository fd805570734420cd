/*
 * Builds the backup text in memory and stores one kind of it on disk. backupText lays out the
 * payload bytes, prints them as hex under a header line and closes with a digest over both lines;
 * it touches no file. saveRecovery chooses folder and name, asks backupText for a full, saved
 * settings backup without sounds, and writes the result.
 */
#include "config/BackupText.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdint>
#include <vector>

namespace VekoConfig
{
juce::String backupText (Model model, const SettingsImage& image, bool presetsOnly, bool draft,
                         const std::array<StoredClick, 4>* sounds, std::optional<int> delay)
{
    if (presetsOnly)
    {
        // A preset list carries neither sounds nor delay, so whatever the caller passed is
        // dropped; the header below then says version 1 and format 4.
        sounds = nullptr;
        delay.reset();
    }

    const int format = delay.has_value() ? 5 : 4;
    std::vector<std::uint8_t> payload;

    if (presetsOnly)
    {
        payload.assign (image.begin() + firstPresetByte, image.end());
    }
    else
    {
        // Sized once: the sounds run to tens of thousands of samples.
        size_t samples = delay.has_value() ? 1 : 0;
        if (sounds != nullptr)
            for (const auto& slot : *sounds)
                samples += slot.samples.size();
        payload.reserve (image.size() + 2 * samples);

        payload.assign (image.begin(), image.end());
        // Overwrites the format number copied with the image so that payload and header agree: 5
        // when two delay bytes follow the image, otherwise 4.
        payload[settingsFormatByte] = static_cast<std::uint8_t> (format);

        // Low byte first: 300 (0x012C) is stored as 2C 01, and -2 as FE FF.
        const auto appendLittleEndian16 = [&payload] (int value) {
            payload.push_back (static_cast<std::uint8_t> (value));
            payload.push_back (static_cast<std::uint8_t> (value >> 8));
        };

        if (delay.has_value())
            appendLittleEndian16 (*delay);

        if (sounds != nullptr)
            for (const auto& slot : *sounds)
                for (auto sample : slot.samples)
                    appendLittleEndian16 (sample);
    }

    const auto header = juce::String (sounds != nullptr ? "VekoConfig 2 " : "VekoConfig 1 ")
                        + (presetsOnly ? "presets " : "settings ")
                        + juce::String (model) + " " + juce::String (format)
                        + (draft ? " draft" : " saved") + "\n";
    const auto hex = juce::String::toHexString (payload.data(), static_cast<int> (payload.size()), 0) + "\n";
    const auto signedPart = header + hex;
    const auto utf8 = signedPart.toUTF8();
    // sizeInBytes counts the terminating zero, which must stay out of the digest. The hash covers
    // line feeds alone, although saveRecovery stores CRLF.
    const juce::SHA256 digest (utf8.getAddress(), utf8.sizeInBytes() - 1);

    return signedPart + digest.toHexString() + "\n";
}

juce::String saveRecovery (const Snapshot& snapshot)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Halvora")
                            .getChildFile ("Veko Config Tool")
                            .getChildFile ("Recovery");

    if (folder.createDirectory().failed())
        return {};

    const auto name = "Before apply " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M%S");
    const auto file = folder.getNonexistentChildFile (name, ".veko", true);
    // The snapshot's delay counts only when its image has format 5; otherwise it is left out and
    // backupText writes format 4.
    const auto delay = snapshot.image[settingsFormatByte] == 5 ? std::optional<int> (snapshot.out2Delay)
                                                               : std::nullopt;
    const auto text = backupText (snapshot.model, snapshot.image, false, false, nullptr, delay);

    if (! file.replaceWithText (text, false, false, "\r\n"))
        return {};

    return file.getFullPathName();
}
}
