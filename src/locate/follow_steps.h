// How far the edge followers of a scan may go: the steps of a read's own scans, earned line by
// line, and the saturated sums that bound them.
#pragma once

#include <cstdint>

#include "state/locate_state.h"

// `fixed` steps and `perPixel` more for each of `pixels`, saturated: a read's region is set
// before its image's bits are checked, so it may be as large as two 32-bit sides make it.
inline int64_t FollowSteps(int64_t fixed, int64_t perPixel, int64_t pixels) {
    const int64_t most = (INT64_MAX - fixed) / perPixel;
    return fixed + perPixel * (pixels < most ? pixels : most);
}

// Steps the edge followers of a read's own scan may take: so many, and so many a pixel.
// Stripes and halftone dots make the follows of a scan grow faster than its pixels (every
// candidate on them follows them across the region); the bound keeps their cost in proportion
// to the region, well above what the reads of symbols take.
inline constexpr int64_t kMinPlainFollowSteps = 4ll << 20;
inline constexpr int64_t kPlainFollowStepsPerPixel = 12;
// The most a scan earns, whatever its region: the reads of symbols follow under 8 Mi steps a
// scan, while a page of dots would be followed for 12 steps a pixel.
inline constexpr int64_t kMostPlainFollowSteps = 16ll << 20;
// Steps a read's own scan earns with each column and each row it scans: those of the pixels
// the line stands for (`step` lines of `length` pixels), half of them in the column pass and
// half in the row pass. Spent as they are earned, the steps of a page of halftone dots or
// stripes run out within the lines that hold them, and the lines after them still have theirs.
inline int64_t PlainScanStepsPerLine(int32_t length, int32_t step) {
    return FollowSteps(0, kPlainFollowStepsPerPixel / 2,
                       int64_t{length < 0 ? 0 : length} * (step < 0 ? 0 : step));
}

// Lines the edge trackers of a read's own scan may step over: so many, and one for so many
// pixels, earned as the followers' steps are. A checkerboard or a halftone screen puts a
// candidate on every few pixels of every line, each tracked diagonally across its squares or
// dots for hundreds of lines; the bound keeps that in proportion to the region, far above
// what the reads of symbols track (under 10 lines a pixel on small images, under half a line a
// pixel on pages).
inline constexpr int64_t kMinPlainTrackLines = 2ll << 20;
inline constexpr int64_t kPixelsPerPlainTrackLine = 4;
inline int64_t PlainScanTrackLinesPerLine(int32_t length, int32_t step) {
    return int64_t{length < 0 ? 0 : length} * (step < 0 ? 0 : step) /
           (2 * kPixelsPerPlainTrackLine);
}

// A region whose read's own scan ran out of tracker lines holds a dense pattern over much of
// it: its followers stop where they are, and each line after earns its tracker lines and at
// most kDenseLineFollowSteps (a symbol beside or below the pattern reads with a few thousand of
// each, gathered over the lines before it; the pattern's candidates in a line spend what it
// earns); its inverted scan starts
// with so many steps and lines; the scans of its pass images share kDensePassFollowSteps and
// kDensePassTrackLines. The reads of symbols never run out.
inline constexpr int64_t kDenseLineFollowSteps = 2048;
inline constexpr int64_t kDenseScanFollowSteps = 256ll << 10;
inline constexpr int64_t kDenseScanTrackLines = 256ll << 10;
inline constexpr int64_t kDensePassFollowSteps = 2ll << 20;
inline constexpr int64_t kDensePassTrackLines = 2ll << 20;

// A read's own scan of a region of width x height pixels, lines `step` apart: its followers
// start with kMinPlainFollowSteps and earn PlainScanStepsPerLine with every column and row (up
// to kMostPlainFollowSteps in all), its trackers kMinPlainTrackLines and
// PlainScanTrackLinesPerLine.
inline void StartPlainScanSteps(LocateState& locate, int32_t width, int32_t height, int32_t step) {
    locate.followBudget = kMinPlainFollowSteps;
    locate.followEarned = kMinPlainFollowSteps;
    locate.tracksRanOut = false;
    locate.followStepsPerColumn = PlainScanStepsPerLine(height, step);
    locate.followStepsPerRow = PlainScanStepsPerLine(width, step);
    locate.trackBudget = kMinPlainTrackLines;
    locate.trackLinesPerColumn = PlainScanTrackLinesPerLine(height, step);
    locate.trackLinesPerRow = PlainScanTrackLinesPerLine(width, step);
}
