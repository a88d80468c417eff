// Size arithmetic on values that come from outside: every product or sum that gives a count
// of bytes is formed in 64 bits and checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of pixel data in one row of `width` pixels: ceil(width * bitsPerPixel / 8).
constexpr int64_t RowPixelBytes(int64_t width, int64_t bitsPerPixel) {
    return (width * bitsPerPixel + 7) / 8;
}

// rows * stride as a size the address space can hold, or false. Both must be positive; the
// result also fits ptrdiff_t, so that every row address inside it can be formed.
inline bool ImageByteCount(int64_t rows, int64_t stride, size_t* bytes) {
    if (rows <= 0 || stride <= 0) return false;
    if (stride > INT64_MAX / rows) return false;
    int64_t product = rows * stride;
    if (static_cast<uint64_t>(product) > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
    *bytes = static_cast<size_t>(product);
    return true;
}
