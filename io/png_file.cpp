// PNG files through libpng: every colour type and depth; 16-bit samples scaled to 8 bits,
// alpha laid on white. Grey and palette images are handed on as 8-bit DIBs, colour images as
// raw 24-bit ones. libpng reports errors by longjmp; every object that lives across the jump is
// kept in a context owned by the caller, so nothing with a destructor is skipped.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

namespace {

// The claim of a PNG's header chunk, read from the file's bytes.
struct PngHeader {
    std::uint32_t width = 0, height = 0;
    int depth = 0, type = 0;
    bool interlaced = false;
};

std::uint32_t LoadBe(std::span<const std::uint8_t> file, std::size_t at) {
    return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
           (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
}

// False unless the file begins with the signature and a header chunk of 13 bytes.
bool ReadPngHeader(std::span<const std::uint8_t> file, PngHeader& header) {
    if (file.size() < 8 + 8 + 13 || png_sig_cmp(file.data(), 0, 8) != 0) return false;
    if (LoadBe(file, 8) != 13 || std::memcmp(file.data() + 12, "IHDR", 4) != 0) return false;
    header.width = LoadBe(file, 16);
    header.height = LoadBe(file, 20);
    header.depth = file[24];
    header.type = file[25];
    header.interlaced = file[28] != 0;
    return true;
}

// Samples per pixel of a colour type in the file; 0 for a type libpng refuses.
int FileSamples(int type) {
    switch (type) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 0;
    }
}

// Bytes of one row as the file's image data holds it, filter byte excluded.
std::uint64_t FileRowBytes(const PngHeader& header) {
    return (std::uint64_t{header.width} * header.depth * FileSamples(header.type) + 7) / 8;
}

// What the chunks of a PNG file up to its end chunk hold.
struct PngChunks {
    std::uint64_t compressed = 0;  // bytes of image data (IDAT chunks) present in the file
    bool transparency = false;     // a tRNS chunk, which gives grey and colour images alpha
};

// Walks the chunks up to the end chunk, counting only bytes present in the file; what follows
// the end chunk is not image data.
PngChunks WalkChunks(std::span<const std::uint8_t> file) {
    PngChunks chunks;
    std::size_t at = 8;
    while (file.size() - at >= 8) {
        const std::uint32_t length = LoadBe(file, at);
        const std::uint8_t* type = file.data() + at + 4;
        for (int i = 0; i < 4; ++i) {
            bool letter = (type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z');
            if (!letter) return chunks;  // libpng stops at such a chunk
        }
        if (std::memcmp(type, "IEND", 4) == 0) break;
        const std::size_t present = file.size() - at - 8;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            chunks.compressed += std::min<std::uint64_t>(length, present);
        }
        if (std::memcmp(type, "tRNS", 4) == 0) chunks.transparency = true;
        if (std::uint64_t{length} + 4 >= present) break;
        at += 8 + std::size_t{length} + 4;
    }
    return chunks;
}

// False, with the reason, for a header that the size limits or the file's image data refuse.
bool CheckPngClaim(const PngHeader& header, std::uint64_t compressed, std::string& error) {
    bool colour = (header.type & PNG_COLOR_MASK_COLOR) && header.type != PNG_COLOR_TYPE_PALETTE;
    if (!CheckImageSize(header.width, header.height, colour ? 24 : 8, error)) return false;
    // Each row expands to its bytes and a filter byte; interlaced rows to more.
    return CheckCompressedSize("PNG", header.width, header.height,
                               FileRowBytes(header) * header.height, compressed, error);
}

// Chunks of text, profiles and suggested palettes are skipped unread: they are not needed,
// and those that are compressed would be expanded in memory.
const png_byte kSkippedChunks[] = "iCCP\0iTXt\0sPLT\0tEXt\0zTXt\0eXIf";

struct PngContext {
    std::span<const std::uint8_t> file;
    std::uint64_t compressed = 0;  // bytes of image data the file carries
    std::size_t at = 0;
    std::string error;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Rows of grey and alpha or colour and alpha, before they are laid on white: one row, or
    // every row of an interlaced image.
    std::vector<std::uint8_t> rows;
    std::vector<png_bytep> rowPointers;
    // The loaded image, its rows made in those of the image loaded into.
    Image image;
    std::vector<std::uint8_t> storage;
};

void OnError(png_structp png, png_const_charp message) {
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    if (context->error.empty()) context->error = std::string("bad PNG: ") + message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    if (context->file.size() - context->at < count) {
        context->error = "truncated PNG data";
        png_longjmp(png, 1);
    }
    std::memcpy(out, context->file.data() + context->at, count);
    context->at += count;
}

// Composites a value with its alpha on white.
std::uint8_t OnWhite(std::uint32_t value, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A decoded row of grey and alpha (2 channels) or blue, green, red and alpha (4) laid on white
// into the image's row of `width` pixels.
void LayOnWhite(const std::uint8_t* in, int channels, std::uint32_t width, std::uint8_t* row) {
    if (channels == 2) {
        for (std::uint32_t x = 0; x < width; ++x, in += 2)
            row[x] = OnWhite(in[0], in[1]);
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x, in += 4, row += 3) {
        row[0] = OnWhite(in[0], in[3]);
        row[1] = OnWhite(in[1], in[3]);
        row[2] = OnWhite(in[2], in[3]);
    }
}

// Decodes the PNG into context.image: grey and palette images as 8 bits a pixel, colour ones as
// blue, green and red, straight into the image's rows; those with alpha through context.rows,
// laid on white. Holds no object with a destructor.
bool DecodePng(PngContext& c) {
    if (setjmp(png_jmpbuf(c.png))) return false;
    png_set_read_fn(c.png, &c, ReadBytes);
    // Sizes are checked below with their own message.
    png_set_user_limits(c.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_keep_unknown_chunks(c.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, 6);
    png_read_info(c.png, c.info);
    png_uint_32 width, height;
    int depth, type, interlace;
    png_get_IHDR(c.png, c.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    bool palette = type == PNG_COLOR_TYPE_PALETTE;
    bool colour = (type & PNG_COLOR_MASK_COLOR) && !palette;
    // Before anything of the image's size is allocated.
    if (!CheckPngClaim(PngHeader{width, height, depth, type, interlace != 0}, c.compressed,
                       c.error))
        return false;

    if (depth == 16) png_set_scale_16(c.png);
    if (palette) {
        png_set_packing(c.png);
    } else {
        if (!colour) png_set_expand_gray_1_2_4_to_8(c.png);
        if (png_get_valid(c.png, c.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(c.png);
    }
    if (colour) png_set_bgr(c.png);
    const int passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(c.png) : 1;
    png_read_update_info(c.png, c.info);
    const int channels = png_get_channels(c.png, c.info);
    const std::size_t rowBytes = png_get_rowbytes(c.png, c.info);
    if (rowBytes != std::size_t{width} * channels || (colour ? channels < 3 : channels > 2)) {
        c.error = "unexpected PNG row layout";
        return false;
    }

    std::vector<Rgb> entries;
    if (palette) {
        png_colorp plte = nullptr;
        int count = 0;
        png_get_PLTE(c.png, c.info, &plte, &count);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_get_tRNS(c.png, c.info, &alphas, &alphaCount, nullptr);
        for (int i = 0; i < 256; ++i) {
            Rgb entry;
            if (i < count) {
                std::uint32_t alpha = i < alphaCount ? alphas[i] : 255;
                entry = Rgb{OnWhite(plte[i].red, alpha), OnWhite(plte[i].green, alpha),
                            OnWhite(plte[i].blue, alpha)};
            }
            entries.push_back(entry);
        }
    }
    // Grey and palette images become 8-bit DIBs (the grey palette or the file's), colour images
    // 24-bit rows.
    c.image =
        RecycledImage("png", static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                      colour ? 24 : 8, std::move(entries), std::move(c.storage));
    std::uint8_t* const bits = c.image.bits.data();
    const auto stride = static_cast<std::size_t>(c.image.bytesPerRow);
    const bool alpha = channels == 2 || channels == 4;
    if (!alpha) {
        c.rowPointers.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            c.rowPointers[y] = bits + stride * y;
        png_read_image(c.png, c.rowPointers.data());
    } else if (passes == 1) {
        c.rows.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(c.png, c.rows.data(), nullptr);
            LayOnWhite(c.rows.data(), channels, width, bits + stride * y);
        }
    } else {
        c.rows.resize(rowBytes * height);
        c.rowPointers.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            c.rowPointers[y] = c.rows.data() + rowBytes * y;
        png_read_image(c.png, c.rowPointers.data());
        for (png_uint_32 y = 0; y < height; ++y)
            LayOnWhite(c.rowPointers[y], channels, width, bits + stride * y);
    }

    png_uint_32 xPerUnit, yPerUnit;
    int unit;
    if (png_get_pHYs(c.png, c.info, &xPerUnit, &yPerUnit, &unit) && unit == PNG_RESOLUTION_METER) {
        c.image.xDpi = DpiFromPixelsPerMetre(xPerUnit);
        c.image.yDpi = DpiFromPixelsPerMetre(yPerUnit);
    }
    return true;
}

}  // namespace

ImageMemory PngMemory(std::span<const std::uint8_t> file) {
    ImageMemory memory;
    PngHeader header;
    std::string error;
    if (!ReadPngHeader(file, header) || FileSamples(header.type) == 0) return memory;
    const PngChunks chunks = WalkChunks(file);
    if (!CheckPngClaim(header, chunks.compressed, error)) return memory;
    // The loaded image and the working copy; images with alpha are decoded into rows of one
    // byte per channel first (one row, every row when interlaced), with their pointers; and
    // libpng's two rows of file data.
    const std::uint64_t width = header.width, height = header.height;
    const bool palette = header.type == PNG_COLOR_TYPE_PALETTE;
    const bool colour = (header.type & PNG_COLOR_MASK_COLOR) != 0 && !palette;
    const bool alpha =
        !palette && ((header.type & PNG_COLOR_MASK_ALPHA) != 0 || chunks.transparency);
    const std::uint64_t channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
    const std::uint64_t rows = alpha ? width * channels * (header.interlaced ? height : 1) : 0;
    const std::uint64_t pointers = height * sizeof(png_bytep);
    const std::uint64_t libpng = 2 * (FileRowBytes(header) + 1) + (std::uint64_t{1} << 20);
    const std::uint64_t stride = (width * (colour ? 24 : 8) + 31) / 32 * 4;
    memory.width = static_cast<std::int32_t>(width);
    memory.height = static_cast<std::int32_t>(height);
    memory.imageBytes = stride * height;
    memory.bytes = rows + pointers + libpng + 2 * memory.imageBytes;
    return memory;
}

bool LoadPngInto(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
        return error = "not a PNG file", false;
    }
    PngContext c;
    c.file = file;
    c.compressed = WalkChunks(file).compressed;
    c.storage = std::move(image.bits);
    c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, OnError, OnWarning);
    if (c.png) c.info = png_create_info_struct(c.png);
    bool decoded = c.png && c.info && DecodePng(c);
    png_destroy_read_struct(&c.png, &c.info, nullptr);
    if (!decoded) {
        error = c.error.empty() ? "PNG cannot be decoded" : c.error;
        return false;
    }
    image = std::move(c.image);
    return true;
}

}  // namespace detail

bool load_png(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    Image loaded;
    if (!detail::LoadPngInto(file, loaded, error)) return false;
    image = std::move(loaded);
    return true;
}

}  // namespace codeone::io
