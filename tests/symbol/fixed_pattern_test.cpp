// The fixed modules of each version against every fixture matrix: a module said to be fixed
// is the same in every symbol, and the pattern holds what a reader measures against.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "blackbox/images.h"
#include "symbol/fixed_pattern.h"
#include "symbol/version_table.h"

namespace {

const std::filesystem::path kMatrices =
    std::filesystem::path(CODEONE_TEST_DATA_DIR) / "images" / "matrices";

int32_t VersionIndexOfSize(int32_t columns, int32_t rows) {
    for (int32_t index = kFirstVersionIndex; index <= kLastVersionIndex; ++index) {
        if (VersionTable[index].moduleColumns == columns && VersionTable[index].moduleRows == rows)
            return index;
    }
    return 0;
}

TEST(FixedPattern, EveryFixedModuleOfEveryFixtureMatrixAgrees) {
    int32_t seen[kVersionCount] = {};
    for (const auto& entry : std::filesystem::directory_iterator(kMatrices)) {
        blackbox::ModuleMatrix matrix;
        std::string error;
        ASSERT_TRUE(blackbox::LoadPlainPbm(entry.path().string(), &matrix, &error)) << error;
        const int32_t index = VersionIndexOfSize(matrix.columns, matrix.rows);
        ASSERT_NE(index, 0) << entry.path();
        ++seen[index];
        const VersionInfo& version = VersionTable[index];
        for (int32_t row = 0; row < matrix.rows; ++row) {
            for (int32_t column = 0; column < matrix.columns; ++column) {
                const int32_t fixed = FixedModule(version, column, row);
                if (fixed == kDataModule) continue;
                ASSERT_EQ(matrix.At(column, row), fixed)
                    << entry.path().filename() << " column " << column << " row " << row;
            }
        }
    }
    for (int32_t index = kFirstVersionIndex; index <= kLastVersionIndex; ++index)
        EXPECT_GT(seen[index], 0) << "no fixture matrix of version index " << index;
}

// Every module the data layout uses is a data module of the pattern and the other way round:
// the pattern leaves out no fixed module and claims none that carries data.
TEST(FixedPattern, DataModulesAreExactlyTheLayoutsDataColumns) {
    for (int32_t index = kFirstVersionIndex; index <= kLastVersionIndex; ++index) {
        const VersionInfo& version = VersionTable[index];
        for (int32_t row = 0; row < version.moduleRows; ++row) {
            const bool centre = row >= CentreFirstRow(version) && row < CentreEndRow(version);
            const SymbolSide side =
                row < CentreFirstRow(version) ? SymbolSide::kUpper : SymbolSide::kLower;
            for (int32_t column = 0; column < version.moduleColumns; ++column) {
                const bool data = !centre && IsDataColumn(version, side, column);
                EXPECT_EQ(FixedModule(version, column, row) == kDataModule, data)
                    << "version index " << index << " column " << column << " row " << row;
            }
        }
    }
}

TEST(FixedPattern, CentreBarsAndGaps) {
    const VersionInfo& a = VersionTable[3];
    int32_t gaps[kMaxGaps];
    ASSERT_EQ(GapColumnsOf(a, SymbolSide::kUpper, gaps), 1);
    EXPECT_EQ(gaps[0], 4);
    ASSERT_EQ(GapColumnsOf(a, SymbolSide::kLower, gaps), 1);
    EXPECT_EQ(gaps[0], 12);
    const VersionInfo& h = VersionTable[10];
    ASSERT_EQ(GapColumnsOf(h, SymbolSide::kUpper, gaps), 7);
    EXPECT_EQ(gaps[6], 126);
    EXPECT_EQ(CentreBarRow(h, 0), 69);
    EXPECT_EQ(CentreBarRow(h, 5), 79);
    EXPECT_EQ(FixedModule(h, 0, CentreBarRow(h, 3)), kLightModule);  // a short bar
    EXPECT_EQ(FixedModule(h, 0, CentreBarRow(h, 2)), kDarkModule);   // the last long bar
}

}  // namespace
