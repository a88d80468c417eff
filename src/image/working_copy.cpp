/*
 * Starts with every band pointing at the caller's bits, then copies whole bands on demand and
 * repoints them. A band whose bandBits entry equals imageBits is already copied, so bands must be
 * copied before anything paints into them.
 */
#include "image/working_copy.h"

// The working copy: made band by band where the scan paints.
#include <cstddef>
#include <cstring>

#include "image/pixel_format.h"

void StartWorkingCopy(ReaderState& state, uint8_t* copy) {
    // Doubles the band height until the rounded-up band count fits bandBits: 1000 rows at shift 4
    // make 63 bands.
    int32_t shift = kWorkingBandMinShift;
    int64_t bands;
    while ((bands = (int64_t{state.frame.imageHeight} + (int64_t{1} << shift) - 1) >> shift) >
           kWorkingBandCapacity)
        ++shift;
    state.frame.bandShift = shift;
    // Must be saved before imageBits is replaced below.
    state.frame.sourceBits = state.frame.imageBits;
    for (int32_t b = 0; b < bands; ++b)
        state.frame.bandBits[b] = state.frame.sourceBits;
    state.frame.imageBits = copy;
    SelectPixelFormat(state);
}

void CopyWorkingBands(ReaderState& state, int32_t y0, int32_t y1) {
    if (!state.frame.sourceBits) return;
    if (y0 < 0) y0 = 0;
    if (y1 > state.frame.imageHeight) y1 = state.frame.imageHeight;
    if (y0 >= y1) return;
    const size_t rowBytes = WorkingRowBytes(state.frame);
    // With shift 4, rows 10 to 32 touch bands 0 to 2, so rows 0 to 47 are copied.
    for (int32_t b = y0 >> state.frame.bandShift; b <= (y1 - 1) >> state.frame.bandShift; ++b) {
        // Copying a band again would overwrite what was painted in it.
        if (state.frame.bandBits[b] == state.frame.imageBits) continue;
        const int32_t first = b << state.frame.bandShift;
        const int64_t next = int64_t{first} + (int64_t{1} << state.frame.bandShift);
        const int32_t end =
            next < state.frame.imageHeight ? static_cast<int32_t>(next) : state.frame.imageHeight;
        for (int32_t y = first; y < end; ++y) {
            const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * state.frame.imageStride;
            std::memcpy(state.frame.imageBits + offset, state.frame.sourceBits + offset, rowBytes);
        }
        state.frame.bandBits[b] = state.frame.imageBits;
        // The row cache may hold a row of this band in the caller's bits.
        state.image.cachedRow = -1;
    }
}
