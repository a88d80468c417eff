// The operations of each pixel format, written once over the format types of
// image/pixel_format.h, and the choice of a working image's format.
#include "image/pixel_format.h"

#include <cstdlib>
#include <utility>

#include "image/row_scanners.h"
#include "image/sample_words.h"
#include "image/transition_list.h"

namespace {

// 24-bit rows, pixel by pixel.
int32_t ScanColourRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                      int32_t count) {
    // The classifier remembers the last colour, so a single one is kept for the whole row and the
    // lambda holds it by reference; a fresh one per pixel would compute the distances each time.
    ColourPixels::Classifier classify = ColourPixels::ClassifierAt(image, 0);
    return transitions::ScanPixels(list, capacity, count, [&](int32_t i) {
        return classify(first + 3 * static_cast<ptrdiff_t>(i));
    });
}

// Start of row y, through the one-row cache. The caller has checked y.
inline const uint8_t* CachedRow(const ImageView& image, int32_t y) {
    // The row number is the only key. A change of image bits or stride goes unnoticed here until
    // SelectPixelFormat primes the cache again.
    if (y != image.classes.cachedRow) {
        image.classes.cachedRowStart = WorkingRow(image.frame, y);
        image.classes.cachedRow = y;
    }
    return image.classes.cachedRowStart;
}

template <class Format>
int32_t ReadPixel(const ImageView& image, int32_t x, int32_t y) {
    // The unsigned casts fold both bounds into one comparison: x = -1 becomes 4294967295 and fails
    // it. The test must come before CachedRow, which would otherwise form and remember a row start
    // for a row that does not exist.
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(image.frame.imageWidth) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(image.frame.imageHeight)) {
        return 0;
    }
    // For packed formats the classifier depends on the column as well as the byte. In a 1-bit row
    // with bitOrder 0, pixel 10 is in byte 1 under mask 0x80 >> 2 = 0x20.
    auto classify = Format::ClassifierAt(image, x);
    return classify(CachedRow(image, y) + Format::ByteOffset(x));
}

template <class Format>
int32_t ScanFormatRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                      int32_t count) {
    // The branches have to be if constexpr: kZeroIsDark, for one, exists only in the 1-bit type,
    // so an ordinary if would not compile for the other formats.
    if constexpr (Format::kBits == 1) {
        (void)image;
        return ScanPackedRow(first, list, capacity, count, Format::kZeroIsDark, Format::kBitOrder);
    } else if constexpr (Format::kBits == 4) {
        return ScanNibbleRow(image, first, list, capacity, count);
    } else if constexpr (Format::kBits == 8) {
        const SampleForm form = ChosenSampleForm();
        if (SampleFormTakes(form, image.classes.byteClasses))
            return ScanByteRow(form, image.classes.byteClasses, first, list, capacity, count);
        return ScanIndexRow(image, first, list, capacity, count);
    } else if constexpr (Format::kBits == 24) {
        return ScanColourRow(image, first, list, capacity, count);
    } else {
        // Only 32-bit pixels get here. Their class does not depend on the column, so the
        // classifier made for column 0 serves the whole row.
        auto classify = Format::ClassifierAt(image, 0);
        return transitions::ScanPixels(list, capacity, count, [&](int32_t i) {
            return classify(first + Format::ByteOffset(i));
        });
    }
}

template <class Format>
int32_t ScanFormatColumn(const ImageView& image, const uint8_t* first, int32_t* list,
                         int32_t capacity, int32_t step, int32_t count, int32_t x) {
    // The end argument is left alone because the column is one evenly spaced run, `step` bytes
    // from pixel to pixel. `first` must already point at the byte holding column x; x itself only
    // selects the mask or table.
    auto whole = [=](int32_t i, int32_t*) { return first + static_cast<ptrdiff_t>(i) * step; };
    return transitions::ScanColumnSegments(list, capacity, count, step, whole,
                                           Format::ClassifierAt(image, x));
}

template <class Format>
int32_t ScanFormatWorkingColumn(const ImageView& image, int32_t x, int32_t y0, int32_t count,
                                int32_t direction, int32_t* list, int32_t capacity) {
    const ptrdiff_t offset = Format::ByteOffset(x);
    const ptrdiff_t step = direction * static_cast<ptrdiff_t>(image.frame.imageStride);
    // A working copy in the making is read band by band, each band from its own bytes.
    auto bands = [&image, offset, y0, count, direction](int32_t i, int32_t* end) {
        // `direction` is 1 to walk down and -1 to walk up; it multiplies both the row number here
        // and the byte step above, so the two stay in agreement.
        const int32_t y = y0 + direction * i;
        if (image.frame.sourceBits) {
            const int32_t shift = image.frame.bandShift;
            const int32_t band = y >> shift;
            // Pixels left in this band, the current one included. With shift 4 and y = 18 the band
            // is rows 16 to 31: going down leaves 32 - 18 = 14, going up leaves 18 - 16 + 1 = 3.
            const int32_t left =
                direction > 0 ? ((band + 1) << shift) - y : y - (band << shift) + 1;
            if (left < count - i) *end = i + left;
        }
        return WorkingRow(image.frame, y) + offset;
    };
    return transitions::ScanColumnSegments(list, capacity, count, step, bands,
                                           Format::ClassifierAt(image, x));
}

template <class Format>
uint64_t FormatColumnDarkBits(const ImageView& image, int32_t x, int32_t y0, int32_t count) {
    // No bounds are checked here: column x and all `count` rows must lie inside the image, and
    // count may be at most 64, the bits of the result.
    const ptrdiff_t offset = Format::ByteOffset(x);
    const ptrdiff_t stride = image.frame.imageStride;
    auto dark = Format::ClassifierAt(image, x);
    uint64_t bits = 0;
    for (int32_t i = 0; i < count;) {
        // Rows of one band of a working copy in the making lie together, in the copy or in the
        // caller's bits; a finished working image is one band.
        int32_t end = count;
        if (image.frame.sourceBits) {
            const int32_t y = y0 + i;
            // First row of the following band: with shift 4, row 18 gives (1 + 1) << 4 = 32. The
            // pointer is worked out anew there, since neighbouring bands may lie in different
            // buffers.
            const int32_t next = ((y >> image.frame.bandShift) + 1) << image.frame.bandShift;
            if (next - y0 < end) end = next - y0;
        }
        const uint8_t* at = WorkingRow(image.frame, y0 + i) + offset;
        for (; i < end; ++i, at += stride)
            bits |= static_cast<uint64_t>(dark(at)) << i;
    }
    return bits;
}

template <class Format>
uint32_t FormatPointDarkBits(const ImageView& image, int32_t x, int32_t y, const int32_t* dx,
                             const int32_t* dy, int32_t count) {
    // Bit i answers for the point (x + dx[i], y + dy[i]), so count may be at most 32.
    uint32_t bits = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t px = x + dx[i];
        const int32_t py = y + dy[i];
        if (static_cast<uint32_t>(px) >= static_cast<uint32_t>(image.frame.imageWidth) ||
            static_cast<uint32_t>(py) >= static_cast<uint32_t>(image.frame.imageHeight)) {
            continue;  // outside: light
        }
        // Neighbouring points may differ in column, so each gets its own classifier. Rows come
        // from WorkingRow directly, which leaves the one-row cache as it was.
        auto classify = Format::ClassifierAt(image, px);
        bits |=
            static_cast<uint32_t>(classify(WorkingRow(image.frame, py) + Format::ByteOffset(px)))
            << i;
    }
    return bits;
}

template <class Format>
void ClassifyFormatSamples(const ImageView& image, const uint8_t* row, int32_t x0, int32_t step,
                           int32_t count, uint8_t* classes) {
    if constexpr (Format::kBits == 8) {
        // Four samples are loaded before their classes are stored: a store may alias the row
        // and the table, so one at a time each waits for the store before it.
        const uint8_t* table = image.classes.byteClassTable;
        const uint8_t* at = row + x0;
        const ptrdiff_t s = step;
        int32_t c = 0;
        // With count 10, two rounds take samples 0 to 7 and the loop below takes 8 and 9; a count
        // under 4 is left wholly to that loop.
        for (; c + 4 <= count; c += 4, at += 4 * s) {
            const uint8_t a = table[at[0]], b = table[at[s]], d = table[at[2 * s]],
                          e = table[at[3 * s]];
            classes[c] = a;
            classes[c + 1] = b;
            classes[c + 2] = d;
            classes[c + 3] = e;
        }
        for (; c < count; ++c, at += s)
            classes[c] = table[*at];
    } else if constexpr (Format::kBits > 8) {
        // The class depends on the byte alone, so one classifier (and for colours its cache)
        // serves the whole row.
        auto classify = Format::ClassifierAt(image, x0);
        for (int32_t c = 0, x = x0; c < count; ++c, x += step)
            classes[c] = static_cast<uint8_t>(classify(row + Format::ByteOffset(x)));
    } else {
        // Below 8 bits the mask or nibble table changes with the column, so the classifier is made
        // again for each sample.
        for (int32_t c = 0, x = x0; c < count; ++c, x += step) {
            auto classify = Format::ClassifierAt(image, x);
            classes[c] = static_cast<uint8_t>(classify(row + Format::ByteOffset(x)));
        }
    }
}

int32_t ClipTo(int64_t value, int64_t limit) {
    // The limit is 64-bit because a row's pixel count can exceed 32 bits. The narrowing still
    // fits: the limit is returned only when it is below `value`, and the callers pass 32-bit
    // values.
    if (value < 0) return 0;
    return static_cast<int32_t>(value > limit ? limit : value);
}

template <class Format>
void FillFormatRectangle(uint8_t* base, int32_t stride, int32_t height, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, int32_t eraseValue) {
    // Corners may come in either order; after the swaps x1 and y1 are the exclusive ends.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // A negative stride, with rows running backwards in memory, holds as many pixels as its
    // magnitude: -12 gives 4 pixels at 24 bits and 96 at 1 bit. Widening first keeps the magnitude
    // of the least 32-bit value representable.
    const int64_t rowPixels = Format::RowPixels(std::llabs(static_cast<int64_t>(stride)));
    if (x0 > rowPixels || y0 > height || x1 < 0 || y1 < 0) return;
    x0 = ClipTo(x0, rowPixels);
    x1 = ClipTo(x1, rowPixels);
    y0 = ClipTo(y0, height);
    y1 = ClipTo(y1, height);
    // An empty span must not reach Paint: the 1-bit version would read and write back byte x0 / 8
    // even with an empty mask, and for x0 at the row's end that byte lies beyond the row.
    if (x0 == x1 || y0 == y1) return;
    for (int32_t y = y0; y < y1; ++y)
        Format::Paint(base + static_cast<ptrdiff_t>(y) * stride, x0, x1, eraseValue);
}

template <class Format>
PixelFormatOps OpsOf() {
    // The entries are matched by position, so their order must follow the members of
    // PixelFormatOps.
    return {ReadPixel<Format>,
            ScanFormatRow<Format>,
            ScanFormatColumn<Format>,
            ScanFormatWorkingColumn<Format>,
            ClassifyFormatSamples<Format>,
            FormatColumnDarkBits<Format>,
            FormatPointDarkBits<Format>,
            FillFormatRectangle<Format>};
}

}  // namespace

void SelectPixelFormat(ReaderState& state) {
    state.image.cachedRow = 0;
    // Row 0 is cached with its true start, so the cache needs no empty state. The frame's bits,
    // stride and bands must be set before this call.
    state.image.cachedRowStart = WorkingRow(state.frame, 0);
    state.image.format =
        WithFramePixelFormat(state.frame, [](auto format) { return OpsOf<decltype(format)>(); });
}

void FillRectangle(uint8_t* base, int32_t stride, int32_t height, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1, int32_t eraseValue, int16_t bitsPerPixel,
                   uint8_t bitOrder) {
    // WithPixelFormat takes any unknown bit count as 24, so without this test a count of 16 would
    // be painted in three-byte pixels.
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) return;
    // The polarity can be passed as 0 because Paint writes the erase value as the bit itself,
    // whichever bit value is dark.
    WithPixelFormat(bitsPerPixel, 0, bitOrder, CODEONE_PIXELS_STANDARD, [&](auto format) {
        FillFormatRectangle<decltype(format)>(base, stride, height, x0, y0, x1, y1, eraseValue);
    });
}
