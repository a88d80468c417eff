// Painting a located symbol light in the working image, so that later scan lines pass it.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

// Paints the bounding box of the eight corners, both largest coordinates included and clipped
// to the image, with eraseValue.
void EraseSymbol(ReaderState& state);

// Sets the pixels x0 <= x < x1 of the rows y0 <= y < y1 to eraseValue. Row y begins at
// base + y * stride; the rectangle is clipped to `height` rows and to the pixels a row of
// |stride| bytes holds. bitsPerPixel is 1, 4, 8 or 24; bitOrder 1 puts the first pixel of a
// byte in its low bit (1 bit) or low nibble (4 bits).
void FillRectangle(uint8_t* base, int32_t stride, int32_t height, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1, int32_t eraseValue, int16_t bitsPerPixel,
                   uint8_t bitOrder);
