// The frame of a read: the image it looks at and how it searches it, set up in one place for the
// caller's image (after validation) and for every image a pass makes.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

// The image: rows of `stride` bytes from `bits` (row 0 on top), in the given format.
struct FrameImage {
    uint8_t* bits;
    int32_t width, height, stride;
    int16_t bitsPerPixel;              // 1, 4, 8 or 24
    uint8_t bitOrder;                  // 1 bit, 4 bits: 1 puts the first pixel in the low bits
    uint8_t zeroIsDark;                // 1 bit: a clear bit is dark
    int32_t pixelFormat;               // CODEONE_PIXELS_*
    int32_t xResolution, yResolution;  // dots per inch, 0 for none
};

// How it is searched and what is reported.
struct FrameSearch {
    int32_t left, top, width, height;  // the region, in pixels, inside the image
    int32_t maxSymbols;                // at least 1
    int32_t unitsMode;                 // CODEONE_UNITS_* of the boxes reported
    int32_t searchMask;
    int32_t optionFlags;     // CODEONE_OPTION_*
    uint32_t darkReference;  // the caller's colours (red in bits 0-7)
    uint32_t lightReference;
    int32_t extendedOptions;  // 1: margins reported
    uint32_t passes;          // CODEONE_PASS_*
    int32_t resultForm;       // CODEONE_RESULT_FORM_*
};

// Sets up `state` for a read of `image` as `search` says: the frame, no results, the plain scan's
// budgets of the region (its candidates unbounded, its followers' steps earned line by line), and
// the operations of the image's format. The trace and the colour set-up are left to the caller.
void StartFrame(ReaderState& state, const FrameImage& image, const FrameSearch& search);
