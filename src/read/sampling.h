// Module sampling: module decisions along a traced line and their packing into codewords.
#pragma once

#include <cstdint>

#include "state/reader_state.h"
#include "symbol/located_symbol.h"
#include "symbol/module_matrix.h"
#include "symbol/version_table.h"

// 1 when module k of the line has at least halfModule dark pixels inside its cell of
// modulePitch pixels, else 0. Modules of one line must be asked for in increasing k, starting
// at 0: the walk over the list continues from moduleCursor. An empty list reads light.
int32_t ModuleIsDark(ReaderState& state, const int32_t* list, int32_t k, int32_t count);

// Decides every module of a line (its transition list of `count` entries) into row `row` of
// the matrix.
void SampleRow(ReaderState& state, const int32_t* list, int32_t count, int32_t row,
               ModuleMatrix* matrix);

// Samples every module row of the located symbol into the matrix (its version's dimensions):
// the data rows of both sides, then the centre pattern's rows. Traces the rows into sampleList.
void SampleMatrix(ReaderState& state, const LocatedSymbol& symbol, ModuleMatrix* matrix);

// Samples the located symbol of the state's geometry into moduleMatrix and its codewords into
// codewordBuffer; clears dataBuffer.
void SampleModules(ReaderState& state);

// The two sides of a symbol, sampled by SampleSide.
enum class SampleSideKind { kUpper, kLower };

// Samples the data rows of one side into the matrix: lines parallel to the side's base edge of
// the centre pattern, moved away from it along the side's step direction by whole digital-line
// steps.
void SampleSide(ReaderState& state, const LocatedSymbol& symbol, SampleSideKind side,
                ModuleMatrix* matrix);
