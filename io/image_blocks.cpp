// The size checks all loaders share and the images they load into: apart from the rest of
// codeone_io, since the PDF module is built with them too.
#include <algorithm>
#include <cstring>

#include "loaders.h"

namespace codeone::io::detail {

// The sides arrive as 64-bit values, so sizes from a header are tested before anything narrows
// them to 32 bits. The order matters: the row size below is computed only once both sides are
// known to be positive and within the limit.
bool CheckImageSize(std::int64_t width, std::int64_t height, int bitsPerPixel, std::string& error) {
    if (width <= 0 || height <= 0) return error = "image without pixels", false;
    if (width > kMaxSide || height > kMaxSide) {
        error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large (at most 30000 on a side)";
        return false;
    }
    // Counts padded rows in 64 bits: 30000 x 30000 at 24 bits is 90000 * 30000 = 2,700,000,000
    // bytes, beyond a signed 32-bit integer and refused below. The same sides at 8 bits take
    // 900,000,000 bytes and pass.
    std::uint64_t rows =
        static_cast<std::uint64_t>(Stride(static_cast<std::int32_t>(width), bitsPerPixel)) *
        static_cast<std::uint64_t>(height);
    if (rows > kMaxPixelBytes) return error = "image of more than 1 GiB of pixels", false;
    return true;
}

bool CheckCompressedSize(const char* format, std::int64_t width, std::int64_t height,
                         std::uint64_t expandedBytes, std::uint64_t compressedBytes,
                         std::string& error) {
    // The slack covers the headers of the smallest streams.
    if (expandedBytes <= compressedBytes * kMaxInflation + 4096) return true;
    error = std::string(format) + " claims " + std::to_string(width) + " x " +
            std::to_string(height) + " pixels, more than its " + std::to_string(compressedBytes) +
            " bytes of compressed image data can hold";
    return false;
}

std::vector<Rgb> GreyPalette() {
    std::vector<Rgb> palette;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int level = 0; level < 256; ++level) {
        auto v = static_cast<std::uint8_t>(level);
        palette.push_back(Rgb{v, v, v});
    }
    return palette;
}

std::vector<std::uint8_t> EightBitDibHeader(std::int32_t width, std::int32_t height,
                                            const std::vector<Rgb>& palette) {
    // 40 bytes of header and 256 colours of 4 bytes make 1064. Fields not put below stay zero,
    // which means uncompressed pixels and a full table of 256 colours.
    std::vector<std::uint8_t> info(40 + 256 * 4, 0);
    // Writes the low byte first whatever the machine's byte order, as a DIB needs.
    auto put = [&info](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            info[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<std::uint32_t>(width), 4);
    put(8, static_cast<std::uint32_t>(-height), 4);  // negative: rows run downward
    put(12, 1, 2);
    put(14, 8, 2);
    // A shorter palette leaves its remaining entries black; entries past 256 are ignored.
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
        info[40 + 4 * i] = palette[i].b;
        info[41 + 4 * i] = palette[i].g;
        info[42 + 4 * i] = palette[i].r;
    }
    return info;
}

ImageMemory ImageAndCopy(std::int32_t width, std::int32_t height, std::uint64_t rowBytes) {
    ImageMemory memory;
    memory.width = width;
    memory.height = height;
    memory.imageBytes = rowBytes * static_cast<std::uint64_t>(height);
    // Twice the rows: the image and a working copy of the same size. A source that holds more adds
    // it to this, as the GIF one does for its saved canvas.
    memory.bytes = 2 * memory.imageBytes;
    return memory;
}

namespace {

// An image of `width` x `height` of `bitsPerPixel` whose rows are `bits`.
Image Described(const char* format, std::int32_t width, std::int32_t height, int bitsPerPixel,
                std::vector<Rgb> palette, std::vector<std::uint8_t> bits) {
    Image image;
    image.format = format;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    image.bytesPerRow = Stride(width, bitsPerPixel);
    image.bits = std::move(bits);
    // Only 8-bit images become DIBs with a palette and header. At other depths the palette passed
    // in is dropped.
    if (bitsPerPixel == 8) {
        image.form = Image::Form::dib;
        image.topDown = true;
        image.palette = palette.empty() ? GreyPalette() : std::move(palette);
        // Exactly 256 entries, so every byte value has a colour. This comes before the header is
        // built, so that both hold the same colours.
        image.palette.resize(256);
        image.info = EightBitDibHeader(width, height, image.palette);
    }
    return image;
}

}  // namespace

// The fill reaches the padding of each row as well as its pixels.
Image BlankImage(const char* format, std::int32_t width, std::int32_t height, int bitsPerPixel,
                 std::vector<Rgb> palette, std::uint8_t fill) {
    return Described(format, width, height, bitsPerPixel, std::move(palette),
                     std::vector<std::uint8_t>(RowsBytes(width, height, bitsPerPixel), fill));
}

// Pixels keep whatever the storage held before, so a loader must write every one of them; only the
// row ends are cleared here.
Image RecycledImage(const char* format, std::int32_t width, std::int32_t height, int bitsPerPixel,
                    std::vector<Rgb> palette, std::vector<std::uint8_t> storage) {
    const std::uint64_t bytes = RowsBytes(width, height, bitsPerPixel);
    // A buffer too small is let go before the rows are made.
    if (storage.capacity() < bytes) std::vector<std::uint8_t>().swap(storage);
    storage.resize(static_cast<std::size_t>(bytes));
    // Past each row's pixels (from the byte that holds the first bit beyond them) the row is
    // cleared: those are at most its last 4 bytes (rows are padded to 4), which are cleared
    // whole, in one store, before the loader writes its pixels over them.
    const auto stride = static_cast<std::size_t>(Stride(width, bitsPerPixel));
    // Rounds down to whole bytes. A 24-bit row 5 pixels wide has 15 bytes in a stride of 16, so
    // bytes 12 to 15 are cleared; a 1-bit row of 32 pixels fills its 4 bytes and needs no
    // clearing.
    const auto pixels = static_cast<std::size_t>(std::int64_t{width} * bitsPerPixel / 8);
    if (pixels < stride) {
        const std::uint32_t zero = 0;
        for (std::size_t at = stride - 4; at < storage.size(); at += stride)
            std::memcpy(storage.data() + at, &zero, 4);
    }
    return Described(format, width, height, bitsPerPixel, std::move(palette), std::move(storage));
}

void FrameCanvas::Cover(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    // A frame wholly off the screen or without pixels neither widens the bounds nor counts as
    // covered.
    if (x < 0 || y < 0 || x >= screenWidth || y >= screenHeight || w <= 0 || h <= 0) return;
    const std::int64_t r = std::min<std::int64_t>(x + w, screenWidth);
    const std::int64_t b = std::min<std::int64_t>(y + h, screenHeight);
    // Overlapping frames add up: two frames of 100 x 100 in the same place count 20000 pixels.
    covered += (r - x) * (b - y);
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, r);
    bottom = std::max(bottom, b);
}

// Call it after the last Cover and before Blank or Clear, which use the canvas position and size
// set here.
bool FrameCanvas::Place(const char* format, std::string& error) {
    constexpr std::int64_t kMargin = 64;
    // A canvas of up to 4096 x 4096 pixels is made for any frames; a larger one for frames that
    // cover at least one of its pixels in 64.
    constexpr std::int64_t kFreeCanvas = std::int64_t{4096} * 4096, kSpread = 64;
    std::int64_t l = left, t = top, r = right, b = bottom;
    // With nothing covered, a single pixel at the origin stands in, giving a canvas of at most 65
    // x 65 with the margin.
    if (r <= l || b <= t) l = t = 0, r = b = 1;
    // Frames spanning columns 1000 to 1200 of a screen 2000 wide give a canvas from 936 to 1264,
    // 328 wide. Near an edge the margin is cut at the screen.
    canvasLeft = static_cast<std::int32_t>(std::max<std::int64_t>(0, l - kMargin));
    canvasTop = static_cast<std::int32_t>(std::max<std::int64_t>(0, t - kMargin));
    width =
        static_cast<std::int32_t>(std::min<std::int64_t>(screenWidth, r + kMargin)) - canvasLeft;
    height =
        static_cast<std::int32_t>(std::min<std::int64_t>(screenHeight, b + kMargin)) - canvasTop;
    const std::int64_t area = std::int64_t{width} * height;
    // A canvas of 8192 x 8192 needs frames adding up to at least 1,048,576 pixels, as much as one
    // of 1024 x 1024.
    if (area > kFreeCanvas && area > kSpread * covered) {
        error = std::string(format) + " claims a canvas of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels, more than its frames of " +
                std::to_string(covered) + " pixels can fill";
        return false;
    }
    return true;
}

Image FrameCanvas::Blank(const char* format) const {
    Image canvas = BlankImage(format, width, height, 24, {}, 0xFF);
    // The offset and screen size travel with the image, so positions found on the canvas can be
    // told in screen pixels.
    canvas.left = canvasLeft;
    canvas.top = canvasTop;
    canvas.pageWidth = screenWidth;
    canvas.pageHeight = screenHeight;
    return canvas;
}

void FrameCanvas::Clear(Image& canvas, std::int64_t x, std::int64_t y, std::int64_t w,
                        std::int64_t h) const {
    // Turns screen coordinates into canvas ones and clips them: with the canvas starting at column
    // 936, a frame at 1000 of width 100 clears columns 64 to 163.
    const std::int64_t top = std::max<std::int64_t>(0, y - canvasTop);
    const std::int64_t bottom = std::min<std::int64_t>(height, y + h - canvasTop);
    const std::int64_t left = std::max<std::int64_t>(0, x - canvasLeft);
    const std::int64_t right = std::min<std::int64_t>(width, x + w - canvasLeft);
    // The test of left against right keeps an empty span from reaching memset, where a negative
    // width would become a huge unsigned length.
    for (std::int64_t row = top; row < bottom && left < right; ++row) {
        std::uint8_t* at = canvas.bits.data() + std::size_t(row) * canvas.bytesPerRow;
        std::memset(at + 3 * std::size_t(left), 0xFF, 3 * std::size_t(right - left));
    }
}

}  // namespace codeone::io::detail
