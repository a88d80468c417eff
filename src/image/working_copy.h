// The working copy of the caller's bits, made band by band as the scan first paints into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/reader_state.h"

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
