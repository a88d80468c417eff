// Working state of the library interface: the image taken over and the options of the read. Set
// at the start of every read (validation, or the frame of a pass image).
#pragma once

#include <codeone/codeone.h>

#include <cstddef>
#include <cstdint>

// Bands of rows a working copy is made in; tall images get taller bands.
inline constexpr int32_t kWorkingBandCapacity = 4096;
inline constexpr int32_t kWorkingBandMinShift = 4;

struct FrameState {
    // Image, set per read by validation.
    CodeOneImage imageDescriptor;  // the library's own copy of the caller's description
    int32_t imageWidth;            // pixels per row
    int32_t imageHeight;           // rows
    int32_t imageStride;           // bytes from row y to row y + 1; negative for bottom-up DIBs
    uint8_t* imageBits;            // row 0 of the working image
    int16_t bitsPerPixel;          // 1, 4, 8, 24 or 32
    uint8_t bitOrder;              // 0 or 1
    uint8_t zeroIsDark;            // 0 or 1
    int32_t xResolution;           // dots per inch
    int32_t yResolution;           // dots per inch, xResolution when the caller gave 0

    // Options, set per read by validation.
    int32_t unitsMode;   // 0, 1 or 2
    int32_t regionLeft;  // search region in pixels, non-empty and inside the image
    int32_t regionTop;
    int32_t regionWidth;
    int32_t regionHeight;
    int32_t searchMask;
    int32_t optionFlags;
    int32_t maxSymbols;      // at least 1
    int32_t scanStep;        // distance between scanned lines, always 10
    uint32_t darkReference;  // reference colours; converted to the internal layout by set-up
    uint32_t lightReference;
    int32_t extendedOptions;              // 1 when the options record carries the colour references
    uint32_t passes;                      // CODEONE_PASS_* of a long record, else 0
    int32_t resultForm;                   // CODEONE_RESULT_FORM_* of a long record, else plain
    int32_t pixelFormat;                  // CODEONE_PIXELS_* of a pixels record, else standard
    int32_t currentPass;                  // the pass whose scan runs: 0 the plain scan
    CodeOneHostMemory lockedImageHandle;  // caller's bits handle while we hold it locked

    // Working copy made band by band: band b (rows b << bandShift to the next band's first) is
    // copied from the caller's bits when the scan first paints into it; until then its rows are
    // read from the caller's bits, which hold the same bytes. sourceBits is null when the
    // working image is complete (in place, fetched bitmap bits).
    const uint8_t* sourceBits;                      // row 0 of the caller's bits
    int32_t bandShift;                              // a band holds 1 << bandShift rows
    const uint8_t* bandBits[kWorkingBandCapacity];  // row 0 of the bytes band b is read from
};
