// Whole reads of pages against the floors of the same buffers (a copy of the page, a touch of
// the pixels the scan visits) and against a peer reader, with the unit cost of module sampling
// and the allocations of each read. After the run a table of ratios and targets is printed
// (and written as JSON with --json=FILE).
//
//   codeone-bench                 the full run (under two minutes)
//   codeone-bench --quick         one iteration of everything: a smoke test
//   codeone-bench --json=FILE     also writes the table of ratios to FILE
//   codeone-bench --write-bmp=FILE   writes the 24-bit A4 page as a BMP file
//   codeone-bench --write-bmp8=FILE  writes the same page as an 8-bit grey BMP file
//   codeone-bench --read-bmp=FILE    reads one BMP file and prints what it holds
//   codeone-bench --write-file=NAME,FILE  writes the file of the decoder benchmarks named NAME
//                                         (tiff_g4_a4, tiff_g4_a4_text, jpeg_q90_a4)
//   codeone-bench --write-frames=DIR  writes the camera frames (and their peer twins) as PGM
//   codeone-bench --write-page=NAME,FILE  writes the page of the read benchmarks named NAME
//                                         (a4_8bit_checker4, say) as a BMP file
//   codeone-bench --web-pages=DIR    writes the pages of the WebAssembly module's benchmark and
//                                    their native read times (web_pages.cpp)
//   codeone-bench --interleaved[=N]  only the reads of the 8-bit A4 pages against their floors,
//                                    timed in one loop, N rounds (interleaved.cpp; the full run
//                                    ends with 400 of them)
#include <benchmark/benchmark.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/frame.h"
#include "bench_pages.h"
#include "camera_frames.h"
#include "decoder_pages.h"
#include "image/pixel_format.h"
#include "interleaved.h"
#include "peer_zxing.h"
#include "read/sampling.h"
#include "state/reader_state.h"
#include "symbol/version_table.h"

namespace {

using benchpages::Allocations;
using benchpages::Canvas;
using benchpages::Expected;
using benchpages::Form;
using benchpages::Matrix;
using benchpages::Page;

constexpr int32_t kA4Width = 2480;  // 210 x 297 mm at 300 dpi
constexpr int32_t kA4Height = 3508;
constexpr int32_t kModule = 6;  // pixels a module at 300 dpi

// Set while main walks the arguments, before the pages are built and the benchmarks registered;
// both look at it.
bool quick = false;

// ---- Pages ---------------------------------------------------------------------------------

struct Symbol {
    const char* name;
    Matrix matrix;
    Expected expected;
};

// Does not report failure itself: a missing file or field leaves the matrix or the data empty, and
// BuildPages tests for that before it paints anything.
Symbol LoadSymbol(const char* name, const char* corpusFile) {
    Symbol symbol{name, benchpages::LoadMatrix(std::string(name) + ".pbm"), {}};
    symbol.expected.versionIndex =
        std::atoi(benchpages::CorpusField(corpusFile, name, "versionIndex").c_str());
    symbol.expected.data =
        benchpages::HexBytes(benchpages::CorpusField(corpusFile, name, "dataHex"));
    return symbol;
}

// A floor buffer: the pages of one size and form share the cost of copying and touching it.
struct PageRef {
    // Points into `pages`, which owns the page.
    Page* page;
    std::string floor;  // name of the floor measured on a page of the same size and form
};

// A deque because push_back leaves existing elements where they are. The pointers in readPages,
// floorPages, passPages and the single page pointers below would dangle after a vector had grown.
std::deque<Page> pages;
// Registered twice by RegisterAll, as a copying and as an in-place read, and shown as rows of the
// first table.
std::vector<PageRef> readPages;
// By floor name, the first page added under it; the copy and the touch are timed on that page
// alone.
std::map<std::string, Page*> floorPages;
Page* peerPage = nullptr;
// Shared by our plain reads, the peer's blank reads and the floors' group, so a benchmark that
// changes its bits must put them back.
Page* emptyGreyPage = nullptr;
Page* turnedPage = nullptr;       // one symbol turned 45 degrees, every pass
Page* peerTurnedPage = nullptr;   // the peer's Data Matrix turned 45 degrees
Page* peerSlantedPage = nullptr;  // the peer's Data Matrix turned 30 degrees and slanted
std::vector<Page*> passPages;     // read with passes (or their plain counterpart)
// Benchmarks hold pointers to these frames, so the vector must not change once RegisterAll has
// run.
std::vector<benchcamera::Frame> cameraFrames;
// Written by BM_CameraRead when it runs with every pass. A later run of the same frame replaces
// the entry.
std::map<std::string, bool> cameraRead;  // by frame name: every pass read its symbol
std::string peerText;
// Image files of the one-symbol page, loaded by codeone_io: name, bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> decoderFiles;
std::map<std::string, Allocations> allocations;  // by read benchmark name
// Filled together with `allocations` and under the same names; the summary needs both to work out
// how many blocks a read may take.
std::map<std::string, int32_t> symbolCounts;

Page& AddPage(const std::string& name, const Canvas& canvas, Form form, int32_t dpi,
              std::vector<Expected> expected, const std::string& floor) {
    pages.push_back(benchpages::MakePage(name, canvas, form, dpi, std::move(expected)));
    Page& page = pages.back();
    // First come, first kept: a4_8bit_one names the floor a4_300dpi_8bit, and later pages passing
    // that name share its times and add no benchmark.
    if (!floorPages.count(floor)) floorPages[floor] = &page;
    return page;
}

// Our symbols stay clear of the page's centre lines; the peer's Data Matrix crosses both.
std::string BuildPages() {
    Symbol versionA = LoadSymbol("s001_A_text", "page_symbols.jsonl");
    Symbol versionB = LoadSymbol("s013_B_text", "page_symbols.jsonl");
    Symbol versionC = LoadSymbol("s025_C_text", "page_symbols.jsonl");
    Symbol versionD = LoadSymbol("s037_D_text", "page_symbols.jsonl");
    Symbol versionE = LoadSymbol("s049_E_text", "page_symbols.jsonl");
    Symbol versionH = LoadSymbol("s085_H_text", "read_version_h.jsonl");
    Matrix dataMatrix = benchpages::LoadMatrix("peer_datamatrix_40.pbm");
    std::ifstream textFile(CODEONE_BENCH_DATA_DIR "/peer_datamatrix.txt");
    // Taken byte for byte, because BM_Peer compares the peer's text with it exactly.
    peerText.assign(std::istreambuf_iterator<char>(textFile), std::istreambuf_iterator<char>());
    for (const Symbol* s : {&versionA, &versionB, &versionC, &versionD, &versionE, &versionH}) {
        // Tested before painting, so that a missing data file is named here and does not show up
        // later as a page that cannot be read.
        if (s->matrix.dark.empty() || s->expected.data.empty())
            return std::string("bench data of ") + s->name + " missing";
    }
    if (dataMatrix.dark.empty() || peerText.empty()) return "peer Data Matrix data missing";

    Canvas blank = benchpages::BlankCanvas(kA4Width, kA4Height);
    Canvas one = blank;
    benchpages::Paint(one, versionC.matrix, 400, 600, kModule);
    const std::vector<Expected> c{versionC.expected};
    const Form forms[] = {Form::Bits1, Form::Grey8Dib, Form::Bits24};
    const char* formNames[] = {"1bit", "8bit", "24bit"};
    // The three pages of one symbol come before the empty ones, so they become the floor pages of
    // their forms. Pixel content hardly matters to a copy or a sum, so the empty pages use the
    // same floors.
    for (int f = 0; f < 3; ++f) {
        std::string floor = std::string("a4_300dpi_") + formNames[f];
        readPages.push_back(
            {&AddPage(std::string("a4_") + formNames[f] + "_one", one, forms[f], 300, c, floor),
             floor});
    }
    for (int f = 0; f < 3; ++f) {
        std::string floor = std::string("a4_300dpi_") + formNames[f];
        Page& empty =
            AddPage(std::string("a4_") + formNames[f] + "_empty", blank, forms[f], 300, {}, floor);
        if (forms[f] == Form::Grey8Dib) emptyGreyPage = &empty;
        readPages.push_back({&empty, floor});
    }

    // 20 symbols, four each of versions A to E, in a 4 x 5 grid clear of the centre lines.
    Canvas twenty = blank;
    std::vector<Expected> twentyExpected;
    const Symbol* cycle[] = {&versionA, &versionB, &versionC, &versionD, &versionE};
    const int32_t columns[] = {100, 620, 1400, 1920};
    const int32_t rows[] = {100, 750, 1400, 2000, 2700};
    // Versions repeat after five and columns after four, so a row never holds a version twice.
    // Symbol 7, for example, is version C (7 % 5 = 2) at column 1920 (7 % 4 = 3) and row 750 (7 /
    // 4 = 1).
    for (int32_t i = 0; i < 20; ++i) {
        const Symbol& s = *cycle[i % 5];
        benchpages::Paint(twenty, s.matrix, columns[i % 4], rows[i / 4], kModule);
        twentyExpected.push_back(s.expected);
    }
    readPages.push_back(
        {&AddPage("a4_8bit_twenty", twenty, Form::Grey8Dib, 300, twentyExpected, "a4_300dpi_8bit"),
         "a4_300dpi_8bit"});

    // The same symbol at 600 dpi: twice the pixels a module, at twice the coordinates.
    Canvas fine = benchpages::BlankCanvas(2 * kA4Width, 2 * kA4Height);
    benchpages::Paint(fine, versionC.matrix, 800, 1200, 2 * kModule);
    // This page has four times the bytes of the 300 dpi one, so it needs a floor of its own.
    readPages.push_back(
        {&AddPage("a4_600dpi_8bit_one", fine, Form::Grey8Dib, 600, c, "a4_600dpi_8bit"),
         "a4_600dpi_8bit"});

    // Version H alone with a quiet zone of 4 modules.
    const int32_t quiet = 4 * kModule;
    // The quiet zone is 24 pixels on each side, which makes the canvas the symbol's size plus 48
    // both ways.
    Canvas small = benchpages::BlankCanvas(versionH.matrix.columns * kModule + 2 * quiet,
                                           versionH.matrix.rows * kModule + 2 * quiet);
    benchpages::Paint(small, versionH.matrix, quiet, quiet, kModule);
    readPages.push_back(
        {&AddPage("small_8bit_h", small, Form::Grey8Dib, 300, {versionH.expected}, "small_8bit_h"),
         "small_8bit_h"});

    // Pages for the passes, 8 bits, read with every pass unless named otherwise.
    auto passPage = [&](const std::string& name, const Canvas& canvas, std::vector<Expected> e,
                        uint32_t passes, int32_t maxSymbols) {
        Page& page = AddPage(name, canvas, Form::Grey8Dib, 300, std::move(e), "a4_300dpi_8bit");
        page.passes = passes;
        page.maxSymbols = maxSymbols;
        passPages.push_back(&page);
        return &page;
    };
    // This page and the next hold the same picture and differ in their passes alone. Their ratio
    // shows what asking for passes costs when the plain scan already finds the one symbol wanted.
    passPage("a4_8bit_one_max1", one, c, 0, 1);
    passPage("a4_8bit_one_max1_passes", one, c, CODEONE_PASS_ALL, 1);
    passPage("a4_8bit_empty_passes", blank, {}, CODEONE_PASS_ALL, 100);
    // One page a pass, so that the cost of an empty page read with everything can be split by
    // pass.
    for (const auto& [bit, pass] :
         {std::pair{CODEONE_PASS_INVERTED, "inverted"},
          std::pair{CODEONE_PASS_THRESHOLD, "threshold"},
          std::pair{CODEONE_PASS_ROTATED, "rotated"}, std::pair{CODEONE_PASS_ENLARGED, "enlarged"}})
        passPage(std::string("a4_8bit_empty_") + pass, blank, {}, static_cast<uint32_t>(bit), 100);
    Canvas turned = blank;
    benchpages::PaintTurned(turned, versionC.matrix, 700, 900, kModule, 45);
    turnedPage = passPage("a4_8bit_turned45_passes", turned, c, CODEONE_PASS_ALL, 100);
    Canvas inverted = one;
    benchpages::Invert(inverted);
    passPage("a4_8bit_inverted_passes", inverted, c, CODEONE_PASS_ALL, 100);
    // Painted to the right, at x = 2000, before the light is made uneven, so that the symbol is
    // drawn with plain ink and the gradient then changes ink and paper alike.
    Canvas uneven = blank;
    benchpages::PaintTurned(uneven, versionC.matrix, 2000, 900, kModule, 0);
    benchpages::Gradient(uneven, 0.3);
    passPage("a4_8bit_uneven_passes", uneven, c, CODEONE_PASS_ALL, 100);
    Canvas smallModules = blank;
    benchpages::PaintTurned(smallModules, versionC.matrix, 700, 900, 2.0, 30);
    passPage("a4_8bit_small_turned_passes", smallModules, c, CODEONE_PASS_ALL, 100);
    // Seen at a slant: the left side 15 % shorter, turned 30 degrees.
    Canvas slanted = blank;
    benchpages::PaintTurned(slanted, versionC.matrix, 700, 900, kModule, 30, 0.15, 3);
    passPage("a4_8bit_slanted_passes", slanted, c, CODEONE_PASS_ALL, 100);

    // A frame of 128 x 128 pixels, blank and with one dark pixel (as the frames of an animation
    // may be), read with every pass: the speck costs about what the blank frame does.
    Canvas frame = benchpages::BlankCanvas(128, 128);
    passPage("frame128_blank_passes", frame, {}, CODEONE_PASS_ALL, 1);
    // Row 64, column 64: the canvas holds one byte a pixel with no padding between rows.
    frame.grey[64 * 128 + 64] = 0;
    // Read without passes as well, so the table shows what the speck costs the plain scan alone.
    passPage("frame128_speck", frame, {}, 0, 1);
    passPage("frame128_speck_passes", frame, {}, CODEONE_PASS_ALL, 1);

    // The peer's page of the passes: the Data Matrix turned 45 degrees on an empty page, across
    // the page's centre, where zxing-cpp's detector looks.
    Canvas peerTurned = blank;
    benchpages::PaintTurned(peerTurned, dataMatrix, kA4Width / 2, kA4Height / 2, kModule, 45);
    // This page and the slanted one join neither readPages nor passPages. They are timed with the
    // peer only, so BM_Read never compares them with the expected symbols given here.
    peerTurnedPage =
        &AddPage("a4_8bit_peer_turned45", peerTurned, Form::Grey8Dib, 300, c, "a4_300dpi_8bit");
    Canvas peerSlanted = blank;
    benchpages::PaintTurned(peerSlanted, dataMatrix, kA4Width / 2, kA4Height / 2, kModule, 30, 0.15,
                            3);
    peerSlantedPage =
        &AddPage("a4_8bit_peer_slanted", peerSlanted, Form::Grey8Dib, 300, c, "a4_300dpi_8bit");

    // The peer's page: the 8-bit one-symbol page with the Data Matrix across its centre.
    Canvas peer = one;
    // Half of the 40 modules is 120 pixels, so the symbol's corner goes to (1120, 1634) and its
    // centre to the page's centre (1240, 1754).
    benchpages::Paint(peer, dataMatrix, kA4Width / 2 - 20 * kModule, kA4Height / 2 - 20 * kModule,
                      kModule);
    peerPage = &AddPage("a4_8bit_peer", peer, Form::Grey8Dib, 300, c, "a4_300dpi_8bit");
    // Also read by our reader, as an ordinary page that holds a foreign symbol beside ours; the
    // expected list names ours alone.
    readPages.push_back({peerPage, "a4_300dpi_8bit"});

    // Camera frames, 1920 x 1080, one symbol each (versions A to E and H), read as a camera
    // application does: the first symbol found.
    std::vector<benchcamera::Symbol> frameSymbols;
    for (const Symbol* s : {&versionA, &versionB, &versionC, &versionD, &versionE, &versionH})
        frameSymbols.push_back({s->matrix, s->expected});
    // Twelve frames go twice through the six symbols; the three of a quick run reach the first
    // three.
    cameraFrames = benchcamera::MakeFrames(frameSymbols, dataMatrix, quick ? 3 : 12);
    for (benchcamera::Frame& frame : cameraFrames)
        frame.page.maxSymbols = 1;

    // A foreign symbol and hostile pages, every pass: the Data Matrix beside our symbol (its L
    // and clock tracks make bar candidates), and dense periodic patterns over the whole page,
    // where nothing may be read.
    passPage("a4_8bit_peer_passes", peer, c, CODEONE_PASS_ALL, 100);
    Canvas checker = blank;
    benchpages::Checkerboard(checker, 4);
    // An empty expected list makes the check strict for these patterns: a symbol read out of them
    // turns the benchmark into an error, which then has no time and misses its target.
    passPage("a4_8bit_checker4", checker, {}, 0, 100);
    passPage("a4_8bit_checker4_passes", checker, {}, CODEONE_PASS_ALL, 100);
    Canvas dots = blank;
    benchpages::GreyRamp(dots, 250, 5);
    benchpages::DotScreen(dots, 6, 45);
    passPage("a4_8bit_dots6_passes", dots, {}, CODEONE_PASS_ALL, 100);
    Canvas stripes = blank;
    benchpages::Stripes(stripes, 8, 90);
    passPage("a4_8bit_stripes8_passes", stripes, {}, CODEONE_PASS_ALL, 100);
    Canvas slantedStripes = blank;
    benchpages::Stripes(slantedStripes, 8, 30);
    passPage("a4_8bit_stripes8_30_passes", slantedStripes, {}, CODEONE_PASS_ALL, 100);

#ifdef CODEONE_BENCH_HAVE_IO
    // The one-symbol page as the files scans and photos arrive in: a G4 fax TIFF and a JPEG.
    decoderFiles.emplace_back("tiff_g4_a4", benchfiles::TiffG4Of(one, 300));
    decoderFiles.emplace_back("jpeg_q90_a4", benchfiles::JpegOf(one, 300, 90));
    // The same symbol on a typed page: about 55 lines of text within margins of an inch,
    // clear of the symbol and its quiet zone.
    Canvas typed = one;
    // The symbol with its quiet zone of 4 modules, 24 pixels: the box starts at (376, 576), and
    // the text must stay out of it.
    const int32_t symbolBox[4] = {400 - 4 * kModule, 600 - 4 * kModule,
                                  400 + (versionC.matrix.columns + 4) * kModule,
                                  600 + (versionC.matrix.rows + 4) * kModule};
    benchpages::PaintTextLines(typed, 300, 300, kA4Width - 300, kA4Height - 300, symbolBox, 11);
    decoderFiles.emplace_back("tiff_g4_a4_text", benchfiles::TiffG4Of(typed, 300));
    for (const auto& [name, bytes] : decoderFiles) {
        if (bytes.empty()) return name + ": not encoded";
        std::vector<Expected> read;
        // Each file is loaded and read once here, so the benchmarks can leave results unchecked.
        // An encoder that returned nothing, or a symbol lost in the encoding, stops the program
        // instead of being timed.
        const int32_t status = benchfiles::DecodeAndRead(bytes, &read);
        if (status != CODEONE_STATUS_OK || read != c)
            return name + ": read status " + std::to_string(status) + ", " +
                   std::to_string(read.size()) + " symbols, not the page's";
    }
#endif
    return {};
}

// ---- Floors --------------------------------------------------------------------------------

template <int Bits>
inline uint32_t PixelValue(const uint8_t* row, int32_t x) {
    if constexpr (Bits == 1) {
        // The high bit is the leftmost pixel: x = 10 lies in byte 1, shifted down by 7 - 2 = 5.
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    } else if constexpr (Bits == 8) {
        return row[x];
    } else {
        const uint8_t* p = row + 3 * x;
        // Widened before adding, as three bytes can reach 765.
        return uint32_t{p[0]} + p[1] + p[2];
    }
}

// Every 10th column top to bottom, then every 10th row left to right, as the scan visits them.
template <int Bits>
uint32_t TouchScanLines(const Page& page) {
    // The sum may wrap; only the loads matter. On a 2480 x 3508 page this visits 248 columns and
    // 351 rows, about 1.74 million pixels, or a fifth of the page.
    uint32_t sum = 0;
    const uint8_t* bits = page.bits.data();
    // Columns are walked downwards on purpose: a step of one row a pixel misses the cache as a
    // column scan does, and that is part of the floor.
    for (int32_t x = 0; x < page.width; x += 10)
        for (int32_t y = 0; y < page.height; ++y)
            sum += PixelValue<Bits>(bits + static_cast<size_t>(y) * page.stride, x);
    for (int32_t y = 0; y < page.height; y += 10) {
        const uint8_t* row = bits + static_cast<size_t>(y) * page.stride;
        for (int32_t x = 0; x < page.width; ++x)
            sum += PixelValue<Bits>(row, x);
    }
    return sum;
}

void BM_Memcpy(benchmark::State& bench, const Page* page) {
    // Filled with ones so that its memory is already mapped; otherwise the first copies would pay
    // for page faults.
    std::vector<uint8_t> copy(page->bits.size(), 1);
    for (auto _ : bench) {
        std::memcpy(copy.data(), page->bits.data(), page->bits.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * page->bits.size()));
}

void BM_Touch(benchmark::State& bench, const Page* page) {
    for (auto _ : bench) {
        // The form is chosen once a pass over the page, outside the pixel loops, so no branch on
        // it adds to the floor.
        uint32_t sum = page->form == Form::Bits1      ? TouchScanLines<1>(*page)
                       : page->form == Form::Grey8Dib ? TouchScanLines<8>(*page)
                                                      : TouchScanLines<24>(*page);
        benchmark::DoNotOptimize(sum);
    }
}

// ---- Reads ---------------------------------------------------------------------------------

void BM_Read(benchmark::State& bench, Page* page, bool inPlace, const std::string& name) {
    // Before timing, the page is read once with the same flags and compared with its expected
    // symbols. A mismatch skips the benchmark with the reason, and the allocations counted in that
    // read go to the summary. The library may call this function several times for one name, and
    // then the entries are simply written again.
    const uint32_t flags = inPlace ? CODEONE_OPTION_IN_PLACE : 0;
    Allocations counted;
    std::string error = benchpages::CheckRead(*page, flags, &counted);
    if (!error.empty()) return bench.SkipWithError(error.c_str());
    allocations[name] = counted;
    symbolCounts[name] = static_cast<int32_t>(page->expected.size());
    for (auto _ : bench) {
        // An in-place read works in the caller's buffer, so each read must start from the
        // untouched picture. The restoring copy is kept out of the time; counted, it would add a
        // whole memcpy floor to the result.
        if (inPlace) {
            bench.PauseTiming();
            std::memcpy(page->bits.data(), page->pristine.data(), page->bits.size());
            bench.ResumeTiming();
        }
        CodeOneReadOptions options;
        int32_t status = benchpages::ReadPage(*page, flags, &options);
        benchmark::DoNotOptimize(status);
        // Inside the timing, since a host has to release the results of each read, and without it
        // the loop would pile up blocks.
        benchpages::ReleaseResults(options);
    }
    // Other benchmarks use the same page, the copying reads, the floors and the peer among them,
    // so it is handed back as it was found.
    if (inPlace) page->bits = page->pristine;
    // The counters come from the one checked read above and not from the timed loop, so counting
    // does not slow what is timed.
    bench.counters["symbols"] = static_cast<double>(page->expected.size());
    bench.counters["host_blocks"] = static_cast<double>(counted.hostBlocks);
    bench.counters["host_bytes"] = static_cast<double>(counted.hostBytes);
    bench.counters["new_calls"] = static_cast<double>(counted.newCalls);
}

// Times the peer on one of our pages. `defaults` chooses between its two entry points, and
// `expectSymbol` says whether exactly the known text or nothing at all must come back.
void BM_Peer(benchmark::State& bench, const Page* page, bool expectSymbol, bool defaults) {
    auto read = [page, defaults] {
        return defaults ? benchpeer::ReadDataMatrixDefaults(page->bits.data(), page->width,
                                                            page->height, page->stride)
                        : benchpeer::ReadDataMatrix(page->bits.data(), page->width, page->height,
                                                    page->stride);
    };
    // One read ahead of the loop proves the result; the timed reads go unchecked.
    std::vector<std::string> texts = read();
    if (expectSymbol && (texts.size() != 1 || texts[0] != peerText))
        return bench.SkipWithError("zxing-cpp did not read its Data Matrix");
    if (!expectSymbol && !texts.empty()) return bench.SkipWithError("zxing-cpp read a blank page");
    for (auto _ : bench)
        benchmark::DoNotOptimize(read());
}

#ifdef CODEONE_BENCH_HAVE_IO
// The loader alone, and the loader with a read of what it loaded.
void BM_Decode(benchmark::State& bench, const std::vector<uint8_t>* file) {
    std::string error;
    for (auto _ : bench) {
        // The result is not tested here, because BuildPages has already loaded this file once and
        // would have stopped the program.
        const bool loaded = benchfiles::Decode(*file, &error);
        benchmark::DoNotOptimize(loaded);
    }
}

void BM_DecodeRead(benchmark::State& bench, const std::vector<uint8_t>* file) {
    for (auto _ : bench) {
        // Null, as the caller has no use for the symbols; the status alone keeps the work alive.
        const int32_t status = benchfiles::DecodeAndRead(*file, nullptr);
        benchmark::DoNotOptimize(status);
    }
}
#endif

// A read of a camera frame, which may fail (the frame is timed either way); with every pass
// the symbol read is noted for the table.
void BM_CameraRead(benchmark::State& bench, benchcamera::Frame* frame, uint32_t passes) {
    // Set on each call, since the plain and the every-pass benchmark share one frame and the value
    // left by the other must not be used.
    frame->page.passes = passes;
    for (auto _ : bench) {
        CodeOneReadOptions options;
        int32_t status = benchpages::ReadPage(frame->page, 0, &options);
        // Noted inside the loop, but a map entry and a comparison weigh nothing beside a read that
        // takes up to seconds. A frame counts as read when the status is good and the symbols are
        // exactly the expected ones.
        if (passes == CODEONE_PASS_ALL)
            cameraRead[frame->name] =
                status == CODEONE_STATUS_OK && benchpages::Results(options) == frame->page.expected;
        benchmark::DoNotOptimize(status);
        benchpages::ReleaseResults(options);
    }
}

void BM_CameraPeer(benchmark::State& bench, const benchcamera::Frame* frame) {
    const Page& page = frame->peer;
    // The twin frame is read with the peer's defaults, and what it finds is not checked, just as
    // our own reads here may fail.
    for (auto _ : bench)
        benchmark::DoNotOptimize(benchpeer::ReadDataMatrixDefaults(page.bits.data(), page.width,
                                                                   page.height, page.stride));
}

// Module sampling of a located version H symbol: an in-place read of a copy leaves the
// symbol's geometry in the thread's state; sampling then runs over the untouched picture.
void BM_SampleModulesH(benchmark::State& bench, Page* page) {
    // Order matters in this setup: the read locates the symbol, the results are released, the
    // picture is restored because the in-place read may have changed it, and only then is the
    // state pointed at the picture again. It has to stay on one thread, as the state belongs to
    // the thread.
    CodeOneReadOptions options;
    int32_t status = benchpages::ReadPage(*page, CODEONE_OPTION_IN_PLACE, &options);
    benchpages::ReleaseResults(options);
    page->bits = page->pristine;
    ReaderState& state = ThreadReaderState();
    // Shows that the state holds the geometry of this symbol, and not of nothing or of another
    // version, before sampling relies on it.
    if (status != CODEONE_STATUS_OK || state.locate.versionIndex != kLastVersionIndex)
        return bench.SkipWithError("version H symbol not located");
    state.frame.imageBits = page->bits.data();
    SelectPixelFormat(state);
    std::vector<uint8_t> codewords = benchpages::HexBytes(
        benchpages::CorpusField("read_version_h.jsonl", "s085_H_text", "codewordsHex"));
    // Sampled once and compared with the corpus codewords first, so that the timed loop is known
    // to read the right modules.
    SampleModules(ViewOf(state), LocatedSymbolOf(state.locate), state.read);
    // The test for empty comes first because comparing zero bytes would succeed and hide missing
    // data.
    if (codewords.empty() ||
        std::memcmp(state.read.codewordBuffer, codewords.data(), codewords.size()))
        return bench.SkipWithError("sampled codewords differ from the symbol's");
    for (auto _ : bench) {
        SampleModules(ViewOf(state), LocatedSymbolOf(state.locate), state.read);
        benchmark::DoNotOptimize(state.read.codewordBuffer[0]);
        benchmark::ClobberMemory();
    }
}

void Configure(benchmark::internal::Benchmark* b) {
    // Wall-clock time, the one the Collector picks up.
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
    if (quick) {
        b->Iterations(1)->Repetitions(1);
    } else {
        // With aggregates only, the reporter gets no single runs, and the summary takes the entry
        // named median from the five repetitions.
        b->MinTime(0.05)->Repetitions(5)->ReportAggregatesOnly(true);
    }
}

// The same string is the benchmark's name, the key of `allocations` and `symbolCounts`, and the
// summary's lookup. The pass pages build the /copy form by hand and must keep to it.
std::string ReadName(const PageRef& ref, bool inPlace) {
    return "read/" + ref.page->name + (inPlace ? "/in_place" : "/copy");
}

// Camera frames take up to seconds a read: a few single runs each.
void ConfigureFrame(benchmark::internal::Benchmark* b) {
    // The fixed single iteration stops the library from running a slow frame again and again to
    // fill its minimum time.
    b->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1);
    if (quick) {
        b->Repetitions(1);
    } else {
        b->Repetitions(3)->ReportAggregatesOnly(true);
    }
}

// Hands the benchmarks pointers into the global containers, so BuildPages must have finished and
// nothing may be added afterwards. The names given here are the ones Summarise looks up; one
// changed on this side alone would read as 0 there.
void RegisterAll() {
    for (benchcamera::Frame& frame : cameraFrames) {
        ConfigureFrame(benchmark::RegisterBenchmark(("camera/plain/" + frame.name).c_str(),
                                                    BM_CameraRead, &frame, 0u));
        ConfigureFrame(benchmark::RegisterBenchmark(("camera/every/" + frame.name).c_str(),
                                                    BM_CameraRead, &frame,
                                                    static_cast<uint32_t>(CODEONE_PASS_ALL)));
        if (benchpeer::Available())
            ConfigureFrame(benchmark::RegisterBenchmark(("camera/peer/" + frame.name).c_str(),
                                                        BM_CameraPeer, &frame));
    }
    for (const auto& [floor, page] : floorPages) {
        Configure(benchmark::RegisterBenchmark(("floor/memcpy/" + floor).c_str(), BM_Memcpy, page));
        // Both floors run on the same page, so a read can be set against either without a
        // difference in size.
        Configure(benchmark::RegisterBenchmark(("floor/touch/" + floor).c_str(), BM_Touch, page));
    }
    for (const PageRef& ref : readPages)
        for (bool inPlace : {false, true}) {
            std::string name = ReadName(ref, inPlace);
            Configure(benchmark::RegisterBenchmark(name.c_str(), BM_Read, ref.page, inPlace, name));
        }
    for (Page* page : passPages) {
        std::string name = "read/" + page->name + "/copy";
        Configure(benchmark::RegisterBenchmark(name.c_str(), BM_Read, page, false, name));
    }
    // Without the peer its benchmarks do not exist. Their times are then 0 in the summary, and the
    // targets against it show as not met.
    if (benchpeer::Available()) {
        Configure(benchmark::RegisterBenchmark("peer/zxing/a4_8bit_peer", BM_Peer, peerPage, true,
                                               false));
        Configure(benchmark::RegisterBenchmark("peer/zxing/a4_8bit_empty", BM_Peer, emptyGreyPage,
                                               false, false));
        Configure(benchmark::RegisterBenchmark("peer/zxing_defaults/a4_8bit_empty", BM_Peer,
                                               emptyGreyPage, false, true));
        Configure(benchmark::RegisterBenchmark("peer/zxing_defaults/a4_8bit_turned45", BM_Peer,
                                               peerTurnedPage, true, true));
        Configure(benchmark::RegisterBenchmark("peer/zxing_defaults/a4_8bit_slanted", BM_Peer,
                                               peerSlantedPage, true, true));
    } else {
        std::printf("zxing-cpp (libzxing-dev) not found at build time: the peer is skipped\n");
    }
#ifdef CODEONE_BENCH_HAVE_IO
    // Each file's loader and its loader with the read, one after the other.
    for (const auto& [name, bytes] : decoderFiles) {
        // Bound by reference, so &bytes is the address of the element in decoderFiles and outlives
        // this loop.
        Configure(benchmark::RegisterBenchmark(("decode/" + name).c_str(), BM_Decode, &bytes));
        Configure(
            benchmark::RegisterBenchmark(("decode_read/" + name).c_str(), BM_DecodeRead, &bytes));
    }
#endif
    for (Page& page : pages)
        if (page.name == "small_8bit_h")
            Configure(
                benchmark::RegisterBenchmark("unit/SampleModules/H", BM_SampleModulesH, &page));
}

// ---- Summary -------------------------------------------------------------------------------

// Keeps the median (or the only run) of every benchmark, in nanoseconds.
class Collector : public benchmark::ConsoleReporter {
public:
    // Called by the library as results come in. Failed runs are left out, so their names stay
    // unknown and Get returns 0 for them. What arrives is passed on to the console reporter
    // unchanged.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The adjusted time is in the run's own unit, and the multiplier is that unit's count
            // in a second: 12.5 us gives 12.5 * 1e9 / 1e6 = 12500 ns.
            const double ns =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // The bare registered name, without the suffixes the library adds for iterations, real
            // time or the aggregate, so lookups use the names from RegisterAll.
            const std::string name = run.run_name.function_name;
            // A median always replaces what is stored, while a single run is kept only if the name
            // is still free. Mean and deviation are passed over.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") median_[name] = ns;
            } else if (!median_.count(name)) {
                median_[name] = ns;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 stands for a benchmark that was skipped, filtered out or never registered; Ratio and the
    // targets are written to take it that way.
    double Get(const std::string& name) const {
        auto it = median_.find(name);
        return it == median_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> median_;
};

struct Row {
    std::string name;
    // Ratios stay 0 where there is nothing to compare with, and the table prints them so.
    double us = 0, memcpyRatio = 0, touchRatio = 0, peerRatio = 0;
    Allocations allocations;
};

struct Target {
    std::string what;
    double value, limit;
    // Kept beside the value because not all targets are plain upper limits; the 600 dpi one has a
    // lower bound too.
    bool met;
};

// Gives 0 if either time is missing, so a benchmark that did not run can neither divide by zero
// nor look infinitely fast.
double Ratio(double a, double b) {
    return a > 0 && b > 0 ? a / b : 0;
}

// Turns the collected medians into tables, then into targets with a yes or no, and last into JSON
// if a file was named. It must run after the benchmarks, since it reads both the Collector and the
// maps that the benchmarks filled. Times are held in nanoseconds and divided by 1000 for printing.
void Summarise(const Collector& c, const std::vector<benchinterleaved::Target>& interleaved,
               const std::string& jsonFile) {
    std::vector<Row> rows;
    const double peerOne = c.Get("peer/zxing/a4_8bit_peer");
    const double peerEmpty = c.Get("peer/zxing/a4_8bit_empty");
    for (const PageRef& ref : readPages)
        for (bool inPlace : {false, true}) {
            Row row;
            row.name = ReadName(ref, inPlace);
            const double t = c.Get(row.name);
            row.us = t / 1000;
            row.memcpyRatio = Ratio(t, c.Get("floor/memcpy/" + ref.floor));
            row.touchRatio = Ratio(t, c.Get("floor/touch/" + ref.floor));
            // The peer was timed on A4 pages at 300 dpi, so the 600 dpi page and the small one get
            // no peer ratio. The rfind from position 0 is a test for the prefix.
            if (ref.page->name.rfind("a4_", 0) == 0 &&
                ref.page->name.find("600") == std::string::npos)
                row.peerRatio = Ratio(t, ref.page->expected.empty() ? peerEmpty : peerOne);
            // Creates a zero entry if the benchmark did not run, which the allocation target below
            // then counts as a miss for a copying read.
            row.allocations = allocations[row.name];
            rows.push_back(row);
        }

    std::printf("\n%-34s %10s %8s %8s %8s %7s %10s %5s\n", "read (median)", "us", "x memcpy",
                "x touch", "x peer", "blocks", "bytes", "new");
    for (const Row& r : rows)
        std::printf("%-34s %10.1f %8.2f %8.2f %8.3f %7lld %10lld %5lld\n", r.name.c_str(), r.us,
                    r.memcpyRatio, r.touchRatio, r.peerRatio,
                    static_cast<long long>(r.allocations.hostBlocks),
                    static_cast<long long>(r.allocations.hostBytes),
                    static_cast<long long>(r.allocations.newCalls));
    std::printf("%-34s %10.1f\n%-34s %10.1f\n", "peer/zxing/a4_8bit_peer (us)", peerOne / 1000,
                "peer/zxing/a4_8bit_empty (us)", peerEmpty / 1000);
    for (const auto& [floor, page] : floorPages)
        std::printf("floor %-28s memcpy %9.1f us, touch %9.1f us\n", floor.c_str(),
                    c.Get("floor/memcpy/" + floor) / 1000, c.Get("floor/touch/" + floor) / 1000);
    std::printf("%-34s %10.1f\n", "unit/SampleModules/H (us)",
                c.Get("unit/SampleModules/H") / 1000);
    if (!decoderFiles.empty()) {
        std::printf("\n%-34s %12s %14s %8s\n", "file of the one-symbol page", "decode us",
                    "decode+read us", "ratio");
    }
    // Kept until the target list exists, because the table of files is printed before it.
    std::vector<std::pair<std::string, double>> decoderRatios;
    for (const auto& [name, bytes] : decoderFiles) {
        const double decode = c.Get("decode/" + name);
        const double both = c.Get("decode_read/" + name);
        std::printf("%-34s %12.1f %14.1f %8.3f\n",
                    (name + " (" + std::to_string(bytes.size()) + " bytes)").c_str(), decode / 1000,
                    both / 1000, Ratio(both, decode));
        decoderRatios.emplace_back(name, Ratio(both, decode));
    }

    // Shorthands for the lookups below; the read times among the targets are those of copying
    // reads.
    auto read = [&](const std::string& page) { return c.Get("read/" + page + "/copy"); };
    auto touch = [&](const std::string& floor) { return c.Get("floor/touch/" + floor); };
    std::vector<Target> targets;
    auto add = [&](const std::string& what, double value, double limit) {
        // A value of 0 means that something was not measured, so it fails; without the first test
        // a missing benchmark would pass any upper limit.
        targets.push_back({what, value, limit, value > 0 && value <= limit});
    };
    add("8-bit one symbol / touch floor <= 2.0",
        Ratio(read("a4_8bit_one"), touch("a4_300dpi_8bit")), 2.0);
    add("8-bit one symbol / peer <= 0.25", Ratio(read("a4_8bit_one"), peerOne), 0.25);
    add("1-bit one symbol / peer <= 0.1", Ratio(read("a4_1bit_one"), peerOne), 0.1);
    add("1-bit one symbol / 8-bit one symbol <= 0.3",
        Ratio(read("a4_1bit_one"), read("a4_8bit_one")), 0.3);
    add("1-bit empty / 8-bit empty <= 0.3", Ratio(read("a4_1bit_empty"), read("a4_8bit_empty")),
        0.3);
    add("24-bit one symbol / touch floor <= 2.5",
        Ratio(read("a4_24bit_one"), touch("a4_300dpi_24bit")), 2.5);
    for (const char* form : {"1bit", "8bit", "24bit"})
        add(std::string(form) + " empty / touch floor <= 1.5",
            Ratio(read(std::string("a4_") + form + "_empty"),
                  touch(std::string("a4_300dpi_") + form)),
            1.5);
    // Twice the resolution is four times the pixels, so 1.0 means that the cost grows in step with
    // them: 300 us at 300 dpi and 1200 us at 600.
    const double scale = Ratio(read("a4_600dpi_8bit_one"), 4 * read("a4_8bit_one"));
    // Pushed directly because this target also fails when the value is too low, which add() would
    // accept.
    targets.push_back(
        {"600 dpi / (4 x 300 dpi) within 0.8..1.2", scale, 1.2, scale >= 0.8 && scale <= 1.2});
    const double empty = read("a4_8bit_empty");
    // One symbol costs what its page takes beyond the empty one. With empty at 1000 us and one at
    // 1100, twenty symbols may take 1000 + 20 * 100 * 1.2 = 3400 us.
    const double bound = empty + 20 * (read("a4_8bit_one") - empty) * 1.2;
    add("20 symbols / (empty + 20 x 1.2 x (one - empty)) < 1", Ratio(read("a4_8bit_twenty"), bound),
        1.0);
    for (const auto& [name, ratio] : decoderRatios)
        add(name + ": (decode + read) / decode <= 1.2", ratio, 1.2);
    // Begins as false without rows, so that an empty table does not count as a pass.
    bool clean = !rows.empty();
    for (const Row& r : rows) {
        const bool copy = r.name.find("/copy") != std::string::npos;
        // A copying read may take one block for its copy and one for each symbol's result: 21 for
        // the page of twenty, and 20 for the same page in place. A single call of operator new
        // fails the target for the whole table.
        clean = clean && r.allocations.newCalls == 0 &&
                r.allocations.hostBlocks == (copy ? 1 : 0) + symbolCounts[r.name];
    }
    // A yes or no put into the table's form: value 1 or 0 against a limit of 1.
    targets.push_back(
        {"allocations: working copy + result block only", clean ? 1.0 : 0.0, 1.0, clean});

    // The passes.
    const double peerDefaultsEmpty = c.Get("peer/zxing_defaults/a4_8bit_empty");
    const double peerDefaultsTurned = c.Get("peer/zxing_defaults/a4_8bit_turned45");
    std::printf("\n%-40s %10s %12s %8s\n", "read with passes (median)", "us", "peak bytes",
                "x page");
    double worstMemory = 0;
    for (const Page* page : passPages) {
        const std::string name = "read/" + page->name + "/copy";
        const Allocations& a = allocations[name];
        // Peak memory in units of the page's own bytes, which makes small frames and whole pages
        // comparable.
        const double memory =
            Ratio(static_cast<double>(a.peakBytes), static_cast<double>(page->bits.size()));
        // Pages read with no pass or with a single one are printed but left out, as the target
        // speaks of reads with every pass.
        if (page->passes == CODEONE_PASS_ALL) worstMemory = std::max(worstMemory, memory);
        std::printf("%-40s %10.1f %12lld %8.2f\n", page->name.c_str(), c.Get(name) / 1000,
                    static_cast<long long>(a.peakBytes), memory);
    }
    std::printf("%-40s %10.1f\n%-40s %10.1f\n%-40s %10.1f\n",
                "peer/zxing_defaults/a4_8bit_empty (us)", peerDefaultsEmpty / 1000,
                "peer/zxing_defaults/a4_8bit_turned45 (us)", peerDefaultsTurned / 1000,
                "peer/zxing_defaults/a4_8bit_slanted (us)",
                c.Get("peer/zxing_defaults/a4_8bit_slanted") / 1000);
    // The page with a limit of one symbol, not a4_8bit_one: both sides of this ratio must stop
    // after the same symbol.
    const double plainOne = read("a4_8bit_one_max1");
    add("one symbol, maxSymbols 1: every pass / none <= 1.05",
        Ratio(read("a4_8bit_one_max1_passes"), plainOne), 1.05);
    add("empty page, every pass / peer defaults <= 0.5",
        Ratio(read("a4_8bit_empty_passes"), peerDefaultsEmpty), 0.5);
    add("symbol at 45 degrees, every pass / peer defaults <= 0.25",
        Ratio(read("a4_8bit_turned45_passes"), peerDefaultsTurned), 0.25);
    add("peak host memory of a read with every pass / page bytes <= 5", worstMemory, 5.0);
    add("empty page, every pass / peer <= 0.08", Ratio(read("a4_8bit_empty_passes"), peerEmpty),
        0.08);
    add("Code One and Data Matrix, every pass / peer <= 0.2",
        Ratio(read("a4_8bit_peer_passes"), peerOne), 0.2);
    // Absolute limits in seconds, unlike the ratios around them, hence the division by 1e9. They
    // hold the reader to a bounded time on patterns that offer it false candidates all over the
    // page.
    for (const char* page : {"a4_8bit_checker4", "a4_8bit_checker4_passes", "a4_8bit_dots6_passes",
                             "a4_8bit_stripes8_passes", "a4_8bit_stripes8_30_passes"})
        add(std::string(page) + " (s) <= 0.5", read(page) / 1e9, 0.5);
    add("128 x 128 frame with a speck, every pass / the frame blank <= 2",
        Ratio(read("frame128_speck_passes"), read("frame128_blank_passes")), 2.0);
    // Goes through add() again, so the interleaved results follow the same rule for missing values
    // and land in the same table and JSON.
    for (const benchinterleaved::Target& t : interleaved)
        add(t.what, t.value, t.limit);

    // Camera frames: every pass against the plain scan of the frame and against the peer.
    if (!cameraFrames.empty()) {
        std::printf("\n%-10s %-40s %10s %10s %10s %8s %8s %5s\n", "frame", "look", "plain us",
                    "every us", "peer us", "x plain", "x peer", "read");
    }
    std::vector<double> framePeerRatios;
    double worstFrame = 0;
    int32_t framesRead = 0;
    for (const benchcamera::Frame& frame : cameraFrames) {
        const double plain = c.Get("camera/plain/" + frame.name);
        const double every = c.Get("camera/every/" + frame.name);
        const double peerFrame = c.Get("camera/peer/" + frame.name);
        // Looks the name up without inserting it; a frame whose every-pass benchmark did not run
        // counts as not read.
        const bool wasRead = cameraRead.count(frame.name) && cameraRead.at(frame.name);
        framesRead += wasRead ? 1 : 0;
        worstFrame = std::max(worstFrame, Ratio(every, plain));
        // Frames without a peer time are left out, since their zeros would pull the median down.
        if (peerFrame > 0) framePeerRatios.push_back(Ratio(every, peerFrame));
        std::printf("%-10s %-40s %10.1f %10.1f %10.1f %8.1f %8.3f %5s\n", frame.name.c_str(),
                    frame.look.c_str(), plain / 1000, every / 1000, peerFrame / 1000,
                    Ratio(every, plain), Ratio(every, peerFrame), wasRead ? "yes" : "no");
    }
    if (!cameraFrames.empty()) {
        std::printf("camera frames read with every pass: %d of %zu\n", framesRead,
                    cameraFrames.size());
        // The slowest frame decides here, while the peer target below takes the median, so one
        // hard frame cannot fail that one alone.
        add("camera frames: slowest every pass / plain scan <= 50", worstFrame, 50);
        if (!framePeerRatios.empty()) {
            // The ratios are sorted in place, as their link to the frames is no longer needed.
            // With 12 of them the median is the mean of the 6th and 7th.
            std::sort(framePeerRatios.begin(), framePeerRatios.end());
            const size_t n = framePeerRatios.size();
            const double median = n % 2 ? framePeerRatios[n / 2]
                                        : (framePeerRatios[n / 2 - 1] + framePeerRatios[n / 2]) / 2;
            add("camera frames: median every pass / peer defaults <= 0.5", median, 0.5);
        }
    }

    std::printf("\n%-56s %8s %8s  %s\n", "target", "value", "limit", "met");
    for (const Target& t : targets)
        std::printf("%-56s %8.3f %8.3f  %s\n", t.what.c_str(), t.value, t.limit,
                    t.met ? "yes" : "NO");

    // The tables are printed by now, so a file that cannot be opened costs the JSON alone and does
    // not change the exit status.
    if (jsonFile.empty()) return;
    std::FILE* out = std::fopen(jsonFile.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", jsonFile.c_str());
        return;
    }
    std::fprintf(out, "{\n  \"reads\": [\n");
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Names go out unescaped: they are put together from the literals in these benchmarks,
        // which hold no quotes or backslashes. The comma is left off after the last entry, as JSON
        // requires.
        std::fprintf(out,
                     "    {\"name\": \"%s\", \"median_us\": %.2f, \"x_memcpy\": %.3f, "
                     "\"x_touch\": %.3f, \"x_peer\": %.4f, \"host_blocks\": %lld, "
                     "\"host_bytes\": %lld, \"new_calls\": %lld}%s\n",
                     r.name.c_str(), r.us, r.memcpyRatio, r.touchRatio, r.peerRatio,
                     static_cast<long long>(r.allocations.hostBlocks),
                     static_cast<long long>(r.allocations.hostBytes),
                     static_cast<long long>(r.allocations.newCalls),
                     i + 1 < rows.size() ? "," : "");
    }
    std::fprintf(out, "  ],\n  \"peer_us\": {\"a4_8bit_peer\": %.2f, \"a4_8bit_empty\": %.2f},\n",
                 peerOne / 1000, peerEmpty / 1000);
    std::fprintf(out, "  \"floors_us\": {");
    // A map has no index to compare with its size, so a flag puts the separator before all entries
    // but the first.
    bool first = true;
    for (const auto& [floor, page] : floorPages) {
        std::fprintf(out, "%s\"%s\": {\"memcpy\": %.2f, \"touch\": %.2f}", first ? "" : ", ",
                     floor.c_str(), c.Get("floor/memcpy/" + floor) / 1000, touch(floor) / 1000);
        first = false;
    }
    std::fprintf(out, "},\n  \"targets\": [\n");
    for (size_t i = 0; i < targets.size(); ++i)
        std::fprintf(out,
                     "    {\"target\": \"%s\", \"value\": %.4f, \"limit\": %.4f, \"met\": %s}%s\n",
                     targets[i].what.c_str(), targets[i].value, targets[i].limit,
                     targets[i].met ? "true" : "false", i + 1 < targets.size() ? "," : "");
    std::fprintf(out, "  ]\n}\n");
    std::fclose(out);
}

// ---- The BMP driver (peak memory of a read of a file) ---------------------------------------

int WriteBmp(const std::string& file, Form form) {
    Canvas canvas = benchpages::BlankCanvas(kA4Width, kA4Height);
    benchpages::Paint(canvas, LoadSymbol("s025_C_text", "page_symbols.jsonl").matrix, 400, 600,
                      kModule);
    std::vector<uint8_t> bytes =
        benchpages::BmpFileOf(benchpages::MakePage("bmp", canvas, form, 300, {}));
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu bytes\n", file.c_str(), bytes.size());
    // The stream keeps an earlier failure, so this one test covers the opening as well as the
    // writing.
    return out ? 0 : 1;
}

int ReadBmp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // 54 bytes are the 14 of the file header and the 40 of the info header, the least that the
    // accesses below need.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
        std::fprintf(stderr, "%s: not a BMP file\n", file.c_str());
        return 1;
    }
    uint32_t bitsOffset = 0;
    // The pixels' offset sits at byte 10, copied out because a vector of bytes promises no type to
    // read through. It is then checked against the file's size, so the picture starts inside the
    // buffer.
    std::memcpy(&bitsOffset, &bytes[10], 4);
    if (bitsOffset >= bytes.size()) return 1;
    CodeOneImage image{};
    // Pixels and header are handed over separately, both pointing into `bytes`, which therefore
    // has to live until the read is done. The file is not copied, in keeping with a driver used to
    // watch peak memory.
    image.bits = bytes.data() + bitsOffset;
    image.xResolution = 300;
    CodeOneReadOptions options;
    TeqCodeOneReadInit(&options, sizeof options);
    options.searchMask = CODEONE_SEARCH_FINDERS;
    options.maxSymbols = 100;
    int32_t status = TeqCodeOneReadDIB(&image, &options, bytes.data() + 14);
    // The symbols are copied out before the results are released, since the options refer to them
    // until then.
    std::vector<Expected> read = benchpages::Results(options);
    benchpages::ReleaseResults(options);
    std::printf("%s: %zu bytes, status %d, %zu symbols\n", file.c_str(), bytes.size(), status,
                read.size());
    // Index 3 is printed as A, so 5 comes out as C.
    for (const Expected& e : read)
        std::printf("  version %c, %zu data bytes\n", 'A' + e.versionIndex - 3, e.data.size());
    // A page without symbols also ends with 1, which a script cannot tell from a file that was
    // refused; the line printed above shows the status.
    return status == CODEONE_STATUS_OK ? 0 : 1;
}

// Writes each frame and its peer twin as a binary PGM. It needs the full BuildPages, as the frames
// are made there from the loaded symbols, and how many there are depends on `quick`. The directory
// is not created here.
int WriteFrames(const std::string& dir) {
    std::string error = BuildPages();
    if (!error.empty()) {
        std::fprintf(stderr, "codeone-bench: %s\n", error.c_str());
        return 1;
    }
    for (const benchcamera::Frame& frame : cameraFrames)
        for (const Page* page : {&frame.page, &frame.peer}) {
            const std::string file = dir + "/" + page->name + ".pgm";
            std::ofstream out(file, std::ios::binary);
            out << "P5\n" << page->width << " " << page->height << "\n255\n";
            // Row by row, because a PGM has no padding while the page's rows are `stride` bytes
            // apart.
            for (int32_t y = 0; y < page->height; ++y)
                out.write(reinterpret_cast<const char*>(page->bits.data()) +
                              static_cast<size_t>(y) * page->stride,
                          page->width);
            if (!out) return 1;
            std::printf("%s: %s\n", file.c_str(), frame.look.c_str());
        }
    return 0;
}

}  // namespace

// Declared outside the unnamed namespace, since its definition lives in another source file and
// needs external linkage.
int WriteWebPages(const std::string& dir);  // web_pages.cpp

int main(int argc, char** argv) {
    std::string jsonFile;
    // What is left for the benchmark library, with the program's name first: the loop starts at 0,
    // and argv[0] matches none of the options.
    std::vector<char*> rest;
    // A writable array with static storage, because the library takes char* arguments and a string
    // literal does not convert to one.
    static char minTime[] = "--benchmark_min_time=0.001";
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--quick") {
            quick = true;
            rest.push_back(minTime);
        } else if (arg.rfind("--json=", 0) == 0) {
            jsonFile = arg.substr(7);
        } else if (arg.rfind("--write-bmp=", 0) == 0) {
            return WriteBmp(arg.substr(12), Form::Bits24);
        } else if (arg.rfind("--write-bmp8=", 0) == 0) {
            return WriteBmp(arg.substr(13), Form::Grey8Dib);
        } else if (arg.rfind("--read-bmp=", 0) == 0) {
            return ReadBmp(arg.substr(11));
        } else if (arg.rfind("--web-pages=", 0) == 0) {
            // Like the other modes in this loop it returns at once, so arguments after it are not
            // looked at.
            return WriteWebPages(arg.substr(12));
        } else if (arg.rfind("--interleaved", 0) == 0) {
            // The option's name has 13 characters and the equals sign is the 14th, so a number
            // starts at index 14: --interleaved=50 runs 50 rounds. No number, or one that is not
            // positive, falls back to 400.
            const int rounds = arg.size() > 14 ? std::atoi(arg.c_str() + 14) : 400;
            std::string error;
            const std::vector<benchinterleaved::Target> targets =
                benchinterleaved::Run(rounds > 0 ? rounds : 400, &error);
            if (!error.empty()) {
                std::fprintf(stderr, "codeone-bench: %s\n", error.c_str());
                return 1;
            }
            // The same rule as in the summary: a value of 0 was not measured and does not pass.
            for (const benchinterleaved::Target& t : targets)
                std::printf("%-64s %8.3f %8.3f  %s\n", t.what.c_str(), t.value, t.limit,
                            t.value > 0 && t.value <= t.limit ? "yes" : "NO");
            return 0;
        } else {
            rest.push_back(argv[i]);
        }
    }
    // A second walk, so that --quick has taken effect wherever it stands on the command line
    // before these modes build the pages.
    for (const char* arg : rest) {
        const std::string text = arg;
        if (text.rfind("--write-frames=", 0) == 0) return WriteFrames(text.substr(15));
        if (text.rfind("--write-file=", 0) != 0 && text.rfind("--write-page=", 0) != 0) continue;
        const std::size_t comma = text.find(',');
        // Both prefixes are 13 characters long. Without a comma the length is far too large, and
        // substr just takes the rest; the error set next keeps that name from being used.
        const std::string name = text.substr(13, comma - 13);
        // The pages are built only if the argument has its comma; a malformed one is reported at
        // once.
        std::string error =
            comma == std::string::npos ? text.substr(0, 12) + " wants NAME,FILE" : BuildPages();
        if (text.rfind("--write-page=", 0) == 0) {
            for (const Page& page : pages) {
                // After an error both loops pass over all entries, so control reaches the message
                // at the end.
                if (!error.empty() || page.name != name) continue;
                const std::vector<uint8_t> bytes = benchpages::BmpFileOf(page);
                std::ofstream out(text.substr(comma + 1), std::ios::binary);
                out.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()));
                std::printf("%s: %zu bytes\n", text.substr(comma + 1).c_str(), bytes.size());
                return out ? 0 : 1;
            }
        }
        // Reached by --write-page too when no page has the name. The list is empty in a build
        // without codeone_io, and the name is then reported as unknown.
        for (const auto& [file, bytes] : decoderFiles) {
            if (!error.empty() || file != name) continue;
            std::ofstream out(text.substr(comma + 1), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            std::printf("%s: %zu bytes\n", text.substr(comma + 1).c_str(), bytes.size());
            return out ? 0 : 1;
        }
        std::fprintf(stderr, "codeone-bench: %s\n",
                     error.empty() ? ("no file " + name).c_str() : error.c_str());
        return 1;
    }
    int count = static_cast<int>(rest.size());
    // Takes the options it knows out of `rest` and lowers the count. What remains beyond the
    // program's name is a mistyped option, reported before the costly building of pages.
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    std::string error = BuildPages();
    if (!error.empty()) {
        std::fprintf(stderr, "codeone-bench: %s\n", error.c_str());
        return 1;
    }
    // From here the order is fixed: the pages exist, the benchmarks take pointers to them, the run
    // fills the Collector and the maps, and the summary reads those.
    RegisterAll();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Runs after the library's benchmarks and builds pages of its own. `error` is still empty
    // here, so a text in it afterwards comes from this call. In that case the program ends with no
    // summary.
    const std::vector<benchinterleaved::Target> interleaved =
        benchinterleaved::Run(quick ? 2 : 400, &error);
    if (!error.empty()) {
        std::fprintf(stderr, "codeone-bench: %s\n", error.c_str());
        return 1;
    }
    Summarise(collector, interleaved, jsonFile);
    benchmark::Shutdown();
    return 0;
}
