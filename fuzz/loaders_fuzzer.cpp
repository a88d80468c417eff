// The image file loaders of codeone_io. The input is a file: it goes to the BMP, PNM, PNG,
// TIFF, JPEG, GIF, WebP and PDF loaders in turn (each refuses the others' files by their magic
// bytes), and every page of it (at most four) through load_pages. A loader either refuses
// it with a reason and keeps nothing, or gives an image whose fields agree with each other and
// with its format, and whose memory memory_to_load foresaw from the header. Images up to 2048 x
// 2048 pixels are then read by the library with the finder search on, from copies exactly as long
// as the image's rows and header, and the read gets the checks of the raw and DIB targets; those
// of pixels far from square and those that are a part of their page (a GIF's canvas) are read
// through codeone::read too, whose boxes must lie where the image lies.
#include <codeone/io.hpp>

#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

using fuzzsupport::Require;
using LoadedImage = codeone::io::Image;

constexpr int32_t kMaxReadSide = 2048;

using Loader = bool (*)(std::span<const uint8_t>, LoadedImage&, std::string&);

// A loaded image that no loader produces, to see that a refusal keeps nothing.
LoadedImage Untouched() {
    LoadedImage image;
    image.format = "untouched";
    image.width = -5;
    image.height = -6;
    image.bytesPerRow = -7;
    image.bitsPerPixel = -8;
    image.bits.assign(3, 0xEE);
    return image;
}

bool IsUntouched(const LoadedImage& image) {
    const LoadedImage marker = Untouched();
    return image.format == marker.format && image.width == marker.width &&
           image.height == marker.height && image.bytesPerRow == marker.bytesPerRow &&
           image.bitsPerPixel == marker.bitsPerPixel && image.bits == marker.bits &&
           image.info.empty() && image.palette.empty();
}

uint32_t Le(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

// A DIB's header and palette agree with the image's fields.
void CheckDibHeader(const LoadedImage& image) {
    Require(image.info.size() >= 12, "DIB header missing");
    uint32_t headerSize = Le(image.info, 0, 4);
    Require(headerSize == 40 || headerSize == 12, "DIB header neither 40 nor 12 bytes");
    bool core = headerSize == 12;
    // The 40-byte header's sides are signed, the core header's unsigned.
    int64_t width =
        core ? int64_t{Le(image.info, 4, 2)} : int64_t{static_cast<int32_t>(Le(image.info, 4, 4))};
    int64_t height =
        core ? int64_t{Le(image.info, 6, 2)} : int64_t{static_cast<int32_t>(Le(image.info, 8, 4))};
    uint32_t bitCount = Le(image.info, core ? 10 : 14, 2);
    Require(width == image.width, "DIB header width differs");
    Require((height < 0 ? -height : height) == image.height, "DIB header height differs");
    Require((height < 0) == image.topDown || core, "DIB row order differs");
    Require(static_cast<int>(bitCount) == image.bitsPerPixel, "DIB bit count differs");
    size_t entries = image.bitsPerPixel <= 8 ? size_t{1} << image.bitsPerPixel : 0;
    size_t entry = core ? 3 : 4;
    Require(image.info.size() == headerSize + entries * entry, "DIB palette not full");
    Require(image.palette.size() == entries, "palette count differs from the bit count");
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* bgr = image.info.data() + headerSize + i * entry;
        Require(image.palette[i] == codeone::io::Rgb{bgr[2], bgr[1], bgr[0]},
                "palette differs from the header's");
    }
}

void CheckLoaded(const LoadedImage& image, const char* loader) {
    const std::string format = image.format;
    if (std::string(loader) == "any") {
        Require(!format.empty(), "format name missing");
    } else if (std::string(loader) == "pnm") {
        Require(format == "pbm" || format == "pgm" || format == "ppm", "PNM format name");
    } else {
        Require(format == loader, "format name differs from the loader");
    }
    Require(image.width >= 1 && image.width <= 30000 && image.height >= 1 && image.height <= 30000,
            "image side outside 1 to 30000");
    int bpp = image.bitsPerPixel;
    Require(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24, "bits per pixel");
    int64_t stride = (int64_t{image.width} * bpp + 31) / 32 * 4;
    Require(image.bytesPerRow == stride, "row stride is not the padded row");
    Require(image.bits.size() == static_cast<size_t>(stride) * static_cast<size_t>(image.height),
            "bits differ from the rows");
    Require(image.xDpi >= 0 && image.yDpi >= 0, "negative resolution");
    // An image that is a part of its page lies within it.
    if (image.pageWidth || image.pageHeight) {
        Require(image.left >= 0 && image.top >= 0 &&
                    int64_t{image.left} + image.width <= image.pageWidth &&
                    int64_t{image.top} + image.height <= image.pageHeight,
                "image beyond its page");
    } else {
        Require(image.left == 0 && image.top == 0, "image placed on no page");
    }
    if (image.form == LoadedImage::Form::dib) {
        CheckDibHeader(image);
    } else {
        Require(bpp == 1 || bpp == 24, "raw image neither 1 nor 24 bits");
        Require(image.info.empty() && image.palette.empty(), "raw image with a header");
    }
}

// Reads the image through the C interface, as the raw and DIB targets do.
void ReadLoaded(const LoadedImage& loaded) {
    if (loaded.width > kMaxReadSide || loaded.height > kMaxReadSide) return;
    fuzzsupport::HostCounts counts;
    fuzzsupport::FuzzedOptions options = fuzzsupport::FuzzedOptions::Defaults();
    CodeOneImage image{};
    image.xResolution = loaded.xDpi;
    image.yResolution = loaded.yDpi;
    fuzzsupport::CallerBits bits;
    bits.Attach(&image, fuzzsupport::BitsSource::Memory, loaded.bits.data(), loaded.bits.size(),
                loaded.bits.size());
    const std::vector<uint8_t> optionsBefore = options.storage;
    int32_t status;
    if (loaded.form == LoadedImage::Form::dib) {
        std::vector<uint8_t> info = loaded.info;
        const CodeOneImage imageBefore = image;
        status = TeqCodeOneReadDIB(&image, options.Get(), info.data());
        Require(info == loaded.info, "header or palette changed");
        fuzzsupport::RequireCleanRead(image, imageBefore, options, optionsBefore, status, counts,
                                      bits);
        return;
    }
    image.width = loaded.width;
    image.height = loaded.height;
    image.bytesPerRow = loaded.bytesPerRow;
    image.planes = 1;
    image.bitsPerPixel = static_cast<uint16_t>(loaded.bitsPerPixel);
    image.zeroIsDark = loaded.zeroIsDark ? 1 : 0;
    const CodeOneImage imageBefore = image;
    status = TeqCodeOneRead(&image, options.Get());
    fuzzsupport::RequireCleanRead(image, imageBefore, options, optionsBefore, status, counts, bits);
}

// Pixels far from square, and images that are a part of their page: the read of a loaded
// image repeats the pixels into square ones in a copy, and reports in the page's pixels; what
// it reports lies where the image lies on its page.
void ReadRepeatedOrPlaced(const LoadedImage& loaded) {
    const codeone::io::PixelRepeat repeat =
        codeone::io::square_pixel_repeat(loaded.xDpi, loaded.yDpi);
    const bool placed = loaded.left || loaded.top || loaded.pageWidth || loaded.pageHeight;
    if (repeat.rows == 1 && repeat.columns == 1 && !placed) return;
    if (loaded.width > kMaxReadSide || loaded.height > kMaxReadSide) return;
    codeone::Options options;
    options.passes = codeone::pass::none;
    options.maxSymbols = codeone::kEverySymbol;
    const codeone::Result result = codeone::read(loaded, options);
    const int64_t right = int64_t{loaded.left} + loaded.width;
    const int64_t bottom = int64_t{loaded.top} + loaded.height;
    for (const codeone::Symbol& symbol : result.symbols) {
        const codeone::Box& box = symbol.box;
        Require(box.left >= loaded.left && box.top >= loaded.top && box.width > 0 &&
                    box.height > 0 && box.left + int64_t{box.width} <= right &&
                    box.top + int64_t{box.height} <= bottom,
                "box of a repeated or placed read beyond the image");
    }
}

// PDF pages are rendered small: the loader's checks, not poppler's speed, are under test.
codeone::io::LoadOptions SmallRendering() {
    codeone::io::LoadOptions options;
    options.renderXDpi = options.renderYDpi = 24;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const struct {
        const char* name;
        Loader load;
    } kLoaders[] = {
        {"bmp", codeone::io::load_bmp},
        {"pnm", codeone::io::load_pnm},
        {"png", codeone::io::load_png},
        {"tiff", [](std::span<const uint8_t> f, LoadedImage& i,
                    std::string& e) { return codeone::io::load_tiff(f, i, e); }},
        {"jpeg", codeone::io::load_jpeg},
        {"gif", [](std::span<const uint8_t> f, LoadedImage& i,
                   std::string& e) { return codeone::io::load_gif(f, i, e); }},
        {"webp", codeone::io::load_webp},
        {"pdf", [](std::span<const uint8_t> f, LoadedImage& i,
                   std::string& e) { return codeone::io::load_pdf(f, i, e, SmallRendering()); }},
    };
    std::span<const uint8_t> file(data, size);
    const codeone::io::ImageMemory memory = codeone::io::memory_to_load(file, SmallRendering());
    // Every page in turn: each loads in a form of its own or is refused with a reason.
    std::string fileError;
    const bool opened = codeone::io::load_pages(
        file, SmallRendering(),
        [&](int32_t page, int32_t pages, const LoadedImage* image, const std::string& reason) {
            Require(page >= 1 && page <= pages, "page number outside the count");
            if (!image) {
                Require(!reason.empty(), "page refused without a reason");
                return page < 4;
            }
            Require(image->page == page && image->pages == pages, "page numbers differ");
            CheckLoaded(*image, "any");
            Require(memory.bytes >= 2 * image->bits.size(),
                    "memory foreseen below a page and its working copy");
            if (page > 1) ReadLoaded(*image);
            return page < 4;
        },
        fileError);
    Require(opened || !fileError.empty(), "file refused without a reason");
    for (const auto& loader : kLoaders) {
        LoadedImage image = Untouched();
        std::string error;
        if (!loader.load(file, image, error)) {
            Require(!error.empty(), "refusal without a reason");
            Require(IsUntouched(image), "refused file changed the image");
            continue;
        }
        Require(error.empty(), "reason given with an image");
        CheckLoaded(image, loader.name);
        // A file of several pages foresees its largest page.
        Require(image.pages > 1 || (memory.width == image.width && memory.height == image.height),
                "memory foreseen for other sides");
        Require(memory.bytes >= 2 * image.bits.size() + image.info.size(),
                "memory foreseen below the image and its working copy");
        ReadLoaded(image);
        ReadRepeatedOrPlaced(image);
    }
    return 0;
}
