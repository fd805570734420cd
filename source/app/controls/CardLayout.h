#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace VekoConfig
{
// The arithmetic of cards and pages, apart from the components it places.
namespace CardLayout
{
// One item of a row as the layout sees it.
struct Item
{
    bool visible = true;
    int weight = 1;
    bool meter = false; // centred, at most 120 wide
};

// The vertical band of one row.
struct Band
{
    int y = 0;
    int height = 0;
};

// 24 pixels of margin, a 28-pixel title band when titled, and each row with its 4-pixel gap.
int naturalHeight (bool titled, const std::vector<int>& rowHeights);

// Where the rows of a card of the given height fall; a short card squeezes its last rows to nothing.
std::vector<Band> rowBands (int cardHeight, bool titled, const std::vector<int>& rowHeights);

// The bounds of a row's items across the given width from x; an invisible item gets an empty rectangle.
std::vector<juce::Rectangle<int>> rowItems (int x, int y, int width, int height, const std::vector<Item>& items);

// The cards of one page inside the page holder, and the holder's height.
struct Placement
{
    std::vector<juce::Rectangle<int>> cards;
    int holderHeight = 0;
};

// Places a page's cards by their natural heights in a viewport of the given width.
Placement placePage (int page, int viewportWidth, const std::vector<int>& naturalHeights);
}
}
