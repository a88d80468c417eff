// The finder analysis' own operations: the table reversal, the length step, the gap
// measurement, the per-version counts, and the analysis' failures on drawn bar patterns.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/outcomes.h"
#include "finder_image.h"
#include "locate/finder.h"

namespace {

using finderimage::Blank;
using finderimage::FillDark;
using finderimage::Picture;

BarRecord Numbered(int32_t i) {
    return {i, 10 * i, i + 1, 10 * i + 1, 3, 100 + i};
}

bool Same(const BarRecord& a, const BarRecord& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.width == b.width &&
           a.length == b.length;
}

TEST(FinderTable, ReverseCentreBarsReversesAndClearsTheNextRecord) {
    for (int32_t n : {0, 1, 2, 5, 14, 15}) {
        SCOPED_TRACE(n);
        Picture p = Blank(4, 4);
        ReaderState& s = *p.state;
        for (int32_t i = 0; i < kBarTableSize; ++i)
            s.locate.centreBars[i] = Numbered(i);
        ReverseCentreBars(s.locate, n);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_TRUE(Same(s.locate.centreBars[i], Numbered(n - 1 - i))) << i;
        EXPECT_TRUE(Same(s.locate.centreBars[n], BarRecord{}));
        for (int32_t i = n + 1; i < kBarTableSize; ++i)
            EXPECT_TRUE(Same(s.locate.centreBars[i], Numbered(i)));
    }
}

TEST(FinderTable, FindLengthStep) {
    struct Case {
        std::vector<int32_t> lengths;
        int32_t width;
        int32_t result;
        int32_t index;
    } cases[] = {
        {{100, 100, 90, 90}, 6, 1, 2},              // long bars first
        {{90, 90, 100, 100}, 6, 2, 2},              // long bars last
        {{100, 96, 100, 95}, 6, 0, 4},              // no step larger than the width: index n
        {{100, 94, 94}, 6, 0, 3},                   // a step equal to the width is no step
        {{100, 93, 93}, 6, 1, 1},                   // one more is
        {{191, 191, 191, 179, 167, 167}, 6, 1, 4},  // index at least n - 2
        {{179, 167, 191, 191}, 6, 2, 2},            // the join-shortened short bar before the step
        {{191, 191, 179, 167}, 6, 1, 2},            // the same seen from the other side
        {{107}, 6, 0, 1},
        {{}, 6, 0, 0},
    };
    for (const Case& c : cases) {
        Picture p = Blank(4, 4);
        ReaderState& s = *p.state;
        int32_t n = static_cast<int32_t>(c.lengths.size());
        for (int32_t i = 0; i < n; ++i)
            s.locate.centreBars[i] = {0, 0, 0, c.lengths[i], c.width, c.lengths[i]};
        if (n == 0) s.locate.centreBars[0].width = c.width;
        int32_t index = -7;
        EXPECT_EQ(FindLengthStep(s.locate, n, index), c.result)
            << "case of " << n << " bars, first " << (n ? c.lengths[0] : 0);
        EXPECT_EQ(index, c.index) << "case of " << n << " bars";
    }
}

TEST(FinderTable, ReferenceCountsByVersion) {
    const ReferenceCounts expected[] = {{1, 1}, {1, 1}, {2, 1}, {3, 2},
                                        {3, 2}, {4, 3}, {5, 4}, {7, 6}};
    for (int32_t v = 3; v <= 10; ++v) {
        EXPECT_EQ(ReferenceCountsFor(v).bars, expected[v - 3].bars) << v;
        EXPECT_EQ(ReferenceCountsFor(v).blocks, expected[v - 3].blocks) << v;
    }
    EXPECT_EQ(ReferenceCountsFor(2).bars, 0);
    EXPECT_EQ(ReferenceCountsFor(11).bars, 0);
}

// Three vertical bars over rows 10..89: the first 6 pixels thick at x 18..23, then two of 4 at
// 28 and 36, gaps of 4. Records on their left edges, in table order from smallest x.
void ThreeBars(Picture& p) {
    FillDark(p, 18, 10, 24, 90);
    FillDark(p, 28, 10, 32, 90);
    FillDark(p, 36, 10, 40, 90);
    ReaderState& s = *p.state;
    s.locate.centreBars[0] = {18, 10, 18, 89, 4, 79};
    s.locate.centreBars[1] = {28, 10, 28, 89, 4, 79};
    s.locate.centreBars[2] = {36, 10, 36, 89, 4, 79};
    s.locate.orientation = 1;
    s.locate.barOrder = 1;
}

TEST(FinderGap, MeasuresGapsAndTheFirstBarsThickness) {
    Picture p = Blank(60, 100);
    ThreeBars(p);
    ReaderState& s = *p.state;
    MeasureCentreGap(ViewOf(s), s.locate, 3);
    EXPECT_EQ(s.locate.barGap, 4);
    EXPECT_EQ(s.locate.centreBars[0].width, 6);
    EXPECT_EQ(s.locate.centreBars[2].width, 4);
}

TEST(FinderGap, TurnedPatternTracesTowardTheOtherBars) {
    // The same bars along the rows, the long side last (orientation 2, bar order 2): the table
    // runs from larger y, so the gap trace goes from the last record toward larger y.
    Picture p = Blank(100, 60);
    FillDark(p, 10, 36, 90, 40);
    FillDark(p, 10, 28, 90, 32);
    FillDark(p, 10, 18, 90, 24);
    ReaderState& s = *p.state;
    s.locate.centreBars[0] = {10, 36, 89, 36, 4, 79};
    s.locate.centreBars[1] = {10, 28, 89, 28, 4, 79};
    s.locate.centreBars[2] = {10, 24, 89,
                              24, 4,  79};  // a parity-2 edge: first light row under the bar
    s.locate.orientation = 2;
    s.locate.barOrder = 2;
    MeasureCentreGap(ViewOf(s), s.locate, 3);
    EXPECT_EQ(s.locate.barGap, 4);
    EXPECT_EQ(s.locate.centreBars[0].width, 4);
}

TEST(FinderGap, ReadsPastTheClosingEntriesAsTheTraceLength) {
    // All dark: the trace is 0, 0, 24, 24, 24, 24 and the thickness read needs entry 6.
    Picture p = Blank(60, 100);
    ThreeBars(p);
    FillDark(p, 0, 0, 60, 100);
    ReaderState& s = *p.state;
    for (int32_t& entry : s.locate.traceList)
        entry = 1000;
    MeasureCentreGap(ViewOf(s), s.locate, 3);
    EXPECT_EQ(s.locate.barGap, 0);
    EXPECT_EQ(s.locate.centreBars[0].width, 0);
}

TEST(FinderGap, ShortTraceKeepsTheWidth) {
    // Four records over a light picture: 5 entries, not more than 2 * 3.
    Picture p = Blank(60, 100);
    ReaderState& s = *p.state;
    for (int32_t i = 0; i < 4; ++i)
        s.locate.centreBars[i] = {18 + 8 * i, 10, 18 + 8 * i, 89, 7, 79};
    s.locate.centreBars[0].width = 9;
    s.locate.orientation = 1;
    s.locate.barOrder = 1;
    MeasureCentreGap(ViewOf(s), s.locate, 4);
    EXPECT_EQ(s.locate.barGap, 7);
    EXPECT_EQ(s.locate.centreBars[0].width, 9);
}

// Vertical bars 5 pixels wide with gaps of 5 from x = 50, each over rows 20 .. 20 + length - 1.
Picture Bars(const std::vector<int32_t>& lengths) {
    Picture p = Blank(100 + 10 * static_cast<int32_t>(lengths.size()), 200);
    for (size_t i = 0; i < lengths.size(); ++i) {
        int32_t x = 50 + 10 * static_cast<int32_t>(i);
        FillDark(p, x, 20, x + 5, 20 + lengths[i]);
    }
    for (BarRecord& record : p.state->locate.centreBars)
        record = {-1, -1, -1, -1, -1, -1};
    return p;
}

int32_t AnalyseFirstBar(Picture& p, int32_t length) {
    return StatusOf(AnalyseVerticalFinder(ViewOf(*p.state), p.state->locate, 50, 19, 50,
                                          20 + length, 50, 20 + length / 2, 5));
}

TEST(FinderAnalysis, FirstBarMustBeNineWidthsLong) {
    // A bar over k rows has an edge of k - 1 pixels.
    Picture shorter = Bars({45});
    EXPECT_EQ(AnalyseFirstBar(shorter, 45), 48);
    EXPECT_EQ(shorter.state->locate.centreBars[0].length, -1);  // not even recorded

    Picture enough = Bars({46});
    EXPECT_EQ(AnalyseFirstBar(enough, 46), 48);  // alone: no step in length
    EXPECT_EQ(enough.state->locate.centreBars[0].length, 45);
    EXPECT_EQ(enough.state->locate.centreBars[0].y1, 20);
    EXPECT_EQ(enough.state->locate.centreBars[0].y2, 65);
}

TEST(FinderAnalysis, BarsOfOneLengthHaveNoStep) {
    Picture p = Bars({100, 100, 100, 100});
    ReaderState& s = *p.state;
    s.locate.barOrder = 5;
    s.locate.edgeSwap = 5;
    EXPECT_EQ(AnalyseFirstBar(p, 100), 48);
    EXPECT_EQ(s.locate.barOrder, 0);
    EXPECT_EQ(s.locate.edgeSwap, 0);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s.locate.centreBars[i].x1, 50 + 10 * i) << i;
}

TEST(FinderAnalysis, TwoBarsAreTooFew) {
    Picture p = Bars({100, 80});
    ReaderState& s = *p.state;
    EXPECT_EQ(AnalyseFirstBar(p, 100), 48);
    EXPECT_EQ(s.locate.barOrder, 1);
    EXPECT_EQ(s.locate.centreBars[1].length, 79);
}

// A data run beside the centre pattern that passes the cross tests is no centre bar when it is
// less than two thirds as long as the bar collected before it; collection stops there.
TEST(FinderAnalysis, CollectionStopsAtABarMuchShorterThanTheLast) {
    struct Case {
        std::vector<int32_t> lengths;  // bars over 20 .. 20 + length - 1, from x = 50
        int32_t start;                 // the bar the analysis starts from
        int32_t version;
        int32_t bars;
        int32_t firstX;  // of the long bar, record 0
    } cases[] = {
        {{120, 100, 100, 66}, 0, 3, 3, 50},  // edge 65 after 99: 195 < 198, phase 2 stops
        {{120, 100, 100, 67}, 0, 4, 4, 50},  // edge 66 after 99: two thirds, a fourth bar
        {{60, 120, 100, 100}, 1, 3, 3, 60},  // phase 1 stops before the long bar
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lengths.back() << " from " << c.start);
        Picture p = Bars(c.lengths);
        ReaderState& s = *p.state;
        int32_t x = 50 + 10 * c.start;
        int32_t length = c.lengths[c.start];
        StatusOf(AnalyseVerticalFinder(ViewOf(s), s.locate, x, 19, x, 20 + length, x,
                                       20 + length / 2, 5));
        EXPECT_EQ(s.locate.versionIndex, c.version);
        EXPECT_EQ(s.locate.centreBars[0].length, 119);
        // Record 0 is the centre edge the reference bars moved; the others stay as collected.
        for (int32_t i = 1; i < c.bars; ++i)
            EXPECT_EQ(s.locate.centreBars[i].x1, c.firstX + 10 * i) << i;
        EXPECT_EQ(s.locate.centreBars[c.bars].length, 0);
    }
}

TEST(FinderAnalysis, CollectionStopsAtFifteenBars) {
    std::vector<int32_t> lengths(3, 120);
    lengths.resize(20, 100);
    Picture p = Bars(lengths);
    ReaderState& s = *p.state;
    s.locate.versionIndex = 7;
    EXPECT_EQ(AnalyseFirstBar(p, 120), 48);  // 3 long and 12 short bars: no version
    EXPECT_EQ(s.locate.centreBars[14].x1, 50 + 10 * 14);
    EXPECT_TRUE(Same(s.locate.centreBars[15], BarRecord{}));
    EXPECT_EQ(s.locate.versionIndex, 7);
}

TEST(FinderAnalysis, PatternFoundByBothTwinsFromEitherSide) {
    // One long and two short bars (version A's counts) 5 pixels thick with gaps of 5 from 50
    // across, over 20 .. 20 + length - 1 along; started from the long bar (phase 2 collects the
    // short ones) and from the outer short bar (phase 1 collects the others), along the columns
    // and along the rows. Without reference bars the row pitches are 0, so the pattern is no
    // symbol (48), but its bars, version and gap are all found.
    const int32_t lengths[] = {120, 100, 100};
    for (bool alongRows : {false, true})
        for (int32_t from : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "rows " << alongRows << " from " << from);
            Picture p = Blank(200, 200);
            for (int32_t i = 0; i < 3; ++i) {
                int32_t across = 50 + 10 * i;
                if (alongRows)
                    FillDark(p, 20, across, 20 + lengths[i], across + 5);
                else
                    FillDark(p, across, 20, across + 5, 20 + lengths[i]);
            }
            ReaderState& s = *p.state;
            s.locate.barGap = -1;
            int32_t across = 50 + 10 * from;
            int32_t end = 20 + lengths[from];
            int32_t result = alongRows
                                 ? StatusOf(AnalyseHorizontalFinder(ViewOf(s), s.locate, 19, across,
                                                                    end, across, 70, across, 5))
                                 : StatusOf(AnalyseVerticalFinder(ViewOf(s), s.locate, across, 19,
                                                                  across, end, across, 70, 5));
            EXPECT_EQ(result, 48);
            EXPECT_LT(s.locate.lowerRowPitch, 1.0f);
            EXPECT_EQ(s.locate.versionIndex, 3);
            EXPECT_EQ(s.locate.orientation, alongRows ? 2 : 1);
            EXPECT_EQ(s.locate.barOrder, 1);
            EXPECT_EQ(s.locate.barGap, 5);
            EXPECT_EQ(s.locate.centreBars[0].length, 119);
            EXPECT_EQ(alongRows ? s.locate.centreBars[1].y1 : s.locate.centreBars[1].x1, 60);
            EXPECT_EQ(alongRows ? s.locate.centreBars[2].y1 : s.locate.centreBars[2].x1, 70);
            EXPECT_EQ(s.locate.centreBars[1].length, 99);
            EXPECT_EQ(s.locate.centreBars[3].length, 0);
        }
}

}  // namespace
