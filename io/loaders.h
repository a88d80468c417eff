// Parts shared by the loaders of codeone_io: size checks, the BMP parser, the memory each
// format needs, and the 8-bit DIB header that grey images are handed on with.
#pragma once

#include <codeone/io.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace codeone::io::detail {

// Bytes of a row of `width` pixels, padded to 4 bytes.
inline std::int32_t Stride(std::int32_t width, int bitsPerPixel) {
    return static_cast<std::int32_t>((std::int64_t{width} * bitsPerPixel + 31) / 32 * 4);
}

// Pixel x of a row of 1, 4 or 8 bits (the first pixel in a byte's high bits): its bit, nibble
// or byte.
inline std::uint32_t PixelIndex(const std::uint8_t* row, std::int32_t x, int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1:
            return (row[x / 8] >> (7 - x % 8)) & 1u;
        case 4:
            return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15u;
        default:
            return row[x];
    }
}

// The resolution a read of an image of `xDpi` x `yDpi` takes: the options' when they give one,
// else the image's; a y of 0 is the x.
struct ReadResolution {
    std::int32_t x = 0, y = 0;
};
inline ReadResolution ResolutionOfRead(const Options& options, std::int32_t xDpi,
                                       std::int32_t yDpi) {
    ReadResolution r{options.xDpi ? options.xDpi : xDpi, options.xDpi ? options.yDpi : yDpi};
    if (r.y == 0) r.y = r.x;
    return r;
}

// Dots per inch from pixels per metre, rounded; 0 for a value that is not positive.
inline std::int32_t DpiFromPixelsPerMetre(std::int64_t perMetre) {
    if (perMetre <= 0 || perMetre > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>((perMetre * 254 + 5000) / 10000);
}

// False, with the reason, for an image without pixels, above 30000 pixels on a side, or whose
// rows (padded to 4 bytes) would take more than 1 GiB.
bool CheckImageSize(std::int64_t width, std::int64_t height, int bitsPerPixel, std::string& error);

// Most bytes one byte of deflate data can expand to: a match of 258 bytes coded in two bits
// gives 1032; the rest is margin.
inline constexpr std::uint64_t kMaxInflation = 1100;

// False, with the reason, when an image of `width` x `height` pixels whose compressed data must
// expand to at least `expandedBytes` carries only `compressedBytes` of that data: no deflate
// stream of that length expands so far. Every loader of a compressed format checks its claim
// so, from the header and before it allocates the image.
bool CheckCompressedSize(const char* format, std::int64_t width, std::int64_t height,
                         std::uint64_t expandedBytes, std::uint64_t compressedBytes,
                         std::string& error);

// A BMP file taken apart: `info` is the header (a 12- or 40-byte one; longer headers are cut
// to 40) with the palette padded to its full count, `bits` the pixel rows in the file. 16 and
// 32-bit pixels come with their red, green, blue and alpha masks (alpha 0: none).
struct BmpFile {
    std::vector<std::uint8_t> info;
    std::span<const std::uint8_t> bits;
    std::int32_t width = 0, height = 0;
    int bitsPerPixel = 0;
    bool topDown = false;
    std::int32_t xDpi = 0, yDpi = 0;
    std::array<std::uint32_t, 4> masks{};
    // 16 or 32-bit pixels, which the library does not read as they lie.
    bool Masked() const { return bitsPerPixel == 16 || bitsPerPixel == 32; }
};

// Takes a BMP file apart. Returns false with the reason in `error` for a file that is not a
// BMP the loaders take, or whose header, palette or bits are shorter than they claim.
bool ParseBmp(std::span<const std::uint8_t> file, BmpFile& out, std::string& error);

// The formats, as a file's first bytes name them.
enum class Format { none, bmp, pnm, png, tiff, jpeg, gif, webp, pdf };
Format FormatOf(std::span<const std::uint8_t> file);

// Why this build does not read `format` ("TIFF support was not built (libtiff was not
// found)"), or nullptr for a format it reads (io/left_out.cpp).
const char* NotBuilt(Format format);

// The pages of a file, loaded one at a time. Single images have one page.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual std::int32_t Count() const = 0;
    // Loads page `page` (from 1) into `image`, or gives the reason. The page's rows may be made
    // in the buffer of `image`'s rows, taken over; after a failure `image` is valid but what it
    // holds is not said.
    virtual bool Load(std::int32_t page, Image& image, std::string& error) = 0;
    // Loads page `page` for a look at it: the source's own picture where it keeps one (the
    // canvas of an animation's frames, not copied), valid until the next call, else `scratch`
    // loaded; nullptr, with the reason, for a page that cannot be loaded.
    virtual const Image* Show(std::int32_t page, Image& scratch, std::string& error) {
        return Load(page, scratch, error) ? &scratch : nullptr;
    }
    // What the largest page takes to load and read.
    virtual ImageMemory Memory() = 0;
};

// A single image as a source of one page.
class SinglePage : public PageSource {
public:
    using Loader = bool (*)(std::span<const std::uint8_t>, Image&, std::string&);
    using Estimate = ImageMemory (*)(std::span<const std::uint8_t>);
    SinglePage(std::span<const std::uint8_t> file, Loader load, Estimate estimate)
        : file_(file), load_(load), estimate_(estimate) {}
    std::int32_t Count() const override { return 1; }
    bool Load(std::int32_t page, Image& image, std::string& error) override {
        if (page != 1) return error = "page " + std::to_string(page) + " of 1", false;
        return load_(file_, image, error);
    }
    ImageMemory Memory() override { return estimate_(file_); }

private:
    std::span<const std::uint8_t> file_;
    Loader load_;
    Estimate estimate_;
};

// PNG and JPEG files loaded as a PageSource loads a page: into `image`, its rows made in the
// buffer of the rows it holds when that is large enough (load_png and load_jpeg load into an
// image of their own and assign it on success).
bool LoadPngInto(std::span<const std::uint8_t> file, Image& image, std::string& error);
bool LoadJpegInto(std::span<const std::uint8_t> file, Image& image, std::string& error);

// The page sources of the formats of several pages; nullptr, with the reason, for a file
// refused as a whole. A WebP is one of several pages when it is an animation.
std::unique_ptr<PageSource> OpenTiff(std::span<const std::uint8_t> file, std::string& error);
std::unique_ptr<PageSource> OpenGif(std::span<const std::uint8_t> file, std::string& error);
std::unique_ptr<PageSource> OpenWebp(std::span<const std::uint8_t> file, std::string& error);
std::unique_ptr<PageSource> OpenPdf(std::span<const std::uint8_t> file, const LoadOptions& options,
                                    std::string& error);

// A binary PBM, or a binary PGM of 8-bit samples (maximum 255) with rows of a multiple of 4
// bytes: where its raster lies in the file.
struct PnmRaster {
    std::int32_t width = 0, height = 0, bytesPerRow = 0;
    int bitsPerPixel = 0;  // 1 or 8
    std::span<const std::uint8_t> bits;
};
bool PnmInPlace(std::span<const std::uint8_t> file, PnmRaster& raster);

// memory_to_load of each format, without the small buffers all share; each is given a file
// that begins with its format's magic (PngMemory checks the signature itself).
ImageMemory BmpMemory(std::span<const std::uint8_t> file);
ImageMemory PnmMemory(std::span<const std::uint8_t> file);
ImageMemory PngMemory(std::span<const std::uint8_t> file);
ImageMemory JpegMemory(std::span<const std::uint8_t> file);
ImageMemory WebpMemory(std::span<const std::uint8_t> file);

// Bytes of an 8-bit grey or 24-bit colour image's rows from its samples.
inline std::uint64_t RowsBytes(std::int32_t width, std::int32_t height, int bitsPerPixel) {
    return static_cast<std::uint64_t>(Stride(width, bitsPerPixel)) *
           static_cast<std::uint64_t>(height);
}

// An image of `width` x `height` of `bitsPerPixel` (1 raw; 8 a top-down DIB with `palette`,
// the grey one when empty; 24 raw), its rows allocated and cleared to `fill`.
Image BlankImage(const char* format, std::int32_t width, std::int32_t height, int bitsPerPixel,
                 std::vector<Rgb> palette = {}, std::uint8_t fill = 0);

// The same for a loader that writes the bits of every pixel of every row: the rows are made in
// `storage` (the rows of an image before, taken over) when it holds enough, so that no memory
// is asked of the system and none is cleared but what lies past each row's pixels (with the rest
// of each row's last 4 bytes); what the rows held before is left for the loader to write over.
Image RecycledImage(const char* format, std::int32_t width, std::int32_t height, int bitsPerPixel,
                    std::vector<Rgb> palette, std::vector<std::uint8_t> storage);

// A loaded image of `rowBytes` x `height` and the library's working copy of it.
ImageMemory ImageAndCopy(std::int32_t width, std::int32_t height, std::uint64_t rowBytes);

// The part of a screen an animation's frames cover, which its pages are composed on: the
// frames' bounds on the screen, grown by a margin of the screen's white for symbols drawn up to
// a frame's edge.
struct FrameCanvas {
    std::int32_t screenWidth = 0, screenHeight = 0;
    // The frames' bounds so far, cut at the screen's edges, and their pixels on the screen.
    std::int64_t left = 0, top = 0, right = 0, bottom = 0, covered = 0;
    // The canvas, once Place has found it.
    std::int32_t canvasLeft = 0, canvasTop = 0, width = 0, height = 0;

    FrameCanvas(std::int32_t w, std::int32_t h)
        : screenWidth(w), screenHeight(h), left(w), top(h) {}
    // Takes in a frame of `width` x `height` at `x`, `y` on the screen.
    void Cover(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
    // Finds the canvas (a pixel when no frame lies on the screen). False, with the reason, for
    // frames far apart: a canvas above 4096 x 4096 pixels of which they cover less than one
    // pixel in 64.
    bool Place(const char* format, std::string& error);
    // A blank canvas of `format`, white, placed on the screen.
    Image Blank(const char* format) const;
    // Clears a frame's place on the screen to white in `canvas`, cut at the canvas's edges.
    void Clear(Image& canvas, std::int64_t x, std::int64_t y, std::int64_t width,
               std::int64_t height) const;
};

// The 256 grey levels, black first.
std::vector<Rgb> GreyPalette();

// A DIB header of 40 bytes, top-down, for an 8-bit image with `palette` (padded to 256).
std::vector<std::uint8_t> EightBitDibHeader(std::int32_t width, std::int32_t height,
                                            const std::vector<Rgb>& palette);

// The read of a loaded image with pixels far from square made about square first (as
// codeone::detail::ReadImage promises), in the image's own pixels.
Result ReadSquared(const Image& image, const Options& options, std::uint32_t flags);

// Why an input could not be read whole.
enum class ReadFailure { none, open, directory, read, tooLarge };

// Reads a whole input into `bytes`, standard input for "-" when `dashIsStandardInput`; more
// than `limit` bytes are refused as soon as they are seen. On a failure `bytes` is empty and,
// for open and read failures, `reason` holds the system's reason.
ReadFailure ReadInput(const std::filesystem::path& path, bool dashIsStandardInput,
                      std::uint64_t limit, std::vector<std::uint8_t>& bytes, std::string& reason);

}  // namespace codeone::io::detail
