// Working state of the library interface: the image taken over, the options of the read and
// the result list. Set by validation at the start of every read.
#pragma once

#include <codeone/codeone.h>

#include <cstddef>
#include <cstdint>

// Bands of rows a working copy is made in; tall images get taller bands.
inline constexpr int32_t kWorkingBandCapacity = 4096;
inline constexpr int32_t kWorkingBandMinShift = 4;

// Where a symbol lies in the working image, in pixels (continuous: pixel (x, y) covers x to
// x + 1 and y to y + 1): its four outer corners in the order of its module matrix (top left, top
// right, bottom right, bottom left of the upright symbol), the angle of its top edge in degrees
// counter-clockwise (0 to 360), and the pass that read it.
struct SymbolPlace {
    double x[4];
    double y[4];
    double angle;
    int32_t pass;
};

// A symbol of the result list as the passes compare it with what they read: its place, its
// version and a hash of its data.
struct KnownSymbol {
    SymbolPlace place;
    int32_t versionIndex;
    int32_t dataLength;
    uint32_t dataHash;
};
inline constexpr int32_t kKnownSymbolCapacity = 256;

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

    // Result list of the read.
    CodeOneHostMemory resultBlock;  // block of result records, null until the first
    int32_t resultBytes;            // bytes in use in resultBlock
    int32_t resultCount;            // records appended in this read
    KnownSymbol knownSymbols[kKnownSymbolCapacity];  // the first results with their places
    int32_t knownCount;
};
