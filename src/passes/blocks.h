// The brightness blocks of the region (BlockGrid): their thresholds, what they tell of the
// region (symbols' tones, noise), the region thresholded block by block and read, and a grey
// image binarized against its local range.
#pragma once

#include <algorithm>
#include <cstdint>

#include "state/pass_state.h"
#include "state/reader_state.h"

// Blocks whose darkest and lightest pixels differ less than this have no contrast of their own.
inline constexpr int32_t kMinContrast = 28;

// The threshold of the block holding (x, y) (kNoThreshold: all light).
inline uint8_t Threshold(const BlockGrid& grid, int32_t x, int32_t y) {
    int32_t c = (x - grid.left) / grid.size, r = (y - grid.top) / grid.size;
    c = std::clamp(c, 0, grid.columns - 1);
    r = std::clamp(r, 0, grid.rows - 1);
    return grid.threshold[r * grid.columns + c];
}

// Measures the region's blocks into `grid` from every second pixel of every fourth row of
// work.levels (which must be built): each block's darkest and lightest level, its threshold,
// and whether the region is lit unevenly.
void MeasureBlocks(const ReaderState& state, PassState& work, BlockGrid& grid);

// Whether the region's blocks of contrast show as many samples of each tone, darker and lighter
// than their threshold, as the smallest symbol shows: only there can a symbol lie.
bool ShowsSymbolTones(const ReaderState& state, PassState& work);

// Whether the region's levels change from pixel to pixel as noise makes them.
bool RegionIsNoisy(const ReaderState& state, PassState& work);

// Uneven light and low contrast: the region thresholded block by block into a 1-bit image of
// the working image's size (dark in the sense of `inverted`; outside the region light) and read,
// its symbols added as read by the threshold pass. Returns kOk or kNoMemory.
Outcome ThresholdPass(ReaderState& state, PassState& work, bool inverted);

// Thresholds of BinarizeAgainstLocalRange: the middle of the local range, or half way between
// it and the local mean. The range alone follows noisy pixels, the mean the share of dark ones.
enum class LocalThreshold { kRange, kRangeAndMean };

// Binarizes a grey image into `out` (of the same size; it may be `grey` itself) against its
// local range: cut into blocks of `block` pixels (or more, for a large image), each pixel is
// dark (0) below the threshold of its block and the eight around it (the extremes taken over
// means of 2 x 2 pixels), else light (255); where those have no contrast, light.
// The blocks' extremes and thresholds are kept in work's window blocks.
void BinarizeAgainstLocalRange(PassState& work, const uint8_t* grey, uint8_t* out, int32_t width,
                               int32_t height, int32_t block, LocalThreshold rule);
