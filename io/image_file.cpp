// Loading by content, the memory a file will take, the picture of a loaded image, and
// codeone::read of a file's bytes.
#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

// Turns the bytes of a file into images, page estimates or a finished read, choosing the route by
// the leading bytes. Loading and counting go through OpenPages, which yields a PageSource that the
// public functions ask for its page count, its pages or its memory. ReadBytes takes a shorter
// route for a BMP or a suitable PNM, handing the file's own rows to the reader, and otherwise
// loads an image first. Sources for single images keep a view of the file, so its bytes must
// outlive them.
Format FormatOf(std::span<const std::uint8_t> file) {
    auto starts = [file](const char* magic, std::size_t length) {
        return file.size() >= length && std::memcmp(file.data(), magic, length) == 0;
    };
    if (starts("BM", 2)) return Format::bmp;
    if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6') return Format::pnm;
    if (file.size() >= 8 && file[0] == 0x89 && std::memcmp(file.data() + 1, "PNG", 3) == 0) {
        return Format::png;
    }
    // The lengths are passed explicitly because these patterns contain a zero byte, at which a
    // string function would stop.
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return Format::tiff;
    if (starts("\xFF\xD8\xFF", 3)) return Format::jpeg;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::gif;
    // Bytes 4 to 7 hold the RIFF size, which varies, so the two tags are compared separately, and
    // the length is tested before offset 8 is touched.
    if (file.size() >= 12 && starts("RIFF", 4) && std::memcmp(file.data() + 8, "WEBP", 4) == 0) {
        return Format::webp;
    }
    if (starts("%PDF-", 5)) return Format::pdf;
    return Format::none;
}

namespace {

const char kUnknownFormat[] = "not a BMP, PNM, PNG, TIFF, JPEG, GIF, WebP or PDF file";

std::unique_ptr<PageSource> OpenPages(std::span<const std::uint8_t> file,
                                      const LoadOptions& options, std::string& error) {
    if (file.empty()) return error = "empty file", nullptr;
    const Format format = FormatOf(file);
    // A format this build was made without is refused as a whole, whatever its pages.
    if (const char* reason = NotBuilt(format)) return error = reason, nullptr;
    switch (format) {
        case Format::bmp:
            return std::make_unique<SinglePage>(file, load_bmp, BmpMemory);
        case Format::pnm:
            return std::make_unique<SinglePage>(file, load_pnm, PnmMemory);
        case Format::png:
            return std::make_unique<SinglePage>(file, LoadPngInto, PngMemory);
        case Format::jpeg:
            return std::make_unique<SinglePage>(file, LoadJpegInto, JpegMemory);
        case Format::webp:
            return OpenWebp(file, error);
        case Format::tiff:
            return OpenTiff(file, error);
        case Format::gif:
            return OpenGif(file, error);
        case Format::pdf:
            return OpenPdf(file, options, error);
        case Format::none:
            break;
    }
    return error = kUnknownFormat, nullptr;
}

}  // namespace

}  // namespace detail

bool load(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    return load(file, image, error, LoadOptions{});
}

bool load(std::span<const std::uint8_t> file, Image& image, std::string& error,
          const LoadOptions& options) {
    std::unique_ptr<detail::PageSource> source = detail::OpenPages(file, options, error);
    if (!source) return false;
    const std::int32_t pages = source->Count();
    if (options.page < 1 || options.page > pages) {
        error = "no page " + std::to_string(options.page) + " in a file of " +
                std::to_string(pages) + (pages == 1 ? " page" : " pages");
        return false;
    }
    // A page that fails leaves `image` as it was.
    Image loaded;
    if (!source->Load(options.page, loaded, error)) return false;
    image = std::move(loaded);
    return true;
}

// Returns 0 with `error` set when the file cannot be opened. For a SinglePage format the answer is
// 1 without decoding, so it does not show that the page will load.
std::int32_t page_count(std::span<const std::uint8_t> file, std::string& error) {
    std::unique_ptr<detail::PageSource> source = detail::OpenPages(file, LoadOptions{}, error);
    return source ? source->Count() : 0;
}

bool load_pages(std::span<const std::uint8_t> file, const LoadOptions& options,
                const PageVisitor& visit, std::string& error) {
    Image scratch;
    return load_pages(file, options, visit, error, scratch);
}

bool load_pages(std::span<const std::uint8_t> file, const LoadOptions& options,
                const PageVisitor& visit, std::string& error, Image& scratch) {
    std::unique_ptr<detail::PageSource> source = detail::OpenPages(file, options, error);
    if (!source) return false;
    const std::int32_t pages = source->Count();
    // The formats whose pages are not made in `scratch` let go of its rows first, so that a
    // file never holds them beside its own; the others load each page into the rows of the one
    // before.
    const detail::Format format = detail::FormatOf(file);
    if (format != detail::Format::png && format != detail::Format::jpeg &&
        format != detail::Format::tiff) {
        scratch = Image{};
    }
    for (std::int32_t page = 1; page <= pages; ++page) {
        std::string reason;
        const Image* image = source->Show(page, scratch, reason);
        if (!visit(page, pages, image, reason)) break;
    }
    return true;
}

const char* format_of(std::span<const std::uint8_t> file) {
    // Indexed by the value of the enumerator, so the names must stay in the order of Format, and a
    // new format needs its name at the matching place.
    static const char* const kNames[] = {nullptr, "bmp", "pnm",  "png", "tiff",
                                         "jpeg",  "gif", "webp", "pdf"};
    return kNames[static_cast<int>(detail::FormatOf(file))];
}

bool reads_in_place(std::span<const std::uint8_t> file) {
    detail::PnmRaster raster;
    if (detail::FormatOf(file) == detail::Format::bmp) {
        // 16 and 32-bit pixels are converted; a BMP refused gives its reason when read.
        detail::BmpFile bmp;
        std::string error;
        return !detail::ParseBmp(file, bmp, error) || !bmp.Masked();
    }
    return detail::PnmInPlace(file, raster);
}

ImageMemory memory_to_load(std::span<const std::uint8_t> file) {
    return memory_to_load(file, LoadOptions{});
}

// Has no way to report failure: if the file cannot be opened, the error text is dropped and the
// result is a default ImageMemory plus the fixed 65536 bytes.
ImageMemory memory_to_load(std::span<const std::uint8_t> file, const LoadOptions& options) {
    ImageMemory memory;
    std::string error;
    if (detail::FormatOf(file) == detail::Format::none) {
        memory = detail::PngMemory(file);
    } else if (std::unique_ptr<detail::PageSource> source =
                   detail::OpenPages(file, options, error)) {
        memory = source->Memory();
    }
    // Headers, palettes and the loaders' small buffers come on top.
    memory.bytes += std::uint64_t{1} << 16;
    return memory;
}

std::vector<Rgb> render_rgb(const Image& image) {
    // Widened before multiplying, so the pixel count is not computed in 32 bits.
    std::vector<Rgb> picture(std::size_t(image.width) * image.height);
    const bool bottomUp = image.form == Image::Form::dib && !image.topDown;
    for (std::int32_t y = 0; y < image.height; ++y) {
        // The picture always runs downward. In a bottom-up DIB of 4 rows, picture row 0 comes from
        // stored row 3 and row 3 from stored row 0.
        std::int32_t stored = bottomUp ? image.height - 1 - y : y;
        const std::uint8_t* row = image.bits.data() + std::size_t(stored) * image.bytesPerRow;
        Rgb* out = picture.data() + std::size_t(y) * image.width;
        for (std::int32_t x = 0; x < image.width; ++x) {
            if (image.bitsPerPixel == 24) {
                // Stored as blue, green, red, so the bytes are taken in reverse; no palette is
                // consulted at this depth.
                out[x] = Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
                continue;
            }
            const std::uint32_t index = detail::PixelIndex(row, x, image.bitsPerPixel);
            if (image.form == Image::Form::dib) {
                // A pixel may name a colour the palette lacks; it gets the default colour instead
                // of a read past the end.
                out[x] = index < image.palette.size() ? image.palette[index] : Rgb{};
            } else {
                // Raw 1-bit: the dark bit is set unless zeroIsDark.
                bool dark = (index != 0) != image.zeroIsDark;
                // With zeroIsDark set, index 0 gives false != true, which is dark, and index 1
                // gives true != true, which is white.
                out[x] = dark ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
            }
        }
    }
    return picture;
}

}  // namespace codeone::io

namespace codeone {

namespace {

// Every page of a file, each loaded in turn and read with `flags`, as codeone-read reads them:
// a page that cannot be loaded fails alone. Only an image loaded here is painted over in
// place; an animation's canvas, which the next frame is composed on, is not.
Result ReadPages(std::span<const std::uint8_t> file, const Options& options, std::uint32_t flags) {
    Result result;
    io::LoadOptions load;
    if (options.xDpi) {
        load.renderXDpi = options.xDpi;
        load.renderYDpi = options.yDpi ? options.yDpi : options.xDpi;
    }
    std::unique_ptr<io::detail::PageSource> source =
        io::detail::OpenPages(file, load, result.error);
    if (!source) return result;
    const std::int32_t pages = source->Count();
    std::int32_t refusal = CODEONE_STATUS_OK;
    bool found = false;
    // Each page is loaded into the rows of the one before.
    io::Image scratch;
    for (std::int32_t page = 1; page <= pages; ++page) {
        std::string reason;
        const io::Image* image = source->Show(page, scratch, reason);
        if (!image) {
            // A single image that cannot be loaded is a file that cannot be.
            if (pages == 1) return result.error = reason, result;
            result.pageErrors.push_back(PageError{page, reason});
            continue;
        }
        Result read = detail::ReadImage(
            *image, options, image == &scratch ? flags : flags & ~CODEONE_OPTION_IN_PLACE);
        if (read.status != CODEONE_STATUS_OK && read.status != CODEONE_STATUS_NOT_FOUND &&
            refusal == CODEONE_STATUS_OK) {
            refusal = read.status;
        }
        found |= read.status == CODEONE_STATUS_OK;
        for (Symbol& symbol : read.symbols)
            result.symbols.push_back(std::move(symbol));
    }
    result.pages = pages;
    if (!result.pageErrors.empty()) {
        const PageError& first = result.pageErrors.front();
        result.error = "page " + std::to_string(first.page) + ": " + first.error;
        result.status = kNotLoaded;
    } else {
        result.status = refusal != CODEONE_STATUS_OK ? refusal
                        : found                      ? CODEONE_STATUS_OK
                                                     : CODEONE_STATUS_NOT_FOUND;
    }
    return result;
}

// A file's bytes read with `flags`; a file that must be loaded first is read in its loaded
// pages.
Result ReadBytes(std::span<const std::uint8_t> file, const Options& options, std::uint32_t flags) {
    Result result;
    // A BMP, a binary PBM and a binary 8-bit PGM of rows of whole words are read where they
    // lie, their bits not copied.
    if (io::detail::FormatOf(file) == io::detail::Format::bmp) {
        io::detail::BmpFile bmp;
        if (!io::detail::ParseBmp(file, bmp, result.error)) return result;
        // Pixels far from square are made square in a copy (by the read of the loaded image);
        // 16 and 32-bit pixels are loaded as 24-bit ones first.
        const io::detail::ReadResolution dpi =
            io::detail::ResolutionOfRead(options, bmp.xDpi, bmp.yDpi);
        const io::PixelRepeat repeat = io::square_pixel_repeat(dpi.x, dpi.y);
        if (repeat.rows != 1 || repeat.columns != 1 || bmp.Masked()) {
            io::Image image;
            if (!io::load(file, image, result.error)) return result;
            return detail::ReadImage(image, options, flags);
        }
        return detail::ReadDib(Dib{bmp.info.data(), bmp.bits.data(), bmp.xDpi, bmp.yDpi}, options,
                               flags);
    }
    io::detail::PnmRaster raster;
    if (io::detail::PnmInPlace(file, raster)) {
        RawImage raw;
        raw.width = raster.width;
        raw.height = raster.height;
        raw.bytesPerRow = raster.bytesPerRow;
        raw.bitsPerPixel = raster.bitsPerPixel;
        raw.bits = raster.bits.data();
        if (raster.bitsPerPixel == 8) raw.format = PixelFormat::grey;
        return detail::ReadRaw(raw, options, flags);
    }
    return ReadPages(file, options, flags);
}

}  // namespace

Result read(std::span<const std::uint8_t> file, const Options& options) {
    return ReadBytes(file, options, 0);
}

// ReadBytes receives a const view, so the flag alone carries the permission to write. With
// pass::none the caller must expect the pixels in `file` to change.
Result read_in_place(std::span<std::uint8_t> file, const Options& options) {
    // The passes and the corner fits look at the pixels as the file has them, which painting in
    // place would change: with any pass the library paints a working copy of its own.
    return ReadBytes(file, options, options.passes == pass::none ? CODEONE_OPTION_IN_PLACE : 0);
}

}  // namespace codeone
