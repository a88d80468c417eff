// The black-box suite's own machinery: matrix rendering, BMP loading, expected-result files,
// the result comparison and the codeword difference.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blackbox/codeword_diff.h"
#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "symbol/version_table.h"

namespace {

using namespace blackbox;
using blackbox::ModuleMatrix;

const std::string kImages = std::string(CODEONE_TEST_DATA_DIR) + "/images/";

ModuleMatrix LoadMatrix(const std::string& name) {
    ModuleMatrix matrix;
    std::string error;
    EXPECT_TRUE(LoadPlainPbm(kImages + "matrices/" + name + ".pbm", &matrix, &error)) << error;
    return matrix;
}

TEST(PlainPbm, ParsesModulesAndComments) {
    ModuleMatrix m;
    std::string error;
    ASSERT_TRUE(ParsePlainPbm("P1\n# a comment\n3 2\n1 0 1\n0 1 1\n", &m, &error)) << error;
    EXPECT_EQ(m.columns, 3);
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.modules, (std::vector<uint8_t>{1, 0, 1, 0, 1, 1}));
    EXPECT_FALSE(ParsePlainPbm("P1\n3 2\n1 0 1\n0 1\n", &m, &error));
    EXPECT_FALSE(ParsePlainPbm("P4\n3 2\n", &m, &error));
}

// Upright rendering: every pixel of every format reads back as the module it lies in, the
// quiet zone and offsets light, and the padding bytes of a row untouched.
TEST(RenderMatrix, PixelsReadBackAsTheMatrix) {
    ModuleMatrix matrix = LoadMatrix("s001_A_text");
    ASSERT_EQ(matrix.columns, 18);
    struct Form {
        int16_t bitsPerPixel;
        uint8_t bitOrder, zeroIsDark;
    };
    const Form forms[] = {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1},
                          {4, 0, 0}, {4, 1, 0}, {8, 0, 0}, {24, 0, 0}};
    for (const Form& f : forms) {
        for (int32_t size : {1, 3}) {
            RenderOptions render;
            render.moduleSize = size;
            render.bitsPerPixel = f.bitsPerPixel;
            render.bitOrder = f.bitOrder;
            render.zeroIsDark = f.zeroIsDark;
            render.quietZone = 2;
            render.offsetX = 5;
            render.offsetY = 3;
            render.strideSlack = 2;
            RenderedImage image = RenderMatrix(matrix, render);
            ASSERT_EQ(image.width, 5 + (18 + 4) * size);
            ASSERT_EQ(image.height, 3 + (16 + 4) * size);
            EXPECT_EQ(image.box[0], 5 + 2 * size);
            EXPECT_EQ(image.box[1], 3 + 2 * size);
            EXPECT_EQ(image.box[2], 18 * size);
            EXPECT_EQ(image.box[3], 16 * size);
            for (int32_t y = 0; y < image.height; ++y) {
                for (int32_t x = 0; x < image.width; ++x) {
                    int32_t c = (x - image.box[0]) / size, r = (y - image.box[1]) / size;
                    bool inside = x >= image.box[0] && y >= image.box[1] && c < 18 && r < 16;
                    int32_t expected = inside ? matrix.At(c, r) : 0;
                    ASSERT_EQ(RenderedPixelIsDark(image, x, y), expected)
                        << f.bitsPerPixel << " bits " << int{f.bitOrder} << int{f.zeroIsDark}
                        << " size " << size << " at " << x << "," << y;
                }
            }
            // The slack at the end of each row keeps the light fill.
            uint8_t light = f.bitsPerPixel == 1 && f.zeroIsDark == 0 ? 0x00 : 0xFF;
            for (int32_t y = 0; y < image.height; ++y) {
                ASSERT_EQ(image.bits[y * image.stride + image.stride - 1], light);
            }
            CodeOneImage d = image.Describe();
            EXPECT_EQ(d.bytesPerRow, image.stride);
            EXPECT_EQ(d.bitsPerPixel, f.bitsPerPixel);
            EXPECT_EQ(d.zeroIsDark, f.zeroIsDark);
            EXPECT_EQ(d.bitOrder, f.bitOrder);
        }
    }
}

// Rotation is clockwise: a mark at the matrix's top-left goes to the top-right at 90 degrees,
// and the module to its right goes below it.
TEST(RenderMatrix, RotationsAreClockwise) {
    ModuleMatrix m;
    m.columns = 4;
    m.rows = 3;
    m.modules.assign(12, 0);
    m.modules[0] = m.modules[1] = 1;  // (0, 0) and (1, 0)
    struct Case {
        int32_t rotation;
        int32_t columns, rows;  // of the turned symbol
        int32_t firstC, firstR, secondC, secondR;
    };
    const Case cases[] = {{0, 4, 3, 0, 0, 1, 0},
                          {90, 3, 4, 2, 0, 2, 1},
                          {180, 4, 3, 3, 2, 2, 2},
                          {270, 3, 4, 0, 3, 0, 2}};
    for (const Case& c : cases) {
        RenderOptions render;
        render.moduleSize = 2;
        render.quietZone = 1;
        render.rotation = c.rotation;
        render.bitsPerPixel = 8;
        RenderedImage image = RenderMatrix(m, render);
        ASSERT_EQ(image.box[2], c.columns * 2) << c.rotation;
        ASSERT_EQ(image.box[3], c.rows * 2) << c.rotation;
        int32_t dark = 0;
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x)
                dark += RenderedPixelIsDark(image, x, y);
        }
        EXPECT_EQ(dark, 2 * 4) << c.rotation;
        auto moduleDark = [&](int32_t col, int32_t row) {
            return RenderedPixelIsDark(image, image.box[0] + 2 * col + 1, image.box[1] + 2 * row);
        };
        EXPECT_EQ(moduleDark(c.firstC, c.firstR), 1) << c.rotation;
        EXPECT_EQ(moduleDark(c.secondC, c.secondR), 1) << c.rotation;
    }
}

// Fractional pitch: the pixels of a row of modules dark, light, dark, light at 3.3 pixels a
// module. Without dark gain a pixel shows the module over its centre; with it, every module
// that covers part of it, so the dark runs take the pixels the light module shares with them.
TEST(RenderMatrix, FractionalPitchPlacesModuleEdges) {
    ModuleMatrix m;
    m.columns = 4;
    m.rows = 1;
    m.modules = {1, 0, 1, 0};
    struct Case {
        bool darkGain;
        double phase;
        const char* row;  // the symbol's pixels, '#' dark
    };
    const Case cases[] = {
        {false, 0.0, "###....###...."},  // edges at 3.3, 6.6, 9.9: centres decide
        {true, 0.0, "####..####...."},   // pixels 3 and 9 are shared with a dark module
        {false, 0.5, "####...###...."},  // edges at 0.5, 3.8, 7.1, 10.4, 13.7
        {true, 0.5, "####...####..."},
    };
    for (const Case& c : cases) {
        RenderOptions render;
        render.modulePitch = 3.3;
        render.phase = c.phase;
        render.darkGain = c.darkGain;
        render.quietZone = 0;
        render.bitsPerPixel = 8;
        RenderedImage image = RenderMatrix(m, render);
        std::string row;
        for (int32_t x = 0; x < image.width; ++x)
            row += RenderedPixelIsDark(image, x, 0) ? '#' : '.';
        EXPECT_EQ(row, c.row) << c.darkGain << " phase " << c.phase;
        EXPECT_EQ(image.box[2], image.width);
    }
}

// Each BMP form: the pixels decoded from the file equal the symbol's matrix at 4 pixels a
// module inside its truth box, and are light around it.
TEST(BmpLoader, FixturesDecodeToTheirMatrices) {
    const char* files[] = {
        "s001_A_text_bmp1_m4",   "s003_A_upper_bmp1core_m4", "s004_A_upper_bmp4_m4",
        "s005_A_lower_bmp8_m4",  "s006_A_lower_bmp8td_m4",   "s009_A_edi_bmp8core_m4",
        "s007_A_digit_bmp24_m4", "s008_A_digit_bmp24td_m4",  "z17_H_zint_bmp1w_m4"};
    for (const char* file : files) {
        BmpFile bmp;
        ExpectedImage expected;
        std::string error;
        ASSERT_TRUE(LoadBmp(kImages + file + ".bmp", &bmp, &error)) << file << ": " << error;
        ASSERT_TRUE(LoadExpected(kImages + file + ".txt", &expected, &error)) << error;
        ASSERT_EQ(expected.symbols.size(), 1u);
        const ExpectedSymbol& s = expected.symbols[0];
        ASSERT_TRUE(s.hasBox);
        ModuleMatrix matrix = LoadMatrix(s.name);
        ASSERT_EQ(s.box[2], 4 * matrix.columns) << file;
        ASSERT_EQ(s.box[3], 4 * matrix.rows) << file;
        EXPECT_EQ(bmp.topDown, std::string(file).find("td_") != std::string::npos) << file;
        EXPECT_EQ(bmp.coreHeader, std::string(file).find("core") != std::string::npos) << file;
        int32_t mismatches = 0;
        for (int32_t y = 0; y < bmp.height; ++y) {
            for (int32_t x = 0; x < bmp.width; ++x) {
                int32_t c = (x - s.box[0]) / 4, r = (y - s.box[1]) / 4;
                bool inside =
                    x >= s.box[0] && y >= s.box[1] && c < matrix.columns && r < matrix.rows;
                mismatches += BmpPixelIsDark(bmp, x, y) != (inside ? matrix.At(c, r) : 0);
            }
        }
        EXPECT_EQ(mismatches, 0) << file;
    }
}

TEST(BmpLoader, RefusesBrokenFiles) {
    BmpFile bmp;
    std::string error;
    ASSERT_TRUE(LoadBmp(kImages + "s001_A_text_bmp1_m4.bmp", &bmp, &error)) << error;
    std::vector<uint8_t> truncated(bmp.bytes.begin(), bmp.bytes.end() - 1);
    EXPECT_FALSE(ParseBmp(truncated, &bmp, &error));
    std::vector<uint8_t> unsigned_(bmp.bytes);
    unsigned_[0] = 'X';
    EXPECT_FALSE(ParseBmp(unsigned_, &bmp, &error));
    std::vector<uint8_t> sixteen(bmp.bytes);
    sixteen[28] = 16;
    EXPECT_FALSE(ParseBmp(sixteen, &bmp, &error));
    EXPECT_FALSE(LoadBmp(kImages + "no_such_file.bmp", &bmp, &error));
}

TEST(ExpectedFile, ParsesSymbolsAndRefusesBadLines) {
    ExpectedImage image;
    std::string error;
    ASSERT_TRUE(
        ParseExpected("tags multi format:bmp1 module:3\n"
                      "symbol version=C header=513 data=41ff box=1,2,30,40 name=x "
                      "codewords=00ab\n"
                      "symbol version=H header=0 data= box=none\n",
                      &image, &error))
        << error;
    EXPECT_TRUE(image.HasTag("multi"));
    EXPECT_FALSE(image.HasTag("upright"));
    EXPECT_EQ(image.ModuleSize(), 3.0);
    ASSERT_EQ(image.symbols.size(), 2u);
    EXPECT_EQ(image.symbols[0].versionIndex, 5);
    EXPECT_EQ(image.symbols[0].header, 513);
    EXPECT_EQ(image.symbols[0].data, (std::vector<uint8_t>{0x41, 0xFF}));
    EXPECT_TRUE(image.symbols[0].hasBox);
    EXPECT_EQ(image.symbols[0].box[3], 40);
    EXPECT_EQ(image.symbols[0].codewords, (std::vector<uint8_t>{0x00, 0xAB}));
    EXPECT_EQ(image.symbols[1].versionIndex, 10);
    EXPECT_TRUE(image.symbols[1].data.empty());
    EXPECT_FALSE(image.symbols[1].hasBox);

    EXPECT_FALSE(ParseExpected("symbol version=J data=00\n", &image, &error));
    EXPECT_FALSE(ParseExpected("symbol version=A data=0\n", &image, &error));
    EXPECT_FALSE(ParseExpected("symbol version=A\n", &image, &error));
    EXPECT_FALSE(ParseExpected("symbol version=A data=00 colour=red\n", &image, &error));
    EXPECT_FALSE(ParseExpected("picture x\n", &image, &error));
}

// An expected or a read symbol with the three compared fields.
template <typename Symbol>
Symbol Make(int32_t versionIndex, int32_t header, std::vector<uint8_t> data) {
    Symbol s;
    s.versionIndex = versionIndex;
    s.header = header;
    s.data = std::move(data);
    return s;
}
const auto Expect = Make<ExpectedSymbol>;
const auto Read = Make<ReadSymbol>;

TEST(CompareSymbols, AnyOrderExactFieldsNothingExtra) {
    std::vector<ExpectedSymbol> expected = {Expect(3, 0, {1, 2}), Expect(7, 513, {3}),
                                            Expect(3, 0, {1, 2})};
    EXPECT_EQ(CompareSymbols(expected, {Read(3, 0, {1, 2}), Read(3, 0, {1, 2}), Read(7, 513, {3})}),
              "");
    // One of the two equal symbols read once only.
    EXPECT_EQ(CompareSymbols(expected, {Read(3, 0, {1, 2}), Read(7, 513, {3})}),
              "missing: version A header 0 data 0102\n");
    EXPECT_EQ(CompareSymbols(expected, {Read(3, 0, {1, 2}), Read(3, 0, {1, 2}), Read(7, 513, {3}),
                                        Read(4, 0, {})}),
              "unexpected: version B header 0 data \n");
    // Wrong version, header or data: the expected symbol is missing and the read one extra.
    for (const ReadSymbol& wrong : {Read(8, 513, {3}), Read(7, 0, {3}), Read(7, 513, {4})}) {
        std::string report = CompareSymbols({Expect(7, 513, {3})}, {wrong});
        EXPECT_NE(report.find("missing: version E header 513 data 03"), std::string::npos);
        EXPECT_NE(report.find("unexpected:"), std::string::npos);
    }
}

TEST(CollectResults, WalksTheRecordsOfAResultBlock) {
    // Two records as the result list lays them out: fixed fields, data, then zero bytes.
    alignas(4) uint8_t block[2 * 64] = {};
    auto put = [&](int offset, uint8_t version, int32_t header, std::vector<uint8_t> data) {
        CodeOneResult* r = reinterpret_cast<CodeOneResult*>(block + offset);
        r->versionIndex = version;
        r->headerValue = header;
        r->dataLength = static_cast<int32_t>(data.size());
        r->boxLeft = offset;
        r->recordSize = 64;
        std::memcpy(r->data, data.data(), data.size());
    };
    put(0, 3, 0, {0x41, 0x42});
    put(64, 10, 7, {0x43});
    CodeOneReadOptions options{};
    options.resultCount = 2;
    options.resultPointer = block;
    std::vector<ReadSymbol> read = CollectResults(options);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].versionIndex, 3);
    EXPECT_EQ(read[0].data, (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(read[1].versionIndex, 10);
    EXPECT_EQ(read[1].header, 7);
    EXPECT_EQ(read[1].box[0], 64);
    options.resultCount = 0;
    EXPECT_TRUE(CollectResults(options).empty());
}

// Flips the sampled bit of data module m in row r, as module sampling lays them out.
void FlipModule(std::vector<uint8_t>& buffer, int32_t versionIndex, int32_t r, int32_t m) {
    const VersionInfo& v = VersionTable[versionIndex];
    int32_t c = v.codewordsPerRowPair * (r / 2) + m / 4;
    buffer[c] ^= static_cast<uint8_t>(1 << ((r % 2 == 0 ? 7 : 3) - m % 4));
}

TEST(CodewordDifference, ShowsColumnsRowsAndScatteredModules) {
    std::vector<uint8_t> truth;
    ASSERT_TRUE(ParseHex("5a4d3c63818181818181c731790bb4cc1898e6d2", &truth));
    std::vector<uint8_t> buffer(2048, 0);
    std::copy(truth.begin(), truth.end(), buffer.begin());

    CodewordDifference same = CompareCodewords(3, buffer.data(), 2048, truth);
    EXPECT_EQ(same.codewords, 20);
    EXPECT_EQ(same.differing, 0);
    EXPECT_EQ(same.modules, 0);
    EXPECT_EQ(DescribeCodewordDifference(same), "0 of 20 codewords differ, 0 data modules\n");

    // Data column 5 wrong in all ten rows.
    std::vector<uint8_t> column = buffer;
    for (int32_t r = 0; r < 10; ++r)
        FlipModule(column, 3, r, 5);
    CodewordDifference d = CompareCodewords(3, column.data(), 2048, truth);
    EXPECT_EQ(d.modules, 10);
    EXPECT_EQ(d.differing, 5);  // both rows of a pair share the codeword
    ASSERT_EQ(d.rows.size(), 10u);
    for (const std::string& row : d.rows)
        EXPECT_EQ(row, ".....X..........");
    std::string text = DescribeCodewordDifference(d);
    EXPECT_NE(text.find("whole columns: 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("whole rows:\n"), std::string::npos) << text;

    // Row 7 wrong throughout, and one scattered module; a stray byte past the codewords.
    std::vector<uint8_t> row = buffer;
    for (int32_t m = 0; m < 16; ++m)
        FlipModule(row, 3, 7, m);
    FlipModule(row, 3, 2, 9);
    row[30] = 1;
    d = CompareCodewords(3, row.data(), 2048, truth);
    EXPECT_EQ(d.rows[7], std::string(16, 'X'));
    EXPECT_EQ(d.rows[2], ".........X......");
    EXPECT_EQ(d.rowCounts[7], 16);
    EXPECT_EQ(d.columnCounts[9], 2);
    EXPECT_EQ(d.tailBytes, 1);
    text = DescribeCodewordDifference(d);
    EXPECT_NE(text.find("whole rows: 7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1 bytes past the codewords are set"), std::string::npos) << text;
    EXPECT_NE(text.find("  7 XXXXXXXXXXXXXXXX\n"), std::string::npos) << text;
}

}  // namespace
