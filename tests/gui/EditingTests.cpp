#include "Main.h"
#include "MainComponent.h"
#include "support/MainComponentProbe.h"
#include "support/MessageLoop.h"
#include "support/RecordingDialogs.h"

#include <config/SettingsImage.h>
#include <config/Vocabulary.h>

#include <gtest/gtest.h>

namespace
{
using VekoConfig::MainComponentProbe;
using VekoTest::RecordingDialogs;

// The window without a device: its draft is the Veko II's factory settings,
// which are editable as they stand.
class EditingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialogs = &RecordingDialogs::install();
        window = std::make_unique<VekoConfigApplication::Window>();
        ASSERT_TRUE (VekoTest::pumpUntil ([this] { return ! probe().pollInFlight(); }));
        probe().lastPollMs() = 1.0e15;
    }

    void TearDown() override
    {
        window.reset();
        RecordingDialogs::uninstall();
    }

    MainComponentProbe probe() { return MainComponentProbe (*window->getMainComponent()); }

    // Types into the tempo box as a user would: the change handler runs.
    void typeTempo (const juce::String& text)
    {
        probe().tempoEditor().setText (text, juce::sendNotification);
        VekoTest::pumpFor (30);
    }

    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<VekoConfigApplication::Window> window;
};

struct EditCase
{
    const char* name;
    int key, value;
    int byte, expected; // the image byte that must hold the expected value afterwards
    bool restructured;
};

TEST_F (EditingTest, EditWritesOnlyValidValuesIntoTheMasksBits)
{
    const EditCase cases[] = {
        { "whole byte", 0x0FF, 17, 0, 17, false },
        { "whole byte out of range", 0x0FF, 64, 0, 0x01, false },
        { "low bits of a shared byte", 0x13F, 0x05, 1, 0x05, false },
        { "high bit of a shared byte, in place", 0x140, 0x40, 1, 0x42, false },
        { "high bit given unshifted sets nothing", 0x140, 0x01, 1, 0x02, false },
        { "high nibble", 0x2F0, 0x30, 2, 0x34, false },
        { "high nibble out of range", 0x2F0, 0xB0, 2, 0x04, false },
        { "model-dependent range", 0xBFF, 3, 11, 3, false },
        { "first empty preset slot", 0x10000, 0x230078, 28, 0x23, true },
        { "preset after the first empty slot", 0x10001, 0x230078, 29, 0xFF, false },
        { "invalid preset tempo", 0x10000, 0x230010, 26, 0xFF, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        probe().adopt (probe().toolSnapshot());
        probe().draft().edited = probe().draft().stored;
        probe().draft().presetsRestructured = false;
        const auto before = probe().draft().edited;

        probe().edit (c.key, c.value);

        const auto& after = probe().draft().edited;
        EXPECT_EQ (after[(size_t) c.byte], c.expected);
        for (size_t i = 0; i < after.size(); ++i)
        {
            if ((int) i != c.byte && ! (c.restructured && i >= 26 && i <= 28))
            {
                EXPECT_EQ (after[i], before[i]) << "byte " << i;
            }
        }
        EXPECT_EQ (probe().draft().presetsRestructured, c.restructured);
    }
}

TEST_F (EditingTest, EditIsRefusedWhileBusyOrForAnUncheckedDraft)
{
    const auto before = probe().draft().edited;

    probe().busy() = true;
    probe().edit (0x0FF, 17);
    probe().busy() = false;

    probe().toolSnapshot().settingsUnchecked = true;
    probe().edit (0x0FF, 18);
    probe().toolSnapshot().settingsUnchecked = false;

    probe().toolSnapshot().image[25] = 6;
    probe().edit (0x0FF, 19);

    EXPECT_EQ (probe().draft().edited, before);
}

TEST_F (EditingTest, TempoKeyFollowsTheBaselineAndShowsTheTextQuietly)
{
    probe().edit (VekoConfig::tempoKey, 0x0079);
    EXPECT_TRUE (probe().draft().tempoEdited);
    EXPECT_EQ (probe().tempoEditor().getText(), "121.00");
    EXPECT_EQ (probe().draft().edited[14], 0x79);
    EXPECT_EQ (probe().draft().edited[15], 0x00);

    probe().edit (VekoConfig::tempoKey, 0x0078);
    EXPECT_FALSE (probe().draft().tempoEdited);
    EXPECT_FALSE (probe().tempoTextEdited());
}

TEST_F (EditingTest, TypedTempoIsTakenOrRefusedWithTheCheckBox)
{
    struct Case
    {
        const char* text;
        int word; // -1: refused
    };
    const Case cases[] = { { "120.5", 120 | (50 << 9) }, { "401", -1 }, { "12.345", -1 }, { "30", 30 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        probe().edit (VekoConfig::tempoKey, 0x0078);
        const auto boxes = dialogs->shown().size();

        typeTempo (c.text);
        EXPECT_TRUE (probe().tempoTextEdited());
        probe().commitTempo();

        EXPECT_FALSE (probe().tempoTextEdited());
        if (c.word >= 0)
        {
            EXPECT_EQ (VekoConfig::tempoWord (probe().draft().edited), c.word);
            EXPECT_EQ (dialogs->shown().size(), boxes);
        }
        else
        {
            EXPECT_EQ (VekoConfig::tempoWord (probe().draft().edited), 0x0078);
            EXPECT_EQ (probe().tempoEditor().getText(), "120.00");
            ASSERT_EQ (dialogs->shown().size(), boxes + 1);
            EXPECT_EQ (dialogs->shown().back().title, "Check the tempo");
            EXPECT_EQ (dialogs->shown().back().message,
                       "Enter a BPM from 30.00 to 400.00 with up to two decimal places.");
            dialogs->answer (0);
        }
    }
}

TEST_F (EditingTest, CommitWithoutTypedTextDoesNothing)
{
    probe().tempoEditor().setText ("401", juce::dontSendNotification);
    probe().commitTempo();
    EXPECT_TRUE (dialogs->shown().empty());
    EXPECT_EQ (VekoConfig::tempoWord (probe().draft().edited), 0x0078);
}
}
