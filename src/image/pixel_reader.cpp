// The per-format pixel readers and their one-row cache.
#include <cstddef>
#include <cstring>

#include "image/pixels.h"

namespace {

// Start of row y, through the one-row cache. The caller has checked y.
inline const uint8_t* RowStart(const ImageView& image, int32_t y) {
    // Reading along a row computes its start once; reading down a column computes it again for
    // each pixel. A cachedRow of -1 matches no row that gets here, and so forces a fresh start.
    if (y != image.classes.cachedRow) {
        image.classes.cachedRowStart = WorkingRow(image.frame, y);
        image.classes.cachedRow = y;
    }
    return image.classes.cachedRowStart;
}

inline bool Outside(const ImageView& image, int32_t x, int32_t y) {
    return static_cast<uint32_t>(x) >= static_cast<uint32_t>(image.frame.imageWidth) ||
           static_cast<uint32_t>(y) >= static_cast<uint32_t>(image.frame.imageHeight);
}

template <int ZeroIsDark, int BitOrder>
int32_t ReadPackedPixel(const ImageView& image, int32_t x, int32_t y) {
    // Tested before RowStart, since a row outside the image could index past the band table.
    if (Outside(image, x, y)) return 0;
    uint32_t k = static_cast<uint32_t>(x) & 7u;
    // For x = 10, k is 2: the mask is 0x20 with BitOrder 0 and 0x04 with BitOrder 1, both applied
    // to byte 1 of the row.
    uint32_t mask = BitOrder ? (1u << k) : (0x80u >> k);
    bool set = (RowStart(image, y)[x >> 3] & mask) != 0;
    // The comparison works as an exclusive or: a set bit is dark when ZeroIsDark is 0, a clear one
    // when it is 1.
    return set != (ZeroIsDark != 0) ? 1 : 0;
}

int32_t ReadNibblePixel(const ImageView& image, int32_t x, int32_t y) {
    if (Outside(image, x, y)) return 0;
    uint8_t b = RowStart(image, y)[x >> 1];
    return (x & 1) ? image.classes.oddPixelTable[b] : image.classes.evenPixelTable[b];
}

int32_t ReadIndexPixel(const ImageView& image, int32_t x, int32_t y) {
    if (Outside(image, x, y)) return 0;
    return image.classes.byteClassTable[RowStart(image, y)[x]];
}

int32_t ReadColourPixel(const ImageView& image, int32_t x, int32_t y) {
    if (Outside(image, x, y)) return 0;
    // Both distances are computed for each pixel that differs from the light reference; no answer
    // is kept between calls.
    return IsDarkColour(image.frame,
                        PixelColour(RowStart(image, y) + 3 * static_cast<ptrdiff_t>(x)));
}

}  // namespace

void SelectPixelReader(ReaderState& state) {
    state.image.cachedRow = 0;
    state.image.cachedRowStart = WorkingRow(state.frame, 0);
    switch (state.frame.bitsPerPixel) {
        case 1:
            if (state.frame.zeroIsDark) {
                state.image.pixelReader =
                    state.frame.bitOrder ? ReadPackedPixel<1, 1> : ReadPackedPixel<1, 0>;
            } else {
                state.image.pixelReader =
                    state.frame.bitOrder ? ReadPackedPixel<0, 1> : ReadPackedPixel<0, 0>;
            }
            break;
        case 4:
            state.image.pixelReader = ReadNibblePixel;
            break;
        case 8:
            state.image.pixelReader = ReadIndexPixel;
            break;
        default:
            state.image.pixelReader = ReadColourPixel;
            break;
    }
}

void StartWorkingCopy(ReaderState& state, uint8_t* copy) {
    int32_t shift = kWorkingBandMinShift;
    int64_t bands;
    // Doubles the band height until the bands fit the table. The count rounds up so that a short
    // last band gets an entry: 1000 rows make 63 bands at shift 4 and 32 at shift 5. The sum is
    // 64-bit so that a height near the int32_t limit cannot overflow.
    while ((bands = (int64_t{state.frame.imageHeight} + (int64_t{1} << shift) - 1) >> shift) >
           kWorkingBandCapacity)
        ++shift;
    state.frame.bandShift = shift;
    // The caller's bits must be saved before imageBits is pointed at the copy below.
    state.frame.sourceBits = state.frame.imageBits;
    for (int32_t b = 0; b < bands; ++b)
        state.frame.bandBits[b] = state.frame.sourceBits;
    state.frame.imageBits = copy;
    // Comes last because it caches the start of row 0, which WorkingRow now finds through the
    // shift and band table just filled.
    SelectPixelReader(state);
}

void CopyWorkingBands(ReaderState& state, int32_t y0, int32_t y1) {
    if (!state.frame.sourceBits) return;
    if (y0 < 0) y0 = 0;
    if (y1 > state.frame.imageHeight) y1 = state.frame.imageHeight;
    if (y0 >= y1) return;
    const size_t rowBytes = WorkingRowBytes(state.frame);
    for (int32_t b = y0 >> state.frame.bandShift; b <= (y1 - 1) >> state.frame.bandShift; ++b) {
        // A band pointing at imageBits is already copied. Copying it again would bring back the
        // caller's pixels over anything painted since.
        if (state.frame.bandBits[b] == state.frame.imageBits) continue;
        const int32_t first = b << state.frame.bandShift;
        const int64_t next = int64_t{first} + (int64_t{1} << state.frame.bandShift);
        const int32_t end =
            next < state.frame.imageHeight ? static_cast<int32_t>(next) : state.frame.imageHeight;
        // The whole band is copied, even if only one of its rows was asked for, because a band has
        // a single pointer for all its rows.
        for (int32_t y = first; y < end; ++y) {
            // The same signed offset serves both buffers, so a negative stride needs no special
            // case; each row is still copied forward from its start.
            const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * state.frame.imageStride;
            std::memcpy(state.frame.imageBits + offset, state.frame.sourceBits + offset, rowBytes);
        }
        // Switched only once all rows are in place, as from here on WorkingRow reads this band
        // from the copy.
        state.frame.bandBits[b] = state.frame.imageBits;
        // The row cache may hold a row of this band in the caller's bits.
        state.image.cachedRow = -1;
    }
}
