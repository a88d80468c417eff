// Colour set-up of a read: the palette, the dark/light tables, the erase value and the pixel
// reader of the working image's format.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

// Turns a caller's colour (red in bits 0-7) into the internal layout (blue in bits 0-7).
uint32_t ConvertReference(uint32_t hostColour);

// Colour set-up of raw and bitmap reads: the fixed palette of the format, the converted
// references, the class tables and the erase value.
void SetUpPalette(ReaderState& state);

// Colour set-up of DIB reads, whose palette is already in imageInfo: the converted
// references, the erase value nearest the light reference and the class tables.
void SetUpDibPalette(ReaderState& state);

// Resets the row cache and chooses the pixel reader for the working image's format.
void SelectPixelReader(ReaderState& state);
