#include <cstring>

#include "api/frame.h"
#include "image/pixel_format.h"
#include "scan/read_frame.h"
#include "scan/result_list.h"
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

// The image of the description, checked, into *image; a bits handle is locked (and noted in the
// frame, so that the read gives it back). The options tell whether 32 bits are pixels read.
Outcome TakeImageDescription(ReaderState& state, const CodeOneImage& descriptor,
                             const CodeOneReadOptions& options, FrameImage* image) {
    image->width = descriptor.width;
    image->height = descriptor.height != 0 ? descriptor.height : descriptor.rows;
    image->stride = descriptor.bytesPerRow;

    image->bits = static_cast<uint8_t*>(descriptor.bits);
    if (!image->bits) {
        if (!descriptor.bitsHandle) return Outcome::kNoMemory;
        state.frame.lockedImageHandle = descriptor.bitsHandle;
        image->bits = static_cast<uint8_t*>(CodeOneHostLock(descriptor.bitsHandle));
        if (!image->bits) {
            state.frame.lockedImageHandle = nullptr;
            return Outcome::kNoMemory;
        }
    }

    // A negative resolution is none: it would turn regions and boxes over. Without a vertical
    // resolution the horizontal one serves for both.
    image->xResolution = descriptor.xResolution > 0 ? descriptor.xResolution : 0;
    image->yResolution = descriptor.yResolution > 0 ? descriptor.yResolution : image->xResolution;

    // Negative sizes have no meaning in a description whose rows run downward; refusing them
    // keeps every row and pixel address inside the rows the caller described.
    if (image->width <= 0) return Outcome::kBadWidth;
    if (image->height <= 0) return Outcome::kBadHeight;
    // Sides up to 2^30 keep every sum of two coordinates, and of a coordinate and a side, in
    // 32 bits: the loops over lines and the bounds of followers and windows add them freely.
    if (image->width > CODEONE_MAX_IMAGE_SIDE) return Outcome::kBadWidth;
    if (image->height > CODEONE_MAX_IMAGE_SIDE) return Outcome::kBadHeight;
    if (image->stride == 0) return Outcome::kBadStride;
    if (descriptor.planes != 1) return Outcome::kBadPlanes;
    uint16_t bits = descriptor.bitsPerPixel;
    // 32 bits are read only as the RGBA or BGRA pixels a pixels record names.
    const bool alphaPixels =
        options.size >= CODEONE_OPTIONS_PIXELS_SIZE &&
        (options.pixelFormat == CODEONE_PIXELS_RGBA || options.pixelFormat == CODEONE_PIXELS_BGRA);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && !(bits == 32 && alphaPixels)) {
        return Outcome::kBadFormat;
    }
    // A row shorter than its pixels would make every reader run past the caller's rows.
    if (image->stride < RowPixelBytes(image->width, bits)) return Outcome::kBadStride;
    size_t imageBytes = 0;
    if (!ImageByteCount(image->height, image->stride, &imageBytes)) return Outcome::kNoMemory;
    // Bits in a host block must fit in it.
    if (state.frame.lockedImageHandle &&
        CodeOneHostSize(state.frame.lockedImageHandle) < imageBytes) {
        return Outcome::kNoMemory;
    }
    image->bitsPerPixel = static_cast<int16_t>(bits);
    image->bitOrder = descriptor.bitOrder > 1 ? 0 : descriptor.bitOrder;
    image->zeroIsDark = descriptor.zeroIsDark != 0 ? 1 : 0;
    image->pixelFormat = CODEONE_PIXELS_STANDARD;
    return Outcome::kOk;
}

// The options of the record, checked, into *search (and a grey pixel format into *image).
Outcome TakeOptions(const CodeOneReadOptions& options, FrameImage* image, FrameSearch* search) {
    search->unitsMode = options.unitsMode;
    search->searchMask = options.searchMask;
    search->optionFlags = static_cast<int32_t>(options.optionFlags);
    search->maxSymbols = options.maxSymbols;
    if (search->searchMask == 0) return Outcome::kNoSearch;
    if (search->maxSymbols <= 0) search->maxSymbols = 1;
    search->darkReference = 0;
    search->lightReference = kAllBits;
    search->extendedOptions = 0;
    search->passes = 0;
    search->resultForm = CODEONE_RESULT_FORM_PLAIN;
    // Values the record's size makes read and that mean nothing here are refused: a caller
    // who set them expects something this library does not do.
    if (options.size >= CODEONE_OPTIONS_LONG_SIZE) {
        if (options.passes & ~uint32_t{CODEONE_PASS_ALL}) return Outcome::kBadOptions;
        if (options.resultForm != CODEONE_RESULT_FORM_PLAIN &&
            options.resultForm != CODEONE_RESULT_FORM_GEOMETRY &&
            options.resultForm != CODEONE_RESULT_FORM_CONTENT) {
            return Outcome::kBadOptions;
        }
        search->passes = options.passes;
        search->resultForm = options.resultForm;
    }
    if (options.size >= CODEONE_OPTIONS_PIXELS_SIZE) {
        const int32_t format = options.pixelFormat;
        if (format != CODEONE_PIXELS_STANDARD && format != CODEONE_PIXELS_GREY &&
            format != CODEONE_PIXELS_RGBA && format != CODEONE_PIXELS_BGRA) {
            return Outcome::kBadOptions;
        }
        if (format == CODEONE_PIXELS_GREY && image->bitsPerPixel != 8) return Outcome::kBadFormat;
        if ((format == CODEONE_PIXELS_RGBA || format == CODEONE_PIXELS_BGRA) &&
            image->bitsPerPixel != 32)
            return Outcome::kBadFormat;
        image->pixelFormat = format;
    }
    if (options.size > CODEONE_OPTIONS_BASE_SIZE) {
        search->extendedOptions = 1;
        if (options.optionFlags & CODEONE_OPTION_USE_REFERENCES) {
            search->darkReference = options.darkReference;
            search->lightReference = options.lightReference;
        }
    }
    return Outcome::kOk;
}

// The record's region in pixels of the image, clipped to it, into *search.
Outcome TakeRegion(const CodeOneReadOptions& options, const FrameImage& image,
                   FrameSearch* search) {
    int32_t left = options.regionLeft;
    int32_t top = options.regionTop;
    int32_t width = options.regionWidth;
    int32_t height = options.regionHeight;
    switch (search->unitsMode) {
        case CODEONE_UNITS_PIXELS:
            break;
        case CODEONE_UNITS_HUNDREDTHS_INCH:
            if (image.xResolution == 0) return Outcome::kNoResolution;
            left = CodeOneHostMulDiv(left, image.xResolution, 100);
            top = CodeOneHostMulDiv(top, image.yResolution, 100);
            width = CodeOneHostMulDiv(width, image.xResolution, 100);
            height = CodeOneHostMulDiv(height, image.yResolution, 100);
            break;
        case CODEONE_UNITS_MILLIMETRES:
            if (image.xResolution == 0) return Outcome::kNoResolution;
            left = MillimetresToPixels(left, image.xResolution);
            width = MillimetresToPixels(width, image.xResolution);
            top = MillimetresToPixels(top, image.yResolution);
            height = MillimetresToPixels(height, image.yResolution);
            break;
        default:
            search->unitsMode = CODEONE_UNITS_PIXELS;
            break;
    }

    uint32_t imageWidth = static_cast<uint32_t>(image.width);
    uint32_t imageHeight = static_cast<uint32_t>(image.height);
    if (static_cast<uint32_t>(left) >= imageWidth) return Outcome::kBadRegionLeft;
    if (static_cast<uint32_t>(top) >= imageHeight) return Outcome::kBadRegionTop;
    search->left = left;
    search->top = top;
    search->width =
        ClipExtent(static_cast<uint32_t>(left), static_cast<uint32_t>(width), imageWidth);
    search->height =
        ClipExtent(static_cast<uint32_t>(top), static_cast<uint32_t>(height), imageHeight);
    return Outcome::kOk;
}

}  // namespace

Outcome ValidateRequest(ReaderState& state, const CodeOneImage* descriptor,
                        const CodeOneReadOptions* options) {
    FreeResults(state.results);
    state.frame.lockedImageHandle = nullptr;
    state.scan.candidateBudget = INT64_MAX;

    if (!descriptor) return Outcome::kNoImage;
    if (!options) return Outcome::kNoOptions;
    FrameImage image{};
    FrameSearch search{};
    Outcome status = TakeImageDescription(state, *descriptor, *options, &image);
    if (status == Outcome::kOk) status = TakeOptions(*options, &image, &search);
    if (status == Outcome::kOk) status = TakeRegion(*options, image, &search);
    if (status != Outcome::kOk) return status;
    StartFrame(state, image, search);
    return Outcome::kOk;
}
