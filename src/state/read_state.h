// Working state of symbol reading: the module matrix, codewords and data of the current symbol.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>

#include "state/locate_state.h"
#include "state/outcome.h"
#include "state/symbol_content.h"

inline constexpr int32_t kCodewordBufferSize = 2048;
// The longest data a symbol holds (CODEONE_MAX_DATA_LENGTH): 3550 digits in a version H of
// Decimal codewords, 1183 groups of three and a single digit in 11836 bits; no other encodation
// gives as many bytes from as many codewords.
inline constexpr int32_t kMaxSymbolData = CODEONE_MAX_DATA_LENGTH;
inline constexpr int32_t kDataBufferSize = 3552;
static_assert(kDataBufferSize >= kMaxSymbolData);

// Bounds of one Reed-Solomon block: at most 255 codewords, of which at most 70 correct errors.
inline constexpr int32_t kMaxBlockLength = 255;
inline constexpr int32_t kMaxCorrectable = 35;
inline constexpr int32_t kMaxSyndromes = 2 * kMaxCorrectable;

inline constexpr int32_t kMaxModuleColumns = 134;  // version H
inline constexpr int32_t kMaxModuleRows = 148;

// A symbol's modules row by row, as the corpus's matrices are drawn: row 0 the outer row of the
// upper side (the side of the long centre bars), column 0 at the centre edge's first corner.
struct ModuleMatrix {
    int32_t columns;
    int32_t rows;
    uint8_t modules[kMaxModuleRows * kMaxModuleColumns];  // 1 dark, row-major

    uint8_t At(int32_t column, int32_t row) const { return modules[row * columns + column]; }
};

struct ReadState {
    // Transitions of the module row being sampled.
    int32_t sampleList[kSampleListCapacity];

    // Per symbol: the modules sampled, then the codewords taken from them.
    ModuleMatrix moduleMatrix;

    // Per symbol: filled by sampling, corrected in place, then decoded.
    uint8_t codewordBuffer[kCodewordBufferSize];  // raw, then corrected codewords
    uint8_t dataBuffer[kDataBufferSize];          // decoded data bytes
    int32_t dataLength;                           // valid bytes in dataBuffer
    Outcome readFailure;                          // why the last decode failed: correction or data
    SymbolContent content;                        // header, sequence and how the data read
};
