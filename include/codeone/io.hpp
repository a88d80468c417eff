// io.hpp: image files for the reader. BMP (1, 4, 8 and 24 bits; 12-, 40-, 108- and 124-byte
// headers), PNM (P1 to P6, 16-bit samples too) and PNG, from a path or from bytes in memory,
// loaded into an image that codeone::read takes.
//
// These functions are in the library codeone_io (CMake: find_package(codeone) and
// codeone::io; pkg-config: codeone-io; or -lcodeone_io -lcodeone), which needs libpng beside
// libcodeone. It also defines the two file overloads that codeone.hpp declares,
// codeone::read(path) and codeone::read(bytes), which recognise the format by its content.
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
// leaves `image` as it was.
#ifndef CODEONE_IO_HPP
#define CODEONE_IO_HPP

#include <codeone/codeone.hpp>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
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

// A loaded image, in one of the two forms the library reads. Raw images (1-bit PBM, 24-bit PPM
// and colour PNG) run downward from row 0, the picture's top row; DIB images (BMP, and 8-bit
// grey or palette images of the other formats) keep their file's row order (`topDown`), and
// `info` holds the 12- or 40-byte header followed by the full palette.
struct Image {
    enum class Form { raw, dib };
    Form form = Form::raw;
    std::string format;  // "bmp", "pbm", "pgm", "ppm" or "png"
    std::int32_t width = 0, height = 0, bytesPerRow = 0;
    int bitsPerPixel = 0;     // 1, 4, 8 or 24 (24: blue, green, red)
    bool zeroIsDark = false;  // raw 1-bit images
    bool topDown = true;      // DIB images
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
    std::vector<Rgb> palette;         // the full palette of 1, 4 and 8-bit images
    std::int32_t xDpi = 0, yDpi = 0;  // the file's resolution; 0 when it gives none
};

// Loads an image file by its content: "BM" is a BMP, "P1" to "P6" a PNM, the PNG signature a
// PNG.
CODEONE_IO_API bool load(std::span<const std::uint8_t> file, Image& image, std::string& error);

// Loads the image file at `path` (a regular file, or anything else that can be read, up to
// kMaxFileBytes). Beside the loaders' reasons: "is a directory", "cannot be opened", "cannot
// be read", "input larger than N bytes".
CODEONE_IO_API bool load(const std::filesystem::path& path, Image& image, std::string& error);

// One format each; a file of another format is refused ("not a BMP file", ...).
CODEONE_IO_API bool load_bmp(std::span<const std::uint8_t> file, Image& image, std::string& error);
CODEONE_IO_API bool load_pnm(std::span<const std::uint8_t> file, Image& image, std::string& error);
CODEONE_IO_API bool load_png(std::span<const std::uint8_t> file, Image& image, std::string& error);

// Reads a whole input into `bytes`: the file at `path`, or standard input for "-". Any input,
// regular file, device, pipe or standard input, is refused once it holds more than `limit`
// bytes: reading stops there, nothing is kept and `overLimit` (when given) is set. Reasons are
// the system's ("No such file or directory", ...), "is a directory", "cannot be read: ..."
// and "input larger than N bytes".
CODEONE_IO_API bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                              std::string& error, std::uint64_t limit = kMaxFileBytes,
                              bool* overLimit = nullptr);

// What loading a file and reading its image take, found from the file's header alone.
struct ImageMemory {
    std::int32_t width = 0, height = 0;  // 0 for a file the loaders refuse from its header
    // Bytes at the peak, beside the file's own: the loader's buffers, the loaded image and the
    // library's working copy of it. A few for a file the loaders refuse from its header.
    std::uint64_t bytes = 0;
};
CODEONE_IO_API ImageMemory memory_to_load(std::span<const std::uint8_t> file);

// The picture as red, green and blue pixels, top row first.
CODEONE_IO_API std::vector<Rgb> render_rgb(const Image& image);

}  // namespace codeone::io

namespace codeone {

// Reads the symbols of a loaded image; the image's own resolution serves unless the options
// give one.
inline Result read(const io::Image& image, const Options& options = {}) {
    if (image.form == io::Image::Form::dib) {
        return read(Dib{image.info.data(), image.bits.data(), image.xDpi, image.yDpi}, options);
    }
    RawImage raw;
    raw.width = image.width;
    raw.height = image.height;
    raw.bytesPerRow = image.bytesPerRow;
    raw.bitsPerPixel = image.bitsPerPixel;
    raw.bits = image.bits.data();
    raw.zeroIsDark = image.zeroIsDark;
    raw.xDpi = image.xDpi;
    raw.yDpi = image.yDpi;
    return read(raw, options);
}

}  // namespace codeone

#endif  // CODEONE_IO_HPP
