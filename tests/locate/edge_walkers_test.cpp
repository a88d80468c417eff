// Edge followers and trackers on bars of known geometry.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <codeone/codeone.h>

#include "image/digital_line.h"
#include "locate/edge_walkers.h"
#include "trace_picture.h"

namespace {

using tracetest::Format;
using tracetest::Image;
using tracetest::MakeImage;
using tracetest::Picture;
using tracetest::PictureOf;
using tracetest::Rect;

// The walkers see the image only through traces, so two formats of different kinds suffice.
const Format kWalkerFormats[] = {{1, 0, 0, false}, {24, 0, 0, true}};

// A bar whose left edge runs from (x, bottom) up to row top, x = edgeAt(row).
Picture SlantedBar(int32_t width, int32_t height, int32_t top, int32_t bottom,
                   const std::function<int32_t(int32_t)>& edgeAt) {
    Picture picture(width, height);
    for (int32_t y = top; y <= bottom; ++y)
        picture.Fill(edgeAt(y), y, edgeAt(y) + 10, y + 1);
    return picture;
}

const Rect kVerticalBar{40, 30, 50, 80};    // columns 40 to 49, rows 30 to 79
const Rect kHorizontalBar{30, 40, 80, 50};  // columns 30 to 79, rows 40 to 49

// ---- Followers ----

struct FollowCase {
    std::string name;
    std::vector<Rect> rects;
    bool longGap;
    int32_t ax, ay, bx, by, sx, sy, width, parity;
    TracePoint expected;
};

// The vertical bar with rows first .. first + rows - 1 made light.
std::vector<Rect> BarWithGap(int32_t first, int32_t rows) {
    return {kVerticalBar, Rect{40, first, 50, first + rows, false}};
}

std::vector<FollowCase> FollowCases() {
    std::vector<FollowCase> cases = {
        {"the 10-pixel bar to its end",
         {kVerticalBar},
         true,
         40,
         30,
         40,
         79,
         40,
         50,
         10,
         1,
         {40, 79}},
        {"against the direction up the bar",
         {kVerticalBar},
         true,
         40,
         79,
         40,
         30,
         40,
         50,
         10,
         1,
         {40, 30}},
        {"parity 2 follows the right edge",
         {kVerticalBar},
         true,
         40,
         30,
         40,
         79,
         50,
         50,
         10,
         2,
         {50, 79}},
        {"short gap follower on a whole bar",
         {kVerticalBar},
         false,
         40,
         30,
         40,
         79,
         40,
         50,
         10,
         1,
         {40, 79}},
        {"a horizontal bar", {kHorizontalBar}, true, 30, 40, 79, 40, 50, 40, 10, 1, {79, 40}},
        {"a horizontal bar, parity 2",
         {kHorizontalBar},
         true,
         30,
         40,
         79,
         40,
         50,
         50,
         10,
         2,
         {79, 50}},
        {"an edge never found returns the start",
         {kVerticalBar},
         true,
         40,
         30,
         40,
         79,
         120,
         120,
         10,
         1,
         {120, 120}},
        {"the start row itself is not traced",
         {{40, 50, 50, 51}},
         true,
         40,
         30,
         40,
         79,
         40,
         50,
         10,
         1,
         {40, 50}},
        {"an edge 2 pixels right is still found",
         {{40, 30, 50, 61}, {42, 61, 52, 80}},
         true,
         40,
         30,
         40,
         79,
         40,
         50,
         10,
         1,
         {42, 79}},
        {"an edge 2 pixels left is still found",
         {{40, 30, 50, 61}, {38, 61, 48, 80}},
         true,
         40,
         30,
         40,
         79,
         40,
         50,
         10,
         1,
         {38, 79}},
        {"an edge 3 pixels right is lost",
         {{40, 30, 50, 61}, {43, 61, 53, 80}},
         true,
         40,
         30,
         40,
         79,
         40,
         50,
         10,
         1,
         {40, 60}},
        {"an edge 3 pixels left is lost",
         {{40, 30, 50, 61}, {37, 61, 47, 80}},
         true,
         40,
         30,
         40,
         79,
         40,
         50,
         10,
         1,
         {40, 60}},
    };
    // Gap bridging: each follower bridges `limit` passes without a find and stops at the last
    // find before a gap one pass longer.
    struct Gap {
        bool longGap;
        int32_t width, limit;
    };
    const Gap gaps[] = {{true, 10, 12}, {true, 1, 4}, {false, 1, 1}, {false, 10, 5}};
    for (const Gap& g : gaps) {
        std::string who =
            std::string(g.longGap ? "long" : "short") + " gap, width " + std::to_string(g.width);
        cases.push_back({who + " bridges " + std::to_string(g.limit) + " rows",
                         BarWithGap(60, g.limit),
                         g.longGap,
                         40,
                         30,
                         40,
                         79,
                         40,
                         50,
                         g.width,
                         1,
                         {40, 79}});
        cases.push_back({who + " stops before " + std::to_string(g.limit + 1) + " rows",
                         BarWithGap(60, g.limit + 1),
                         g.longGap,
                         40,
                         30,
                         40,
                         79,
                         40,
                         50,
                         g.width,
                         1,
                         {40, 59}});
    }
    return cases;
}

TEST(FollowEdge, BarsOfKnownGeometry) {
    for (const FollowCase& c : FollowCases()) {
        Picture picture = PictureOf(200, 200, c.rects);
        for (Format format : kWalkerFormats) {
            SCOPED_TRACE(c.name + ", " + std::to_string(format.bitsPerPixel) + " bits");
            Image image = MakeImage(picture, format);
            TracePoint found =
                c.longGap ? FollowEdgeLongGap(ViewOf(*image.state), image.state->locate, c.ax, c.ay,
                                              c.bx, c.by, c.sx, c.sy, c.width, c.parity)
                          : FollowEdgeShortGap(ViewOf(*image.state), image.state->locate, c.ax,
                                               c.ay, c.bx, c.by, c.sx, c.sy, c.width, c.parity);
            EXPECT_EQ(found, c.expected);
        }
    }
}

TEST(FollowEdge, DiagonalBarThroughSlantedCrossTraces) {
    // Dark where 20 <= x - y < 30 on rows 30 to 99; the edge x - y = 29 is light-to-dark going
    // toward larger y across the bar.
    Picture picture(200, 200);
    for (int32_t y = 30; y < 100; ++y)
        picture.Fill(y + 20, y, y + 30, y + 1);
    for (Format format : kWalkerFormats) {
        Image image = MakeImage(picture, format);
        EXPECT_EQ(FollowEdgeLongGap(ViewOf(*image.state), image.state->locate, 79, 50, 128, 99, 79,
                                    50, 10, 1),
                  (TracePoint{128, 99}));
        // Up the bar the edge reaches row 30 at (59, 30); the cross segment then meets the
        // bar's cut top end 1 and 2 steps past its middle, still within the tolerance.
        EXPECT_EQ(FollowEdgeShortGap(ViewOf(*image.state), image.state->locate, 128, 99, 79, 50, 79,
                                     50, 10, 1),
                  (TracePoint{55, 30}));
    }
}

// A follower takes one step a row and stops where its steps run out, as at the bar's end;
// with none left it stays at its start.
TEST(FollowEdge, StopsWhereItsStepsRunOut) {
    Picture picture = PictureOf(100, 400, {Rect{40, 20, 50, 380}});
    for (Format format : kWalkerFormats) {
        SCOPED_TRACE(std::to_string(format.bitsPerPixel) + " bits");
        Image image = MakeImage(picture, format);
        LocateState& locate = image.state->locate;
        struct Case {
            int64_t steps;
            TracePoint expected;
            int64_t left;
        };
        // Unbounded it walks to row 379, then misses for up to 12 (long gap) or 5 (short gap)
        // rows before it gives up.
        const Case cases[] = {
            {INT64_MAX, {40, 379}, -1}, {50, {40, 150}, 0}, {1, {40, 101}, 0}, {0, {40, 100}, 0}};
        for (bool longGap : {true, false}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(longGap ? "long" : "short") + " gap, " +
                             std::to_string(c.steps) + " steps");
                locate.followBudget = c.steps;
                const TracePoint found = longGap
                                             ? FollowEdgeLongGap(ViewOf(*image.state), locate, 40,
                                                                 100, 40, 399, 40, 100, 10, 1)
                                             : FollowEdgeShortGap(ViewOf(*image.state), locate, 40,
                                                                  100, 40, 399, 40, 100, 10, 1);
                EXPECT_EQ(found, c.expected);
                if (c.left >= 0) {
                    EXPECT_EQ(locate.followBudget, c.left);
                } else {
                    // Every pass counted: 279 finds and the misses after them.
                    EXPECT_EQ(INT64_MAX - locate.followBudget, 279 + (longGap ? 13 : 6));
                }
            }
        }
    }
}

// ---- Trackers ----

// The cross segments of a follower: every pixel of every format, segments along rows, columns
// and slants, inside the picture, across its borders and outside it, with both parities.
// The follower classifies only the pixels that decide the edge; the traced segment lists them
// all, and both must give the same edge.
TEST(EdgeOnCross, EqualsTheTracedFormInEveryFormat) {
    std::mt19937 random(20270104);
    auto below = [&random](int32_t n) { return static_cast<int32_t>(random() % n); };
    int32_t found = 0, compared = 0;
    for (int32_t trial = 0; trial < 40; ++trial) {
        Picture picture(20 + below(60), 20 + below(60));
        for (int32_t k = below(12); k > 0; --k) {
            const int32_t x = below(picture.width), y = below(picture.height);
            picture.Fill(x, y, x + 1 + below(12), y + 1 + below(12), random() % 3 != 0);
        }
        for (int32_t k = below(300); k > 0; --k)  // specks: changes at every position
            picture.Set(below(picture.width), below(picture.height), random() % 2 != 0);
        for (Format format : tracetest::kFormats) {
            Image image = MakeImage(picture, format);
            ReaderState& state = *image.state;
            for (int32_t probe = 0; probe < 200; ++probe) {
                const TracePoint start{below(picture.width + 40) - 20,
                                       below(picture.height + 40) - 20};
                TracePoint cross;
                switch (probe % 4) {
                    case 0:
                        cross = {-1 - below(30), 0};
                        break;  // a row
                    case 1:
                        cross = {0, -1 - below(30)};
                        break;  // a column
                    case 2:     // a slant
                        cross = {1 + below(30), 1 + below(30)};
                        if (random() % 2) {
                            cross.x = -cross.x;
                        }
                        if (random() % 2) {
                            cross.y = -cross.y;
                        }
                        break;
                    default:  // reversed, degenerate and shorter segments
                        cross = {below(5) - 2, below(5) - 2};
                        break;
                }
                TracePoint a = WalkDigitalLine(start, cross.x, cross.y, 8);
                TracePoint b = WalkDigitalLine(start, -cross.x, -cross.y, 8);
                if (probe % 4 == 3 && random() % 2) b = TracePoint{a.x + below(20), a.y};
                const int32_t parity = 1 + below(2);
                TracePoint fast{-99, -99}, traced{-99, -99};
                const bool hit = EdgeOnCross(ViewOf(state), state.locate, a, b, parity, &fast);
                const bool expected =
                    TracedEdgeOnCross(ViewOf(state), state.locate, a, b, parity, &traced);
                SCOPED_TRACE(testing::Message()
                             << "trial " << trial << ", " << format.bitsPerPixel << " bits, " << a
                             << " -> " << b << ", parity " << parity);
                ASSERT_EQ(hit, expected);
                if (hit) {
                    EXPECT_EQ(fast, traced);
                }
                found += hit ? 1 : 0;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 40 * 9 * 200);
    EXPECT_GT(found, 2000);  // the segments do meet edges
}

// No centre bar is longer than 256 of its widths (version H runs 134 modules): the followers
// and trackers stop there on a longer edge (a rule, a row of dots), and follow a shorter one
// to its end.
TEST(EdgeWalkers, StopAfterTheLongestBarThereCanBe) {
    Picture picture = PictureOf(100, 1700, {Rect{20, 30, 28, 1630}});  // 1600 rows long
    Image image = MakeImage(picture, Format{1, 0, 0, false});
    ReaderState& state = *image.state;
    struct Case {
        int32_t width;
        int32_t followedTo;  // row the followers end on, from row 50
        int32_t trackedTo;   // row the down tracker returns
    };
    // Widths below 4 count as 4. Width 4: 1024 steps; width 8: 2048, past the bar's end.
    const Case cases[] = {{4, 50 + 1024, 50 + 1025}, {2, 50 + 1024, 50 + 1025}, {8, 1629, 1630}};
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        state.locate.followBudget = INT64_MAX;
        EXPECT_EQ(
            FollowEdgeLongGap(ViewOf(state), state.locate, 20, 0, 20, 1699, 20, 50, c.width, 1),
            (TracePoint{20, c.followedTo}));
        EXPECT_EQ(
            FollowEdgeShortGap(ViewOf(state), state.locate, 20, 0, 20, 1699, 20, 50, c.width, 1),
            (TracePoint{20, c.followedTo}));
        EXPECT_EQ(TrackEdgeDown(ViewOf(state), state.locate, 20, 50, c.width, 1),
                  (TracePoint{20, c.trackedTo}));
    }
}

enum class Toward { Up, Down, Left, Right };

struct TrackCase {
    std::string name;
    Picture picture;
    Toward toward;
    int32_t x, y, width, parity;
    TracePoint expected;
};

TracePoint Track(ReaderState& state, Toward toward, int32_t x, int32_t y, int32_t width,
                 int32_t parity) {
    switch (toward) {
        case Toward::Up:
            return TrackEdgeUp(ViewOf(state), state.locate, x, y, width, parity);
        case Toward::Down:
            return TrackEdgeDown(ViewOf(state), state.locate, x, y, width, parity);
        case Toward::Left:
            return TrackEdgeLeft(ViewOf(state), state.locate, x, y, width, parity);
        default:
            return TrackEdgeRight(ViewOf(state), state.locate, x, y, width, parity);
    }
}

std::vector<TrackCase> TrackCases() {
    auto p = [](std::vector<Rect> rects) { return PictureOf(200, 200, rects); };
    // Left edge at row y: one pixel left (or right) for every second row going up.
    Picture leaning = SlantedBar(100, 100, 20, 60, [](int32_t y) { return 40 - (60 - y) / 2; });
    auto rising = [](int32_t y) { return 40 + (160 - y) / 2; };
    return {
        {"up the 10-pixel bar", p({kVerticalBar}), Toward::Up, 40, 50, 10, 1, {40, 29}},
        {"down the 10-pixel bar", p({kVerticalBar}), Toward::Down, 40, 50, 10, 1, {40, 80}},
        {"up with parity 2", p({kVerticalBar}), Toward::Up, 50, 50, 10, 2, {50, 29}},
        {"down with parity 2", p({kVerticalBar}), Toward::Down, 50, 50, 10, 2, {50, 80}},
        {"left along a horizontal bar", p({kHorizontalBar}), Toward::Left, 50, 40, 10, 1, {29, 40}},
        {"right along a horizontal bar",
         p({kHorizontalBar}),
         Toward::Right,
         50,
         40,
         10,
         1,
         {80, 40}},
        {"up from a bar too near the left border",
         p({{10, 30, 20, 80}}),
         Toward::Up,
         10,
         50,
         10,
         1,
         {10, 50}},
        {"down from a bar too near the left border",
         p({{10, 30, 20, 80}}),
         Toward::Down,
         10,
         50,
         10,
         1,
         {10, 50}},
        {"down from a bar too near the right border",
         p({{170, 30, 180, 80}}),
         Toward::Down,
         170,
         50,
         10,
         1,
         {170, 50}},
        {"left from a bar too near the top",
         p({{30, 10, 80, 20}}),
         Toward::Left,
         50,
         10,
         10,
         1,
         {50, 10}},
        {"right from a bar too near the top",
         p({{30, 10, 80, 20}}),
         Toward::Right,
         50,
         10,
         10,
         1,
         {50, 10}},
        {"up from a row outside the image", p({kVerticalBar}), Toward::Up, 40, -1, 10, 1, {40, -1}},
        {"up a bar reaching row 0", p({{40, 0, 50, 80}}), Toward::Up, 40, 50, 10, 1, {40, 0}},
        {"up from row 1", p({{40, 0, 50, 80}}), Toward::Up, 40, 1, 10, 1, {40, 0}},
        {"down a bar ending 10 rows before the last row",
         p({{40, 30, 50, 190}}),
         Toward::Down,
         40,
         50,
         10,
         1,
         {40, 200}},
        {"down a bar reaching the last row",
         p({{40, 30, 50, 200}}),
         Toward::Down,
         40,
         50,
         10,
         1,
         {40, 200}},
        {"down from the last row", p({{40, 30, 50, 200}}), Toward::Down, 40, 199, 10, 1, {40, 200}},
        {"left along a bar reaching column 0",
         p({{0, 40, 80, 50}}),
         Toward::Left,
         50,
         40,
         10,
         1,
         {0, 40}},
        {"right along a bar reaching the last column",
         p({{30, 40, 200, 50}}),
         Toward::Right,
         50,
         40,
         10,
         1,
         {200, 40}},
        {"a thinner continuation is not the edge",
         p({kVerticalBar, {40, 0, 45, 30}}),
         Toward::Up,
         40,
         50,
         10,
         1,
         {40, 29}},
        {"the tolerance grows with every row without a find",
         p({{40, 40, 50, 80}, {42, 20, 52, 40}}),
         Toward::Up,
         40,
         60,
         10,
         1,
         {42, 19}},
        {"a slanted bar moving the window's near end",
         leaning,
         Toward::Up,
         40,
         60,
         10,
         1,
         {21, 20}},
        {"a slanted bar moving the window's far end",
         SlantedBar(200, 200, 20, 160, rising),
         Toward::Up,
         40,
         160,
         10,
         1,
         {109, 20}},
        {"a far-end move out of the image returns the start",
         SlantedBar(125, 200, 20, 160, rising),
         Toward::Up,
         40,
         160,
         10,
         1,
         {40, 160}},
    };
}

TEST(TrackEdge, BarsOfKnownGeometry) {
    for (const TrackCase& c : TrackCases()) {
        for (Format format : kWalkerFormats) {
            SCOPED_TRACE(c.name + ", " + std::to_string(format.bitsPerPixel) + " bits");
            Image image = MakeImage(c.picture, format);
            EXPECT_EQ(Track(*image.state, c.toward, c.x, c.y, c.width, c.parity), c.expected);
        }
    }
}

// A tracker steps over one line of the scan's budget for each line it searches, and with none
// left takes the edge to end at the line it reached: so a checkerboard's diagonals, tracked
// from every candidate on them, cost no more than the scan allows.
TEST(TrackEdge, StopsWhereItsLinesRunOut) {
    Picture picture = PictureOf(100, 400, {Rect{40, 20, 50, 380}});
    for (Format format : kWalkerFormats) {
        SCOPED_TRACE(std::to_string(format.bitsPerPixel) + " bits");
        Image image = MakeImage(picture, format);
        LocateState& locate = image.state->locate;
        struct Case {
            int64_t lines;
            TracePoint expected;
            int64_t left;
        };
        // Unbounded it tracks down to row 379, looks for the edge below with a tolerance growing
        // to 14 and returns the row after the bar; the first line searched is row 101.
        const Case cases[] = {
            {INT64_MAX, {40, 380}, -1}, {50, {40, 151}, 0}, {1, {40, 102}, 0}, {0, {40, 101}, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.lines) + " lines");
            locate.trackBudget = c.lines;
            EXPECT_EQ(TrackEdgeDown(ViewOf(*image.state), locate, 40, 100, 10, 1), c.expected);
            if (c.left >= 0) {
                EXPECT_EQ(locate.trackBudget, c.left);
            } else {
                // Rows 101 to 379 searched, and the 14 below.
                EXPECT_EQ(INT64_MAX - locate.trackBudget, 279 + 14);
            }
        }
    }
}

// The trackers' rule read straight from the picture over whole windows: the list of run starts
// of each window from its start (odd entries start dark runs), then the tests of the tracker.
// The trackers trace only the part of a window near the edge; they must find the same points.
TracePoint WholeWindowTrack(const Picture& picture, Toward toward, int32_t x, int32_t y,
                            int32_t width, int32_t parity) {
    const bool alongRow = toward == Toward::Up || toward == Toward::Down;
    const int32_t step = toward == Toward::Up || toward == Toward::Left ? -1 : 1;
    const int32_t along0 = alongRow ? x : y;
    const int32_t line0 = alongRow ? y : x;
    const int32_t alongExtent = alongRow ? picture.width : picture.height;
    const int32_t lineExtent = alongRow ? picture.height : picture.width;
    const int32_t window = std::max(alongRow ? 5 * width + 8 : 5 * width, 32);
    const int32_t patience = std::max(CodeOneHostMulDiv(width, 142, 100), 4);
    const int32_t minimumRun = CodeOneHostMulDiv(width, 7, 10);
    const int32_t anchor = std::max(2 * width, patience);
    auto point = [&](int32_t along, int32_t line) {
        return alongRow ? TracePoint{along, line} : TracePoint{line, along};
    };
    auto runStarts = [&](int32_t start, int32_t line) {
        std::vector<int32_t> list{0};
        bool current = false;
        for (int32_t i = 0; i < window; ++i) {
            const bool dark = alongRow ? picture.At(start + i, line) : picture.At(line, start + i);
            if (dark != current) {
                list.push_back(i);
                current = dark;
            }
        }
        list.insert(list.end(), 4, window);
        return list;
    };
    int32_t start = along0 - 2 * width;
    int32_t pos = 2 * width;
    auto fits = [&] { return start > 0 && start + window < alongExtent; };
    if (!fits() || line0 < 0 || line0 > lineExtent) return TracePoint{x, y};
    auto atBorder = [&](int32_t r) { return step < 0 ? r <= 0 : r >= lineExtent; };
    const int32_t first = parity == 2 ? 2 : 1;
    int32_t r = line0 + step;
    int32_t tolerance = 1;
    if (atBorder(r)) return point(along0, r);
    for (;;) {
        if (pos < patience || pos > window - patience) {
            const int32_t anchored = pos < patience ? 2 * minimumRun : anchor;
            start += pos - anchored;
            pos = anchored;
            if (!fits()) return TracePoint{x, y};
        }
        const std::vector<int32_t> list = runStarts(start, r);
        const int32_t count = static_cast<int32_t>(list.size());
        int32_t candidate = 0;
        for (int32_t t = first; t < count - 3; t += 2) {
            if (std::abs(pos - list[t]) < tolerance) {
                candidate = t;
                break;
            }
            if (list[t] > pos) break;
        }
        if (candidate > 0 && list[candidate] - list[candidate - 1] >= minimumRun &&
            list[candidate + 1] - list[candidate] >= minimumRun) {
            pos = list[candidate];
            tolerance = 1;
        } else if (tolerance >= patience) {
            return point(start + pos, r - step * (tolerance - 1));
        } else {
            ++tolerance;
        }
        r += step;
        if (atBorder(r)) return point(start + pos, r);
    }
}

// Random bars, slanted, notched and specked, tracked from points on and near their edges in
// all four directions with both parities and many widths. The trackers read short parts of
// columns as words of bits in every format, so formats of every kind are tracked.
const Format kTrackedFormats[] = {
    {1, 0, 0, false}, {1, 1, 1, true}, {4, 1, 0, false}, {8, 0, 0, true}, {24, 0, 0, false}};

TEST(TrackEdge, FindsWhatTheWholeWindowRuleFinds) {
    std::mt19937 random(20261224);
    auto below = [&random](int32_t n) { return static_cast<int32_t>(random() % n); };
    int32_t compared = 0;
    for (int32_t trial = 0; trial < 120; ++trial) {
        Picture picture(180 + below(200), 180 + below(200));
        const bool horizontal = trial % 2 == 0;
        const int32_t thickness = 2 + below(40);
        const int32_t from = 10 + below(60), to = from + 40 + below(100);
        const int32_t at = 20 + below(100);
        const int32_t lean = below(9) - 4;  // one pixel across every `lean` pixels along
        for (int32_t a = from; a < to; ++a) {
            const int32_t shift =
                lean == 0 ? 0 : (a - from) / (lean < 0 ? -lean : lean) * (lean < 0 ? -1 : 1);
            for (int32_t t = 0; t < thickness; ++t) {
                if (horizontal) {
                    picture.Set(a, at + shift + t);
                } else {
                    picture.Set(at + shift + t, a);
                }
            }
        }
        for (int32_t k = below(6); k > 0; --k) {  // notches across the bar
            const int32_t a = from + below(to - from);
            const int32_t gap = 1 + below(12);
            if (horizontal) {
                picture.Fill(a, 0, a + gap, picture.height, false);
            } else {
                picture.Fill(0, a, picture.width, a + gap, false);
            }
        }
        for (int32_t k = below(400); k > 0; --k)  // specks
            picture.Set(below(picture.width), below(picture.height), random() % 2 != 0);
        for (Format format : kTrackedFormats) {
            Image image = MakeImage(picture, format);
            for (int32_t probe = 0; probe < 6; ++probe) {
                const int32_t a = from + below(to - from);
                const int32_t across = at + below(thickness + 4) - 2;
                const int32_t x = horizontal ? a : across;
                const int32_t y = horizontal ? across : a;
                const int32_t width = 1 + below(probe < 4 ? thickness + 2 : 120);
                const int32_t parity = 1 + below(2);
                for (Toward toward : {Toward::Up, Toward::Down, Toward::Left, Toward::Right}) {
                    SCOPED_TRACE(testing::Message()
                                 << "trial " << trial << ", " << format.bitsPerPixel
                                 << " bits, from (" << x << ", " << y << "), width " << width
                                 << ", parity " << parity << ", toward "
                                 << static_cast<int>(toward));
                    EXPECT_EQ(Track(*image.state, toward, x, y, width, parity),
                              WholeWindowTrack(picture, toward, x, y, width, parity));
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 120 * 5 * 6 * 4);
}

// The four trackers are one walk seen along different axes: a transposed picture gives the
// transposed results (the edge stays well inside both window lengths).
TEST(TrackEdge, LeftAndRightAreUpAndDownTransposed) {
    Picture upright = SlantedBar(160, 180, 25, 150, [](int32_t y) { return 60 + (y % 7) / 3; });
    Picture transposed(upright.height, upright.width);
    for (int32_t y = 0; y < upright.height; ++y) {
        for (int32_t x = 0; x < upright.width; ++x)
            transposed.Set(y, x, upright.At(x, y));
    }
    Image rows = MakeImage(upright, Format{1, 0, 0, false});
    Image columns = MakeImage(transposed, Format{1, 0, 0, false});
    for (int32_t width : {6, 10, 14}) {
        for (int32_t y : {40, 90, 140}) {
            int32_t x = 60 + (y % 7) / 3;
            SCOPED_TRACE("width " + std::to_string(width) + ", row " + std::to_string(y));
            TracePoint up = TrackEdgeUp(ViewOf(*rows.state), rows.state->locate, x, y, width, 1);
            TracePoint left =
                TrackEdgeLeft(ViewOf(*columns.state), columns.state->locate, y, x, width, 1);
            EXPECT_EQ(left, (TracePoint{up.y, up.x}));
            TracePoint down =
                TrackEdgeDown(ViewOf(*rows.state), rows.state->locate, x, y, width, 1);
            TracePoint right =
                TrackEdgeRight(ViewOf(*columns.state), columns.state->locate, y, x, width, 1);
            EXPECT_EQ(right, (TracePoint{down.y, down.x}));
            EXPECT_LT(up.y, y);
            EXPECT_GT(down.y, y);
        }
    }
}

}  // namespace
