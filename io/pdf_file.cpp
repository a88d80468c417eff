// PDF files: their pages come from io/pdf/pdf_pages.cpp, over poppler. The shared codeone_io
// loads that part as a module of its own on the first PDF (beside itself, else where the
// system looks for libraries), so that a program reading no PDF never loads poppler and its
// libraries; the static codeone_io has it linked in.
#if !defined(CODEONE_IO_PDF_BUILTIN)
#include <dlfcn.h>
#endif

#include <filesystem>

#include "loaders.h"
#include "pdf/pdf_entry.h"

namespace codeone::io {

namespace detail {

namespace {

#if !defined(CODEONE_IO_PDF_BUILTIN)
// The module's entry, looked up once; null with the reason when the module cannot be loaded.
struct PdfModule {
    OpenPdfEntry open = nullptr;
    std::string failure;
};

const PdfModule& LoadedPdfModule() {
    static const PdfModule module = [] {
        PdfModule loaded;
        const char* name = CODEONE_IO_PDF_MODULE;
        void* handle = nullptr;
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&LoadedPdfModule), &self) != 0 && self.dli_fname) {
            const std::filesystem::path beside =
                std::filesystem::path(self.dli_fname).parent_path() / name;
            handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (!handle) handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            loaded.failure = std::string("PDF support is not installed: ") + (why ? why : name);
            return loaded;
        }
        loaded.open = reinterpret_cast<OpenPdfEntry>(dlsym(handle, "CodeOneIoOpenPdf"));
        if (!loaded.open) {
            loaded.failure = std::string("PDF support is not installed: ") + name +
                             " has no entry CodeOneIoOpenPdf";
        }
        return loaded;
    }();
    return module;
}
#endif

}  // namespace

std::unique_ptr<PageSource> OpenPdf(std::span<const std::uint8_t> file, const LoadOptions& options,
                                    std::string& error) {
#if defined(CODEONE_IO_PDF_BUILTIN)
    const OpenPdfEntry open = &CodeOneIoOpenPdf;
#else
    const PdfModule& module = LoadedPdfModule();
    if (!module.open) return error = module.failure, nullptr;
    const OpenPdfEntry open = module.open;
#endif
    return std::unique_ptr<PageSource>(open(file.data(), file.size(), &options, &error));
}

}  // namespace detail

bool load_pdf(std::span<const std::uint8_t> file, Image& image, std::string& error,
              const LoadOptions& options) {
    if (detail::FormatOf(file) != detail::Format::pdf) return error = "not a PDF file", false;
    return load(file, image, error, options);
}

}  // namespace codeone::io
