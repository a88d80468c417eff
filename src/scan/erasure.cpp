#include "scan/erasure.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "image/pixels.h"
#include "locate/geometry.h"

namespace {

// Mask of the pixels from bit position k to the end of a byte, and of the pixels before k.
uint8_t FirstMask(int32_t k, uint8_t bitOrder) {
    return bitOrder == 1 ? static_cast<uint8_t>(0xFF << k) : static_cast<uint8_t>(0xFF >> k);
}
uint8_t LastMask(int32_t k, uint8_t bitOrder) {
    return static_cast<uint8_t>(~FirstMask(k, bitOrder));
}

void Blend(uint8_t* byte, uint8_t fill, uint8_t mask) {
    *byte = static_cast<uint8_t>((*byte & ~mask) | (fill & mask));
}

void FillBitRow(uint8_t* row, int32_t x0, int32_t x1, uint8_t fill, uint8_t bitOrder) {
    int32_t firstByte = x0 / 8, lastByte = x1 / 8;
    if (firstByte == lastByte) {
        Blend(row + firstByte, fill, FirstMask(x0 % 8, bitOrder) & LastMask(x1 % 8, bitOrder));
        return;
    }
    if (x0 % 8 != 0) Blend(row + firstByte, fill, FirstMask(x0 % 8, bitOrder));
    int32_t whole = (x0 + 7) / 8;
    if (lastByte > whole) std::memset(row + whole, fill, static_cast<size_t>(lastByte - whole));
    if (x1 % 8 != 0) Blend(row + lastByte, fill, LastMask(x1 % 8, bitOrder));
}

void FillNibbleRow(uint8_t* row, int32_t x0, int32_t x1, uint8_t fill, uint8_t bitOrder) {
    // Masks of the odd (second) and even (first) pixel of a byte.
    uint8_t oddMask = bitOrder == 1 ? 0xF0 : 0x0F;
    uint8_t evenMask = static_cast<uint8_t>(~oddMask);
    if (x0 % 2 != 0) Blend(row + x0 / 2, fill, oddMask);
    int32_t whole = (x0 + 1) / 2;
    if (x1 / 2 > whole) std::memset(row + whole, fill, static_cast<size_t>(x1 / 2 - whole));
    if (x1 % 2 != 0) Blend(row + x1 / 2, fill, evenMask);
}

void FillColourRow(uint8_t* row, int32_t x0, int32_t x1, int32_t eraseValue) {
    uint32_t value = static_cast<uint32_t>(eraseValue);
    for (int32_t x = x0; x < x1; ++x) {
        row[3 * x] = static_cast<uint8_t>(value);
        row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
    }
}

int32_t ClipTo(int64_t value, int32_t limit) {
    if (value < 0) return 0;
    return value > limit ? limit : static_cast<int32_t>(value);
}

}  // namespace

void FillRectangle(uint8_t* base, int32_t stride, int32_t height, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1, int32_t eraseValue, int16_t bitsPerPixel,
                   uint8_t bitOrder) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    int64_t rowBytes = std::llabs(static_cast<int64_t>(stride));
    int64_t rowPixels = 0;
    switch (bitsPerPixel) {
        case 1:
            rowPixels = 8 * rowBytes;
            break;
        case 4:
            rowPixels = 2 * rowBytes;
            break;
        case 8:
            rowPixels = rowBytes;
            break;
        case 24:
            rowPixels = rowBytes / 3;
            break;
        default:
            return;
    }
    if (x0 > rowPixels || y0 > height || x1 < 0 || y1 < 0) return;
    if (x1 > rowPixels) x1 = static_cast<int32_t>(rowPixels);
    if (y1 > height) y1 = height;
    if (x0 == x1 || y0 == y1) return;

    uint8_t low = static_cast<uint8_t>(eraseValue);
    uint8_t nibbles = static_cast<uint8_t>((low & 0x0F) * 0x11);
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = base + static_cast<ptrdiff_t>(y) * stride;
        switch (bitsPerPixel) {
            case 1:
                FillBitRow(row, x0, x1, eraseValue != 0 ? 0xFF : 0x00, bitOrder);
                break;
            case 4:
                FillNibbleRow(row, x0, x1, nibbles, bitOrder);
                break;
            case 8:
                std::memset(row + x0, low, static_cast<size_t>(x1 - x0));
                break;
            default:
                FillColourRow(row, x0, x1, eraseValue);
                break;
        }
    }
}

void EraseSymbol(ReaderState& state) {
    CornerExtent e = ComputeCornerExtent(state.locate);
    // Both largest coordinates belong to the symbol, so the half-open box ends one past them.
    int32_t x0 = ClipTo(e.minX, state.frame.imageWidth);
    int32_t x1 = ClipTo(int64_t{e.maxX} + 1, state.frame.imageWidth);
    int32_t y0 = ClipTo(e.minY, state.frame.imageHeight);
    int32_t y1 = ClipTo(int64_t{e.maxY} + 1, state.frame.imageHeight);
    CopyWorkingBands(state, y0, y1);
    FillRectangle(state.frame.imageBits, state.frame.imageStride, state.frame.imageHeight, x0, y0,
                  x1, y1, state.image.eraseValue, state.frame.bitsPerPixel, state.frame.bitOrder);
}
