// Loading by content, the size checks all loaders share, the memory a file will take, the
// picture of a loaded image, and codeone::read of a file's bytes.
#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

bool CheckImageSize(std::int64_t width, std::int64_t height, int bitsPerPixel, std::string& error) {
    if (width <= 0 || height <= 0) return error = "image without pixels", false;
    if (width > kMaxSide || height > kMaxSide) {
        error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large (at most 30000 on a side)";
        return false;
    }
    std::uint64_t rows =
        static_cast<std::uint64_t>(Stride(static_cast<std::int32_t>(width), bitsPerPixel)) *
        static_cast<std::uint64_t>(height);
    if (rows > kMaxPixelBytes) return error = "image of more than 1 GiB of pixels", false;
    return true;
}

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
    auto put = [&info](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            info[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<std::uint32_t>(width), 4);
    put(8, static_cast<std::uint32_t>(-height), 4);  // negative: rows run downward
    put(12, 1, 2);
    put(14, 8, 2);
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

namespace {

enum class Format { none, bmp, pnm, png };

// The format a file's first bytes name.
Format FormatOf(std::span<const std::uint8_t> file) {
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return Format::bmp;
    if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6') return Format::pnm;
    if (file.size() >= 8 && file[0] == 0x89 && std::memcmp(file.data() + 1, "PNG", 3) == 0) {
        return Format::png;
    }
    return Format::none;
}

}  // namespace

}  // namespace detail

bool load(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    if (file.empty()) return error = "empty file", false;
    switch (detail::FormatOf(file)) {
        case detail::Format::bmp:
            return load_bmp(file, image, error);
        case detail::Format::pnm:
            return load_pnm(file, image, error);
        case detail::Format::png:
            return load_png(file, image, error);
        case detail::Format::none:
            break;
    }
    return error = "not a BMP, PNM or PNG file", false;
}

ImageMemory memory_to_load(std::span<const std::uint8_t> file) {
    ImageMemory memory;
    switch (detail::FormatOf(file)) {
        case detail::Format::bmp:
            memory = detail::BmpMemory(file);
            break;
        case detail::Format::pnm:
            memory = detail::PnmMemory(file);
            break;
        case detail::Format::png:
        case detail::Format::none:
            memory = detail::PngMemory(file);
            break;
    }
    // Headers, palettes and the loaders' small buffers come on top.
    memory.bytes += std::uint64_t{1} << 16;
    return memory;
}

std::vector<Rgb> render_rgb(const Image& image) {
    std::vector<Rgb> picture(std::size_t(image.width) * image.height);
    const bool bottomUp = image.form == Image::Form::dib && !image.topDown;
    for (std::int32_t y = 0; y < image.height; ++y) {
        std::int32_t stored = bottomUp ? image.height - 1 - y : y;
        const std::uint8_t* row = image.bits.data() + std::size_t(stored) * image.bytesPerRow;
        Rgb* out = picture.data() + std::size_t(y) * image.width;
        for (std::int32_t x = 0; x < image.width; ++x) {
            std::uint32_t index;
            switch (image.bitsPerPixel) {
                case 1:
                    index = (row[x / 8] >> (7 - x % 8)) & 1u;
                    break;
                case 4:
                    index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15u;
                    break;
                case 8:
                    index = row[x];
                    break;
                default:
                    out[x] = Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
                    continue;
            }
            if (image.form == Image::Form::dib) {
                out[x] = index < image.palette.size() ? image.palette[index] : Rgb{};
            } else {
                // Raw 1-bit: the dark bit is set unless zeroIsDark.
                bool dark = (index != 0) != image.zeroIsDark;
                out[x] = dark ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
            }
        }
    }
    return picture;
}

}  // namespace codeone::io

namespace codeone {

Result read(std::span<const std::uint8_t> file, const Options& options) {
    Result result;
    // A BMP is read where it lies, its bits not copied.
    if (io::detail::FormatOf(file) == io::detail::Format::bmp) {
        io::detail::BmpFile bmp;
        if (!io::detail::ParseBmp(file, bmp, result.error)) return result;
        return read(Dib{bmp.info.data(), bmp.bits.data(), bmp.xDpi, bmp.yDpi}, options);
    }
    io::Image image;
    if (!io::load(file, image, result.error)) return result;
    return read(image, options);
}

}  // namespace codeone
