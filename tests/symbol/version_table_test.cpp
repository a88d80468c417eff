// The layout of the data columns per version and side, and the table's lookup helpers.
#include <gtest/gtest.h>

#include <string>

#include "symbol/version_table.h"

namespace {

// Data columns of a row as inclusive ranges, e.g. "0-3 6-17".
std::string DataColumnRanges(const VersionInfo& version, SymbolSide side) {
    std::string text;
    int32_t column = 0;
    while (column < version.moduleColumns) {
        if (!IsDataColumn(version, side, column)) {
            ++column;
            continue;
        }
        // For version index 3 on the upper side, columns 0 to 3 are data and the inner loop stops
        // at 4, giving "0-3"; columns 4 and 5 are skipped, and the next run gives "6-17".
        int32_t first = column;
        while (column < version.moduleColumns && IsDataColumn(version, side, column))
            ++column;
        if (!text.empty()) text += ' ';
        text += std::to_string(first) + '-' + std::to_string(column - 1);
    }
    return text;
}

// One row of the layout table: an index into VersionTable and the ranges expected above and below
// the centre.
struct LayoutCase {
    int32_t versionIndex;
    const char* upper;
    const char* lower;
};

TEST(ReadVersionTable, DataColumnsOfEverySide) {
    const LayoutCase cases[] = {
        {3, "0-3 6-17", "0-11 14-17"},
        {4, "0-3 6-21", "0-15 18-21"},
        {5, "0-3 6-25 28-31", "0-3 6-25 28-31"},
        {6, "0-3 6-19 22-35 38-41", "0-3 6-19 22-35 38-41"},
        {7, "0-3 6-25 28-47 50-53", "0-3 6-25 28-47 50-53"},
        {8, "0-3 6-25 28-47 50-69 72-75", "0-3 6-25 28-47 50-69 72-75"},
        {9, "0-5 8-26 29-47 50-68 71-89 92-97", "0-5 8-26 29-47 50-68 71-89 92-97"},
        {10, "0-5 8-25 28-45 48-65 68-85 88-105 108-125 128-133",
         "0-5 8-25 28-45 48-65 68-85 88-105 108-125 128-133"},
    };
    for (const LayoutCase& c : cases) {
        const VersionInfo& version = VersionTable[c.versionIndex];
        EXPECT_EQ(DataColumnRanges(version, SymbolSide::kUpper), c.upper) << c.versionIndex;
        EXPECT_EQ(DataColumnRanges(version, SymbolSide::kLower), c.lower) << c.versionIndex;
        // A codeword takes four modules in each row of its pair: index 3 has 4 + 12 = 16 data
        // modules, so 4 codewords.
        EXPECT_EQ(RowDataModules(version, SymbolSide::kUpper), 4 * version.codewordsPerRowPair);
    }
}

TEST(ReadVersionTable, OnlyVersionsAToHAreReadable) {
    // Both ends lie one outside the table, so entries are indexed only after a range check.
    for (int32_t index = -1; index <= kVersionCount; ++index) {
        bool readable = index >= 3 && index <= 10;
        EXPECT_EQ(IsReadableVersion(index), readable) << index;
        if (readable) {
            // Runs from 1 at index 3 to 8 at index 10.
            EXPECT_EQ(VersionTable[index].rsConfig, index - 2);
        } else if (index >= 0 && index < kVersionCount) {
            EXPECT_EQ(VersionTable[index].moduleColumns, 0);
        }
    }
    // 8 blocks of 255 codewords.
    EXPECT_EQ(TotalCodewords(VersionTable[10]), 2040);
    // The last data column here is 17; columns past either edge must give false.
    EXPECT_FALSE(IsDataColumn(VersionTable[3], SymbolSide::kUpper, 18));
    EXPECT_FALSE(IsDataColumn(VersionTable[3], SymbolSide::kUpper, -1));
}

}  // namespace
