// Symbols seen at a slant: the fitted grid samples a drawn slanted matrix module for module as
// its encoder made it, places its corners within a module, and the read reports them.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "blackbox/quad_map.h"
#include "passes/grid_reader.h"
#include "placed_read.h"
#include "symbol/fixed_pattern.h"
#include "symbol/module_matrix.h"
#include "symbol/version_table.h"
#include "test_support.h"

namespace {

// The fit's working memory (as a read's passes have it).
GridState& GridWork() {
    static auto* work = new GridState();
    return *work;
}

using blackbox::FixtureMatrix;
using blackbox::TurnedImage;
using blackbox::TurnedOptions;

// The data the encoder was given for a fixture symbol.
std::vector<uint8_t> EncodedData(const std::string& name) {
    return blackbox::FixtureData(name);
}

int32_t VersionIndexOf(const blackbox::ModuleMatrix& m) {
    for (int32_t index = kFirstVersionIndex; index <= kLastVersionIndex; ++index) {
        if (VersionTable[index].moduleColumns == m.columns &&
            VersionTable[index].moduleRows == m.rows) {
            return index;
        }
    }
    return 0;
}

struct SlantCase {
    const char* name;
    double module;
    double degrees;
    double slant;
    int32_t side;           // 0 top, 1 right, 2 bottom, 3 left
    double shear = 0.0;     // modules a row, before the slant
    double tilt = 0.0;      // degrees the camera is tilted by, about an axis of
    double tiltAxis = 0.0;  // so many degrees from the rows
};

const SlantCase kCases[] = {
    {"s001_A_text", 4, 0, 0.20, 3},    {"z11_B_zint", 5, 200, 0.15, 0},
    {"s026_C_text", 3, 33, 0.18, 1},   {"s042_D_lower", 4, 90, 0.12, 2},
    {"s049_E_text", 4, 300, 0.20, 0},  {"z15_F_zint", 3, 135, 0.20, 3},
    {"s083_G_binary", 3, 15, 0.17, 1}, {"s085_H_text", 3, 250, 0.14, 2},
};

TurnedImage Draw(const blackbox::ModuleMatrix& matrix, const SlantCase& c) {
    TurnedOptions t;
    t.module = c.module;
    t.degrees = c.degrees;
    t.slant = c.slant;
    t.slantSide = c.side;
    t.shear = c.shear;
    t.tilt = c.tilt;
    t.tiltAxis = c.tiltAxis;
    t.phaseX = 0.27;
    t.phaseY = -0.31;
    return blackbox::RenderTurned(matrix, t);
}

// Point (s, t) of the unit square on the drawn quadrilateral.
void QuadPoint(const TurnedImage& d, double s, double t, double* x, double* y) {
    quadmap::Forward(quadmap::OfQuad(d.corners), s, t, x, y);
}

// The drawing's grey levels: a channel of its 24-bit pixels.
std::vector<uint8_t> GreyLevels(const blackbox::RenderedImage& image) {
    std::vector<uint8_t> levels(static_cast<size_t>(image.width) * image.height);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            levels[static_cast<size_t>(y) * image.width + x] =
                image.bits[static_cast<size_t>(y) * image.stride + 3 * x];
    return levels;
}

// The grid fitted from the drawing's first long bar samples every module as drawn, agrees
// with every fixed module and places the corners within a module.
void ExpectGridSamplesDrawing(const SlantCase& c) {
    {
        const blackbox::ModuleMatrix matrix = FixtureMatrix(c.name);
        const int32_t versionIndex = VersionIndexOf(matrix);
        ASSERT_NE(versionIndex, 0);
        const VersionInfo& version = VersionTable[versionIndex];
        const TurnedImage drawn = Draw(matrix, c);
        const blackbox::RenderedImage& image = drawn.image;
        const std::vector<uint8_t> levels = GreyLevels(image);
        const GreyPatch patch{levels.data(), image.width, image.height, image.width, 0, 0, false};
        // The seed: the first long bar, as a bar measure would give it.
        const double row = (CentreBarRow(version, 0) + 0.5) / version.moduleRows;
        double x0, y0, x1, y1, mx, my;
        QuadPoint(drawn, 0.0, row, &x0, &y0);
        QuadPoint(drawn, 1.0, row, &x1, &y1);
        QuadPoint(drawn, 0.5, row, &mx, &my);
        const GridSeed seed{mx, my, std::atan2(-(y1 - y0), x1 - x0) * 180 / 3.14159265358979,
                            std::hypot(x1 - x0, y1 - y0), c.module};

        GridSymbol found[kMaxGridCandidates];
        const int32_t count = LocateGridSymbols(GridWork(), patch, seed, found);
        ASSERT_GE(count, 1);
        EXPECT_EQ(found[0].versionIndex, versionIndex);
        ModuleMatrix sampled{};
        SampleGridSymbol(GridWork(), patch, &found[0], &sampled);
        ASSERT_EQ(sampled.columns, matrix.columns);
        ASSERT_EQ(sampled.rows, matrix.rows);
        int32_t wrong = 0;
        for (int32_t r = 0; r < matrix.rows; ++r)
            for (int32_t k = 0; k < matrix.columns; ++k)
                wrong += sampled.At(k, r) != matrix.At(k, r);
        EXPECT_EQ(wrong, 0);
        EXPECT_DOUBLE_EQ(found[0].fixedAgreement, 1.0);
        const double u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
        for (int32_t k = 0; k < 4; ++k) {
            double x, y;
            ASSERT_TRUE(MapProjective(found[0].map, u[k] * version.moduleColumns,
                                      v[k] * version.moduleRows, &x, &y));
            EXPECT_LE(std::hypot(x - drawn.corners[k][0], y - drawn.corners[k][1]), c.module)
                << "corner " << k;
        }
    }
}

TEST(SlantedSymbols, FittedGridSamplesASlantedMatrixModuleForModule) {
    for (const SlantCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectGridSamplesDrawing(c);
    }
}

// A camera tilted about an axis oblique to the rows shears the symbol as well: its sides cross
// the centre bars at other than a right angle, so that each bar's ends lie further along than
// the one's before, and the short bars seem set in by more than a module at one end and by
// less at the other (up to none).
TEST(SlantedSymbols, FittedGridSamplesAShearedMatrixModuleForModule) {
    const SlantCase cases[] = {
        {"s001_A_text", 4, 30, 0.0, 0, 0.45},    {"z11_B_zint", 5, 200, 0.15, 1, -0.4},
        {"s026_C_text", 4, 120, 0.2, 0, 0.4},    {"s042_D_lower", 4, 0, 0.0, 0, -0.45},
        {"s049_E_text", 4, 300, 0.2, 3, 0.4},    {"z15_F_zint", 4, 45, 0.25, 0, -0.35},
        {"s083_G_binary", 3, 15, 0.15, 1, 0.35}, {"s085_H_text", 3, 250, 0.1, 2, -0.3},
    };
    for (const SlantCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " shear " + std::to_string(c.shear));
        ExpectGridSamplesDrawing(c);
    }
}

// A camera tilted by 30 to 40 degrees (the far side 30 to 40 % smaller): across the rows the
// modules are foreshortened, the bars grow from one to the next toward the near side, and
// about an oblique axis their ends shift along them.
TEST(SlantedSymbols, FittedGridSamplesATiltedMatrixModuleForModule) {
    const SlantCase cases[] = {
        {"s001_A_text", 4, 20, 0, 0, 0, 38, 0},    {"z11_B_zint", 4, 200, 0, 0, 0, 35, 30},
        {"s026_C_text", 4, 120, 0, 0, 0, 40, 0},   {"s042_D_lower", 4, 0, 0, 0, 0, 40, 10},
        {"s049_E_text", 4, 300, 0, 0, 0, 36, 160}, {"z15_F_zint", 4, 45, 0, 0, 0, 40, 0},
        {"s083_G_binary", 3, 15, 0, 0, 0, 34, 20}, {"s085_H_text", 3, 250, 0, 0, 0, 32, 170},
        {"s049_E_text", 4, 80, 0, 0, 0, 40, 60},   {"z15_F_zint", 4, 135, 0, 0, 0, 35, 120},
    };
    for (const SlantCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " tilt " + std::to_string(c.tilt) + " about " +
                     std::to_string(c.tiltAxis));
        ExpectGridSamplesDrawing(c);
    }
}

// A seed that is no centre bar (a reference column, a bar of an empty page) fits no grid.
TEST(SlantedSymbols, ASeedOffThePatternFitsNoGrid) {
    const blackbox::ModuleMatrix matrix = FixtureMatrix("s049_E_text");
    TurnedOptions t;
    t.module = 4;
    const TurnedImage drawn = blackbox::RenderTurned(matrix, t);
    const blackbox::RenderedImage& image = drawn.image;
    const std::vector<uint8_t> levels = GreyLevels(image);
    const GreyPatch patch{levels.data(), image.width, image.height, image.width, 0, 0, false};
    GridSymbol found[kMaxGridCandidates];
    // The first reference column of the upper side, from the outer row down to the pattern.
    const double x = drawn.corners[0][0] + 4 * (4 + 0.5);
    const GridSeed column{x, drawn.corners[0][1] + 4 * 10.0, 90, 4 * 21.0, 4};
    EXPECT_EQ(LocateGridSymbols(GridWork(), patch, column, found), 0);
    std::vector<uint8_t> blank(levels.size(), 255);
    const GreyPatch empty{blank.data(), image.width, image.height, image.width, 0, 0, false};
    const GridSeed middle{image.width / 2.0, image.height / 2.0, 0, 200, 4};
    EXPECT_EQ(LocateGridSymbols(GridWork(), empty, middle, found), 0);
}

using placedread::Placed;
using placedread::ReadPlaced;

// Through the reader: the perspective pass alone reads each slanted symbol, reports itself and
// the symbol's outer corners within a module; every pass together reads it too.
TEST(SlantedSymbols, ReadReportsTheSlantedSymbolAndItsCorners) {
    for (const SlantCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const blackbox::ModuleMatrix matrix = FixtureMatrix(c.name);
        TurnedImage drawn = Draw(matrix, c);
        const std::vector<uint8_t> data = EncodedData(c.name);
        for (const uint32_t passes : {static_cast<uint32_t>(CODEONE_PASS_PERSPECTIVE),
                                      static_cast<uint32_t>(CODEONE_PASS_ALL)}) {
            int32_t status = 0;
            const std::vector<Placed> read = ReadPlaced(drawn.image.Describe(), passes, &status);
            EXPECT_EQ(status, CODEONE_STATUS_OK);
            ASSERT_EQ(read.size(), 1u) << "passes " << passes;
            EXPECT_EQ(read[0].data, data);
            if (passes == CODEONE_PASS_PERSPECTIVE) {
                EXPECT_EQ(read[0].pass, CODEONE_PASS_PERSPECTIVE);
            }
            if (read[0].pass & CODEONE_PASS_PERSPECTIVE) {
                for (int32_t k = 0; k < 4; ++k) {
                    EXPECT_LE(std::hypot(read[0].corners[2 * k] - drawn.corners[k][0],
                                         read[0].corners[2 * k + 1] - drawn.corners[k][1]),
                              c.module + 1.0)
                        << "corner " << k;
                }
            }
        }
    }
}

// A Gaussian blur of `sigma` pixels over the grey pixels of a 24-bit drawing.
void Blur(blackbox::RenderedImage& image, double sigma) {
    const int32_t radius = static_cast<int32_t>(std::ceil(3 * sigma));
    std::vector<double> kernel(2 * radius + 1);
    double total = 0;
    for (int32_t i = -radius; i <= radius; ++i)
        total += kernel[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& k : kernel)
        k /= total;
    const int32_t w = image.width, h = image.height;
    std::vector<double> grey(static_cast<size_t>(w) * h), pass(grey.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            grey[static_cast<size_t>(y) * w + x] =
                image.bits[static_cast<size_t>(y) * image.stride + 3 * x];
    for (int32_t axis = 0; axis < 2; ++axis) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                double sum = 0;
                for (int32_t i = -radius; i <= radius; ++i) {
                    const int32_t px = std::clamp(axis == 0 ? x + i : x, 0, w - 1);
                    const int32_t py = std::clamp(axis == 1 ? y + i : y, 0, h - 1);
                    sum += kernel[i + radius] * grey[static_cast<size_t>(py) * w + px];
                }
                pass[static_cast<size_t>(y) * w + x] = sum;
            }
        grey.swap(pass);
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* pixel = &image.bits[static_cast<size_t>(y) * image.stride + 3 * x];
            pixel[0] = pixel[1] = pixel[2] =
                static_cast<uint8_t>(std::lround(grey[static_cast<size_t>(y) * w + x]));
        }
}

// Modules of about 2 pixels under blur: each spreads into its neighbours, and the grid decides
// it against them.
TEST(SlantedSymbols, BlurredSmallModulesRead) {
    struct BlurCase {
        SlantCase drawing;
        double sigma;
    };
    // The first is read only when each module is decided against its neighbours.
    const BlurCase cases[] = {{{"z15_F_zint", 2.0, 147, 0.1, 2}, 0.8},
                              {{"s049_E_text", 2.2, 147, 0.1, 2}, 0.8},
                              {{"s083_G_binary", 2.5, 147, 0.1, 2}, 1.0}};
    for (const BlurCase& c : cases) {
        SCOPED_TRACE(c.drawing.name);
        TurnedImage drawn = Draw(FixtureMatrix(c.drawing.name), c.drawing);
        Blur(drawn.image, c.sigma);
        int32_t status = 0;
        const std::vector<Placed> read = ReadPlaced(
            drawn.image.Describe(), CODEONE_PASS_PERSPECTIVE | CODEONE_PASS_ROTATED, &status);
        EXPECT_EQ(status, CODEONE_STATUS_OK);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].data, EncodedData(c.drawing.name));
    }
}

// A symbol the plain scan reads at a slant, with some correction: the corners reported with the
// perspective pass are the fitted grid's, within a third of a module; the plain scan's own (a
// parallelogram) are further off.
TEST(SlantedSymbols, PlainReadsAtASlantGetTheGridsCorners) {
    const double degrees[] = {0, 90};
    for (const double d : degrees) {
        SCOPED_TRACE(d);
        TurnedOptions t;
        t.module = 5;
        t.degrees = d;
        t.slant = 0.05;
        t.slantSide = 1;
        const TurnedImage drawn = blackbox::RenderTurned(FixtureMatrix("s026_C_text"), t);
        auto worst = [&](const Placed& p) {
            double e = 0;
            for (int32_t k = 0; k < 4; ++k)
                e = std::max(e, std::hypot(p.corners[2 * k] - drawn.corners[k][0],
                                           p.corners[2 * k + 1] - drawn.corners[k][1]));
            return e / t.module;
        };
        int32_t status = 0;
        TurnedImage copy = drawn;
        const std::vector<Placed> plain =
            ReadPlaced(copy.image.Describe(), CODEONE_PASS_ROTATED, &status);
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_EQ(plain[0].pass, 0);
        EXPECT_GT(worst(plain[0]), 0.5);
        copy = drawn;
        const std::vector<Placed> fitted =
            ReadPlaced(copy.image.Describe(), CODEONE_PASS_ALL, &status);
        ASSERT_EQ(fitted.size(), 1u);
        EXPECT_EQ(fitted[0].pass, 0);  // still the plain scan's read
        EXPECT_EQ(fitted[0].data, plain[0].data);
        EXPECT_EQ(std::vector<int32_t>(fitted[0].box, fitted[0].box + 4),
                  std::vector<int32_t>(plain[0].box, plain[0].box + 4));
        EXPECT_LE(worst(fitted[0]), 0.34);
    }
}

// A wash of mid grey (a glare's edge, a faded spot) over a block of modules: the grid samples
// more wrong codewords there than the checks correct as errors, but those modules lie nearest
// their thresholds and their codewords, taken as erasures, correct; the read gives the data.
TEST(SlantedSymbols, WashedOutModulesCorrectAsErasures) {
    const SlantCase c{"s026_C_text", 4, 33, 0.18, 1};
    const blackbox::ModuleMatrix matrix = FixtureMatrix(c.name);
    const int32_t versionIndex = VersionIndexOf(matrix);
    const VersionInfo& version = VersionTable[versionIndex];
    TurnedImage drawn = Draw(matrix, c);
    blackbox::RenderedImage& image = drawn.image;
    // Modules of rows [1, 6) and columns [6, 24) washed to grey 128 with noise of +-24.
    uint32_t noise = 12345;
    for (int32_t row = 1; row < 6; ++row) {
        for (int32_t column = 6; column < 24; ++column) {
            for (int32_t a = 0; a < 12; ++a) {
                for (int32_t b = 0; b < 12; ++b) {
                    double x, y;
                    QuadPoint(drawn, (column + (a + 0.5) / 12) / matrix.columns,
                              (row + (b + 0.5) / 12) / matrix.rows, &x, &y);
                    const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
                    if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
                    noise = noise * 1103515245u + 12345u;
                    const uint8_t level = static_cast<uint8_t>(104 + (noise >> 16) % 49);
                    uint8_t* pixel = &image.bits[static_cast<size_t>(py) * image.stride + 3 * px];
                    pixel[0] = pixel[1] = pixel[2] = level;
                }
            }
        }
    }
    // The grid as the perspective pass fits it from the first long bar.
    const std::vector<uint8_t> levels = GreyLevels(image);
    const GreyPatch patch{levels.data(), image.width, image.height, image.width, 0, 0, false};
    const double barRow = (CentreBarRow(version, 0) + 0.5) / version.moduleRows;
    double x0, y0, x1, y1, mx, my;
    QuadPoint(drawn, 0.0, barRow, &x0, &y0);
    QuadPoint(drawn, 1.0, barRow, &x1, &y1);
    QuadPoint(drawn, 0.5, barRow, &mx, &my);
    const GridSeed seed{mx, my, std::atan2(-(y1 - y0), x1 - x0) * 180 / 3.14159265358979,
                        std::hypot(x1 - x0, y1 - y0), c.module};
    GridSymbol found[kMaxGridCandidates];
    ASSERT_GE(LocateGridSymbols(GridWork(), patch, seed, found), 1);
    ASSERT_EQ(found[0].versionIndex, versionIndex);
    auto sampled = std::make_unique<ModuleMatrix>();
    auto sent = std::make_unique<ModuleMatrix>();
    SampleGridSymbol(GridWork(), patch, &found[0], sampled.get());
    sent->columns = matrix.columns;
    sent->rows = matrix.rows;
    for (int32_t r = 0; r < matrix.rows; ++r)
        for (int32_t k = 0; k < matrix.columns; ++k)
            sent->modules[r * matrix.columns + k] = static_cast<uint8_t>(matrix.At(k, r));
    uint8_t got[kCodewordBufferSize], expected[kCodewordBufferSize];
    MatrixCodewords(*sampled, versionIndex, got);
    MatrixCodewords(*sent, versionIndex, expected);
    int32_t wrong = 0;
    for (int32_t q = 0; q < kCodewordBufferSize; ++q)
        wrong += got[q] != expected[q];
    // More than the t = 13 errors the checks correct, fewer than the 22 erasures they take.
    EXPECT_GT(wrong, version.eccCodewords / 2);
    EXPECT_LE(wrong, version.eccCodewords - 4);
    int32_t status = 0;
    const std::vector<Placed> read =
        ReadPlaced(image.Describe(), CODEONE_PASS_PERSPECTIVE, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].data, EncodedData(c.name));
}

}  // namespace
