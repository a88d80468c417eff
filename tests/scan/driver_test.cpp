// The scan driver: the candidate run test, the passes over the region and what a read does
// with each located symbol (report, erase, scan the same line again).
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "scan/scan_driver.h"
#include "test_support.h"

namespace {

using blackbox::ModuleMatrix;
using blackbox::ReadSymbol;

const std::filesystem::path kMatrices =
    std::filesystem::path(CODEONE_TEST_DATA_DIR) / "images" / "matrices";

ModuleMatrix Matrix(const std::string& name) {
    ModuleMatrix matrix;
    std::string error;
    EXPECT_TRUE(blackbox::LoadPlainPbm((kMatrices / (name + ".pbm")).string(), &matrix, &error))
        << error;
    return matrix;
}

// A light page of raw pixels (8 bits: 0 black, 255 white; 1 bit: a set bit dark) onto which
// symbols are drawn module by module.
struct Page {
    int32_t width, height, stride;
    int16_t bitsPerPixel;
    std::vector<uint8_t> bits;

    Page(int32_t w, int32_t h, int16_t bpp)
        : width(w),
          height(h),
          stride(bpp == 1 ? (w + 7) / 8 : w),
          bitsPerPixel(bpp),
          bits(static_cast<size_t>(stride) * h, bpp == 1 ? 0 : 255) {}

    void Set(int32_t x, int32_t y, bool dark) {
        uint8_t* row = bits.data() + static_cast<size_t>(y) * stride;
        if (bitsPerPixel == 8) {
            row[x] = dark ? 0 : 255;
        } else if (dark) {
            row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        } else {
            row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80 >> (x % 8)));
        }
    }
    bool Dark(int32_t x, int32_t y) const {
        const uint8_t* row = bits.data() + static_cast<size_t>(y) * stride;
        return bitsPerPixel == 8 ? row[x] < 128 : (row[x / 8] >> (7 - x % 8)) & 1;
    }
    // Draws the matrix upright with its top-left module at (left, top), or turned a quarter
    // (`across`: module (c, r) at column r, row c of the page, the centre bars across the rows).
    void Draw(const ModuleMatrix& matrix, int32_t left, int32_t top, int32_t moduleSize,
              bool across = false) {
        for (int32_t r = 0; r < matrix.rows; ++r)
            for (int32_t c = 0; c < matrix.columns; ++c)
                for (int32_t dy = 0; dy < moduleSize; ++dy)
                    for (int32_t dx = 0; dx < moduleSize; ++dx)
                        Set(left + (across ? r : c) * moduleSize + dx,
                            top + (across ? c : r) * moduleSize + dy, matrix.At(c, r) != 0);
    }
    CodeOneImage Describe() {
        return testsupport::RawImage(bits, width, height, stride, uint16_t(bitsPerPixel));
    }
};

// Reads the page with `options` and returns the symbols read.
std::vector<ReadSymbol> Read(Page& page, CodeOneReadOptions options, int32_t* status) {
    CodeOneImage image = page.Describe();
    *status = TeqCodeOneRead(&image, &options);
    std::vector<ReadSymbol> read = blackbox::CollectResults(options);
    testsupport::ReleaseResults(options);
    return read;
}

CodeOneReadOptions AllSymbols() {
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.maxSymbols = 100;
    return options;
}

struct RunCase {
    int32_t r1, r2, r3, r4, r5;
    bool candidate;
};

TEST(ScanDriver, CandidateRunsMatchTheBarWithinAFifthOrWithDarkGain) {
    const RunCase cases[] = {
        {10, 10, 10, 10, 10, true},
        {8, 8, 10, 12, 8, true},  // m = 2 at r3 = 10
        {7, 10, 10, 10, 10, false},
        {10, 7, 10, 10, 10, false},  // r1, r2 beyond m
        {10, 10, 10, 13, 10, false},
        {10, 10, 10, 10, 7, false},  // r4, r5 beyond m
        {40, 10, 10, 10, 99, true},  // outer runs may be longer
        {6, 6, 7, 8, 6, true},
        {6, 5, 7, 8, 6, false},  // r3 = 7: m = 1
        {2, 2, 3, 4, 2, true},
        {2, 1, 3, 3, 2, false},  // r3 = 3: m = 1
        {10, 10, 13, 16, 10, true},
        {10, 10, 13, 17, 10, false},  // r3 = 13: m = 3
        {2, 2, 2, 2, 2, false},
        {9, 9, 2, 2, 9, false},  // r3 = 2 never
        // Dark gain: tested again with a pixel moved from each dark run to each light run.
        {4, 3, 4, 2, 8, true},
        {24, 2, 4, 3, 4, true},  // 3.3 pixels a module
        {5, 2, 5, 3, 5, true},
        {10, 6, 10, 6, 10, true},  // gaps 2 and 3; gaps 6
        {10, 5, 10, 5, 10, false},
        {10, 7, 10, 10, 10, false},  // too short, or unequal
        {3, 1, 3, 1, 3, false},
        {2, 3, 4, 2, 4, false},  // bar then below 3; r1
    };
    for (const RunCase& c : cases) {
        const int32_t list[] = {0,
                                100,
                                100 + c.r1,
                                100 + c.r1 + c.r2,
                                100 + c.r1 + c.r2 + c.r3,
                                100 + c.r1 + c.r2 + c.r3 + c.r4,
                                100 + c.r1 + c.r2 + c.r3 + c.r4 + c.r5};
        const CandidateRuns runs = RunsAt(list, 1);
        EXPECT_EQ(runs.r3, c.r3);
        EXPECT_EQ(runs.r5, c.r5);
        EXPECT_EQ(IsCandidate(runs), c.candidate)
            << c.r1 << " " << c.r2 << " " << c.r3 << " " << c.r4 << " " << c.r5;
    }
}

TEST(ScanDriver, SearchMaskWithoutRunTestsReadsNothing) {
    Page page(300, 200, 8);
    page.Draw(Matrix("s026_C_text"), 60, 40, 4);
    CodeOneReadOptions options = AllSymbols();
    int32_t status = 0;
    EXPECT_EQ(Read(page, options, &status).size(), 1u);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    options.searchMask = 2;
    EXPECT_TRUE(Read(page, options, &status).empty());
    EXPECT_EQ(status, CODEONE_STATUS_NOT_FOUND);
}

TEST(ScanDriver, MaxSymbolsStopsAfterTheFirstSymbol) {
    Page page(500, 200, 8);
    page.Draw(Matrix("s001_A_text"), 30, 40, 4);
    page.Draw(Matrix("s014_B_text"), 300, 40, 4);
    CodeOneReadOptions options = AllSymbols();
    int32_t status = 0;
    EXPECT_EQ(Read(page, options, &status).size(), 2u);
    options.maxSymbols = 1;
    std::vector<ReadSymbol> read = Read(page, options, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    // The column pass meets the left symbol first.
    EXPECT_EQ(read[0].versionIndex, 3);
}

// Two symbols one above the other in a strip 5 pixels wide: only the strip's first column is
// scanned and rows that short are never tested, so the column scan must run again after the
// first symbol to find the second.
TEST(ScanDriver, TwoSymbolsOnOneColumnAreBothRead) {
    Page page(200, 400, 8);
    page.Draw(Matrix("s001_A_text"), 40, 30, 4);
    page.Draw(Matrix("s026_C_text"), 30, 200, 4);
    CodeOneReadOptions options = AllSymbols();
    options.regionLeft = 70;
    options.regionTop = 0;
    options.regionWidth = 5;
    options.regionHeight = 400;
    int32_t status = 0;
    std::vector<ReadSymbol> read = Read(page, options, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 2u);
    std::vector<int32_t> versions = {read[0].versionIndex, read[1].versionIndex};
    std::sort(versions.begin(), versions.end());
    EXPECT_EQ(versions, (std::vector<int32_t>{3, 5}));
}

// A region away from the image's corner finds the symbol at its true place in the image.
TEST(ScanDriver, RegionAwayFromTheCornerReportsImageCoordinates) {
    const ModuleMatrix matrix = Matrix("s026_C_text");
    Page page(600, 500, 8);
    page.Draw(matrix, 333, 257, 4);
    CodeOneReadOptions options = AllSymbols();
    options.regionLeft = 301;
    options.regionTop = 203;
    options.regionWidth = 250;
    options.regionHeight = 220;
    int32_t status = 0;
    std::vector<ReadSymbol> read = Read(page, options, &status);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_NEAR(read[0].box[0], 333, 4);
    EXPECT_NEAR(read[0].box[1], 257, 4);
    EXPECT_NEAR(read[0].box[2], matrix.columns * 4, 4);
    EXPECT_NEAR(read[0].box[3], matrix.rows * 4, 4);
}

// A symbol whose codewords cannot be corrected leaves no record and is not painted over (a
// pattern found in another symbol's data would paint over that symbol); the scan goes on to
// the next symbol. Reading in place shows only the read symbol's erasure in the caller's bits.
TEST(ScanDriver, UnreadableSymbolIsSkippedUnpainted) {
    ModuleMatrix damaged = Matrix("s001_A_text");
    for (int32_t r = 0; r < 4; ++r)  // the top data rows: more codewords than RS can repair
        for (int32_t c = 0; c < damaged.columns; ++c)
            damaged.modules[r * damaged.columns + c] ^= 1;
    Page page(400, 200, 8);
    page.Draw(damaged, 30, 40, 4);
    page.Draw(Matrix("s014_B_text"), 220, 40, 4);
    const std::vector<uint8_t> original = page.bits;

    CodeOneReadOptions options = AllSymbols();
    int32_t status = 0;
    std::vector<ReadSymbol> read = Read(page, options, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].versionIndex, 4);
    EXPECT_EQ(page.bits, original);  // the working copy took the erasures

    auto darkIn = [&page](int32_t left, int32_t top, int32_t width, int32_t height) {
        int32_t dark = 0;
        for (int32_t y = top; y < top + height; ++y)
            for (int32_t x = left; x < left + width; ++x)
                dark += page.Dark(x, y);
        return dark;
    };
    const int32_t damagedBefore = darkIn(30, 40, damaged.columns * 4, damaged.rows * 4);
    const int32_t readBefore = darkIn(220, 40, 22 * 4, 22 * 4);
    options.optionFlags |= CODEONE_OPTION_IN_PLACE;
    read = Read(page, options, &status);
    ASSERT_EQ(read.size(), 1u);
    // The read symbol is painted light (up to the edge rows the corners fall short of), the
    // unreadable one is left as it was; nothing is read any more.
    EXPECT_LT(darkIn(220, 40, 22 * 4, 22 * 4), readBefore / 10);
    EXPECT_EQ(darkIn(30, 40, damaged.columns * 4, damaged.rows * 4), damagedBefore);
    EXPECT_TRUE(Read(page, options, &status).empty());
    EXPECT_EQ(status, CODEONE_STATUS_NOT_FOUND);
}

// A pattern located on a scanned line that does not read leaves the line's other candidates
// to test: the one scanned row crosses an unreadable symbol first, then a readable one, and the
// scan goes on along the row to read the second.
TEST(ScanDriver, CandidatesAfterAnUnreadSymbolOnTheSameLineAreTested) {
    ModuleMatrix damaged = Matrix("s001_A_text");
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < damaged.columns; ++c)
            damaged.modules[r * damaged.columns + c] ^= 1;
    const ModuleMatrix good = Matrix("s014_B_text");
    constexpr int32_t kModule = 4;
    constexpr int32_t kMiddle = 100;  // the row through the middle of both symbols
    Page page(400, 200, 8);
    page.Draw(damaged, 30, kMiddle - damaged.columns / 2 * kModule, kModule, true);
    page.Draw(good, 220, kMiddle - good.columns / 2 * kModule, kModule, true);

    CodeOneReadOptions options = AllSymbols();
    options.regionLeft = 0;
    options.regionTop = kMiddle;
    options.regionWidth = 400;
    options.regionHeight = 5;  // one scanned row; the columns are too short for a candidate
    int32_t status = 0;
    std::vector<ReadSymbol> read = Read(page, options, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].versionIndex, 4);
    EXPECT_NEAR(read[0].box[0], 220, 8);
}

TEST(ScanDriver, SymbolOnAHugeOneBitPageReads) {
    Page page(10000, 10000, 1);
    page.Draw(Matrix("s026_C_text"), 6543, 7321, 5);
    int32_t status = 0;
    std::vector<ReadSymbol> read = Read(page, AllSymbols(), &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].versionIndex, 5);
}

// Rows of alternating pixels across a page 20000 pixels wide hold more transitions than the
// line list: the list is closed at its capacity and the symbol elsewhere still reads.
TEST(ScanDriver, LinesWithMoreTransitionsThanTheListHoldsAreSafe) {
    Page page(20000, 400, 1);
    for (int32_t y = 0; y < 120; ++y)
        for (size_t i = 0; i < static_cast<size_t>(page.stride); ++i)
            page.bits[static_cast<size_t>(y) * page.stride + i] = 0xAA;
    page.Draw(Matrix("s026_C_text"), 15000, 200, 4);
    int32_t status = 0;
    std::vector<ReadSymbol> read = Read(page, AllSymbols(), &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].versionIndex, 5);
}

// Columns are scanned at regionLeft, regionLeft + 10, ... inside the region only. A symbol whose
// left edge lies 12 pixels into the region is crossed by the column at regionLeft + 20, which a
// region 21 pixels wide scans and one 20 pixels wide does not (its rows are too short to test).
TEST(ScanDriver, ColumnsAreScannedEveryTenPixelsInsideTheRegion) {
    Page page(300, 200, 8);
    page.Draw(Matrix("s026_C_text"), 112, 40, 4);
    CodeOneReadOptions options = AllSymbols();
    options.regionLeft = 100;
    options.regionTop = 0;
    options.regionHeight = 200;
    const std::pair<int32_t, size_t> cases[] = {{21, 1}, {25, 1}, {20, 0}, {12, 0}, {5, 0}};
    for (const auto& [width, symbols] : cases) {
        options.regionWidth = width;
        int32_t status = 0;
        EXPECT_EQ(Read(page, options, &status).size(), symbols) << "region width " << width;
    }
}

}  // namespace
