#include <cstring>

#include "api/frame.h"
#include "image/pixels.h"
#include "state/checked_size.h"

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFFu;

// MulDiv(value, 10 * resolution, 254): millimetres to pixels. A resolution whose tenfold does
// not fit 32 bits gives -1, which the clipping below refuses like any other overflow.
int32_t MillimetresToPixels(int32_t value, int32_t resolution) {
    int64_t scaled = int64_t{resolution} * 10;
    if (scaled > INT32_MAX || scaled < INT32_MIN) return -1;
    return CodeOneHostMulDiv(value, static_cast<int32_t>(scaled), 254);
}

// Reduces `size` so that start + size stays within `limit`; 0 means up to the limit. All
// values taken as unsigned, so a negative size counts as too large.
int32_t ClipExtent(uint32_t start, uint32_t size, uint32_t limit) {
    if (size == 0 || uint64_t{start} + size > limit) return static_cast<int32_t>(limit - start);
    return static_cast<int32_t>(size);
}

}  // namespace

int32_t ValidateRequest(ReaderState& state, const CodeOneImage* descriptor,
                        const CodeOneReadOptions* options) {
    state.resultBlock = nullptr;
    state.lockedImageHandle = nullptr;
    state.resultCount = 0;
    state.knownCount = 0;
    state.candidateBudget = INT64_MAX;

    if (!descriptor) return CODEONE_STATUS_NO_IMAGE;
    if (!options) return CODEONE_STATUS_NO_OPTIONS;

    state.imageWidth = descriptor->width;
    state.imageHeight = descriptor->height != 0 ? descriptor->height : descriptor->rows;
    state.imageStride = descriptor->bytesPerRow;

    state.imageBits = static_cast<uint8_t*>(descriptor->bits);
    if (!state.imageBits) {
        if (!descriptor->bitsHandle) return CODEONE_STATUS_MEMORY;
        state.lockedImageHandle = descriptor->bitsHandle;
        state.imageBits = static_cast<uint8_t*>(CodeOneHostLock(descriptor->bitsHandle));
        if (!state.imageBits) {
            state.lockedImageHandle = nullptr;
            return CODEONE_STATUS_MEMORY;
        }
    }

    // A negative resolution is none: it would turn regions and boxes over. Without a vertical
    // resolution the horizontal one serves for both.
    state.xResolution = descriptor->xResolution > 0 ? descriptor->xResolution : 0;
    state.yResolution = descriptor->yResolution > 0 ? descriptor->yResolution : state.xResolution;

    // Negative sizes have no meaning in a description whose rows run downward; refusing them
    // keeps every row and pixel address inside the rows the caller described.
    if (state.imageWidth <= 0) return CODEONE_STATUS_BAD_WIDTH;
    if (state.imageHeight <= 0) return CODEONE_STATUS_BAD_HEIGHT;
    if (state.imageStride == 0) return CODEONE_STATUS_BAD_STRIDE;
    if (descriptor->planes != 1) return CODEONE_STATUS_BAD_PLANES;
    uint16_t bits = descriptor->bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return CODEONE_STATUS_BAD_FORMAT;
    // A row shorter than its pixels would make every reader run past the caller's rows.
    if (state.imageStride < RowPixelBytes(state.imageWidth, bits)) {
        return CODEONE_STATUS_BAD_STRIDE;
    }
    size_t imageBytes = 0;
    if (!ImageByteCount(state.imageHeight, state.imageStride, &imageBytes)) {
        return CODEONE_STATUS_MEMORY;
    }
    // Bits in a host block must fit in it.
    if (state.lockedImageHandle && CodeOneHostSize(state.lockedImageHandle) < imageBytes) {
        return CODEONE_STATUS_MEMORY;
    }
    state.bitsPerPixel = static_cast<int16_t>(bits);
    state.bitOrder = descriptor->bitOrder > 1 ? 0 : descriptor->bitOrder;
    state.zeroIsDark = descriptor->zeroIsDark != 0 ? 1 : 0;

    state.unitsMode = options->unitsMode;
    int32_t left = options->regionLeft;
    int32_t top = options->regionTop;
    int32_t width = options->regionWidth;
    int32_t height = options->regionHeight;
    state.searchMask = options->searchMask;
    state.optionFlags = static_cast<int32_t>(options->optionFlags);
    state.maxSymbols = options->maxSymbols;
    if (state.searchMask == 0) return CODEONE_STATUS_NO_SEARCH;
    if (state.maxSymbols <= 0) state.maxSymbols = 1;
    state.scanStep = 10;
    state.darkReference = 0;
    state.lightReference = kAllBits;
    state.extendedOptions = 0;
    state.passes = 0;
    state.resultForm = CODEONE_RESULT_FORM_PLAIN;
    state.currentPass = 0;
    if (options->size >= CODEONE_OPTIONS_LONG_SIZE) {
        state.passes = options->passes & CODEONE_PASS_ALL;
        if (options->resultForm == CODEONE_RESULT_FORM_GEOMETRY) {
            state.resultForm = CODEONE_RESULT_FORM_GEOMETRY;
        }
    }
    if (options->size > CODEONE_OPTIONS_BASE_SIZE) {
        state.extendedOptions = 1;
        if (options->optionFlags & CODEONE_OPTION_USE_REFERENCES) {
            state.darkReference = options->darkReference;
            state.lightReference = options->lightReference;
        }
    }

    switch (state.unitsMode) {
        case CODEONE_UNITS_PIXELS:
            break;
        case CODEONE_UNITS_HUNDREDTHS_INCH:
            if (state.xResolution == 0) return CODEONE_STATUS_NO_RESOLUTION;
            left = CodeOneHostMulDiv(left, state.xResolution, 100);
            top = CodeOneHostMulDiv(top, state.yResolution, 100);
            width = CodeOneHostMulDiv(width, state.xResolution, 100);
            height = CodeOneHostMulDiv(height, state.yResolution, 100);
            break;
        case CODEONE_UNITS_MILLIMETRES:
            if (state.xResolution == 0) return CODEONE_STATUS_NO_RESOLUTION;
            left = MillimetresToPixels(left, state.xResolution);
            width = MillimetresToPixels(width, state.xResolution);
            top = MillimetresToPixels(top, state.yResolution);
            height = MillimetresToPixels(height, state.yResolution);
            break;
        default:
            state.unitsMode = CODEONE_UNITS_PIXELS;
            break;
    }

    uint32_t imageWidth = static_cast<uint32_t>(state.imageWidth);
    uint32_t imageHeight = static_cast<uint32_t>(state.imageHeight);
    if (static_cast<uint32_t>(left) >= imageWidth) return CODEONE_STATUS_BAD_REGION_LEFT;
    if (static_cast<uint32_t>(top) >= imageHeight) return CODEONE_STATUS_BAD_REGION_TOP;
    state.regionLeft = left;
    state.regionTop = top;
    state.regionWidth =
        ClipExtent(static_cast<uint32_t>(left), static_cast<uint32_t>(width), imageWidth);
    state.regionHeight =
        ClipExtent(static_cast<uint32_t>(top), static_cast<uint32_t>(height), imageHeight);

    SelectPixelReader(state);
    return CODEONE_STATUS_OK;
}
