// Pixels of the working image through its view (ImageView, state/image_state.h): the view of a
// reader's state, a pixel's class, and where a working row begins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/reader_state.h"

inline ImageView ViewOf(const ReaderState& state) {
    return {state.frame, state.image};
}

// 1 when pixel (x, y) of the working image is dark; points outside read light.
inline int32_t PixelIsDark(const ImageView& image, int32_t x, int32_t y) {
    return image.classes.format.readPixel(image, x, y);
}

// Start of working row y (0 <= y < imageHeight): in the working image, or in the caller's bits
// while the row's band of a working copy is still to be copied.
inline const uint8_t* WorkingRow(const FrameState& frame, int32_t y) {
    const uint8_t* bits = frame.sourceBits ? frame.bandBits[y >> frame.bandShift] : frame.imageBits;
    return bits + static_cast<ptrdiff_t>(y) * frame.imageStride;
}
