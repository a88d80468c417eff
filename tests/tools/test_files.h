// Test pictures and the image files made from them: BMP in every header and bit depth, PNM
// P1 to P6, PNG through libpng; a scratch directory; and a runner for the built codeone-read.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <codeone/io.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

// Skips the test when codeone_io was built without one of the formats named ("tiff", "pdf",
// ...): a build where their libraries were not found. A full build reads every format.
#define CODEONE_SKIP_UNLESS_READ(...)                   \
    for (const char* codeone_format : {__VA_ARGS__})    \
        if (!codeone::io::reads_format(codeone_format)) \
    GTEST_SKIP() << codeone_format << " support was not built"

namespace testfiles {

using codeone::io::Rgb;
using Bytes = std::vector<std::uint8_t>;

// What files of a format left out of codeone_io are refused with, after the format's name.
inline constexpr char kNotBuilt[] = " support was not built (";

// Whether codeone_io reads the format of `file`, by its content; true for a file of no format,
// which every build refuses alike.
inline bool ReadsFormatOf(std::span<const std::uint8_t> file) {
    const char* format = codeone::io::format_of(file);
    return !format || codeone::io::reads_format(format);
}

// A picture of palette indices with its palette.
struct Picture {
    // Pixels lie row by row from the top, pixel (x, y) at index[y * width + x], so index must hold
    // width * height entries.
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> index;
    // Each entry of index must be below the palette's size; the look-ups here do not check it.
    std::vector<Rgb> palette;

    std::vector<Rgb> Colours() const {
        std::vector<Rgb> colours;
        for (std::uint32_t i : index)
            colours.push_back(palette[i]);
        return colours;
    }
};

// `colours` distinct colours in a pseudo-random pattern; two colours are black and white.
inline Picture MakePicture(std::int32_t width, std::int32_t height, std::uint32_t colours,
                           std::uint32_t seed = 7) {
    Picture picture{width, height, {}, {}};
    for (std::uint32_t i = 0; i < colours; ++i) {
        if (colours == 2) {
            picture.palette.push_back(i ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
        } else {
            // The casts keep the low 8 bits: i = 20 gives red 751 - 512 = 239, green 251 and blue
            // 231. Since 37 is odd, red alone differs for every i below 256; beyond that the
            // colours repeat.
            picture.palette.push_back(Rgb{static_cast<std::uint8_t>(i * 37 + 11),
                                          static_cast<std::uint8_t>(255 - i * 13),
                                          static_cast<std::uint8_t>(i * 101 + 3)});
        }
    }
    // A fixed seed gives the same picture on every run.
    std::uint32_t state = seed;
    for (std::int32_t i = 0; i < width * height; ++i) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the upper 16 are used.
        // `colours` must not be 0, or the remainder divides by zero.
        picture.index.push_back((state >> 16) % colours);
    }
    return picture;
}

// The same picture with grey palette entries (for PGM and grey PNG).
inline Picture Greyed(Picture picture) {
    // Red is the channel kept because MakePnm and MakePng take their grey samples from it. The
    // picture was passed by value, so the caller's stays coloured.
    for (Rgb& c : picture.palette)
        c.g = c.b = c.r;
    return picture;
}

// Overwrites `width` bytes at `at`, lowest byte first, and grows the buffer with zeros if it is
// too short: 0x1234 in 2 bytes becomes 34 12. At most 4 bytes, since the value has 32 bits.
inline void PutLe(Bytes& bytes, std::size_t at, std::uint32_t value, int width) {
    if (bytes.size() < at + width) bytes.resize(at + width, 0);
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct BmpForm {
    int bitsPerPixel = 8;
    std::uint32_t headerSize = 40;  // 12, 40 or 124
    bool topDown = false;
    std::uint32_t usedColours = 0;  // palette entries written; 0: the full count
    std::uint32_t pixelsPerMetre = 0;
    // 16 and 32 bits: 0 uncompressed (5-5-5 and 8-8-8), 3 colour masks, 6 masks with alpha
    // (after a 40-byte header, in a longer one).
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 4> masks{};   // red, green, blue, alpha
    std::vector<std::uint8_t> alphas = {};  // per palette index, in the alpha mask
};

// The masks 16 and 32-bit pixels of `form` are written in.
inline std::array<std::uint32_t, 4> BmpMasks(const BmpForm& form) {
    if (form.compression != 0) return form.masks;
    if (form.bitsPerPixel == 16) return {0x7C00, 0x03E0, 0x001F, 0};
    return {0xFF0000, 0xFF00, 0xFF, 0};
}

// An 8-bit level in a mask's bits, rounded, and back to 8 bits as a reader widens it.
inline std::uint32_t InMask(std::uint8_t level, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const std::uint64_t top = mask >> shift;
    return static_cast<std::uint32_t>((level * top + 127) / 255) << shift;
}
inline std::uint8_t FromMask(std::uint8_t level, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const std::uint64_t top = mask >> shift;
    return static_cast<std::uint8_t>(((InMask(level, mask) >> shift) * 255 + top / 2) / top);
}

inline Bytes MakeBmp(const Picture& picture, const BmpForm& form) {
    const int bpp = form.bitsPerPixel;
    const bool core = form.headerSize == 12;
    const std::uint32_t entry = core ? 3 : 4;
    const std::uint32_t full = bpp <= 8 ? 1u << bpp : 0;
    const std::uint32_t used = bpp > 8 ? 0 : form.usedColours ? form.usedColours : full;
    const std::uint32_t stride = (picture.width * bpp + 31) / 32 * 4;
    const std::uint32_t maskBytes =
        form.headerSize == 40 && form.compression ? (form.compression == 6 ? 16 : 12) : 0;
    const std::uint32_t bitsAt = 14 + form.headerSize + maskBytes + used * entry;
    Bytes file(bitsAt + stride * picture.height, 0);
    const std::array<std::uint32_t, 4> masks = BmpMasks(form);
    file[0] = 'B';
    file[1] = 'M';
    PutLe(file, 2, static_cast<std::uint32_t>(file.size()), 4);
    PutLe(file, 10, bitsAt, 4);
    PutLe(file, 14, form.headerSize, 4);
    if (core) {
        PutLe(file, 18, picture.width, 2);
        PutLe(file, 20, picture.height, 2);
        PutLe(file, 22, 1, 2);
        PutLe(file, 24, bpp, 2);
    } else {
        PutLe(file, 18, picture.width, 4);
        PutLe(file, 22, form.topDown ? -picture.height : picture.height, 4);
        PutLe(file, 26, 1, 2);
        PutLe(file, 28, bpp, 2);
        PutLe(file, 38, form.pixelsPerMetre, 4);
        PutLe(file, 42, form.pixelsPerMetre, 4);
        PutLe(file, 46, form.usedColours, 4);
        PutLe(file, 30, form.compression, 4);
        if (form.compression) {
            for (int i = 0; i < (maskBytes ? static_cast<int>(maskBytes) / 4 : 4); ++i)
                PutLe(file, 54 + 4 * std::size_t(i), masks[i], 4);
        }
    }
    for (std::uint32_t i = 0; i < used && i < picture.palette.size(); ++i) {
        std::size_t at = 14 + form.headerSize + i * entry;
        file[at] = picture.palette[i].b;
        file[at + 1] = picture.palette[i].g;
        file[at + 2] = picture.palette[i].r;
    }
    for (std::int32_t y = 0; y < picture.height; ++y) {
        std::int32_t stored = form.topDown ? y : picture.height - 1 - y;
        std::uint8_t* row = file.data() + bitsAt + std::size_t(stored) * stride;
        for (std::int32_t x = 0; x < picture.width; ++x) {
            std::uint32_t index = picture.index[y * picture.width + x];
            if (bpp == 1) {
                row[x / 8] |= static_cast<std::uint8_t>(index << (7 - x % 8));
            } else if (bpp == 4) {
                row[x / 2] |= static_cast<std::uint8_t>(index << (x % 2 ? 0 : 4));
            } else if (bpp == 8) {
                row[x] = static_cast<std::uint8_t>(index);
            } else if (bpp == 16 || bpp == 32) {
                const Rgb& c = picture.palette[index];
                const std::uint8_t alpha = index < form.alphas.size() ? form.alphas[index] : 255;
                const std::uint32_t pixel = InMask(c.r, masks[0]) | InMask(c.g, masks[1]) |
                                            InMask(c.b, masks[2]) | InMask(alpha, masks[3]);
                for (int i = 0; i < bpp / 8; ++i)
                    row[bpp / 8 * x + i] = static_cast<std::uint8_t>(pixel >> (8 * i));
            } else {
                const Rgb& c = picture.palette[index];
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
        }
    }
    return file;
}

// P1 and P4 from a two-colour picture (index 0 dark), the others from the palette's colours
// (P2 and P5 their red channel), with samples scaled to `maxval`.
inline Bytes MakePnm(const Picture& picture, int kind, std::uint32_t maxval = 255) {
    // The # line stands before the sizes, so a reader has to skip comments to find them.
    std::string header = "P" + std::to_string(kind) + "\n# made by the tests\n" +
                         std::to_string(picture.width) + " " + std::to_string(picture.height) +
                         "\n";
    // The bitmap kinds have no maximum value in their header, and a number here would be read as
    // pixels.
    if (kind != 1 && kind != 4) header += std::to_string(maxval) + "\n";
    Bytes file(header.begin(), header.end());
    // Adding 127 rounds to nearest: v = 128 at maxval 15 gives (1920 + 127) / 255 = 8.
    auto scaled = [maxval](std::uint8_t v) { return (v * maxval + 127) / 255; };
    // Kinds up to 3 write decimal text, the others binary: one byte, or two with the high byte
    // first once maxval exceeds 255.
    auto sample = [&](std::uint32_t v) {
        if (kind <= 3) {
            std::string text = std::to_string(v) + " ";
            file.insert(file.end(), text.begin(), text.end());
        } else if (maxval > 255) {
            file.push_back(static_cast<std::uint8_t>(v >> 8));
            file.push_back(static_cast<std::uint8_t>(v));
        } else {
            file.push_back(static_cast<std::uint8_t>(v));
        }
    };
    for (std::int32_t y = 0; y < picture.height; ++y) {
        std::uint8_t packed = 0;
        for (std::int32_t x = 0; x < picture.width; ++x) {
            std::uint32_t index = picture.index[y * picture.width + x];
            const Rgb& c = picture.palette[index];
            if (kind == 1) {
                file.push_back(index == 0 ? '1' : '0');  // no separator needed
                if (x % 7 == 6) file.push_back('\n');
            } else if (kind == 4) {
                if (index == 0) packed |= static_cast<std::uint8_t>(0x80u >> (x % 8));
                // The last pixel of a row flushes a partly filled byte, so each row starts on a
                // new byte: 10 pixels take 2 bytes, the second with 6 zero bits at its end.
                if (x % 8 == 7 || x == picture.width - 1) file.push_back(packed), packed = 0;
            } else if (kind == 2 || kind == 5) {
                sample(scaled(c.r));
            } else {
                sample(scaled(c.r));
                sample(scaled(c.g));
                sample(scaled(c.b));
            }
        }
        // Only for the text kinds; in a binary file the extra byte would count as a sample.
        if (kind <= 3) file.push_back('\n');
    }
    return file;
}

struct PngForm {
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // 0 leaves the pHYs chunk out, so the file states no resolution.
    std::uint32_t pixelsPerMetre = 0;
    std::vector<std::uint8_t> alphas;  // palette: tRNS entries; grey or RGB with alpha: per index
};

// libpng calls this for each piece of output; the io pointer is the Bytes that MakePng hands to
// png_set_write_fn.
inline void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A PNG of the picture; grey types take the red channel, alpha types take alphas[index].
inline Bytes MakePng(const Picture& picture, const PngForm& form) {
    Bytes file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // All rows are kept until png_write_image, which takes the whole image at once and makes the
    // interlacing passes itself.
    std::vector<Bytes> rows(picture.height);
    std::vector<png_bytep> pointers;
    // libpng reports an error by jumping back to this point, so it has to be set before the calls
    // that write. The test is then marked as failed and gets an empty file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test PNG";
        return {};
    }
    png_set_write_fn(png, &file, AppendPng, nullptr);
    png_set_IHDR(png, info, picture.width, picture.height, form.bitDepth, form.colourType,
                 form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (form.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> entries;
        for (const Rgb& c : picture.palette)
            entries.push_back(png_color{c.r, c.g, c.b});
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
        if (!form.alphas.empty()) {
            // There may be fewer entries than colours; PNG treats the palette entries without one
            // as opaque.
            png_set_tRNS(png, info, form.alphas.data(), static_cast<int>(form.alphas.size()),
                         nullptr);
        }
    }
    if (form.pixelsPerMetre) {
        png_set_pHYs(png, info, form.pixelsPerMetre, form.pixelsPerMetre, PNG_RESOLUTION_METER);
    }
    // Writes the chunks that precede the image data, so palette, transparency and resolution have
    // to be set by now.
    png_write_info(png, info);
    const bool alpha = form.colourType & PNG_COLOR_MASK_ALPHA;
    const bool colour = form.colourType & PNG_COLOR_MASK_COLOR;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        Bytes& row = rows[y];
        std::uint32_t bits = 0, accumulated = 0;
        // Depths below 8 are packed from the high bits down: 1, 2, 3, 0 at depth 2 become 01 10 11
        // 00, or 0x6C. The value must fit the depth.
        auto put = [&](std::uint32_t value) {
            if (form.bitDepth == 16) {
                row.push_back(static_cast<std::uint8_t>(value >> 8));
                row.push_back(static_cast<std::uint8_t>(value));
            } else if (form.bitDepth == 8) {
                row.push_back(static_cast<std::uint8_t>(value));
            } else {
                accumulated = (accumulated << form.bitDepth) | value;
                bits += form.bitDepth;
                if (bits == 8) row.push_back(static_cast<std::uint8_t>(accumulated)), bits = 0;
                // Bits of a byte already written are not cleared but shifted out above bit 7,
                // where this mask drops them.
                accumulated &= 0xFF;
            }
        };
        // Samples of 8-bit values widened to the depth (16 bits: v * 257; below 8: top bits).
        auto level = [&](std::uint8_t v) {
            return form.bitDepth == 16  ? v * 257u
                   : form.bitDepth == 8 ? v
                                        : v >> (8 - form.bitDepth);
        };
        for (std::int32_t x = 0; x < picture.width; ++x) {
            std::uint32_t index = picture.index[y * picture.width + x];
            const Rgb& c = picture.palette[index];
            if (form.colourType == PNG_COLOR_TYPE_PALETTE) {
                // Indices go in unscaled, since level() would turn them into other palette
                // entries.
                put(index);
                continue;
            }
            put(level(c.r));
            if (colour) put(level(c.g)), put(level(c.b));
            // An alpha type needs an entry in `alphas` for each index the picture uses.
            if (alpha) put(level(form.alphas[index]));
        }
        // Moves the leftover bits to the top of a last byte: 5 pixels at depth 2 leave 2 bits,
        // shifted by 6.
        if (bits) row.push_back(static_cast<std::uint8_t>(accumulated << (8 - bits)));
        // Taken only once the row is complete, as push_back may move its bytes.
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// One PNG chunk: length, type, data and CRC.
inline Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    auto put = [&chunk](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            chunk.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
    };
    // The length counts the data alone, without type or CRC.
    put(static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, hence the start at byte 4 and the 4 added
    // to the size.
    put(static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
    return chunk;
}

// A PNG of 8 bits per sample whose header claims `width` x `height` pixels of `colourType`,
// with one image data chunk holding `idat`, the end chunk, then `trailing` zero bytes.
inline Bytes PngWithData(std::uint32_t width, std::uint32_t height, int colourType,
                         const Bytes& idat, std::size_t trailing = 0) {
    Bytes header;
    for (std::uint32_t value : {width, height})
        for (int i = 0; i < 4; ++i)
            header.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
    // After the two sizes: 8 bits per sample, the colour type, then compression, filter and
    // interlace methods, all 0. That makes the 13 bytes of an IHDR.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(colourType), 0, 0, 0});
    Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Nothing compares `idat` with the claimed size, so a header can promise far more pixels than
    // the data holds.
    for (const Bytes& chunk :
         {PngChunk("IHDR", header), PngChunk("IDAT", idat), PngChunk("IEND", Bytes{})}) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    file.resize(file.size() + trailing, 0);
    return file;
}

// The first 12 bytes of the deflate stream of a long run of zeros: the 69-byte PNG of a
// header claiming a large image, its image data and its end.
inline Bytes CutZeroStream() {
    Bytes zeros(60001, 0), packed(compressBound(60001));
    uLongf length = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &length, zeros.data(), static_cast<uLong>(zeros.size()), 9);
    // The 69 bytes are 8 of signature, 25 of header chunk, 12 + 12 of image data chunk and 12 of
    // end chunk.
    return Bytes(packed.begin(), packed.begin() + 12);
}

// A colour laid on white by its alpha, rounded.
inline std::uint8_t OnWhite(std::uint32_t value, std::uint32_t alpha) {
    // Value 10 at alpha 100: (1000 + 39525 + 127) / 255 = 159, from an exact 158.9. Alpha 0 gives
    // 255, and both arguments must be at most 255.
    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A fresh directory for one test, removed with it.
class ScratchDir {
public:
    ScratchDir() {
        // Null outside a running test, so the object must be created inside one. Test name and
        // process id keep parallel test processes apart; two objects in one test would share the
        // directory.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::path(::testing::TempDir()) /
                (std::string("codeone_") + test->test_suite_name() + "_" + test->name() + "_" +
                 std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left behind.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    // Replaces a file of the same name and returns the full path. The stream closes on return, so
    // the bytes are flushed before the caller uses the file.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        std::string file = (path_ / name).string();
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // Only forms the path; nothing is created there.
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened gives empty Bytes, not an error. Stream buffer iterators are used
// because they do not skip whitespace bytes.
inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
    Bytes bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace testfiles
