// The fitted grids of the passes: a module grid fitted as a projective map from a bar that may be
// one of a symbol's centre bars, sampled through it and decoded; and the corners of a symbol read
// with some correction, refitted so.
#pragma once

#include <cstdint>

#include "state/pass_state.h"
#include "state/reader_state.h"

// Grids fitted from the first `barCount` of work.bars that no symbol read holds, in order, at
// most a few dozen seeds of each polarity, each its patch of grey levels from the dark or light
// bars' pixel budget (budgets[0], budgets[1]). Returns kOk or kNoMemory.
Outcome GridPasses(ReaderState& state, PassState& work, int32_t barCount, int64_t* budgets);

// A symbol the plain scan (or that of a pass image) read with some correction, turned or seen
// at a slant, was sampled off its modules' middles and placed by a parallelogram's corners: its
// grid is fitted from its first long bar, placed by those corners, and when the grid reads the
// same data with a higher margin that margin is the symbol's; with the geometry records its
// corners replace the scan's too. Only with the perspective pass and a long options record.
void RefineCorrectedReads(ReaderState& state, PassState& work);
