/*
 * Checks the layout arithmetic from the inside out: items across a row, rows down a card, and
 * cards on a page. The functions take plain sizes and return rectangles or bands, so the tests
 * compare exact pixels and need no window. Rounding, hidden items and too little space are covered
 * because there the pixels must still add up.
 */
#include "controls/CardLayout.h"

#include <gtest/gtest.h>

namespace
{
using namespace VekoConfig::CardLayout;
using Rect = juce::Rectangle<int>;

TEST (CardRow, SharesTheWidthByWeightAndGivesTheLastItemWhatIsLeft)
{
    struct Case
    {
        const char* name;
        int width;
        std::vector<Item> items;
        std::vector<Rect> expected;
    };
    // Slots start at x = 14 and lose 3 pixels on each side: weight 4 of 10 in 400 is a slot of
    // 160, so x = 17 and width 154. Thirds of 100 are 33, 33 and 34, the last taking the
    // remainder. Hidden items keep an empty rectangle, so indexes still match. An item with the
    // third flag is at most 120 wide and centred: 14 + (200 - 120) / 2 = 54.
    const Case cases[] = {
        { "label 4 and box 6", 400, { { true, 4 }, { true, 6 } }, { { 17, 0, 154, 40 }, { 177, 0, 234, 40 } } },
        { "thirds of 100", 100, { { true, 1 }, { true, 1 }, { true, 1 } }, { { 17, 0, 27, 40 }, { 50, 0, 27, 40 }, { 83, 0, 28, 40 } } },
        { "a hidden item gives its width away", 400, { { true, 4 }, { false, 6 }, { true, 6 } }, { { 17, 0, 154, 40 }, {}, { 177, 0, 234, 40 } } },
        { "all hidden", 400, { { false, 1 }, { false, 1 } }, { {}, {} } },
        { "meter centred in a 200 slot", 200, { { true, 1, true } }, { { 54, 0, 120, 40 } } },
        { "meter in a 100 slot fills it", 100, { { true, 1, true } }, { { 17, 0, 94, 40 } } },
        { "slot narrower than the inset", 4, { { true, 1 } }, { { 17, 0, 0, 40 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rowItems (14, 0, c.width, 40, c.items), c.expected) << c.name;
}

TEST (CardRows, TitleBandGapsAndShortCards)
{
    struct Case
    {
        const char* name;
        int height;
        bool titled;
        std::vector<int> rows;
        int natural;
        std::vector<std::pair<int, int>> bands; // y, height
    };
    // Margins of 12 above and below, 28 more for a title, and 4 per row make up the natural
    // height. At 102 a titled card has 102 - 52 = 50 for its rows: 40, then 6 after the gap, then
    // 0. At height 10 the title gets no room either, so the row starts at 12.
    const Case cases[] = {
        { "no title: first row 12 from the top", 200, false, { 40, 21 }, 24 + 44 + 25, { { 12, 40 }, { 56, 21 } } },
        { "titled", 200, true, { 40 }, 52 + 44, { { 40, 40 } } },
        { "too short: last rows squeezed, no gap", 24 + 28 + 50, true, { 40, 40, 40 }, 52 + 132, { { 40, 40 }, { 84, 6 }, { 90, 0 } } },
        { "shorter than the margins", 10, true, { 40 }, 96, { { 12, 0 } } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (naturalHeight (c.titled, c.rows), c.natural) << c.name;
        const auto bands = rowBands (c.height, c.titled, c.rows);
        ASSERT_EQ (bands.size(), c.bands.size()) << c.name;
        for (size_t i = 0; i < bands.size(); ++i)
            EXPECT_EQ (std::make_pair (bands[i].y, bands[i].height), c.bands[i]) << c.name << " row " << i;
    }
}

TEST (PagePlacement, PlacesEachPageByItsRule)
{
    struct Case
    {
        int page;
        int width;
        std::vector<int> heights;
        std::vector<Rect> expected;
        int holder;
    };
    // Cards start at y = 5 with gaps of 12, and G is the width without the gap between two
    // columns. Cards side by side take the tallest one's height. The holder ends 12 below the last
    // row: 5 + 300 + 12 + 100 + 12 = 429. On page 0 the third card is 430 wide and centred: (1012
    // - 430) / 2 = 291.
    const Case cases[] = {
        // G = 1000: [1000 x 0.53] = 530.
        { 0, 1012, { 300, 200, 100 }, { { 0, 5, 530, 300 }, { 542, 5, 470, 300 }, { 291, 317, 430, 100 } }, 429 },
        { 1, 1012, { 300, 100 }, { { 0, 5, 1012, 300 }, { 176, 317, 660, 100 } }, 429 },
        // w0 = 996 / 3 = 332, w1 = (1020 - 332 - 24) / 2 = 332, x2 = 688.
        { 2, 1020, { 10, 30, 20, 50 }, { { 0, 5, 332, 30 }, { 344, 5, 332, 30 }, { 688, 5, 332, 30 }, { 0, 47, 1020, 50 } }, 30 + 50 + 29 },
        // A tie: G = 101, G x 0.5 = 50.5 rounds away from zero to 51.
        { 3, 113, { 40, 60 }, { { 0, 5, 51, 60 }, { 63, 5, 50, 60 } }, 77 },
        { 4, 1012, { 40, 60 }, { { 0, 5, 620, 60 }, { 632, 5, 380, 60 } }, 77 },
        { 5, 1012, { 40, 60, 70, 30 }, { { 0, 5, 500, 60 }, { 512, 5, 500, 60 }, { 0, 77, 500, 70 }, { 512, 77, 500, 70 } }, 60 + 70 + 29 },
        { 6, 1012, { 40, 60 }, { { 0, 5, 300, 60 }, { 312, 5, 700, 60 } }, 77 },
        { 0, 0, {}, {}, 29 },
    };
    for (const auto& c : cases)
    {
        // Without cards page 0 still counts its two rows, each with height 0, which leaves 5 + 12
        // + 12 = 29.
        const auto p = placePage (c.page, c.width, c.heights);
        EXPECT_EQ (p.cards, c.expected) << "page " << c.page << " width " << c.width;
        EXPECT_EQ (p.holderHeight, c.holder) << "page " << c.page << " width " << c.width;
    }
}
}
