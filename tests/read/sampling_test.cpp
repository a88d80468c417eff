// Module decisions along a line and their packing into the codeword buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "read/sampling.h"
#include "state/reader_state.h"
#include "symbol/version_table.h"
#include "trace_picture.h"

namespace {

std::unique_ptr<ReaderState> NewState(float pitch, int32_t halfModule, int32_t versionIndex) {
    auto state = std::make_unique<ReaderState>();
    *state = ReaderState{};
    state->locate.modulePitch = pitch;
    state->locate.halfModule = halfModule;
    state->locate.versionIndex = versionIndex;
    return state;
}

// The walk of a line sampled with the state's pitch and half module. Its cursor starts out
// wrong: the walk must not trust it at module 0.
ModuleWalk WalkOf(const ReaderState& state) {
    return {state.locate.modulePitch, state.locate.halfModule, -99};
}

// The transition list of a line of pixels (1 dark): 0, the run starts, four closing entries.
std::vector<int32_t> ListOf(const std::vector<int>& pixels) {
    std::vector<int32_t> list{0};
    int colour = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != colour) {
            list.push_back(static_cast<int32_t>(i));
            colour = pixels[i];
        }
    }
    for (int i = 0; i < 4; ++i)
        list.push_back(static_cast<int32_t>(pixels.size()));
    return list;
}

// Pixels of a line whose module cells of `pitch` whole pixels take the given module values.
std::vector<int> LineOfModules(const std::vector<int>& modules, int pitch) {
    std::vector<int> pixels;
    for (int m : modules)
        pixels.insert(pixels.end(), pitch, m);
    return pixels;
}

// The simple form: dark pixels of the cell inside the line, against halfModule.
int SimpleModuleIsDark(const std::vector<int>& pixels, int32_t k, float pitch, int32_t half) {
    double p = pitch;
    int32_t b = static_cast<int32_t>(k * p);
    int32_t c = static_cast<int32_t>(k * p + p);
    if (c == b) c = b + 1;
    int32_t dark = 0;
    for (int32_t x = b; x < c && x < static_cast<int32_t>(pixels.size()); ++x)
        dark += pixels[x];
    return dark >= half ? 1 : 0;
}

TEST(ModuleIsDark, CellOfThreePixelsNeedsTwoDark) {
    // Every pattern of a three-pixel cell, one cell each.
    std::vector<int> pixels;
    for (int pattern = 0; pattern < 8; ++pattern) {
        for (int bit = 2; bit >= 0; --bit)
            pixels.push_back((pattern >> bit) & 1);
    }
    std::vector<int32_t> list = ListOf(pixels);
    auto state = NewState(3.0f, 2, 3);
    ModuleWalk walk = WalkOf(*state);
    for (int k = 0; k < 8; ++k) {
        int darkPixels = __builtin_popcount(k);
        EXPECT_EQ(ModuleIsDark(walk, list.data(), k, static_cast<int32_t>(list.size())),
                  darkPixels >= 2 ? 1 : 0)
            << "cell pattern " << k;
    }
}

TEST(ModuleIsDark, PitchBelowOneGivesEveryCellOnePixel) {
    const std::vector<int> pixels = {1, 0, 0, 1, 1, 0, 1};
    std::vector<int32_t> list = ListOf(pixels);
    auto state = NewState(0.5f, 1, 3);
    ModuleWalk walk = WalkOf(*state);
    for (int k = 0; k < 14; ++k) {
        // Cell k is pixel k / 2: b = trunc(k / 2), c = b + 1 whenever the sum truncates to b.
        EXPECT_EQ(ModuleIsDark(walk, list.data(), k, static_cast<int32_t>(list.size())),
                  pixels[k / 2])
            << k;
    }
}

TEST(ModuleIsDark, EmptyListReadsLight) {
    std::vector<int32_t> list(16, 0);
    auto state = NewState(3.0f, 2, 3);
    ModuleWalk walk = WalkOf(*state);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(ModuleIsDark(walk, list.data(), k, 0), 0) << k;
}

// The last cell reaches past the trace's end; positions past it add nothing.
TEST(ModuleIsDark, PositionsPastTheTraceAreNotCounted) {
    // 10 pixels, pitch 11/3: cells [0,3) [3,7) [7,11), halfModule 2.
    auto state = NewState(11.0f / 3.0f, 2, 3);
    ModuleWalk walk = WalkOf(*state);
    std::vector<int> onlyLastDark(10, 0);
    onlyLastDark[9] = 1;
    std::vector<int32_t> list = ListOf(onlyLastDark);
    int32_t count = static_cast<int32_t>(list.size());
    EXPECT_EQ(ModuleIsDark(walk, list.data(), 0, count), 0);
    EXPECT_EQ(ModuleIsDark(walk, list.data(), 2, count), 0);
    std::vector<int> lastTwoDark(10, 0);
    lastTwoDark[8] = lastTwoDark[9] = 1;
    list = ListOf(lastTwoDark);
    EXPECT_EQ(ModuleIsDark(walk, list.data(), 0, count), 0);
    EXPECT_EQ(ModuleIsDark(walk, list.data(), 2, count), 1);
}

// The forward walk over the list, with modules skipped as at the gaps of a row, decides every
// module as a plain count of the dark pixels of its cell does.
TEST(ModuleIsDark, ForwardWalkEqualsPixelCount) {
    std::mt19937 random(1234);
    for (int trial = 0; trial < 3000; ++trial) {
        int32_t length = 1 + static_cast<int32_t>(random() % 300);
        std::vector<int> pixels(length);
        int colour = static_cast<int>(random() % 2);
        int32_t runLeft = 0;
        int32_t maxRun = 1 + static_cast<int32_t>(random() % 12);
        for (int32_t x = 0; x < length; ++x) {
            if (runLeft == 0) {
                colour ^= 1;
                runLeft = 1 + static_cast<int32_t>(random() % maxRun);
            }
            pixels[x] = colour;
            --runLeft;
        }
        std::vector<int32_t> list = ListOf(pixels);
        int32_t modules = 1 + static_cast<int32_t>(random() % 140);
        // The pitch of a line of `length + 1` positions over `modules` columns, as the corners
        // give it, or an arbitrary one.
        float pitch = trial % 2 == 0 ? static_cast<float>(length + 1) / modules
                                     : 0.2f + static_cast<float>(random() % 1000) / 80.0f;
        int32_t half = static_cast<int32_t>((static_cast<double>(pitch) + 1.0) * 0.5);
        if (half < 1) half = 1;
        auto state = NewState(pitch, half, 3);
        ModuleWalk walk = WalkOf(*state);
        for (int32_t k = 0; k < modules; ++k) {
            if (k > 0 && random() % 4 == 0) continue;  // a skipped gap column
            ASSERT_EQ(ModuleIsDark(walk, list.data(), k, static_cast<int32_t>(list.size())),
                      SimpleModuleIsDark(pixels, k, pitch, half))
                << "trial " << trial << " module " << k << " pitch " << pitch;
        }
    }
}

// Module values of a line: a fixed pseudo-random pattern per column.
std::vector<int> ColumnPattern(int32_t columns, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int> modules(columns);
    for (int& m : modules)
        m = static_cast<int>(random() % 2);
    return modules;
}

// Packs the modules of `columns` four to a nibble, most significant first.
std::vector<uint8_t> Nibbles(const std::vector<int>& modules, const std::vector<int>& columns) {
    std::vector<uint8_t> nibbles;
    for (size_t i = 0; i < columns.size(); i += 4) {
        uint8_t n = 0;
        for (size_t j = 0; j < 4; ++j)
            n = static_cast<uint8_t>(n << 1 | modules[columns[i + j]]);
        nibbles.push_back(n);
    }
    return nibbles;
}

std::vector<int> Range(int first, int last) {
    std::vector<int> r;
    for (int c = first; c <= last; ++c)
        r.push_back(c);
    return r;
}

std::vector<int> Concat(std::vector<std::vector<int>> parts) {
    std::vector<int> r;
    for (auto& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// Samples a line of data row `row` into the state's matrix (every module of its row) and adds
// the codeword bits the version's layout takes from it to codewordBuffer.
void PackLine(ReaderState& state, int32_t row, const std::vector<int>& pixels, SymbolSide side) {
    const VersionInfo& version = VersionTable[state.locate.versionIndex];
    ASSERT_EQ(side, row < version.upperDataRows ? SymbolSide::kUpper : SymbolSide::kLower);
    std::vector<int32_t> list = ListOf(pixels);
    ModuleMatrix& matrix = state.read.moduleMatrix;
    matrix.columns = version.moduleColumns;
    matrix.rows = version.moduleRows;
    std::memset(matrix.modules, 0, sizeof matrix.modules);
    uint8_t* modules =
        matrix.modules + MatrixRowOfDataRow(state.locate.versionIndex, row) * matrix.columns;
    ModuleWalk walk = WalkOf(state);
    for (int32_t k = 0; k < matrix.columns; ++k)
        modules[k] = static_cast<uint8_t>(
            ModuleIsDark(walk, list.data(), k, static_cast<int32_t>(list.size())));
    uint8_t codewords[kCodewordBufferSize];
    MatrixCodewords(matrix, state.locate.versionIndex, codewords);
    for (int32_t i = 0; i < kCodewordBufferSize; ++i)
        state.read.codewordBuffer[i] |= codewords[i];
}

// Version A: the first upper line (row 4) fills the high halves of bytes 8 to 11 from columns
// 0-3, 6-9, 10-13, 14-17; the first lower line (row 5) their low halves from columns 0-3, 4-7,
// 8-11, 14-17.
TEST(MatrixCodewords, VersionAFirstUpperAndLowerLines) {
    auto state = NewState(3.0f, 2, 3);
    std::vector<int> upper = ColumnPattern(18, 7), lower = ColumnPattern(18, 8);
    PackLine(*state, 4, LineOfModules(upper, 3), SymbolSide::kUpper);
    PackLine(*state, 5, LineOfModules(lower, 3), SymbolSide::kLower);
    std::vector<uint8_t> high = Nibbles(upper, Concat({Range(0, 3), Range(6, 17)}));
    std::vector<uint8_t> low = Nibbles(lower, Concat({Range(0, 11), Range(14, 17)}));
    for (int i = 0; i < kCodewordBufferSize; ++i) {
        uint8_t expected = 0;
        if (i >= 8 && i < 12) expected = static_cast<uint8_t>(high[i - 8] << 4 | low[i - 8]);
        ASSERT_EQ(state->read.codewordBuffer[i], expected) << "byte " << i;
    }
}

// In version D a half codeword takes modules from both sides of a gap: the fifth half of a row
// holds columns 18, 19, 22 and 23; the gap columns 20 and 21 are not read.
TEST(MatrixCodewords, HalfCodewordSpansAGap) {
    auto state = NewState(2.0f, 1, 6);
    std::vector<int> modules(42, 0);
    modules[18] = modules[22] = 1;
    modules[20] = modules[21] = 1;
    PackLine(*state, 0, LineOfModules(modules, 2), SymbolSide::kUpper);
    for (int i = 0; i < kCodewordBufferSize; ++i) {
        ASSERT_EQ(state->read.codewordBuffer[i], i == 4 ? 0xA0 : 0) << "byte " << i;
    }
}

// An all-light line sets no bit (and clears none); an all-dark one sets every bit of its halves,
// 4 * codewordsPerRowPair modules on either side of every version: the first row pair (upper
// side) and the last (lower side).
TEST(MatrixCodewords, AllLightAndAllDarkLines) {
    for (int32_t v = 3; v <= 10; ++v) {
        const VersionInfo& version = VersionTable[v];
        auto state = NewState(2.0f, 1, v);
        std::memset(state->read.codewordBuffer, 0x5A, sizeof state->read.codewordBuffer);
        std::vector<int> light(2 * version.moduleColumns, 0);
        PackLine(*state, version.dataRows - 1, light, SymbolSide::kLower);
        for (int i = 0; i < kCodewordBufferSize; ++i)
            ASSERT_EQ(state->read.codewordBuffer[i], 0x5A);

        std::vector<int> dark(2 * version.moduleColumns, 1);
        const int32_t n = version.codewordsPerRowPair;
        struct Pair {
            int32_t firstRow;
            SymbolSide side;
        } pairs[] = {{0, SymbolSide::kUpper}, {version.dataRows - 2, SymbolSide::kLower}};
        for (const Pair& pair : pairs) {
            std::memset(state->read.codewordBuffer, 0, sizeof state->read.codewordBuffer);
            const int32_t first = n * (pair.firstRow / 2);
            PackLine(*state, pair.firstRow, dark, pair.side);
            for (int i = 0; i < kCodewordBufferSize; ++i) {
                ASSERT_EQ(state->read.codewordBuffer[i], i >= first && i < first + n ? 0xF0 : 0)
                    << v << " " << i;
            }
            PackLine(*state, pair.firstRow + 1, dark, pair.side);
            for (int i = 0; i < kCodewordBufferSize; ++i) {
                ASSERT_EQ(state->read.codewordBuffer[i], i >= first && i < first + n ? 0xFF : 0)
                    << v << " " << i;
            }
        }
    }
}

// Version H: all 136 rows dark fill 2040 bytes; the last 8 of the buffer stay 0.
TEST(MatrixCodewords, VersionHFillsAllButTheLastEightBytes) {
    const VersionInfo& h = VersionTable[10];
    auto state = NewState(1.0f, 1, 10);
    std::vector<int> dark(h.moduleColumns, 1);
    for (int32_t row = 0; row < h.dataRows; ++row) {
        bool upper = row < h.upperDataRows;
        PackLine(*state, row, dark, upper ? SymbolSide::kUpper : SymbolSide::kLower);
    }
    for (int i = 0; i < kCodewordBufferSize; ++i) {
        ASSERT_EQ(state->read.codewordBuffer[i], i < 2040 ? 0xFF : 0) << "byte " << i;
    }
}

// Each line lies the nearest whole number of steps from its base line: version A, upper row
// pitch 3.364, so the five upper lines lie 6.73, 10.09, 13.46, 16.82 and 20.18 steps above
// the centre edge at row 40, that is at rows 33, 30, 27, 23 and 20 (truncated offsets would
// give 34 and 24 for the first and the fourth). Only rows 33 and 23 are dark.
TEST(SampleSide, LinesLieAtTheNearestStep) {
    tracetest::Picture picture = tracetest::PictureOf(60, 60, {{10, 33, 28, 34}, {10, 23, 28, 24}});
    for (const tracetest::Format& format : tracetest::kFormats) {
        tracetest::Image image = tracetest::MakeImage(picture, format);
        ReaderState& state = *image.state;
        state.locate.versionIndex = 3;
        state.locate.modulePitch = 1.0f;
        state.locate.halfModule = 1;
        state.locate.corners[0] = {10, 40};
        state.locate.corners[1] = {28, 40};  // the trace stops short of its end point
        state.locate.corners[4] = {10, 45};
        state.locate.corners[5] = {28, 45};
        state.locate.upperRefs[0] = {10, 20, 10, 40, 1, 20};
        state.locate.lowerRefs[0] = {10, 60, 10, 45, 1, 15};
        state.locate.upperRowPitch = 3.364f;
        state.locate.lowerRowPitch = 3.0f;
        SampleModules(ViewOf(state), LocatedSymbolOf(state.locate), state.read);
        // Row 4 (the line next to the centre pattern) fills the high halves of bytes 8 to 11,
        // row 1 the low halves of bytes 0 to 3.
        const uint8_t expected[12] = {0x0F, 0x0F, 0x0F, 0x0F, 0, 0, 0, 0, 0xF0, 0xF0, 0xF0, 0xF0};
        for (int32_t i = 0; i < 12; ++i) {
            EXPECT_EQ(state.read.codewordBuffer[i], expected[i])
                << "byte " << i << ", " << format.bitsPerPixel << " bits";
        }
        for (int32_t i = 12; i < 40; ++i)
            EXPECT_EQ(state.read.codewordBuffer[i], 0) << "byte " << i;
    }
}

// A codeword's least value is that of its modules: with one module's value lower than all
// others, the codewords of that least value are exactly those that flipping the module changes
// (one data codeword, none for a module of the fixed patterns), on random matrices of every
// version.
TEST(MatrixCodewords, LeastValuesFollowTheModulesOfEachCodeword) {
    std::mt19937 random(31);
    auto matrix = std::make_unique<ModuleMatrix>();
    std::vector<float> values(kMaxModuleRows * kMaxModuleColumns);
    uint8_t before[kCodewordBufferSize], after[kCodewordBufferSize];
    float least[kCodewordBufferSize];
    const auto finite = [&] {
        return std::count_if(least, least + kCodewordBufferSize,
                             [](float v) { return std::isfinite(v); });
    };
    for (int32_t v = kFirstVersionIndex; v <= kLastVersionIndex; ++v) {
        const VersionInfo& version = VersionTable[v];
        matrix->columns = version.moduleColumns;
        matrix->rows = version.moduleRows;
        const int32_t modules = matrix->columns * matrix->rows;
        for (int32_t i = 0; i < modules; ++i)
            matrix->modules[i] = static_cast<uint8_t>(random() % 2);
        MatrixCodewords(*matrix, v, before);
        int32_t dataModules = 0;
        for (int32_t trial = 0; trial < 200; ++trial) {
            const int32_t i = static_cast<int32_t>(random() % static_cast<uint32_t>(modules));
            std::fill(values.begin(), values.end(), 1.0f);
            values[static_cast<size_t>(i)] = 0.25f;
            MatrixCodewordLeast(values.data(), matrix->columns, matrix->rows, v, least);
            matrix->modules[i] ^= 1;
            MatrixCodewords(*matrix, v, after);
            matrix->modules[i] ^= 1;
            int32_t lowest = 0;
            for (int32_t q = 0; q < kCodewordBufferSize; ++q) {
                ASSERT_EQ(least[q] == 0.25f, before[q] != after[q])
                    << "version " << v << " module " << i << " codeword " << q;
                lowest += least[q] == 0.25f;
            }
            ASSERT_LE(lowest, 1);
            dataModules += lowest;
        }
        EXPECT_GT(dataModules, 100) << "version " << v;  // most modules are data modules
        // Every codeword has modules; values of other dimensions than the version's give none.
        std::fill(values.begin(), values.end(), 0.5f);
        MatrixCodewordLeast(values.data(), matrix->columns, matrix->rows, v, least);
        EXPECT_EQ(finite(), TotalCodewords(version));
        MatrixCodewordLeast(values.data(), matrix->columns + 1, matrix->rows, v, least);
        EXPECT_EQ(finite(), 0);
    }
}

}  // namespace
