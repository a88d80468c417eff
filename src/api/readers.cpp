// The exported functions: defaults, version, and the three readers, which differ only in
// where the image comes from.
#include <algorithm>
#include <climits>
#include <cstring>

#include "api/frame.h"
#include "api/outcomes.h"
#include "host/host.h"
#include "image/palette.h"
#include "image/working_copy.h"
#include "passes/passes.h"
#include "read/content.h"
#include "scan/scan_driver.h"
#include "state/checked_size.h"
#include "state/pending_trace.h"
#include "state/thread_block.h"

namespace {

// Hands the pending trace, if any, to this read: its count starts at 0 and the next read is
// not traced.
void TakePendingTrace(ReaderState& state) {
    PendingTrace& pendingTrace = PendingTraceOfThread();
    state.scan.trace = pendingTrace.count ? pendingTrace.candidates : nullptr;
    state.scan.traceCapacity = pendingTrace.candidates ? std::max(0, pendingTrace.capacity) : 0;
    state.scan.traceCount = 0;
    state.scan.traceCountOut = pendingTrace.count;
    if (!state.scan.trace) state.scan.traceCapacity = 0;
    if (state.scan.traceCountOut) *state.scan.traceCountOut = 0;
    pendingTrace = PendingTrace{};
}

// Gives the recorded candidates of a traced read their public outcome codes (the scan records
// its own outcomes) and writes their number.
void FinishTrace(ReaderState& state) {
    const int32_t recorded = std::min(state.scan.traceCount, state.scan.traceCapacity);
    for (int32_t i = 0; i < recorded; ++i) {
        CodeOneCandidate& c = state.scan.trace[i];
        c.outcome = CandidateCodeOf(static_cast<Outcome>(c.outcome));
    }
    if (state.scan.traceCountOut) *state.scan.traceCountOut = state.scan.traceCount;
    state.scan.trace = nullptr;
    state.scan.traceCountOut = nullptr;
}

constexpr CodeOneReadOptions MakeDefaultOptions() {
    CodeOneReadOptions options{};
    options.size = sizeof options;
    options.lightReference = 0xFFFFFFFFu;
    return options;
}

uint32_t LoadU32(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

int32_t LoadI32(const uint8_t* bytes) {
    int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

uint16_t LoadU16(const uint8_t* bytes) {
    uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

Outcome PrepareWorkingImage(ReaderState& state, CodeOneHostMemory* copy) {
    *copy = nullptr;
    state.frame.sourceBits = nullptr;
    if (state.frame.optionFlags & CODEONE_OPTION_IN_PLACE) return Outcome::kOk;
    size_t bytes = 0;
    const size_t rowBytes = WorkingRowBytes(state.frame);
    if (!ImageByteCount(state.frame.imageHeight, static_cast<int64_t>(rowBytes), &bytes)) {
        return Outcome::kNoMemory;
    }
    // Not cleared: no byte of it is read before its band is copied in.
    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, bytes);
    if (!block) return Outcome::kNoMemory;
    auto* bits = static_cast<uint8_t*>(CodeOneHostLock(block));
    if (!bits) {
        CodeOneHostFree(block);
        return Outcome::kNoMemory;
    }
    // Bands of rows are copied only when the scan paints into them; the others are read from
    // the caller's bits, which hold the same bytes.
    // Row 0 of a bottom-up image lies at the block's end, as in the caller's bits.
    const ptrdiff_t rowZero =
        state.frame.imageStride < 0
            ? static_cast<ptrdiff_t>(state.frame.imageHeight - 1) * static_cast<ptrdiff_t>(rowBytes)
            : 0;
    StartWorkingCopy(state, bits + rowZero);
    *copy = block;
    return Outcome::kOk;
}

void ReleaseWorkingCopy(CodeOneHostMemory copy) {
    if (!copy) return;
    CodeOneHostUnlock(copy);
    CodeOneHostFree(copy);
}

namespace {

// Reads a DIB header and its palette into the descriptor and the working palette. Returns 0,
// or the status of a header the reader cannot take. Of the palette only the entries the header
// counts are read: the caller's block may end right after them.
Outcome TakeDibHeader(ReaderState& state, const uint8_t* info, bool* bottomUp) {
    std::memset(&state.image.imageInfo, 0, sizeof state.image.imageInfo);
    uint32_t headerSize = LoadU32(info);
    int64_t width, height;
    uint16_t planes, bitCount;
    int32_t entrySize;
    uint32_t coloursUsed = 0;  // 0: the full palette of the bit count
    if (headerSize == 40) {
        int32_t rawWidth = LoadI32(info + 4);
        int32_t rawHeight = LoadI32(info + 8);
        planes = LoadU16(info + 12);
        bitCount = LoadU16(info + 14);
        // Compressed bits are shorter than the rows a reader walks.
        if (LoadU32(info + 16) != 0) return Outcome::kBadSource;
        if (rawWidth == INT32_MIN || rawHeight == INT32_MIN) return Outcome::kBadSource;
        width = rawWidth < 0 ? -int64_t{rawWidth} : rawWidth;
        height = rawHeight < 0 ? -int64_t{rawHeight} : rawHeight;
        *bottomUp = rawHeight >= 0;
        entrySize = 4;
        if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
            bitCount != 32) {
            return Outcome::kBadFormat;
        }
        // Images of more than 8 bits have no palette of their own: a count there describes
        // colours for display, not entries the bits index.
        if (bitCount <= 8) {
            coloursUsed = LoadU32(info + 32);
            // More entries than the bits can index: the header is not one of a palette image.
            if (coloursUsed > (1u << bitCount)) return Outcome::kBadSource;
        }
    } else if (headerSize == 12) {
        width = LoadU16(info + 4);
        height = LoadU16(info + 6);
        planes = LoadU16(info + 8);
        bitCount = LoadU16(info + 10);
        *bottomUp = true;
        entrySize = 3;
        if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) {
            return Outcome::kBadFormat;
        }
    } else {
        return Outcome::kBadSource;
    }

    // The entries beyond the count stay black, as the palette was cleared above.
    state.image.imageInfo.bitCount = bitCount;
    if (bitCount <= 8) {
        const uint32_t entries = coloursUsed != 0 ? coloursUsed : 1u << bitCount;
        const uint8_t* entry = info + headerSize;
        for (uint32_t i = 0; i < entries; ++i, entry += entrySize) {
            state.image.imageInfo.palette[i] = PaletteEntry{entry[0], entry[1], entry[2], 0};
        }
    }

    // Rows are padded to whole 32-bit words.
    int64_t rowBytes = (width * bitCount + 31) / 32 * 4;
    if (rowBytes > INT32_MAX) return Outcome::kNoMemory;
    CodeOneImage& descriptor = state.frame.imageDescriptor;
    descriptor.type = 0;
    descriptor.width = static_cast<int32_t>(width);
    descriptor.height = static_cast<int32_t>(height);
    descriptor.bytesPerRow = static_cast<int32_t>(rowBytes);
    descriptor.planes = planes;
    descriptor.bitsPerPixel = bitCount;
    descriptor.rows = static_cast<int32_t>(height);
    const PaletteEntry& first = state.image.imageInfo.palette[0];
    bool firstIsWhite = first.blue == 255 && first.green == 255 && first.red == 255;
    descriptor.zeroIsDark = (bitCount == 1 && firstIsWhite) ? 0 : 1;
    return Outcome::kOk;
}

}  // namespace

ReaderState& ThreadReaderState() {
    return *ThreadBlock<ReaderState>();
}

extern "C" void TeqCodeOneTraceNextRead(CodeOneCandidate* candidates, int32_t capacity,
                                        int32_t* count) {
    PendingTraceOfThread() = PendingTrace{candidates, capacity, count};
}

extern "C" const char* TeqCodeOneCandidateOutcomeName(int32_t outcome) {
    static constexpr const char* kNames[] = {
        "?",
        "inside an unread symbol",
        "bar too short",
        "edge too short",
        "no step from long to short bars",
        "too few centre bars",
        "bars fit no version",
        "reference bars disagree",
        "located again, unread",
        "correction failed",
        "decoding failed",
        "no memory for the result",
        "read",
    };
    constexpr int32_t count = static_cast<int32_t>(sizeof kNames / sizeof kNames[0]);
    return outcome > 0 && outcome < count ? kNames[outcome] : kNames[0];
}

extern "C" int32_t TeqCodeOneGs1HumanReadable(const uint8_t* message, int32_t length, char* hri,
                                              int32_t capacity) {
    if (length < 0 || (length > 0 && !message) || capacity < 0 || (capacity > 0 && !hri)) {
        return -1;
    }
    return Gs1HumanReadable(message, length, hri, capacity);
}

extern "C" uint32_t TeqCodeOneReadGetVersion(void) {
    return CODEONE_INTERFACE_VERSION;
}

extern "C" int32_t TeqCodeOneReadInit(CodeOneReadOptions* options, uint32_t size) {
    // A record too short for its own size field cannot be filled at all.
    if (!options || size < sizeof options->size) return StatusOf(Outcome::kNoOptions);
    static constexpr CodeOneReadOptions defaults = MakeDefaultOptions();
    constexpr uint32_t kWhole = sizeof(CodeOneReadOptions);
    uint32_t count = size < kWhole ? size : kWhole;
    std::memcpy(options, &defaults, count);
    options->size = count;
    return StatusOf(Outcome::kOk);
}

namespace {

// This thread's state: each thread reads with its own, so reads on different threads never
// meet. It is made on the thread's first read; when it cannot be had, the trace asked for this
// read ends with no candidates.
ReaderState* AcquireState() {
    ReaderState* state = ThreadBlock<ReaderState>();
    if (!state) {
        PendingTrace& pendingTrace = PendingTraceOfThread();
        if (pendingTrace.count) *pendingTrace.count = 0;
        pendingTrace = PendingTrace{};
    }
    return state;
}

// Where a reader's image comes from: raw bits the caller describes, a host bitmap whose bits are
// fetched, or a device-independent bitmap's header and palette with the caller's bits.
enum class SourceKind { kRaw, kBitmap, kDib };
struct ImageSource {
    SourceKind kind;
    const CodeOneImage* image;  // the caller's description (of a bitmap and DIB, some fields)
    CodeOneHostBitmap bitmap;
    const void* info;  // the DIB's header and palette
};

// One bulk fetch of the bitmap's bits into a block of our own (*fetched): the scan paints over
// that block and never over the bitmap. The descriptor gets the bitmap's description.
Outcome FetchBitmap(ReaderState& state, const ImageSource& source, CodeOneHostMemory* fetched) {
    if (HostGetBitmapObject(source.bitmap, sizeof(HostBitmapDescription),
                            &state.frame.imageDescriptor) == 0) {
        return Outcome::kBadSource;
    }
    CodeOneImage& descriptor = state.frame.imageDescriptor;
    size_t bytes = 0;
    if (!ImageByteCount(descriptor.height, descriptor.bytesPerRow, &bytes) || bytes > INT32_MAX) {
        return Outcome::kBadSource;
    }
    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, bytes);
    if (!block) return Outcome::kNoMemory;
    void* bits = CodeOneHostLock(block);
    if (!bits) {
        CodeOneHostFree(block);
        return Outcome::kNoMemory;
    }
    *fetched = block;
    if (HostGetBitmapBits(source.bitmap, static_cast<int32_t>(bytes), bits) == 0) {
        return Outcome::kBadSource;
    }
    descriptor.bits = bits;
    descriptor.bitsHandle = block;
    descriptor.rows = descriptor.height;
    descriptor.xResolution = source.image->xResolution;
    descriptor.yResolution = source.image->yResolution;
    descriptor.bitOrder = 0;
    descriptor.zeroIsDark = 1;  // a clear bit of a monochrome bitmap is dark
    return Outcome::kOk;
}

// The first checks of a read: the image description and, for bitmaps and DIBs, the source
// itself, taken into the descriptor (and the DIB's palette). A read refused here writes nothing
// back.
Outcome TakeImage(ReaderState& state, const ImageSource& source, CodeOneHostMemory* fetched,
                  bool* bottomUp) {
    std::memset(&state.frame.imageDescriptor, 0, sizeof state.frame.imageDescriptor);
    state.frame.sourceBits = nullptr;
    if (!source.image) return Outcome::kNoImage;
    switch (source.kind) {
        case SourceKind::kRaw:
            std::memcpy(&state.frame.imageDescriptor, source.image,
                        sizeof state.frame.imageDescriptor);
            return Outcome::kOk;
        case SourceKind::kBitmap:
            if (!source.bitmap) return Outcome::kBadSource;
            return FetchBitmap(state, source, fetched);
        case SourceKind::kDib: {
            if (!source.info) return Outcome::kBadSource;
            *bottomUp = true;
            const Outcome status =
                TakeDibHeader(state, static_cast<const uint8_t*>(source.info), bottomUp);
            if (status != Outcome::kOk) return status;
            CodeOneImage& descriptor = state.frame.imageDescriptor;
            descriptor.bits = source.image->bits;
            descriptor.xResolution = source.image->xResolution;
            descriptor.yResolution = source.image->yResolution;
            descriptor.bitsHandle = source.image->bitsHandle;
            descriptor.bitOrder = source.image->bitOrder;
            return Outcome::kOk;
        }
    }
    return Outcome::kBadSource;
}

// The passes' working memory of this thread and the state of their pass images' scans, made on
// its first read with passes; null for a read without passes, or when it cannot be had.
PassState* PassWork(const ReaderState& state) {
    if (state.frame.passes == 0) return nullptr;
    struct NestedTag;
    PassState* work = ThreadBlock<PassState>();
    ReaderState* nested = ThreadBlock<ReaderState, NestedTag>();
    if (!work || !nested) return nullptr;
    work->nested = nested;
    return work;
}

// The body of the three readers: the image taken and checked with the options, the working
// image (a copy of the caller's bits unless they may be painted; a bitmap's fetched bits are
// it), the colour set-up, the plain scan and the passes, and the results handed over.
Outcome Read(const ImageSource& source, CodeOneReadOptions* options) {
    ReaderState* held = AcquireState();
    if (!held) return Outcome::kNoMemory;
    ReaderState& state = *held;
    TakePendingTrace(state);
    CodeOneHostMemory fetched = nullptr, copy = nullptr;
    bool bottomUp = false;
    Outcome status = TakeImage(state, source, &fetched, &bottomUp);
    if (status != Outcome::kOk) {
        ReleaseWorkingCopy(fetched);
        return status;
    }
    status = ValidateRequest(state, &state.frame.imageDescriptor, options);
    // A DIB's pixels mean what its palette says.
    if (status == Outcome::kOk && source.kind == SourceKind::kDib &&
        state.frame.pixelFormat != CODEONE_PIXELS_STANDARD) {
        status = Outcome::kBadFormat;
    }
    if (status == Outcome::kOk && bottomUp) {
        // Row 0 of the working image is the picture's top row, the last row in memory.
        state.frame.imageBits +=
            static_cast<ptrdiff_t>(state.frame.imageHeight - 1) * state.frame.imageStride;
        state.frame.imageStride = -state.frame.imageStride;
    }
    if (status == Outcome::kOk && source.kind != SourceKind::kBitmap) {
        status = PrepareWorkingImage(state, &copy);
    }
    if (status == Outcome::kOk) {
        if (source.kind == SourceKind::kDib) {
            SetUpDibPalette(state);
        } else {
            SetUpPalette(state);
        }
        // The passes' memory is had first: the plain scan records the inverted scan's
        // pre-pass there.
        PassState* const work = PassWork(state);
        state.scan.inverted = work ? &work->inverted : nullptr;
        status = RunPasses(state, work, ScanImage(state));
    }
    FinishTrace(state);
    status = HandOverResults(state, options, status);
    ReleaseWorkingCopy(copy);
    ReleaseWorkingCopy(fetched);
    return status;
}

}  // namespace

extern "C" int32_t TeqCodeOneRead(const CodeOneImage* image, CodeOneReadOptions* options) {
    return StatusOf(Read(ImageSource{SourceKind::kRaw, image, nullptr, nullptr}, options));
}

extern "C" int32_t TeqCodeOneReadBitmap(const CodeOneImage* image, CodeOneReadOptions* options,
                                        CodeOneHostBitmap bitmap) {
    return StatusOf(Read(ImageSource{SourceKind::kBitmap, image, bitmap, nullptr}, options));
}

extern "C" int32_t TeqCodeOneReadDIB(const CodeOneImage* image, CodeOneReadOptions* options,
                                     const void* info) {
    return StatusOf(Read(ImageSource{SourceKind::kDib, image, nullptr, info}, options));
}
