// The entry of the PDF pages (io/pdf/pdf_pages.cpp): exported by the module codeone_io loads
// on the first PDF, or linked in whole where CODEONE_IO_PDF_BUILTIN is defined (the static
// codeone_io and the fuzzers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "loaders.h"

#if defined(CODEONE_IO_PDF_BUILTIN)
#define CODEONE_IO_PDF_ENTRY
#else
#define CODEONE_IO_PDF_ENTRY __attribute__((visibility("default")))
#endif

// The pages of the PDF of `size` bytes at `data` (which must outlive them), rendered as
// `options` says; nullptr, with the reason in `error`, for a file refused as a whole.
extern "C" CODEONE_IO_PDF_ENTRY codeone::io::detail::PageSource* CodeOneIoOpenPdf(
    const std::uint8_t* data, std::size_t size, const codeone::io::LoadOptions* options,
    std::string* error);

using OpenPdfEntry = codeone::io::detail::PageSource* (*)(const std::uint8_t*, std::size_t,
                                                          const codeone::io::LoadOptions*,
                                                          std::string*);
