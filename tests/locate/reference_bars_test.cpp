// The pixel walkers of the reference-bar measurement on small drawn pictures, and the choice
// of the centre edge's start.
#include <gtest/gtest.h>

#include <cstdint>

#include "finder_image.h"
#include "locate/reference_bars.h"

namespace {

using finderimage::Blank;
using finderimage::FillDark;
using finderimage::Picture;

void ExpectPoint(TracePoint actual, int32_t x, int32_t y) {
    EXPECT_EQ(actual.x, x);
    EXPECT_EQ(actual.y, y);
}

TEST(ReferenceWalkers, StepAlong) {
    Picture p = Blank(40, 30);
    const ReaderState& s = *p.state;
    struct Case {
        TracePoint to;
        TracePoint start;
        int32_t k;
        TracePoint expected;
    } cases[] = {
        {{10, 0}, {5, 5}, 3, {8, 5}},   {{10, 0}, {5, 5}, 0, {5, 5}}, {{10, 0}, {5, 5}, -2, {5, 5}},
        {{2, 1}, {5, 5}, 4, {9, 7}},     // diagonal, straight, diagonal, straight
        {{10, 0}, {38, 5}, 5, {40, 5}},  // stops on the first point outside
        {{-1, -4}, {2, 2}, 9, {1, -1}},  // y major, leaving at the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        ExpectPoint(StepAlong(ViewOf(s), {0, 0}, c.to, c.start, c.k), c.expected.x, c.expected.y);
    }
}

TEST(ReferenceWalkers, SeekColourChange) {
    Picture p = Blank(40, 30);
    FillDark(p, 10, 0, 20, 30);  // dark columns 10..19
    ReaderState& s = *p.state;
    TracePoint right{1, 0};
    // Dark start: forward to the first light pixel, within 2n points.
    ExpectPoint(SeekColourChange(ViewOf(s), {0, 0}, right, 5, {11, 3}), 20,
                3);  // 9 steps, 10 points
    ExpectPoint(SeekColourChange(ViewOf(s), {0, 0}, right, 4, {11, 3}), 11,
                3);  // 8 points: not enough
    // Light start: backward (toward smaller x here) to the first dark pixel.
    ExpectPoint(SeekColourChange(ViewOf(s), {0, 0}, right, 2, {22, 3}), 19, 3);
    ExpectPoint(SeekColourChange(ViewOf(s), {0, 0}, right, 2, {24, 3}), 24, 3);
    // Leaving the image returns the start.
    ExpectPoint(SeekColourChange(ViewOf(s), {0, 0}, right, 10, {3, 3}), 3, 3);
    ExpectPoint(SeekColourChange(ViewOf(s), {0, 0}, right, 0, {11, 3}), 11, 3);
}

// Centre edge along row 20 from x 0 to 39, so CentreOnBar searches toward smaller x.
Picture EdgePicture() {
    Picture p = Blank(40, 30);
    p.state->locate.centreBars[0] = {0, 20, 39, 20, 2, 39};
    return p;
}

TEST(ReferenceWalkers, CentreOnBar) {
    Picture p = EdgePicture();
    FillDark(p, 9, 5, 10, 6);  // one dark pixel at (9, 5)
    ReaderState& s = *p.state;
    ExpectPoint(CentreOnBar(ViewOf(s), s.locate, {12, 5}, 2), 10,
                5);  // found 3 back, then half a module forward
    ExpectPoint(CentreOnBar(ViewOf(s), s.locate, {18, 5}, 2), 18, 5);  // 9 back is beyond 4h = 8
    ExpectPoint(CentreOnBar(ViewOf(s), s.locate, {17, 5}, 2), 10, 5);  // exactly 8 back
    ExpectPoint(CentreOnBar(ViewOf(s), s.locate, {3, 6}, 2), 3, 6);    // leaves the image first
    ExpectPoint(CentreOnBar(ViewOf(s), s.locate, {9, 5}, 3), 11, 5);   // the start itself is dark
}

TEST(ReferenceWalkers, LocateDark) {
    Picture p = EdgePicture();
    FillDark(p, 10, 2, 15, 5);  // a block over rows 2..4
    FillDark(p, 9, 5, 10, 6);   // and the pixel that centres the search on column 10
    ReaderState& s = *p.state;
    TracePoint up{0, -1};
    // 9 blind steps to row 11, the search meets the block at row 4, one step back to row 5,
    // centred from (12, 5) onto (10, 5), then the first dark point above it.
    ExpectPoint(LocateDark(ViewOf(s), s.locate, {0, 0}, up, {12, 20}, 2, 5), 10, 4);
    // Nothing dark along the way: the start comes back.
    ExpectPoint(LocateDark(ViewOf(s), s.locate, {0, 0}, up, {30, 20}, 2, 5), 30, 20);
}

TEST(ReferenceWalkers, OuterPointSide) {
    // Upper side for an odd number of: orientation 1, bar order 2, edge swap 2.
    struct Case {
        int32_t orientation, barOrder, edgeSwap;
        bool left;
    } cases[] = {
        {2, 1, 1, false}, {1, 1, 1, true},  {2, 2, 1, true},  {2, 1, 2, true},
        {1, 2, 1, false}, {1, 1, 2, false}, {2, 2, 2, false}, {1, 2, 2, true},
    };
    Picture p = Blank(4, 4);
    ReaderState& s = *p.state;
    for (const Case& c : cases) {
        s.locate.orientation = c.orientation;
        s.locate.barOrder = c.barOrder;
        s.locate.edgeSwap = c.edgeSwap;
        TracePoint o = OuterPoint(s.locate, {10, 10}, {20, 13});
        SCOPED_TRACE(testing::Message() << c.orientation << c.barOrder << c.edgeSwap);
        if (c.left)
            ExpectPoint(o, 7, 20);
        else
            ExpectPoint(o, 13, 0);
    }
}

TEST(ReferenceWalkers, WalkToLastSameAndWalkToChange) {
    Picture p = Blank(40, 30);
    FillDark(p, 10, 0, 20, 30);
    ReaderState& s = *p.state;
    TracePoint right{1, 0};
    ExpectPoint(WalkToLastSame(ViewOf(s), {0, 0}, right, {12, 3}), 19, 3);
    ExpectPoint(WalkToLastSame(ViewOf(s), {0, 0}, right, {9, 3}), 9,
                3);  // the next is dark already
    ExpectPoint(WalkToLastSame(ViewOf(s), {0, 0}, right, {25, 3}), 39,
                3);  // light up to the border
    ExpectPoint(WalkToChange(ViewOf(s), {0, 0}, right, {12, 3}), 20, 3);
    ExpectPoint(WalkToChange(ViewOf(s), {0, 0}, right, {2, 3}), 10, 3);
    ExpectPoint(WalkToChange(ViewOf(s), {0, 0}, right, {25, 3}), 25, 3);  // leaves first
}

TEST(ReferenceBars, EqualStretchesExchangeTheCentreEdgeEnds) {
    // A plain bar without reference bars: both stretches run the whole edge.
    Picture p = Blank(60, 60);
    FillDark(p, 5, 30, 55, 35);
    ReaderState& s = *p.state;
    s.locate.centreBars[0] = {5, 30, 54, 30, 5, 49};
    s.locate.barGap = 5;
    s.locate.orientation = 2;
    s.locate.barOrder = 1;
    s.locate.versionIndex = 5;
    for (BarRecord& r : s.locate.upperRefs)
        r = {9, 9, 9, 9, 9, 9};
    for (BarRecord& r : s.locate.lowerRefs)
        r = {9, 9, 9, 9, 9, 9};
    MeasureReferenceBars(ViewOf(s), s.locate, 2, 1);
    EXPECT_EQ(s.locate.edgeSwap, 2);
    EXPECT_EQ(s.locate.upperRefs[2].length, 0);
    EXPECT_EQ(s.locate.upperRefs[2].x1, 0);
    EXPECT_EQ(s.locate.lowerRefs[2].length, 0);
    EXPECT_EQ(s.locate.lowerRefs[3].x1, 9);  // nothing written past the closing record
    EXPECT_EQ(s.locate.upperRefs[0].width, 5);
}

}  // namespace
