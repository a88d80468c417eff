// Straight-line traces of the working image: the pixels between two points turned into a
// transition list (layout in image/scan.h), optionally with the image point of every entry.
//
// Every trace writes at most `capacity` entries into `list` and, when `points` is not null, as
// many points into `points` (point k belongs to entry k). A line with more run starts than
// capacity - 5 keeps the first capacity - 5 and is closed there, the last run reaching the
// closing entries. Count 0 means nothing was traced: then the first 16 entries (and 8 points)
// are 0, as far as the storage holds them. Capacities below 5 give 0.
#pragma once

#include <cstdint>

#include "image/image_view.h"

// Traces from (x0, y0) toward (x1, y1); returns the number of entries.
// Slanted lines follow the digital line through the pixel reader for `major` pixels, starting
// with (x0, y0) and not reaching (x1, y1); points outside the image read light, and the closing
// points are (x1, y1). Lines along a row or column go through the row and column scanners:
//   rightward  pixels x0 .. min(x1, width) - 1
//   leftward   pixels x0 - 1 down to max(x1, 0); position q is pixel x0 - 1 - q
//   downward   rows y0 .. min(y1, height) - 1
//   upward     rows y0 down to max(y1, 0) + 1
// and a line cut at the border closes with the requested length. A start outside the image, or
// a single point, traces nothing.
int32_t TraceLine(const ImageView& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t* list, int32_t capacity, TracePoint* points);

// Traces n >= 0 pixels from (sx, sy) in the direction from (ax, ay) to (bx, by); returns the
// number of entries. n = 0 traces from (ax, ay) to (bx, by); a direction along a row or a
// column traces n pixels along it from (sx, sy); any other direction walks its digital line for
// n pixels, closing with n and the point reached.
int32_t TraceDirected(const ImageView& image, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                      int32_t sx, int32_t sy, int32_t n, int32_t* list, int32_t capacity,
                      TracePoint* points);
