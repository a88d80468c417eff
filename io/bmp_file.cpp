// BMP files: 1, 4, 8 and 24 bits, uncompressed, with 12-, 40-, 108- and 124-byte headers,
// top-down and bottom-up. The library reads them as DIBs: the header (cut to 40 bytes) with
// its full palette, and the rows as the file holds them.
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

}  // namespace

// Checks run in file order, each making the reads after it possible. `out.bits` becomes a view
// into `file`, so `file` must outlive it. A refusal can leave `out` partly filled, so callers use
// it only on true.
bool ParseBmp(std::span<const std::uint8_t> file, BmpFile& out, std::string& error) {
    const std::size_t length = file.size();
    if (length == 0) return error = "empty file", false;
    if (length < 2 || file[0] != 'B' || file[1] != 'M') return error = "not a BMP file", false;
    // Covers the 14-byte file header and the 4-byte size field behind it, both read next.
    if (length < 18) return error = "truncated BMP header", false;
    const std::uint64_t bitsOffset = LoadLe(file, 10, 4);
    const std::uint32_t headerSize = LoadLe(file, 14, 4);
    if (headerSize != 12 && headerSize != 40 && headerSize != 108 && headerSize != 124) {
        return error = "unsupported BMP header of " + std::to_string(headerSize) + " bytes", false;
    }
    // From here the fixed offsets need no further checks: a 12-byte header ends at byte 26 and a
    // 40-byte one at 54, past the last field read from each.
    if (length < 14 + std::uint64_t{headerSize}) return error = "truncated BMP header", false;

    // 64 bits wide, so that negating a height of -2147483648 below cannot overflow.
    std::int64_t width, height;
    std::uint32_t planes, bitCount, colours = 0;
    bool core = headerSize == 12;
    if (core) {
        // These 16-bit sizes are unsigned, so an image with this header is never top-down.
        width = LoadLe(file, 18, 2);
        height = LoadLe(file, 20, 2);
        planes = LoadLe(file, 22, 2);
        bitCount = LoadLe(file, 24, 2);
    } else {
        // Signed here: a negative height marks a top-down image, while a negative width is refused
        // below.
        width = static_cast<std::int32_t>(LoadLe(file, 18, 4));
        height = static_cast<std::int32_t>(LoadLe(file, 22, 4));
        planes = LoadLe(file, 26, 2);
        bitCount = LoadLe(file, 28, 2);
        if (LoadLe(file, 30, 4) != 0) return error = "compressed BMP not supported", false;
        out.xDpi = DpiFromPixelsPerMetre(static_cast<std::int32_t>(LoadLe(file, 38, 4)));
        out.yDpi = DpiFromPixelsPerMetre(static_cast<std::int32_t>(LoadLe(file, 42, 4)));
        colours = LoadLe(file, 46, 4);
    }
    out.topDown = height < 0;
    if (height < 0) height = -height;
    if (planes != 1) return error = "BMP with " + std::to_string(planes) + " planes", false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) {
        return error = std::to_string(bitCount) + "-bit BMP not supported", false;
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
    // A count of 0 means the full palette. For 24 bits `full` is 0, so a palette the file may
    // carry is ignored.
    if (colours == 0 || bitCount > 8) colours = full;
    // Also keeps the palette copy below within `out.info`, which has room for `full` entries.
    if (colours > full) {
        return error = "palette of " + std::to_string(colours) + " colours for a " +
                       std::to_string(bitCount) + "-bit image",
               false;
    }
    const std::uint64_t paletteAt = 14 + std::uint64_t{headerSize};
    const std::uint64_t paletteEnd = paletteAt + std::uint64_t{colours} * entrySize;
    if (paletteEnd > length) {
        return error =
                   "palette of " + std::to_string(colours) + " colours beyond the end of the file",
               false;
    }
    if (bitsOffset < paletteEnd) return error = "BMP bits offset inside its header", false;

    // Rows are rounded up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) /
    // 32 = 8 words, 32 bytes.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t bitsBytes = stride * static_cast<std::uint64_t>(height);
    if (bitsBytes > kMaxPixelBytes) return error = "image of more than 1 GiB of pixels", false;
    // The offset is compared first, so the unsigned subtraction cannot wrap.
    if (bitsOffset > length || length - bitsOffset < bitsBytes) {
        return error = "truncated BMP bits (" + std::to_string(bitsBytes) + " bytes claimed, " +
                       std::to_string(bitsOffset > length ? 0 : length - bitsOffset) + " present)",
               false;
    }

    const std::uint32_t infoSize = core ? 12 : 40;
    // Zero filling turns missing entries black: 8 bits with 16 colours gives 40 + 1024 bytes, of
    // which the last 960 stay zero.
    out.info.assign(infoSize + std::size_t{full} * entrySize, 0);
    std::memcpy(out.info.data(), file.data() + 14, infoSize);
    // A header cut from 108 or 124 bytes still states its old size; one byte corrects it, as the
    // upper three are zero.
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
    // Dividing gives back the row stride; a parsed height is never 0.
    return ImageAndCopy(bmp.width, bmp.height, bmp.bits.size() / bmp.height);
}

}  // namespace detail

// Copies the rows, so the result does not depend on `file`, and fills a local image first so that
// a refusal leaves `image` untouched.
bool load_bmp(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    detail::BmpFile bmp;
    if (!detail::ParseBmp(file, bmp, error)) return false;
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
        // The size byte ParseBmp stored, 12 or 40, tells where the palette starts and how long its
        // entries are. They hold blue, green, red, hence the reversed indices.
        std::size_t headerSize = bmp.info[0], entry = headerSize == 12 ? 3 : 4;
        for (std::size_t at = headerSize; at + entry <= bmp.info.size(); at += entry) {
            loaded.palette.push_back(Rgb{bmp.info[at + 2], bmp.info[at + 1], bmp.info[at]});
        }
    }
    // Moved only now, since the palette loop above reads it.
    loaded.info = std::move(bmp.info);
    image = std::move(loaded);
    return true;
}

}  // namespace codeone::io
