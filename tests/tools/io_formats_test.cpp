// BMP of colour masks, TIFF, JPEG, GIF, WebP and PDF through codeone_io and codeone-read: the
// fixtures (made from test symbols with Debian's tools, see tests/data/io/formats/make_fixtures.sh)
// load in the form their format promises and read every page's symbol, from a file and from
// standard input; malformed files of each format are refused with their reason, by their header
// before anything of their claimed size is allocated.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace {

using namespace testfiles;
using Form = codeone::io::Image::Form;

std::string Fixture(const std::string& name) {
    return std::string(CODEONE_TOOLS_TEST_DATA) + "/formats/" + name;
}

// The symbols of the two test symbols the fixtures are made of.
const char kA[] = "A:594c3b62";            // s001: YL;b
const char kB[] = "B:681d2d1bf161ff4bca";  // z01, structured append
const char kLower[] = "A:6978646375";      // s005: ixdcu

std::string Hex(const std::vector<std::uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : data) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string SymbolsOf(const codeone::Result& result) {
    std::string text;
    for (const codeone::Symbol& symbol : result.symbols)
        text += (text.empty() ? "" : " ") + std::string(1, symbol.version) + ":" + Hex(symbol.data);
    return text;
}

// The symbols of a file's read, page by page as SymbolsOf gives a page's; a symbol whose page
// lies outside the file's count gives "page N of M".
std::vector<std::string> PagesOf(const codeone::Result& result) {
    std::vector<std::string> pages(static_cast<std::size_t>(std::max(result.pages, 0)));
    for (const codeone::Symbol& symbol : result.symbols) {
        if (symbol.page < 1 || symbol.page > result.pages) {
            pages.push_back("page " + std::to_string(symbol.page) + " of " +
                            std::to_string(result.pages));
            continue;
        }
        std::string& text = pages[static_cast<std::size_t>(symbol.page - 1)];
        text += (text.empty() ? "" : " ") + std::string(1, symbol.version) + ":" + Hex(symbol.data);
    }
    return pages;
}

struct FormatCase {
    std::string file, format;
    Form form;
    int bitsPerPixel;
    std::int32_t xDpi;               // -1: not checked (the tools' default)
    std::vector<std::string> pages;  // each page's symbols
};

const std::vector<FormatCase>& Cases() {
    static const std::vector<FormatCase> cases = {
        // 32-bit pixels with alpha and 16-bit ones, in colour masks.
        {"argb32.bmp", "bmp", Form::raw, 24, 300, {kLower}},
        {"rgb565.bmp", "bmp", Form::raw, 24, 300, {kA}},
        // Bilevel pages stay 1-bit, fax-coded or not.
        {"two_pages_g4.tif", "tiff", Form::raw, 1, 200, {kA, kB}},
        {"page_g3.tif", "tiff", Form::raw, 1, 200, {kA}},
        {"fax_standard.tif", "tiff", Form::raw, 1, 204, {kA}},  // 204 x 98 dpi
        {"grey_tiles.tif", "tiff", Form::dib, 8, -1, {kLower}},
        {"grey16.tif", "tiff", Form::dib, 8, 300, {kLower}},  // 118.11 pixels per centimetre
        {"palette.tif", "tiff", Form::raw, 24, -1, {kB}},
        {"rgb_deflate.tif", "tiff", Form::raw, 24, 300, {kA}},
        {"grey.jpg", "jpeg", Form::dib, 8, -1, {kA}},
        {"arith.jpg", "jpeg", Form::dib, 8, -1, {kA}},
        {"grey_150dpi.jpg", "jpeg", Form::dib, 8, 150, {kLower}},  // progressive
        {"cmyk.jpg", "jpeg", Form::raw, 24, -1, {kB}},
        {"two_frames.gif", "gif", Form::raw, 24, 0, {kA, kB}},
        {"lossless.webp", "webp", Form::raw, 24, 0, {kLower}},
        {"lossy.webp", "webp", Form::raw, 24, 0, {kA}},
        {"two_frames.webp", "webp", Form::raw, 24, 0, {kA, kB}},  // animated
        // Rendered at 300 dpi unless told otherwise.
        {"two_pages.pdf", "pdf", Form::dib, 8, 300, {kA, kB}},
    };
    return cases;
}

// A file of a format left out of this build: recognised, and refused with the reason by every
// way in.
void ExpectNotBuilt(const Bytes& file, const std::string& path) {
    codeone::io::Image image;
    std::string error;
    EXPECT_FALSE(codeone::io::load(file, image, error));
    EXPECT_NE(error.find(kNotBuilt), std::string::npos) << error;
    EXPECT_EQ(codeone::read(std::span<const std::uint8_t>(file)).error, error);
    EXPECT_EQ(codeone::read(std::filesystem::path(path)).error, error);
    std::string counted;
    EXPECT_EQ(codeone::io::page_count(file, counted), 0);
    EXPECT_EQ(counted, error);
}

// BMP and PNM need no library; names of no format are never read.
TEST(FormatLoaders, BmpAndPnmAreReadInEveryBuild) {
    EXPECT_TRUE(codeone::io::reads_format("bmp"));
    EXPECT_TRUE(codeone::io::reads_format("pnm"));
    for (const char* name : {"", "pgm", "TIFF", "jpg", "tif"})
        EXPECT_FALSE(codeone::io::reads_format(name)) << name;
}

TEST(FormatLoaders, EveryPageLoadsInItsFormAndReads) {
    for (const FormatCase& c : Cases()) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadAll(Fixture(c.file));
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(std::string(codeone::io::format_of(file)), c.format);
        if (!codeone::io::reads_format(c.format)) {
            ExpectNotBuilt(file, Fixture(c.file));
            continue;
        }
        std::string error;
        EXPECT_EQ(codeone::io::page_count(file, error), static_cast<std::int32_t>(c.pages.size()))
            << error;
        std::vector<std::string> read;
        ASSERT_TRUE(codeone::io::load_pages(
            file, {},
            [&](std::int32_t page, std::int32_t pages, const codeone::io::Image* image,
                const std::string& reason) {
                EXPECT_TRUE(image) << reason;
                if (!image) return true;
                EXPECT_EQ(image->page, page);
                EXPECT_EQ(image->pages, pages);
                EXPECT_EQ(image->format, c.format);
                EXPECT_EQ(image->form, c.form);
                EXPECT_EQ(image->bitsPerPixel, c.bitsPerPixel);
                EXPECT_EQ(image->bytesPerRow, (image->width * image->bitsPerPixel + 31) / 32 * 4);
                EXPECT_EQ(image->bits.size(), std::size_t(image->bytesPerRow) * image->height);
                if (c.xDpi >= 0) {
                    EXPECT_EQ(image->xDpi, c.xDpi);
                }
                codeone::Options options;
                options.maxSymbols = codeone::kEverySymbol;
                read.push_back(SymbolsOf(codeone::read(*image, options)));
                return true;
            },
            error))
            << error;
        EXPECT_EQ(read, c.pages);
        // codeone::read of the file's bytes and of its path reads every page, each symbol
        // with its page.
        codeone::Options every;
        every.maxSymbols = codeone::kEverySymbol;
        for (const codeone::Result& whole :
             {codeone::read(std::span<const std::uint8_t>(file), every),
              codeone::read(std::filesystem::path(Fixture(c.file)), every)}) {
            EXPECT_EQ(whole.status, CODEONE_STATUS_OK) << whole.error;
            EXPECT_EQ(whole.error, "");
            EXPECT_TRUE(whole.pageErrors.empty());
            EXPECT_EQ(whole.pages, static_cast<std::int32_t>(c.pages.size()));
            EXPECT_EQ(PagesOf(whole), c.pages);
        }
        // The first page through load, and any page through its number.
        codeone::io::Image image;
        ASSERT_TRUE(codeone::io::load(file, image, error)) << error;
        EXPECT_EQ(SymbolsOf(codeone::read(image)), c.pages[0]);
        codeone::io::LoadOptions last;
        last.page = static_cast<std::int32_t>(c.pages.size());
        ASSERT_TRUE(codeone::io::load(file, image, error, last)) << error;
        EXPECT_EQ(image.page, last.page);
        EXPECT_EQ(SymbolsOf(codeone::read(image)), c.pages.back());
        last.page += 1;
        codeone::io::Image untouched = image;
        EXPECT_FALSE(codeone::io::load(file, image, error, last));
        EXPECT_EQ(error, "no page " + std::to_string(last.page) + " in a file of " +
                             std::to_string(c.pages.size()) +
                             (c.pages.size() == 1 ? " page" : " pages"));
        EXPECT_EQ(image.bits, untouched.bits);
        // The memory foreseen covers the largest page and its working copy.
        codeone::io::ImageMemory memory = codeone::io::memory_to_load(file);
        EXPECT_GE(memory.bytes, 2 * image.bits.size());
    }
}

TEST(FormatLoaders, PdfPagesRenderAtTheResolutionAsked) {
    CODEONE_SKIP_UNLESS_READ("pdf");
    const Bytes file = ReadAll(Fixture("two_pages.pdf"));
    codeone::io::Image at300, at150;
    std::string error;
    ASSERT_TRUE(codeone::io::load(file, at300, error)) << error;
    codeone::io::LoadOptions options;
    options.renderXDpi = options.renderYDpi = 150;
    ASSERT_TRUE(codeone::io::load(file, at150, error, options)) << error;
    EXPECT_EQ(at150.xDpi, 150);
    EXPECT_NEAR(at300.width, 2 * at150.width, 2);
    EXPECT_NEAR(at300.height, 2 * at150.height, 2);
    EXPECT_EQ(SymbolsOf(codeone::read(at150)), kA);

    // codeone::read renders the pages at the options' resolution, as codeone-read --dpi does:
    // the boxes are those of the pages loaded so.
    codeone::Options dpi150;
    dpi150.xDpi = 150;
    const codeone::Result whole = codeone::read(std::span<const std::uint8_t>(file), dpi150);
    const codeone::Result first = codeone::read(at150, dpi150);
    ASSERT_EQ(whole.symbols.size(), 2u);
    ASSERT_EQ(first.symbols.size(), 1u);
    EXPECT_EQ(whole.symbols[0].box.width, first.symbols[0].box.width);
    EXPECT_EQ(whole.symbols[0].box.left, first.symbols[0].box.left);
    EXPECT_EQ(whole.symbols[0].page, 1);
    EXPECT_EQ(whole.symbols[1].page, 2);
}

// A read of a file of several is refused as the first of its pages' reads that is refused.
TEST(FormatLoaders, AFileOfSeveralIsRefusedAsItsFirstRefusedPage) {
    CODEONE_SKIP_UNLESS_READ("tiff");
    const Bytes file = ReadAll(Fixture("two_pages_g4.tif"));
    codeone::Options outside;
    outside.region.left = 100000;
    const codeone::Result result = codeone::read(std::span<const std::uint8_t>(file), outside);
    EXPECT_EQ(result.status, CODEONE_STATUS_BAD_REGION_LEFT);
    EXPECT_TRUE(result.symbols.empty());
    EXPECT_EQ(result.pages, 2);
}

// The fixtures through the built reader: from a path and from standard input, pages numbered
// in text and JSON.
TEST(FormatReader, PagesAreNumberedFromAFileAndFromStandardInput) {
    ScratchDir dir;
    for (const FormatCase& c : Cases()) {
        SCOPED_TRACE(c.file);
        const std::string path = Fixture(c.file);
        for (const std::string& input : {path, std::string("-")}) {
            RunResult run = RunReader(dir, {input}, input == "-" ? path : "/dev/null");
            if (!codeone::io::reads_format(c.format)) {
                // Left out of this build: an error naming the input.
                EXPECT_EQ(run.exit, 2);
                EXPECT_EQ(run.err.rfind("codeone-read: " + input + ": ", 0), 0u) << run.err;
                EXPECT_NE(run.err.find(kNotBuilt), std::string::npos) << run.err;
                continue;
            }
            EXPECT_EQ(run.exit, 0) << run.err;
            std::string expected;
            for (std::size_t page = 0; page < c.pages.size(); ++page) {
                const std::string label =
                    c.pages.size() > 1 ? input + "[" + std::to_string(page + 1) + "]" : input;
                // The version B symbol is part 2 of a Structured Append sequence of 3.
                expected += label + ": CodeOne-" + c.pages[page].substr(0, 1) +
                            (c.pages[page][0] == 'B' ? " [2/3]" : "") + ": ";
                expected += c.pages[page][0] == 'B'   ? "h\\x1D-\\x1B\\xF1a\\xFFK\\xCA"
                            : c.pages[page] == kLower ? "ixdcu"
                                                      : "YL;b";
                expected += "\n";
            }
            EXPECT_EQ(run.out, expected);
            run = RunReader(dir, {"--json", input}, input == "-" ? path : "/dev/null");
            std::vector<std::string> lines = Lines(run.out);
            ASSERT_EQ(lines.size(), c.pages.size()) << run.out;
            for (std::size_t page = 0; page < lines.size(); ++page) {
                nlohmann::json line = nlohmann::json::parse(lines[page]);
                EXPECT_EQ(line["file"], input);
                EXPECT_EQ(line.contains("page"), c.pages.size() > 1);
                if (c.pages.size() > 1) {
                    EXPECT_EQ(line["page"], page + 1);
                }
                EXPECT_EQ(line["status"], 0);
                EXPECT_EQ(line["symbols"][0]["dataHex"], c.pages[page].substr(2));
            }
        }
    }
}

// A little-endian TIFF of one page whose tags are given, with `data` as its only strip.
Bytes TiffWith(std::uint32_t width, std::uint32_t height, std::uint16_t bits,
               std::uint16_t compression, std::uint16_t photometric, const Bytes& data,
               std::uint32_t nextPage = 0) {
    Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3},
                                     {273, 4}, {277, 3}, {278, 4}, {279, 4}};
    const std::uint32_t ifdBytes = 2 + 9 * 12 + 4;
    const std::uint32_t dataAt = 8 + ifdBytes;
    const std::uint32_t values[] = {
        width,       height,      bits,
        compression, photometric, dataAt,
        1,           height,      static_cast<std::uint32_t>(data.size())};
    f.resize(8 + ifdBytes, 0);
    PutLe(f, 8, 9, 2);
    for (int i = 0; i < 9; ++i) {
        const std::size_t at = 10 + 12 * std::size_t(i);
        PutLe(f, at, tags[i][0], 2);
        PutLe(f, at + 2, tags[i][1], 2);
        PutLe(f, at + 4, 1, 4);
        PutLe(f, at + 8, values[i], tags[i][1] == 3 ? 2 : 4);
    }
    PutLe(f, 10 + 9 * 12, nextPage, 4);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// A PDF of pages of the given sides in points, its page tree claiming `claimed` pages.
Bytes PdfWith(const std::vector<std::pair<int, int>>& sides, int claimed) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (const auto& [w, h] : sides) {
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                          std::to_string(h) + "] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(claimed) + " >>";
    std::string text = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = text.size();
    text += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        text += entry;
    }
    text += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Bytes(text.begin(), text.end());
}

Bytes Cut(const Bytes& file, std::size_t length) {
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
}

// The offset of a JPEG's frame header (baseline, progressive or arithmetic-coded).
std::size_t FrameHeader(const Bytes& jpeg) {
    for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF &&
            (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2 || jpeg[at + 1] == 0xC9))
            return at;
    }
    return 0;
}

Bytes JpegClaiming(const std::string& fixture, std::uint16_t width, std::uint16_t height) {
    Bytes f = ReadAll(Fixture(fixture));
    const std::size_t at = FrameHeader(f);
    f[at + 5] = static_cast<std::uint8_t>(height >> 8);
    f[at + 6] = static_cast<std::uint8_t>(height);
    f[at + 7] = static_cast<std::uint8_t>(width >> 8);
    f[at + 8] = static_cast<std::uint8_t>(width);
    return f;
}

// The lossy WebP fixture claiming other sides (its frame header's 14-bit fields), cut to its
// first `length` bytes.
Bytes WebpClaiming(std::uint16_t width, std::uint16_t height, std::size_t length) {
    Bytes f = ReadAll(Fixture("lossy.webp"));
    PutLe(f, 26, width, 2);
    PutLe(f, 28, height, 2);
    return Cut(f, length);
}

// The two-frame GIF fixture with its second frame claiming other sides (its image descriptor's),
// found by walking the file's blocks.
Bytes GifSecondFrameClaiming(std::uint16_t width, std::uint16_t height) {
    Bytes f = ReadAll(Fixture("two_frames.gif"));
    auto table = [](std::uint8_t flags) {
        return (flags & 0x80) ? std::size_t{3} << ((flags & 7) + 1) : 0;
    };
    auto skipSubBlocks = [&f](std::size_t at) {
        while (at < f.size() && f[at] != 0)
            at += std::size_t{f[at]} + 1;
        return at + 1;
    };
    std::size_t at = 13 + table(f[10]);
    int frames = 0;
    while (at < f.size() && f[at] != 0x3B) {
        if (f[at] == 0x21) {
            at = skipSubBlocks(at + 2);
            continue;
        }
        EXPECT_EQ(f[at], 0x2C);
        if (++frames == 2) {
            PutLe(f, at + 5, width, 2);
            PutLe(f, at + 7, height, 2);
            return f;
        }
        at = skipSubBlocks(at + 10 + table(f[at + 9]) + 1);
    }
    ADD_FAILURE() << "no second frame";
    return f;
}

Bytes GifClaiming(std::uint16_t width, std::uint16_t height) {
    Bytes f = ReadAll(Fixture("two_frames.gif"));
    PutLe(f, 6, width, 2);
    PutLe(f, 8, height, 2);
    return f;
}

struct Malformed {
    std::string name;
    Bytes file;
    // What load (the first page) or, for a file whose first page loads, a later page says.
    std::string reason;
    // That reason, or in a build without the file's format, why it is not read.
    std::string Reason() const { return ReadsFormatOf(file) ? reason : kNotBuilt; }
};

std::vector<Malformed> MalformedFiles() {
    const Bytes g4 = ReadAll(Fixture("two_pages_g4.tif"));
    const Bytes gif = ReadAll(Fixture("two_frames.gif"));
    const Bytes jpeg = ReadAll(Fixture("grey.jpg"));
    const Bytes arith = ReadAll(Fixture("arith.jpg"));
    const Bytes webp = ReadAll(Fixture("lossy.webp"));
    const Bytes pdf = ReadAll(Fixture("two_pages.pdf"));
    // A compressed page of 20000 x 20000 pixels in 10 bytes: no compression expands so far.
    const std::string tenBytes =
        "TIFF claims 20000 x 20000 pixels, more than its 10 bytes of compressed image data can "
        "hold";
    return {
        // TIFF.
        {"TIFF: header only", Cut(g4, 8), "TIFF"},
        {"TIFF: claims 100000 x 100000", TiffWith(100000, 100000, 1, 4, 0, Bytes(10, 0)),
         "image of 100000 x 100000 pixels is too large (at most 30000 on a side)"},
        {"TIFF: G4 claims 20000 x 20000 from 10 bytes",
         TiffWith(20000, 20000, 1, 4, 0, Bytes(10, 0)), tenBytes},
        {"TIFF: deflate claims 20000 x 20000 from 10 bytes",
         TiffWith(20000, 20000, 8, 8, 1, Bytes(10, 0)), tenBytes},
        {"TIFF: zstd claims 20000 x 20000 from 10 bytes",
         TiffWith(20000, 20000, 8, 50000, 1, Bytes(10, 0)), tenBytes},
        {"TIFF: LZMA claims 20000 x 20000 from 10 bytes",
         TiffWith(20000, 20000, 8, 34925, 1, Bytes(10, 0)), tenBytes},
        {"TIFF: strip shorter than its rows", TiffWith(64, 64, 8, 1, 1, Bytes(100, 0)),
         "truncated TIFF image data (4096 bytes claimed, 100 present)"},
        {"TIFF: strip beyond the end of the file",
         [] {
             Bytes f = TiffWith(64, 64, 8, 1, 1, Bytes(4096, 0));
             f.resize(f.size() - 4000);
             return f;
         }(),
         "truncated TIFF image data (4096 bytes claimed, 96 present)"},
        // JPEG: sides are 16 bits.
        {"JPEG: cut in half", Cut(jpeg, jpeg.size() / 2), "truncated JPEG data"},
        {"JPEG: cut in its header", Cut(jpeg, 40), "bad JPEG"},
        {"JPEG: claims 65000 x 65000", JpegClaiming("grey.jpg", 65000, 65000),
         "image of 65000 x 65000 pixels is too large (at most 30000 on a side)"},
        {"JPEG: claims 20000 x 20000", JpegClaiming("grey.jpg", 20000, 20000),
         "JPEG claims 20000 x 20000 pixels, more than its " + std::to_string(jpeg.size()) +
             " bytes can hold"},
        // The claim below is within what the data could hold; the data ends (at the end
        // marker) before the rows do. (Arithmetic-coded data may end so: the decoder supplies
        // the zero bytes its encoder leaves out.)
        {"JPEG: data ends before its rows", JpegClaiming("grey.jpg", 1000, 1000),
         "truncated JPEG data"},
        {"JPEG: arithmetic-coded, cut in half", Cut(arith, arith.size() / 2),
         "truncated JPEG data"},
        // GIF: sides are 16 bits.
        {"GIF: header only", Cut(gif, 13), "bad GIF"},
        {"GIF: claims 65535 x 65535", GifClaiming(65535, 65535),
         "image of 65535 x 65535 pixels is too large (at most 30000 on a side)"},
        {"GIF: cut in its first frame", Cut(gif, gif.size() / 3), "bad GIF"},
        // A frame of the screen's size from two bytes of codes: refused before the canvas (the
        // screen's 0.9 GB) is made.
        {"GIF: a frame claims 18000 x 18000 from 2 bytes",
         Bytes{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x50, 0x46, 0x50, 0x46, 0x80, 0x00,
               0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x2c, 0x00, 0x00, 0x00, 0x00,
               0x50, 0x46, 0x50, 0x46, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b},
         "GIF claims 18000 x 18000 pixels in frame 1, more than its 2 bytes of image data can "
         "hold"},
        // WebP.
        {"WebP: cut in half", Cut(webp, webp.size() / 2), "WebP image data cannot be decoded"},
        {"WebP: header only", Cut(webp, 20), "bad WebP header"},
        // Refused by the decoder before the claim's pixels are had: in little memory, rows of
        // the claimed size made first could not be had at all.
        {"WebP: claims 16383 x 16383 in 64 bytes", WebpClaiming(16383, 16383, 64),
         "WebP image data cannot be decoded"},
        // PDF.
        {"PDF: cut to its first object", Cut(pdf, 200), "bad PDF"},
        {"PDF: a page of 100000 x 100000 pixels at 300 dpi", PdfWith({{24000, 24000}}, 1),
         "image of 100000 x 100000 pixels is too large (at most 30000 on a side)"},
    };
}

TEST(FormatLoaders, MalformedFilesAreRefusedWithTheirReason) {
    for (const Malformed& m : MalformedFiles()) {
        SCOPED_TRACE(m.name);
        codeone::io::Image image;
        image.format = "earlier";
        std::string error;
        EXPECT_FALSE(codeone::io::load(m.file, image, error));
        EXPECT_NE(error.find(m.Reason()), std::string::npos) << error;
        EXPECT_EQ(image.format, "earlier");
        codeone::Result result = codeone::read(std::span<const std::uint8_t>(m.file));
        EXPECT_EQ(result.status, codeone::kNotLoaded);
        EXPECT_EQ(result.error, error);
    }
}

// Pages beyond the file: the pages before them still read.
TEST(FormatLoaders, PagesBeyondTheFileFailAlone) {
    struct Case {
        std::string name;
        Bytes file;
        std::vector<std::string> pages;  // symbols, or "error: REASON" (its start)
    };
    Bytes gif = ReadAll(Fixture("two_frames.gif"));
    const Case cases[] = {
        {"GIF: cut in its second frame", Cut(gif, gif.size() - 200), {kA, "error: bad GIF"}},
        {"GIF: second frame claims 18000 x 18000",
         GifSecondFrameClaiming(18000, 18000),
         {kA, "error: GIF claims 18000 x 18000 pixels in frame 2, more than its"}},
        {"TIFF: next page beyond the file",
         TiffWith(8, 8, 8, 1, 1, Bytes(64, 255), 1000000),
         {"", "error: TIFF page 2 lies beyond the end of the file"}},
        {"PDF: page tree claims three pages, has one",
         PdfWith({{72, 72}}, 3),
         {"", "error: PDF page 2 cannot be read", "error: PDF page 3 cannot be read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pages;
        std::string error;
        if (!ReadsFormatOf(c.file)) {
            EXPECT_FALSE(codeone::io::load_pages(
                c.file, {},
                [](std::int32_t, std::int32_t, const codeone::io::Image*, const std::string&) {
                    return true;
                },
                error));
            EXPECT_NE(error.find(kNotBuilt), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(codeone::io::load_pages(
            c.file, {},
            [&](std::int32_t, std::int32_t, const codeone::io::Image* image,
                const std::string& reason) {
                pages.push_back(image ? SymbolsOf(codeone::read(*image)) : "error: " + reason);
                return true;
            },
            error))
            << error;
        ASSERT_EQ(pages.size(), c.pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(pages[i].rfind(c.pages[i], 0), 0u) << pages[i];

        // codeone::read of the file keeps the symbols of the pages that load, lists those that
        // do not and fails with the first one, as codeone-read does.
        const codeone::Result result = codeone::read(std::span<const std::uint8_t>(c.file));
        EXPECT_EQ(result.status, codeone::kNotLoaded);
        EXPECT_EQ(result.pages, static_cast<std::int32_t>(c.pages.size()));
        std::vector<std::string> expected, failed;
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            const bool fails = pages[i].rfind("error: ", 0) == 0;
            expected.push_back(fails ? "" : pages[i]);
            if (fails) failed.push_back(std::to_string(i + 1) + ": " + pages[i].substr(7));
        }
        EXPECT_EQ(PagesOf(result), expected);
        std::vector<std::string> listed;
        for (const codeone::PageError& page : result.pageErrors)
            listed.push_back(std::to_string(page.page) + ": " + page.error);
        EXPECT_EQ(listed, failed);
        ASSERT_FALSE(failed.empty());
        EXPECT_EQ(result.error, "page " + failed[0]);
    }
}

// The reader names the file, exits with 2, and refuses within little memory: the claims are
// refused from the header, before anything of their size is allocated.
TEST(FormatReader, MalformedFilesExitWithTwoWithinLittleMemory) {
    ScratchDir dir;
    RunSetup small;
    small.addressSpaceKb = 600 * 1024;
    int n = 0;
    for (const Malformed& m : MalformedFiles()) {
        const std::string file = dir.Write("bad" + std::to_string(n++), m.file);
        RunResult run = RunReader(dir, {"--jobs", "1", file}, small);
        EXPECT_EQ(run.exit, 2) << m.name;
        EXPECT_EQ(run.err.rfind("codeone-read: " + file, 0), 0u) << m.name << ": " << run.err;
        EXPECT_NE(run.err.find(m.Reason()), std::string::npos) << m.name << ": " << run.err;
    }
    // A WebP claiming the largest sides its header can give: the memory foreseen from the
    // header is refused by the limit before decoding.
    CODEONE_SKIP_UNLESS_READ("webp");
    Bytes webp = ReadAll(Fixture("lossless.webp"));
    // VP8L: 14 bits of width - 1, then 14 of height - 1, after the signature byte 0x2F.
    std::size_t at = 20;
    ASSERT_EQ(webp[at], 0x2F);
    const std::uint32_t sides = 0x3FFFu | (0x3FFFu << 14);
    const std::uint32_t old = webp[at + 1] | (webp[at + 2] << 8) | (webp[at + 3] << 16) |
                              (std::uint32_t{webp[at + 4]} << 24);
    const std::uint32_t patched = (old & ~0x0FFFFFFFu) | sides;
    for (int i = 0; i < 4; ++i)
        webp[at + 1 + i] = static_cast<std::uint8_t>(patched >> (8 * i));
    codeone::io::ImageMemory memory = codeone::io::memory_to_load(webp);
    EXPECT_EQ(memory.width, 16384);
    EXPECT_GE(memory.bytes, 2ull * 16384 * 16384 * 3);
    const std::string file = dir.Write("huge.webp", webp);
    RunResult run = RunReader(dir, {"--memory-limit", "256M", file}, small);
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("bytes of memory, more than the memory limit"), std::string::npos)
        << run.err;
}

}  // namespace
