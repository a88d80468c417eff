// The pages of the WebAssembly module's benchmark (web/bench/bench.mjs): the A4 pages of the
// page benchmarks and frames of 1920 x 1080, written as raw grey levels with a list of what they
// hold, and the native read times of each as grey levels and as RGBA, for the module's times to
// be set against.
//
//   codeone-bench --web-pages=DIR   writes DIR/NAME.grey for each page and DIR/pages.json
#include <codeone/codeone.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_pages.h"

namespace {

using benchpages::Canvas;
using benchpages::Expected;
using benchpages::Matrix;

// One page with the settings it is read with. BuildWebPages fills these fields by position in
// braces, so a new or moved field changes what every such list means. The expected symbols have to
// be sorted, because WriteWebPages compares them in order with those read.
struct WebPage {
    std::string name;
    Canvas canvas;
    uint32_t passes = 0;
    int32_t maxSymbols = 100;
    std::vector<Expected> expected;
};

struct Symbol {
    Matrix matrix;
    Expected expected;
};

// The symbol's modules come from its own .pbm file and the values a read must give from its entry
// in page_symbols.jsonl. Nothing is reported here when data is missing; the caller looks for an
// empty matrix or empty data.
Symbol LoadSymbol(const char* name) {
    Symbol symbol{benchpages::LoadMatrix(std::string(name) + ".pbm"), {}};
    symbol.expected.versionIndex =
        std::atoi(benchpages::CorpusField("page_symbols.jsonl", name, "versionIndex").c_str());
    symbol.expected.data =
        benchpages::HexBytes(benchpages::CorpusField("page_symbols.jsonl", name, "dataHex"));
    return symbol;
}

// The pages, made as the page benchmarks make theirs (same symbols, places and modules).
std::vector<WebPage> BuildWebPages(std::string* error) {
    // The order counts: versionC below is taken by position, as entry 2, and the page of twenty
    // goes through the list by index.
    const char* names[] = {"s001_A_text", "s013_B_text", "s025_C_text", "s037_D_text",
                           "s049_E_text"};
    std::vector<Symbol> symbols;
    for (const char* name : names) {
        symbols.push_back(LoadSymbol(name));
        if (symbols.back().matrix.dark.empty() || symbols.back().expected.data.empty()) {
            *error = std::string("bench data of ") + name + " missing";
            // An empty list is the sign of failure, and the error text says which symbol lacks its
            // data.
            return {};
        }
    }
    // A reference into the vector, so nothing may be added to symbols from here on.
    const Symbol& versionC = symbols[2];
    constexpr int32_t kModule = 6;
    const Canvas blank = benchpages::BlankCanvas(2480, 3508);
    std::vector<WebPage> pages;
    Canvas one = blank;
    benchpages::Paint(one, versionC.matrix, 400, 600, kModule);
    pages.push_back({"a4_8bit_one", one, 0, 100, {versionC.expected}});
    pages.push_back({"a4_8bit_empty", blank, 0, 100, {}});
    Canvas twenty = blank;
    std::vector<Expected> twentyExpected;
    const int32_t columns[] = {100, 620, 1400, 1920};
    const int32_t rows[] = {100, 750, 1400, 2000, 2700};
    for (int32_t i = 0; i < 20; ++i) {
        // Symbols repeat every five and places fill row by row, four to a row. For i = 7 this
        // paints symbol 2 at column 1920, row 750. Each symbol lands on the page four times, so
        // the expected list holds each four times too.
        benchpages::Paint(twenty, symbols[i % 5].matrix, columns[i % 4], rows[i / 4], kModule);
        twentyExpected.push_back(symbols[i % 5].expected);
    }
    pages.push_back({"a4_8bit_twenty", twenty, 0, 100, twentyExpected});
    // The canvas of a4_8bit_one again, now with all passes and a limit of one symbol, so the two
    // differ in read settings only.
    pages.push_back({"a4_8bit_one_max1_passes", one, CODEONE_PASS_ALL, 1, {versionC.expected}});
    pages.push_back({"a4_8bit_empty_passes", blank, CODEONE_PASS_ALL, 100, {}});
    Canvas turned = blank;
    benchpages::PaintTurned(turned, versionC.matrix, 700, 900, kModule, 45);
    pages.push_back(
        {"a4_8bit_turned45_passes", turned, CODEONE_PASS_ALL, 100, {versionC.expected}});

    // A camera's frame: one symbol of 5-pixel modules, upright and turned, and an empty frame.
    const Canvas frame = benchpages::BlankCanvas(1920, 1080);
    Canvas upright = frame;
    benchpages::PaintTurned(upright, versionC.matrix, 960, 540, 5, 0);
    pages.push_back({"frame1080_one", upright, 0, 1, {versionC.expected}});
    pages.push_back({"frame1080_one_passes", upright, CODEONE_PASS_ALL, 1, {versionC.expected}});
    Canvas turnedFrame = frame;
    benchpages::PaintTurned(turnedFrame, versionC.matrix, 900, 500, 5, 30);
    pages.push_back(
        {"frame1080_turned30_passes", turnedFrame, CODEONE_PASS_ALL, 1, {versionC.expected}});
    pages.push_back({"frame1080_empty_passes", frame, CODEONE_PASS_ALL, 1, {}});
    for (WebPage& page : pages)
        std::sort(page.expected.begin(), page.expected.end());
    return pages;
}

// One read of `bits` (grey levels or RGBA of the page) as the module reads them: raw pixels
// of their pixel format, rows one after another, not in place.
int32_t ReadOnce(const WebPage& page, std::vector<uint8_t>& bits, bool rgba,
                 std::vector<Expected>* read) {
    CodeOneReadOptions options;
    // The options are uninitialised until this call, so the settings have to follow it.
    TeqCodeOneReadInit(&options, sizeof options);
    options.searchMask = CODEONE_SEARCH_FINDERS;
    options.maxSymbols = page.maxSymbols;
    options.passes = page.passes;
    options.pixelFormat = rgba ? CODEONE_PIXELS_RGBA : CODEONE_PIXELS_GREY;
    CodeOneImage image{};
    image.width = page.canvas.width;
    image.height = page.canvas.height;
    // Rows are packed without padding: a frame 1920 pixels wide has 1920 bytes per row as grey
    // levels and 7680 as RGBA.
    image.bytesPerRow = page.canvas.width * (rgba ? 4 : 1);
    image.planes = 1;
    image.bitsPerPixel = rgba ? 32 : 8;
    image.bits = bits.data();
    const int32_t status = TeqCodeOneRead(&image, &options);
    // Results must be taken before the release below. Timed reads pass null and skip this step but
    // still release, so the release counts in their time.
    if (read) *read = benchpages::Results(options);
    benchpages::ReleaseResults(options);
    return status;
}

// The median time of a read in milliseconds, over at least 7 reads and about 0.3 s.
double MedianReadMs(const WebPage& page, std::vector<uint8_t>& bits, bool rgba) {
    using Clock = std::chrono::steady_clock;
    // An untimed read first, so that first-use costs stay out of the median.
    ReadOnce(page, bits, rgba, nullptr);
    std::vector<double> times;
    const Clock::time_point start = Clock::now();
    // Seven reads are made however slow they are; after that the loop ends at 300 ms or 500 reads,
    // whichever comes first. Reads of 100 ms stop after 7, reads of 2 ms after about 150.
    while (times.size() < 7 ||
           (Clock::now() - start < std::chrono::milliseconds(300) && times.size() < 500)) {
        const Clock::time_point t0 = Clock::now();
        ReadOnce(page, bits, rgba, nullptr);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle times: index 4 of 8. The seven reads
    // at least keep the list from being empty.
    return times[times.size() / 2];
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        // High half first, so 0x4F becomes "4f".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

}  // namespace

// Each page is written, checked, timed and then listed, and the first failure returns 1. The list
// grows page by page, so a failure midway leaves a pages.json without its closing bracket. The
// directory must already exist, as opening a file does not create it.
int WriteWebPages(const std::string& dir) {
    std::string error;
    const std::vector<WebPage> pages = BuildWebPages(&error);
    if (pages.empty()) {
        std::fprintf(stderr, "codeone-bench: %s\n", error.c_str());
        return 1;
    }
    std::ofstream list(dir + "/pages.json");
    if (!list) {
        std::fprintf(stderr, "codeone-bench: cannot write %s/pages.json\n", dir.c_str());
        return 1;
    }
    list << "[\n";
    for (size_t p = 0; p < pages.size(); ++p) {
        const WebPage& page = pages[p];
        // Binary mode keeps a grey level of 10 from being turned into a line ending of two bytes
        // on Windows.
        std::ofstream out(dir + "/" + page.name + ".grey", std::ios::binary);
        // The file holds pixels only; width and height stand in pages.json alone.
        out.write(reinterpret_cast<const char*>(page.canvas.grey.data()),
                  static_cast<std::streamsize>(page.canvas.grey.size()));
        if (!out) {
            std::fprintf(stderr, "codeone-bench: cannot write %s.grey\n", page.name.c_str());
            return 1;
        }
        std::vector<uint8_t> grey = page.canvas.grey;
        std::vector<uint8_t> rgba(grey.size() * 4);
        for (size_t i = 0; i < grey.size(); ++i) {
            // Equal red, green and blue with full alpha keep the picture the same in both formats.
            // Pixel 5 fills bytes 20 to 23.
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey[i];
            rgba[4 * i + 3] = 255;
        }
        // Both formats must read exactly the expected symbols before any time is taken, so no time
        // is listed for a wrong read. The empty pages must read nothing.
        for (bool asRgba : {false, true}) {
            std::vector<Expected> read;
            ReadOnce(page, asRgba ? rgba : grey, asRgba, &read);
            if (read != page.expected) {
                std::fprintf(stderr, "codeone-bench: %s (%s) reads %zu symbols, not its own\n",
                             page.name.c_str(), asRgba ? "RGBA" : "grey", read.size());
                return 1;
            }
        }
        const double greyMs = MedianReadMs(page, grey, false);
        const double rgbaMs = MedianReadMs(page, rgba, true);
        std::printf("%-28s %5d x %-5d grey %8.3f ms  RGBA %8.3f ms\n", page.name.c_str(),
                    page.canvas.width, page.canvas.height, greyMs, rgbaMs);
        // The name goes into the JSON unescaped, so page names must not contain quotes or
        // backslashes.
        list << "  {\"name\": \"" << page.name << "\", \"width\": " << page.canvas.width
             << ", \"height\": " << page.canvas.height << ", \"passes\": " << page.passes
             << ", \"maxSymbols\": " << page.maxSymbols << ", \"nativeGreyMs\": " << greyMs
             << ", \"nativeRgbaMs\": " << rgbaMs << ", \"expected\": [";
        for (size_t e = 0; e < page.expected.size(); ++e)
            list << (e ? ", " : "") << "{\"versionIndex\": " << page.expected[e].versionIndex
                 << ", \"dataHex\": \"" << Hex(page.expected[e].data) << "\"}";
        // JSON allows no comma after the last element, hence the test for a following page.
        list << "]}" << (p + 1 < pages.size() ? ",\n" : "\n");
    }
    list << "]\n";
    // A stream keeps its failed state, so an earlier write error noticed in the loop also shows
    // here.
    return list ? 0 : 1;
}
