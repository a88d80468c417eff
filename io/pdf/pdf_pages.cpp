// PDF files through poppler's C++ interface: every page rendered grey at the resolution the
// load asks for (300 dpi unless told), handed on as an 8-bit DIB. A page whose rendering would
// pass the size limits is refused from its size before it is rendered. Built as a module of its
// own (libcodeone_io_pdf-VERSION.so) that codeone_io loads on the first PDF, so that programs
// reading no PDF never load poppler and its libraries; the static codeone_io holds it whole.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "loaders.h"
#include "pdf/pdf_entry.h"

namespace codeone::io {

namespace detail {

namespace {

// poppler's messages are not the caller's: they are dropped.
void Quiet(const std::string&, void*) {}

void SilencePoppler() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(Quiet, nullptr); });
}

class PdfSource : public PageSource {
public:
    PdfSource(std::span<const std::uint8_t> file, const LoadOptions& options)
        : file_(file), options_(options) {}

    bool Open(std::string& error) {
        SilencePoppler();
        if (file_.size() > 0x7FFFFFFF) return error = "PDF larger than 2 GiB", false;
        document_.reset(poppler::document::load_from_raw_data(
            reinterpret_cast<const char*>(file_.data()), static_cast<int>(file_.size())));
        if (!document_) return error = "bad PDF: cannot be opened", false;
        if (document_->is_locked()) return error = "PDF protected by a password", false;
        count_ = document_->pages();
        if (count_ < 1) return error = "PDF without pages", false;
        if (options_.renderXDpi < 1 || options_.renderYDpi < 1) {
            return error = "PDF rendering resolution below 1 dpi", false;
        }
        return true;
    }

    std::int32_t Count() const override { return count_; }

    bool Load(std::int32_t number, Image& image, std::string& error) override {
        std::unique_ptr<poppler::page> page;
        std::int32_t width, height;
        if (!Measure(number, page, width, height, error)) return false;
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_gray8);
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        poppler::image rendered =
            renderer.render_page(page.get(), options_.renderXDpi, options_.renderYDpi);
        if (!rendered.is_valid() || rendered.format() != poppler::image::format_gray8 ||
            rendered.width() <= 0 || rendered.height() <= 0 || rendered.width() > width + 2 ||
            rendered.height() > height + 2) {
            return error = "PDF page " + std::to_string(number) + " cannot be rendered", false;
        }
        // The page has the sides measured for it, which the memory foreseen for it counts:
        // poppler's rounding may render a row or a column more or less, cut off or left white.
        Image loaded = BlankImage("pdf", width, height, 8);
        std::memset(loaded.bits.data(), 255, loaded.bits.size());
        const char* rows = rendered.const_data();
        const int copyRows = std::min(rendered.height(), static_cast<int>(height));
        const std::size_t copyBytes =
            static_cast<std::size_t>(std::min(rendered.width(), static_cast<int>(width)));
        for (int y = 0; y < copyRows; ++y) {
            std::memcpy(loaded.bits.data() + std::size_t(y) * loaded.bytesPerRow,
                        rows + std::size_t(y) * rendered.bytes_per_row(), copyBytes);
        }
        loaded.xDpi = options_.renderXDpi;
        loaded.yDpi = options_.renderYDpi;
        loaded.page = number;
        loaded.pages = count_;
        image = std::move(loaded);
        return true;
    }

    ImageMemory Memory() override {
        ImageMemory largest;
        for (std::int32_t number = 1; number <= count_; ++number) {
            std::unique_ptr<poppler::page> page;
            std::int32_t width, height;
            std::string error;
            if (!Measure(number, page, width, height, error)) continue;
            ImageMemory memory =
                ImageAndCopy(width, height, static_cast<std::uint64_t>(Stride(width, 8)));
            // poppler's picture: four bytes a pixel while it renders, then its grey copy.
            memory.bytes += RowsBytes(width, height, 32) + RowsBytes(width, height, 8);
            if (memory.bytes > largest.bytes) largest = memory;
        }
        return largest;
    }

private:
    // The page and its rendered sides, checked against the size limits.
    bool Measure(std::int32_t number, std::unique_ptr<poppler::page>& page, std::int32_t& width,
                 std::int32_t& height, std::string& error) {
        page.reset(document_->create_page(number - 1));
        if (!page) return error = "PDF page " + std::to_string(number) + " cannot be read", false;
        poppler::rectf box = page->page_rect(poppler::crop_box);
        // Landscape and seascape pages are rendered turned: their sides swap.
        const auto orientation = page->orientation();
        const bool turned =
            orientation == poppler::page::landscape || orientation == poppler::page::seascape;
        const double w = (turned ? box.height() : box.width()) * options_.renderXDpi / 72.0;
        const double h = (turned ? box.width() : box.height()) * options_.renderYDpi / 72.0;
        if (!std::isfinite(w) || !std::isfinite(h) || w < 0.5 || h < 0.5) {
            return error = "PDF page " + std::to_string(number) + " without an area", false;
        }
        if (w > kMaxSide || h > kMaxSide) {
            return CheckImageSize(std::llround(std::min(w, 1e12)), std::llround(std::min(h, 1e12)),
                                  8, error);
        }
        width = static_cast<std::int32_t>(std::ceil(w));
        height = static_cast<std::int32_t>(std::ceil(h));
        // poppler renders four bytes a pixel before the grey copy.
        return CheckImageSize(width, height, 32, error);
    }

    std::span<const std::uint8_t> file_;
    LoadOptions options_;
    std::unique_ptr<poppler::document> document_;
    std::int32_t count_ = 0;
};

}  // namespace

}  // namespace detail

}  // namespace codeone::io

// The module's one entry: the pages of a PDF, or nullptr with the reason.
extern "C" CODEONE_IO_PDF_ENTRY codeone::io::detail::PageSource* CodeOneIoOpenPdf(
    const std::uint8_t* data, std::size_t size, const codeone::io::LoadOptions* options,
    std::string* error) {
    using codeone::io::detail::PdfSource;
    std::unique_ptr<PdfSource> source(
        new (std::nothrow) PdfSource(std::span<const std::uint8_t>(data, size), *options));
    if (!source) return *error = "no memory for a PDF", nullptr;
    if (!source->Open(*error)) return nullptr;
    return source.release();
}
