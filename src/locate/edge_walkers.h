// Edge walkers: the followers that track a bar's edge along a direction with short cross
// traces, and the trackers that follow the edge through a scan hit row by row or column by
// column. All of them may trace into traceList (the followers with points into tracePoints),
// so a caller's content there does not survive a call.
//
// Parity 1 follows light-to-dark changes (the starts of dark runs), parity 2 dark-to-light
// changes, both seen going toward larger x (or larger y for lines along a column or nearer the
// horizontal).
#pragma once

#include <cstdint>

#include "image/image_view.h"

// Follows the edge through (sx, sy) along the direction (ax, ay) -> (bx, by) by tracing a
// 16-pixel cross segment, centred on the start and moved rigidly one digital-line step per
// pass, and taking a change within 2 pixels of its middle. Returns the last point where the
// edge was found, or the start point. LongGap gives up after max(MulDiv(width, 120, 100), 4) + 1
// passes in a row without a find, ShortGap after (width + 1) / 2 + 1. Neither takes more than
// 256 * max(width, 4) passes: no centre bar is that long.
TracePoint FollowEdgeLongGap(const ImageView& image, LocateState& locate, int32_t ax, int32_t ay,
                             int32_t bx, int32_t by, int32_t sx, int32_t sy, int32_t width,
                             int32_t parity);
TracePoint FollowEdgeShortGap(const ImageView& image, LocateState& locate, int32_t ax, int32_t ay,
                              int32_t bx, int32_t by, int32_t sx, int32_t sy, int32_t width,
                              int32_t parity);

// The edge a follower finds on its cross segment a -> b: the first change of the parity's kind
// within 2 pixels of the segment's middle in the trace of a -> b (TraceLine), and *at the point
// the trace records for it. EdgeOnCross classifies only the pixels that decide it; the traced
// form lists the whole segment and is its reference.
bool EdgeOnCross(const ImageView& image, LocateState& locate, TracePoint a, TracePoint b,
                 int32_t parity, TracePoint* at);
bool TracedEdgeOnCross(const ImageView& image, LocateState& locate, TracePoint a, TracePoint b,
                       int32_t parity, TracePoint* at);

// Follow the edge through (x, y), the first pixel of a dark run of `width` pixels found by the
// scan, up or down (windows along rows) or left or right (windows down columns). Each line is
// searched in a window around the edge's last position, with a tolerance that grows by one
// pixel for every line without a find. Returns the line just beyond the last line where the
// edge was found, at the edge's last position; line 0 (Up, Left) or the image's height (Down)
// or width (Right) when the edge reaches the border, and the line 256 * max(width, 4) + 1 from
// the start when it gets that far (no centre bar is that long); (x, y) itself when the window
// does not fit inside the image. Each line searched spends one of locate.trackBudget; with none
// left the edge is taken to end at the line reached, and tracksRanOut is set and the followers'
// budget emptied (the scan is over a dense pattern).
TracePoint TrackEdgeUp(const ImageView& image, LocateState& locate, int32_t x, int32_t y,
                       int32_t width, int32_t parity);
TracePoint TrackEdgeDown(const ImageView& image, LocateState& locate, int32_t x, int32_t y,
                         int32_t width, int32_t parity);
TracePoint TrackEdgeLeft(const ImageView& image, LocateState& locate, int32_t x, int32_t y,
                         int32_t width, int32_t parity);
TracePoint TrackEdgeRight(const ImageView& image, LocateState& locate, int32_t x, int32_t y,
                          int32_t width, int32_t parity);
