// The formats a build of codeone_io was made without: CMake leaves out the loader of a format
// whose library it did not find (or that was turned off) and defines CODEONE_IO_LEFT_OUT_<FORMAT>
// as the reason. Files of such a format are still recognised by their content, and refused with
// "<FORMAT> support was not built (<reason>)"; the other formats read as before.
#include <string_view>
#include <utility>

#include "loaders.h"

// The message a left-out format's files are refused with.
#define CODEONE_IO_NOT_BUILT(format, why) format " support was not built (" why ")"

namespace codeone::io {

namespace detail {

const char* NotBuilt(Format format) {
    switch (format) {
#if defined(CODEONE_IO_LEFT_OUT_PNG)
        case Format::png:
            return CODEONE_IO_NOT_BUILT("PNG", CODEONE_IO_LEFT_OUT_PNG);
#endif
#if defined(CODEONE_IO_LEFT_OUT_TIFF)
        case Format::tiff:
            return CODEONE_IO_NOT_BUILT("TIFF", CODEONE_IO_LEFT_OUT_TIFF);
#endif
#if defined(CODEONE_IO_LEFT_OUT_JPEG)
        case Format::jpeg:
            return CODEONE_IO_NOT_BUILT("JPEG", CODEONE_IO_LEFT_OUT_JPEG);
#endif
#if defined(CODEONE_IO_LEFT_OUT_GIF)
        case Format::gif:
            return CODEONE_IO_NOT_BUILT("GIF", CODEONE_IO_LEFT_OUT_GIF);
#endif
#if defined(CODEONE_IO_LEFT_OUT_WEBP)
        case Format::webp:
            return CODEONE_IO_NOT_BUILT("WebP", CODEONE_IO_LEFT_OUT_WEBP);
#endif
#if defined(CODEONE_IO_LEFT_OUT_PDF)
        case Format::pdf:
            return CODEONE_IO_NOT_BUILT("PDF", CODEONE_IO_LEFT_OUT_PDF);
#endif
        default:
            return nullptr;
    }
}

namespace {

// A loader of a left-out format: "not a ... file" for a file of another format, as the loader
// would say, else why it is not there.
[[maybe_unused]] bool Refuse(std::span<const std::uint8_t> file, Format format, const char* name,
                             std::string& error) {
    if (FormatOf(file) != format) return error = std::string("not a ") + name + " file", false;
    return error = NotBuilt(format), false;
}

}  // namespace

// The parts of the formats left out that others call: no memory foreseen, no pages.
#if defined(CODEONE_IO_LEFT_OUT_PNG)
ImageMemory PngMemory(std::span<const std::uint8_t>) {
    return {};
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_JPEG)
ImageMemory JpegMemory(std::span<const std::uint8_t>) {
    return {};
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_TIFF)
std::unique_ptr<PageSource> OpenTiff(std::span<const std::uint8_t>, std::string& error) {
    return error = NotBuilt(Format::tiff), nullptr;
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_GIF)
std::unique_ptr<PageSource> OpenGif(std::span<const std::uint8_t>, std::string& error) {
    return error = NotBuilt(Format::gif), nullptr;
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_WEBP)
std::unique_ptr<PageSource> OpenWebp(std::span<const std::uint8_t>, std::string& error) {
    return error = NotBuilt(Format::webp), nullptr;
}
ImageMemory WebpMemory(std::span<const std::uint8_t>) {
    return {};
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_PDF)
std::unique_ptr<PageSource> OpenPdf(std::span<const std::uint8_t>, const LoadOptions&,
                                    std::string& error) {
    return error = NotBuilt(Format::pdf), nullptr;
}
#endif

}  // namespace detail

#if defined(CODEONE_IO_LEFT_OUT_PNG)
bool load_png(std::span<const std::uint8_t> file, Image&, std::string& error) {
    return detail::Refuse(file, detail::Format::png, "PNG", error);
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_JPEG)
bool load_jpeg(std::span<const std::uint8_t> file, Image&, std::string& error) {
    return detail::Refuse(file, detail::Format::jpeg, "JPEG", error);
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_TIFF)
bool load_tiff(std::span<const std::uint8_t> file, Image&, std::string& error, const LoadOptions&) {
    return detail::Refuse(file, detail::Format::tiff, "TIFF", error);
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_GIF)
bool load_gif(std::span<const std::uint8_t> file, Image&, std::string& error, const LoadOptions&) {
    return detail::Refuse(file, detail::Format::gif, "GIF", error);
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_WEBP)
bool load_webp(std::span<const std::uint8_t> file, Image&, std::string& error) {
    return detail::Refuse(file, detail::Format::webp, "WebP", error);
}
#endif

#if defined(CODEONE_IO_LEFT_OUT_PDF)
bool load_pdf(std::span<const std::uint8_t> file, Image&, std::string& error, const LoadOptions&) {
    return detail::Refuse(file, detail::Format::pdf, "PDF", error);
}
#endif

bool reads_format(std::string_view format) {
    using detail::Format;
    static constexpr std::pair<std::string_view, Format> kNames[] = {
        {"bmp", Format::bmp},   {"pnm", Format::pnm},   {"png", Format::png},
        {"tiff", Format::tiff}, {"jpeg", Format::jpeg}, {"gif", Format::gif},
        {"webp", Format::webp}, {"pdf", Format::pdf}};
    for (const auto& [name, value] : kNames)
        if (name == format) return detail::NotBuilt(value) == nullptr;
    return false;
}

}  // namespace codeone::io
