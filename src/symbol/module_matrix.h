// The module matrix (ModuleMatrix, a record of the reader's state) and its codewords through
// the version's layout.
#pragma once

#include <cstdint>

#include "state/read_state.h"

// The matrix row of data row `dataRow` of a version (data rows count the upper side's rows
// from its outer edge, then the lower side's from the centre pattern).
int32_t MatrixRowOfDataRow(int32_t versionIndex, int32_t dataRow);

// The codewords of the matrix of version `versionIndex` through its layout, data then error
// correction, as the codeword buffer holds them; the rest of `codewords` (kCodewordBufferSize
// bytes) is cleared. Nothing is written for a matrix of other dimensions than the version's.
void MatrixCodewords(const ModuleMatrix& matrix, int32_t versionIndex, uint8_t* codewords);

// The least of the values of each codeword's modules (kCodewordBufferSize values, as
// MatrixCodewords places the codewords; infinity where no module lies) from `moduleValues`
// (columns x rows, row-major, of the version's dimensions; else every codeword has infinity).
// The codewords of the least margins are the doubtful ones.
void MatrixCodewordLeast(const float* moduleValues, int32_t columns, int32_t rows,
                         int32_t versionIndex, float* codewordLeast);
