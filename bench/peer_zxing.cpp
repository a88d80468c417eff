// The peer: zxing-cpp reading Data Matrix symbols from an 8-bit page, when it is installed.
#include "peer_zxing.h"

#ifdef CODEONE_BENCH_HAVE_ZXING
// Wraps the peer library behind three functions so that the benchmarks link with or without it.
// With the library, a page is viewed in place, read for Data Matrix only, and the texts of valid
// results are collected; without it, stubs report absence. The macro must precede the include,
// because it makes text() return a UTF-8 std::string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace benchpeer {

bool Available() {
    return true;
}

std::vector<std::string> ReadDataMatrix(const uint8_t* grey, int32_t width, int32_t height,
                                        int32_t stride) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix)
        .setTryHarder(false)
        .setTryRotate(false)
        .setTryDownscale(false);
    // The view borrows the pixels; stride is the byte distance between row starts, so padded rows
    // work.
    ZXing::ImageView view(grey, width, height, ZXing::ImageFormat::Lum, stride);
    std::vector<std::string> texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints))
        if (result.isValid()) texts.push_back(result.text());
    return texts;
}

std::vector<std::string> ReadDataMatrixDefaults(const uint8_t* grey, int32_t width, int32_t height,
                                                int32_t stride) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    ZXing::ImageView view(grey, width, height, ZXing::ImageFormat::Lum, stride);
    std::vector<std::string> texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints))
        if (result.isValid()) texts.push_back(result.text());
    return texts;
}

}  // namespace benchpeer

#else

namespace benchpeer {

bool Available() {
    return false;
}

std::vector<std::string> ReadDataMatrix(const uint8_t*, int32_t, int32_t, int32_t) {
    // Empty also means nothing was found, so callers need Available() to tell the two apart.
    return {};
}

std::vector<std::string> ReadDataMatrixDefaults(const uint8_t*, int32_t, int32_t, int32_t) {
    return {};
}

}  // namespace benchpeer

#endif
