// codeone-bench-pages DIR: writes the pages of the loaders' benchmark: 40 A4 pages at 300 dpi,
// each holding one version C symbol in a place of its own, in two sets: DIR/typed/, the symbol
// among about 55 lines of text-like words, and DIR/plain/, the symbol alone on white. Each set
// holds FORM/pageNN.FORM for png (8-bit grey), tif (1 bit, CCITT group 4, one strip), jpg (grey,
// quality 90) and bmp (8-bit grey, bottom-up).
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "decoder_pages.h"

namespace {

constexpr int32_t kWidth = 2480;  // 210 x 297 mm at 300 dpi
constexpr int32_t kHeight = 3508;
constexpr int32_t kModule = 6;
constexpr int kPages = 40;

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && static_cast<bool>(out);
}

bool WritePng(const std::filesystem::path& path, const benchpages::Canvas& canvas) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(canvas.width);
    image.height = static_cast<png_uint_32>(canvas.height);
    image.format = PNG_FORMAT_GRAY;
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, canvas.grey.data(),
                                                 canvas.width, nullptr) != 0;
    png_image_free(&image);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    for (const char* set : {"typed", "plain"})
        for (const char* form : {"png", "tif", "jpg", "bmp"})
            std::filesystem::create_directories(root / set / form);
    const benchpages::Matrix symbol = benchpages::LoadMatrix("s025_C_text.pbm");
    if (symbol.columns == 0) {
        std::fprintf(stderr, "%s: bench/data/s025_C_text.pbm cannot be read\n", argv[0]);
        return 1;
    }
    for (int page = 0; page < 2 * kPages; ++page) {
        const int n = page % kPages + 1;
        const bool typed = page < kPages;
        const std::filesystem::path dir = root / (typed ? "typed" : "plain");
        benchpages::Canvas canvas = benchpages::BlankCanvas(kWidth, kHeight);
        // The symbol in one of 8 x 5 places of the page's upper part, the text around it.
        const int32_t left = 300 + (n - 1) % 8 * 220, top = 300 + (n - 1) / 8 * 500;
        benchpages::Paint(canvas, symbol, left, top, kModule);
        const int32_t keep[4] = {left - 4 * kModule, top - 4 * kModule,
                                 left + (symbol.columns + 4) * kModule,
                                 top + (symbol.rows + 4) * kModule};
        if (typed) {
            benchpages::PaintTextLines(canvas, 300, 300, kWidth - 300, kHeight - 300, keep,
                                       static_cast<uint32_t>(n));
        }
        char name[16];
        std::snprintf(name, sizeof name, "page%02d", n);
        const std::string stem = name;
        const bool ok = WritePng(dir / "png" / (stem + ".png"), canvas) &&
                        Write(dir / "tif" / (stem + ".tif"), benchfiles::TiffG4Of(canvas, 300)) &&
                        Write(dir / "jpg" / (stem + ".jpg"), benchfiles::JpegOf(canvas, 300, 90)) &&
                        Write(dir / "bmp" / (stem + ".bmp"),
                              benchpages::BmpFileOf(benchpages::MakePage(
                                  stem, canvas, benchpages::Form::Grey8Dib, 300, {})));
        if (!ok) {
            std::fprintf(stderr, "%s: %s cannot be written\n", argv[0], name);
            return 1;
        }
    }
    std::printf("%d pages in %s/{typed,plain}/{png,tif,jpg,bmp}\n", kPages, root.c_str());
    return 0;
}
