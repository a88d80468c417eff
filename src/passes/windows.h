// The windows of the passes: the part of the region around a bar, turned so that the bar runs
// along its rows and enlarged, binarized against its local range and read by the plain scan.
#pragma once

#include <cstdint>

#include "state/pass_state.h"
#include "state/reader_state.h"

// Candidates the scans of all the windows of a read may test.
inline constexpr int64_t kAllWindowCandidates = 4000;

// Windows of a read that may hold one place: a foreign symbol (a Data Matrix, say) makes bars
// at every angle of its modules, and each would be given a window of its own.
inline constexpr int32_t kWindowsAPlace = 4;

// Whether kWindowsAPlace of the windows tried (around tried[0 .. triedCount - 1]) hold the
// middle of `bar`: their bars' middles lie within 1.2 lengths and 8 widths of it along both
// axes (the half side of a window before its margin and enlargement). Its window is not tried
// then; the symbol of a place is read by the windows of its longest bars, which come first.
bool PlaceHasItsWindows(const Bar* tried, int32_t triedCount, const Bar& bar);

// The grids and windows of the bars of the lines `lineOffset` + 10 k (dark bars, and light ones
// with `inverted`): grids fitted from the bars first (with the perspective pass), then a window
// around each bar a turn or an enlargement brings within the plain scan's reach, while the read
// wants more, *windows stays below the region's share and the pixels (*budget, and the dark and
// light bars' grid budgets in gridBudgets) and candidates (*candidateBudget) last. Returns kOk or
// kNoMemory.
Outcome WindowPasses(ReaderState& state, PassState& work, bool inverted, int32_t lineOffset,
                     int64_t* budget, int64_t* candidateBudget, int32_t* windows,
                     int64_t* gridBudgets);

// The same, with budgets of their own: `pixelBudget` window and grid pixels, a window count and
// candidates of its own.
Outcome WindowPassesOfTheirOwn(ReaderState& state, PassState& work, bool inverted,
                               int32_t lineOffset, int64_t pixelBudget);

// A small region where nothing was read, read whole, turned by every 15 degrees and enlarged
// three times (in both polarities with `inverted`). Returns kOk or kNoMemory.
Outcome SmallRegionWindows(ReaderState& state, PassState& work, bool inverted, int64_t* budget,
                           int64_t* candidateBudget);
