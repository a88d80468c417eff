// Colour set-up of a read: the palette, the dark/light tables, the erase value and the
// operations of the working image's format; the working copy.
//
// Colours inside the library are 0x00RRGGBB: blue in bits 0-7, green in 8-15, red in 16-23,
// the byte order of a palette entry and of a 24-bit pixel in memory. Bits 24-31 are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image_view.h"
#include "image/pixel_format.h"

// Turns a caller's colour (red in bits 0-7) into the internal layout (blue in bits 0-7).
uint32_t ConvertReference(uint32_t hostColour);

// Colour of palette entry `index` in the internal layout.
inline uint32_t PaletteColour(const ImageState& classes, int32_t index) {
    const PaletteEntry& entry = classes.imageInfo.palette[index];
    return uint32_t{entry.blue} | uint32_t{entry.green} << 8 | uint32_t{entry.red} << 16;
}

// Colour set-up of raw and bitmap reads: the fixed palette of the format, the converted
// references, the class tables and the erase value (1 bit: the light bit value; 4 bits: 15;
// 8 bits: 255; 24 bits: -1, all bytes white). 8-bit grey pixels (frame.pixelFormat) get the
// palette of the 256 grey levels and the erase value a DIB of that palette has.
void SetUpPalette(ReaderState& state);

// Colour set-up of DIB reads, whose palette is already in imageInfo: the converted
// references, the class tables and an erase value that reads light.
void SetUpDibPalette(ReaderState& state);

// Exchanges dark and light in the classification of the working image: the references swap,
// a 1-bit image's dark bit is the other one, and the erase value paints the new light. Twice
// gives the classification back, except the erase value, which then paints the nearest colour
// to light that reads light (call the read's own set-up to have its value again).
void ExchangeDarkAndLight(ReaderState& state);

// For 1, 4 and 8 bits the lowest palette index of least distance to `reference` among the 2,
// 16 or 256 entries; for other bit counts the reference itself.
int32_t NearestPaletteEntry(const ReaderState& state, uint32_t reference);

// Fills byteClassTable, evenPixelTable and oddPixelTable from the working palette and the
// references. 8 bits: byteClassTable[i] is 1 when entry i is dark. 4 bits: the even and odd
// tables give the byte's first and second pixel in bitOrder, byteClassTable the pair code
// (bit 1 first pixel, bit 0 second). Other bit counts: all tables clear.
void BuildClassTables(ReaderState& state);

// Resets the row cache (cachedRow 0, cachedRowStart imageBits) and chooses the operations of
// the working image's format (bitsPerPixel, and for 1 bit zeroIsDark and bitOrder; for 4 bits
// bitOrder) into state.image.format: the format is decided here, once a scan. Call it again
// whenever imageBits, imageStride or the format change. The pixel reader, called as
// PixelIsDark(view, x, y), returns 1 for dark, 0 for light and for every point outside the image.
void SelectPixelFormat(ReaderState& state);

// Sets the pixels x0 <= x < x1 of the rows y0 <= y < y1 to eraseValue. Row y begins at
// base + y * stride; the rectangle is clipped to `height` rows and to the pixels a row of
// |stride| bytes holds. bitsPerPixel is 1, 4, 8 or 24 (others paint nothing); bitOrder 1 puts
// the first pixel of a byte in its low bit (1 bit) or low nibble (4 bits). The working image's
// own format does the same through state.image.format.fillRectangle.
void FillRectangle(uint8_t* base, int32_t stride, int32_t height, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1, int32_t eraseValue, int16_t bitsPerPixel,
                   uint8_t bitOrder);

// Bytes of one row of the working image: |imageStride|.
inline size_t WorkingRowBytes(const FrameState& frame) {
    return static_cast<size_t>(frame.imageStride < 0 ? -int64_t{frame.imageStride}
                                                     : int64_t{frame.imageStride});
}

// Makes `copy` (imageHeight rows of |imageStride| bytes, laid out as the caller's bits) the
// working image, a copy of the caller's bits at imageBits still to be made: every band is read
// from the caller's bits until CopyWorkingBands copies it. Resets the pixel reader's row cache.
void StartWorkingCopy(ReaderState& state, uint8_t* copy);

// Copies the bands holding rows y0 .. y1 - 1 into a working copy that does not hold them yet,
// so that they can be painted. Rows outside the image are ignored.
void CopyWorkingBands(ReaderState& state, int32_t y0, int32_t y1);
