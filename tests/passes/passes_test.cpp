// The passes after the plain scan: each brings its kind of symbol within reach, maps corners
// back to the caller's image, reports a symbol once, and runs only for a long options record.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/frame.h"
#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "host/host.h"
#include "passes/blocks.h"
#include "passes/pass_images.h"
#include "passes/passes.h"
#include "passes/windows.h"
#include "placed_read.h"
#include "test_support.h"

namespace {

using blackbox::FixtureMatrix;
using blackbox::ModuleMatrix;
using blackbox::TurnedImage;
using blackbox::TurnedOptions;

// Two fixture symbols with the data their encoder was given.
struct Fixture {
    const char* name;
    int32_t versionIndex;
    const char* dataHex;
};
constexpr Fixture kSymbolA{"s001_A_text", 3, "594c3b62"};
constexpr Fixture kSymbolC{"s026_C_text", 5,
                           "30333146473b476f662e767234413b355734215473484d35767a4a516f4453774d3f72"
                           "6b597a49584a3f3f346b"};

std::vector<uint8_t> Data(const Fixture& f) {
    std::vector<uint8_t> data;
    EXPECT_TRUE(blackbox::ParseHex(f.dataHex, &data));
    return data;
}

using placedread::Placed;
using placedread::ReadPlaced;

// Worst distance of the read corners from the drawn ones, in modules.
double CornerError(const Placed& read, const TurnedImage& drawn, double module) {
    double worst = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const double dx = read.corners[2 * k] - drawn.corners[k][0];
        const double dy = read.corners[2 * k + 1] - drawn.corners[k][1];
        worst = std::max(worst, std::hypot(dx, dy) / module);
    }
    return worst;
}

double AngleGap(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

struct PassCase {
    const char* what;
    TurnedOptions draw;
    uint32_t needed;  // the passes that bring it within reach
};

// Each kind of symbol beyond the plain scan: not read without passes, read by the pass that
// is for it (and reported as read by it), and read with every pass (by it or the fitted grid).
TEST(Passes, EachPassReadsWhatThePlainScanCannot) {
    auto drawn = [](double module, double degrees, bool inverted, double darkest) {
        TurnedOptions t;
        t.module = module;
        t.degrees = degrees;
        t.inverted = inverted;
        t.darkest = darkest;
        return t;
    };
    const PassCase cases[] = {
        {"light on dark", drawn(4, 0, true, 1), CODEONE_PASS_INVERTED},
        {"turned 45 degrees", drawn(4, 45, false, 1), CODEONE_PASS_ROTATED},
        {"turned 137 degrees", drawn(5, 137, false, 1), CODEONE_PASS_ROTATED},
        {"modules of 2 pixels", drawn(2, 0, false, 1), CODEONE_PASS_ENLARGED},
        {"modules of 2.5 pixels, turned 30", drawn(2.5, 30, false, 1),
         CODEONE_PASS_ENLARGED | CODEONE_PASS_ROTATED},
        {"light falling to a fifth", drawn(4, 0, false, 0.2), CODEONE_PASS_THRESHOLD},
        {"light on dark, turned 60", drawn(4, 60, true, 1),
         CODEONE_PASS_INVERTED | CODEONE_PASS_ROTATED},
    };
    const ModuleMatrix matrix = FixtureMatrix(kSymbolC.name);
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        TurnedImage picture = blackbox::RenderTurned(matrix, c.draw);
        int32_t status = 0;
        EXPECT_TRUE(ReadPlaced(picture.image.Describe(), 0, &status).empty());
        EXPECT_EQ(status, CODEONE_STATUS_NOT_FOUND);
        for (uint32_t passes : {c.needed, static_cast<uint32_t>(CODEONE_PASS_ALL)}) {
            const std::vector<Placed> read = ReadPlaced(picture.image.Describe(), passes, &status);
            EXPECT_EQ(status, CODEONE_STATUS_OK) << "passes " << passes;
            ASSERT_EQ(read.size(), 1u) << "passes " << passes;
            EXPECT_EQ(read[0].versionIndex, kSymbolC.versionIndex);
            EXPECT_EQ(read[0].data, Data(kSymbolC));
            // With every pass, the fitted grid may read it before the pass for it runs.
            const uint32_t reporting =
                c.needed | (passes == CODEONE_PASS_ALL ? uint32_t{CODEONE_PASS_PERSPECTIVE} : 0u);
            EXPECT_NE(read[0].pass & static_cast<int32_t>(reporting), 0) << read[0].pass;
            EXPECT_EQ(read[0].pass & ~CODEONE_PASS_ALL, 0);
            EXPECT_LE(CornerError(read[0], picture, c.draw.module), 1.0);
        }
    }
}

// Corners and angle of symbols read at many angles and scales: within one module of where they
// were drawn, the angle within a few degrees, and the box the bounds of the corners.
TEST(Passes, CornersMapBackToTheCallersImage) {
    const ModuleMatrix matrix = FixtureMatrix(kSymbolA.name);
    int32_t checked = 0;
    for (double module : {3.0, 4.5, 6.0}) {
        for (double degrees = 0; degrees < 360; degrees += 23) {
            TurnedOptions t;
            t.module = module;
            t.degrees = degrees;
            t.phaseX = 0.3;
            t.phaseY = -0.4;
            TurnedImage picture = blackbox::RenderTurned(matrix, t);
            int32_t status = 0;
            const std::vector<Placed> read =
                ReadPlaced(picture.image.Describe(), CODEONE_PASS_ALL, &status);
            SCOPED_TRACE("module " + std::to_string(module) + ", " + std::to_string(degrees));
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ(read[0].data, Data(kSymbolA));
            EXPECT_LE(CornerError(read[0], picture, module), 1.0);
            EXPECT_LE(AngleGap(read[0].angle, degrees), 4.0) << read[0].angle;
            if (read[0].pass != 0) {
                int32_t x0 = read[0].corners[0], x1 = x0, y0 = read[0].corners[1], y1 = y0;
                for (int32_t k = 1; k < 4; ++k) {
                    x0 = std::min(x0, read[0].corners[2 * k]);
                    x1 = std::max(x1, read[0].corners[2 * k]);
                    y0 = std::min(y0, read[0].corners[2 * k + 1]);
                    y1 = std::max(y1, read[0].corners[2 * k + 1]);
                }
                EXPECT_NEAR(read[0].box[0], x0, 1);
                EXPECT_NEAR(read[0].box[1], y0, 1);
                EXPECT_NEAR(read[0].box[2], x1 - x0, 2);
                EXPECT_NEAR(read[0].box[3], y1 - y0, 2);
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 48);
}

// Two symbols side by side, one upright and one turned, each drawn into one image: each is
// reported once, by the scan that reached it first.
TEST(Passes, ASymbolReadByTwoPassesIsReportedOnce) {
    const ModuleMatrix a = FixtureMatrix(kSymbolA.name), c = FixtureMatrix(kSymbolC.name);
    TurnedOptions upright;
    upright.module = 4;
    TurnedOptions turned = upright;
    turned.degrees = 47;
    TurnedImage left = blackbox::RenderTurned(a, upright);
    TurnedImage right = blackbox::RenderTurned(c, turned);
    // Side by side in one 24-bit image.
    blackbox::RenderedImage both = left.image;
    both.width = left.image.width + right.image.width;
    both.height = std::max(left.image.height, right.image.height);
    both.stride = (both.width * 3 + 3) / 4 * 4;
    both.bits.assign(static_cast<size_t>(both.stride) * both.height, 255);
    for (int32_t y = 0; y < left.image.height; ++y)
        std::memcpy(&both.bits[static_cast<size_t>(y) * both.stride],
                    &left.image.bits[static_cast<size_t>(y) * left.image.stride],
                    static_cast<size_t>(left.image.width) * 3);
    for (int32_t y = 0; y < right.image.height; ++y)
        std::memcpy(&both.bits[static_cast<size_t>(y) * both.stride + left.image.width * 3],
                    &right.image.bits[static_cast<size_t>(y) * right.image.stride],
                    static_cast<size_t>(right.image.width) * 3);
    int32_t status = 0;
    const std::vector<Placed> read = ReadPlaced(both.Describe(), CODEONE_PASS_ALL, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 2u);
    int32_t plain = 0, rotated = 0;
    for (const Placed& p : read) {
        if (p.data == Data(kSymbolA)) {
            ++plain;
            EXPECT_EQ(p.pass, 0);
        }
        if (p.data == Data(kSymbolC)) {
            ++rotated;
            EXPECT_NE(p.pass & CODEONE_PASS_ROTATED, 0);
        }
    }
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(rotated, 1);

    // One upright symbol with every pass: the plain scan's result alone, even when every
    // symbol is asked for and the passes run.
    const std::vector<Placed> one = ReadPlaced(left.image.Describe(), CODEONE_PASS_ALL, &status);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].pass, 0);
}

// Records of today's sizes read as before: no passes, plain result records; the long record
// runs passes only when asked and writes geometry records only when asked.
TEST(Passes, LongAndShortOptionsRecordsSideBySide) {
    const ModuleMatrix matrix = FixtureMatrix(kSymbolC.name);
    TurnedOptions upright;
    upright.module = 4;
    TurnedOptions turned = upright;
    turned.degrees = 40;
    for (const TurnedOptions& draw : {upright, turned}) {
        TurnedImage picture = blackbox::RenderTurned(matrix, draw);
        const bool reachable = draw.degrees == 0;
        struct Record {
            uint32_t size;
            uint32_t passes;
            int32_t form;
            bool reads;  // whether the turned symbol is read
            size_t fixed;
        } records[] = {
            {CODEONE_OPTIONS_BASE_SIZE, CODEONE_PASS_ALL, CODEONE_RESULT_FORM_GEOMETRY, false,
             offsetof(CodeOneResult, data)},
            {CODEONE_OPTIONS_FULL_SIZE, CODEONE_PASS_ALL, CODEONE_RESULT_FORM_GEOMETRY, false,
             offsetof(CodeOneResult, data)},
            {CODEONE_OPTIONS_LONG_SIZE, 0, CODEONE_RESULT_FORM_PLAIN, false,
             offsetof(CodeOneResult, data)},
            {CODEONE_OPTIONS_LONG_SIZE, CODEONE_PASS_ALL, CODEONE_RESULT_FORM_PLAIN, true,
             offsetof(CodeOneResult, data)},
            {CODEONE_OPTIONS_LONG_SIZE, CODEONE_PASS_ALL, CODEONE_RESULT_FORM_GEOMETRY, true,
             offsetof(CodeOneResultGeometry, data)},
        };
        for (const Record& r : records) {
            SCOPED_TRACE("size " + std::to_string(r.size) + ", degrees " +
                         std::to_string(draw.degrees));
            // Bytes beyond the record's size are set as if asking for passes: never read.
            CodeOneReadOptions options;
            std::memset(&options, 0, sizeof options);
            TeqCodeOneReadInit(&options, r.size);
            EXPECT_EQ(options.size, r.size);
            options.searchMask = CODEONE_SEARCH_FINDERS;
            options.passes = r.passes;
            options.resultForm = r.form;
            CodeOneImage image = picture.image.Describe();
            const int32_t status = TeqCodeOneRead(&image, &options);
            const bool reads = reachable || r.reads;
            EXPECT_EQ(status, reads ? CODEONE_STATUS_OK : CODEONE_STATUS_NOT_FOUND);
            ASSERT_EQ(options.resultCount, reads ? 1 : 0);
            if (reads) {
                CodeOneResult head;
                std::memcpy(&head, options.resultPointer, sizeof head);
                const auto* bytes = static_cast<const uint8_t*>(options.resultPointer);
                EXPECT_EQ(std::vector<uint8_t>(bytes + r.fixed, bytes + r.fixed + head.dataLength),
                          Data(kSymbolC));
                EXPECT_EQ(static_cast<size_t>(head.recordSize),
                          (r.fixed + static_cast<size_t>(head.dataLength) + 11) & ~size_t{3});
            }
            testsupport::ReleaseResults(options);
        }
    }
}

// Stripes spend the steps the scans of pass images may take on following edges (a strip of
// them is smeared across whole windows), and a read after them has steps of its own: a turned
// symbol of small modules, which only a window reads, still reads on the same thread.
TEST(Passes, EachReadHasItsOwnFollowerSteps) {
    constexpr int32_t kWidth = 532, kHeight = 12;
    const int32_t stride = (kWidth + 31) / 32 * 4;
    std::vector<uint8_t> stripes(static_cast<size_t>(stride) * kHeight, 0);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; x += 4)  // dark columns two pixels wide
            stripes[static_cast<size_t>(y) * stride + x / 8] |=
                static_cast<uint8_t>(0xC0u >> (x & 7));
    TurnedOptions draw;
    draw.module = 2.5;
    draw.degrees = 30;
    TurnedImage symbol = blackbox::RenderTurned(FixtureMatrix(kSymbolC.name), draw);
    const uint32_t windows = CODEONE_PASS_ENLARGED | CODEONE_PASS_ROTATED;
    for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int32_t status = 0;
        EXPECT_TRUE(ReadPlaced(testsupport::RawImage(stripes, kWidth, kHeight, stride, 1),
                               CODEONE_PASS_ALL, &status)
                        .empty());
        EXPECT_EQ(status, CODEONE_STATUS_NOT_FOUND);
        const std::vector<Placed> read = ReadPlaced(symbol.image.Describe(), windows, &status);
        EXPECT_EQ(status, CODEONE_STATUS_OK);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].data, Data(kSymbolC));
    }
}

// A 24-bit picture of `symbol` (a 24-bit drawing) with fine stripes at 45 degrees to its right,
// `stripes` pixels wide: every candidate on them follows them across the picture.
blackbox::RenderedImage BesideStripes(const blackbox::RenderedImage& symbol, int32_t stripes) {
    blackbox::RenderedImage out;
    out.width = symbol.width + stripes;
    out.height = std::max(symbol.height, stripes);
    out.bitsPerPixel = 24;
    out.stride = (out.width * 3 + 3) / 4 * 4;
    out.bits.assign(static_cast<size_t>(out.stride) * out.height, 255);
    for (int32_t y = 0; y < out.height; ++y) {
        uint8_t* row = out.bits.data() + static_cast<size_t>(y) * out.stride;
        if (y < symbol.height) {
            std::memcpy(row, symbol.bits.data() + static_cast<size_t>(y) * symbol.stride,
                        static_cast<size_t>(symbol.width) * 3);
        }
        for (int32_t x = symbol.width; x < out.width; ++x) {
            if (static_cast<int32_t>((x + y) * 0.70710678 / 2) % 2 == 0) {
                std::memset(row + 3 * x, 0, 3);
            }
        }
    }
    return out;
}

// A read whose scan spent its edge followers' steps (as on stripes, which candidates follow
// across the picture again and again) leaves none, and the scans after it have steps of their
// own: the next read's plain scan, and the light-on-dark scan of the same read, which reads a
// symbol beside stripes that the plain scan spent its steps on.
TEST(Passes, EachScanOfARegionHasItsOwnFollowerSteps) {
    const ModuleMatrix matrix = FixtureMatrix(kSymbolC.name);
    TurnedImage dark = blackbox::RenderTurned(matrix, TurnedOptions{});
    int32_t status = 0;
    for (int32_t round = 0; round < 2; ++round) {
        const std::vector<Placed> read = ReadPlaced(dark.image.Describe(), 0, &status);
        EXPECT_EQ(status, CODEONE_STATUS_OK);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].data, Data(kSymbolC));
        ThreadReaderState().locate.followBudget = 0;
    }
    TurnedOptions light;
    light.inverted = true;
    TurnedImage lightOnDark = blackbox::RenderTurned(matrix, light);
    blackbox::RenderedImage both = BesideStripes(lightOnDark.image, 400);
    const std::vector<Placed> read = ReadPlaced(both.Describe(), CODEONE_PASS_INVERTED, &status, 1);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].data, Data(kSymbolC));
    EXPECT_EQ(read[0].pass, CODEONE_PASS_INVERTED);
}

// A 24-bit picture `width` wide: `above` drawn by `paint` (1 for a dark pixel) over its first
// `rows` rows, `symbol` (a 24-bit drawing) below them.
template <typename Paint>
blackbox::RenderedImage BelowPattern(const blackbox::RenderedImage& symbol, int32_t width,
                                     int32_t rows, Paint paint) {
    blackbox::RenderedImage out;
    out.width = std::max(width, symbol.width);
    out.height = rows + symbol.height;
    out.bitsPerPixel = 24;
    out.stride = (out.width * 3 + 3) / 4 * 4;
    out.bits.assign(static_cast<size_t>(out.stride) * out.height, 255);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < out.width; ++x)
            if (paint(x, y))
                std::memset(out.bits.data() + static_cast<size_t>(y) * out.stride + 3 * x, 0, 3);
    for (int32_t y = 0; y < symbol.height; ++y)
        std::memcpy(out.bits.data() + static_cast<size_t>(rows + y) * out.stride,
                    symbol.bits.data() + static_cast<size_t>(y) * symbol.stride,
                    static_cast<size_t>(symbol.width) * 3);
    return out;
}

// Noise of fine blocks gives the passes' lines more candidates than they keep; those kept
// stay spread over every line, so a turned symbol below the noise (found on the last rows and
// on the columns, which are looked at after the rows) is still read.
TEST(Passes, CandidatesOfANoisyPageReachItsLastLines) {
    TurnedOptions draw;
    draw.degrees = 45;
    TurnedImage symbol = blackbox::RenderTurned(FixtureMatrix(kSymbolA.name), draw);
    auto noise = [](int32_t x, int32_t y) {
        uint32_t h =
            static_cast<uint32_t>(x / 3) * 73856093u ^ static_cast<uint32_t>(y / 3) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return (h & 1) != 0;
    };
    blackbox::RenderedImage page = BelowPattern(symbol.image, 1200, 1000, noise);
    int32_t status = 0;
    const std::vector<Placed> read = ReadPlaced(page.Describe(), CODEONE_PASS_ALL, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].data, Data(kSymbolA));
}

// Version C below a halftone screen (dots on a 45-degree grid of 6 pixels) of `width` x
// `height` pixels, at the right of the page, so that the columns and rows through it come last.
blackbox::RenderedImage SymbolBelowAScreen(int32_t width, int32_t height) {
    TurnedImage symbol = blackbox::RenderTurned(FixtureMatrix(kSymbolC.name), TurnedOptions{});
    auto screen = [](int32_t x, int32_t y) {
        const double u = (x + y) * 0.70710678, v = (x - y) * 0.70710678;
        return std::cos(2 * 3.14159265 * u / 6) + std::cos(2 * 3.14159265 * v / 6) > 0.2;
    };
    blackbox::RenderedImage page = BelowPattern(symbol.image, width, height, screen);
    const int32_t shift = page.width - symbol.image.width;
    for (int32_t y = height; y < page.height; ++y) {
        uint8_t* row = page.bits.data() + static_cast<size_t>(y) * page.stride;
        std::memmove(row + 3 * shift, row, static_cast<size_t>(symbol.image.width) * 3);
        std::memset(row, 255, static_cast<size_t>(shift) * 3);
    }
    return page;
}

// A halftone screen (dots on a 45-degree grid of 6 pixels) gives every line through it
// candidates whose edges run on from dot to dot; the plain scan's followers earn their steps
// line by line, so those lines spend what they earn and the symbol below the screen, on lines
// of its own, is still read.
TEST(Passes, ASymbolBelowAHalftoneScreenHasTheStepsOfItsLines) {
    blackbox::RenderedImage page = SymbolBelowAScreen(900, 1000);
    int32_t status = 0;
    const std::vector<Placed> read = ReadPlaced(page.Describe(), 0, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].data, Data(kSymbolC));
}

// A halftone screen over a larger page puts candidates on every line through it whose edges
// are tracked on from dot to dot for hundreds of lines: the plain scan runs out of tracker
// lines there (a dense pattern) and its followers stop, yet the lines after the screen still
// earn steps of their own, so the symbol below it, at the right of the page, is read by the
// plain scan and with every pass.
TEST(Passes, ASymbolBelowALargeHalftoneScreenReadsThoughItsTrackersRanOut) {
    blackbox::RenderedImage page = SymbolBelowAScreen(1400, 1400);
    for (const uint32_t passes : {0u, static_cast<uint32_t>(CODEONE_PASS_ALL)}) {
        SCOPED_TRACE(passes);
        int32_t status = 0;
        const std::vector<Placed> read = ReadPlaced(page.Describe(), passes, &status);
        EXPECT_EQ(status, CODEONE_STATUS_OK);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].data, Data(kSymbolC));
        if (passes == 0) {
            EXPECT_TRUE(ThreadReaderState().locate.tracksRanOut);
        }
    }
}

// The windows of one place: a bar is given a window while fewer than four windows tried hold
// its middle (within 1.2 lengths and 8 widths of their bars' middles along both axes), so the
// modules of a foreign symbol, bars at every angle, cost four windows; a bar elsewhere, or
// held by fewer, still has its window. (Three were too few for a symbol of 2.5-pixel modules
// in a blurred photograph, whose fourth window read it.)
TEST(Passes, APlaceHasFourWindowsAtMost) {
    auto bar = [](double cx, double cy, double length, double width) {
        Bar b{};
        b.cx = cx;
        b.cy = cy;
        b.length = length;
        b.width = width;
        return b;
    };
    // The long arm of a Data Matrix and three bars of its modules.
    const Bar tried[] = {bar(1242, 1754, 240, 6), bar(1164, 1792, 84, 7), bar(1326, 1860, 71, 6),
                         bar(1250, 1780, 70, 6)};
    struct Case {
        const char* what;
        int32_t triedCount;
        Bar bar;
        bool refused;
    };
    const Case cases[] = {
        {"held by all four", 4, bar(1240, 1800, 68, 7), true},
        {"held by three of four (out of the third's reach)", 4, bar(1160, 1700, 60, 6), false},
        {"held by the three tried so far", 3, bar(1240, 1800, 68, 7), false},
        {"the first window", 0, bar(1240, 1800, 68, 7), false},
        {"beside the long arm's window, held by none", 4, bar(1242 + 337, 1754, 68, 7), false},
        {"just inside the long arm's window only", 4, bar(1242 + 335, 1754, 68, 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceHasItsWindows(tried, c.triedCount, c.bar), c.refused);
    }
}

// Light bars (groups of three light lines on a dark ground, longer than the symbol's bars) come
// first among the bars that seed fitted grids, but the dark bars keep the seeds they have when
// light on dark is not asked for: the slanted symbol below them, which only a fitted grid
// reads, is read either way.
TEST(Passes, LightBarsLeaveTheDarkOnesTheirGridSeeds) {
    TurnedOptions draw;
    draw.slant = 0.3;
    draw.slantSide = 1;
    TurnedImage symbol = blackbox::RenderTurned(FixtureMatrix(kSymbolC.name), draw);
    // Groups of 3 lines of 4 pixels, 4 apart, 200 long, in a grid of 250 x 40 pixels.
    auto lines = [](int32_t x, int32_t y) {
        const int32_t along = x % 250, across = y % 40;
        const bool light = along >= 25 && along < 225 && across < 20 && across % 8 < 4;
        return !light;
    };
    blackbox::RenderedImage page = BelowPattern(symbol.image, 1000, 1200, lines);
    const uint32_t perspective = CODEONE_PASS_PERSPECTIVE;
    for (uint32_t passes : {perspective, perspective | CODEONE_PASS_INVERTED}) {
        SCOPED_TRACE(passes);
        int32_t status = 0;
        const std::vector<Placed> read = ReadPlaced(page.Describe(), passes, &status);
        EXPECT_EQ(status, CODEONE_STATUS_OK);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].data, Data(kSymbolC));
        EXPECT_NE(read[0].pass & CODEONE_PASS_PERSPECTIVE, 0);
    }
}

// A symbol a pass reads beside a big one, above its edge but within half its diagonal of its
// centre: a symbol of its own, reported beside the big one (not taken for another reading of it).
TEST(Passes, ASymbolBesideABigOneIsASymbolOfItsOwn) {
    TurnedOptions bigDraw;
    bigDraw.module = 3;
    TurnedImage big = blackbox::RenderTurned(FixtureMatrix("s085_H_text"), bigDraw);
    TurnedOptions smallDraw;
    smallDraw.degrees = 45;
    smallDraw.quietZone = 2;
    TurnedImage small = blackbox::RenderTurned(FixtureMatrix(kSymbolA.name), smallDraw);
    // The small picture centred above the big one.
    const int32_t left = (big.image.width - small.image.width) / 2;
    ASSERT_GE(left, 0);
    blackbox::RenderedImage page = BelowPattern(big.image, big.image.width, small.image.height,
                                                [](int32_t, int32_t) { return false; });
    for (int32_t y = 0; y < small.image.height; ++y)
        std::memcpy(page.bits.data() + static_cast<size_t>(y) * page.stride + 3 * left,
                    small.image.bits.data() + static_cast<size_t>(y) * small.image.stride,
                    static_cast<size_t>(small.image.width) * 3);
    // The small symbol's centre lies within half the big one's diagonal of its centre.
    auto centre = [](const TurnedImage& t, int32_t axis) {
        return (t.corners[0][axis] + t.corners[1][axis] + t.corners[2][axis] + t.corners[3][axis]) /
               4;
    };
    const double dx = centre(small, 0) + left - centre(big, 0);
    const double dy = centre(small, 1) - (centre(big, 1) + small.image.height);
    const double diagonal =
        std::hypot(big.corners[0][0] - big.corners[2][0], big.corners[0][1] - big.corners[2][1]);
    ASSERT_LT(std::hypot(dx, dy), diagonal / 2);
    int32_t status = 0;
    const std::vector<Placed> read = ReadPlaced(page.Describe(), CODEONE_PASS_ALL, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].versionIndex, 10);
    EXPECT_EQ(read[1].data, Data(kSymbolA));
    EXPECT_NE(read[1].pass & CODEONE_PASS_ROTATED, 0);
}

// The pieces of the windows: the map of a turned, enlarged window and the local threshold.
// A region over 5 million pixels long has brightness blocks wider than the passes' sample row;
// the passes measure them in parts and end (they once stepped by no pixels at all).
TEST(Passes, AVeryLongStripEnds) {
    constexpr int32_t kWidth = 6'000'000, kHeight = 4;
    const int32_t stride = (kWidth + 31) / 32 * 4;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * kHeight, 0);
    for (size_t i = 0; i < bits.size(); i += 97)
        bits[i] = 0xF0;  // a dark mark now and then
    CodeOneImage image = testsupport::RawImage(bits, kWidth, kHeight, stride, 1);
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.passes = CODEONE_PASS_ALL;
    EXPECT_EQ(TeqCodeOneRead(&image, &options), CODEONE_STATUS_NOT_FOUND);
    EXPECT_EQ(options.resultCount, 0);
    testsupport::ReleaseResults(options);
}

TEST(Passes, WindowMapTurnsAndScalesAboutItsCentre) {
    const PassMap map = WindowMap(100, 50, 40, 20, 90, 2);
    double x = 0, y = 0;
    MapPoint(map, 20, 10, &x, &y);  // the window's centre: the middle of pixel (100, 50)
    EXPECT_NEAR(x, 100.5, 1e-9);
    EXPECT_NEAR(y, 50.5, 1e-9);
    // The u axis runs along 90 degrees counter-clockwise as seen: up the image, half a pixel a
    // window pixel.
    MapPoint(map, 30, 10, &x, &y);
    EXPECT_NEAR(x, 100.5, 1e-9);
    EXPECT_NEAR(y, 45.5, 1e-9);
    MapPoint(map, 20, 14, &x, &y);
    EXPECT_NEAR(x, 102.5, 1e-9);
    EXPECT_NEAR(y, 50.5, 1e-9);
}

TEST(Passes, LocalThresholdFollowsUnevenLight) {
    auto work = std::make_unique<PassState>();
    // Stripes of two pixels whose light falls from 250 to 60 and whose dark stays a third of it.
    const int32_t width = 96, height = 32;
    std::vector<uint8_t> grey(width * height);
    for (int32_t v = 0; v < height; ++v)
        for (int32_t u = 0; u < width; ++u) {
            const int32_t light = 250 - 190 * u / (width - 1);
            grey[v * width + u] = static_cast<uint8_t>((u / 2) % 2 ? light : light / 3);
        }
    for (LocalThreshold rule : {LocalThreshold::kRange, LocalThreshold::kRangeAndMean}) {
        std::vector<uint8_t> copy = grey;
        BinarizeAgainstLocalRange(*work, copy.data(), copy.data(), width, height, 8, rule);
        for (int32_t v = 0; v < height; ++v)
            for (int32_t u = 0; u < width; ++u)
                ASSERT_EQ(copy[v * width + u], (u / 2) % 2 ? 255 : 0) << u << "," << v;
    }
    // No contrast: light.
    std::vector<uint8_t> flat(width * height, 90);
    BinarizeAgainstLocalRange(*work, flat.data(), flat.data(), width, height, 8,
                              LocalThreshold::kRange);
    for (uint8_t level : flat)
        ASSERT_EQ(level, 255);
}

// Fixture images of other renderers that only a pass of their own reads: each is read
// through the DIB reader of the file as it stands.
struct PassFixture {
    const char* what;
    const char* file;  // in data/passes
    const char* dataHex;
};

const PassFixture kPassFixtures[] = {
    // A version A of modules of 2.5 pixels a quarter turn and three degrees from upright (a
    // sample of it every quarter pixel, averaged): its blurred bars show the centre pattern's
    // runs on none of the lines 10 pixels apart that cross it, and on lines between them. In a
    // small region those are searched too.
    {"small modules between the candidate lines", "a_2.5px_turned_267.bmp", "666965"},
    // A version A of 4-pixel modules in a dim, noisy photo (dark 108, light 155, noise of
    // deviation 20 over a slight blur): no line shows the centre pattern's runs and no module
    // its edges until the levels are smoothed over 3 x 3 pixels, which a noisy region where
    // nothing was read is given.
    {"a dim, noisy photo", "a_dim_noisy_photo.bmp", "5532564f565743334837544a4e"},
};

TEST(Passes, FixturesOfOtherRenderersThatOnlyThePassesRead) {
    for (const PassFixture& f : kPassFixtures) {
        SCOPED_TRACE(f.what);
        blackbox::BmpFile bmp;
        std::string error;
        ASSERT_TRUE(blackbox::LoadBmp(std::string(CODEONE_TEST_DATA_DIR) + "/passes/" + f.file,
                                      &bmp, &error))
            << error;
        std::vector<uint8_t> expected;
        ASSERT_TRUE(blackbox::ParseHex(f.dataHex, &expected));
        for (uint32_t passes : {0u, static_cast<uint32_t>(CODEONE_PASS_ALL)}) {
            SCOPED_TRACE("passes " + std::to_string(passes));
            testsupport::HostBalance balance;
            CodeOneReadOptions options = testsupport::SearchOptions();
            options.passes = passes;
            const int32_t status = blackbox::ReadBmp(bmp, &options);
            const std::vector<blackbox::ReadSymbol> read = blackbox::CollectResults(options);
            testsupport::ReleaseResults(options);
            if (passes == 0) {
                EXPECT_EQ(status, CODEONE_STATUS_NOT_FOUND);
                continue;
            }
            ASSERT_EQ(status, CODEONE_STATUS_OK);
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ(read[0].versionIndex, 3);
            EXPECT_EQ(read[0].data, expected);
        }
    }
}

// A blank frame holding a speck or a few (as the frames of an animation may) shows too few
// dark and light pixels for any symbol: the passes make no image of their own for it (no
// windows of the whole frame turned), so that it costs what the blank frame costs.
TEST(Passes, SpecksOnABlankFrameMakeNoPassImages) {
    constexpr int32_t kSide = 128;
    struct Speck {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> dark;  // (x, y)
    };
    const Speck specks[] = {
        {"blank", {}},
        {"one dark pixel", {{64, 64}}},
        {"one dark pixel in a corner", {{0, 127}}},
        {"three scattered", {{10, 20}, {70, 90}, {120, 4}}},
        {"a dash of 6 pixels", {{40, 40}, {41, 40}, {42, 40}, {43, 40}, {44, 40}, {45, 40}}},
        {"a blot of 3 x 3",
         {{80, 80},
          {81, 80},
          {82, 80},
          {80, 81},
          {81, 81},
          {82, 81},
          {80, 82},
          {81, 82},
          {82, 82}}},
    };
    int64_t blankBlocks = -1;
    for (const Speck& speck : specks) {
        SCOPED_TRACE(speck.what);
        testsupport::HostBalance balance;
        std::vector<uint8_t> bits(kSide * kSide, 255);
        for (const auto& [x, y] : speck.dark)
            bits[static_cast<size_t>(y) * kSide + x] = 0;
        CodeOneImage image = testsupport::RawImage(bits, kSide, kSide, kSide, 8);
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.pixelFormat = CODEONE_PIXELS_GREY;
        options.passes = CODEONE_PASS_ALL;
        const int64_t before = HostBlockAllocations();
        EXPECT_EQ(TeqCodeOneRead(&image, &options), CODEONE_STATUS_NOT_FOUND);
        const int64_t blocks = HostBlockAllocations() - before;
        if (blankBlocks < 0) blankBlocks = blocks;
        EXPECT_EQ(blocks, blankBlocks) << "host blocks of the read (the blank frame's: the copy)";
        testsupport::ReleaseResults(options);
    }
    EXPECT_EQ(blankBlocks, 1);
}

// The small region's whole windows still read what only they read: a version A of modules of
// 1.5 pixels turned 7 degrees, alone in an image of its size with a quiet zone of 2 modules.
TEST(Passes, TinySymbolsOfSmallRegionsStillRead) {
    blackbox::TurnedOptions turned;
    turned.module = 1.5;
    turned.degrees = 7;
    turned.quietZone = 2;
    TurnedImage drawn = blackbox::RenderTurned(FixtureMatrix(kSymbolA.name), turned);
    int32_t status = -1;
    const std::vector<Placed> plain = ReadPlaced(drawn.image.Describe(), 0, &status);
    EXPECT_EQ(status, CODEONE_STATUS_NOT_FOUND);
    const std::vector<Placed> read = ReadPlaced(drawn.image.Describe(), CODEONE_PASS_ALL, &status);
    ASSERT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].data, Data(kSymbolA));
    EXPECT_NE(read[0].pass & CODEONE_PASS_ENLARGED, 0) << read[0].pass;
}

}  // namespace
