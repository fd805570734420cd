/*
 * Checks how a snapshot and an edited settings image turn into what a control displays. The first
 * test decides whether settings are shown and may be edited; the second feeds such flags, a field
 * key and two images to bindingView and compares the value, selection, slider position and state
 * it returns. The last one checks which halves of a time signature can be combined. The tests are
 * tables of cases built on fresh data, so no case depends on another.
 */
#include "controls/BindingView.h"

#include <gtest/gtest.h>

namespace
{
using namespace VekoConfig;

// A snapshot that passes every check of settingsShown; the cases below spoil one property at a
// time. Byte 25 of the image is the format.
Snapshot compatibleVekoII()
{
    Snapshot s;
    s.image = factoryImage (16);
    s.image[25] = 5;
    s.model = 16;
    s.firmware = 0x0305;
    s.generation = 1;
    return s;
}

TEST (BindingView, ShownAndEditableFollowTheToolSnapshot)
{
    // The change gets a fresh snapshot, so a case's result comes from that change and the busy
    // flag alone. Busy blocks editing but keeps the settings visible; formats 4 and 5 pass, while
    // their neighbours 3 and 6 hide them.
    struct Case
    {
        const char* name;
        void (*change) (Snapshot&);
        bool busy;
        bool shown;
        bool editable;
    };
    const Case cases[] = {
        { "compatible, format 5", [] (Snapshot&) {}, false, true, true },
        { "format 4", [] (Snapshot& s) { s.image[25] = 4; }, false, true, true },
        { "busy", [] (Snapshot&) {}, true, true, false },
        { "format 6", [] (Snapshot& s) { s.image[25] = 6; }, false, false, false },
        { "format 3", [] (Snapshot& s) { s.image[25] = 3; }, false, false, false },
        { "settings unchecked", [] (Snapshot& s) { s.settingsUnchecked = true; }, false, false, false },
        { "model 0", [] (Snapshot& s) { s.model = 0; }, false, false, false },
        { "several devices", [] (Snapshot& s) { s.multiple = true; }, false, false, false },
    };
    for (const auto& c : cases)
    {
        auto s = compatibleVekoII();
        c.change (s);
        EXPECT_EQ (settingsShown (s), c.shown) << c.name;
        EXPECT_EQ (settingsEditable (s, c.busy), c.editable) << c.name;
    }
}

TEST (BindingView, ValuesStayInPlaceAndMapToIdsAndSliders)
{
    // A key holds the byte index above its low eight bits and the mask in them: 0x140 is byte 1,
    // mask 0x40. The value keeps its place in the byte, so a set bit 6 reads 0x40, not 1.
    struct Case
    {
        const char* name;
        FieldKey key;
        std::vector<std::pair<int, std::uint8_t>> edits; // byte, value in the edited image
        bool shown;
        bool editable;
        BindingView expected;
    };
    // value, enabled, changed, selectedId, sliderValue
    const Case cases[] = {
        { "0x140 keeps bit 6 unshifted", 0x140, { { 1, 0x40 } }, true, true, { 0x40, true, true, 65, 0x41 } },
        { "0xA80 bit 7", 0xA80, { { 10, 0x80 } }, true, true, { 0x80, true, true, 129, 0x81 } },
        { "0x140 clear", 0x140, { { 1, 0x00 } }, true, true, { 0, true, false, 1, 1 } },
        { "level slider: stored 9 is Off", 0x20F, { { 2, 0x09 } }, true, true, { 9, true, true, 10, 0 } },
        { "level slider: stored 0 is 1", 0x20F, { { 2, 0x00 } }, true, true, { 0, true, false, 1, 1 } },
        { "level slider: stored 8 is 9", 0x30F, { { 3, 0x08 } }, true, true, { 8, true, true, 9, 9 } },
        { "brightness C x 100 + 100", 0xCFF, { { 12, 3 } }, true, true, { 3, true, true, 4, 400 } },
        { "not shown: no selection, slider 0, never changed", 0xCFF, { { 12, 3 } }, false, false, { 3, false, false, 0, 0 } },
        { "sync keys off while byte 7 is 2", 0x8FF, { { 7, 2 } }, true, true, { 0, false, false, 1, 1 } },
        { "sync keys on otherwise", 0x9FF, { { 7, 1 } }, true, true, { 0, true, false, 1, 1 } },
        { "click keys off while byte 0 is F0", 0x2F0, { { 0, 0xF0 } }, true, true, { 0, false, false, 1, 1 } },
        { "pedal key only while byte 5 is 1", 0x10FF, { { 5, 0 } }, true, true, { 0, false, false, 1, 1 } },
        { "pedal key with byte 5 at 1", 0x10FF, { { 5, 1 } }, true, true, { 0, true, false, 1, 1 } },
        { "not editable wins over every exception", 0x10FF, { { 5, 1 } }, true, false, { 0, false, false, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        // Stored stays all zero and the edits go into the edited image only, so a field counts as
        // changed when its own bits are no longer zero. Setting byte 7 to 2 disables key 0x8FF but
        // does not mark it changed, since that field lives in byte 8.
        SettingsImage stored {};
        auto edited = stored;
        if (c.key == 0x10FF)
            stored[5] = edited[5] = 0; // the exception reads the edited byte only
        for (const auto& [byte, value] : c.edits)
            edited[(size_t) byte] = value;
        const auto view = bindingView (c.key, edited, stored, c.shown, c.editable);
        EXPECT_EQ (view.value, c.expected.value) << c.name;
        EXPECT_EQ (view.enabled, c.expected.enabled) << c.name;
        EXPECT_EQ (view.changed, c.expected.changed) << c.name;
        EXPECT_EQ (view.selectedId, c.expected.selectedId) << c.name;
        EXPECT_EQ (view.sliderValue, c.expected.sliderValue) << c.name;
    }
}

TEST (BindingView, TimeSignatureItemsFollowTheOtherHalf)
{
    // 6/8: odd numerators off, 16 off; 4/16: numerators not a multiple of 4 off.
    for (int n = 1; n <= 32; ++n)
    {
        // The second argument is the beat unit as stored: 0x00 is 2, 0x20 is 4, 0x40 is 8 and 0x60
        // is 16. Halves and quarters accept every numerator.
        EXPECT_TRUE (numeratorEnabled (n, 0x00)) << n;
        EXPECT_TRUE (numeratorEnabled (n, 0x20)) << n;
        EXPECT_EQ (numeratorEnabled (n, 0x40), n % 2 == 0) << n;
        EXPECT_EQ (numeratorEnabled (n, 0x60), n % 4 == 0) << n;
    }
    // The same rule from the other side, for the units 2, 4, 8 and 16: 8 needs an even numerator
    // and 16 a multiple of 4. So 6 loses 16, and 3 loses both 8 and 16.
    const std::pair<int, std::array<bool, 4>> units[] = {
        { 6, { true, true, true, false } }, { 4, { true, true, true, true } }, { 3, { true, true, false, false } }
    };
    for (const auto& [numerator, enabled] : units)
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (beatUnitEnabled (2 << i, numerator), enabled[i]) << numerator << "/" << (2 << i);
    // The number of choices depends on the model: model 16 has one more than model 1.
    EXPECT_EQ (tapLedChoiceCount (1), 3);
    EXPECT_EQ (tapLedChoiceCount (16), 4);
}
}
