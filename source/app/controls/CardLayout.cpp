/*
 * Computes pixel positions for cards and their contents without touching a component.
 * naturalHeight gives the height a card wants, placePage arranges the cards of a page from those
 * heights, and rowBands and rowItems then divide a card of the resulting size into rows and items.
 * Sizes are whole pixels, and each division hands its rounding remainder to a later item.
 */
#include "controls/CardLayout.h"

#include "controls/Rounding.h"

namespace VekoConfig::CardLayout
{
namespace
{
constexpr int margin = 12;
constexpr int titleBand = 28;
constexpr int rowGap = 4;
constexpr int meterWidth = 120;
}

int naturalHeight (bool titled, const std::vector<int>& rowHeights)
{
    // The last row counts its gap too: a titled card with rows of 36 and 40 wants 24 + 28 + 40 +
    // 44 = 136.
    int height = 2 * margin + (titled ? titleBand : 0);
    for (int rowHeight : rowHeights)
        height += rowHeight + rowGap;
    return height;
}

std::vector<Band> rowBands (int cardHeight, bool titled, const std::vector<int>& rowHeights)
{
    int available = juce::jmax (cardHeight - 2 * margin, 0);
    int y = margin;
    if (titled)
    {
        const int band = juce::jmin (titleBand, available);
        available -= band;
        y += band;
    }

    std::vector<Band> bands;
    for (int wanted : rowHeights)
    {
        // At card height 100 with a title, rows of 36 and 40 find 48 pixels: the first gets 36 and
        // a gap of 4, the second the last 8. A row that finds nothing left still gets a band of
        // height 0, so bands and rows keep the same indices.
        const int height = juce::jmin (wanted, available);
        const int gap = juce::jmin (rowGap, available - height);
        bands.push_back ({ y, height });
        y += height + gap;
        available -= height + gap;
    }
    return bands;
}

std::vector<juce::Rectangle<int>> rowItems (int x, int y, int width, int height, const std::vector<Item>& items)
{
    int remainingWidth = width;
    int remainingWeight = 0;
    for (const auto& item : items)
        if (item.visible)
            remainingWeight += item.weight;

    std::vector<juce::Rectangle<int>> bounds;
    for (const auto& item : items)
    {
        if (! item.visible)
        {
            bounds.emplace_back();
            continue;
        }
        // Dividing what is left, not the full width, makes the last visible item end exactly at
        // the edge: three equal weights in 100 pixels get 33, 33 and 34. With no weight left, the
        // item takes all the remaining width.
        const int slot = remainingWeight > 0 ? juce::jmin (remainingWidth, item.weight * remainingWidth / remainingWeight)
                                             : remainingWidth;
        // Each item keeps 3 pixels free on both sides of its slot.
        const int inner = juce::jmax (slot - 6, 0);
        if (item.meter && inner > meterWidth)
            bounds.emplace_back (x + 3 + (inner - meterWidth) / 2, y, meterWidth, height);
        else
            bounds.emplace_back (x + 3, y, inner, height);
        x += slot;
        remainingWidth -= slot;
        remainingWeight -= item.weight;
    }
    return bounds;
}

Placement placePage (int page, int viewportWidth, const std::vector<int>& heights)
{
    const int e = juce::jmax (1, viewportWidth);
    const int g = e - 12;
    // A height the caller did not give counts as 0.
    const auto height = [&heights] (size_t i) { return i < heights.size() ? heights[i] : 0; };
    const auto firstRow = [&height] (size_t count) {
        int tallest = 0;
        for (size_t i = 0; i < count; ++i)
            tallest = juce::jmax (tallest, height (i));
        return tallest;
    };

    Placement p;
    auto& c = p.cards;
    switch (page)
    {
        case 0:
        {
            // At width 812, g is 800: the first card is 424 wide and the second starts at 436 with
            // 376, ending at 812.
            const int w = nearestInt (g * 0.53);
            const int i = firstRow (2);
            const int k = juce::jmin (e, 430);
            c = { { 0, 5, w, i }, { w + 12, 5, g - w, i }, { (e - k) / 2, i + 17, k, height (2) } };
            // The 29 is 5 above the first row, 12 between the rows and 12 below the second.
            p.holderHeight = i + height (2) + 29;
            break;
        }
        case 1:
        {
            const int k = juce::jmin (e, 660);
            c = { { 0, 5, e, height (0) }, { (e - k) / 2, height (0) + 17, k, height (1) } };
            p.holderHeight = height (0) + height (1) + 29;
            break;
        }
        case 2:
        {
            const int i = firstRow (3);
            // The third card takes the remainder: at width 1000 the cards are 325, 325 and 326
            // wide with two gaps of 12.
            const int w0 = (e - 24) / 3;
            const int w1 = (e - w0 - 24) / 2;
            const int x2 = w0 + w1 + 24;
            c = { { 0, 5, w0, i }, { w0 + 12, 5, w1, i }, { x2, 5, e - x2, i }, { 0, i + 17, e, height (3) } };
            p.holderHeight = i + height (3) + 29;
            break;
        }
        case 5:
        {
            // Both rows use the same split, so the two columns line up.
            const int w = nearestInt (g * 0.5);
            const int i = firstRow (2);
            const int j = juce::jmax (height (2), height (3));
            c = { { 0, 5, w, i }, { w + 12, 5, e - w - 12, i }, { 0, i + 17, w, j }, { w + 12, i + 17, e - w - 12, j } };
            p.holderHeight = i + j + 29;
            break;
        }
        default:
        {
            const double share = page == 4 ? 0.62 : (page == 6 ? 0.3 : 0.5);
            const int w = nearestInt (g * share);
            const int i = firstRow (2);
            c = { { 0, 5, w, i }, { w + 12, 5, g - w, i } };
            p.holderHeight = i + 17;
            break;
        }
    }
    // Never returns more rectangles than the caller gave heights for.
    c.resize (juce::jmin (c.size(), heights.size()));
    return p;
}
}
