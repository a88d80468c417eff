// Line traces: the digital line, the slanted and axis-parallel traces, their border and
// capacity closing, the empty result and the directed trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/digital_line.h"
#include "image/trace.h"
#include "trace_picture.h"

namespace {

using tracetest::Format;
using tracetest::Image;
using tracetest::kFormats;
using tracetest::MakeImage;
using tracetest::ModelLine;
using tracetest::ModelTrace;
using tracetest::Picture;
using tracetest::PictureOf;
using tracetest::Rect;

// Labels a format in SCOPED_TRACE messages, so that a failure inside the loops over kFormats tells
// which pixel layout gave it.
std::string FormatName(Format f) {
    return std::to_string(f.bitsPerPixel) + " bits, order " + std::to_string(f.bitOrder) +
           ", zeroIsDark " + std::to_string(f.zeroIsDark) + (f.bottomUp ? ", bottom-up" : "");
}

// A trace's output, copied out of its storage.
struct Traced {
    // Number of entries in both vectors below, after RunTrace has brought an out-of-range result
    // down to 0.
    int32_t count;
    std::vector<int32_t> list;
    // Runs parallel to list: points[i] is the place on the line at distance list[i].
    std::vector<TracePoint> points;
};

// Entries kept behind the capacity in both buffers. A write up to 8 entries too far lands in
// memory the test owns and shows up as a changed value.
constexpr int32_t kGuard = 8;
// Fill value for entries that must not be written. It differs from 0 and is far beyond the
// coordinates and distances used here, so neither a cleared nor a traced entry can pass for it.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Traces with storage of `capacity` entries followed by guard entries that must stay untouched.
Traced RunTrace(ReaderState& state, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t capacity = kTraceListCapacity) {
    // Both buffers start out filled with the guard value, but TraceLine is told only `capacity`,
    // so the last kGuard entries are out of bounds from its point of view.
    std::vector<int32_t> list(capacity + kGuard, kUntouched);
    std::vector<TracePoint> points(capacity + kGuard, TracePoint{kUntouched, kUntouched});
    int32_t count = TraceLine(ViewOf(state), x0, y0, x1, y1, list.data(), capacity, points.data());
    for (int32_t i = capacity; i < capacity + kGuard; ++i) {
        EXPECT_EQ(list[i], kUntouched) << "list written past its capacity at " << i;
        EXPECT_EQ(points[i], (TracePoint{kUntouched, kUntouched})) << "points past capacity";
    }
    // EXPECT lets the function go on after a failure, so the count has to be forced into range
    // before it is used as an iterator offset. Without the reset to 0, a wrong count could make
    // the copies below read outside the buffers.
    EXPECT_GE(count, 0);
    EXPECT_LE(count, capacity);
    if (count < 0 || count > capacity) count = 0;
    return Traced{count, std::vector<int32_t>(list.begin(), list.begin() + count),
                  std::vector<TracePoint>(points.begin(), points.begin() + count)};
}

// ---- The digital line ----

TEST(DigitalLine, StepsOfTheThreeFiveExample) {
    TracePoint p{0, 0};
    DigitalLine line = StartDigitalLine(3, 5);
    // The step count is the larger component, 5 of (3, 5). After step i the walk is at y = i and x
    // = 3i/5 rounded to the nearest: 0.6, 1.2, 1.8, 2.4 and 3 give 1, 1, 2, 2, 3.
    EXPECT_EQ(line.major, 5);
    std::vector<TracePoint> visited;
    for (int32_t i = 0; i < line.major; ++i) {
        StepDigitalLine(line, p);
        visited.push_back(p);
    }
    EXPECT_EQ(visited, (std::vector<TracePoint>{{1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}}));
}

TEST(DigitalLine, TiesGoToXAndZeroComponentsStepPositive) {
    struct Case {
        int32_t dx, dy;
        TracePoint firstMove;
    };
    // Only the first move out of a fresh line is compared. For an axis-parallel line the other
    // coordinate must not move at all, whichever sign the zero component is given.
    const Case cases[] = {
        {4, 4, {1, 1}},    // 45 degrees: diagonal every step
        {-4, 4, {-1, 1}},  // the same with x toward the left
        {6, 0, {1, 0}},    // along x only
        {0, -6, {0, -1}},  // along y only, upward
        {0, 6, {0, 1}},   {-6, 0, {-1, 0}},
    };
    for (const Case& c : cases) {
        DigitalLine line = StartDigitalLine(c.dx, c.dy);
        EXPECT_EQ(NextDigitalMove(line), c.firstMove) << c.dx << ", " << c.dy;
    }
    // Mixed signs on a tie: five steps must move both coordinates each time, in opposite
    // directions, to arrive at (5, -5).
    DigitalLine diagonal = StartDigitalLine(5, -5);
    TracePoint p{0, 0};
    for (int32_t i = 0; i < 5; ++i)
        StepDigitalLine(diagonal, p);
    EXPECT_EQ(p, (TracePoint{5, -5}));
}

// Checks the property the traces build on: stepping `major` times from any start lands exactly on
// start + (dx, dy), with no rounding left over. WalkDigitalLine must reach the same point in one
// call.
TEST(DigitalLine, WalkOfMajorStepsEndsOnTheEndPoint) {
    std::mt19937 random(20240611);
    // The range includes 0 and both signs, so steep, flat, axis-parallel and reversed lines can
    // all come up. If both components are 0 there is nothing to step and the end point is the
    // start.
    std::uniform_int_distribution<int32_t> component(-300, 300);
    for (int32_t trial = 0; trial < 3000; ++trial) {
        int32_t dx = component(random), dy = component(random);
        TracePoint start{component(random), component(random)};
        DigitalLine line = StartDigitalLine(dx, dy);
        TracePoint p = start;
        int32_t straight = 0;
        for (int32_t i = 0; i < line.major; ++i) {
            TracePoint before = p;
            StepDigitalLine(line, p);
            // Counts the steps that leave one coordinate as it was. For (3, 5) these are steps 2
            // and 4, so 5 - 2 = 3 diagonal moves remain, which equals the smaller component.
            straight += (p.x == before.x || p.y == before.y) ? 1 : 0;
        }
        ASSERT_EQ(p, (TracePoint{start.x + dx, start.y + dy})) << dx << ", " << dy;
        EXPECT_EQ(WalkDigitalLine(start, dx, dy, line.major), p);
        // Every step moves along the major axis: diagonal moves are exactly the minor ones.
        int32_t minor = std::min(std::abs(dx), std::abs(dy));
        if (line.major > 0) {
            EXPECT_EQ(line.major - straight, minor) << dx << ", " << dy;
        }
    }
}

// ---- Traces with known lists, in every format ----

struct TraceCase {
    const char* name;
    int32_t width, height;
    // Rectangles with exclusive right and bottom edges: {3, 2, 6, 3} covers pixels 3 to 5 of row
    // 2.
    std::vector<Rect> dark;
    int32_t x0, y0, x1, y1;
    // Expected distances from the start point. Entry 0 is 0, odd entries are where dark begins and
    // even ones where light begins again, then four entries hold the full length. A dark first
    // pixel gives a second 0: {0, 0, 3, 40, 40, 40, 40} is dark from 0 to 3 and light up to 40.
    std::vector<int32_t> list;
    std::vector<TracePoint> points;  // empty: not checked
};

Rect Pixel(int32_t x, int32_t y) {
    return Rect{x, y, x + 1, y + 1, true};
}

// The pixel examined at distance d depends on the direction. Rightward it is x0 + d, downward y0 +
// d and upward y0 - d, but leftward it is x0 - 1 - d: from x = 10, dark pixels 3 to 5 begin at
// distance 4 and end at 7. At the border, axis-parallel traces extend the last run to the
// requested end, while slanted ones read light outside. The cases starting at x = 13 vary the
// pixels just before the start, which must not influence the list.
const std::vector<TraceCase>& KnownTraces() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<TraceCase> cases = {
        {"slanted (0,0)-(3,5) examines five pixels, not the end point",
         10,
         10,
         {Pixel(1, 1), Pixel(2, 3), Pixel(3, 5)},
         0,
         0,
         3,
         5,
         {0, 1, 2, 3, 4, 5, 5, 5, 5},
         {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 5}, {3, 5}, {3, 5}}},
        {"slanted over dark pixels",
         10,
         10,
         {{0, 0, 10, 10}},
         0,
         0,
         3,
         5,
         {0, 0, 5, 5, 5, 5},
         {{0, 0}, {0, 0}, {3, 5}, {3, 5}, {3, 5}, {3, 5}}},
        {"slanted line leaving the image reads light outside",
         10,
         10,
         {{0, 0, 10, 10}},
         7,
         7,
         12,
         12,
         {0, 0, 3, 5, 5, 5, 5},
         {{7, 7}, {7, 7}, {10, 10}, {12, 12}, {12, 12}, {12, 12}, {12, 12}}},
        {"leftward over dark pixels 3 to 5",
         20,
         5,
         {{3, 2, 6, 3}},
         10,
         2,
         0,
         2,
         {0, 4, 7, 10, 10, 10, 10},
         {{10, 2}, {6, 2}, {3, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}}},
        {"leftward over dark pixels 3 to 9 starts dark",
         20,
         5,
         {{3, 2, 10, 3}},
         10,
         2,
         0,
         2,
         {0, 0, 7, 10, 10, 10, 10},
         {}},
        {"leftward examines the end pixel and not the start pixel",
         20,
         5,
         {Pixel(0, 2), Pixel(10, 2)},
         10,
         2,
         0,
         2,
         {0, 9, 10, 10, 10, 10},
         {}},
        {"leftward cut at the border keeps the dark run to the requested end",
         20,
         5,
         {{0, 2, 3, 3}},
         5,
         2,
         -5,
         2,
         {0, 2, 10, 10, 10, 10},
         {{5, 2}, {3, 2}, {-5, 2}, {-5, 2}, {-5, 2}, {-5, 2}}},
        {"upward examines the start row and not the end row",
         5,
         20,
         {Pixel(2, 0), {2, 3, 3, 6}, Pixel(2, 10)},
         2,
         10,
         2,
         0,
         {0, 0, 1, 5, 8, 10, 10, 10, 10},
         {{2, 10}, {2, 10}, {2, 9}, {2, 5}, {2, 2}, {2, 0}, {2, 0}, {2, 0}, {2, 0}}},
        {"upward cut at the border", 5, 20, {{2, 0, 3, 3}}, 2, 4, 2, -3, {0, 2, 7, 7, 7, 7}, {}},
        {"downward",
         5,
         20,
         {{2, 3, 3, 6}},
         2,
         0,
         2,
         10,
         {0, 3, 6, 10, 10, 10, 10},
         {{2, 0}, {2, 3}, {2, 6}, {2, 10}, {2, 10}, {2, 10}, {2, 10}}},
        {"downward cut at the border",
         5,
         20,
         {{2, 15, 3, 20}},
         2,
         15,
         2,
         30,
         {0, 0, 15, 15, 15, 15},
         {}},
        {"rightward cut at the border over five dark pixels",
         30,
         3,
         {{25, 1, 30, 2}},
         25,
         1,
         50,
         1,
         {0, 0, 25, 25, 25, 25},
         {{25, 1}, {25, 1}, {50, 1}, {50, 1}, {50, 1}, {50, 1}}},
        {"rightward over 40 light pixels", 50, 3, {}, 3, 1, 43, 1, {0, 40, 40, 40, 40}, {}},
        {"rightward whose first pixel is dark",
         50,
         3,
         {{3, 1, 6, 2}},
         3,
         1,
         43,
         1,
         {0, 0, 3, 40, 40, 40, 40},
         {{3, 1}, {3, 1}, {6, 1}, {43, 1}, {43, 1}, {43, 1}, {43, 1}}},
        {"rightward from 13 with pixels 8 to 12 dark",
         40,
         3,
         {{8, 1, 16, 2}},
         13,
         1,
         30,
         1,
         {0, 0, 3, 17, 17, 17, 17},
         {}},
        {"rightward from 13 with pixels 8 to 12 light",
         40,
         3,
         {{13, 1, 16, 2}},
         13,
         1,
         30,
         1,
         {0, 0, 3, 17, 17, 17, 17},
         {}},
        {"rightward from 13 with pixels 9 and 11 dark",
         40,
         3,
         {Pixel(9, 1), Pixel(11, 1), {13, 1, 16, 2}},
         13,
         1,
         30,
         1,
         {0, 0, 3, 17, 17, 17, 17},
         {}},
        {"rightward from 13, light, after a dark pixel 12",
         40,
         3,
         {Pixel(12, 1), {14, 1, 16, 2}},
         13,
         1,
         30,
         1,
         {0, 1, 3, 17, 17, 17, 17},
         {{13, 1}, {14, 1}, {16, 1}, {30, 1}, {30, 1}, {30, 1}, {30, 1}}},
        {"rightward over an odd number of pixels ending in a dark one",
         40,
         3,
         {Pixel(20, 1)},
         11,
         1,
         21,
         1,
         {0, 9, 10, 10, 10, 10},
         {}},
    };
    return cases;
}

TEST(TraceLine, KnownListsInEveryFormat) {
    for (const TraceCase& c : KnownTraces()) {
        // The picture is drawn once and then encoded in each format, so the expected list is the
        // same whatever the bit depth, bit order, polarity or row order.
        Picture picture = PictureOf(c.width, c.height, c.dark);
        for (Format format : kFormats) {
            SCOPED_TRACE(std::string(c.name) + ", " + FormatName(format));
            Image image = MakeImage(picture, format);
            Traced traced = RunTrace(*image.state, c.x0, c.y0, c.x1, c.y1);
            EXPECT_EQ(traced.list, c.list);
            if (!c.points.empty()) {
                EXPECT_EQ(traced.points, c.points);
            }
            // Points are optional. The second call passes a null pointer for them and must still
            // give the same list and count.
            std::vector<int32_t> alone(kTraceListCapacity);
            int32_t count = TraceLine(ViewOf(*image.state), c.x0, c.y0, c.x1, c.y1, alone.data(),
                                      kTraceListCapacity, nullptr);
            alone.resize(count);
            EXPECT_EQ(alone, c.list) << "without points";
        }
    }
}

// When there is nothing to trace, the result is 0 and the start of both buffers is cleared, so a
// caller who ignores the count reads zeros there and not stale entries.
TEST(TraceLine, NothingTracedClearsTheFirstEntriesAndPoints) {
    struct Case {
        const char* name;
        int32_t x0, y0, x1, y1, capacity;
    };
    const Case cases[] = {
        {"a single point", 5, 5, 5, 5, kTraceListCapacity},
        {"row from x = width", 20, 3, 25, 3, kTraceListCapacity},
        {"row from x = -1", -1, 3, 10, 3, kTraceListCapacity},
        {"row below the image", 3, 10, 0, 10, kTraceListCapacity},
        {"column from y = -1", 3, -1, 3, 5, kTraceListCapacity},
        {"column from y = height", 3, 10, 3, 0, kTraceListCapacity},
        {"column left of the image", -4, 2, -4, 8, kTraceListCapacity},
        {"a list too short for the closing entries", 0, 3, 10, 3, 4},
        {"a slanted line into a list too short", 0, 0, 9, 9, 4},
    };
    // The whole picture is dark, so a trace that wrongly went ahead would have pixels to report.
    // The empty results come from the coordinates or the capacity alone.
    Picture picture(20, 10);
    picture.Fill(0, 0, 20, 10);
    Image image = MakeImage(picture, Format{1, 0, 0, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffers hold 32 entries and 16 points even where a case passes kTraceListCapacity,
        // because an empty result may touch only the first few.
        std::vector<int32_t> list(32, kUntouched);
        std::vector<TracePoint> points(16, TracePoint{kUntouched, kUntouched});
        EXPECT_EQ(TraceLine(ViewOf(*image.state), c.x0, c.y0, c.x1, c.y1, list.data(), c.capacity,
                            points.data()),
                  0);
        // At most 16 list entries are cleared, and fewer if the capacity is smaller: a capacity of
        // 4 clears 4 and leaves entry 4 untouched.
        int32_t cleared = std::min(c.capacity, 16);
        for (int32_t i = 0; i < 32; ++i)
            EXPECT_EQ(list[i], i < cleared ? 0 : kUntouched) << i;
        // Points have a lower limit of 8, so with a large capacity points 8 to 15 must keep their
        // fill while list entries 8 to 15 are zeroed.
        int32_t clearedPoints = std::min(c.capacity, 8);
        for (int32_t i = 0; i < 16; ++i) {
            TracePoint expected =
                i < clearedPoints ? TracePoint{0, 0} : TracePoint{kUntouched, kUntouched};
            EXPECT_EQ(points[i], expected) << i;
        }
    }
}

// ---- Every trace against the plain model, in every format ----

// A picture of random runs along rows and columns, with dense noise in one corner.
Picture RandomPicture(std::mt19937& random, int32_t width, int32_t height) {
    Picture picture(width, height);
    std::uniform_int_distribution<int32_t> run(1, 9);
    for (int32_t y = 0; y < height; ++y) {
        // Each row starts with a random colour and then alternates in runs of 1 to 9 pixels. The
        // last run may reach past the width, so Fill has to accept such an edge.
        bool dark = (random() & 1) != 0;
        for (int32_t x = 0; x < width;) {
            int32_t length = run(random);
            picture.Fill(x, y, x + length, y + 1, dark);
            x += length;
            dark = !dark;
        }
    }
    // Sprinkles single pixels over the runs, so that vertical and slanted traces meet short
    // changes too.
    for (int32_t i = 0; i < width * height / 6; ++i) {
        int32_t x = static_cast<int32_t>(random() % width),
                y = static_cast<int32_t>(random() % height);
        picture.Set(x, y, (random() & 1) != 0);
    }
    picture.Fill(0, 0, width / 3, height / 3, false);
    // A checkerboard in the top left third: traces along its rows and columns change colour at
    // each pixel, which runs small capacities full, while a 45 degree trace down to the right sees
    // one colour.
    for (int32_t y = 0; y < height / 3; ++y) {
        for (int32_t x = 0; x < width / 3; ++x)
            picture.Set(x, y, ((x + y) & 1) != 0);
    }
    return picture;
}

TEST(TraceLine, AgreesWithThePlainModelInEveryFormat) {
    // A fixed seed makes a failure repeatable with the same standard library. The distributions
    // may give other numbers with another library, so no expected value may be tied to the
    // sequence.
    std::mt19937 random(77031);
    // 5 is the least that holds the leading 0 and the four closing entries. The small sizes test
    // how a list is closed when transitions no longer fit.
    const int32_t capacities[] = {5, 6, 7, 9, 12, 17, kTraceListCapacity};
    for (int32_t round = 0; round < 4; ++round) {
        // The widths come out as 37, 46, 53 and 62, none a multiple of 8, so in a 1-bit format
        // each row ends inside a byte.
        int32_t width = 37 + 8 * round + round % 2, height = 29 + 5 * round;
        Picture picture = RandomPicture(random, width, height);
        // Kept in the order of kFormats, since the loop below uses one index for both the image
        // and its label.
        std::vector<Image> images;
        for (Format format : kFormats)
            images.push_back(MakeImage(picture, format));
        // Both ends may lie up to 8 pixels outside the image, which brings in clipped traces and
        // traces with an empty result.
        std::uniform_int_distribution<int32_t> xs(-8, width + 8), ys(-8, height + 8);
        for (int32_t trial = 0; trial < 500; ++trial) {
            int32_t x0 = xs(random), y0 = ys(random), x1 = xs(random), y1 = ys(random);
            // Rows, columns and free lines take turns. The cycle of 3 and the 7 capacities share
            // no factor, so each pairing comes round every 21 trials.
            switch (trial % 3) {
                case 0:
                    y1 = y0;
                    break;
                case 1:
                    x1 = x0;
                    break;
                default:
                    break;
            }
            int32_t capacity = capacities[trial % 7];
            // The model reads the plain picture and not an encoded image, so one result per trial
            // serves all formats.
            ModelTrace model = ModelLine(picture, x0, y0, x1, y1, capacity);
            for (size_t f = 0; f < images.size(); ++f) {
                SCOPED_TRACE(FormatName(kFormats[f]) + ": (" + std::to_string(x0) + ", " +
                             std::to_string(y0) + ") -> (" + std::to_string(x1) + ", " +
                             std::to_string(y1) + "), capacity " + std::to_string(capacity));
                Traced traced = RunTrace(*images[f].state, x0, y0, x1, y1, capacity);
                // ASSERT ends the test at the first difference, as one fault would otherwise
                // repeat through hundreds of trials and formats.
                ASSERT_EQ(traced.list, model.list);
                ASSERT_EQ(traced.points, model.points);
            }
        }
    }
}

// ---- The directed trace ----

TEST(TraceDirected, EqualsTheTraceItStandsFor) {
    Picture picture(60, 50);
    std::mt19937 random(4242);
    picture = RandomPicture(random, 60, 50);
    Image image = MakeImage(picture, Format{1, 0, 0, false});
    struct Case {
        const char* name;
        // The direction runs from a to b, s is the start and n the length. With n = 0 the trace is
        // simply a to b and s is ignored. For an axis-parallel direction only the sign counts: (5,
        // 5) to (5, 20) with n = 17 from (20, 10) ends at (20, 27).
        int32_t ax, ay, bx, by, sx, sy, n;
        int32_t x0, y0, x1, y1;  // the equivalent TraceLine
    };
    const Case cases[] = {
        {"n = 0, slanted: a to b", 3, 4, 40, 17, 9, 9, 0, 3, 4, 40, 17},
        {"n = 0, along a row", 50, 7, 2, 7, 0, 0, 0, 50, 7, 2, 7},
        {"n = 0, along a column", 12, 3, 12, 45, 1, 1, 0, 12, 3, 12, 45},
        {"vertical direction, downward", 5, 5, 5, 20, 20, 10, 17, 20, 10, 20, 27},
        {"vertical direction, upward", 5, 20, 5, 5, 20, 30, 17, 20, 30, 20, 13},
        {"vertical direction across the border", 5, 20, 5, 5, 20, 30, 40, 20, 30, 20, -10},
        {"horizontal direction, rightward", 1, 9, 4, 9, 10, 30, 25, 10, 30, 35, 30},
        {"horizontal direction, leftward", 4, 9, 1, 9, 40, 30, 25, 40, 30, 15, 30},
        {"a single point as direction runs leftward", 4, 9, 4, 9, 40, 30, 5, 40, 30, 35, 30},
        // (3, 5) walked 15 steps is the digital line from s to s + (9, 15).
        {"slanted direction walked n steps", 0, 0, 3, 5, 4, 1, 15, 4, 1, 13, 16},
        {"slanted direction walked out of the image", 10, 10, 0, 2, 30, 10, 40, 30, 10, -10, -22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> list(kTraceListCapacity), expectedList(kTraceListCapacity);
        std::vector<TracePoint> points(kTraceListCapacity), expectedPoints(kTraceListCapacity);
        int32_t count = TraceDirected(ViewOf(*image.state), c.ax, c.ay, c.bx, c.by, c.sx, c.sy, c.n,
                                      list.data(), kTraceListCapacity, points.data());
        int32_t expected =
            TraceLine(ViewOf(*image.state), c.x0, c.y0, c.x1, c.y1, expectedList.data(),
                      kTraceListCapacity, expectedPoints.data());
        // Two empty results would compare equal and prove nothing, so each case must trace
        // something.
        ASSERT_GT(expected, 0);
        ASSERT_EQ(count, expected);
        list.resize(count);
        expectedList.resize(count);
        points.resize(count);
        expectedPoints.resize(count);
        EXPECT_EQ(list, expectedList);
        EXPECT_EQ(points, expectedPoints);
        // The model is asked as well, because an error common to both trace functions would not
        // show when they are compared with each other.
        ModelTrace model = ModelLine(picture, c.x0, c.y0, c.x1, c.y1, kTraceListCapacity);
        EXPECT_EQ(list, model.list);
    }
}

// Here n is no multiple of the direction's 7 steps, so the walk differs from a line drawn to its
// end point. After 5 steps it is on (26, 8), still dark, while the digital line from (25, 3) to
// (28, 12) would already be on (27, 8), which is light.
TEST(TraceDirected, SlantedWalkClosesWithNAndThePointReached) {
    Picture picture(30, 30);
    // Columns 0 to 26 are dark and 27 to 29 light, so the single change falls where the walk first
    // reaches x = 27, at distance 6.
    picture.Fill(0, 0, 27, 30);
    Image image = MakeImage(picture, Format{8, 0, 0, false});
    std::vector<int32_t> list(kTraceListCapacity);
    std::vector<TracePoint> points(kTraceListCapacity);
    // Direction (2, 7) from (25, 3) for 9 pixels: (25, 3), (25, 4), (26, 5) ... (26, 8) are
    // dark, (27, 9), (27, 10), (27, 11) light; the walk ends on (28, 12).
    int32_t count = TraceDirected(ViewOf(*image.state), 0, 0, 2, 7, 25, 3, 9, list.data(),
                                  kTraceListCapacity, points.data());
    list.resize(count);
    points.resize(count);
    // The closing entries carry n = 9 and the point reached after 9 steps, not the 7 steps or the
    // end of the direction vector.
    TracePoint end{28, 12};
    EXPECT_EQ(list, (std::vector<int32_t>{0, 0, 6, 9, 9, 9, 9}));
    EXPECT_EQ(points, (std::vector<TracePoint>{{25, 3}, {25, 3}, {27, 9}, end, end, end, end}));
}

}  // namespace
