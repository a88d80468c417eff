// The per-format pixel readers and their one-row cache.
#include <cstddef>
#include <cstring>

#include "image/pixels.h"

namespace {

// Start of row y, through the one-row cache. The caller has checked y.
inline const uint8_t* RowStart(ReaderState& state, int32_t y) {
    if (y != state.cachedRow) {
        state.cachedRowStart = WorkingRow(state, y);
        state.cachedRow = y;
    }
    return state.cachedRowStart;
}

inline bool Outside(const ReaderState& state, int32_t x, int32_t y) {
    return static_cast<uint32_t>(x) >= static_cast<uint32_t>(state.imageWidth) ||
           static_cast<uint32_t>(y) >= static_cast<uint32_t>(state.imageHeight);
}

template <int ZeroIsDark, int BitOrder>
int32_t ReadPackedPixel(ReaderState& state, int32_t x, int32_t y) {
    if (Outside(state, x, y)) return 0;
    uint32_t k = static_cast<uint32_t>(x) & 7u;
    uint32_t mask = BitOrder ? (1u << k) : (0x80u >> k);
    bool set = (RowStart(state, y)[x >> 3] & mask) != 0;
    return set != (ZeroIsDark != 0) ? 1 : 0;
}

int32_t ReadNibblePixel(ReaderState& state, int32_t x, int32_t y) {
    if (Outside(state, x, y)) return 0;
    uint8_t b = RowStart(state, y)[x >> 1];
    return (x & 1) ? state.oddPixelTable[b] : state.evenPixelTable[b];
}

int32_t ReadIndexPixel(ReaderState& state, int32_t x, int32_t y) {
    if (Outside(state, x, y)) return 0;
    return state.byteClassTable[RowStart(state, y)[x]];
}

int32_t ReadColourPixel(ReaderState& state, int32_t x, int32_t y) {
    if (Outside(state, x, y)) return 0;
    return IsDarkColour(state, PixelColour(RowStart(state, y) + 3 * static_cast<ptrdiff_t>(x)));
}

}  // namespace

void SelectPixelReader(ReaderState& state) {
    state.cachedRow = 0;
    state.cachedRowStart = WorkingRow(state, 0);
    switch (state.bitsPerPixel) {
        case 1:
            if (state.zeroIsDark) {
                state.pixelReader = state.bitOrder ? ReadPackedPixel<1, 1> : ReadPackedPixel<1, 0>;
            } else {
                state.pixelReader = state.bitOrder ? ReadPackedPixel<0, 1> : ReadPackedPixel<0, 0>;
            }
            break;
        case 4:
            state.pixelReader = ReadNibblePixel;
            break;
        case 8:
            state.pixelReader = ReadIndexPixel;
            break;
        default:
            state.pixelReader = ReadColourPixel;
            break;
    }
}

void StartWorkingCopy(ReaderState& state, uint8_t* copy) {
    int32_t shift = kWorkingBandMinShift;
    int64_t bands;
    while ((bands = (int64_t{state.imageHeight} + (int64_t{1} << shift) - 1) >> shift) >
           kWorkingBandCapacity)
        ++shift;
    state.bandShift = shift;
    state.sourceBits = state.imageBits;
    for (int32_t b = 0; b < bands; ++b)
        state.bandBits[b] = state.sourceBits;
    state.imageBits = copy;
    SelectPixelReader(state);
}

void CopyWorkingBands(ReaderState& state, int32_t y0, int32_t y1) {
    if (!state.sourceBits) return;
    if (y0 < 0) y0 = 0;
    if (y1 > state.imageHeight) y1 = state.imageHeight;
    if (y0 >= y1) return;
    const size_t rowBytes = WorkingRowBytes(state);
    for (int32_t b = y0 >> state.bandShift; b <= (y1 - 1) >> state.bandShift; ++b) {
        if (state.bandBits[b] == state.imageBits) continue;
        const int32_t first = b << state.bandShift;
        const int64_t next = int64_t{first} + (int64_t{1} << state.bandShift);
        const int32_t end =
            next < state.imageHeight ? static_cast<int32_t>(next) : state.imageHeight;
        for (int32_t y = first; y < end; ++y) {
            const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * state.imageStride;
            std::memcpy(state.imageBits + offset, state.sourceBits + offset, rowBytes);
        }
        state.bandBits[b] = state.imageBits;
        // The row cache may hold a row of this band in the caller's bits.
        state.cachedRow = -1;
    }
}
