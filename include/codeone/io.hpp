// io.hpp: image files for the reader. BMP (1, 4, 8 and 24 bits; 16 and 32 bits uncompressed or
// in colour masks, alpha too; 12-, 40-, 108- and 124-byte headers), PNM (P1 to P6, 16-bit samples
// too), PNG, TIFF (every page; 1-bit pages, G3 and G4 too, stay 1-bit), JPEG (grey, RGB, CMYK), GIF
// (every frame), WebP (every frame of an animation) and PDF (every page rendered grey), from a
// path or from bytes in memory, loaded into an image that codeone::read takes.
//
// These functions are in the library codeone_io (CMake: find_package(codeone) and
// codeone::io; pkg-config: codeone-io; or -lcodeone_io -lcodeone), which needs libpng, libtiff,
// libjpeg, giflib and libwebp (with libwebpdemux) beside libcodeone; a build made where some of
// them were missing leaves their formats out (reads_format). PDF pages come from a module
// installed beside it, libcodeone_io_pdf-VERSION.so (over poppler-cpp), loaded on the first PDF: a
// program that reads no PDF never loads poppler; without the module a PDF is refused with "PDF
// support is not installed: ..." and every other format reads as before. It also defines the two
// file overloads that codeone.hpp declares, codeone::read(path) and codeone::read(bytes), which
// recognise the format by its content and read every page of a file of several.
//
//   codeone::io::Image image;
//   std::string error;
//   if (!codeone::io::load(std::filesystem::path("label.png"), image, error))
//       std::cerr << "label.png: " << error << '\n';
//   codeone::Result result = codeone::read(image, options);
//
// Every loader returns false with a short reason in `error` for a file it cannot take: wrong
// magic, a header, palette or raster shorter than it claims, a format outside those listed,
// or an image above kMaxSide pixels on a side or kMaxPixelBytes of pixel rows. A refused file
// leaves `image` as it was. Sizes are checked from the header before anything of the image's
// size is allocated, and compressed formats are checked against the data they carry where the
// compression bounds how far it expands (deflate, LZW, PackBits, fax, Huffman-coded JPEG;
// arithmetic-coded JPEG data of white rows takes no bytes, so its claims are not bounded so).
#ifndef CODEONE_IO_HPP
#define CODEONE_IO_HPP

#include <codeone/codeone.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace codeone::io {

// Largest image the loaders take: sides, bytes of pixel rows (each padded to 4 bytes), and
// bytes of a whole file (the largest image and its headers).
inline constexpr std::int64_t kMaxSide = 30000;
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxFileBytes = kMaxPixelBytes + (std::uint64_t{1} << 20);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A loaded image, in one of the two forms the library reads. Raw images (1-bit PBM, 24-bit PPM,
// colour PNG, and 16 and 32-bit BMP with alpha laid on white) run downward from row 0, the
// picture's top row; DIB images (BMP of 1 to 24 bits, and 8-bit grey or palette images of the
// other formats) keep their file's row order (`topDown`), and `info` holds the 12- or 40-byte
// header followed by the full palette.
struct Image {
    enum class Form { raw, dib };
    Form form = Form::raw;
    // "bmp", "pbm", "pgm", "ppm", "png", "tiff", "jpeg", "gif", "webp" or "pdf"
    std::string format;
    std::int32_t width = 0, height = 0, bytesPerRow = 0;
    int bitsPerPixel = 0;     // 1, 4, 8 or 24 (24: blue, green, red)
    bool zeroIsDark = false;  // raw 1-bit images
    bool topDown = true;      // DIB images
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
    std::vector<Rgb> palette;         // the full palette of 1, 4 and 8-bit images
    std::int32_t xDpi = 0, yDpi = 0;  // the file's resolution; 0 when it gives none
    // In a file of several pages (TIFF, GIF, animated WebP, PDF): this page's number, from 1, and
    // the count.
    std::int32_t page = 1, pages = 1;
    // Where the image lies on its page, and the page's sides (0: the image's own). The frames
    // of a GIF or an animated WebP may cover a small part of a large screen or canvas: the image is
    // that part (with a margin of the screen's white), and codeone::read of it reports boxes,
    // corners and candidates, and takes a search region, in the page's pixels. render_rgb gives the
    // image alone.
    std::int32_t left = 0, top = 0, pageWidth = 0, pageHeight = 0;
};

// How a file is loaded: which page of a multi-page file, and the resolution PDF pages are
// rendered at.
struct LoadOptions {
    std::int32_t page = 1;  // from 1
    std::int32_t renderXDpi = 300, renderYDpi = 300;
};

// Loads an image file by its content: "BM" is a BMP, "P1" to "P6" a PNM, the PNG signature a
// PNG, "II*\0" or "MM\0*" a TIFF, FF D8 FF a JPEG, "GIF87a"/"GIF89a" a GIF, "RIFF....WEBP" a
// WebP and "%PDF-" a PDF. The first page of a file of several.
CODEONE_IO_API bool load(std::span<const std::uint8_t> file, Image& image, std::string& error);
// The same for the page `options.page` (a page beyond the file's is refused).
CODEONE_IO_API bool load(std::span<const std::uint8_t> file, Image& image, std::string& error,
                         const LoadOptions& options);

// Whether this build of codeone_io reads `format` ("bmp", "pnm", "png", "tiff", "jpeg", "gif",
// "webp" or "pdf"; false for other names). A format whose library was not found when codeone_io
// was built, or that was turned off (CMake: CODEONE_WITH_<FORMAT>=OFF), is left out: its files
// are still recognised by their content, and refused with "<FORMAT> support was not built
// (<why>)", for example "TIFF support was not built (libtiff was not found)". BMP and PNM need
// no library and are always read. PDF pages also need their module installed (see above).
CODEONE_IO_API bool reads_format(std::string_view format);

// The format a file's first bytes name: "bmp", "pnm", "png", "tiff", "jpeg", "gif", "webp" or
// "pdf"; nullptr for none of these. Twelve bytes are enough to tell.
CODEONE_IO_API const char* format_of(std::span<const std::uint8_t> file);

// True for a file that codeone::read(bytes) reads where it lies, without converting it first:
// a BMP of 1 to 24 bits (or one refused), a binary PBM, and a binary PGM of 8-bit samples (maximum
// 255) whose rows are a multiple of 4 bytes.
CODEONE_IO_API bool reads_in_place(std::span<const std::uint8_t> file);

// Pages of the file: those of a TIFF, the frames of a GIF or an animated WebP, the pages of a
// PDF, 1 for the other formats; 0, with the reason, for a file that is refused as a whole. A
// TIFF, GIF or animated WebP damaged or cut short before its last page counts one page, which
// fails, after the pages before the damage.
CODEONE_IO_API std::int32_t page_count(std::span<const std::uint8_t> file, std::string& error);

// Loads every page of the file in turn and hands it to `visit`: the page's number (from 1),
// the count, and the image, or nullptr and the reason for a page that could not be loaded.
// Stops early when `visit` returns false. Returns false, with the reason, for a file refused
// as a whole (then `visit` is never called). The frames of a GIF or an animated WebP are
// composed in turn, each on the ones before it.
using PageVisitor = std::function<bool(std::int32_t page, std::int32_t pages, const Image* image,
                                       const std::string& error)>;
CODEONE_IO_API bool load_pages(std::span<const std::uint8_t> file, const LoadOptions& options,
                               const PageVisitor& visit, std::string& error);
// The same, the pages loaded into `scratch`, an image the caller keeps from one file to the next
// (codeone-read keeps one a job): the rows of a TIFF, PNG or JPEG page are made in the buffer of
// its rows when that is large enough (a buffer too small is let go first), so that a run of
// files asks the system for no memory, and has none cleared, for each page; the other formats
// let go of its rows before their first page. `visit` may be handed `scratch` itself; after the
// call it holds a page, or nothing that is said, and its buffer is kept for the caller to count
// (`scratch.bits.capacity()`; codeone-read lets it go before a file whose image's rows,
// ImageMemory::imageBytes, take less).
CODEONE_IO_API bool load_pages(std::span<const std::uint8_t> file, const LoadOptions& options,
                               const PageVisitor& visit, std::string& error, Image& scratch);

// Loads the image file at `path` (a regular file, or anything else that can be read, up to
// kMaxFileBytes). Beside the loaders' reasons: "is a directory", "cannot be opened", "cannot
// be read", "input larger than N bytes".
CODEONE_IO_API bool load(const std::filesystem::path& path, Image& image, std::string& error);

// One format each; a file of another format is refused ("not a BMP file", ...). load_webp of
// an animation loads its first frame (load with LoadOptions::page any other).
CODEONE_IO_API bool load_bmp(std::span<const std::uint8_t> file, Image& image, std::string& error);
CODEONE_IO_API bool load_pnm(std::span<const std::uint8_t> file, Image& image, std::string& error);
CODEONE_IO_API bool load_png(std::span<const std::uint8_t> file, Image& image, std::string& error);
CODEONE_IO_API bool load_tiff(std::span<const std::uint8_t> file, Image& image, std::string& error,
                              const LoadOptions& options = {});
CODEONE_IO_API bool load_jpeg(std::span<const std::uint8_t> file, Image& image, std::string& error);
CODEONE_IO_API bool load_gif(std::span<const std::uint8_t> file, Image& image, std::string& error,
                             const LoadOptions& options = {});
CODEONE_IO_API bool load_webp(std::span<const std::uint8_t> file, Image& image, std::string& error);
CODEONE_IO_API bool load_pdf(std::span<const std::uint8_t> file, Image& image, std::string& error,
                             const LoadOptions& options = {});

// Reads a whole input into `bytes`: the file at `path`, or standard input for "-". Any input,
// regular file, device, pipe or standard input, is refused once it holds more than `limit`
// bytes: reading stops there, nothing is kept and `overLimit` (when given) is set. Reasons are
// the system's ("No such file or directory", ...), "is a directory", "cannot be read: ..."
// and "input larger than N bytes".
CODEONE_IO_API bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                              std::string& error, std::uint64_t limit = kMaxFileBytes,
                              bool* overLimit = nullptr);

// Reads the regular file at `path` into `out`, which has the file's size as stat gave it; "changed
// while it was read" when the file turns out shorter or longer. A bottom-up BMP with a header of
// 40 bytes or more is stored top row first, its header's height negated to say so: the same
// picture, laid out so that a read goes forward through memory. Other reasons are the system's,
// "is a directory", "is not a regular file" and "cannot be read: ...".
CODEONE_IO_API bool read_file_into(const std::filesystem::path& path, std::span<std::uint8_t> out,
                                   std::string& error);

// What loading a file and reading its image take, found from the file's header alone.
struct ImageMemory {
    std::int32_t width = 0, height = 0;  // 0 for a file the loaders refuse from its header
    // Bytes at the peak, beside the file's own: the loader's buffers, the loaded image and the
    // library's working copy of it. A few for a file the loaders refuse from its header. For a
    // file of several pages, those of its largest page (pages are loaded one at a time).
    std::uint64_t bytes = 0;
    // Of those, the bytes of the loaded image's rows (Image::bits); 0 when not known.
    std::uint64_t imageBytes = 0;
};
CODEONE_IO_API ImageMemory memory_to_load(std::span<const std::uint8_t> file);
// The same with PDF pages rendered as `options` says.
CODEONE_IO_API ImageMemory memory_to_load(std::span<const std::uint8_t> file,
                                          const LoadOptions& options);

// The picture as red, green and blue pixels, top row first.
CODEONE_IO_API std::vector<Rgb> render_rgb(const Image& image);

// Pixels far from square: a fax's standard resolution (204 x 98 dpi) makes a module twice as
// wide as it is tall, which the reader does not take. When the read's resolution (the options',
// else the image's) is 3 : 2 or more apart and the image as it is gives no symbol, it is read
// once more in a copy whose rows (or columns) of the lower resolution are repeated this many
// times (at most kMaxPixelRepeat, and for copies of at most 64 MiB; larger images are not read
// again). What that read reports in pixels (boxes, corners, candidates) is in the image's own
// pixels, and a search region in pixels is too; a symbol's angle is that of the page with its
// pixels made square. Options::onCandidate hears the candidates of both reads.
inline constexpr int kMaxPixelRepeat = 4;
struct PixelRepeat {
    int rows = 1, columns = 1;
};
CODEONE_IO_API PixelRepeat square_pixel_repeat(std::int32_t xDpi, std::int32_t yDpi);

}  // namespace codeone::io

namespace codeone {

// Reads the symbols of an image file held in memory the library may write: a BMP, binary PBM or
// in-place PGM (reads_in_place) is read where it lies; without passes (options.passes none) the
// symbols read are painted over in its pixel rows instead of in a working copy of the library's
// own (the passes and the corner fits of slanted symbols look at the pixels as the file has
// them, so with any pass the library paints a copy). Other formats are loaded first, every page
// in turn, and each page's image is read so. The results are those of read(bytes).
CODEONE_IO_API Result read_in_place(std::span<std::uint8_t> file, const Options& options = {});

// Reads the symbols of a loaded image; the image's own resolution serves unless the options
// give one. An image of pixels far from square is read as io::square_pixel_repeat says. Its
// symbols carry the image's page.
namespace detail {

// Whether a DIB image's header is that of an 8-bit top-down image of the 256 grey levels, black
// first, of the image's sides and rows (as the loaders hand grey images on): 40 bytes, no
// compression, every palette entry used.
inline bool IsGreyDib(const io::Image& image) {
    const std::vector<std::uint8_t>& info = image.info;
    if (info.size() < 40 + 256 * 4) return false;
    auto at = [&info](std::size_t i, int bytes) {
        std::uint32_t value = 0;
        for (int k = bytes - 1; k >= 0; --k)
            value = value << 8 | info[i + static_cast<std::size_t>(k)];
        return value;
    };
    if (at(0, 4) != 40 || at(12, 2) != 1 || at(14, 2) != 8 || at(16, 4) != 0 || at(32, 4) != 0) {
        return false;
    }
    const auto width = static_cast<std::int32_t>(at(4, 4));
    const auto height = static_cast<std::int32_t>(at(8, 4));
    if (width != image.width || height >= 0 || height != -image.height || !image.topDown ||
        image.bytesPerRow != (width + 3) / 4 * 4) {
        return false;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t* entry = info.data() + 40 + 4 * i;
        const auto level = static_cast<std::uint8_t>(i);
        if (entry[0] != level || entry[1] != level || entry[2] != level) return false;
    }
    return true;
}

// The read of a loaded image as it is stored, with `flags` added to the options record's
// option flags.
inline Result ReadAsLoaded(const io::Image& image, const Options& options, std::uint32_t flags) {
    RawImage raw;
    if (image.form == io::Image::Form::dib) {
        if (!IsGreyDib(image)) {
            return ReadDib(Dib{image.info.data(), image.bits.data(), image.xDpi, image.yDpi},
                           options, flags);
        }
        // Grey levels read exactly as their DIB reads.
        raw.format = PixelFormat::grey;
    }
    raw.width = image.width;
    raw.height = image.height;
    raw.bytesPerRow = image.bytesPerRow;
    raw.bitsPerPixel = image.bitsPerPixel;
    raw.bits = image.bits.data();
    raw.zeroIsDark = image.zeroIsDark;
    raw.xDpi = image.xDpi;
    raw.yDpi = image.yDpi;
    return ReadRaw(raw, options, flags);
}

// The same with pixels far from square made about square first.
CODEONE_IO_API Result ReadImage(const io::Image& image, const Options& options,
                                std::uint32_t flags);

}  // namespace detail

inline Result read(const io::Image& image, const Options& options = {}) {
    return detail::ReadImage(image, options, 0);
}

}  // namespace codeone

#endif  // CODEONE_IO_HPP
