// codeone-decode-floor FILE...: what codeone-read --jobs 1 cannot go below on the same files.
// Each file is read into memory, decoded by its format's own library as a program of its own
// would decode it (libpng, libtiff, libjpeg; a BMP is handed to the library as it lies), into
// rows kept from one file to the next, and read with the library as codeone-read reads it by
// default (one symbol, every pass), each symbol printed as codeone-read prints it. It takes
// the pages of codeone-bench-pages: 8-bit grey PNG and JPEG, 1-bit TIFF, 8-bit BMP.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <codeone/codeone.hpp>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <tiffio.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file into a buffer whose capacity is kept from the file before. An empty file
// succeeds with no bytes; main turns it away by its size.
bool ReadFile(const char* path, Bytes& bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status;
    bool ok = ::fstat(fd, &status) == 0;
    if (ok) bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A read may return less than asked, so the loop goes on from `done`. Zero means that the
        // file ended before its stated size, which fails just as an error does.
        ok = got > 0;
        if (ok) done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return ok;
}

// The decoded page: rows kept from one file to the next.
struct Rows {
    // The decoders fill this and describe it in `image`, but leave image.bits to main, which sets
    // it once the buffer has its final size and place.
    Bytes bits;
    codeone::RawImage image;
};

struct PngInput {
    const Bytes* file;
    // Starts behind the 8-byte signature that main has already compared; png_set_sig_bytes tells
    // libpng the same number, and the two must agree.
    std::size_t at = 8;
};

void PngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // The subtraction cannot wrap: main rejects files under 8 bytes, and `at` moves only by counts
    // that passed this test.
    if (in->file->size() - in->at < count) png_error(png, "truncated");
    std::memcpy(out, in->file->data() + in->at, count);
    in->at += count;
}

// Must not return, as libpng does not expect to go on after an error. Taking the place of the
// default handler also keeps its message off stderr.
void PngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

bool DecodePng(const Bytes& file, Rows& rows) {
    PngInput in{&file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> pointers;
    // Errors raised after this point come back here: libpng's own, the truncation found by PngRead
    // and the format test below. The file then counts as not decoded.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &in, PngRead);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY || png_get_bit_depth(png, info) != 8)
        png_error(png, "not 8-bit grey");
    // Rounded up to a multiple of 4 bytes: a width of 2480 stays, 2481 becomes 2484.
    const std::size_t stride = (width + 3) / 4 * 4;
    rows.bits.resize(stride * height);
    pointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        pointers[y] = rows.bits.data() + stride * y;
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    // Starting from a fresh description keeps settings of an earlier file, such as zeroIsDark from
    // a TIFF, out of this one.
    rows.image = codeone::RawImage{};
    rows.image.width = static_cast<std::int32_t>(width);
    rows.image.height = static_cast<std::int32_t>(height);
    rows.image.bytesPerRow = static_cast<std::int32_t>(stride);
    rows.image.bitsPerPixel = 8;
    rows.image.format = codeone::PixelFormat::grey;
    return true;
}

// libtiff over the file's bytes in memory, mapped as they lie.
struct TiffInput {
    const Bytes* file;
    toff_t at = 0;
};

tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t count) {
    auto* in = static_cast<TiffInput*>(handle);
    // A seek may have moved `at` past the end; nothing is left then, where a bare subtraction
    // would wrap to a huge count.
    const toff_t left = in->at < in->file->size() ? in->file->size() - in->at : 0;
    const toff_t n = std::min<toff_t>(left, static_cast<toff_t>(count));
    std::memcpy(out, in->file->data() + in->at, n);
    in->at += n;
    return static_cast<tmsize_t>(n);
}
// libtiff wants a write callback even for a file opened for reading.
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* in = static_cast<TiffInput*>(handle);
    in->at = whence == SEEK_SET   ? offset
             : whence == SEEK_CUR ? in->at + offset
                                  : in->file->size() + offset;
    return in->at;
}
// Nothing to close: the bytes belong to the caller, who uses the buffer again for the next file.
int TiffClose(thandle_t) {
    return 0;
}
toff_t TiffSize(thandle_t handle) {
    return static_cast<TiffInput*>(handle)->file->size();
}
int TiffMap(thandle_t handle, void** base, toff_t* size) {
    auto* in = static_cast<TiffInput*>(handle);
    *base = const_cast<std::uint8_t*>(in->file->data());
    *size = in->file->size();
    return 1;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

bool DecodeTiff(const Bytes& file, Rows& rows) {
    TiffInput in{&file};
    TIFF* tif = TIFFClientOpen("page", "rm", &in, TiffRead, TiffWrite, TiffSeek, TiffClose,
                               TiffSize, TiffMap, TiffUnmap);
    if (!tif) return false;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // The defaulted getter matters here, because a bilevel TIFF may leave the tag out and its
    // default is 1 bit.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // libtiff's rows end at a whole byte and not at a multiple of 4: 2480 pixels take 310 bytes,
    // and that is the row step handed on below.
    const tmsize_t stride = TIFFScanlineSize(tif);
    bool ok = bits == 1 && stride > 0;
    if (ok) rows.bits.resize(static_cast<std::size_t>(stride) * height);
    // Strip by strip, each into its rows.
    std::size_t at = 0;
    for (tstrip_t strip = 0; ok && strip < TIFFNumberOfStrips(tif); ++strip) {
        const tmsize_t got = TIFFReadEncodedStrip(tif, strip, rows.bits.data() + at,
                                                  static_cast<tmsize_t>(rows.bits.size() - at));
        ok = got >= 0;
        // After a failure `got` is -1 and `at` no longer means anything, but `ok` ends the loop
        // before it is used again.
        at += static_cast<std::size_t>(got);
    }
    TIFFClose(tif);
    rows.image = codeone::RawImage{};
    rows.image.width = static_cast<std::int32_t>(width);
    rows.image.height = static_cast<std::int32_t>(height);
    rows.image.bytesPerRow = static_cast<std::int32_t>(stride);
    rows.image.bitsPerPixel = 1;
    // With this photometric value a 0 bit is black; otherwise a 1 bit is taken as black.
    rows.image.zeroIsDark = photometric == PHOTOMETRIC_MINISBLACK;
    return ok;
}

struct JpegFailure {
    // Must stay the first member: libjpeg keeps a pointer to the manager alone, and JpegFailed
    // casts it back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf failed;
};

// libjpeg's own handler would end the process. This one jumps back into DecodeJpeg, so one bad
// file costs only itself.
void JpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->failed, 1);
}

bool DecodeJpeg(const Bytes& file, Rows& rows) {
    // Zeroed so that jpeg_destroy_decompress has something defined to look at if creation itself
    // fails; it frees nothing while the memory manager is null.
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JpegFailed;
    if (setjmp(failure.failed)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // Must come after the header, which sets the default output space, and before the start, which
    // fixes it. One byte a pixel comes out, as the row size below assumes.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    const std::size_t stride = (info.output_width + 3) / 4 * 4;
    rows.bits.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline as it delivers rows, so the target is worked out anew
        // for each call.
        JSAMPROW row = rows.bits.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    rows.image = codeone::RawImage{};
    rows.image.width = static_cast<std::int32_t>(info.output_width);
    rows.image.height = static_cast<std::int32_t>(info.output_height);
    rows.image.bytesPerRow = static_cast<std::int32_t>(stride);
    rows.image.bitsPerPixel = 8;
    rows.image.format = codeone::PixelFormat::grey;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// As codeone-read writes data: the backslash as \\, bytes outside printable ASCII as \xHH.
std::string Escaped(const std::vector<std::uint8_t>& data) {
    std::string text;
    for (std::uint8_t byte : data) {
        // Room for the backslash, the x, two hex digits and the terminator: byte 10 becomes \x0A.
        char escape[5];
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Bytes file;
    Rows rows;
    std::string out;
    // Exit status: 0 when symbols were found in all files, 1 when some file held none, 2 when some
    // file could not be read or decoded. The 2 wins, since it overwrites a 1 while the 1 is set
    // only over a 0.
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const char* path = argv[i];
        // The 8 bytes are what the signature test and PngInput's starting position rely on.
        if (!ReadFile(path, file) || file.size() < 8) {
            std::fprintf(stderr, "%s: cannot be read\n", path);
            status = 2;
            continue;
        }
        codeone::Result result;
        if (file[0] == 'B' && file[1] == 'M') {
            std::uint32_t bitsAt;
            // Offset 10 of a BMP file holds where its pixels start. It is copied out because the
            // address is not aligned for a 32-bit load. The pixels are then read where they lie in
            // `file`, with the info header at byte 14.
            std::memcpy(&bitsAt, file.data() + 10, 4);
            result = codeone::read(codeone::Dib{file.data() + 14, file.data() + bitsAt});
        } else {
            // Told apart by their first bytes, not by name. Whatever is neither PNG nor JPEG goes
            // to libtiff, which refuses what it does not know.
            const bool decoded = png_sig_cmp(file.data(), 0, 8) == 0  ? DecodePng(file, rows)
                                 : file[0] == 0xFF && file[1] == 0xD8 ? DecodeJpeg(file, rows)
                                                                      : DecodeTiff(file, rows);
            if (!decoded) {
                std::fprintf(stderr, "%s: cannot be decoded\n", path);
                status = 2;
                continue;
            }
            // Set only now, because a decoder's resize may have moved the buffer.
            rows.image.bits = rows.bits.data();
            result = codeone::read(rows.image);
        }
        for (const codeone::Symbol& symbol : result.symbols)
            out += std::string(path) + ": CodeOne-" + symbol.version + ": " + Escaped(symbol.data) +
                   "\n";
        if (result.symbols.empty()) {
            out += std::string(path) + ": no symbol\n";
            status = status ? status : 1;
        }
        // One write a file, and clear() keeps the string's capacity, so printing adds little to
        // the cost being measured.
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    }
    return status;
}
