/*
 * Blanks the clipped bounding box of a located symbol in the frame's image. The box is clipped
 * first, its rows go to CopyWorkingBands, and only then are the frame's bits and stride read for
 * the fill.
 */
#include "scan/erasure.h"

#include "image/working_copy.h"
#include "locate/geometry.h"

namespace {

int32_t ClipTo(int64_t value, int32_t limit) {
    if (value < 0) return 0;
    return value > limit ? limit : static_cast<int32_t>(value);
}

}  // namespace

void EraseSymbol(ReaderState& state) {
    CornerExtent e = ComputeCornerExtent(state.locate);
    // Both largest coordinates belong to the symbol, so the half-open box ends one past them.
    int32_t x0 = ClipTo(e.minX, state.frame.imageWidth);
    // Widened to 64 bits so that adding one cannot overflow. With maxX 99 and width 100, x1 is
    // 100.
    int32_t x1 = ClipTo(int64_t{e.maxX} + 1, state.frame.imageWidth);
    int32_t y0 = ClipTo(e.minY, state.frame.imageHeight);
    int32_t y1 = ClipTo(int64_t{e.maxY} + 1, state.frame.imageHeight);
    CopyWorkingBands(state, y0, y1);
    state.image.format.fillRectangle(state.frame.imageBits, state.frame.imageStride,
                                     state.frame.imageHeight, x0, y0, x1, y1,
                                     state.image.eraseValue);
}
