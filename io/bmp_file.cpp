// BMP files: 1, 4, 8 and 24 bits uncompressed, 16 and 32 bits uncompressed or in colour masks
// (bit fields, with alpha too), with 12-, 40-, 108- and 124-byte headers, top-down and
// bottom-up. The library reads those of 1 to 24 bits as DIBs: the header (cut to 40 bytes) with
// its full palette, and the rows as the file holds them; 16 and 32-bit pixels are taken apart
// by their masks into a raw 24-bit image, alpha laid on white.
#include <bit>
#include <cstdio>
#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

namespace {

// Builds the value from its highest byte down, so the bytes 2C 01 with `width` 2 give 0x012C, or
// 300. It does not check bounds: the caller must already know that `at + width` lies within
// `bytes`, and `width` must be at most 4 to fit the result.
std::uint32_t LoadLe(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + i];
    return value;
}

// The header's compression field: none, colour masks, colour masks with alpha.
constexpr std::uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

}  // namespace

bool ParseBmp(std::span<const std::uint8_t> file, BmpFile& out, std::string& error) {
    const std::size_t length = file.size();
    if (length == 0) return error = "empty file", false;
    if (length < 2 || file[0] != 'B' || file[1] != 'M') return error = "not a BMP file", false;
    if (length < 18) return error = "truncated BMP header", false;
    const std::uint64_t bitsOffset = LoadLe(file, 10, 4);
    const std::uint32_t headerSize = LoadLe(file, 14, 4);
    if (headerSize != 12 && headerSize != 40 && headerSize != 108 && headerSize != 124) {
        return error = "unsupported BMP header of " + std::to_string(headerSize) + " bytes", false;
    }
    if (length < 14 + std::uint64_t{headerSize}) return error = "truncated BMP header", false;

    std::int64_t width, height;
    std::uint32_t planes, bitCount, colours = 0, compression = 0;
    bool core = headerSize == 12;
    if (core) {
        width = LoadLe(file, 18, 2);
        height = LoadLe(file, 20, 2);
        planes = LoadLe(file, 22, 2);
        bitCount = LoadLe(file, 24, 2);
    } else {
        width = static_cast<std::int32_t>(LoadLe(file, 18, 4));
        height = static_cast<std::int32_t>(LoadLe(file, 22, 4));
        planes = LoadLe(file, 26, 2);
        bitCount = LoadLe(file, 28, 2);
        compression = LoadLe(file, 30, 4);
        out.xDpi = DpiFromPixelsPerMetre(static_cast<std::int32_t>(LoadLe(file, 38, 4)));
        out.yDpi = DpiFromPixelsPerMetre(static_cast<std::int32_t>(LoadLe(file, 42, 4)));
        colours = LoadLe(file, 46, 4);
    }
    out.topDown = height < 0;
    if (height < 0) height = -height;
    if (planes != 1) return error = "BMP with " + std::to_string(planes) + " planes", false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        return error = std::to_string(bitCount) + "-bit BMP not supported", false;
    }
    // Uncompressed, or (16 and 32 bits) pixels in colour masks: three, or four with alpha.
    const bool masked = bitCount == 16 || bitCount == 32;
    if (compression != kBiRgb &&
        !(masked && (compression == kBiBitfields || compression == kBiAlphaBitfields))) {
        return error = "compressed BMP not supported", false;
    }
    if (width <= 0 || height == 0) return error = "BMP without pixels", false;
    if (width > kMaxSide || height > kMaxSide) {
        return error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels is too large (at most 30000 on a side)",
               false;
    }

    // The palette: the header's count of used colours, padded below to the full count.
    const std::uint32_t full = bitCount <= 8 ? 1u << bitCount : 0;
    const std::uint32_t entrySize = core ? 3 : 4;
    if (colours == 0 || bitCount > 8) colours = full;
    if (colours > full) {
        return error = "palette of " + std::to_string(colours) + " colours for a " +
                       std::to_string(bitCount) + "-bit image",
               false;
    }
    // The masks lie in a header of 108 or 124 bytes, else just after the 40-byte one.
    std::uint64_t paletteAt = 14 + std::uint64_t{headerSize};
    out.masks = {0, 0, 0, 0};
    if (compression == kBiRgb && masked) {
        out.masks = bitCount == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                   : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    } else if (compression != kBiRgb) {
        const int count = headerSize > 40 || compression == kBiAlphaBitfields ? 4 : 3;
        if (headerSize == 40) paletteAt += 4 * std::uint64_t(count);
        if (length < 54 + 4 * std::uint64_t(count)) return error = "truncated BMP header", false;
        for (int i = 0; i < count; ++i)
            out.masks[i] = LoadLe(file, 54 + 4 * std::size_t(i), 4);
        for (std::uint32_t mask : out.masks) {
            // A mask's bits must be one run of set bits within the pixel.
            const std::uint32_t run = mask >> std::countr_zero(mask | 0x80000000u);
            if ((run & (run + 1)) != 0 || (bitCount == 16 && mask > 0xFFFF)) {
                char text[16];
                std::snprintf(text, sizeof text, "0x%08X", mask);
                return error = std::string("BMP colour mask ") + text + " not usable", false;
            }
        }
    }
    const std::uint64_t paletteEnd = paletteAt + std::uint64_t{colours} * entrySize;
    if (paletteEnd > length) {
        return error =
                   "palette of " + std::to_string(colours) + " colours beyond the end of the file",
               false;
    }
    if (bitsOffset < paletteEnd) return error = "BMP bits offset inside its header", false;

    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t bitsBytes = stride * static_cast<std::uint64_t>(height);
    if (bitsBytes > kMaxPixelBytes) return error = "image of more than 1 GiB of pixels", false;
    if (bitsOffset > length || length - bitsOffset < bitsBytes) {
        return error = "truncated BMP bits (" + std::to_string(bitsBytes) + " bytes claimed, " +
                       std::to_string(bitsOffset > length ? 0 : length - bitsOffset) + " present)",
               false;
    }

    const std::uint32_t infoSize = core ? 12 : 40;
    out.info.assign(infoSize + std::size_t{full} * entrySize, 0);
    std::memcpy(out.info.data(), file.data() + 14, infoSize);
    out.info[0] = static_cast<std::uint8_t>(infoSize);
    std::memcpy(out.info.data() + infoSize, file.data() + paletteAt, paletteEnd - paletteAt);
    out.bits = file.subspan(bitsOffset, bitsBytes);
    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(height);
    out.bitsPerPixel = static_cast<int>(bitCount);
    return true;
}

ImageMemory BmpMemory(std::span<const std::uint8_t> file) {
    BmpFile bmp;
    std::string error;
    if (!ParseBmp(file, bmp, error)) return {};
    // 16 and 32-bit pixels are loaded as 24-bit rows.
    if (bmp.Masked()) {
        return ImageAndCopy(bmp.width, bmp.height,
                            static_cast<std::uint64_t>(Stride(bmp.width, 24)));
    }
    return ImageAndCopy(bmp.width, bmp.height, bmp.bits.size() / bmp.height);
}

namespace {

// One channel of a pixel by its mask, widened or narrowed to 8 bits (rounded); `absent` for
// a mask of no bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t top = 0;  // the largest value of the channel
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        top = m >> shift;
    }
    std::uint8_t Of(std::uint32_t pixel, std::uint8_t absent) const {
        if (mask == 0) return absent;
        const std::uint64_t value = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
    }
};

// The 16 or 32-bit pixels of a BMP as a raw 24-bit image, top row first. An alpha channel
// whose every pixel is 0 is taken for unused, as writers that leave it so mean.
Image MaskedPixels(const BmpFile& bmp) {
    Image image = BlankImage("bmp", bmp.width, bmp.height, 24);
    const std::size_t stride = bmp.bits.size() / static_cast<std::size_t>(bmp.height);
    const std::size_t bytes = static_cast<std::size_t>(bmp.bitsPerPixel) / 8;
    auto pixelAt = [&](const std::uint8_t* at) {
        return bytes == 2 ? LoadLe(std::span<const std::uint8_t>(at, 2), 0, 2)
                          : LoadLe(std::span<const std::uint8_t>(at, 4), 0, 4);
    };
    const Channel red(bmp.masks[0]), green(bmp.masks[1]), blue(bmp.masks[2]);
    Channel alpha(bmp.masks[3]);
    if (alpha.mask) {
        bool anyAlpha = false;
        for (std::int32_t y = 0; y < bmp.height && !anyAlpha; ++y) {
            const std::uint8_t* row = bmp.bits.data() + std::size_t(y) * stride;
            for (std::int32_t x = 0; x < bmp.width && !anyAlpha; ++x)
                anyAlpha = (pixelAt(row + bytes * std::size_t(x)) & alpha.mask) != 0;
        }
        if (!anyAlpha) alpha = Channel(0);
    }
    for (std::int32_t y = 0; y < bmp.height; ++y) {
        const std::int32_t stored = bmp.topDown ? y : bmp.height - 1 - y;
        const std::uint8_t* row = bmp.bits.data() + std::size_t(stored) * stride;
        std::uint8_t* out = image.bits.data() + std::size_t(y) * image.bytesPerRow;
        for (std::int32_t x = 0; x < bmp.width; ++x) {
            const std::uint32_t pixel = pixelAt(row + bytes * std::size_t(x));
            const std::uint32_t a = alpha.Of(pixel, 255);
            auto onWhite = [a](std::uint32_t value) {
                return static_cast<std::uint8_t>((value * a + 255 * (255 - a) + 127) / 255);
            };
            out[3 * x] = onWhite(blue.Of(pixel, 0));
            out[3 * x + 1] = onWhite(green.Of(pixel, 0));
            out[3 * x + 2] = onWhite(red.Of(pixel, 0));
        }
    }
    return image;
}

}  // namespace

}  // namespace detail

bool load_bmp(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    detail::BmpFile bmp;
    if (!detail::ParseBmp(file, bmp, error)) return false;
    if (bmp.Masked()) {
        Image loaded = detail::MaskedPixels(bmp);
        loaded.xDpi = bmp.xDpi;
        loaded.yDpi = bmp.yDpi;
        image = std::move(loaded);
        return true;
    }
    Image loaded;
    loaded.form = Image::Form::dib;
    loaded.format = "bmp";
    loaded.width = bmp.width;
    loaded.height = bmp.height;
    loaded.bitsPerPixel = bmp.bitsPerPixel;
    loaded.bytesPerRow = detail::Stride(bmp.width, bmp.bitsPerPixel);
    loaded.topDown = bmp.topDown;
    loaded.xDpi = bmp.xDpi;
    loaded.yDpi = bmp.yDpi;
    loaded.bits.assign(bmp.bits.begin(), bmp.bits.end());
    if (bmp.bitsPerPixel <= 8) {
        std::size_t headerSize = bmp.info[0], entry = headerSize == 12 ? 3 : 4;
        for (std::size_t at = headerSize; at + entry <= bmp.info.size(); at += entry) {
            loaded.palette.push_back(Rgb{bmp.info[at + 2], bmp.info[at + 1], bmp.info[at]});
        }
    }
    loaded.info = std::move(bmp.info);
    image = std::move(loaded);
    return true;
}

}  // namespace codeone::io
