#include "config/BackupText.h"

#include <juce_cryptography/juce_cryptography.h>

namespace VekoConfig
{
namespace
{
void appendLittleEndian16 (juce::MemoryBlock& block, int value)
{
    const std::uint8_t bytes[] = { static_cast<std::uint8_t> (value), static_cast<std::uint8_t> (value >> 8) };
    block.append (bytes, sizeof (bytes));
}
}

juce::String backupText (Model model, const SettingsImage& image, bool presetsOnly, bool draft,
                         const std::array<StoredClick, 4>* sounds, std::optional<int> delay)
{
    if (presetsOnly)
    {
        sounds = nullptr;
        delay.reset();
    }

    const int format = delay.has_value() ? 5 : 4;
    juce::MemoryBlock payload;

    if (presetsOnly)
    {
        payload.append (image.data() + firstPresetByte, image.size() - firstPresetByte);
    }
    else
    {
        auto settings = image;
        settings[settingsFormatByte] = static_cast<std::uint8_t> (format);
        payload.append (settings.data(), settings.size());

        if (delay.has_value())
            appendLittleEndian16 (payload, *delay);

        if (sounds != nullptr)
            for (const auto& slot : *sounds)
                for (auto sample : slot.samples)
                    appendLittleEndian16 (payload, sample);
    }

    const auto header = juce::String (sounds != nullptr ? "VekoConfig 2 " : "VekoConfig 1 ")
                        + (presetsOnly ? "presets " : "settings ")
                        + juce::String (model) + " " + juce::String (format)
                        + (draft ? " draft" : " saved") + "\n";
    const auto hex = juce::String::toHexString (payload.getData(), static_cast<int> (payload.getSize()), 0) + "\n";
    const auto signedPart = header + hex;
    const auto utf8 = signedPart.toUTF8();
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
    const auto delay = snapshot.image[settingsFormatByte] == 5 ? std::optional<int> (snapshot.out2Delay)
                                                               : std::nullopt;
    const auto text = backupText (snapshot.model, snapshot.image, false, false, nullptr, delay);

    if (! file.replaceWithText (text, false, false, "\r\n"))
        return {};

    return file.getFullPathName();
}
}
