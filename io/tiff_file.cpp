// TIFF files through libtiff, read from memory: every page (directory), in strips or tiles.
// Bilevel pages (1 bit, any compression, G3 and G4 included) are handed on as raw 1-bit
// images, never widened; 8 and 16-bit grey and 8-bit palette pages as 8-bit DIBs, 8 and 16-bit
// RGB pages (one plane or three) as raw 24-bit images, all decoded a strip or tile at a time by
// the loader itself; every other form (RGB with alpha, CMYK, YCbCr, 2- and 4-bit samples)
// through libtiff's RGBA interface, grey pages as 8-bit DIBs and colour pages as raw 24-bit
// images.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

namespace {

// The file in memory, as libtiff's client procedures see it.
struct TiffStream {
    std::span<const std::uint8_t> file;
    toff_t at = 0;
    std::string error;  // the first error libtiff reported
};

tsize_t StreamRead(thandle_t handle, tdata_t out, tsize_t count) {
    auto* stream = static_cast<TiffStream*>(handle);
    if (count < 0 || stream->at >= stream->file.size()) return 0;
    const std::uint64_t left = stream->file.size() - stream->at;
    const std::uint64_t take = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(count));
    std::memcpy(out, stream->file.data() + stream->at, take);
    stream->at += take;
    return static_cast<tsize_t>(take);
}

tsize_t StreamWrite(thandle_t, tdata_t, tsize_t) {
    return -1;
}

toff_t StreamSeek(thandle_t handle, toff_t offset, int whence) {
    auto* stream = static_cast<TiffStream*>(handle);
    toff_t base = whence == SEEK_CUR ? stream->at : whence == SEEK_END ? stream->file.size() : 0;
    stream->at = base + offset;
    return stream->at;
}

int StreamClose(thandle_t) {
    return 0;
}

toff_t StreamSize(thandle_t handle) {
    return static_cast<TiffStream*>(handle)->file.size();
}

// The file is already in memory: libtiff reads raw strips from it directly.
int StreamMap(thandle_t handle, tdata_t* base, toff_t* size) {
    auto* stream = static_cast<TiffStream*>(handle);
    *base = const_cast<std::uint8_t*>(stream->file.data());
    *size = stream->file.size();
    return 1;
}

void StreamUnmap(thandle_t, tdata_t, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* stream = static_cast<TiffStream*>(user);
    if (stream->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        stream->error = std::string("bad TIFF: ") + text;
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// How a page is loaded.
enum class Path { bilevel, grey8, palette8, grey16, rgb, rgba };

// A page's header, with what loading it takes.
struct TiffPage {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    std::uint32_t tileWidth = 0, tileLength = 0, rowsPerStrip = 0;
    Path path = Path::rgba;
    bool grey = false;            // loaded as an 8-bit grey DIB
    int outputBits = 8;           // 1, 8 or 24
    std::uint64_t temporary = 0;  // bytes of decoding buffers beside the image
    std::int32_t xDpi = 0, yDpi = 0;
};

// Most bytes one byte of each compression can expand to, 0 where the compression bounds rows
// instead (fax: every row takes at least one bit) or nothing is known.
std::uint64_t ExpansionOf(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;  // two bytes give 128
        case COMPRESSION_LZW:
            return 3700;  // a code of at least 9 bits gives at most 4096 bytes
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE:
            return kMaxInflation;
        case COMPRESSION_JPEG:
            return 64 * 8;  // a Huffman-coded 8 x 8 block takes at least one bit
        case COMPRESSION_ZSTD:
            return 32768;  // a block of one repeated byte: 4 bytes give 128 KiB
        case COMPRESSION_LZMA:
            return 16384;  // twice what a match of 273 bytes of ever likelier codes gives
        default:
            return 0;
    }
}

bool IsFax(std::uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
           compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
}

std::int32_t Dpi(float value, std::uint16_t unit) {
    if (!(value > 0) || value > 1e6f) return 0;
    if (unit == RESUNIT_CENTIMETER) value *= 2.54f;
    if (unit == RESUNIT_NONE) return 0;
    return static_cast<std::int32_t>(value + 0.5f);
}

// Whether the strips of a page of the loader's own forms are decoded a row at a time, without a
// buffer of a whole strip (which may be the whole image): all but deflate's, which libtiff and
// zlib decode twice as fast a strip at a time, and so up to 64 MiB a strip.
bool ByRows(const TiffPage& page, std::uint64_t stripBytes) {
    if (page.tiled || page.path == Path::rgba) return false;
    const bool deflate =
        page.compression == COMPRESSION_DEFLATE || page.compression == COMPRESSION_ADOBE_DEFLATE;
    return !deflate || stripBytes > (std::uint64_t{64} << 20);
}

// Reads the current directory's header and checks its claim against the size limits and
// against the compressed data the file carries.
bool ReadPageHeader(TIFF* tif, const TiffStream& stream, TiffPage& page, std::string& error) {
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height)) {
        return error = "TIFF page without its sides", false;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &page.planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric)) {
        page.photometric = page.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    }
    page.tiled = TIFFIsTiled(tif) != 0;
    if (page.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &page.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &page.tileLength);
        if (page.tileWidth == 0 || page.tileLength == 0 || page.tileWidth > 1u << 16 ||
            page.tileLength > 1u << 16) {
            return error = "TIFF tiles without sides", false;
        }
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
        page.rowsPerStrip = std::clamp<std::uint32_t>(page.rowsPerStrip, 1, page.height);
    }
    float xResolution = 0, yResolution = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution)) page.xDpi = Dpi(xResolution, unit);
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution)) page.yDpi = Dpi(yResolution, unit);
    if (page.yDpi == 0) page.yDpi = page.xDpi;
    if (page.xDpi == 0) page.yDpi = 0;

    const bool greyPhotometric =
        page.photometric == PHOTOMETRIC_MINISWHITE || page.photometric == PHOTOMETRIC_MINISBLACK;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    const bool unsignedSamples = sampleFormat == SAMPLEFORMAT_UINT;
    if (page.samples == 1 && page.bits == 1 && greyPhotometric) {
        page.path = Path::bilevel;
        page.outputBits = 1;
    } else if (page.samples == 1 && page.bits == 8 && greyPhotometric) {
        page.path = Path::grey8;
        page.grey = true;
    } else if (page.samples == 1 && page.bits == 8 && page.photometric == PHOTOMETRIC_PALETTE) {
        page.path = Path::palette8;
    } else if (page.samples == 1 && page.bits == 16 && greyPhotometric && unsignedSamples) {
        page.path = Path::grey16;
        page.grey = true;
    } else if (page.samples == 3 && (page.bits == 8 || page.bits == 16) &&
               page.photometric == PHOTOMETRIC_RGB && unsignedSamples) {
        page.path = Path::rgb;
        page.outputBits = 24;
    } else {
        page.path = Path::rgba;
        page.grey = page.samples == 1 && greyPhotometric;
        page.outputBits = page.grey ? 8 : 24;
    }
    if (!CheckImageSize(page.width, page.height, page.outputBits, error)) return false;

    // The decoded strips or tiles, in the file's own layout, and what the file carries of them.
    const bool separate = page.planar == PLANARCONFIG_SEPARATE;
    const std::uint64_t planes = separate ? page.samples : 1;
    const std::uint64_t sampleBits = std::uint64_t{page.bits} * (separate ? 1 : page.samples);
    const std::uint64_t across =
        page.tiled ? (page.width + page.tileWidth - 1) / page.tileWidth : 1;
    const std::uint64_t down =
        page.tiled ? (page.height + page.tileLength - 1) / page.tileLength : 1;
    const std::uint64_t unitWidth = page.tiled ? page.tileWidth : page.width;
    const std::uint64_t unitRows = page.tiled ? page.tileLength : page.rowsPerStrip;
    const std::uint64_t unitBytes = (unitWidth * sampleBits + 7) / 8 * unitRows;
    // Strips end with the image; tiles are whole.
    const std::uint64_t rows = planes * (page.tiled ? across * down * unitRows : page.height);
    const std::uint64_t expanded = (unitWidth * sampleBits + 7) / 8 * rows;
    const std::uint64_t striles = page.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (striles == 0) return error = "TIFF page without strips or tiles", false;
    std::uint64_t carried = 0;
    for (std::uint32_t strile = 0; strile < striles; ++strile) {
        std::uint64_t offset = TIFFGetStrileOffset(tif, strile);
        std::uint64_t count = TIFFGetStrileByteCount(tif, strile);
        if (offset < stream.file.size()) carried += std::min(count, stream.file.size() - offset);
    }
    const std::uint64_t expansion = ExpansionOf(page.compression);
    // Uncompressed data must be all there; compressed data gets slack for the smallest streams.
    const std::uint64_t slack = expansion == 1 ? 0 : 4096;
    const bool bounded = IsFax(page.compression) ? rows <= 8 * carried + 64 * striles
                         : expansion             ? expanded <= carried * expansion + slack
                                                 : true;
    if (!bounded) {
        if (page.compression == COMPRESSION_NONE) {
            error = "truncated TIFF image data (" + std::to_string(expanded) + " bytes claimed, " +
                    std::to_string(carried) + " present)";
            return false;
        }
        return CheckCompressedSize("TIFF", page.width, page.height, expanded, carried, error);
    }

    // The decoding buffers: one tile, or a row of a strip, or, through the RGBA interface, a
    // strip or tile and four bytes a pixel for a band of whole strips or rows of tiles.
    page.temporary = ByRows(page, unitBytes) ? (unitWidth * sampleBits + 7) / 8 : unitBytes;
    if (page.path == Path::rgba) {
        page.temporary += std::uint64_t{page.width} * unitRows * 4;
        if (page.temporary > kMaxPixelBytes) {
            return error = "TIFF strips of more than 1 GiB of pixels", false;
        }
    }
    return true;
}

// Decodes every strip or tile of the page, plane after plane, and hands each row of it that
// lies in the image to `place`: the plane, the image row, its first pixel, the pixel count and
// the decoded samples (16-bit ones in the machine's order), `planeBits` bits a pixel.
template <class Place>
bool DecodeStriles(TIFF* tif, const TiffPage& page, std::uint64_t planeBits, Place place) {
    const std::uint64_t width = page.width, height = page.height;
    const bool separate = page.planar == PLANARCONFIG_SEPARATE;
    const std::uint16_t planes = separate ? page.samples : 1;
    const std::uint64_t unitWidth = page.tiled ? page.tileWidth : width;
    const std::uint64_t unitRows = page.tiled ? page.tileLength : page.rowsPerStrip;
    const std::uint64_t unitRowBytes = (unitWidth * planeBits + 7) / 8;
    if (ByRows(page, unitRowBytes * unitRows)) {
        std::vector<std::uint8_t> row(unitRowBytes);
        for (std::uint16_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t y = 0; y < page.height; ++y) {
                if (TIFFReadScanline(tif, row.data(), y, plane) < 0) return false;
                place(plane, y, 0, width, row.data());
            }
        }
        return true;
    }
    std::vector<std::uint8_t> buffer(unitRowBytes * unitRows);
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
        for (std::uint64_t top = 0; top < height; top += unitRows) {
            const std::uint64_t count = std::min(unitRows, height - top);
            for (std::uint64_t left = 0; left < width; left += unitWidth) {
                const auto x = static_cast<std::uint32_t>(left);
                const auto y = static_cast<std::uint32_t>(top);
                const tmsize_t read =
                    page.tiled
                        ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, plane),
                                              buffer.data(), static_cast<tmsize_t>(buffer.size()))
                        : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, plane), buffer.data(),
                                               static_cast<tmsize_t>(unitRowBytes * count));
                if (read < 0) return false;
                const std::uint64_t pixels = std::min(unitWidth, width - left);
                for (std::uint64_t row = 0; row < count; ++row) {
                    place(plane, top + row, left, pixels, buffer.data() + row * unitRowBytes);
                }
            }
        }
    }
    return true;
}

// A 16-bit sample as 8 bits, rounded.
inline std::uint8_t Narrow(const std::uint8_t* at) {
    std::uint16_t value;
    std::memcpy(&value, at, 2);
    return static_cast<std::uint8_t>((std::uint32_t{value} * 255 + 32767) / 65535);
}

// Decodes a page of one of the loader's own forms (all but the RGBA interface's) into the
// image's rows.
bool ReadOwnForm(TIFF* tif, const TiffPage& page, Image& image) {
    const std::uint64_t sampleBits = page.bits;
    const bool separate = page.planar == PLANARCONFIG_SEPARATE;
    const std::uint64_t planeBits = sampleBits * (separate ? 1 : page.samples);
    std::uint8_t* const rows = image.bits.data();
    const std::uint64_t stride = static_cast<std::uint64_t>(image.bytesPerRow);
    // Strips decoded a row at a time whose samples are the image's own bytes (one sample of 1
    // or 8 bits) are decoded into the image's rows themselves, which hold a row of the file.
    const bool ownBytes =
        page.path == Path::bilevel || page.path == Path::grey8 || page.path == Path::palette8;
    if (ownBytes &&
        ByRows(page, (std::uint64_t{page.width} * planeBits + 7) / 8 * page.rowsPerStrip)) {
        for (std::uint32_t y = 0; y < page.height; ++y)
            if (TIFFReadScanline(tif, rows + y * stride, y, 0) < 0) return false;
        return true;
    }
    return DecodeStriles(
        tif, page, planeBits,
        [&](std::uint16_t plane, std::uint64_t y, std::uint64_t x, std::uint64_t count,
            const std::uint8_t* in) {
            std::uint8_t* out = rows + y * stride;
            switch (page.path) {
                case Path::bilevel:
                    if (x % 8 == 0) {
                        std::memcpy(out + x / 8, in, (count + 7) / 8);
                        break;
                    }
                    // Tiles of a width that is not a multiple of 8 pixels start within a byte.
                    for (std::uint64_t i = 0; i < count; ++i) {
                        const std::uint64_t at = x + i;
                        const auto mask = static_cast<std::uint8_t>(0x80u >> (at % 8));
                        if ((in[i / 8] >> (7 - i % 8)) & 1) {
                            out[at / 8] |= mask;
                        } else {
                            out[at / 8] &= static_cast<std::uint8_t>(~mask);
                        }
                    }
                    break;
                case Path::grey8:
                case Path::palette8:
                    std::memcpy(out + x, in, count);
                    break;
                case Path::grey16:
                    for (std::uint64_t i = 0; i < count; ++i)
                        out[x + i] = Narrow(in + 2 * i);
                    break;
                case Path::rgb: {
                    // Blue, green, red; separate planes are red, green and blue in turn.
                    const std::uint64_t bytes = sampleBits / 8;
                    for (std::uint64_t i = 0; i < count; ++i) {
                        std::uint8_t* pixel = out + 3 * (x + i);
                        for (int c = 0; c < 3; ++c) {
                            if (separate && c != plane) continue;
                            const std::uint8_t* sample = in + bytes * (separate ? i : 3 * i + c);
                            pixel[2 - c] = bytes == 2 ? Narrow(sample) : *sample;
                        }
                    }
                    break;
                }
                case Path::rgba:
                    break;
            }
        });
}

// Any page libtiff's RGBA interface takes, a band of whole strips or tile rows at a time.
bool ReadThroughRgba(TIFF* tif, const TiffPage& page, Image& image, std::string& error) {
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif, message)) return error = std::string("TIFF: ") + message, false;
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageBegin(&rgba, tif, 1, message)) {
        return error = std::string("TIFF: ") + message, false;
    }
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    const std::uint32_t band = page.tiled ? page.tileLength : page.rowsPerStrip;
    std::vector<std::uint32_t> raster(std::size_t{page.width} * band);
    bool ok = true;
    for (std::uint32_t top = 0; top < page.height && ok; top += band) {
        const std::uint32_t count = std::min(band, page.height - top);
        rgba.row_offset = static_cast<int>(top);
        rgba.col_offset = 0;
        ok = TIFFRGBAImageGet(&rgba, raster.data(), page.width, count) != 0;
        for (std::uint32_t y = 0; y < count && ok; ++y) {
            std::uint8_t* row = image.bits.data() + std::size_t(top + y) * image.bytesPerRow;
            const std::uint32_t* in = raster.data() + std::size_t(y) * page.width;
            for (std::uint32_t x = 0; x < page.width; ++x) {
                // Alpha laid on white.
                const std::uint32_t pixel = in[x], alpha = TIFFGetA(pixel);
                auto onWhite = [alpha](std::uint32_t value) {
                    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) /
                                                     255);
                };
                if (image.bitsPerPixel == 8) {
                    row[x] = onWhite(TIFFGetR(pixel));
                } else {
                    row[3 * x] = onWhite(TIFFGetB(pixel));
                    row[3 * x + 1] = onWhite(TIFFGetG(pixel));
                    row[3 * x + 2] = onWhite(TIFFGetR(pixel));
                }
            }
        }
    }
    TIFFRGBAImageEnd(&rgba);
    if (!ok && error.empty()) error = "TIFF image data cannot be decoded";
    return ok;
}

class TiffSource : public PageSource {
public:
    explicit TiffSource(std::span<const std::uint8_t> file) { stream_.file = file; }
    ~TiffSource() override {
        if (tif_) TIFFClose(tif_);
    }

    bool Open(std::string& error) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &stream_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &stream_);
        // No single allocation of libtiff beyond the largest image the loaders take.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxPixelBytes));
        tif_ = TIFFClientOpenExt("TIFF", "r", &stream_, StreamRead, StreamWrite, StreamSeek,
                                 StreamClose, StreamSize, StreamMap, StreamUnmap, options);
        TIFFOpenOptionsFree(options);
        if (!tif_) {
            error = stream_.error.empty() ? "TIFF cannot be opened" : stream_.error;
            return false;
        }
        count_ = CountPages();
        if (count_ < 1) return error = "TIFF without pages", false;
        stream_.error.clear();
        return true;
    }

    std::int32_t Count() const override { return count_; }

    bool Load(std::int32_t number, Image& image, std::string& error) override {
        if (number == beyond_) {
            return error =
                       "TIFF page " + std::to_string(number) + " lies beyond the end of the file",
                   false;
        }
        TiffPage page;
        if (!Select(number, page, error)) return false;
        const bool bilevel = page.path == Path::bilevel;
        std::vector<Rgb> palette;
        if (page.path == Path::palette8) {
            std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            if (!TIFFGetField(tif_, TIFFTAG_COLORMAP, &red, &green, &blue)) {
                return error = "TIFF palette page without its palette", false;
            }
            for (int i = 0; i < 256; ++i) {
                palette.push_back(Rgb{static_cast<std::uint8_t>(red[i] >> 8),
                                      static_cast<std::uint8_t>(green[i] >> 8),
                                      static_cast<std::uint8_t>(blue[i] >> 8)});
            }
        } else if (page.grey && page.path != Path::rgba &&
                   page.photometric == PHOTOMETRIC_MINISWHITE) {
            palette = GreyPalette();
            std::reverse(palette.begin(), palette.end());
        }
        // Every path writes every pixel of every row: the rows are made in those of `image`.
        Image loaded = RecycledImage("tiff", static_cast<std::int32_t>(page.width),
                                     static_cast<std::int32_t>(page.height), page.outputBits,
                                     std::move(palette), std::move(image.bits));
        // Bilevel: the set bit is dark in a white-is-zero page.
        loaded.zeroIsDark = bilevel && page.photometric == PHOTOMETRIC_MINISBLACK;
        bool ok = page.path == Path::rgba ? ReadThroughRgba(tif_, page, loaded, error)
                                          : ReadOwnForm(tif_, page, loaded);
        if (!ok) {
            if (!stream_.error.empty()) error = stream_.error;
            if (error.empty()) error = "TIFF image data cannot be decoded";
            return false;
        }
        loaded.xDpi = page.xDpi;
        loaded.yDpi = page.yDpi;
        loaded.page = number;
        loaded.pages = count_;
        image = std::move(loaded);
        return true;
    }

    ImageMemory Memory() override {
        ImageMemory largest;
        for (std::int32_t number = 1; number <= count_; ++number) {
            TiffPage page;
            std::string error;
            if (!Select(number, page, error)) continue;
            ImageMemory memory = ImageAndCopy(
                static_cast<std::int32_t>(page.width), static_cast<std::int32_t>(page.height),
                static_cast<std::uint64_t>(
                    Stride(static_cast<std::int32_t>(page.width), page.outputBits)));
            memory.bytes += page.temporary;
            if (memory.bytes > largest.bytes) largest = memory;
        }
        return largest;
    }

private:
    // The pages by the file's chain of directories, as libtiff follows it: a directory that
    // starts in the file counts, even when it or its link to the next one is cut short (its
    // page fails when loaded, if libtiff cannot read it), and a link beyond the end of the file
    // counts a page that fails, so that no page of a damaged file is lost unsaid. The chain ends
    // at a link of 0, or at a directory met before.
    std::int32_t CountPages() {
        const std::span<const std::uint8_t> file = stream_.file;
        const bool big = file[0] == 'M';
        auto load = [&](std::uint64_t at, int bytes) {
            std::uint32_t value = 0;
            for (int i = 0; i < bytes; ++i) {
                const std::uint32_t byte = file[at + i];
                value |= big ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
            }
            return value;
        };
        std::vector<std::uint64_t> seen;
        std::int32_t count = 0;
        std::uint64_t at = load(4, 4);
        while (at != 0 && count < kMaxPages &&
               std::find(seen.begin(), seen.end(), at) == seen.end()) {
            seen.push_back(at);
            ++count;
            if (at + 2 > file.size()) {
                beyond_ = count;
                break;
            }
            const std::uint64_t link = at + 2 + 12 * std::uint64_t{load(at, 2)};
            if (link + 4 > file.size()) break;
            at = load(link, 4);
        }
        return count;
    }

    bool Select(std::int32_t number, TiffPage& page, std::string& error) {
        stream_.error.clear();
        // The directory libtiff holds already (the first, once opened) is not read again.
        const auto directory = static_cast<tdir_t>(number - 1);
        if (TIFFCurrentDirectory(tif_) != directory && !TIFFSetDirectory(tif_, directory)) {
            error = stream_.error.empty() ? "TIFF page cannot be read" : stream_.error;
            return false;
        }
        return ReadPageHeader(tif_, stream_, page, error);
    }

    static constexpr std::int32_t kMaxPages = 100000;

    TiffStream stream_;
    TIFF* tif_ = nullptr;
    std::int32_t count_ = 0;
    std::int32_t beyond_ = 0;  // the page whose directory lies beyond the file, or 0
};

}  // namespace

std::unique_ptr<PageSource> OpenTiff(std::span<const std::uint8_t> file, std::string& error) {
    auto source = std::make_unique<TiffSource>(file);
    if (!source->Open(error)) return nullptr;
    return source;
}

}  // namespace detail

bool load_tiff(std::span<const std::uint8_t> file, Image& image, std::string& error,
               const LoadOptions& options) {
    if (detail::FormatOf(file) != detail::Format::tiff) return error = "not a TIFF file", false;
    return load(file, image, error, options);
}

}  // namespace codeone::io
