// The image loaders: every file form gives back the picture it was made from, in the form the
// library reads; every bad file is refused with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>
#if CODEONE_TEST_WITH_WEBP
#include <webp/encode.h>
#endif

#include <fstream>
#include <thread>

#include "annotate.h"
#include "fixtures.h"
#include "test_files.h"

namespace {

using namespace testfiles;
using LoadedImage = codeone::io::Image;

// A failed load is only recorded, because the fatal ASSERT macros cannot be used in a function
// that returns a value. The caller then goes on with whatever the image holds, so one bad load can
// bring further failures after it, and the first one tells the cause.
LoadedImage MustLoad(const Bytes& file) {
    LoadedImage image;
    std::string error;
    EXPECT_TRUE(codeone::io::load(file, image, error)) << error;
    return image;
}

// The opposite of MustLoad: the load has to fail, and its message is handed back for the caller to
// search. A load that succeeds is recorded here as a failure.
std::string Refusal(const Bytes& file) {
    LoadedImage image;
    std::string error;
    EXPECT_FALSE(codeone::io::load(file, image, error));
    return error;
}

// The library takes the loaded image: a blank search ends in 48, not in a format status.
void ExpectLibraryTakes(const LoadedImage& image) {
    codeone::Result result = codeone::read(image, codeone::Options{});
    // Not found means that the search ran over the image to its end. The loader tests share this
    // helper, so the message names the format and depth of the image that failed.
    EXPECT_EQ(result.status, CODEONE_STATUS_NOT_FOUND) << image.format << " " << image.bitsPerPixel;
    EXPECT_TRUE(result.symbols.empty());
}

struct BmpCase {
    const char* name;
    int bitsPerPixel;
    // 12 is the core header, whose palette entries take 3 bytes; the longer headers, 40 and 124,
    // have entries of 4 bytes.
    std::uint32_t headerSize;
    bool topDown;
    // 0 stands for a full palette, two to the power of the bit count; another value shortens the
    // palette in the file to that many entries.
    std::uint32_t usedColours;
};

TEST(BmpLoader, EveryFormGivesItsPicture) {
    const BmpCase cases[] = {
        {"1 bit", 1, 40, false, 0},
        {"1 bit top-down", 1, 40, true, 0},
        {"1 bit core", 1, 12, false, 0},
        {"4 bits", 4, 40, false, 0},
        {"4 bits short palette", 4, 40, false, 5},
        {"4 bits core", 4, 12, false, 0},
        {"8 bits", 8, 40, false, 0},
        {"8 bits top-down", 8, 40, true, 0},
        {"8 bits short palette", 8, 40, true, 20},
        {"8 bits core", 8, 12, false, 0},
        {"8 bits V5 header", 8, 124, false, 0},
        {"24 bits", 24, 40, false, 0},
        {"24 bits top-down", 24, 40, true, 0},
        {"24 bits core", 24, 12, false, 0},
    };
    for (const BmpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Odd widths leave padding in every row; short palettes use only their first colours.
        std::uint32_t colours = c.bitsPerPixel == 24 ? 40
                                : c.usedColours      ? c.usedColours
                                                     : 1u << c.bitsPerPixel;
        // A row of 13 pixels takes 2, 7, 13 or 39 bytes at 1, 4, 8 or 24 bits and is padded to 4,
        // 8, 16 or 40, so a loader that forgets the padding shears the picture. The colour count
        // keeps the indexes within the palette: 5 for the short 4-bit one, 256 for a full 8-bit
        // one.
        Picture picture = MakePicture(13, 7, colours);
        LoadedImage image = MustLoad(
            MakeBmp(picture, BmpForm{c.bitsPerPixel, c.headerSize, c.topDown, c.usedColours, 0}));
        // A BMP stays a dib at each of these depths, 1 and 24 bits included, where PNM and PNG
        // files of such pixels can load as raw.
        EXPECT_EQ(image.form, LoadedImage::Form::dib);
        EXPECT_EQ(image.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(image.width, 13);
        EXPECT_EQ(image.height, 7);
        // The loader keeps the file's row order and only flags it. The colours compared next are
        // the same for both orders, so render_rgb has to follow this flag.
        EXPECT_EQ(image.topDown, c.topDown);
        EXPECT_EQ(render_rgb(image), picture.Colours());
        // The header handed on is the 12- or 40-byte one with the full palette.
        std::size_t header = c.headerSize == 12 ? 12 : 40, entry = c.headerSize == 12 ? 3 : 4;
        // For 8 bits this makes an info of 40 + 256 * 4 = 1064 bytes, for the 4-bit core form 12 +
        // 16 * 3 = 60, and for 24 bits the header alone.
        std::size_t full = c.bitsPerPixel <= 8 ? std::size_t{1} << c.bitsPerPixel : 0;
        ASSERT_EQ(image.info.size(), header + full * entry);
        // The header's size is its first field, little-endian, and both 12 and 40 fit in the low
        // byte. The 124-byte header must therefore arrive cut down to 40, with its size field
        // changed to match.
        EXPECT_EQ(image.info[0], header);
        // Runs only for the short palettes: with 5 of 16 colours used, entries 5 to 15 must have
        // been added. It looks at the first byte of each added entry. For 24 bits full is 0, so
        // the loop ends at once.
        for (std::size_t i = colours; i < full; ++i) {
            EXPECT_EQ(image.info[header + i * entry], 0) << "padding entry " << i;
        }
        ExpectLibraryTakes(image);
    }
}

// 16 and 32-bit pixels, uncompressed and in colour masks (with alpha too), after headers of
// 40, 108 and 124 bytes: each channel as its mask holds it, widened to 8 bits, alpha laid on
// white; the image is raw 24-bit, top row first.
TEST(BmpLoader, SixteenAndThirtyTwoBitPixelsGiveThePictureThroughTheirMasks) {
    const std::vector<std::uint8_t> alphas = {255, 0, 128, 30,  200, 255, 77,  1,
                                              255, 9, 255, 140, 60,  255, 250, 100};
    const std::vector<std::uint8_t> noAlpha(16, 0);
    struct Case {
        const char* name;
        BmpForm form;
    } cases[] = {
        {"16 bits 5-5-5", {16, 40, false, 0, 2835, 0, {}, {}}},
        {"16 bits 5-5-5 top-down, V5 header", {16, 124, true, 0, 0, 0, {}, {}}},
        {"16 bits 5-6-5 masks", {16, 40, false, 0, 0, 3, {0xF800, 0x07E0, 0x001F, 0}, {}}},
        {"16 bits 5-6-5 masks, V5 header", {16, 124, false, 0, 0, 3, {0xF800, 0x7E0, 0x1F, 0}, {}}},
        {"16 bits 4-4-4-4 masks with alpha",
         {16, 40, false, 0, 0, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, alphas}},
        {"16 bits 1-5-5-5, V4 header",
         {16, 108, true, 0, 0, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, alphas}},
        {"32 bits", {32, 40, false, 0, 0, 0, {}, {}}},
        {"32 bits, alpha bits not used", {32, 124, false, 0, 0, 0, {}, alphas}},
        {"32 bits masks", {32, 40, true, 0, 0, 3, {0xFF0000, 0xFF00, 0xFF, 0}, {}}},
        {"32 bits masks with alpha, V5 header (as ImageMagick writes)",
         {32, 124, false, 0, 0, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, alphas}},
        {"32 bits red in the low byte, V4 header",
         {32, 108, false, 0, 0, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, alphas}},
        {"32 bits 10-10-10", {32, 40, false, 0, 0, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0}, {}}},
        {"32 bits alpha 0 everywhere: opaque",
         {32, 124, false, 0, 0, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, noAlpha}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = MakePicture(13, 7, 16);
        const Bytes file = MakeBmp(picture, c.form);
        LoadedImage image = MustLoad(file);
        EXPECT_EQ(image.format, "bmp");
        EXPECT_EQ(image.form, LoadedImage::Form::raw);
        EXPECT_EQ(image.bitsPerPixel, 24);
        EXPECT_EQ(image.width, 13);
        EXPECT_EQ(image.height, 7);
        EXPECT_EQ(image.xDpi, c.form.pixelsPerMetre ? 72 : 0);
        const std::array<std::uint32_t, 4> masks = BmpMasks(c.form);
        const bool alpha = masks[3] != 0 && c.form.alphas != noAlpha;
        std::vector<Rgb> expected;
        for (std::uint32_t index : picture.index) {
            const Rgb colour = picture.palette[index];
            const std::uint8_t a = alpha ? FromMask(c.form.alphas[index], masks[3]) : 255;
            expected.push_back(Rgb{OnWhite(FromMask(colour.r, masks[0]), a),
                                   OnWhite(FromMask(colour.g, masks[1]), a),
                                   OnWhite(FromMask(colour.b, masks[2]), a)});
        }
        EXPECT_EQ(render_rgb(image), expected);
        // Not read where it lies, and foreseen as the 24-bit image and its copy.
        EXPECT_FALSE(codeone::io::reads_in_place(file));
        EXPECT_GE(codeone::io::memory_to_load(file).bytes, 2 * image.bits.size());
        ExpectLibraryTakes(image);
        EXPECT_EQ(codeone::read(std::span<const std::uint8_t>(file)).status,
                  CODEONE_STATUS_NOT_FOUND);
    }
}

TEST(BmpLoader, ResolutionFromPixelsPerMetre) {
    Picture picture = MakePicture(8, 8, 2);
    // Dots per inch are pixels per metre times 0.0254, rounded: 11811 gives 299.9994 and must
    // become 300, which plain truncation would make 299. 3780 gives 96.012 and 2835 gives 72.009.
    // A 0 in the file stays 0, no resolution known.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {11811, 300}, {3780, 96}, {2835, 72}, {0, 0}};
    for (auto [perMetre, dpi] : cases) {
        LoadedImage image = MustLoad(MakeBmp(picture, BmpForm{1, 40, false, 0, perMetre}));
        EXPECT_EQ(image.xDpi, dpi) << perMetre;
        EXPECT_EQ(image.yDpi, dpi) << perMetre;
    }
}

// Bytes of a valid 8-bit BMP changed by `change`.
Bytes Spoiled(void (*change)(Bytes&), int bitsPerPixel = 8) {
    // The valid file has a 14-byte file header, a 40-byte info header and then the palette, so at
    // 8 bits the pixels begin at 14 + 40 + 1024 = 1078. The offsets patched by the cases count
    // from the start of the file: 10 is the offset of the bits, 14 the header size, 18 the width,
    // 22 the height, 26 the planes, 28 the bit count, 30 the compression and 46 the palette count.
    Bytes file = MakeBmp(MakePicture(13, 7, bitsPerPixel == 24 ? 4 : 1u << bitsPerPixel),
                         BmpForm{bitsPerPixel, 40, false, 0, 0});
    // The change is a plain function pointer, so the lambdas in the table can capture nothing;
    // whatever they patch has to be written as constants.
    change(file);
    return file;
}

TEST(BmpLoader, BadFilesAreRefusedWithTheirReason) {
    struct Bad {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"wrong magic", Spoiled([](Bytes& f) { f[1] = 'X'; }),
         "not a BMP, PNM, PNG, TIFF, JPEG, GIF, WebP or PDF"},
        {"truncated file header", Spoiled([](Bytes& f) { f.resize(16); }), "truncated BMP header"},
        {"truncated info header", Spoiled([](Bytes& f) { f.resize(30); }), "truncated BMP header"},
        {"unknown header size", Spoiled([](Bytes& f) { PutLe(f, 14, 64, 4); }), "header of 64"},
        {"truncated bits", Spoiled([](Bytes& f) { f.pop_back(); }), "truncated BMP bits"},
        {"bits offset beyond the file", Spoiled([](Bytes& f) { PutLe(f, 10, 1 << 30, 4); }),
         "truncated BMP bits"},
        {"bits offset inside the header", Spoiled([](Bytes& f) { PutLe(f, 10, 20, 4); }),
         "offset inside"},
        {"palette beyond the file", Spoiled([](Bytes& f) { f.resize(14 + 40 + 100 * 4); }),
         "palette of 256 colours beyond the end"},
        {"palette count above the bit count", Spoiled([](Bytes& f) { PutLe(f, 46, 3, 4); }, 1),
         "palette of 3 colours for a 1-bit"},
        {"huge width", Spoiled([](Bytes& f) { PutLe(f, 18, 40000, 4); }), "too large"},
        {"huge height", Spoiled([](Bytes& f) { PutLe(f, 22, 0xFFFF0000u, 4); }), "too large"},
        {"lowest height", Spoiled([](Bytes& f) { PutLe(f, 22, 0x80000000u, 4); }), "too large"},
        {"zero width", Spoiled([](Bytes& f) { PutLe(f, 18, 0, 4); }), "without pixels"},
        {"negative width", Spoiled([](Bytes& f) { PutLe(f, 18, 0xFFFFFFF0u, 4); }),
         "without pixels"},
        {"compressed", Spoiled([](Bytes& f) { PutLe(f, 30, 1, 4); }), "compressed"},
        // Rows of 16 and 32-bit pixels are longer than the 8-bit file's.
        {"16 bits", Spoiled([](Bytes& f) { PutLe(f, 28, 16, 2); }),
         "truncated BMP bits (196 bytes claimed, 112 present)"},
        {"32 bits", Spoiled([](Bytes& f) { PutLe(f, 28, 32, 2); }),
         "truncated BMP bits (364 bytes claimed, 112 present)"},
        {"2 bits", Spoiled([](Bytes& f) { PutLe(f, 28, 2, 2); }), "2-bit BMP not supported"},
        {"64 bits", Spoiled([](Bytes& f) { PutLe(f, 28, 64, 2); }), "64-bit BMP not supported"},
        {"colour masks of 24 bits", Spoiled([](Bytes& f) { PutLe(f, 30, 3, 4); }, 24),
         "compressed BMP not supported"},
        {"colour mask of two runs",
         MakeBmp(MakePicture(13, 7, 4), BmpForm{16, 40, false, 0, 0, 3, {0xF0F, 0xF0, 0, 0}, {}}),
         "BMP colour mask 0x00000F0F not usable"},
        {"colour mask above 16 bits",
         MakeBmp(MakePicture(13, 7, 4),
                 BmpForm{16, 124, false, 0, 0, 3, {0x1F0000, 0x7E0, 0x1F, 0}, {}}),
         "BMP colour mask 0x001F0000 not usable"},
        {"colour masks beyond the file",
         [] {
             Bytes f = MakeBmp(MakePicture(13, 7, 4),
                               BmpForm{32, 40, false, 0, 0, 3, {0xFF0000, 0xFF00, 0xFF, 0}, {}});
             f.resize(14 + 40 + 6);
             return f;
         }(),
         "truncated BMP header"},
        {"two planes", Spoiled([](Bytes& f) { PutLe(f, 26, 2, 2); }), "2 planes"},
        {"zero-size file", Bytes{}, "empty file"},
    };
    for (const Bad& c : cases) {
        EXPECT_NE(Refusal(c.file).find(c.reason), std::string::npos)
            << c.name << ": " << Refusal(c.file);
    }
}

TEST(PnmLoader, EveryKindGivesItsPicture) {
    Picture mono = MakePicture(19, 5, 2);
    // The grey kinds hold one sample per pixel, so the colours are made grey first; otherwise the
    // loaded picture could not equal its source.
    Picture grey = Greyed(MakePicture(19, 5, 9));
    Picture colour = MakePicture(19, 5, 9);
    struct PnmCase {
        // The digit after the P: 1 to 3 are written as text, 4 to 6 as binary, for bitmap, grey
        // and colour in turn.
        int kind;
        // Samples take two bytes in the binary kinds once this is above 255. The loaded samples
        // have 8 bits in any case, so they must be scaled: 1000 and 4000 are no power of two less
        // one, and a mere shift would give wrong colours.
        std::uint32_t maxval;
        // Refers to the pictures above, which must outlive the table.
        const Picture& picture;
        LoadedImage::Form form;
        int bitsPerPixel;
    } cases[] = {
        {1, 1, mono, LoadedImage::Form::raw, 1},
        {4, 1, mono, LoadedImage::Form::raw, 1},
        {2, 255, grey, LoadedImage::Form::dib, 8},
        {5, 255, grey, LoadedImage::Form::dib, 8},
        {5, 65535, grey, LoadedImage::Form::dib, 8},
        {2, 1000, grey, LoadedImage::Form::dib, 8},
        {3, 255, colour, LoadedImage::Form::raw, 24},
        {6, 255, colour, LoadedImage::Form::raw, 24},
        {6, 65535, colour, LoadedImage::Form::raw, 24},
        {3, 4000, colour, LoadedImage::Form::raw, 24},
    };
    for (const PnmCase& c : cases) {
        SCOPED_TRACE("P" + std::to_string(c.kind) + " maxval " + std::to_string(c.maxval));
        LoadedImage image = MustLoad(MakePnm(c.picture, c.kind, c.maxval));
        EXPECT_EQ(image.form, c.form);
        EXPECT_EQ(image.bitsPerPixel, c.bitsPerPixel);
        EXPECT_FALSE(image.zeroIsDark);  // PBM: a set bit is dark
        EXPECT_EQ(render_rgb(image), c.picture.Colours());
        ExpectLibraryTakes(image);
    }
}

TEST(PnmLoader, OneBitRowsAreRawBitsWithSetBitsDark) {
    Picture mono = MakePicture(10, 2, 2);
    LoadedImage image = MustLoad(MakePnm(mono, 4));
    // 10 pixels need 2 bytes, but rows are padded to a multiple of 4. The size is asserted before
    // the loop indexes into the bits.
    ASSERT_EQ(image.bytesPerRow, 4);
    for (std::int32_t x = 0; x < 10; ++x) {
        // The leftmost pixel is the highest bit of its byte: x = 9 is byte 1, bit 6. Only the
        // first row is looked at, which is why x alone indexes both the bits and the picture.
        bool set = (image.bits[x / 8] >> (7 - x % 8)) & 1;
        EXPECT_EQ(set, mono.index[x] == 0) << x;  // index 0 is black
    }
}

TEST(PnmLoader, BadFilesAreRefusedWithTheirReason) {
    // The literals become strings that end at their first zero byte, so a raster with a zero byte
    // in it cannot be written this way.
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    Bytes truncated = MakePnm(Greyed(MakePicture(19, 5, 9)), 5);
    truncated.resize(truncated.size() - 3);
    // At 16 bits a sample takes two bytes, so the raster has 19 * 5 * 3 * 2 = 570 bytes, and
    // dropping one leaves the last sample with half its value.
    Bytes wide = MakePnm(MakePicture(19, 5, 9), 6, 65535);
    wide.pop_back();
    // A width of 99999999999 is beyond 32 bits and must fail as a bad header, not wrap round to
    // some smaller side. In the comment-only file the numbers all follow the #, so no size is
    // left. The binary sample \x10 is 16, one above the maximum of 15. A text raster that ends
    // early, 3 pixels of 9, is called truncated, while a wrong digit is a bad pixel.
    struct Bad {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"no size", text("P5\n"), "PNM header"},
        {"comment only", text("P2 # 3 3 255\n"), "PNM header"},
        {"no space after header", text("P5 2 1 255"), "PNM header"},
        {"maxval 0", text("P2 1 1 0 0"), "maximum value 0"},
        {"maxval above 16 bits", text("P5 1 1 70000 xx"), "maximum value 70000"},
        {"huge dimensions", text("P4 40000 10\n"), "too large"},
        {"number overflow", text("P5 99999999999 1 255\n"), "PNM header"},
        {"truncated raster", truncated, "truncated PNM raster"},
        {"truncated 16-bit raster", wide, "truncated PNM raster"},
        {"ASCII sample above maxval", text("P2 2 1 15\n3 16\n"), "bad or missing PNM sample"},
        {"binary sample above maxval", text("P5 2 1 15\n\x01\x10"), "bad or missing PNM sample"},
        {"bad PBM pixel", text("P1 3 1\n0 2 1\n"), "bad or missing PBM pixel"},
        {"short ASCII raster", text("P1 3 3\n010\n"), "truncated PNM raster"},
    };
    for (const Bad& c : cases) {
        EXPECT_NE(Refusal(c.file).find(c.reason), std::string::npos)
            << c.name << ": " << Refusal(c.file);
    }
}

// Expected colours of a PNG made by MakePng: alpha laid on white.
std::vector<Rgb> OnWhite(const Picture& picture, const std::vector<std::uint8_t>& alphas) {
    std::vector<Rgb> colours;
    for (std::uint32_t i : picture.index) {
        const Rgb& c = picture.palette[i];
        // Colours past the end of the list are opaque, as in a PNG whose tRNS chunk is shorter
        // than its palette. An empty list therefore gives the plain colours, and the cases without
        // alpha can use the same function.
        std::uint32_t a = i < alphas.size() ? alphas[i] : 255;
        // The namespace has to be spelt out: the function being defined here hides the one of the
        // same name that the using directive brings in.
        colours.push_back(Rgb{testfiles::OnWhite(c.r, a), testfiles::OnWhite(c.g, a),
                              testfiles::OnWhite(c.b, a)});
    }
    return colours;
}

TEST(PngLoader, EveryColourTypeGivesItsPicture) {
    Picture colour = MakePicture(21, 9, 12);
    Picture grey = Greyed(colour);
    Picture mono = MakePicture(21, 9, 2);
    std::vector<std::uint8_t> alphas{255, 0, 128, 64, 200, 255, 1, 254, 90, 30, 255, 17};
    struct PngCase {
        const char* name;
        const Picture& picture;
        PngForm form;
        LoadedImage::Form loaded;
        int bitsPerPixel;
    } cases[] = {
        {"grey 8", grey, {PNG_COLOR_TYPE_GRAY, 8, false, 0, {}}, LoadedImage::Form::dib, 8},
        {"grey 1", mono, {PNG_COLOR_TYPE_GRAY, 1, false, 0, {}}, LoadedImage::Form::dib, 8},
        {"grey 16", grey, {PNG_COLOR_TYPE_GRAY, 16, false, 0, {}}, LoadedImage::Form::dib, 8},
        {"grey alpha 8",
         grey,
         {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 0, alphas},
         LoadedImage::Form::dib,
         8},
        {"grey alpha 16",
         grey,
         {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 0, alphas},
         LoadedImage::Form::dib,
         8},
        {"palette 4", colour, {PNG_COLOR_TYPE_PALETTE, 4, false, 0, {}}, LoadedImage::Form::dib, 8},
        {"palette 8 with tRNS",
         colour,
         {PNG_COLOR_TYPE_PALETTE, 8, false, 0, alphas},
         LoadedImage::Form::dib,
         8},
        {"palette 1", mono, {PNG_COLOR_TYPE_PALETTE, 1, false, 0, {}}, LoadedImage::Form::dib, 8},
        {"RGB 8", colour, {PNG_COLOR_TYPE_RGB, 8, false, 0, {}}, LoadedImage::Form::raw, 24},
        {"RGB 16", colour, {PNG_COLOR_TYPE_RGB, 16, false, 0, {}}, LoadedImage::Form::raw, 24},
        {"RGBA 8",
         colour,
         {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, alphas},
         LoadedImage::Form::raw,
         24},
        {"RGBA 16",
         colour,
         {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 0, alphas},
         LoadedImage::Form::raw,
         24},
        {"RGB interlaced",
         colour,
         {PNG_COLOR_TYPE_RGB, 8, true, 0, {}},
         LoadedImage::Form::raw,
         24},
        {"palette interlaced",
         colour,
         {PNG_COLOR_TYPE_PALETTE, 4, true, 0, {}},
         LoadedImage::Form::dib,
         8},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedImage image = MustLoad(MakePng(c.picture, c.form));
        EXPECT_EQ(image.form, c.loaded);
        EXPECT_EQ(image.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(render_rgb(image), OnWhite(c.picture, c.form.alphas));
        if (image.form == LoadedImage::Form::dib) {
            EXPECT_EQ(image.palette.size(), 256u);
            EXPECT_EQ(image.info.size(), 40u + 256 * 4);
        }
        ExpectLibraryTakes(image);
    }
}

#if CODEONE_TEST_WITH_WEBP
// Lossless WebP pixels, with alpha and without: alpha is laid on white, the rest kept exactly.
TEST(WebpLoader, LosslessPixelsWithAlphaLieOnWhite) {
    const Picture colour = MakePicture(21, 9, 12);
    const std::vector<std::uint8_t> alphas{255, 0, 128, 64, 200, 255, 1, 254, 90, 30, 255, 17};
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        const int channels = alpha ? 4 : 3;
        std::vector<std::uint8_t> pixels;
        for (std::uint32_t i : colour.index) {
            const Rgb& c = colour.palette[i];
            pixels.insert(pixels.end(), {c.r, c.g, c.b});
            if (alpha) pixels.push_back(alphas[i]);
        }
        std::uint8_t* encoded = nullptr;
        const std::size_t size =
            alpha ? WebPEncodeLosslessRGBA(pixels.data(), colour.width, colour.height,
                                           colour.width * channels, &encoded)
                  : WebPEncodeLosslessRGB(pixels.data(), colour.width, colour.height,
                                          colour.width * channels, &encoded);
        ASSERT_GT(size, 0u);
        const Bytes file(encoded, encoded + size);
        WebPFree(encoded);
        LoadedImage image = MustLoad(file);
        EXPECT_EQ(image.format, "webp");
        EXPECT_EQ(image.bitsPerPixel, 24);
        EXPECT_EQ(render_rgb(image), OnWhite(colour, alpha ? alphas : std::vector<std::uint8_t>{}));
        ExpectLibraryTakes(image);
    }
}
#endif

TEST(PngLoader, ResolutionFromPhys) {
    Picture picture = MakePicture(8, 8, 2);
    LoadedImage image =
        MustLoad(MakePng(picture, PngForm{PNG_COLOR_TYPE_GRAY, 8, false, 11811, {}}));
    EXPECT_EQ(image.xDpi, 300);
    EXPECT_EQ(image.yDpi, 300);
    // Without a resolution in the file the loader reports 0 and makes up no default.
    image = MustLoad(MakePng(picture, PngForm{PNG_COLOR_TYPE_GRAY, 8, false, 0, {}}));
    EXPECT_EQ(image.xDpi, 0);
}

TEST(PngLoader, BadFilesAreRefusedWithTheirReason) {
    Bytes good = MakePng(MakePicture(21, 9, 12), PngForm{});
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    Bytes badCrc = good;
    // The width is at bytes 16 to 19 and the height begins at byte 20, both covered by the chunk's
    // CRC, which is left as it was. The file must then fail as a bad PNG and not because of the
    // huge side it now seems to claim.
    badCrc[20] ^= 0x40;  // inside IHDR's width
    // One pixel over the limit of 30000 on a side. A single row of 1-bit pixels keeps the file
    // small.
    Bytes huge = MakePng(MakePicture(30001, 1, 2), PngForm{PNG_COLOR_TYPE_GRAY, 1, false, 0, {}});
    Bytes magic = good;
    magic[1] = 'Q';
    // Small files whose IHDR (its CRC made anew) claims 20000 x 20000 pixels.
    auto claiming = [](int colourType) {
        Bytes file = MakePng(MakePicture(4, 4, 2), PngForm{colourType, 8, false, 0, {}});
        PutLe(file, 16, 0x204E0000u, 4);  // 20000, big-endian
        PutLe(file, 20, 0x204E0000u, 4);
        // A chunk's CRC covers its type and its data but not its length: 4 + 13 = 17 bytes from
        // offset 12. It is stored right behind them, at 29, highest byte first. Without a new CRC
        // the file would be refused as damaged before its size was looked at.
        auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + 12, 17));
        for (int i = 0; i < 4; ++i)
            file[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        return file;
    };
    // The two claims of 20000 x 20000 meet different limits. In grey the rows take 400 million
    // bytes, under 1 GiB (1073741824), so the few bytes of image data must give the refusal. In
    // RGB they take 1.2 thousand million, over 1 GiB, and that is the reason given.
    struct Bad {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"truncated", truncated, "truncated PNG data"},
        {"bad CRC", badCrc, "bad PNG"},
        {"huge width", huge, "too large"},
        {"wrong magic", magic, "not a BMP, PNM, PNG, TIFF, JPEG, GIF, WebP or PDF"},
        {"more pixels than its data holds", claiming(PNG_COLOR_TYPE_GRAY),
         "bytes of compressed image data can hold"},
        {"more than 1 GiB of rows", claiming(PNG_COLOR_TYPE_RGB), "more than 1 GiB"},
    };
    for (const Bad& c : cases) {
        EXPECT_NE(Refusal(c.file).find(c.reason), std::string::npos)
            << c.name << ": " << Refusal(c.file);
    }
}

// The image data that deflate packs tightest, rows of zeros at about 1030 to 1, is taken;
// bytes after the end chunk are no image data, and do not change the picture.
TEST(PngLoader, TheTightestImageDataIsTakenAndBytesAfterTheEndAreNot) {
    const std::uint32_t width = 10000, height = 1000;
    // A PNG row begins with a filter byte, so 1000 rows of 10000 grey pixels make 10001000 bytes.
    // The output has to have room for the worst case, which compressBound gives.
    Bytes rows(std::size_t(width + 1) * height, 0), idat(compressBound(rows.size()));
    // Holds the room on the way into compress2 and the number of bytes written on the way out.
    uLongf length = static_cast<uLongf>(idat.size());
    ASSERT_EQ(compress2(idat.data(), &length, rows.data(), rows.size(), 9), Z_OK);
    idat.resize(length);
    // Makes sure the data is as tight as the test needs. If it packed less well, a loader whose
    // limit on claimed pixels is too strict could pass unnoticed.
    EXPECT_GT(rows.size() / idat.size(), 1000u);
    LoadedImage image = MustLoad(PngWithData(width, height, PNG_COLOR_TYPE_GRAY, idat));
    EXPECT_EQ(image.width, 10000);
    EXPECT_EQ(image.height, 1000);

    Bytes good = MakePng(MakePicture(21, 9, 12), PngForm{});
    Bytes trailed = good;
    trailed.resize(good.size() + 100000, 0);
    EXPECT_EQ(render_rgb(MustLoad(trailed)), render_rgb(MustLoad(good)));
}

// What loading a file and reading its image take covers what the loaded image and the
// library's working copy of it hold, for every format; a file refused from its header needs
// only a little.
TEST(MemoryToLoad, CoversTheLoadedImageAndItsWorkingCopy) {
    Picture colour = MakePicture(23, 7, 12), mono = MakePicture(23, 7, 2);
    std::vector<std::uint8_t> alphas(12, 77);
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"BMP 1", MakeBmp(mono, BmpForm{1, 40, false, 0, 0})},
        {"BMP 4 core", MakeBmp(colour, BmpForm{4, 12, false, 0, 0})},
        {"BMP 8", MakeBmp(colour, BmpForm{8, 124, true, 0, 0})},
        {"BMP 24", MakeBmp(colour, BmpForm{24, 40, false, 0, 0})},
        {"P1", MakePnm(mono, 1)},
        {"P3", MakePnm(colour, 3)},
        {"P4", MakePnm(mono, 4)},
        {"P5 16 bits", MakePnm(Greyed(colour), 5, 65535)},
        {"P6", MakePnm(colour, 6)},
        {"PNG grey 1", MakePng(mono, PngForm{PNG_COLOR_TYPE_GRAY, 1, false, 0, {}})},
        {"PNG grey alpha 16",
         MakePng(Greyed(colour), PngForm{PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 0, alphas})},
        {"PNG palette", MakePng(colour, PngForm{PNG_COLOR_TYPE_PALETTE, 4, true, 0, alphas})},
        {"PNG RGB interlaced", MakePng(colour, PngForm{PNG_COLOR_TYPE_RGB, 8, true, 0, {}})},
        {"PNG RGBA 16", MakePng(colour, PngForm{PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 0, alphas})},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        LoadedImage image = MustLoad(f.file);
        codeone::io::ImageMemory memory = codeone::io::memory_to_load(f.file);
        EXPECT_EQ(memory.width, image.width);
        EXPECT_EQ(memory.height, image.height);
        // The pixels count twice, once for the loaded image and once for the library's working
        // copy; the header and palette are added once. It is a lower bound, so an estimate may be
        // higher but not lower.
        EXPECT_GE(memory.bytes, 2 * image.bits.size() + image.info.size() +
                                    image.palette.size() * sizeof(codeone::io::Rgb));
    }
    // 4000 x 4000 pixels claimed from a few bytes of data, a truncated header, no image file.
    Bytes claiming = PngWithData(4000, 4000, PNG_COLOR_TYPE_RGB, CutZeroStream(), 100000);
    // The first 30 bytes end in the middle of the 40-byte info header.
    Bytes cut = MakeBmp(colour, BmpForm{8, 40, false, 0, 0});
    cut.resize(30);
    for (const Bytes& refused : {claiming, cut, Bytes{'G', 'I', 'F', '8'}}) {
        EXPECT_EQ(Refusal(refused).empty(), false);
        codeone::io::ImageMemory memory = codeone::io::memory_to_load(refused);
        // A width of 0 says that no image is foreseen. The 4000 x 4000 RGB claim would take 48
        // million bytes for its pixels alone, so an estimate made from the claim would break the
        // 64 KiB bound below.
        EXPECT_EQ(memory.width, 0);
        EXPECT_LE(memory.bytes, 1u << 16);
    }
}

TEST(Fixtures, EncoderPngAndBmpOfOneSymbolGiveTheSamePicture) {
    // zint drew the same Code One symbol as a PNG (1-bit palette) and a BMP (1 bit, bottom-up).
    LoadedImage png = MustLoad(ReadAll(CODEONE_TOOLS_TEST_DATA "/zint_c1.png"));
    LoadedImage bmp = MustLoad(ReadAll(CODEONE_TOOLS_TEST_DATA "/zint_c1.bmp"));
    // The sides are compared first because the rendered pictures are flat lists: two images of
    // different shapes could have lists of the same length.
    ASSERT_EQ(png.width, bmp.width);
    ASSERT_EQ(png.height, bmp.height);
    std::vector<Rgb> picture = render_rgb(png);
    EXPECT_EQ(picture, render_rgb(bmp));
    std::size_t dark = 0;
    for (const Rgb& c : picture) {
        EXPECT_TRUE(c == (Rgb{0, 0, 0}) || c == (Rgb{255, 255, 255}));
        // The comparison gives 0 or 1, so this counts the black pixels.
        dark += c == Rgb{0, 0, 0};
    }
    // Two blank pictures would also be equal. Between a fifth and four fifths of black shows that
    // there is a symbol in them.
    EXPECT_GT(dark, picture.size() / 5);
    EXPECT_LT(dark, picture.size() * 4 / 5);
}

TEST(Fixtures, CorpusPbmAndPgmOfOneLayoutReadTheirSymbols) {
    // Two symbols of version A at 4 pixels per module with a 16-pixel quiet zone.
    for (const char* name : {"tests/data/io/corpus_edi.pbm", "tests/data/io/corpus_binary.pgm"}) {
        SCOPED_TRACE(name);
        LoadedImage image = MustLoad(ReadAll(RepoPath(name)));
        // Version A has 18 module columns: 18 * 4 pixels and 16 of quiet zone on each side make
        // 104. The height of 96 leaves 64 pixels, or 16 rows of modules.
        EXPECT_EQ(image.width, 104);
        EXPECT_EQ(image.height, 96);
        std::vector<Rgb> picture = render_rgb(image);
        // The quiet zone is white and the symbol's corner module at (16, 16) is dark or light
        // for a whole 4 x 4 module.
        EXPECT_EQ(picture[0], (Rgb{255, 255, 255}));
        // The last quiet pixel on the diagonal, touching the symbol's corner. An image shifted by
        // a pixel to the left and upwards could fail here.
        EXPECT_EQ(picture[15 * 104 + 15], (Rgb{255, 255, 255}));
        for (int y = 16; y < 20; ++y) {
            for (int x = 16; x < 20; ++x)
                EXPECT_EQ(picture[y * 104 + x], picture[16 * 104 + 16]);
        }
        std::vector<TruthSymbol> truth = Truth(name);
        // Truth returns an empty list for a name it does not find, so the size is asserted before
        // the first entry is used; the same goes for the symbols below.
        ASSERT_EQ(truth.size(), 1u);
        codeone::Result result = codeone::read(image, codeone::Options{});
        EXPECT_EQ(result.status, CODEONE_STATUS_OK);
        ASSERT_EQ(result.symbols.size(), 1u);
        EXPECT_EQ(result.symbols[0].version, truth[0].version);
        EXPECT_EQ(result.symbols[0].data, FromHex(truth[0].dataHex));
        EXPECT_EQ(result.symbols[0].header, truth[0].header);
    }
}

TEST(FileBytes, DirectoriesAndMissingFilesAreRefused) {
    Bytes bytes;
    std::string error;
    EXPECT_FALSE(codeone::io::read_file(::testing::TempDir(), bytes, error));
    EXPECT_EQ(error, "is a directory");
    EXPECT_FALSE(codeone::io::read_file(::testing::TempDir() + "/no_such_file.bmp", bytes, error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_TRUE(codeone::io::read_file(CODEONE_TOOLS_TEST_DATA "/zint_c1.bmp", bytes, error));
    // The size of the fixture, to show that the whole file was read; it must change if the fixture
    // is replaced.
    EXPECT_EQ(bytes.size(), 318u);
}

// A file read into memory of the caller's: a bottom-up BMP with a 40-byte header or longer
// comes top row first, its height negated, and loads as the same picture; every other file
// (a 12-byte header cannot say top-down) comes as it is.
TEST(FileInto, BottomUpBmpRowsComeTopRowFirst) {
    ScratchDir dir;
    const struct {
        const char* name;
        Bytes file;
        // Whether the rows are expected in reverse order. A single row is the same from either
        // end, so that file must stay as it is, header included.
        bool turned;
    } cases[] = {
        // 1100 rows of 72 bytes: rows read over several calls, past the first 64 KiB read.
        {"8-bit, 40-byte header", MakeBmp(MakePicture(70, 1100, 200), BmpForm{8, 40, false}), true},
        {"24-bit, 124-byte header", MakeBmp(MakePicture(21, 30, 50), BmpForm{24, 124, false}),
         true},
        {"1-bit, 40-byte header, two palette entries used",
         MakeBmp(MakePicture(45, 17, 2), BmpForm{1, 40, false, 2}), true},
        {"1-bit, 12-byte header", MakeBmp(MakePicture(45, 17, 2), BmpForm{1, 12, false}), false},
        {"4-bit, top-down", MakeBmp(MakePicture(13, 9, 16), BmpForm{4, 40, true}), false},
        {"8-bit, one row", MakeBmp(MakePicture(13, 1, 16), BmpForm{8, 40, false}), false},
        {"PNG", MakePng(MakePicture(21, 9, 12), PngForm{PNG_COLOR_TYPE_PALETTE, 8, false, 0, {}}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("file", c.file);
        // The buffer must have exactly the file's size. The filling makes bytes that were never
        // written stand out in the comparisons.
        Bytes out(c.file.size(), 0xA5);
        std::string error;
        ASSERT_TRUE(codeone::io::read_file_into(path, out, error)) << error;
        if (!c.turned) {
            EXPECT_EQ(out, c.file);
            continue;
        }
        std::uint32_t bitsAt = 0, height = 0;
        // Both fields are little-endian, so the highest byte is taken first. For the 8-bit file
        // the pixels start at 1078, stored as 36 04 00 00 in hex.
        for (int i = 3; i >= 0; --i) {
            bitsAt = (bitsAt << 8) | c.file[10 + i];
            height = (height << 8) | c.file[22 + i];
        }
        Bytes header(c.file.begin(), c.file.begin() + bitsAt);
        // Only the height may differ in the header: 1100 becomes -1100, stored as 0xFFFFFBB4. The
        // negative sign is how a BMP says that its top row comes first.
        PutLe(header, 22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)), 4);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), out.begin()));
        // Holds as long as nothing follows the rows in the file: for the first case 79200 / 1100 =
        // 72 bytes, 70 pixels and 2 of padding.
        const std::size_t stride = (c.file.size() - bitsAt) / height;
        for (std::size_t y = 0; y < height; ++y) {
            // Row y from the top lies in the file as row height - 1 - y, so the first row of 1100
            // is stored as number 1099. The padding is compared too.
            const auto stored = c.file.begin() + bitsAt + (height - 1 - y) * stride;
            ASSERT_TRUE(std::equal(stored, stored + stride, out.begin() + bitsAt + y * stride))
                << "row " << y;
        }
        LoadedImage fromFile, fromOut;
        ASSERT_TRUE(codeone::io::load(c.file, fromFile, error)) << error;
        ASSERT_TRUE(codeone::io::load(out, fromOut, error)) << error;
        // The two images hold their rows in opposite orders, so equal pictures below show that the
        // negated height and the moved rows agree.
        EXPECT_FALSE(fromFile.topDown);
        EXPECT_TRUE(fromOut.topDown);
        EXPECT_EQ(codeone::io::render_rgb(fromOut), codeone::io::render_rgb(fromFile));
    }
}

// The buffer must have the file's size, and only regular files are read into it.
TEST(FileInto, SizesOtherThanTheFilesAndOtherInputsAreRefused) {
    ScratchDir dir;
    const Bytes file = MakeBmp(MakePicture(33, 20, 16), BmpForm{8, 40, false});
    const std::string path = dir.Write("a.bmp", file);
    const struct {
        const char* name;
        std::string path;
        // The size of the caller's buffer. Where it differs from the file's, in either direction,
        // the file is taken to have changed since it was measured. The device never ends and has
        // no size to compare, so it must be refused for its kind.
        std::size_t size;
        const char* error;
    } cases[] = {
        {"one byte more", path, file.size() + 1, "changed while it was read"},
        {"one byte less", path, file.size() - 1, "changed while it was read"},
        {"directory", dir.Path(""), 4096, "is a directory"},
        {"missing file", dir.Path("none.bmp"), 10, "No such file or directory"},
        {"device", "/dev/zero", 10, "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.size);
        std::string error;
        EXPECT_FALSE(codeone::io::read_file_into(c.path, out, error));
        EXPECT_EQ(error, c.error);
    }
}

// Every input, whether its size is known or not, is refused once it holds more than the
// limit: reading stops there and nothing is kept. A pipe gets exactly its writer's bytes.
TEST(FileBytes, EveryInputIsRefusedPastTheLimit) {
    ScratchDir dir;
    const std::uint64_t limit = 100000;
    std::string exact = dir.Write("exact", Bytes(limit, 7));
    std::string over = dir.Write("over", Bytes(limit + 1, 7));
    std::string pipe = dir.Path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A writer of `count` bytes into the pipe, which ends when the reader has taken them all.
    auto writer = [&pipe](std::size_t count) {
        // Opening a pipe for writing waits until someone opens it for reading. On the test's own
        // thread that would hang before read_file was ever called.
        return std::thread([&pipe, count] {
            std::ofstream out(pipe, std::ios::binary);
            Bytes bytes(count, 9);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        });
    };
    const struct {
        const char* name;
        std::string path;
        std::size_t piped;  // bytes written into the pipe
        bool taken;
    } cases[] = {
        {"regular file of the limit", exact, 0, true},
        {"regular file past the limit", over, 0, false},
        {"device", "/dev/zero", 0, false},
        {"pipe of the limit", pipe, limit, true},
        {"pipe past the limit", pipe, limit + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without bytes to pipe this is an empty thread that cannot be joined, hence the check
        // below. A running one must be joined before it is destroyed, or the program is
        // terminated.
        std::thread writing = c.piped ? writer(c.piped) : std::thread();
        // Old content, to show that a read replaces it and a refusal clears it.
        Bytes bytes{1, 2, 3};
        std::string error;
        // Starts as true so that the accepted inputs prove it is set to false, and is not merely
        // left alone.
        bool overLimit = true;
        bool taken = codeone::io::read_file(c.path, bytes, error, limit, &overLimit);
        if (writing.joinable()) writing.join();
        EXPECT_EQ(taken, c.taken) << error;
        EXPECT_EQ(overLimit, !c.taken);
        if (c.taken) {
            EXPECT_EQ(bytes.size(), limit);
            // The writer sends nines and the files hold sevens, so the first byte tells where the
            // data came from.
            EXPECT_EQ(bytes.front(), c.piped ? 9 : 7);
        } else {
            EXPECT_TRUE(bytes.empty());
            EXPECT_EQ(error, "input larger than 100000 bytes");
        }
    }
}

// Loading by path: the file's bytes through the loaders, with the reasons of the C++ file
// overloads for what cannot be read; "-" is a file of that name, not standard input.
TEST(LoadPath, TheFileAtThePathOrItsReason) {
    ScratchDir dir;
    const Bytes png =
        MakePng(MakePicture(21, 9, 12), PngForm{PNG_COLOR_TYPE_PALETTE, 8, false, 0, {}});
    const Bytes pgm = MakePnm(Greyed(MakePicture(7, 5, 200)), 2);
    const struct {
        const char* name;
        std::string path;
        const Bytes* same;  // the bytes it must load as, or null
        const char* reason;
    } cases[] = {
        {"PNG", dir.Write("a.png", png), &png, ""},
        {"PGM named -", dir.Write("-", pgm), &pgm, ""},
        {"directory", dir.Path(""), nullptr, "is a directory"},
        {"missing", dir.Path("none.png"), nullptr, "cannot be opened"},
        {"cut PNG", dir.Write("cut.png", Bytes(png.begin(), png.begin() + 20)), nullptr,
         "truncated PNG data"},
        {"empty", dir.Write("empty.pgm", Bytes{}), nullptr, "empty file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedImage image;
        // A mark that must survive a refused load: the image is changed only on success.
        image.format = "earlier";
        std::string error;
        // The path type selects the overload that opens a file; the other calls here pass the
        // file's bytes.
        const bool loaded = codeone::io::load(std::filesystem::path(c.path), image, error);
        EXPECT_EQ(loaded, c.same != nullptr);
        // The whole message is compared, and it must be empty after a success. A missing file is
        // reported in other words here than by read_file.
        EXPECT_EQ(error, c.reason);
        if (c.same) {
            LoadedImage expected = MustLoad(*c.same);
            EXPECT_EQ(image.format, expected.format);
            EXPECT_EQ(image.bits, expected.bits);
            EXPECT_EQ(image.info, expected.info);
            EXPECT_EQ(render_rgb(image), render_rgb(expected));
        } else {
            EXPECT_EQ(image.format, "earlier");
        }
    }
}

TEST(Annotation, WrittenPngReadsBackWithTheBoxInRed) {
    ScratchDir dir;
    Picture picture = MakePicture(30, 20, 12);
    // 24 bits keep the colours as they are, without a palette that would have to hold the red of
    // the box.
    LoadedImage image = MustLoad(MakeBmp(picture, BmpForm{24, 40, false, 0, 0}));
    std::vector<Rgb> drawn = render_rgb(image);
    // The box is given as left, top, width and height: columns 5 to 14 and rows 4 to 9, drawn one
    // pixel thick inside those bounds.
    cli::DrawBox(drawn, 30, 20, codeone::Box{5, 4, 10, 6}, Rgb{255, 0, 0});
    // A box reaching past the edges is cut there.
    cli::DrawBox(drawn, 30, 20, codeone::Box{25, 15, 100, 100}, Rgb{255, 0, 0});
    std::string error;
    ASSERT_TRUE(cli::WritePng(dir.Path("a.png"), 30, 20, drawn, error)) << error;
    LoadedImage back = MustLoad(ReadAll(dir.Path("a.png")));
    std::vector<Rgb> read = render_rgb(back);
    // Shows only that the PNG keeps what was drawn. Where the lines lie is worked out anew in the
    // loop below, without DrawBox.
    ASSERT_EQ(read, drawn);
    std::vector<Rgb> original = picture.Colours();
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            bool onFirst = ((x == 5 || x == 14) && y >= 4 && y <= 9) ||
                           ((y == 4 || y == 9) && x >= 5 && x <= 14);
            // The second box would end at column 124 and row 114, far outside the 30 x 20 picture,
            // so only its left and top sides are seen. They must not be pulled in to the picture's
            // edge.
            bool onSecond = (x == 25 && y >= 15) || (y == 15 && x >= 25);
            Rgb expected = onFirst || onSecond ? Rgb{255, 0, 0} : original[y * 30 + x];
            EXPECT_EQ(read[y * 30 + x], expected) << x << "," << y;
        }
    }
}

}  // namespace
