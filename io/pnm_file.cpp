// PNM files: P1 to P6, ASCII and binary, 16-bit samples too. Bitmaps (P1, P4) are handed on
// as raw 1-bit images, grey maps as 8-bit DIBs with the grey palette, colour maps as raw 24-bit
// images; samples are scaled to 0 to 255.
#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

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

namespace {

struct PnmHeader {
    std::uint32_t width = 0, height = 0, maxval = 1;
};

// Reads the header of a PNM file of `kind` 1 to 6 and checks its raster's size against the
// file, leaving the reader at the raster.
bool ReadPnmHeader(PnmReader& reader, int kind, PnmHeader& header, std::string& error) {
    const bool ascii = kind <= 3, bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6;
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
    if (!CheckImageSize(width, height, bitmap ? 1 : colour ? 24 : 8, error)) return false;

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
    header = PnmHeader{width, height, maxval};
    return true;
}

}  // namespace

ImageMemory PnmMemory(std::span<const std::uint8_t> file) {
    std::string error;
    const int kind = file[1] - '0';
    PnmReader reader(file);
    PnmHeader header;
    if (!ReadPnmHeader(reader, kind, header, error)) return {};
    const int bitsPerPixel = kind == 1 || kind == 4 ? 1 : kind == 3 || kind == 6 ? 24 : 8;
    const auto width = static_cast<std::int32_t>(header.width);
    return ImageAndCopy(width, static_cast<std::int32_t>(header.height),
                        static_cast<std::uint64_t>(Stride(width, bitsPerPixel)));
}

bool PnmInPlace(std::span<const std::uint8_t> file, PnmRaster& raster) {
    if (file.size() < 2 || file[0] != 'P' || (file[1] != '4' && file[1] != '5')) return false;
    const int kind = file[1] - '0';
    PnmReader reader(file);
    PnmHeader header;
    std::string error;
    if (!ReadPnmHeader(reader, kind, header, error)) return false;
    const bool bitmap = kind == 4;
    if (!bitmap && (header.maxval != 255 || header.width % 4 != 0)) return false;
    raster.width = static_cast<std::int32_t>(header.width);
    raster.height = static_cast<std::int32_t>(header.height);
    raster.bitsPerPixel = bitmap ? 1 : 8;
    raster.bytesPerRow = static_cast<std::int32_t>(bitmap ? (header.width + 7) / 8 : header.width);
    raster.bits = file.subspan(reader.position(),
                               static_cast<std::size_t>(raster.bytesPerRow) * header.height);
    return true;
}

}  // namespace detail

bool load_pnm(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    using namespace detail;
    if (file.size() < 2 || file[0] != 'P' || file[1] < '1' || file[1] > '6') {
        return error = "not a PNM file", false;
    }
    const int kind = file[1] - '0';
    const bool ascii = kind <= 3, bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6;
    PnmReader reader(file);
    PnmHeader header;
    if (!ReadPnmHeader(reader, kind, header, error)) return false;
    const std::uint32_t width = header.width, height = header.height, maxval = header.maxval;
    const int bitsPerPixel = bitmap ? 1 : colour ? 24 : 8;
    const std::uint64_t channels = colour ? 3 : 1;
    const std::uint64_t sampleBytes = maxval > 255 ? 2 : 1;

    Image loaded;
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
        loaded.form = Image::Form::dib;
        loaded.topDown = true;
        loaded.palette = GreyPalette();
        loaded.info = EightBitDibHeader(loaded.width, loaded.height, loaded.palette);
    }
    image = std::move(loaded);
    return true;
}

}  // namespace codeone::io
