// The modules every symbol of a version has alike: the centre pattern and the reference
// columns that run from it to the symbol's outer rows. A reader that fits its own grid checks
// and measures against them.
#pragma once

#include <cstdint>

#include "symbol/version_table.h"

inline constexpr int32_t kDataModule = -1;
inline constexpr int32_t kLightModule = 0;
inline constexpr int32_t kDarkModule = 1;

// At most one gap between two stretches of a row's data columns for every 18 columns.
inline constexpr int32_t kMaxGaps = 8;

// The first columns of the gaps of a row of `side` (each gap is gapColumns wide: a dark
// reference column, then a light one crossed by a dark module every 12 rows from the outer
// row), in increasing order; returns their number.
constexpr int32_t GapColumnsOf(const VersionInfo& version, SymbolSide side,
                               int32_t (&gaps)[kMaxGaps]) {
    int32_t count = 0;
    for (ColumnStretch s = FirstDataStretch(version, side); s.end < version.moduleColumns;
         s = NextDataStretch(version, side, s)) {
        if (count == kMaxGaps) break;
        gaps[count++] = s.end;
    }
    return count;
}

// The first matrix row of the centre pattern (a light row crossed by the reference columns),
// and the row after it.
constexpr int32_t CentreFirstRow(const VersionInfo& version) {
    return version.upperDataRows;
}
constexpr int32_t CentreEndRow(const VersionInfo& version) {
    return version.upperDataRows + version.centreRows;
}

// Matrix row of centre bar `bar` (0: the long bar next to the upper side).
constexpr int32_t CentreBarRow(const VersionInfo& version, int32_t bar) {
    return CentreFirstRow(version) + 1 + 2 * bar;
}

// What module (column, row) of every symbol of the version is: kDarkModule, kLightModule, or
// kDataModule where it carries data. Outside the matrix, light (the quiet zone).
constexpr int32_t FixedModule(const VersionInfo& version, int32_t column, int32_t row) {
    const int32_t columns = version.moduleColumns;
    if (column < 0 || row < 0 || column >= columns || row >= version.moduleRows) {
        return kLightModule;
    }
    int32_t upper[kMaxGaps] = {};
    int32_t lower[kMaxGaps] = {};
    const int32_t upperCount = GapColumnsOf(version, SymbolSide::kUpper, upper);
    const int32_t lowerCount = GapColumnsOf(version, SymbolSide::kLower, lower);
    auto referenceModule = [&](const int32_t* gaps, int32_t count, int32_t fromOuterRow) {
        for (int32_t i = 0; i < count; ++i) {
            if (column == gaps[i]) return kDarkModule;
            if (column == gaps[i] + 1) return fromOuterRow % 12 == 0 ? kDarkModule : kLightModule;
        }
        return kDataModule;
    };
    const int32_t first = CentreFirstRow(version), end = CentreEndRow(version);
    if (row < first) return referenceModule(upper, upperCount, row);
    if (row >= end) return referenceModule(lower, lowerCount, version.moduleRows - 1 - row);
    const int32_t inPattern = row - first;
    if (inPattern == 0) {
        // The light row before the first bar, crossed by the reference columns of both sides.
        for (int32_t i = 0; i < upperCount; ++i)
            if (column == upper[i]) return kDarkModule;
        for (int32_t i = 0; i < lowerCount; ++i)
            if (column == lower[i]) return kDarkModule;
        return kLightModule;
    }
    const int32_t bar = (inPattern - 1) / 2;
    const bool isBar = inPattern % 2 == 1;
    if (bar < version.longBars) {
        if (isBar) return kDarkModule;
        // Between two long bars every second reference column of the upper side goes on.
        if (bar + 1 < version.longBars) {
            for (int32_t i = 1; i < upperCount; i += 2)
                if (column == upper[i]) return kDarkModule;
        }
        return kLightModule;  // after the last long bar the row is light
    }
    // Short bars leave the outer columns light; the rows between them join them at the
    // second and the last but one column.
    if (column == 0 || column == columns - 1) return kLightModule;
    if (isBar || column == 1 || column == columns - 2) return kDarkModule;
    return kLightModule;
}
