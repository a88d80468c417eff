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

Outcome ValidateRequest(ReaderState& state, const CodeOneImage* descriptor,
                        const CodeOneReadOptions* options) {
    state.frame.resultBlock = nullptr;
    state.frame.lockedImageHandle = nullptr;
    state.frame.resultCount = 0;
    state.frame.knownCount = 0;
    state.scan.candidateBudget = INT64_MAX;

    if (!descriptor) return Outcome::kNoImage;
    if (!options) return Outcome::kNoOptions;

    state.frame.imageWidth = descriptor->width;
    state.frame.imageHeight = descriptor->height != 0 ? descriptor->height : descriptor->rows;
    state.frame.imageStride = descriptor->bytesPerRow;

    state.frame.imageBits = static_cast<uint8_t*>(descriptor->bits);
    if (!state.frame.imageBits) {
        if (!descriptor->bitsHandle) return Outcome::kNoMemory;
        state.frame.lockedImageHandle = descriptor->bitsHandle;
        state.frame.imageBits = static_cast<uint8_t*>(CodeOneHostLock(descriptor->bitsHandle));
        if (!state.frame.imageBits) {
            state.frame.lockedImageHandle = nullptr;
            return Outcome::kNoMemory;
        }
    }

    // A negative resolution is none: it would turn regions and boxes over. Without a vertical
    // resolution the horizontal one serves for both.
    state.frame.xResolution = descriptor->xResolution > 0 ? descriptor->xResolution : 0;
    state.frame.yResolution =
        descriptor->yResolution > 0 ? descriptor->yResolution : state.frame.xResolution;

    // Negative sizes have no meaning in a description whose rows run downward; refusing them
    // keeps every row and pixel address inside the rows the caller described.
    if (state.frame.imageWidth <= 0) return Outcome::kBadWidth;
    if (state.frame.imageHeight <= 0) return Outcome::kBadHeight;
    // Sides up to 2^30 keep every sum of two coordinates, and of a coordinate and a side, in
    // 32 bits: the loops over lines and the bounds of followers and windows add them freely.
    if (state.frame.imageWidth > CODEONE_MAX_IMAGE_SIDE) return Outcome::kBadWidth;
    if (state.frame.imageHeight > CODEONE_MAX_IMAGE_SIDE) return Outcome::kBadHeight;
    if (state.frame.imageStride == 0) return Outcome::kBadStride;
    if (descriptor->planes != 1) return Outcome::kBadPlanes;
    uint16_t bits = descriptor->bitsPerPixel;
    // 32 bits are read only as the RGBA or BGRA pixels a pixels record names.
    const bool alphaPixels = options->size >= CODEONE_OPTIONS_PIXELS_SIZE &&
                             (options->pixelFormat == CODEONE_PIXELS_RGBA ||
                              options->pixelFormat == CODEONE_PIXELS_BGRA);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && !(bits == 32 && alphaPixels)) {
        return Outcome::kBadFormat;
    }
    // A row shorter than its pixels would make every reader run past the caller's rows.
    if (state.frame.imageStride < RowPixelBytes(state.frame.imageWidth, bits)) {
        return Outcome::kBadStride;
    }
    size_t imageBytes = 0;
    if (!ImageByteCount(state.frame.imageHeight, state.frame.imageStride, &imageBytes)) {
        return Outcome::kNoMemory;
    }
    // Bits in a host block must fit in it.
    if (state.frame.lockedImageHandle &&
        CodeOneHostSize(state.frame.lockedImageHandle) < imageBytes) {
        return Outcome::kNoMemory;
    }
    state.frame.bitsPerPixel = static_cast<int16_t>(bits);
    state.frame.bitOrder = descriptor->bitOrder > 1 ? 0 : descriptor->bitOrder;
    state.frame.zeroIsDark = descriptor->zeroIsDark != 0 ? 1 : 0;

    state.frame.unitsMode = options->unitsMode;
    int32_t left = options->regionLeft;
    int32_t top = options->regionTop;
    int32_t width = options->regionWidth;
    int32_t height = options->regionHeight;
    state.frame.searchMask = options->searchMask;
    state.frame.optionFlags = static_cast<int32_t>(options->optionFlags);
    state.frame.maxSymbols = options->maxSymbols;
    if (state.frame.searchMask == 0) return Outcome::kNoSearch;
    if (state.frame.maxSymbols <= 0) state.frame.maxSymbols = 1;
    state.frame.scanStep = 10;
    state.frame.darkReference = 0;
    state.frame.lightReference = kAllBits;
    state.frame.extendedOptions = 0;
    state.frame.passes = 0;
    state.frame.resultForm = CODEONE_RESULT_FORM_PLAIN;
    state.frame.pixelFormat = CODEONE_PIXELS_STANDARD;
    state.frame.currentPass = 0;
    // Values the record's size makes read and that mean nothing here are refused: a caller
    // who set them expects something this library does not do.
    if (options->size >= CODEONE_OPTIONS_LONG_SIZE) {
        if (options->passes & ~uint32_t{CODEONE_PASS_ALL}) return Outcome::kBadOptions;
        if (options->resultForm != CODEONE_RESULT_FORM_PLAIN &&
            options->resultForm != CODEONE_RESULT_FORM_GEOMETRY) {
            return Outcome::kBadOptions;
        }
        state.frame.passes = options->passes;
        state.frame.resultForm = options->resultForm;
    }
    if (options->size >= CODEONE_OPTIONS_PIXELS_SIZE) {
        const int32_t format = options->pixelFormat;
        if (format != CODEONE_PIXELS_STANDARD && format != CODEONE_PIXELS_GREY &&
            format != CODEONE_PIXELS_RGBA && format != CODEONE_PIXELS_BGRA) {
            return Outcome::kBadOptions;
        }
        if (format == CODEONE_PIXELS_GREY && bits != 8) return Outcome::kBadFormat;
        if (alphaPixels && bits != 32) return Outcome::kBadFormat;
        state.frame.pixelFormat = format;
    }
    if (options->size > CODEONE_OPTIONS_BASE_SIZE) {
        state.frame.extendedOptions = 1;
        if (options->optionFlags & CODEONE_OPTION_USE_REFERENCES) {
            state.frame.darkReference = options->darkReference;
            state.frame.lightReference = options->lightReference;
        }
    }

    switch (state.frame.unitsMode) {
        case CODEONE_UNITS_PIXELS:
            break;
        case CODEONE_UNITS_HUNDREDTHS_INCH:
            if (state.frame.xResolution == 0) return Outcome::kNoResolution;
            left = CodeOneHostMulDiv(left, state.frame.xResolution, 100);
            top = CodeOneHostMulDiv(top, state.frame.yResolution, 100);
            width = CodeOneHostMulDiv(width, state.frame.xResolution, 100);
            height = CodeOneHostMulDiv(height, state.frame.yResolution, 100);
            break;
        case CODEONE_UNITS_MILLIMETRES:
            if (state.frame.xResolution == 0) return Outcome::kNoResolution;
            left = MillimetresToPixels(left, state.frame.xResolution);
            width = MillimetresToPixels(width, state.frame.xResolution);
            top = MillimetresToPixels(top, state.frame.yResolution);
            height = MillimetresToPixels(height, state.frame.yResolution);
            break;
        default:
            state.frame.unitsMode = CODEONE_UNITS_PIXELS;
            break;
    }

    uint32_t imageWidth = static_cast<uint32_t>(state.frame.imageWidth);
    uint32_t imageHeight = static_cast<uint32_t>(state.frame.imageHeight);
    if (static_cast<uint32_t>(left) >= imageWidth) return Outcome::kBadRegionLeft;
    if (static_cast<uint32_t>(top) >= imageHeight) return Outcome::kBadRegionTop;
    state.frame.regionLeft = left;
    state.frame.regionTop = top;
    state.frame.regionWidth =
        ClipExtent(static_cast<uint32_t>(left), static_cast<uint32_t>(width), imageWidth);
    state.frame.regionHeight =
        ClipExtent(static_cast<uint32_t>(top), static_cast<uint32_t>(height), imageHeight);
    StartPlainScanSteps(state.locate, state.frame.regionWidth, state.frame.regionHeight,
                        state.frame.scanStep);

    SelectPixelFormat(state);
    return Outcome::kOk;
}
