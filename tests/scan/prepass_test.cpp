// The column pre-pass against the plain column scan: its recorded candidates must be those
// that walking each column's ScanColumn list finds, and whole reads must give the same result
// lists, statuses and erased pixels with and without it.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/frame.h"
#include "blackbox/images.h"
#include "host/host.h"
#include "image/palette.h"
#include "image/pixel_format.h"
#include "image/row_scanners.h"
#include "image/sample_words.h"
#include "image/transitions.h"
#include "image/working_copy.h"
#include "scan/erasure.h"
#include "scan/scan_driver.h"
#include "test_support.h"

namespace {

struct Candidate {
    int32_t position, r3;
    bool operator==(const Candidate& other) const {
        return position == other.position && r3 == other.r3;
    }
};

// The pixel format of a page; oneIsDark says which bit value of a 1-bit pixel is dark.
struct Format {
    int16_t bitsPerPixel;
    uint8_t bitOrder;
    bool oneIsDark;
};

// Packs a top-down map of dark pixels (1 dark) into rows of `stride` bytes: palette formats
// take index 0 (black) for dark and their last index (white) for light, `vary` picks other
// dark and light values at random where the format has them.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& dark, int32_t width, int32_t height,
                          int32_t stride, Format f, std::mt19937* vary) {
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * height, 0);
    auto pick = [&](bool isDark, int32_t darkest, int32_t lightest, int32_t spread) {
        int32_t offset = vary ? static_cast<int32_t>((*vary)() % static_cast<uint32_t>(spread)) : 0;
        return isDark ? darkest + offset : lightest - offset;
    };
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bits.data() + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            const bool d = dark[static_cast<size_t>(y) * width + x] != 0;
            switch (f.bitsPerPixel) {
                case 1: {
                    const int32_t shift = f.bitOrder ? x % 8 : 7 - x % 8;
                    if (d == f.oneIsDark)
                        row[x / 8] = static_cast<uint8_t>(row[x / 8] | 1 << shift);
                    break;
                }
                case 4: {
                    const int32_t value = pick(d, 0, 15, 3);
                    const bool high = (x % 2 == 0) != (f.bitOrder == 1);
                    row[x / 2] = static_cast<uint8_t>(row[x / 2] | (high ? value << 4 : value));
                    break;
                }
                case 8:
                    row[x] = static_cast<uint8_t>(pick(d, 0, 255, 60));
                    break;
                default:
                    for (int32_t k = 0; k < 3; ++k)
                        row[3 * x + k] = static_cast<uint8_t>(pick(d, 0, 255, 60));
                    break;
            }
        }
    }
    return bits;
}

int32_t RowBytes(int32_t width, int16_t bitsPerPixel, int32_t slack) {
    return (width * bitsPerPixel + 7) / 8 + slack;
}

// Dark map of vertical runs: every column of `band` pixels shares one random sequence of runs
// of `shortest`..`longest` pixels.
void AddRunNoise(std::vector<uint8_t>* dark, int32_t width, int32_t x0, int32_t x1, int32_t y0,
                 int32_t y1, int32_t band, int32_t shortest, int32_t longest,
                 std::mt19937* random) {
    for (int32_t x = x0; x < x1; x += band) {
        bool d = (*random)() % 2 != 0;
        for (int32_t y = y0; y < y1;) {
            int32_t run = shortest + static_cast<int32_t>((*random)() % (longest - shortest + 1));
            for (int32_t k = 0; k < run && y < y1; ++k, ++y)
                for (int32_t b = x; b < x + band && b < x1; ++b)
                    (*dark)[static_cast<size_t>(y) * width + b] = d;
            d = !d;
        }
    }
}

// The candidates of TestCandidates on one list.
std::vector<Candidate> ListCandidates(const int32_t* list, int32_t n) {
    std::vector<Candidate> found;
    for (int32_t i = 1; i < n - 9; i += 2) {
        const CandidateRuns runs = RunsAt(list, i);
        if (IsCandidate(runs)) found.push_back({list[i + 2], runs.r3});
    }
    return found;
}

struct PrepassCase {
    Format format;
    uint8_t zeroIsDark;  // 1 bit: the state's flag, as validation sets it
    int32_t width, height;
    int32_t capacity;  // entries of the lists compared
    bool bottomUp;
    bool dense = false;  // runs of 3 only: candidates everywhere, more than the event store
};

// Random images of every format and random regions: each covered column's events are the
// candidates of its ScanColumn list of the same capacity, in list order.
TEST(ScanPrepass, EventsAreTheCandidatesOfEachColumnList) {
    const PrepassCase cases[] = {
        {{1, 0, true}, 0, 613, 401, kSampleListCapacity, false},
        {{1, 1, false}, 1, 380, 500, kSampleListCapacity, true},
        {{1, 0, true}, 0, 97, 700, 37, false},
        {{4, 0, false}, 0, 451, 420, kSampleListCapacity, false},
        {{4, 1, false}, 0, 333, 377, 64, true},
        {{8, 0, false}, 0, 640, 480, kSampleListCapacity, false},
        {{8, 0, false}, 0, 129, 600, 11, true},
        {{8, 0, false}, 0, 75, 640, 5, false},
        {{8, 0, false}, 0, 75, 640, 4, false},
        {{24, 0, false}, 0, 250, 390, kSampleListCapacity, true},
        {{24, 0, false}, 0, 250, 390, 100, false},
        // Columns of more run starts than the sample list holds.
        {{8, 0, false}, 0, 31, 25000, kSampleListCapacity, false},
        {{8, 0, false}, 0, 61, 25000, kSampleListCapacity, false, true},
    };
    std::mt19937 random(20240611);
    auto state = std::make_unique<ReaderState>();
    for (const PrepassCase& c : cases) {
        int32_t caseEvents = 0;
        for (int32_t trial = 0; trial < 4; ++trial) {
            SCOPED_TRACE(testing::Message()
                         << c.format.bitsPerPixel << " bits, " << c.width << " x " << c.height
                         << ", capacity " << c.capacity << ", trial " << trial);
            std::vector<uint8_t> dark(static_cast<size_t>(c.width) * c.height, 0);
            const int32_t longest = c.dense ? 3 : 4 + static_cast<int32_t>(random() % 9);
            AddRunNoise(&dark, c.width, 0, c.width, 0, c.height, 1 + trial, c.dense ? 3 : 2,
                        longest, &random);
            if (c.dense) {
                // Columns from x = 40 on end their runs early: their events fit.
                for (int32_t y = 2000; y < c.height; ++y)
                    std::memset(&dark[static_cast<size_t>(y) * c.width + 40], 0,
                                static_cast<size_t>(c.width - 40));
            }
            const int32_t stride = RowBytes(c.width, c.format.bitsPerPixel, trial);
            std::vector<uint8_t> bits =
                Pack(dark, c.width, c.height, stride, c.format, c.dense ? nullptr : &random);

            *state = ReaderState{};
            state->frame.bitsPerPixel = c.format.bitsPerPixel;
            state->frame.bitOrder = c.format.bitOrder;
            state->frame.zeroIsDark = c.zeroIsDark;
            state->frame.darkReference = 0;
            state->frame.lightReference = 0xFFFFFFFFu;
            SetUpPalette(*state);
            state->frame.imageWidth = c.width;
            state->frame.imageHeight = c.height;
            state->frame.imageBits = bits.data();
            state->frame.imageStride = stride;
            if (c.bottomUp) {
                state->frame.imageBits += static_cast<ptrdiff_t>(c.height - 1) * stride;
                state->frame.imageStride = -stride;
            }
            SelectPixelFormat(*state);
            // Odd trials read through a working copy not made yet: the pre-pass must read the
            // caller's bits and copy nothing.
            const bool deferred = trial % 2 == 1;
            std::vector<uint8_t> work(deferred ? bits.size() : 0, 0xA5);
            if (deferred) {
                StartWorkingCopy(
                    *state,
                    work.data() + (c.bottomUp ? static_cast<ptrdiff_t>(c.height - 1) * stride : 0));
            }
            state->frame.scanStep = 10;
            state->frame.regionLeft =
                trial == 0 ? 0 : static_cast<int32_t>(random() % (c.width / 2));
            state->frame.regionTop =
                trial == 0 ? 0 : static_cast<int32_t>(random() % (c.height / 4));
            state->frame.regionWidth =
                c.width - state->frame.regionLeft -
                static_cast<int32_t>(random() % (c.width - state->frame.regionLeft));
            state->frame.regionHeight = c.height - state->frame.regionTop;
            if (trial == 3) state->frame.regionHeight -= static_cast<int32_t>(random() % 50);
            if (c.dense) {
                state->frame.regionLeft = 0;
                state->frame.regionWidth = c.width;
                state->frame.regionTop = 10 * trial;
                state->frame.regionHeight = c.height - state->frame.regionTop;
            }

            FindColumnCandidates(*state, c.capacity);
            ASSERT_EQ(state->scan.prepassColumns, (state->frame.regionWidth + 9) / 10);
            if (deferred) {
                ASSERT_EQ(std::count(work.begin(), work.end(), 0xA5),
                          static_cast<ptrdiff_t>(work.size()));
            }
            std::vector<int32_t> list(static_cast<size_t>(c.capacity) + 1, -7);
            const uint8_t* top = WorkingRow(state->frame, state->frame.regionTop);
            ASSERT_EQ(top, bits.data() + (c.bottomUp ? c.height - 1 - state->frame.regionTop
                                                     : state->frame.regionTop) *
                                             static_cast<ptrdiff_t>(stride));
            int32_t compared = 0, withEvents = 0, left = 0;
            for (int32_t col = 0; col < state->scan.prepassColumns; ++col) {
                const int32_t x = state->frame.regionLeft + 10 * col;
                const int32_t n = ScanColumn(
                    ViewOf(*state), top + (static_cast<ptrdiff_t>(x) * c.format.bitsPerPixel) / 8,
                    list.data(), c.capacity, state->frame.imageStride, state->frame.regionHeight,
                    x);
                ASSERT_EQ(list[static_cast<size_t>(c.capacity)], -7);
                std::vector<Candidate> events;
                for (int32_t e = state->scan.columnHead[col]; e >= 0;
                     e = state->scan.columnEvents[e].next)
                    events.push_back(
                        {state->scan.columnEvents[e].position, state->scan.columnEvents[e].r3});
                if (state->scan.columnStale[col]) {
                    // Only a full event store leaves a column to its own scan.
                    EXPECT_EQ(state->scan.columnEventCount, kColumnEventCapacity);
                    ++left;
                    continue;
                }
                const std::vector<Candidate> expected = ListCandidates(list.data(), n);
                EXPECT_EQ(events, expected) << "column " << x;
                ++compared;
                if (!expected.empty()) ++withEvents;
            }
            EXPECT_GT(compared, 0);
            if (c.dense) {
                EXPECT_GT(left, 0);  // the store filled up
            }
            caseEvents += withEvents;
            if (c.dense) continue;

            // An erasure paints a box light; the columns crossing it, marked, are recorded
            // afresh, and equal the lists of a plain image painted the same way. Working columns
            // read through a copy in the making give those lists too, down and up.
            const int32_t bx0 = state->frame.regionLeft + static_cast<int32_t>(random() % 40);
            const int32_t bx1 = bx0 + 15 + static_cast<int32_t>(random() % 120);
            const int32_t by0 = state->frame.regionTop + static_cast<int32_t>(random() % 100);
            const int32_t by1 = by0 + 10 + static_cast<int32_t>(random() % 150);
            std::vector<uint8_t> painted = bits;
            uint8_t* paintedTop =
                painted.data() + (c.bottomUp ? static_cast<ptrdiff_t>(c.height - 1) * stride : 0);
            FillRectangle(paintedTop, state->frame.imageStride, c.height, bx0, by0, bx1, by1,
                          state->image.eraseValue, c.format.bitsPerPixel, state->frame.bitOrder);
            CopyWorkingBands(*state, by0, by1);
            FillRectangle(state->frame.imageBits, state->frame.imageStride, c.height, bx0, by0, bx1,
                          by1, state->image.eraseValue, c.format.bitsPerPixel,
                          state->frame.bitOrder);
            int32_t firstStale = -1, stale = 0;
            for (int32_t col = 0; col < state->scan.prepassColumns; ++col) {
                const int32_t x = state->frame.regionLeft + 10 * col;
                if (x < bx0 || x >= bx1) continue;
                state->scan.columnStale[col] = 1;
                if (firstStale < 0) firstStale = col;
                ++stale;
            }
            if (firstStale < 0) continue;
            // A refresh takes eight columns at most: wider boxes take more than one.
            for (int32_t col = firstStale; col < firstStale + stale; ++col)
                if (state->scan.columnStale[col]) RefreshStaleColumns(*state, col, c.capacity);
            const uint8_t* plainTop = paintedTop + static_cast<ptrdiff_t>(state->frame.regionTop) *
                                                       state->frame.imageStride;
            std::vector<int32_t> working(list.size(), -7);
            for (int32_t col = firstStale; col < firstStale + stale; ++col) {
                const int32_t x = state->frame.regionLeft + 10 * col;
                const int32_t n = ScanColumn(
                    ViewOf(*state),
                    plainTop + (static_cast<ptrdiff_t>(x) * c.format.bitsPerPixel) / 8, list.data(),
                    c.capacity, state->frame.imageStride, state->frame.regionHeight, x);
                ASSERT_EQ(state->scan.columnStale[col], 0) << "column " << x;
                std::vector<Candidate> events;
                for (int32_t e = state->scan.columnHead[col]; e >= 0;
                     e = state->scan.columnEvents[e].next)
                    events.push_back(
                        {state->scan.columnEvents[e].position, state->scan.columnEvents[e].r3});
                EXPECT_EQ(events, ListCandidates(list.data(), n)) << "refreshed column " << x;
                const int32_t m =
                    ScanWorkingColumn(ViewOf(*state), x, state->frame.regionTop,
                                      state->frame.regionHeight, 1, working.data(), c.capacity);
                ASSERT_EQ(m, n) << "working column " << x;
                EXPECT_TRUE(std::equal(list.begin(), list.begin() + n, working.begin()))
                    << "working column " << x;
                // Upward from a row inside the box to the region's top.
                const int32_t from = by0 + (by1 - by0) / 2;
                if (from < state->frame.regionTop + state->frame.regionHeight) {
                    const int32_t count = from - state->frame.regionTop + 1;
                    const int32_t up = ScanColumn(
                        ViewOf(*state),
                        paintedTop + static_cast<ptrdiff_t>(from) * state->frame.imageStride +
                            (static_cast<ptrdiff_t>(x) * c.format.bitsPerPixel) / 8,
                        list.data(), c.capacity, -state->frame.imageStride, count, x);
                    ASSERT_EQ(ScanWorkingColumn(ViewOf(*state), x, from, count, -1, working.data(),
                                                c.capacity),
                              up);
                    EXPECT_TRUE(std::equal(list.begin(), list.begin() + up, working.begin()))
                        << "working column " << x << " upward";
                }
            }
        }
        // Lists of 11 entries and more hold candidates: the comparison must have met some.
        if (c.capacity >= 11) {
            EXPECT_GT(caseEvents, 0) << c.format.bitsPerPixel << " bits, capacity " << c.capacity;
        }
    }
}

// The 1-bit pre-pass reads words of sampled bits; on random 1-bit images, regions, steps,
// bit orders, strides without slack and list capacities it records exactly what the
// sample-by-sample pre-pass records: events in store order, marks, run starts, colours, rows.
TEST(ScanPrepass, PackedPrepassEqualsTheSampleBySampleOne) {
    std::mt19937 random(20250117);
    auto packed = std::make_unique<ReaderState>();
    auto sampled = std::make_unique<ReaderState>();
    int32_t withEvents = 0, overflowed = 0;
    for (int32_t trial = 0; trial < 60; ++trial) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 900);
        const int32_t height = 1 + static_cast<int32_t>(random() % 700);
        const bool dense = trial % 10 == 9;  // runs of 3: more events than the store holds
        const int32_t tall = dense ? 6000 : height;
        const Format f{1, static_cast<uint8_t>(random() % 2), random() % 2 != 0};
        const uint8_t zeroIsDark = f.oneIsDark ? 0 : 1;
        std::vector<uint8_t> dark(static_cast<size_t>(width) * tall, 0);
        AddRunNoise(&dark, width, 0, width, 0, tall, 1 + static_cast<int32_t>(random() % 5),
                    dense ? 3 : 1, dense ? 3 : 2 + static_cast<int32_t>(random() % 12), &random);
        for (int32_t k = static_cast<int32_t>(random() % 200); k > 0; --k)  // scattered pixels
            dark[random() % dark.size()] ^= 1;
        const int32_t stride = RowBytes(width, 1, static_cast<int32_t>(random() % 3));
        std::vector<uint8_t> bits = Pack(dark, width, tall, stride, f, nullptr);
        const bool bottomUp = random() % 2 != 0;
        const int32_t step = trial % 3 == 0 ? 10 : 1 + static_cast<int32_t>(random() % 70);
        const int32_t capacity = trial % 4 == 0 ? static_cast<int32_t>(random() % 60)
                                                : static_cast<int32_t>(kSampleListCapacity);
        const int32_t left = static_cast<int32_t>(random() % width);
        const int32_t top = static_cast<int32_t>(random() % tall);
        const int32_t regionWidth = 1 + static_cast<int32_t>(random() % (width - left));
        const int32_t regionHeight = 1 + static_cast<int32_t>(random() % (tall - top));
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << width << " x " << tall
                                        << ", step " << step << ", capacity " << capacity);
        for (ReaderState* state : {packed.get(), sampled.get()}) {
            *state = ReaderState{};
            state->frame.bitsPerPixel = 1;
            state->frame.bitOrder = f.bitOrder;
            state->frame.zeroIsDark = zeroIsDark;
            SetUpPalette(*state);
            state->frame.imageWidth = width;
            state->frame.imageHeight = tall;
            state->frame.imageBits = bits.data();
            state->frame.imageStride = stride;
            if (bottomUp) {
                state->frame.imageBits += static_cast<ptrdiff_t>(tall - 1) * stride;
                state->frame.imageStride = -stride;
            }
            state->frame.scanStep = step;
            state->frame.regionLeft = dense ? 0 : left;
            state->frame.regionTop = dense ? 0 : top;
            state->frame.regionWidth = dense ? width : regionWidth;
            state->frame.regionHeight = dense ? tall : regionHeight;
            SelectPixelFormat(*state);
        }
        FindColumnCandidates(*packed, capacity);
        FindColumnCandidatesBySample(*sampled, capacity);
        const ReaderState& a = *packed;
        const ReaderState& b = *sampled;
        ASSERT_EQ(a.scan.prepassColumns, b.scan.prepassColumns);
        ASSERT_EQ(a.scan.columnEventCount, b.scan.columnEventCount);
        for (int32_t e = 0; e < a.scan.columnEventCount; ++e) {
            EXPECT_EQ(a.scan.columnEvents[e].position, b.scan.columnEvents[e].position)
                << "event " << e;
            EXPECT_EQ(a.scan.columnEvents[e].r3, b.scan.columnEvents[e].r3) << "event " << e;
            EXPECT_EQ(a.scan.columnEvents[e].next, b.scan.columnEvents[e].next) << "event " << e;
        }
        for (int32_t c = 0; c < a.scan.prepassColumns; ++c) {
            EXPECT_EQ(a.scan.columnStale[c], b.scan.columnStale[c]) << "column " << c;
            EXPECT_EQ(a.scan.columnStarts[c], b.scan.columnStarts[c]) << "column " << c;
            EXPECT_EQ(a.scan.columnColour[c], b.scan.columnColour[c]) << "column " << c;
            EXPECT_EQ(a.scan.columnHead[c], b.scan.columnHead[c]) << "column " << c;
            if (a.scan.columnHead[c] >= 0) {
                EXPECT_EQ(a.scan.columnTail[c], b.scan.columnTail[c]) << "column " << c;
            }
            overflowed += a.scan.columnStale[c];
        }
        ASSERT_EQ(a.scan.prepassRows, b.scan.prepassRows);
        for (int32_t k = 0; k < a.scan.prepassRows; ++k)
            EXPECT_EQ(a.scan.rowQuiet[k], b.scan.rowQuiet[k]) << "row " << k;
        if (a.scan.columnEventCount > 0) ++withEvents;
    }
    EXPECT_GT(withEvents, 20);
    EXPECT_GT(overflowed, 0);  // the dense images filled the store
}

// A page of random pixel values of `bitsPerPixel` in vertical runs: every column of `band`
// pixels shares one sequence of runs of 1 to `longest` rows, each run one value (a few pixels
// of other values scattered over it). 24 and 32 bits take their values from a few colours, 32
// bits mostly opaque.
std::vector<uint8_t> RandomValuePage(int32_t width, int32_t height, int32_t stride,
                                     int32_t bitsPerPixel, int32_t band, int32_t longest,
                                     std::mt19937* random) {
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * height, 0);
    const uint32_t colours[] = {0xFFFFFFFFu, 0xFF000000u, 0xFF808080u, 0xFF2040C0u,
                                0xFFE0E0E0u, 0x80303030u, 0xFF101010u, 0x00FFFFFFu};
    auto value = [&] {
        if (bitsPerPixel <= 8) return static_cast<uint32_t>((*random)() % (1u << bitsPerPixel));
        return colours[(*random)() % 8];
    };
    auto put = [&](int32_t x, int32_t y, uint32_t v) {
        uint8_t* row = bits.data() + static_cast<size_t>(y) * stride;
        switch (bitsPerPixel) {
            case 1:
                row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~(1 << (x % 8))) | (v << (x % 8)));
                break;
            case 4: {
                const int32_t shift = x % 2 ? 4 : 0;
                row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(15 << shift)) | (v << shift));
                break;
            }
            case 8:
                row[x] = static_cast<uint8_t>(v);
                break;
            default:
                for (int32_t k = 0; k < bitsPerPixel / 8; ++k)
                    row[static_cast<size_t>(x) * (bitsPerPixel / 8) + k] =
                        static_cast<uint8_t>(v >> (8 * k));
                break;
        }
    };
    for (int32_t x = 0; x < width; x += band) {
        for (int32_t y = 0; y < height;) {
            const uint32_t v = value();
            const int32_t run = 1 + static_cast<int32_t>((*random)() % longest);
            for (int32_t k = 0; k < run && y < height; ++k, ++y)
                for (int32_t b = x; b < x + band && b < width; ++b)
                    put(b, y, (*random)() % 32 == 0 ? value() : v);
        }
    }
    return bits;
}

// Every vector form of the pre-pass (and the form a read takes) records exactly what the
// sample-by-sample pre-pass records, on random pages of every pixel format: 1 bit in both bit
// orders and polarities, 4 bits in both orders through the fixed and a grey palette (scanned
// columns on even and odd pixels, and steps that mix them), 8 bits as grey levels, through the
// fixed palette, a grey palette with dark and light exchanged and a random palette, 24 bits, and
// 32-bit RGBA and BGRA; odd widths, strides without slack, regions, bottom-up rows and working
// copies not made yet; events in store order, marks, run starts, colours and the rows the
// pre-pass found quiet, each row held to the scalar row scanner's list too.
TEST(ScanPrepass, VectorFormsEqualTheSampleBySampleOne) {
    enum Colours { kRaw, kGreyDib, kGreyDibExchanged, kRandomDib };
    struct FormatCase {
        const char* name;
        int16_t bits;
        int32_t pixelFormat;
        Colours colours;
        bool taken;  // a form takes it (with a step of 10)
    };
    const FormatCase formats[] = {
        {"1 bit", 1, CODEONE_PIXELS_STANDARD, kRaw, false},
        {"4 bits, fixed palette", 4, CODEONE_PIXELS_STANDARD, kRaw, true},
        {"4 bits, grey palette", 4, CODEONE_PIXELS_STANDARD, kGreyDib, true},
        {"8 bits, grey levels", 8, CODEONE_PIXELS_GREY, kRaw, true},
        {"8 bits, fixed palette", 8, CODEONE_PIXELS_STANDARD, kRaw, true},
        {"8 bits, grey palette exchanged", 8, CODEONE_PIXELS_STANDARD, kGreyDibExchanged, true},
        {"8 bits, random palette", 8, CODEONE_PIXELS_STANDARD, kRandomDib, true},
        {"24 bits", 24, CODEONE_PIXELS_STANDARD, kRaw, false},
        {"RGBA", 32, CODEONE_PIXELS_RGBA, kRaw, false},
        {"BGRA", 32, CODEONE_PIXELS_BGRA, kRaw, false},
    };
    std::mt19937 random(20260313);
    auto reference = std::make_unique<ReaderState>();
    auto vector = std::make_unique<ReaderState>();
    auto inverted = std::make_unique<InvertedPrepass>();
    int32_t withEvents = 0, overflowed = 0, taken = 0, invertedCompared = 0, invertedWithEvents = 0;
    for (const FormatCase& f : formats) {
        for (int32_t trial = 0; trial < 16; ++trial) {
            // Each draw in a statement of its own: the same pages whatever order a compiler
            // evaluates arguments in.
            const bool dense = trial == 15;  // runs of 1 to 3: more events than the store holds
            const int32_t width = (dense ? 600 : 1) + static_cast<int32_t>(random() % 700);
            const int32_t height = dense ? 9000 : 1 + static_cast<int32_t>(random() % 600);
            const int32_t stride = (width * f.bits + 7) / 8 +
                                   static_cast<int32_t>(random() % 3) * (f.bits > 8 ? 4 : 1);
            const int32_t band = 1 + static_cast<int32_t>(random() % 4);
            const int32_t longest = dense ? 3 : 2 + static_cast<int32_t>(random() % 14);
            const std::vector<uint8_t> bits =
                RandomValuePage(width, height, stride, f.bits, band, longest, &random);
            const uint8_t bitOrder = static_cast<uint8_t>(random() % 2);
            const uint8_t zeroIsDark = static_cast<uint8_t>(random() % 2);
            const bool bottomUp = random() % 2 != 0;
            const bool deferred = random() % 2 != 0;
            // The dense page on many columns, an even step so that the 4-bit forms take it.
            const int32_t step = dense            ? 2
                                 : trial % 4 == 3 ? 1 + static_cast<int32_t>(random() % 40)
                                                  : 10;
            const int32_t capacity = trial % 5 == 4 ? static_cast<int32_t>(random() % 60)
                                                    : static_cast<int32_t>(kSampleListCapacity);
            const int32_t left = dense ? 0 : static_cast<int32_t>(random() % width);
            const int32_t top = dense ? 0 : static_cast<int32_t>(random() % height);
            const int32_t regionWidth =
                dense ? width : 1 + static_cast<int32_t>(random() % (width - left));
            const int32_t regionHeight =
                dense ? height : 1 + static_cast<int32_t>(random() % (height - top));
            std::vector<uint32_t> palette(256);
            for (uint32_t& c : palette)
                c = random() & 0xFFFFFFu;
            SCOPED_TRACE(testing::Message()
                         << f.name << ", trial " << trial << ", " << width << " x " << height
                         << ", step " << step << ", capacity " << capacity << ", region " << left
                         << ", " << top << ", " << regionWidth << " x " << regionHeight);
            std::vector<uint8_t> work(bits.size(), 0xA5);
            for (ReaderState* state : {reference.get(), vector.get()}) {
                *state = ReaderState{};
                state->frame.bitsPerPixel = f.bits;
                state->frame.pixelFormat = f.pixelFormat;
                state->frame.bitOrder = bitOrder;
                state->frame.zeroIsDark = zeroIsDark;
                state->frame.darkReference = 0;
                state->frame.lightReference = 0xFFFFFFFFu;
                if (f.colours == kRaw) {
                    SetUpPalette(*state);
                } else {
                    state->image.imageInfo.bitCount = static_cast<uint16_t>(f.bits);
                    const int32_t entries = 1 << f.bits;
                    for (int32_t i = 0; i < entries; ++i) {
                        const uint32_t c =
                            f.colours == kRandomDib
                                ? palette[static_cast<size_t>(i)]
                                : static_cast<uint32_t>(255 * i / (entries - 1)) * 0x010101u;
                        state->image.imageInfo.palette[i] =
                            PaletteEntry{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                         static_cast<uint8_t>(c >> 16), 0};
                    }
                    SetUpDibPalette(*state);
                    if (f.colours == kGreyDibExchanged) ExchangeDarkAndLight(*state);
                }
                state->frame.imageWidth = width;
                state->frame.imageHeight = height;
                state->frame.imageBits = const_cast<uint8_t*>(bits.data());
                state->frame.imageStride = stride;
                if (bottomUp) {
                    state->frame.imageBits += static_cast<ptrdiff_t>(height - 1) * stride;
                    state->frame.imageStride = -stride;
                }
                SelectPixelFormat(*state);
                if (deferred) {
                    StartWorkingCopy(
                        *state,
                        work.data() + (bottomUp ? static_cast<ptrdiff_t>(height - 1) * stride : 0));
                }
                state->frame.scanStep = step;
                state->frame.regionLeft = left;
                state->frame.regionTop = top;
                state->frame.regionWidth = regionWidth;
                state->frame.regionHeight = regionHeight;
            }
            FindColumnCandidatesBySample(*reference, capacity);
            const bool takes = f.taken && (f.bits == 8 || step % 2 == 0);
            auto expectSame = [&](const ReaderState& a, const char* form) {
                SCOPED_TRACE(form);
                const ReaderState& b = *reference;
                ASSERT_EQ(a.scan.prepassColumns, b.scan.prepassColumns);
                ASSERT_EQ(a.scan.columnEventCount, b.scan.columnEventCount);
                for (int32_t e = 0; e < a.scan.columnEventCount; ++e) {
                    ASSERT_EQ(a.scan.columnEvents[e].position, b.scan.columnEvents[e].position)
                        << "event " << e;
                    ASSERT_EQ(a.scan.columnEvents[e].r3, b.scan.columnEvents[e].r3)
                        << "event " << e;
                    ASSERT_EQ(a.scan.columnEvents[e].next, b.scan.columnEvents[e].next)
                        << "event " << e;
                }
                for (int32_t c = 0; c < a.scan.prepassColumns; ++c) {
                    ASSERT_EQ(a.scan.columnStale[c], b.scan.columnStale[c]) << "column " << c;
                    ASSERT_EQ(a.scan.columnStarts[c], b.scan.columnStarts[c]) << "column " << c;
                    ASSERT_EQ(a.scan.columnColour[c], b.scan.columnColour[c]) << "column " << c;
                    ASSERT_EQ(a.scan.columnHead[c], b.scan.columnHead[c]) << "column " << c;
                    if (a.scan.columnHead[c] >= 0) {
                        ASSERT_EQ(a.scan.columnTail[c], b.scan.columnTail[c]) << "column " << c;
                    }
                }
                ASSERT_EQ(a.scan.prepassRows, b.scan.prepassRows);
                for (int32_t k = 0; k < a.scan.prepassRows; ++k)
                    ASSERT_EQ(a.scan.rowQuiet[k], b.scan.rowQuiet[k]) << "row " << k;
            };
            for (SampleForm form : {SampleForm::kSse2, SampleForm::kAvx2, SampleForm::kSimd128}) {
                if (!SampleFormAvailable(form)) continue;
                const bool ran = FindColumnCandidatesInForm(*vector, capacity, form);
                const ByteClasses& classes = f.bits == 4 ? ((left & 1) ? vector->image.oddClasses
                                                                       : vector->image.evenClasses)
                                                         : vector->image.byteClasses;
                EXPECT_EQ(ran, takes && SampleFormTakes(form, classes));
                if (!ran) continue;
                ++taken;
                expectSame(*vector, form == SampleForm::kSse2   ? "SSE2"
                                    : form == SampleForm::kAvx2 ? "AVX2"
                                                                : "SIMD128");
            }
            FindColumnCandidates(*vector, capacity);
            expectSame(*vector, "the form a read takes");
            // The quiet rows are those whose list from the scalar row scanners has no candidate.
            for (int32_t k = 0; k < reference->scan.prepassRows; ++k) {
                const int32_t y = top + k * step;
                const uint8_t* row =
                    WorkingRow(reference->frame, y) + PixelByteOffset(left, f.bits);
                const int32_t count = regionWidth + PixelLead(left, f.bits);
                std::vector<int32_t> list(kSampleListCapacity);
                const int32_t n = f.bits == 8 ? ScanIndexRow(ViewOf(*reference), row, list.data(),
                                                             kSampleListCapacity, count)
                                              : ScanRow(ViewOf(*reference), row, list.data(),
                                                        kSampleListCapacity, count);
                ASSERT_EQ(reference->scan.rowQuiet[k], HasCandidate(list.data(), n) ? 0 : 1)
                    << "row " << y;
            }
            if (deferred) {
                ASSERT_EQ(std::count(work.begin(), work.end(), 0xA5),
                          static_cast<ptrdiff_t>(work.size()));
            }
            if (reference->scan.columnEventCount > 0) ++withEvents;
            for (int32_t c = 0; c < reference->scan.prepassColumns; ++c)
                overflowed += reference->scan.columnStale[c];
            if (f.bits > 8) continue;
            // Recorded along with the plain pre-pass, the inverted scan's is what the
            // sample-by-sample pre-pass records with dark and light exchanged, wherever every
            // class is exchanged for its complement.
            const std::vector<uint8_t> plainTable(reference->image.byteClassTable,
                                                  reference->image.byteClassTable + 256);
            vector->scan.inverted = inverted.get();
            vector->scan.recordInverted = 1;
            FindColumnCandidates(*vector, capacity);
            vector->scan.recordInverted = 0;
            expectSame(*vector, "the form a read takes, recording the inverted pre-pass");
            ExchangeDarkAndLight(*reference);
            SelectPixelFormat(*reference);  // as the inverted scan does: 1 bit's polarity
            bool complement = true;
            for (int32_t i = 0; i < 256 && f.bits > 1; ++i)
                complement =
                    complement && reference->image.byteClassTable[i] ==
                                      (plainTable[static_cast<size_t>(i)] ^ (f.bits == 8 ? 1 : 3));
            if (!complement) continue;
            FindColumnCandidatesBySample(*reference, capacity);
            const InvertedPrepass& inv = *inverted;
            ASSERT_EQ(inv.valid, 1);
            ReaderState& recorded = *vector;
            recorded.scan.prepassColumns = inv.prepassColumns;
            recorded.scan.columnEventCount = inv.columnEventCount;
            recorded.scan.prepassRows = inv.prepassRows;
            std::memcpy(recorded.scan.columnEvents, inv.columnEvents, sizeof inv.columnEvents);
            std::memcpy(recorded.scan.columnStale, inv.columnStale, sizeof inv.columnStale);
            std::memcpy(recorded.scan.columnStarts, inv.columnStarts, sizeof inv.columnStarts);
            std::memcpy(recorded.scan.columnHead, inv.columnHead, sizeof inv.columnHead);
            std::memcpy(recorded.scan.columnTail, inv.columnTail, sizeof inv.columnTail);
            std::memcpy(recorded.scan.rowQuiet, inv.rowQuiet, sizeof inv.rowQuiet);
            // The colours are the plain ones: exchanged, each is the other's complement.
            for (int32_t c = 0; c < inv.prepassColumns; ++c)
                recorded.scan.columnColour[c] ^= 1;
            expectSame(recorded, "the inverted pre-pass");
            ++invertedCompared;
            if (inv.columnEventCount > 0) ++invertedWithEvents;
        }
    }
    EXPECT_GT(invertedCompared, 60);
    EXPECT_GT(invertedWithEvents, 20);
    EXPECT_GT(withEvents, 40);
    EXPECT_GT(overflowed, 0);  // the dense pages filled the store
    if (SampleFormAvailable(SampleForm::kSse2) || SampleFormAvailable(SampleForm::kAvx2) ||
        SampleFormAvailable(SampleForm::kSimd128)) {
        EXPECT_GT(taken, 80);
    }
}

// ---- whole reads ----

const std::filesystem::path kMatrices =
    std::filesystem::path(CODEONE_TEST_DATA_DIR) / "images" / "matrices";

// Draws a rendered matrix into the dark map with its top-left pixel at (left, top); `light`
// draws it light on dark, its quiet zone dark.
void DrawSymbol(std::vector<uint8_t>* dark, int32_t width, const std::string& name,
                int32_t moduleSize, int32_t rotation, int32_t left, int32_t top,
                bool light = false) {
    blackbox::ModuleMatrix matrix;
    std::string error;
    ASSERT_TRUE(blackbox::LoadPlainPbm((kMatrices / (name + ".pbm")).string(), &matrix, &error))
        << error;
    blackbox::RenderOptions render;
    render.moduleSize = moduleSize;
    render.bitsPerPixel = 8;
    render.rotation = rotation;
    const blackbox::RenderedImage image = blackbox::RenderMatrix(matrix, render);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            (*dark)[static_cast<size_t>(top + y) * width + left + x] =
                static_cast<uint8_t>(blackbox::RenderedPixelIsDark(image, x, y) != light);
}

// The rows of `bits` in the opposite order.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& bits, int32_t height, int32_t stride) {
    std::vector<uint8_t> flipped(bits.size());
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&flipped[static_cast<size_t>(height - 1 - y) * stride],
                    &bits[static_cast<size_t>(y) * stride], static_cast<size_t>(stride));
    return flipped;
}

struct Outcome {
    int32_t status = 0;
    int32_t count = 0;
    std::vector<uint8_t> records;  // the result block's bytes
    std::vector<uint8_t> pixels;   // the caller's bits after the read
    int32_t eventCount = 0;        // events the pre-pass recorded
    bool invertedTaken = false;    // the last scan took the pre-pass the plain scan recorded
    int32_t scannedAlone = 0;      // columns scanned one by one
};

// One read of `bits` (top-down rows; as a bottom-up DIB when `dib`), with or without the
// pre-pass.
// `poison` >= 0 fills the working copy's block with that byte before the read.
Outcome ReadPage(std::vector<uint8_t> bits, int32_t width, int32_t height, int32_t stride, Format f,
                 bool dib, CodeOneReadOptions options, bool plain, int32_t poison = -1) {
    ReaderState& state = ThreadReaderState();
    HostFillNextBlock(poison);
    state.scan.plainColumnPass = plain ? 1 : 0;
    state.scan.columnEventCount = 0;
    Outcome out;
    if (dib) {
        bits = FlipRows(bits, height, stride);
        std::vector<uint8_t> info = testsupport::DibInfo(width, height, uint16_t(f.bitsPerPixel));
        const int32_t entries = f.bitsPerPixel <= 8 ? 1 << f.bitsPerPixel : 0;
        for (int32_t i = 0; i < entries; ++i) {
            const uint8_t grey = static_cast<uint8_t>(255 * i / (entries - 1));
            std::memset(&info[40 + 4 * static_cast<size_t>(i)], grey, 3);
        }
        CodeOneImage image = testsupport::RawImage(bits, width, height, stride, 0);
        image.bitOrder = f.bitOrder;
        out.status = TeqCodeOneReadDIB(&image, &options, info.data());
    } else {
        CodeOneImage image =
            testsupport::RawImage(bits, width, height, stride, uint16_t(f.bitsPerPixel));
        image.bitOrder = f.bitOrder;
        image.zeroIsDark = f.oneIsDark ? 0 : 1;
        out.status = TeqCodeOneRead(&image, &options);
    }
    state.scan.plainColumnPass = 0;
    HostFillNextBlock(-1);
    out.eventCount = state.scan.columnEventCount;
    out.invertedTaken = state.scan.invertedTaken != 0;
    out.scannedAlone = state.scan.columnsScannedAlone;
    out.count = options.resultCount;
    if (options.resultBlock) {
        const auto* first = static_cast<const uint8_t*>(options.resultPointer);
        out.records.assign(first, first + CodeOneHostSize(options.resultBlock));
    }
    testsupport::ReleaseResults(options);
    out.pixels = bits;
    return out;
}

// The page of `dark` packed as a read case stores it: DIB rows padded to 4 bytes, raw rows with
// slack; a DIB's 1-bit palette puts black first, so a clear bit is dark.
struct PackedPage {
    int32_t stride;
    Format format;
    std::vector<uint8_t> bits;
};

PackedPage PackPage(const std::vector<uint8_t>& dark, int32_t width, int32_t height, Format f,
                    bool dib) {
    PackedPage page;
    page.stride = dib ? (width * f.bitsPerPixel + 31) / 32 * 4 : RowBytes(width, f.bitsPerPixel, 3);
    page.format = f;
    if (dib && f.bitsPerPixel == 1) page.format.oneIsDark = false;
    page.bits = Pack(dark, width, height, page.stride, page.format, nullptr);
    return page;
}

// Five symbols, two of them sharing columns, two turned.
std::vector<uint8_t> FiveSymbolPage(int32_t width, int32_t height) {
    std::vector<uint8_t> dark(static_cast<size_t>(width) * height, 0);
    DrawSymbol(&dark, width, "s001_A_text", 4, 0, 170, 40);
    DrawSymbol(&dark, width, "s026_C_text", 4, 0, 155, 420);  // below the first, same columns
    DrawSymbol(&dark, width, "s014_B_text", 3, 90, 560, 60);
    DrawSymbol(&dark, width, "s037_D_text", 3, 0, 400, 900);
    DrawSymbol(&dark, width, "s016_B_upper", 5, 270, 160, 1400);
    return dark;
}

struct ReadCase {
    Format format;
    bool dib;
    bool inPlace;
    int32_t maxSymbols;
    int32_t region[4];  // left, top, width, height in pixels; 0 width: the whole image
};

// Reads the page of `dark` in each case with and without the pre-pass: same status, same
// result block byte for byte, same pixels left in place. Returns the most events the
// pre-pass recorded in one read.
int32_t ExpectSameReads(const std::vector<uint8_t>& dark, int32_t width, int32_t height,
                        const std::vector<ReadCase>& cases, int32_t leastRead) {
    int32_t mostEvents = 0;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.format.bitsPerPixel << " bits, dib " << c.dib << ", in place "
                     << c.inPlace << ", max " << c.maxSymbols << ", region " << c.region[0]);
        const PackedPage page = PackPage(dark, width, height, c.format, c.dib);
        const int32_t stride = page.stride;
        const Format packed = page.format;
        const std::vector<uint8_t>& bits = page.bits;
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.maxSymbols = c.maxSymbols;
        options.optionFlags = c.inPlace ? CODEONE_OPTION_IN_PLACE : 0;
        if (c.region[2] != 0) {
            options.regionLeft = c.region[0];
            options.regionTop = c.region[1];
            options.regionWidth = c.region[2];
            options.regionHeight = c.region[3];
        }
        testsupport::HostBalance balance;
        const Outcome plain = ReadPage(bits, width, height, stride, packed, c.dib, options, true);
        const Outcome fast = ReadPage(bits, width, height, stride, packed, c.dib, options, false);
        EXPECT_EQ(fast.status, plain.status);
        EXPECT_EQ(fast.count, plain.count);
        EXPECT_EQ(fast.records, plain.records);
        EXPECT_TRUE(fast.pixels == plain.pixels);
        EXPECT_GE(plain.count, c.maxSymbols < leastRead ? c.maxSymbols : leastRead);
        if (fast.eventCount > mostEvents) mostEvents = fast.eventCount;
    }
    return mostEvents;
}

// Five symbols, two of them sharing columns, two turned, in every format and placement.
TEST(ScanPrepass, WholeReadsEqualThoseOfThePlainColumnScan) {
    const int32_t width = 900, height = 1900;
    const std::vector<uint8_t> dark = FiveSymbolPage(width, height);
    const std::vector<ReadCase> cases = {
        {{8, 0, false}, false, false, 100, {0, 0, 0, 0}},
        {{8, 0, false}, false, true, 100, {0, 0, 0, 0}},
        {{8, 0, false}, true, false, 100, {0, 0, 0, 0}},
        {{8, 0, false}, true, true, 2, {0, 0, 0, 0}},
        {{8, 0, false}, false, false, 1, {0, 0, 0, 0}},
        {{8, 0, false}, false, false, 100, {153, 17, 600, 1300}},
        {{4, 0, false}, false, false, 100, {0, 0, 0, 0}},
        {{4, 1, false}, true, true, 100, {101, 0, 700, 1900}},
        {{24, 0, false}, false, false, 100, {0, 0, 0, 0}},
        {{24, 0, false}, true, true, 3, {0, 0, 0, 0}},
        {{1, 0, true}, false, false, 100, {0, 0, 0, 0}},
        {{1, 1, false}, true, true, 100, {0, 0, 0, 0}},
    };
    ExpectSameReads(dark, width, height, cases, 3);
}

// Symbols dark on light and light on dark, read with the inverted scan after the plain one (alone,
// and after the grey passes): the inverted scan takes the pre-pass the plain scan recorded for
// it, its columns and rows that the plain scan's erasures crossed scanned again, and every read
// gives what the plain column scan gives (status, result block, pixels).
TEST(ScanPrepass, InvertedReadsEqualThoseOfThePlainColumnScan) {
    const int32_t width = 700, height = 1000;
    std::vector<uint8_t> dark(static_cast<size_t>(width) * height, 0);
    DrawSymbol(&dark, width, "s001_A_text", 4, 0, 170, 40);
    DrawSymbol(&dark, width, "s026_C_text", 4, 0, 150, 400, true);  // the same columns
    DrawSymbol(&dark, width, "s014_B_text", 3, 90, 450, 60, true);  // the same rows
    DrawSymbol(&dark, width, "s037_D_text", 3, 0, 380, 620);
    std::vector<uint8_t> lightOnly(static_cast<size_t>(width) * height, 0);
    DrawSymbol(&lightOnly, width, "s026_C_text", 4, 0, 150, 400, true);
    struct Case {
        Format format;
        bool dib;
        bool inPlace;
        int32_t maxSymbols;
        uint32_t passes;
        bool both;  // the page of both kinds (else only the light one)
        int32_t leastRead;
    };
    const Case cases[] = {
        {{8, 0, false}, false, false, 100, CODEONE_PASS_INVERTED, true, 4},
        {{8, 0, false}, true, true, 100, CODEONE_PASS_INVERTED, true, 4},
        {{8, 0, false}, false, false, 3, CODEONE_PASS_INVERTED, true, 3},
        {{4, 1, false}, true, false, 100, CODEONE_PASS_INVERTED, true, 4},
        {{4, 0, false}, false, true, 100, CODEONE_PASS_INVERTED, true, 4},
        {{1, 0, true}, false, false, 100, CODEONE_PASS_INVERTED, true, 4},
        {{1, 1, false}, true, true, 100, CODEONE_PASS_INVERTED, true, 4},
        {{8, 0, false},
         false,
         false,
         100,
         CODEONE_PASS_INVERTED | CODEONE_PASS_THRESHOLD,
         false,
         1},
    };
    int32_t taken = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.format.bitsPerPixel << " bits, dib " << c.dib << ", in place "
                     << c.inPlace << ", max " << c.maxSymbols << ", passes " << c.passes);
        const PackedPage page = PackPage(c.both ? dark : lightOnly, width, height, c.format, c.dib);
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.maxSymbols = c.maxSymbols;
        options.passes = c.passes;
        options.optionFlags = c.inPlace ? CODEONE_OPTION_IN_PLACE : 0;
        testsupport::HostBalance balance;
        const Outcome plain =
            ReadPage(page.bits, width, height, page.stride, page.format, c.dib, options, true);
        const Outcome fast =
            ReadPage(page.bits, width, height, page.stride, page.format, c.dib, options, false);
        EXPECT_EQ(fast.status, plain.status);
        EXPECT_EQ(fast.count, plain.count);
        EXPECT_EQ(fast.records, plain.records);
        EXPECT_TRUE(fast.pixels == plain.pixels);
        EXPECT_GE(plain.count, c.leastRead);
        EXPECT_FALSE(plain.invertedTaken);
        taken += fast.invertedTaken ? 1 : 0;
    }
    EXPECT_GE(taken, 7);  // every page whose inverted scan ran
}

// A read through the working copy reads the caller's bits wherever it has not painted: with
// the copy's block filled beforehand with bytes that read dark or light, it finds what a read
// in place finds, and leaves the caller's bits as they were.
TEST(ScanPrepass, CopyReadsEqualReadsInPlaceWhateverTheCopysBlockHeld) {
    const int32_t width = 900, height = 1900;
    const std::vector<uint8_t> dark = FiveSymbolPage(width, height);
    struct Case {
        Format format;
        bool dib;
    };
    for (const Case& c :
         {Case{{8, 0, false}, false}, Case{{8, 0, false}, true}, Case{{4, 1, false}, true},
          Case{{24, 0, false}, false}, Case{{24, 0, false}, true}, Case{{1, 0, true}, false},
          Case{{1, 1, false}, true}}) {
        const PackedPage page = PackPage(dark, width, height, c.format, c.dib);
        const int32_t stride = page.stride;
        const Format packed = page.format;
        const std::vector<uint8_t>& bits = page.bits;
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.maxSymbols = 100;
        testsupport::HostBalance balance;
        options.optionFlags = CODEONE_OPTION_IN_PLACE;
        const Outcome inPlace =
            ReadPage(bits, width, height, stride, packed, c.dib, options, false);
        ASSERT_EQ(inPlace.count, 5) << c.format.bitsPerPixel << " bits, dib " << c.dib;
        // The caller's bits as ReadPage hands them over: DIB rows bottom-up.
        const std::vector<uint8_t> original = c.dib ? FlipRows(bits, height, stride) : bits;
        ASSERT_FALSE(inPlace.pixels == original);  // the symbols were painted over
        options.optionFlags = 0;
        for (int32_t poison : {0x00, 0xFF, 0x5A}) {
            for (bool plain : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.format.bitsPerPixel << " bits, dib " << c.dib
                                                << ", fill " << poison << ", plain " << plain);
                const Outcome copied =
                    ReadPage(bits, width, height, stride, packed, c.dib, options, plain, poison);
                EXPECT_EQ(copied.status, inPlace.status);
                EXPECT_EQ(copied.count, inPlace.count);
                EXPECT_EQ(copied.records, inPlace.records);
                EXPECT_TRUE(copied.pixels == original);
            }
        }
    }
}

// The column pass finds an upright symbol and erases it: exactly the columns crossing its box
// are marked, their recorded candidates out of date.
TEST(ScanPrepass, ColumnsCrossingAnErasedSymbolAreMarkedOutOfDate) {
    const int32_t width = 600, height = 400;
    std::vector<uint8_t> dark(static_cast<size_t>(width) * height, 0);
    DrawSymbol(&dark, width, "s026_C_text", 4, 0, 203, 57);
    const Format f{8, 0, false};
    const std::vector<uint8_t> bits = Pack(dark, width, height, width, f, nullptr);
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.maxSymbols = 1;
    const Outcome fast = ReadPage(bits, width, height, width, f, false, options, false);
    ASSERT_EQ(fast.count, 1);
    CodeOneResult result;
    ASSERT_GE(fast.records.size(), sizeof result);
    std::memcpy(&result, fast.records.data(), sizeof result);
    const ReaderState& state = ThreadReaderState();
    int32_t stale = 0;
    for (int32_t c = 0; c < width / 10; ++c) {
        const int32_t x = 10 * c;
        const bool crossing = x >= result.boxLeft && x <= result.boxLeft + result.boxWidth;
        EXPECT_EQ(state.scan.columnStale[c] != 0, crossing) << "column " << x;
        stale += crossing ? 1 : 0;
    }
    EXPECT_GT(stale, 10);
}

// The plain scan reads and erases an upright symbol: in the pre-pass it recorded for the inverted
// scan, exactly the columns and scanned rows crossing its box are marked, their records out of
// date; the inverted scan still reads the light symbol beside it.
TEST(ScanPrepass, LinesCrossingAnErasedSymbolAreMarkedForTheInvertedScan) {
    const int32_t width = 600, height = 400;
    std::vector<uint8_t> dark(static_cast<size_t>(width) * height, 0);
    DrawSymbol(&dark, width, "s026_C_text", 4, 0, 203, 57);
    DrawSymbol(&dark, width, "s001_A_text", 4, 0, 40, 250, true);
    const Format f{8, 0, false};
    const std::vector<uint8_t> bits = Pack(dark, width, height, width, f, nullptr);
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.maxSymbols = 100;
    options.passes = CODEONE_PASS_INVERTED;
    const Outcome fast = ReadPage(bits, width, height, width, f, false, options, false);
    ASSERT_EQ(fast.count, 2);
    ASSERT_TRUE(fast.invertedTaken);
    CodeOneResult result;  // the plain scan's symbol comes first
    ASSERT_GE(fast.records.size(), sizeof result);
    std::memcpy(&result, fast.records.data(), sizeof result);
    const ReaderState& state = ThreadReaderState();
    ASSERT_NE(state.scan.inverted, nullptr);
    const InvertedPrepass& inverted = *state.scan.inverted;
    ASSERT_EQ(inverted.prepassColumns, width / 10);
    ASSERT_EQ(inverted.prepassRows, height / 10);
    int32_t stale = 0, crossed = 0;
    for (int32_t c = 0; c < width / 10; ++c) {
        const int32_t x = 10 * c;
        const bool crossing = x >= result.boxLeft && x <= result.boxLeft + result.boxWidth;
        EXPECT_EQ(inverted.columnStale[c] != 0, crossing) << "column " << x;
        stale += crossing ? 1 : 0;
    }
    for (int32_t k = 0; k < height / 10; ++k) {
        const int32_t y = 10 * k;
        if (y < result.boxTop || y > result.boxTop + result.boxHeight) continue;
        EXPECT_EQ(inverted.rowQuiet[k], 0) << "row " << y;
        ++crossed;
    }
    EXPECT_GT(stale, 10);
    EXPECT_GT(crossed, 10);
}

// Two symbols in the same columns: after each is read and erased, its column is scanned again
// and finds the next; the other columns crossing them are streamed again together rather than
// walked one by one.
TEST(ScanPrepass, ColumnsCrossingAnErasedSymbolAreStreamedAgain) {
    const int32_t width = 600, height = 900;
    std::vector<uint8_t> dark(static_cast<size_t>(width) * height, 0);
    DrawSymbol(&dark, width, "s026_C_text", 4, 0, 203, 57);
    DrawSymbol(&dark, width, "s001_A_text", 4, 0, 215, 500);
    const Format f{8, 0, false};
    const std::vector<uint8_t> bits = Pack(dark, width, height, width, f, nullptr);
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.maxSymbols = 100;
    testsupport::HostBalance balance;
    const Outcome fast = ReadPage(bits, width, height, width, f, false, options, false);
    const Outcome plain = ReadPage(bits, width, height, width, f, false, options, true);
    ASSERT_EQ(fast.count, 2);
    EXPECT_EQ(fast.records, plain.records);
    // Only the column of each symbol read is scanned on its own again.
    EXPECT_EQ(fast.scannedAlone, 2);
    EXPECT_EQ(plain.scannedAlone, width / 10 + 2);  // every column, and that one twice more
}

}  // namespace
