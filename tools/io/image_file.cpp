// Loading of BMP and PNM files, file bytes, rendering and reading of loaded images.
#include "image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "size_checks.h"

namespace imageio {

namespace {

// Largest file taken: the largest image and its headers.
constexpr std::uint64_t kMaxFileBytes = codeone::kMaxPixelBytes + (std::uint64_t{1} << 20);

std::int32_t Stride(std::int32_t width, int bitsPerPixel) {
    return static_cast<std::int32_t>((std::int64_t{width} * bitsPerPixel + 31) / 32 * 4);
}

}  // namespace

bool CheckImageSize(std::int64_t width, std::int64_t height, int bitsPerPixel, std::string& error) {
    if (width <= 0 || height <= 0) return error = "image without pixels", false;
    if (width > codeone::kMaxSide || height > codeone::kMaxSide) {
        error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large (at most 30000 on a side)";
        return false;
    }
    std::uint64_t rows =
        static_cast<std::uint64_t>(Stride(static_cast<std::int32_t>(width), bitsPerPixel)) *
        static_cast<std::uint64_t>(height);
    if (rows > codeone::kMaxPixelBytes) return error = "image of more than 1 GiB of pixels", false;
    return true;
}

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (path == "-") {
        char chunk[65536];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
            if (bytes.size() + got > kMaxFileBytes) return error = "input too large", false;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        if (std::ferror(stdin)) return error = "standard input cannot be read", false;
        return true;
    }
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) return error = "is a directory", false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = std::strerror(errno), false;
    std::error_code sizeCode;
    std::uintmax_t size = std::filesystem::file_size(path, sizeCode);
    if (!sizeCode && size > kMaxFileBytes) return error = "file too large", false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return error = "cannot be read", false;
    return true;
}

bool LoadImage(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error) {
    if (file.empty()) return error = "empty file", false;
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return LoadBmp(file, image, error);
    if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6') {
        return LoadPnm(file, image, error);
    }
    if (file.size() >= 8 && file[0] == 0x89 && std::memcmp(file.data() + 1, "PNG", 3) == 0) {
        return LoadPng(file, image, error);
    }
    return error = "not a BMP, PNM or PNG file", false;
}

bool LoadBmp(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error) {
    codeone::BmpFile bmp;
    if (!codeone::parse_bmp(file, bmp, error)) return false;
    LoadedImage loaded;
    loaded.form = LoadedImage::Form::dib;
    loaded.format = "bmp";
    loaded.width = bmp.width;
    loaded.height = bmp.height;
    loaded.bitsPerPixel = bmp.bitsPerPixel;
    loaded.bytesPerRow = Stride(bmp.width, bmp.bitsPerPixel);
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

// ---- PNM -------------------------------------------------------------------------------

namespace {

// Reads the tokens of a PNM header and of its ASCII rasters.
class PnmReader {
public:
    explicit PnmReader(std::span<const std::uint8_t> file) : file_(file) {}

    // Skips white space and comments, then reads an unsigned decimal number up to `most`.
    bool Number(std::uint32_t most, std::uint32_t& value) {
        SkipSpace();
        if (at_ >= file_.size() || file_[at_] < '0' || file_[at_] > '9') return false;
        std::uint64_t number = 0;
        while (at_ < file_.size() && file_[at_] >= '0' && file_[at_] <= '9') {
            number = number * 10 + (file_[at_++] - '0');
            if (number > most) return false;
        }
        value = static_cast<std::uint32_t>(number);
        return true;
    }

    // A plain PBM pixel: '0' or '1', white space allowed but not needed between them.
    bool Bit(std::uint32_t& value) {
        SkipSpace();
        if (at_ >= file_.size() || (file_[at_] != '0' && file_[at_] != '1')) return false;
        value = file_[at_++] - '0';
        return true;
    }

    // The single white space character that ends the header of a binary raster.
    bool EndOfHeader() {
        if (at_ >= file_.size() || !IsSpace(file_[at_])) return false;
        ++at_;
        return true;
    }

    std::size_t position() const { return at_; }
    std::size_t remaining() const { return file_.size() - at_; }

private:
    static bool IsSpace(std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    void SkipSpace() {
        while (at_ < file_.size()) {
            if (IsSpace(file_[at_])) {
                ++at_;
            } else if (file_[at_] == '#') {
                while (at_ < file_.size() && file_[at_] != '\n' && file_[at_] != '\r')
                    ++at_;
            } else {
                break;
            }
        }
    }

    std::span<const std::uint8_t> file_;
    std::size_t at_ = 2;
};

}  // namespace

bool LoadPnm(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error) {
    if (file.size() < 2 || file[0] != 'P' || file[1] < '1' || file[1] > '6') {
        return error = "not a PNM file", false;
    }
    const int kind = file[1] - '0';
    const bool ascii = kind <= 3, bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6;
    PnmReader reader(file);
    std::uint32_t width, height, maxval = 1;
    constexpr std::uint32_t kLargest = 1000000000u;
    if (!reader.Number(kLargest, width) || !reader.Number(kLargest, height) ||
        (!bitmap && !reader.Number(kLargest, maxval))) {
        return error = "truncated or bad PNM header", false;
    }
    if (maxval == 0 || maxval > 65535) {
        return error = "PNM maximum value " + std::to_string(maxval) + " outside 1 to 65535", false;
    }
    if (!ascii && !reader.EndOfHeader()) return error = "truncated or bad PNM header", false;
    const int bitsPerPixel = bitmap ? 1 : colour ? 24 : 8;
    if (!CheckImageSize(width, height, bitsPerPixel, error)) return false;

    // Raster size against the file before anything is allocated: binary samples of one or
    // two bytes, ASCII values of at least one character each (two with the separator).
    const std::uint64_t channels = colour ? 3 : 1;
    const std::uint64_t sampleBytes = maxval > 255 ? 2 : 1;
    const std::uint64_t samples = std::uint64_t{width} * height * channels;
    std::uint64_t needed;
    if (kind == 4) {
        needed = (std::uint64_t{width} + 7) / 8 * height;
    } else if (kind == 1) {
        needed = samples;
    } else if (ascii) {
        needed = 2 * samples - 1;
    } else {
        needed = samples * sampleBytes;
    }
    if (reader.remaining() < needed) {
        return error = "truncated PNM raster (" + std::to_string(needed) + " bytes needed, " +
                       std::to_string(reader.remaining()) + " present)",
               false;
    }

    LoadedImage loaded;
    loaded.format = bitmap ? "pbm" : colour ? "ppm" : "pgm";
    loaded.width = static_cast<std::int32_t>(width);
    loaded.height = static_cast<std::int32_t>(height);
    loaded.bitsPerPixel = bitsPerPixel;
    loaded.bytesPerRow = Stride(loaded.width, bitsPerPixel);
    loaded.bits.assign(std::size_t(loaded.bytesPerRow) * height, 0);
    std::size_t binaryAt = reader.position();
    // The next sample scaled to 0..255; false for a value outside the file or above maxval.
    auto sample = [&](std::uint8_t& out) {
        std::uint32_t value;
        if (ascii) {
            if (!reader.Number(maxval, value)) return false;
        } else if (sampleBytes == 2) {
            value = (std::uint32_t{file[binaryAt]} << 8) | file[binaryAt + 1];
            binaryAt += 2;
            if (value > maxval) return false;
        } else {
            value = file[binaryAt++];
            if (value > maxval) return false;
        }
        out = static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
        return true;
    };

    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = loaded.bits.data() + std::size_t(y) * loaded.bytesPerRow;
        if (kind == 4) {
            std::size_t rowBytes = (width + 7) / 8;
            std::memcpy(row, file.data() + binaryAt, rowBytes);
            binaryAt += rowBytes;
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            if (kind == 1) {
                std::uint32_t bit;
                if (!reader.Bit(bit)) return error = "bad or missing PBM pixel", false;
                if (bit) row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
                continue;
            }
            // 24-bit rows hold blue, green, red.
            std::uint8_t* pixel = colour ? row + 3 * std::size_t(x) : row + x;
            for (int c = 0; c < static_cast<int>(channels); ++c) {
                std::uint8_t value;
                if (!sample(value)) return error = "bad or missing PNM sample", false;
                pixel[colour ? 2 - c : 0] = value;
            }
        }
    }

    if (bitsPerPixel == 8) {
        loaded.form = LoadedImage::Form::dib;
        loaded.topDown = true;
        loaded.palette = GreyPalette();
        loaded.info = EightBitDibHeader(loaded.width, loaded.height, loaded.palette);
    }
    image = std::move(loaded);
    return true;
}

// ---- Reading and rendering ---------------------------------------------------------------

codeone::Result ReadSymbols(const LoadedImage& image, const codeone::Options& options) {
    if (image.form == LoadedImage::Form::dib) {
        return codeone::read(
            codeone::Dib{image.info.data(), image.bits.data(), image.xDpi, image.yDpi}, options);
    }
    codeone::RawImage raw;
    raw.width = image.width;
    raw.height = image.height;
    raw.bytesPerRow = image.bytesPerRow;
    raw.bitsPerPixel = image.bitsPerPixel;
    raw.bits = image.bits.data();
    raw.zeroIsDark = image.zeroIsDark;
    raw.xDpi = image.xDpi;
    raw.yDpi = image.yDpi;
    return codeone::read(raw, options);
}

std::vector<Rgb> RenderRgb(const LoadedImage& image) {
    std::vector<Rgb> picture(std::size_t(image.width) * image.height);
    const bool bottomUp = image.form == LoadedImage::Form::dib && !image.topDown;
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
            if (image.form == LoadedImage::Form::dib) {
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

void DrawBox(std::vector<Rgb>& picture, std::int32_t width, std::int32_t height,
             const codeone::Box& box, Rgb colour) {
    std::int64_t x0 = box.left, y0 = box.top;
    std::int64_t x1 = x0 + std::int64_t{box.width} - 1, y1 = y0 + std::int64_t{box.height} - 1;
    auto plot = [&](std::int64_t x, std::int64_t y) {
        if (x >= 0 && y >= 0 && x < width && y < height) picture[y * width + x] = colour;
    };
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x <= std::min<std::int64_t>(x1, width);
         ++x) {
        plot(x, y0);
        plot(x, y1);
    }
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= std::min<std::int64_t>(y1, height);
         ++y) {
        plot(x0, y);
        plot(x1, y);
    }
}

}  // namespace imageio
