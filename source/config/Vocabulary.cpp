/*
 * Supplies the texts for settings values and turns typed numbers back into values. choicesFor
 * pairs each stored value of a field with its label, and valueName searches the same pairs to
 * describe what an image holds, so both use the same words. The values are masked but not shifted,
 * exactly as fieldValue returns them, which is why some lists hold 0x40 or 0x80 where a plain 1
 * might be expected.
 */
#include "config/Vocabulary.h"

#include "config/Validation.h"

#include <halvora/core/include_halvora_core.h>

#include <cmath>

namespace VekoConfig
{
namespace
{
// The sync entry is left out for key 0x13F, whose six bits cannot hold 240.
ChoiceList clickSounds (bool withSyncSender)
{
    ChoiceList list { { 0, "Off" } };

    for (int n = 1; n <= 59; ++n)
        list.emplace_back (n, juce::String (n) + " - Built-in Sound");

    for (int n = 60; n <= 63; ++n)
        list.emplace_back (n, "U." + juce::String (n - 59) + " - Custom Sound");

    if (withSyncSender)
        list.emplace_back (240, "Send sync to another Veko");

    return list;
}

ChoiceList accentVolumes (const juce::String& automatic)
{
    // These fields use mask 0xF0, so level 3 is stored as 0x30, and "Off" is the step after level
    // 9.
    ChoiceList list { { 0x00, automatic }, { 0xA0, "Off" } };

    for (int level = 1; level <= 9; ++level)
        list.emplace_back (level << 4, juce::String (level));

    return list;
}

ChoiceList outputSignals()
{
    auto list = sequence ({ "Off", "1 PPQ", "2 PPQ", "3 PPQ", "4 PPQ", "6 PPQ", "8 PPQ", "12 PPQ",
                            "24 PPQ", "Run gate", "Start pulse", "Reset pulse" });

    // The twelve names above take values 0 to 11, so 12 stands for 2 bars and 109 for 99 bars.
    for (int n = 12; n <= 109; ++n)
        list.emplace_back (n, "Pulse every " + juce::String (n - 10) + " bars");

    return list;
}

ChoiceList resetOnPlay()
{
    ChoiceList list { { 0, "Off" }, { 1, "On" } };

    // The value is one more than the bars: 2 is a one-bar count-in, 10 a nine-bar one.
    for (int n = 2; n <= 10; ++n)
        list.emplace_back (n, juce::String (n - 1) + "-bar count-in");

    return list;
}
}

// Each text's position becomes its stored value, so the order of the strings in every call
// matters: inserting one in the middle would relabel all values after it.
ChoiceList sequence (const juce::StringArray& texts)
{
    ChoiceList list;

    for (int i = 0; i < texts.size(); ++i)
        list.emplace_back (i, texts[i]);

    return list;
}

ChoiceList signatures()
{
    ChoiceList list;

    // Tries all 128 codes and keeps the ones the validator accepts: 3/4 is 32 + 2 = 34 and stays,
    // 3/8 would be 66 and is left out.
    for (int unit = 0; unit < 4; ++unit)
        for (int numerator = 1; numerator <= 32; ++numerator)
        {
            const int code = unit * 32 + numerator - 1;

            if (validSignatureCode (code))
                list.emplace_back (code, signatureText (code));
        }

    return list;
}

juce::String signatureText (int code)
{
    // Code 99 has 3 in its low five bits and 3 in bits 5-6, which gives 4 over 2 << 3, so "4/16".
    return juce::String ((code & 0x1F) + 1) + "/" + juce::String (2 << ((code >> 5) & 3));
}

ChoiceList choicesFor (FieldKey key, Model model)
{
    switch (key)
    {
        case 0x0FF: return clickSounds (true);
        case 0x13F: return clickSounds (false);
        case 0x140: return { { 0, "Same as other beats" }, { 0x40, "U.3 - Custom Sound" } };
        case 0x180: return { { 0, "Same as other beats" }, { 0x80, "U.4 - Custom Sound" } };
        case 0x2F0: return accentVolumes ("Auto (beat -12 dB)");
        case 0x3F0: return accentVolumes ("Auto (beat -18 dB)");
        case 0x47F: return signatures();
        case 0x5FF:
            // The pairs are written out because the values are not consecutive: 3 is missing, as
            // validField rejects it, and sync is 240.
            return { { 0, "Off" }, { 1, "Pedal" }, { 2, "Drum pad" }, { 4, "1 PPQ" }, { 5, "2 PPQ" }, { 6, "3 PPQ" }, { 7, "4 PPQ" }, { 8, "6 PPQ" }, { 9, "8 PPQ" }, { 10, "12 PPQ" }, { 11, "24 PPQ" }, { 240, "Sync from another Veko" } };
        case 0x6FF: return sequence ({ "Off", "Both MIDI outputs", "MIDI Out 1", "MIDI Out 2" });
        case 0x7FF: return sequence ({ "Always on", "Follow play", "DIN Sync" });
        case 0x8FF:
        case 0x9FF: return outputSignals();
        case 0xA7F:
            return sequence ({ "Off", "When both outputs are stopped", "When MIDI Out 1 is stopped",
                               "When MIDI Out 2 is stopped", "When muted" });
        case 0xA80: return { { 0, "Tempo" }, { 0x80, "Song position" } };
        case 0xBFF:
            // The number of choices follows the limit in validField: up to 2 for model 1, up to 3
            // otherwise.
            return model == 1 ? sequence ({ "Off", "Normal", "High" })
                              : sequence ({ "Off", "Always on", "Follow play", "Follow mute" });
        case 0xCFF: return sequence ({ "1", "2", "3", "4", "5", "6", "7", "8" });
        case 0x10FF: return sequence ({ "Mute / Unmute", "Play / Stop", "Tap tempo", "Preset" });
        case 0x11FF: return sequence ({ "Off", "Mute / Unmute", "Play / Stop", "Preset" });
        case 0x12FF: return sequence ({ "Momentary / Sustain", "Latching" });
        case 0x13FF:
            return sequence ({ "Normal", "Follow MIDI Out 1", "Follow MIDI Out 1, including queued starts" });
        case 0x14FF: return resetOnPlay();
        case 0x15FF: return sequence ({ "Play both MIDI outputs", "Play MIDI Out 1" });
        case 0x16FF: return sequence ({ "Mute / Unmute", "Play MIDI Out 2" });
        case 0x17FF: return sequence ({ "Off", "Always on", "Follow play" });
        case 0x18FF: return sequence ({ "1x", "1/2", "1/3", "1/4", "1/6", "1/8" });
        default: return {};
    }
}

juce::String bpmText (int word)
{
    const int hundredths = (word & 0x1FF) * 100 + ((word >> 9) & 0x7F);
    // The padding keeps 120.05 from reading as 120.5.
    return juce::String (hundredths / 100) + "." + juce::String (hundredths % 100).paddedLeft ('0', 2);
}

// Gives the tempo word for text such as "120" or "120.5", or -1 when the text is malformed or
// outside 30.00 to 400.00. Working in whole hundredths avoids floating-point rounding.
int parseBpm (const juce::String& text)
{
    const auto trimmed = text.trim();
    const int dot = trimmed.indexOfChar ('.');
    const auto whole = dot < 0 ? trimmed : trimmed.substring (0, dot);
    const auto fraction = dot < 0 ? juce::String() : trimmed.substring (dot + 1);
    const juce::String digits ("0123456789");

    // A second dot or a sign fails the digit check, and ".5" fails for its empty whole part.
    // "120." passes as 120.00.
    if (whole.isEmpty() || whole.length() > 3 || fraction.length() > 2
        || ! whole.containsOnly (digits) || ! fraction.containsOnly (digits))
        return -1;

    // Padding on the right makes ".5" count as 50 hundredths, not 5.
    const int hundredths = Halvora::parseLeadingInt (whole) * 100
                           + Halvora::parseLeadingInt (fraction.paddedRight ('0', 2));

    if (hundredths < 3000 || hundredths > 40000)
        return -1;

    return hundredths / 100 + ((hundredths % 100) << 9);
}

std::optional<double> typedNumber (const juce::String& text)
{
    auto digits = text.trimStart();
    if (digits.startsWithChar ('-') || digits.startsWithChar ('+'))
        digits = digits.substring (1);

    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    // getDoubleValue gives 0 for text that is no number, so the start is checked first: "-.5"
    // passes, while "abc" and a lone "-" give no value instead of 0.
    if (! isDigit (digits[0]) && ! (digits[0] == '.' && isDigit (digits[1])))
        return std::nullopt;

    const auto value = text.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String valueName (FieldKey key, const SettingsImage& image, Model model)
{
    // The key -1 is invalidChange's result for a gap in the list, where these two counts differ.
    if (key == -1)
        return juce::String (storedPresets (image)) + " stored, "
               + juce::String (reachablePresets (image)) + " reachable";

    const int value = fieldValue (image, key);

    if (key >= firstPresetKey && key < firstPresetKey + presetCount)
    {
        // Has to come before validField, which accepts empty entries; they would otherwise be
        // shown as a tempo.
        if ((value & 0xFF00) == 0xFF00)
            return "Empty";

        if (! validField (model, key, value))
            return "Preset (unsupported value)";

        return bpmText (value & 0xFFFF) + " BPM, " + signatureText ((value >> 16) & 0xFF);
    }

    switch (key)
    {
        case tempoKey: return bpmText (value) + " BPM";
        case 0x20F:
        // Values 0 to 8 are shown as 1 to 9.
        case 0x30F: return value == 9 ? juce::String ("Off") : juce::String (value + 1);
        case 0xDFF: return value == 255 ? juce::String ("None") : "Slot " + juce::String (value + 1);
        default: break;
    }

    for (const auto& [choice, text] : choicesFor (key, model))
        if (choice == value)
            return text;

    // A value without a label still gets a text: 3 in field 0x5FF reads "Stored value 3".
    return "Stored value " + juce::String (value);
}
}
