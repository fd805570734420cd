// A settings backup or preset list as the user's file gives it. The first byte
// chooses the kind the user asked for, the tool's model, and whether the rest
// is the whole file or only its first two lines. The fuzzer cannot forge a
// SHA-256, so in the second case the checksum line is added here: the checks
// behind the checksum are reached too. The file is checked against a draft
// holding the factory settings.
#include "FuzzCheck.h"

#include <config/BackupImport.h>
#include <config/BackupText.h>

#include <juce_cryptography/juce_cryptography.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace VekoConfig;

    if (size == 0)
        return 0;

    const bool presets = (data[0] & 1) != 0;
    const Model toolModel = (data[0] & 2) != 0 ? 16 : 1;
    std::string file (data + 1, data + size);
    if ((data[0] & 4) != 0)
    {
        if (file.empty() || file.back() != '\n')
            file += '\n';
        file += juce::SHA256 (file.data(), file.size()).toHexString().toStdString() + "\n";
    }
    const auto result = parseBackup (file.data(), file.size(), presets, toolModel, factoryImage (toolModel));

    // Every file is either accepted or refused with its sentence.
    FUZZ_CHECK (result.backup.has_value() == result.failure.isEmpty());
    if (! result.backup.has_value())
        return 0;

    const auto& backup = *result.backup;
    FUZZ_CHECK (backup.presets == presets);
    FUZZ_CHECK (backup.model == 1 || backup.model == 16);
    FUZZ_CHECK (! presets || (! backup.hasSounds && ! backup.out2Delay.has_value()));
    FUZZ_CHECK (! backup.out2Delay.has_value() || (*backup.out2Delay >= -999 && *backup.out2Delay <= 999));

    // What was accepted, exported again, comes back unchanged to a tool of the
    // backup's model. Its draft is the factory image the first check started
    // from, so the result must be the same, byte for byte.
    const auto exported = backupText (backup.model, backup.image, presets, false,
                                      backup.hasSounds ? &backup.sounds : nullptr, backup.out2Delay)
                              .toStdString();
    const auto again = parseBackup (exported.data(), exported.size(), presets, backup.model,
                                    factoryImage (backup.model));
    FUZZ_CHECK (again.backup.has_value());
    FUZZ_CHECK (again.backup->image == backup.image);
    FUZZ_CHECK (again.backup->hasSounds == backup.hasSounds);
    FUZZ_CHECK (again.backup->out2Delay == backup.out2Delay);
    for (std::size_t slot = 0; slot < backup.sounds.size(); ++slot)
    {
        FUZZ_CHECK (again.backup->sounds[slot].samples == backup.sounds[slot].samples);
        FUZZ_CHECK (again.backup->sounds[slot].state == backup.sounds[slot].state);
    }

    return 0;
}
