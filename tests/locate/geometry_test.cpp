// Version decision from the centre bars, corners and pitches, bounding box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "api/outcomes.h"
#include "locate/geometry.h"
#include "state/reader_state.h"

namespace {

std::unique_ptr<ReaderState> NewState() {
    auto state = std::make_unique<ReaderState>();
    *state = ReaderState{};
    return state;
}

// Fills centreBars with bars of the given lengths and width, then the closing zero record.
void SetCentreBars(ReaderState& state, const std::vector<int32_t>& lengths, int32_t width) {
    for (size_t i = 0; i < lengths.size(); ++i) {
        state.locate.centreBars[i] = {0, 0, 0, lengths[i], width, lengths[i]};
    }
    state.locate.centreBars[lengths.size()] = {};
}

struct VersionCase {
    std::vector<int32_t> lengths;
    int32_t width;
    int32_t status;
    int32_t versionIndex;  // expected when status is 0
};

TEST(DecideVersion, LengthTable) {
    const VersionCase cases[] = {
        {{100, 100, 90, 90}, 6, 0, 5},                // threshold 94: two long, two short, C
        {{100, 94, 90, 90}, 6, 0, 5},                 // 94 is at the threshold: long
        {{100, 95, 93, 93}, 6, 0, 5},                 // 93 below it: short
        {{100, 90, 90, 90}, 6, 0, 4},                 // one long, three short: B
        {{59, 53, 44}, 4, 0, 3},                      // A at 3.3 pixels a module, dark gain
        {{188, 180, 170, 170, 170}, 5, 0, 6},         // D at 4.5 pixels a module
        {{100, 90, 100}, 6, 48, 0},                   // long after short
        {{100, 100, 100, 100, 90}, 6, 48, 0},         // (4, 1) is no version
        {{100, 90}, 6, 48, 0},                        // (1, 1)
        {{100}, 6, 48, 0},                            // (1, 0)
        {{100, 100, 100, 90, 90, 90, 90}, 6, 48, 0},  // (3, 4)
        {{100, 90, 90, 90, 90, 90}, 6, 48, 0},        // (1, 5)
    };
    for (const VersionCase& c : cases) {
        auto state = NewState();
        SetCentreBars(*state, c.lengths, c.width);
        state->locate.versionIndex = 77;
        EXPECT_EQ(StatusOf(DecideVersion(state->locate)), c.status)
            << testing::PrintToString(c.lengths);
        EXPECT_EQ(state->locate.versionIndex, c.status == 0 ? c.versionIndex : 77)
            << testing::PrintToString(c.lengths);
    }
}

TEST(DecideVersion, EveryVersionFromItsBarCounts) {
    struct Counts {
        int32_t longBars, shortBars, versionIndex;
    };
    const Counts table[] = {{1, 2, 3}, {1, 3, 4}, {2, 2, 5}, {1, 4, 6},
                            {2, 3, 7}, {3, 2, 8}, {2, 4, 9}, {3, 3, 10}};
    for (const Counts& c : table) {
        std::vector<int32_t> lengths(c.longBars, 200);
        lengths.insert(lengths.end(), c.shortBars, 150);
        auto state = NewState();
        SetCentreBars(*state, lengths, 10);
        ASSERT_EQ(StatusOf(DecideVersion(state->locate)), 0) << c.versionIndex;
        EXPECT_EQ(state->locate.versionIndex, c.versionIndex);
    }
}

TEST(DecideVersion, RecordsAfterTheZeroRecordAreNotCounted) {
    auto state = NewState();
    SetCentreBars(*state, {100, 90, 90}, 6);
    state->locate.centreBars[4] = {0, 0, 0, 90, 6, 90};
    ASSERT_EQ(StatusOf(DecideVersion(state->locate)), 0);
    EXPECT_EQ(state->locate.versionIndex, 3);
}

// The 18-column example: a horizontal centre edge of 90 pixels, upper edge 30 pixels above it,
// the lower side's near end 5 and far end 30 pixels below it.
TEST(ComputeCorners, EighteenColumnExample) {
    auto state = NewState();
    state->locate.versionIndex = 3;
    state->locate.centreBars[0] = {10, 50, 99, 50, 5, 89};
    state->locate.barGap = 5;
    state->locate.upperRefs[0] = {10, 20, 10, 50, 5, 30};
    state->locate.lowerRefs[0] = {10, 80, 10, 55, 5, 25};
    ComputeCorners(state->locate);
    const TracePoint expected[8] = {{10, 50}, {99, 50}, {10, 20}, {99, 20},
                                    {10, 55}, {99, 55}, {10, 80}, {99, 80}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(state->locate.corners[i].x, expected[i].x) << "P" << i;
        EXPECT_EQ(state->locate.corners[i].y, expected[i].y) << "P" << i;
    }
    EXPECT_FLOAT_EQ(state->locate.modulePitch, 5.0f);
    EXPECT_EQ(state->locate.halfModule, 3);
    EXPECT_FLOAT_EQ(state->locate.upperRowPitch, 30.0f / 6.0f);
    EXPECT_FLOAT_EQ(state->locate.lowerRowPitch, 25.0f / 5.0f);
}

TEST(ComputeCorners, SlantedEdgeMovesByTheReferenceOffsets) {
    auto state = NewState();
    state->locate.versionIndex = 4;  // B: 22 columns, 7 rows a side
    state->locate.centreBars[0] = {3, 7, 40, 12, 4, 37};
    state->locate.barGap = 4;
    state->locate.upperRefs[0] = {1, -20, 4, 5, 4, 25};
    state->locate.lowerRefs[0] = {9, 40, 6, 15, 4, 25};
    ComputeCorners(state->locate);
    const TracePoint expected[8] = {{3, 7},  {40, 12}, {0, -18}, {37, -13},
                                    {5, 17}, {42, 22}, {8, 42},  {45, 47}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(state->locate.corners[i].x, expected[i].x) << "P" << i;
        EXPECT_EQ(state->locate.corners[i].y, expected[i].y) << "P" << i;
    }
    EXPECT_FLOAT_EQ(state->locate.modulePitch, 38.0f / 22.0f);
    EXPECT_FLOAT_EQ(state->locate.upperRowPitch, 25.0f / 8.0f);
    EXPECT_FLOAT_EQ(state->locate.lowerRowPitch, 25.0f / 7.0f);
    EXPECT_EQ(state->locate.halfModule, 1);
}

// At exactly 45 degrees the span is taken along y and the row extents along x.
TEST(ComputeCorners, FortyFiveDegreesUsesTheYSpan) {
    auto state = NewState();
    state->locate.versionIndex = 3;
    state->locate.centreBars[0] = {0, 0, 35, 35, 4, 49};
    state->locate.upperRefs[0] = {-12, 10, 0, 0, 4, 15};
    state->locate.lowerRefs[0] = {20, -14, 0, 0, 4, 24};
    ComputeCorners(state->locate);
    EXPECT_FLOAT_EQ(state->locate.modulePitch, 36.0f / 18.0f);
    EXPECT_FLOAT_EQ(state->locate.upperRowPitch, 12.0f / 6.0f);
    EXPECT_FLOAT_EQ(state->locate.lowerRowPitch, 20.0f / 5.0f);
}

// halfModule from the pitch, raised by the dark gain that the first bar's width shows over the
// gap between the bars, at most to the narrowest cell.
TEST(ComputeCorners, HalfModuleFromThePitchAndTheDarkGain) {
    struct Case {
        int32_t span;  // pixels along x, both ends counted, over 18 columns
        int32_t width, gap;
        float pitch;
        int32_t halfModule;
    };
    const Case cases[] = {
        {90, 2, 2, 5.0f, 3},       {72, 2, 2, 4.0f, 2},       {54, 2, 2, 3.0f, 2},
        {36, 2, 2, 2.0f, 1},       {18, 2, 2, 1.0f, 1},       {9, 2, 2, 0.5f, 1},
        {99, 2, 2, 5.5f, 3},                                   // no gain
        {60, 4, 2, 60.0f / 18, 3}, {60, 5, 2, 60.0f / 18, 3},  // 3.3 pixels, gain 1
        {81, 5, 4, 4.5f, 2},  // 4.5 pixels: a pixel thicker, no gain
        {54, 6, 2, 3.0f, 3},  // gain 2, held to the cell of 3
        {72, 2, 4, 4.0f, 2},  // bars thinner than gaps: unchanged
    };
    for (const Case& c : cases) {
        auto state = NewState();
        state->locate.versionIndex = 3;
        state->locate.centreBars[0] = {0, 0, c.span - 1, 0, c.width, c.span - 1};
        state->locate.barGap = c.gap;
        state->locate.upperRefs[0] = {0, -30, 0, 0, 2, 30};
        state->locate.lowerRefs[0] = {0, 30, 0, 5, 2, 25};
        ComputeCorners(state->locate);
        EXPECT_FLOAT_EQ(state->locate.modulePitch, c.pitch) << c.span;
        EXPECT_EQ(state->locate.halfModule, c.halfModule)
            << c.span << " " << c.width << " " << c.gap;
    }
}

TEST(GeometryIsPlausible, PitchesOfSquareModules) {
    struct Case {
        float module, upper, lower;
        int32_t gap;
        bool plausible;
    } cases[] = {
        {3.0f, 3.0f, 3.0f, 3, true},     {1.0f, 1.0f, 1.0f, 1, true},  // one pixel a module
        {0.95f, 1.0f, 1.0f, 1, false},                                 // module pitch below a pixel
        {2.0f, 0.99f, 2.0f, 2, false},                                 // row pitch below a pixel
        {2.0f, 2.0f, 2.0f, 0, false},                                  // no gap
        {2.0f, 4.0f, 1.0f, 2, true},      // twice and half the module pitch
        {2.0f, 4.01f, 2.0f, 2, false},    // more than twice
        {2.0f, 2.0f, 0.0f, 2, false},     // a lower side that was not found
        {3.0f, 3.0f, 1.49f, 3, false},    // less than half
        {2.53f, 1.58f, 1.37f, 1, false},  // a gap under half the module pitch
        {2.0f, 0.33f, 2.4f, 3, false},    // a symbol's left edge seen as version A
        {5.0f, 5.5f, 4.5f, 10, true},     // a gap of twice the pitch
    };
    for (const Case& c : cases) {
        auto state = NewState();
        state->locate.modulePitch = c.module;
        state->locate.upperRowPitch = c.upper;
        state->locate.lowerRowPitch = c.lower;
        state->locate.barGap = c.gap;
        EXPECT_EQ(GeometryIsPlausible(state->locate), c.plausible)
            << c.module << " " << c.upper << " " << c.lower << " " << c.gap;
    }
}

TEST(ComputeBoundingBox, SpanOfAllCorners) {
    auto state = NewState();
    const TracePoint corners[8] = {{20, 40}, {87, 50}, {30, 60}, {50, 95},
                                   {12, 70}, {40, 41}, {60, 80}, {70, 90}};
    for (int i = 0; i < 8; ++i)
        state->locate.corners[i] = corners[i];
    ComputeBoundingBox(state->locate);
    EXPECT_EQ(state->locate.boxLeft, 12);
    EXPECT_EQ(state->locate.boxTop, 40);
    EXPECT_EQ(state->locate.boxWidth, 75);
    EXPECT_EQ(state->locate.boxHeight, 55);
}

// Each corner in turn lies away from the seven others, in each direction: none is left out.
TEST(ComputeBoundingBox, EveryCornerCounts) {
    const TracePoint away[4] = {{-5, 60}, {200, 60}, {50, -7}, {50, 300}};
    for (int k = 0; k < 8; ++k) {
        for (const TracePoint& p : away) {
            auto state = NewState();
            for (int i = 0; i < 8; ++i)
                state->locate.corners[i] = {50, 60};
            state->locate.corners[k] = p;
            ComputeBoundingBox(state->locate);
            EXPECT_EQ(state->locate.boxLeft, std::min(p.x, 50)) << k;
            EXPECT_EQ(state->locate.boxWidth, std::abs(p.x - 50)) << k;
            EXPECT_EQ(state->locate.boxTop, std::min(p.y, 60)) << k;
            EXPECT_EQ(state->locate.boxHeight, std::abs(p.y - 60)) << k;
        }
    }
}

}  // namespace
