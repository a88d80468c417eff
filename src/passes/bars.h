// The bars the lines of the passes meet: candidates where a line shows the runs of a
// centre-pattern bar at any angle, and the bar through each measured (direction, length, width).
#pragma once

#include <cstdint>

#include "state/pass_state.h"
#include "state/reader_state.h"

// Whether pixel (x, y) is dark in the sense of the polarity, against its block's threshold.
bool DarkAt(const ReaderState& state, const BlockGrid& grid, const GreyLevels& levels, int32_t x,
            int32_t y, bool inverted);

// The bars of the candidates of the lines `lineOffset` + 10 k of the region (dark bars, and
// light ones with `inverted`) that lie outside the symbols read, measured into work.bars in the
// order the windows take them: longest first, a bar whose ground contradicts its polarity after
// the others of its length. Returns how many.
int32_t MeasureBars(const ReaderState& state, PassState& work, bool inverted, int32_t lineOffset);
