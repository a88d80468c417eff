#include "symbol/module_matrix.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "symbol/version_table.h"

int32_t MatrixRowOfDataRow(int32_t versionIndex, int32_t dataRow) {
    const VersionInfo& version = VersionTable[versionIndex];
    return dataRow < version.upperDataRows ? dataRow : dataRow + version.centreRows;
}

namespace {

// Calls take(q, shift, column, row) for every data module of the version, in the order the
// layout gives them: module (column, row) is bit `shift` of codeword q.
template <typename Take>
void ForEachDataModule(const VersionInfo& version, int32_t versionIndex, Take take) {
    // Data row 2m fills the high halves, row 2m + 1 the low halves of the codewords of row
    // pair m, four data modules a half, in the order of the side's data columns.
    for (int32_t dataRow = 0; dataRow < version.dataRows; ++dataRow) {
        const SymbolSide side =
            dataRow < version.upperDataRows ? SymbolSide::kUpper : SymbolSide::kLower;
        const int32_t row = MatrixRowOfDataRow(versionIndex, dataRow);
        int32_t q = version.codewordsPerRowPair * (dataRow / 2);
        const int32_t top = dataRow % 2 == 0 ? 7 : 3;
        int32_t e = 0;
        for (ColumnStretch s = FirstDataStretch(version, side); s.begin < version.moduleColumns;
             s = NextDataStretch(version, side, s)) {
            for (int32_t k = s.begin; k < s.end && q < kCodewordBufferSize; ++k) {
                take(q, top - e, k, row);
                e = (e + 1) % 4;
                if (e == 0) ++q;
            }
        }
    }
}

}  // namespace

void MatrixCodewords(const ModuleMatrix& matrix, int32_t versionIndex, uint8_t* codewords) {
    std::memset(codewords, 0, kCodewordBufferSize);
    if (!IsReadableVersion(versionIndex)) return;
    const VersionInfo& version = VersionTable[versionIndex];
    if (matrix.columns != version.moduleColumns || matrix.rows != version.moduleRows) return;
    ForEachDataModule(version, versionIndex, [&](int32_t q, int32_t shift, int32_t k, int32_t row) {
        codewords[q] |= static_cast<uint8_t>(matrix.At(k, row) << shift);
    });
}

void MatrixCodewordLeast(const float* moduleValues, int32_t columns, int32_t rows,
                         int32_t versionIndex, float* codewordLeast) {
    for (int32_t q = 0; q < kCodewordBufferSize; ++q)
        codewordLeast[q] = std::numeric_limits<float>::infinity();
    if (!IsReadableVersion(versionIndex)) return;
    const VersionInfo& version = VersionTable[versionIndex];
    if (columns != version.moduleColumns || rows != version.moduleRows) return;
    ForEachDataModule(version, versionIndex, [&](int32_t q, int32_t, int32_t k, int32_t row) {
        codewordLeast[q] = std::min(codewordLeast[q], moduleValues[row * columns + k]);
    });
}
