// Transition lists: a line of the working image turned into the positions where its runs begin,
// by the operations of the working image's pixel format.
//
// Transition list layout (int32 entries, n of them, n returned by every scanner):
//   list[0]            0
//   list[1] .. list[k] positions (0 = the line's first pixel) at which a new run begins,
//                      strictly increasing. The colour before the line counts as light, so
//                      odd entries begin dark runs and even entries (from 2 on) light runs.
//   list[k+1..k+4]     count, four times (closing entries), so readers may look a few entries
//                      past the last run start without testing n.
//   n = k + 5.
// A line with no dark pixel gives 0, L, L, L, L (n = 5); an all-dark line 0, 0, L, L, L, L.
// Run lengths are neighbour differences: for odd i, list[i+1] - list[i] is a dark run.
//
// Capacity: every scanner takes `capacity`, the number of int32 entries `list` holds, and never
// writes past it. A line with more run starts than capacity - 5 keeps its first capacity - 5
// run starts and is closed there with the four closing entries (n = capacity); the last run
// then reaches the closing entries. With capacity below 5 nothing is written and 0 returned.
// A list of count + 5 entries always holds the whole line (kSampleListCapacity and
// kTraceListCapacity in state/locate_state.h are the lists of the ReaderState).
//
// Dark and light are decided as the PixelReader decides them (image/pixel_format.h), so the class
// tables and converted references of the read must be set up before the first scan.
// The scanners keep no state between calls and allocate nothing.
#pragma once

#include <cstdint>

#include "image/image_view.h"

// The scanners read pixels in the working image's format (bits per pixel, zeroIsDark and
// bitOrder of the frame), through the format's operations that SelectPixelFormat chose.

// Scans `count` consecutive pixels of one row. `first` addresses the byte holding the first
// pixel, which must be that byte's first pixel in `bitOrder` (1 bit: the most significant bit
// for bitOrder 0, the least significant for 1; 4 bits: the high nibble for bitOrder 0, the low
// for 1). Callers starting inside a byte start at its first pixel and allow for the offset.
// 1 bit goes to ScanPackedRow; 4 bits are scanned a byte (two pixels) per step, so with an odd
// count the last pixel is not examined and the run before it reaches the closing entries;
// 8 bits use byteClassTable; 24 bits (blue, green, red) use IsDarkColour.
// Returns n, the number of entries written.
int32_t ScanRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                int32_t count);

// Scans `count` pixels, each `step` bytes after the previous one (a column when step is the row
// stride, which may be negative). `first` addresses the byte of the first pixel: the row's start
// plus (x * bitsPerPixel) / 8. The column `x` selects the pixel inside each byte: its low 3 bits
// for 1 bit, its low bit for 4 bits; it is not used for 8 and 24 bits.
// Returns n, the number of entries written.
int32_t ScanColumn(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                   int32_t step, int32_t count, int32_t x);

// The classes of working column x's pixels y0 .. y0 + count - 1 as bits 0 .. count - 1 of
// *bits (1 dark), for 1 <= count <= 64 pixels inside the image; false, *bits 0, otherwise.
// Rows of a working copy still to be copied are read from the caller's bits.
bool ColumnDarkBits(const ImageView& image, int32_t x, int32_t y0, int32_t count, uint64_t* bits);

// The classes of the working image's points (x + dx[i], y + dy[i]), i < count <= 32, as bits
// 0 .. count - 1 (1 dark); points outside the image read light, as the pixel reader has them.
inline uint32_t PointDarkBits(const ImageView& image, int32_t x, int32_t y, const int32_t* dx,
                              const int32_t* dy, int32_t count) {
    return image.classes.format.pointDarkBits(image, x, y, dx, dy, count);
}

// Scans `count` pixels of working column x from row y0 on, down (direction 1) or up (-1), in
// the working image's format; rows of a working copy still to be copied are read from the
// caller's bits. The rows must lie inside the image. Returns n, the number of entries written.
int32_t ScanWorkingColumn(const ImageView& image, int32_t x, int32_t y0, int32_t count,
                          int32_t direction, int32_t* list, int32_t capacity);

// Classes (1 dark, 0 light) of the pixels x0, x0 + step, ... of one row, `count` of them, into
// classes[0..count-1]; `row` addresses the row's first byte. Each pixel is decided as
// ScanColumn decides the pixels of its column x.
void ClassifyRowSamples(const ImageView& image, const uint8_t* row, int32_t x0, int32_t step,
                        int32_t count, uint8_t* classes);
