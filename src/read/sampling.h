// Module sampling: module decisions along a traced line and their packing into codewords.
#pragma once

#include <cstdint>

#include "state/reader_state.h"
#include "symbol/version_table.h"

// Packs the data modules of one sampled line of `side` into codewordBuffer: row 2m fills the
// high halves, row 2m + 1 the low halves of the codewords of row pair m. The line's modules are
// read from its transition list of `count` entries, the data columns of the side's layout
// only. Bits are only ever set.
void PackRow(ReaderState& state, int32_t row, const int32_t* list, int32_t count, SymbolSide side);

// 1 when module k of the line has at least halfModule dark pixels inside its cell of
// modulePitch pixels, else 0. Modules of one line must be asked for in increasing k, starting
// at 0: the walk over the list continues from moduleCursor. An empty list reads light.
int32_t ModuleIsDark(ReaderState& state, const int32_t* list, int32_t k, int32_t count);

// Samples every data row of the located symbol into codewordBuffer, from the corners, the
// row pitches and record 0 of upperRefs and lowerRefs. Clears codewordBuffer and dataBuffer
// first. Traces the rows into sampleList.
void SampleModules(ReaderState& state);

// The two sides of a symbol, sampled by SampleSide.
enum class SampleSideKind { kUpper, kLower };

// Samples the data rows of one side: lines parallel to the side's base edge of the centre
// pattern, moved away from it along the side's reference bar by whole digital-line steps.
void SampleSide(ReaderState& state, SampleSideKind side);
