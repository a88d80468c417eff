// Module sampling: module decisions along a traced line and their packing into codewords.
#pragma once

#include <cstdint>

#include "image/image_view.h"
#include "symbol/located_symbol.h"
#include "symbol/module_matrix.h"
#include "symbol/version_table.h"

// The walk of one line's module decisions: cells of `pitch` pixels, dark with at least
// `halfModule` dark pixels; `cursor` is where the last decision left the transition list.
struct ModuleWalk {
    double pitch;
    int32_t halfModule;
    int32_t cursor;
};

// 1 when module k of the line has at least halfModule dark pixels inside its cell of pitch
// pixels, else 0. Modules of one line must be asked for in increasing k, starting at 0: the walk
// over the list continues from the walk's cursor. An empty list reads light.
int32_t ModuleIsDark(ModuleWalk& walk, const int32_t* list, int32_t k, int32_t count);

// Decides every module of a line (its transition list of `count` entries) into row `row` of
// the matrix, with the symbol's module pitch and half module.
void SampleRow(const LocatedSymbol& symbol, const int32_t* list, int32_t count, int32_t row,
               ModuleMatrix* matrix);

// Samples every module row of the located symbol into the matrix (its version's dimensions):
// the data rows of both sides, then the centre pattern's rows. Traces each row into `list`,
// kSampleListCapacity entries.
void SampleMatrix(const ImageView& image, const LocatedSymbol& symbol, int32_t* list,
                  ModuleMatrix* matrix);

// Samples the located symbol into read.moduleMatrix and its codewords into read.codewordBuffer;
// clears read.dataBuffer.
void SampleModules(const ImageView& image, const LocatedSymbol& symbol, ReadState& read);

// The two sides of a symbol, sampled by SampleSide.
enum class SampleSideKind { kUpper, kLower };

// Samples the data rows of one side into the matrix: lines parallel to the side's base edge of
// the centre pattern, moved away from it along the side's step direction by whole digital-line
// steps.
void SampleSide(const ImageView& image, const LocatedSymbol& symbol, SampleSideKind side,
                int32_t* list, ModuleMatrix* matrix);
