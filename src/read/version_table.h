// TEMPORARY: a private copy of the version constants, only until the version table of the
// codeword work is merged; that one replaces this file. Same names: VersionTable, indexed by
// versionIndex 0..10, one VersionTableRow of int32 columns per index.
#pragma once

#include <cstdint>

struct VersionTableRow {
    int32_t moduleColumns;        // module columns; modules along the centre edge
    int32_t moduleRows;           // module rows of the whole symbol
    int32_t upperFirstRun;        // upper rows: data modules before the first gap
    int32_t upperRun;             // upper rows: data modules between two gaps
    int32_t lowerFirstRun;        // lower rows: data modules before the first gap
    int32_t lowerRun;             // lower rows: data modules between two gaps
    int32_t upperDataRows;        // module rows between centre pattern and upper edge
    int32_t lowerDataRows;        // the same on the lower side
    int32_t dataRows;             // module rows outside the centre pattern
    int32_t codewordsPerRowPair;  // codewords filled by one pair of sampled rows
    int32_t centreRows;           // module rows of the centre pattern
    int32_t gapColumns;           // module columns skipped at each gap of a row
    int32_t eccCodewords;         // error-correction codewords
    int32_t dataCodewords;        // data codewords
    int32_t rsConfig;             // Reed-Solomon configuration number
};

inline constexpr int32_t kVersionCount = 11;  // indices 0..10; 3..10 are versions A..H

inline constexpr VersionTableRow VersionTable[kVersionCount] = {
    {},
    {},
    {},
    {18, 16, 4, 12, 12, 4, 5, 5, 10, 4, 6, 2, 10, 10, 1},            // A
    {22, 22, 4, 16, 16, 4, 7, 7, 14, 5, 8, 2, 16, 19, 2},            // B
    {32, 28, 4, 20, 4, 20, 10, 10, 20, 7, 8, 2, 26, 44, 3},          // C
    {42, 40, 4, 14, 4, 14, 15, 15, 30, 9, 10, 2, 44, 91, 4},         // D
    {54, 52, 4, 20, 4, 20, 21, 21, 42, 12, 10, 2, 70, 182, 5},       // E
    {76, 70, 4, 20, 4, 20, 30, 30, 60, 17, 10, 2, 140, 370, 6},      // F
    {98, 104, 6, 19, 6, 19, 46, 46, 92, 22, 12, 2, 280, 732, 7},     // G
    {134, 148, 6, 18, 6, 18, 68, 68, 136, 30, 12, 2, 560, 1480, 8},  // H
};
