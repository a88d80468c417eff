// Colour set-up of a read: the palette, the converted references, the dark/light class tables
// and the erase value.
//
// Colours inside the library are 0x00RRGGBB: blue in bits 0-7, green in 8-15, red in 16-23,
// the byte order of a palette entry and of a 24-bit pixel in memory. Bits 24-31 are ignored.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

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
