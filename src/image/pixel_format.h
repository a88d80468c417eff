// The pixel formats of a working image, each one type with the same members, and the one place
// where a format is chosen from the image's description:
//   kBits                       bits per pixel
//   ByteOffset(x)               offset in its row of the byte holding pixel x
//   Lead(x)                     pixels before pixel x in that byte
//   RowPixels(rowBytes)         pixels a row of rowBytes bytes holds
//   ClassifierAt(image, x)      classifies the pixel of column x held by a byte (the first of
//                               three for 24 bits, of four for 32): 1 dark, 0 light
//   Index(row, x)               the palette index of pixel x (1, 4, 8 bits) or its colour (24,
//                               32: alpha laid over white)
//   Paint(row, x0, x1, value)   sets pixels x0 .. x1 - 1 of a row to the erase value
// The library's readers, scanners, erasure and grey levels are written once over these members;
// SelectPixelFormat (image/pixels.h) picks the format's instances once per scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/image_view.h"

// Bit of pixel x in the byte that holds it in a 1-bit row: the most significant bit holds the
// first pixel for bitOrder 0, the least significant for bitOrder 1.
inline uint8_t PackedMask(int32_t x, uint8_t bitOrder) {
    const uint32_t k = static_cast<uint32_t>(x) & 7u;
    return static_cast<uint8_t>(bitOrder ? 1u << k : 0x80u >> k);
}

// Colour 0x00RRGGBB of the 24-bit pixel at `pixel` (bytes blue, green, red).
inline uint32_t PixelColour(const uint8_t* pixel) {
    return uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16;
}

// Sum of the squared differences of blue, green and red; at most 3 * 255 * 255.
inline uint32_t ColourDistance(uint32_t a, uint32_t b) {
    int32_t blue = static_cast<int32_t>(a & 0xFFu) - static_cast<int32_t>(b & 0xFFu);
    int32_t green = static_cast<int32_t>((a >> 8) & 0xFFu) - static_cast<int32_t>((b >> 8) & 0xFFu);
    int32_t red = static_cast<int32_t>((a >> 16) & 0xFFu) - static_cast<int32_t>((b >> 16) & 0xFFu);
    return static_cast<uint32_t>(blue * blue + green * green + red * red);
}

// 1 when `colour` is nearer the dark reference than the light one; a colour equal to the light
// reference, or as near to both, is light (0).
inline int32_t IsDarkColour(const FrameState& frame, uint32_t colour) {
    uint32_t toLight = ColourDistance(colour, frame.lightReference);
    return toLight != 0 && ColourDistance(colour, frame.darkReference) < toLight ? 1 : 0;
}

namespace pixelformat {

inline void Blend(uint8_t* byte, uint8_t fill, uint8_t mask) {
    *byte = static_cast<uint8_t>((*byte & ~mask) | (fill & mask));
}

}  // namespace pixelformat

// 1 bit a pixel, eight to a byte; a set bit is dark unless ZeroIsDark.
template <uint8_t ZeroIsDark, uint8_t BitOrder>
struct PackedPixels {
    static constexpr int32_t kBits = 1;
    static constexpr uint8_t kZeroIsDark = ZeroIsDark;
    static constexpr uint8_t kBitOrder = BitOrder;

    static ptrdiff_t ByteOffset(int32_t x) { return x >> 3; }
    static int32_t Lead(int32_t x) { return x & 7; }
    static int64_t RowPixels(int64_t rowBytes) { return 8 * rowBytes; }

    struct Classifier {
        uint8_t mask;
        uint8_t darkBits;
        int32_t operator()(const uint8_t* byte) const { return (*byte & mask) == darkBits ? 1 : 0; }
    };
    static Classifier ClassifierAt(const ImageView&, int32_t x) {
        const uint8_t mask = PackedMask(x, BitOrder);
        return {mask, static_cast<uint8_t>(ZeroIsDark ? 0 : mask)};
    }
    static uint32_t Index(const uint8_t* row, int32_t x) {
        return (row[x >> 3] & PackedMask(x, BitOrder)) ? 1u : 0u;
    }

    // Masks of the pixels from bit position k to the end of a byte, and of those before k.
    static uint8_t FirstMask(int32_t k) {
        return BitOrder ? static_cast<uint8_t>(0xFF << k) : static_cast<uint8_t>(0xFF >> k);
    }
    static uint8_t LastMask(int32_t k) { return static_cast<uint8_t>(~FirstMask(k)); }
    static void Paint(uint8_t* row, int32_t x0, int32_t x1, int32_t eraseValue) {
        const uint8_t fill = eraseValue != 0 ? 0xFF : 0x00;
        const int32_t firstByte = x0 / 8, lastByte = x1 / 8;
        if (firstByte == lastByte) {
            pixelformat::Blend(row + firstByte, fill, FirstMask(x0 % 8) & LastMask(x1 % 8));
            return;
        }
        if (x0 % 8 != 0) pixelformat::Blend(row + firstByte, fill, FirstMask(x0 % 8));
        const int32_t whole = (x0 + 7) / 8;
        if (lastByte > whole) std::memset(row + whole, fill, static_cast<size_t>(lastByte - whole));
        if (x1 % 8 != 0) pixelformat::Blend(row + lastByte, fill, LastMask(x1 % 8));
    }
};

// 4 bits a pixel, two to a byte: the high nibble first for bitOrder 0, the low for 1. The
// class tables hold each byte's first and second pixel's class.
template <uint8_t BitOrder>
struct NibblePixels {
    static constexpr int32_t kBits = 4;
    static constexpr uint8_t kBitOrder = BitOrder;

    static ptrdiff_t ByteOffset(int32_t x) { return x >> 1; }
    static int32_t Lead(int32_t x) { return x & 1; }
    static int64_t RowPixels(int64_t rowBytes) { return 2 * rowBytes; }

    struct Classifier {
        const uint8_t* table;
        int32_t operator()(const uint8_t* byte) const { return table[*byte]; }
    };
    static Classifier ClassifierAt(const ImageView& image, int32_t x) {
        return {(x & 1) ? image.classes.oddPixelTable : image.classes.evenPixelTable};
    }
    static uint32_t Index(const uint8_t* row, int32_t x) {
        const uint8_t b = row[x >> 1];
        const bool first = (x & 1) == 0;
        return (first != (BitOrder != 0)) ? b >> 4 : b & 15u;
    }
    static void Paint(uint8_t* row, int32_t x0, int32_t x1, int32_t eraseValue) {
        const uint8_t fill = static_cast<uint8_t>((static_cast<uint8_t>(eraseValue) & 0x0F) * 0x11);
        // Masks of the second (odd) and first (even) pixel of a byte.
        const uint8_t oddMask = BitOrder ? 0xF0 : 0x0F;
        const uint8_t evenMask = static_cast<uint8_t>(~oddMask);
        if (x0 % 2 != 0) pixelformat::Blend(row + x0 / 2, fill, oddMask);
        const int32_t whole = (x0 + 1) / 2;
        if (x1 / 2 > whole) std::memset(row + whole, fill, static_cast<size_t>(x1 / 2 - whole));
        if (x1 % 2 != 0) pixelformat::Blend(row + x1 / 2, fill, evenMask);
    }
};

// 8 bits a pixel, a palette index.
struct IndexPixels {
    static constexpr int32_t kBits = 8;

    static ptrdiff_t ByteOffset(int32_t x) { return x; }
    static int32_t Lead(int32_t) { return 0; }
    static int64_t RowPixels(int64_t rowBytes) { return rowBytes; }

    struct Classifier {
        const uint8_t* table;
        int32_t operator()(const uint8_t* byte) const { return table[*byte]; }
    };
    static Classifier ClassifierAt(const ImageView& image, int32_t) {
        return {image.classes.byteClassTable};
    }
    static uint32_t Index(const uint8_t* row, int32_t x) { return row[x]; }
    static void Paint(uint8_t* row, int32_t x0, int32_t x1, int32_t eraseValue) {
        std::memset(row + x0, static_cast<uint8_t>(eraseValue), static_cast<size_t>(x1 - x0));
    }
};

// 24 bits a pixel: blue, green, red.
struct ColourPixels {
    static constexpr int32_t kBits = 24;

    static ptrdiff_t ByteOffset(int32_t x) { return 3 * static_cast<ptrdiff_t>(x); }
    static int32_t Lead(int32_t) { return 0; }
    static int64_t RowPixels(int64_t rowBytes) { return rowBytes / 3; }

    // Reuses the last answer while the colour repeats: runs of one colour are the common case
    // and cost one comparison a pixel instead of two distances.
    struct Classifier {
        const FrameState* frame;
        uint32_t lastColour = 0xFFFFFFFFu;  // no pixel colour has bits 24-31 set
        int32_t lastDark = 0;
        int32_t operator()(const uint8_t* pixel) {
            const uint32_t colour = PixelColour(pixel);
            if (colour != lastColour) {
                lastColour = colour;
                lastDark = IsDarkColour(*frame, colour);
            }
            return lastDark;
        }
    };
    static Classifier ClassifierAt(const ImageView& image, int32_t) { return {&image.frame}; }
    static uint32_t Index(const uint8_t* row, int32_t x) {
        return PixelColour(row + 3 * static_cast<ptrdiff_t>(x));
    }
    static void Paint(uint8_t* row, int32_t x0, int32_t x1, int32_t eraseValue) {
        const uint32_t value = static_cast<uint32_t>(eraseValue);
        for (int32_t x = x0; x < x1; ++x) {
            row[3 * x] = static_cast<uint8_t>(value);
            row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
        }
    }
};

// 32 bits a pixel: red, green, blue and alpha bytes (RedFirst 1, the order of a canvas's
// pixels) or blue, green, red and alpha (RedFirst 0). Alpha is laid over white, each channel c
// of alpha a counting as (c * a + 255 * (255 - a) + 127) / 255, and the colour is then told dark
// or light as a 24-bit pixel of that colour is: a picture reads as its 24-bit picture over
// white reads.
template <uint8_t RedFirst>
struct AlphaPixels {
    static constexpr int32_t kBits = 32;

    static ptrdiff_t ByteOffset(int32_t x) { return 4 * static_cast<ptrdiff_t>(x); }
    static int32_t Lead(int32_t) { return 0; }
    static int64_t RowPixels(int64_t rowBytes) { return rowBytes / 4; }

    static uint32_t OverWhite(uint32_t channel, uint32_t alpha) {
        return (channel * alpha + 255 * (255 - alpha) + 127) / 255;
    }
    // Colour 0x00RRGGBB of the pixel at `pixel` over white.
    static uint32_t Colour(const uint8_t* pixel) {
        uint32_t red = pixel[RedFirst ? 0 : 2], green = pixel[1], blue = pixel[RedFirst ? 2 : 0];
        const uint32_t alpha = pixel[3];
        if (alpha != 255) {
            red = OverWhite(red, alpha);
            green = OverWhite(green, alpha);
            blue = OverWhite(blue, alpha);
        }
        return blue | green << 8 | red << 16;
    }

    // Reuses the last answer while the pixel's four bytes repeat, as the 24-bit classifier does.
    // The repeat is inlined into every scanner (compilers for WebAssembly otherwise call it a
    // pixel at a time); a new colour is classified out of line.
    struct Classifier {
        const FrameState* frame;
        uint32_t lastPixel;  // the four bytes of the last pixel classified
        int32_t lastDark;
        [[gnu::always_inline]] int32_t operator()(const uint8_t* pixel) {
            uint32_t bytes;
            std::memcpy(&bytes, pixel, sizeof bytes);
            if (bytes != lastPixel) Classify(pixel, bytes);
            return lastDark;
        }
        [[gnu::noinline]] void Classify(const uint8_t* pixel, uint32_t bytes) {
            lastPixel = bytes;
            lastDark = IsDarkColour(*frame, Colour(pixel));
        }
    };
    // Starts from opaque white, whose four bytes are 0xFF in either order.
    static Classifier ClassifierAt(const ImageView& image, int32_t) {
        return {&image.frame, 0xFFFFFFFFu, IsDarkColour(image.frame, 0xFFFFFFu)};
    }
    static uint32_t Index(const uint8_t* row, int32_t x) {
        return Colour(row + 4 * static_cast<ptrdiff_t>(x));
    }
    // Paints the colour `eraseValue` (0x00RRGGBB; -1 white), opaque.
    static void Paint(uint8_t* row, int32_t x0, int32_t x1, int32_t eraseValue) {
        const uint32_t value = static_cast<uint32_t>(eraseValue);
        const auto blue = static_cast<uint8_t>(value), green = static_cast<uint8_t>(value >> 8),
                   red = static_cast<uint8_t>(value >> 16);
        for (int32_t x = x0; x < x1; ++x) {
            uint8_t* pixel = row + 4 * static_cast<ptrdiff_t>(x);
            pixel[0] = RedFirst ? red : blue;
            pixel[1] = green;
            pixel[2] = RedFirst ? blue : red;
            pixel[3] = 255;
        }
    }
};

// Calls f(Format{}) with the format of a working image of `bitsPerPixel` (1, 4, 8, 32; anything
// else is 24), `zeroIsDark`, `bitOrder` and, for 32 bits, `pixelFormat` (CODEONE_PIXELS_RGBA
// red first, else blue first), and returns what f returns.
template <class F>
decltype(auto) WithPixelFormat(int32_t bitsPerPixel, uint8_t zeroIsDark, uint8_t bitOrder,
                               int32_t pixelFormat, F&& f) {
    switch (bitsPerPixel) {
        case 1:
            if (zeroIsDark) return bitOrder ? f(PackedPixels<1, 1>{}) : f(PackedPixels<1, 0>{});
            return bitOrder ? f(PackedPixels<0, 1>{}) : f(PackedPixels<0, 0>{});
        case 4:
            return bitOrder ? f(NibblePixels<1>{}) : f(NibblePixels<0>{});
        case 8:
            return f(IndexPixels{});
        case 32:
            return pixelFormat == CODEONE_PIXELS_RGBA ? f(AlphaPixels<1>{}) : f(AlphaPixels<0>{});
        default:
            return f(ColourPixels{});
    }
}

// The format of the frame's working image.
template <class F>
decltype(auto) WithFramePixelFormat(const FrameState& frame, F&& f) {
    return WithPixelFormat(frame.bitsPerPixel, frame.zeroIsDark, frame.bitOrder, frame.pixelFormat,
                           static_cast<F&&>(f));
}

// Offset of the byte holding pixel x, and the pixels before x in it, for a format known only
// by its bit count (the bit order, polarity and channel order do not move a pixel).
inline ptrdiff_t PixelByteOffset(int32_t x, int32_t bitsPerPixel) {
    return WithPixelFormat(bitsPerPixel, 0, 0, CODEONE_PIXELS_STANDARD,
                           [x](auto format) { return decltype(format)::ByteOffset(x); });
}
inline int32_t PixelLead(int32_t x, int32_t bitsPerPixel) {
    return WithPixelFormat(bitsPerPixel, 0, 0, CODEONE_PIXELS_STANDARD,
                           [x](auto format) { return decltype(format)::Lead(x); });
}

// Resets the row cache (cachedRow 0, cachedRowStart imageBits) and chooses the operations of
// the working image's format (bitsPerPixel, and for 1 bit zeroIsDark and bitOrder; for 4 bits
// bitOrder) into state.image.format: the format is decided here, once a scan. Call it again
// whenever imageBits, imageStride or the format change. The pixel reader, called as
// PixelIsDark(view, x, y), returns 1 for dark, 0 for light and for every point outside the image.
void SelectPixelFormat(ReaderState& state);

// Sets the pixels x0 <= x < x1 of the rows y0 <= y < y1 to eraseValue. Row y begins at
// base + y * stride; the rectangle is clipped to `height` rows and to the pixels a row of
// |stride| bytes holds. bitsPerPixel is 1, 4, 8 or 24 (others paint nothing); bitOrder 1 puts
// the first pixel of a byte in its low bit (1 bit) or low nibble (4 bits). The working image's
// own format does the same through state.image.format.fillRectangle.
void FillRectangle(uint8_t* base, int32_t stride, int32_t height, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1, int32_t eraseValue, int16_t bitsPerPixel,
                   uint8_t bitOrder);
