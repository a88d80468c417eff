// Constants of the Code One versions A to H: the module grid, the layout of the data modules
// in a row, and the codeword counts and Reed-Solomon configuration.
#pragma once

#include <cstdint>

#include "state/read_state.h"

struct VersionInfo {
    int32_t moduleColumns;        // module columns; modules along the centre edge
    int32_t moduleRows;           // module rows of the whole symbol
    int32_t upperFirstRun;        // upper side: data modules from the row start to the first gap
    int32_t upperRun;             // upper side: data modules between two gaps
    int32_t lowerFirstRun;        // the same for the lower side
    int32_t lowerRun;             //
    int32_t upperDataRows;        // module rows between the centre pattern and the upper edge
    int32_t lowerDataRows;        // the same on the lower side
    int32_t dataRows;             // module rows outside the centre pattern
    int32_t codewordsPerRowPair;  // codewords filled by one upper and one lower row
    int32_t centreRows;           // module rows of the centre pattern
    int32_t gapColumns;           // columns skipped at each gap of a row
    int32_t eccCodewords;         // error-correction codewords
    int32_t dataCodewords;        // data codewords
    int32_t rsConfig;             // Reed-Solomon configuration, 1..8
    int32_t longBars;             // centre pattern: long bars (along the whole symbol)
    int32_t shortBars;            // centre pattern: short bars
    int32_t referenceBars;        // reference bars on each side of the centre pattern
    int32_t referenceBlocks;      // blocks of 11 modules along each reference bar
    int32_t upperReach;           // modules from the centre edge to the upper far ends
    int32_t lowerReach;           // the same on the lower side
    int32_t lowerStartShift;      // bar widths the lower side's search starts further out
};

inline constexpr int32_t kVersionCount = 11;
inline constexpr int32_t kFirstVersionIndex = 3;  // version A
inline constexpr int32_t kLastVersionIndex = 10;  // version H

// Indexed by versionIndex; rows 0 to 2 are unused and all zero.
inline constexpr VersionInfo VersionTable[kVersionCount] = {
    {},
    {},
    {},
    {18, 16, 4, 12, 12, 4, 5, 5, 10, 4, 6, 2, 10, 10, 1, 1, 2, 1, 1, 5, 2, 0},            // A
    {22, 22, 4, 16, 16, 4, 7, 7, 14, 5, 8, 2, 16, 19, 2, 1, 3, 1, 1, 7, 3, 1},            // B
    {32, 28, 4, 20, 4, 20, 10, 10, 20, 7, 8, 2, 26, 44, 3, 2, 2, 2, 1, 10, 4, 0},         // C
    {42, 40, 4, 14, 4, 14, 15, 15, 30, 9, 10, 2, 44, 91, 4, 1, 4, 3, 2, 3, 6, 0},         // D
    {54, 52, 4, 20, 4, 20, 21, 21, 42, 12, 10, 2, 70, 182, 5, 2, 3, 3, 2, 9, 6, 0},       // E
    {76, 70, 4, 20, 4, 20, 30, 30, 60, 17, 10, 2, 140, 370, 6, 3, 2, 4, 3, 6, 6, 0},      // F
    {98, 104, 6, 19, 6, 19, 46, 46, 92, 22, 12, 2, 280, 732, 7, 2, 4, 5, 4, 10, 5, 3},    // G
    {134, 148, 6, 18, 6, 18, 68, 68, 136, 30, 12, 2, 560, 1480, 8, 3, 3, 7, 6, 8, 5, 3},  // H
};

// True for the indices of versions A..H, the only rows with content.
constexpr bool IsReadableVersion(int32_t versionIndex) {
    return versionIndex >= kFirstVersionIndex && versionIndex <= kLastVersionIndex;
}

// All codewords of a version: data then error correction.
constexpr int32_t TotalCodewords(const VersionInfo& version) {
    return version.dataCodewords + version.eccCodewords;
}

// The two sides of a symbol: upper (the long centre bars) and lower.
enum class SymbolSide { kUpper, kLower };

constexpr int32_t FirstRun(const VersionInfo& version, SymbolSide side) {
    return side == SymbolSide::kUpper ? version.upperFirstRun : version.lowerFirstRun;
}

constexpr int32_t Run(const VersionInfo& version, SymbolSide side) {
    return side == SymbolSide::kUpper ? version.upperRun : version.lowerRun;
}

// The data columns of a row come in stretches: FirstRun columns from column 0, then after
// every gap of gapColumns a stretch of Run columns; the stretch that would pass moduleColumns
// is cut at it. A stretch is the half-open column range [begin, end).
struct ColumnStretch {
    int32_t begin;
    int32_t end;
};

constexpr ColumnStretch FirstDataStretch(const VersionInfo& version, SymbolSide side) {
    const int32_t end = FirstRun(version, side);
    return {0, end < version.moduleColumns ? end : version.moduleColumns};
}

// The stretch after `previous`; its begin is moduleColumns or more after the last.
constexpr ColumnStretch NextDataStretch(const VersionInfo& version, SymbolSide side,
                                        ColumnStretch previous) {
    const int32_t run = Run(version, side);
    if (run <= 0) return {version.moduleColumns, version.moduleColumns};
    const int32_t begin = previous.end + version.gapColumns;
    const int32_t end = begin + run;
    return {begin, end < version.moduleColumns ? end : version.moduleColumns};
}

// Whether module column `column` of a row on `side` carries data.
constexpr bool IsDataColumn(const VersionInfo& version, SymbolSide side, int32_t column) {
    if (column < 0 || column >= version.moduleColumns) return false;
    for (ColumnStretch s = FirstDataStretch(version, side); s.begin < version.moduleColumns;
         s = NextDataStretch(version, side, s)) {
        if (column < s.begin) return false;
        if (column < s.end) return true;
    }
    return false;
}

// Number of data modules in a row of `side`, counted by IsDataColumn.
constexpr int32_t RowDataModules(const VersionInfo& version, SymbolSide side) {
    int32_t count = 0;
    for (int32_t column = 0; column < version.moduleColumns; ++column) {
        if (IsDataColumn(version, side, column)) ++count;
    }
    return count;
}

// The table's invariants, checked for every version A..H.
constexpr bool VersionRowIsConsistent(const VersionInfo& version) {
    return version.upperDataRows == version.lowerDataRows &&
           version.dataRows == 2 * version.upperDataRows &&
           version.dataRows == version.moduleRows - version.centreRows &&
           RowDataModules(version, SymbolSide::kUpper) == 4 * version.codewordsPerRowPair &&
           RowDataModules(version, SymbolSide::kLower) == 4 * version.codewordsPerRowPair &&
           version.codewordsPerRowPair * version.dataRows / 2 == TotalCodewords(version) &&
           TotalCodewords(version) <= kCodewordBufferSize &&
           version.upperReach + 12 * (version.referenceBlocks - 1) == version.upperDataRows;
}

constexpr bool VersionTableIsConsistent() {
    constexpr int32_t kTotals[kVersionCount] = {0, 0, 0, 20, 35, 70, 135, 252, 510, 1012, 2040};
    for (int32_t index = 0; index < kVersionCount; ++index) {
        const VersionInfo& version = VersionTable[index];
        if (!IsReadableVersion(index)) {
            if (version.moduleColumns != 0 || version.rsConfig != 0 ||
                TotalCodewords(version) != 0) {
                return false;
            }
            continue;
        }
        if (!VersionRowIsConsistent(version)) return false;
        if (TotalCodewords(version) != kTotals[index]) return false;
        if (version.rsConfig != index - kFirstVersionIndex + 1) return false;
    }
    return true;
}

static_assert(VersionTableIsConsistent(), "version table breaks its layout or codeword counts");

// The version whose centre pattern has these numbers of long and short bars; 0 for none.
constexpr int32_t VersionOfCentreBars(int32_t longBars, int32_t shortBars) {
    for (int32_t index = kFirstVersionIndex; index <= kLastVersionIndex; ++index) {
        if (VersionTable[index].longBars == longBars && VersionTable[index].shortBars == shortBars)
            return index;
    }
    return 0;
}
