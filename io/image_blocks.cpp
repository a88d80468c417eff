// The size checks all loaders share and the images they load into: apart from the rest of
// codeone_io, since the PDF module is built with them too.
#include <cstring>

#include "loaders.h"

namespace codeone::io::detail {

// Keeps an image's claimed size within bounds and builds the blank image for it. CheckImageSize
// tests the sides and then the stored bytes, and CheckCompressedSize weighs the claim against the
// data present. BlankImage allocates without testing again, so its dimensions must have passed
// before it is called. An 8-bit image is completed as a DIB, with a palette and a header block
// that must agree.
bool CheckImageSize(std::int64_t width, std::int64_t height, int bitsPerPixel, std::string& error) {
    if (width <= 0 || height <= 0) return error = "image without pixels", false;
    if (width > kMaxSide || height > kMaxSide) {
        error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large (at most 30000 on a side)";
        return false;
    }
    // The side check has to come first: it bounds both values, so the narrowing for Stride loses
    // nothing and the 64-bit product cannot overflow.
    std::uint64_t rows =
        static_cast<std::uint64_t>(Stride(static_cast<std::int32_t>(width), bitsPerPixel)) *
        static_cast<std::uint64_t>(height);
    if (rows > kMaxPixelBytes) return error = "image of more than 1 GiB of pixels", false;
    return true;
}

// The allowance grows with the data: with no compressed bytes, 4096 expanded bytes still pass and
// 4097 are refused.
bool CheckCompressedSize(const char* format, std::int64_t width, std::int64_t height,
                         std::uint64_t expandedBytes, std::uint64_t compressedBytes,
                         std::string& error) {
    // The slack covers the headers of the smallest streams.
    if (expandedBytes <= compressedBytes * kMaxInflation + 4096) return true;
    error = std::string(format) + " claims " + std::to_string(width) + " x " +
            std::to_string(height) + " pixels, more than its " + std::to_string(compressedBytes) +
            " bytes of compressed image data can hold";
    return false;
}

std::vector<Rgb> GreyPalette() {
    std::vector<Rgb> palette;
    for (int level = 0; level < 256; ++level) {
        auto v = static_cast<std::uint8_t>(level);
        palette.push_back(Rgb{v, v, v});
    }
    return palette;
}

std::vector<std::uint8_t> EightBitDibHeader(std::int32_t width, std::int32_t height,
                                            const std::vector<Rgb>& palette) {
    std::vector<std::uint8_t> info(40 + 256 * 4, 0);
    // Writes the low byte first whatever the host's byte order, so put(12, 1, 2) stores 1, 0.
    auto put = [&info](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            info[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<std::uint32_t>(width), 4);
    put(8, static_cast<std::uint32_t>(-height), 4);  // negative: rows run downward
    put(12, 1, 2);
    put(14, 8, 2);
    // Colour entries are blue, green, red and a zero byte. Entries past 256 are dropped, and a
    // short palette leaves the remainder zero.
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
        info[40 + 4 * i] = palette[i].b;
        info[41 + 4 * i] = palette[i].g;
        info[42 + 4 * i] = palette[i].r;
    }
    return info;
}

ImageMemory ImageAndCopy(std::int32_t width, std::int32_t height, std::uint64_t rowBytes) {
    ImageMemory memory;
    memory.width = width;
    memory.height = height;
    memory.bytes = 2 * rowBytes * static_cast<std::uint64_t>(height);
    return memory;
}

Image BlankImage(const char* format, std::int32_t width, std::int32_t height, int bitsPerPixel,
                 std::vector<Rgb> palette, std::uint8_t fill) {
    Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    image.bytesPerRow = Stride(width, bitsPerPixel);
    image.bits.assign(RowsBytes(width, height, bitsPerPixel), fill);
    if (bitsPerPixel == 8) {
        image.form = Image::Form::dib;
        image.topDown = true;
        image.palette = palette.empty() ? GreyPalette() : std::move(palette);
        // Padded before the header is made, so both hold the same 256 colours; a two-colour
        // palette gains 254 default entries.
        image.palette.resize(256);
        image.info = EightBitDibHeader(width, height, image.palette);
    }
    return image;
}

}  // namespace codeone::io::detail
