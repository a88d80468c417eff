// Image files for the reader: BMP, PNM (P1 to P6) and PNG, loaded into the forms the library
// reads (raw bits or a device-independent bitmap), and PNG output of annotated pictures.
//
// Every loader returns false with a short reason in `error` for a file it cannot take: wrong
// magic, a header, palette or raster shorter than it claims, a format outside those listed,
// or an image above 30000 pixels on a side or 1 GiB of pixel rows. Nothing of a refused file
// is kept.
#pragma once

#include <codeone/codeone.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imageio {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// An image ready for the library. Raw images run downward from row 0 (the picture's top row);
// DIB images keep their file's row order (`topDown`) and `info` holds the header with the
// full palette.
struct LoadedImage {
    enum class Form { raw, dib };
    Form form = Form::raw;
    std::string format;  // "bmp", "pbm", "pgm", "ppm" or "png"
    std::int32_t width = 0, height = 0, bytesPerRow = 0;
    int bitsPerPixel = 0;
    bool zeroIsDark = false;  // raw 1-bit images
    bool topDown = true;      // DIB images
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
    std::vector<Rgb> palette;  // the full palette of 1, 4 and 8-bit images
    std::int32_t xDpi = 0, yDpi = 0;
};

// Largest file taken: the largest image and its headers.
inline constexpr std::uint64_t kMaxFileBytes = codeone::kMaxPixelBytes + (std::uint64_t{1} << 20);

// Reads a whole file ("-" for standard input) into `bytes`. Any input, regular file, device,
// pipe or standard input, is refused once it holds more than `limit` bytes: reading stops
// there, nothing is kept and `overLimit` (when given) is set.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::uint64_t limit = kMaxFileBytes, bool* overLimit = nullptr);

// What loading a file and reading its image take, found from the file's header.
struct ImageMemory {
    std::int32_t width = 0, height = 0;  // 0 for a file the loaders refuse from its header
    // Bytes at the peak, beside the file's own: the loader's buffers, the loaded image and the
    // library's working copy of it. A few for a file the loaders refuse from its header.
    std::uint64_t bytes = 0;
};
ImageMemory MemoryToLoad(std::span<const std::uint8_t> file);

// Loads an image file by its magic bytes.
bool LoadImage(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error);

bool LoadBmp(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error);
bool LoadPnm(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error);
bool LoadPng(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error);

// Reads the image's symbols; the image's own resolution serves unless the options give one.
codeone::Result ReadSymbols(const LoadedImage& image, const codeone::Options& options);

// The picture as red, green and blue pixels, top row first.
std::vector<Rgb> RenderRgb(const LoadedImage& image);

// Draws the outline of a box (in pixels) into a picture, cut at the picture's edges.
void DrawBox(std::vector<Rgb>& picture, std::int32_t width, std::int32_t height,
             const codeone::Box& box, Rgb colour);

// Bytes that RenderRgb and WritePng take for a picture of `width` x `height` pixels.
std::uint64_t MemoryToAnnotate(std::int32_t width, std::int32_t height);

// Writes a picture as an 8-bit RGB PNG file.
bool WritePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::vector<Rgb>& picture, std::string& error);

// The 256 grey levels, black first.
std::vector<Rgb> GreyPalette();

// A DIB header of 40 bytes, top-down, for an 8-bit image with `palette` (padded to 256).
std::vector<std::uint8_t> EightBitDibHeader(std::int32_t width, std::int32_t height,
                                            const std::vector<Rgb>& palette);

}  // namespace imageio
