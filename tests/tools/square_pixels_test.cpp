// Images of pixels far from square (a fax page of standard resolution): read with the rows or
// columns of the lower resolution repeated, and reported in the image's own pixels.
#include <gtest/gtest.h>

#include <codeone/io.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

using namespace testfiles;
using Form = codeone::io::Image::Form;

std::string Fixture(const std::string& name) {
    return std::string(CODEONE_TOOLS_TEST_DATA) + "/formats/" + name;
}

TEST(SquarePixels, RepeatFollowsTheResolutions) {
    struct Case {
        std::int32_t xDpi, yDpi;
        int rows, columns;
    };
    const Case cases[] = {
        {204, 98, 2, 1},                                        // fax, standard
        {98, 204, 1, 2},                                        // the same turned
        {204, 196, 1, 1},                                       // fax, fine
        {300, 200, 2, 1},                                       // 3 : 2 is repeated
        {300, 201, 1, 1},                                       // below it is not
        {400, 100, 4, 1}, {100, 350, 1, 4}, {2000, 100, 4, 1},  // at most 4 times
        {300, 300, 1, 1}, {0, 98, 1, 1},    {204, 0, 1, 1},    {-204, 98, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.xDpi) + " x " + std::to_string(c.yDpi));
        const codeone::io::PixelRepeat repeat = codeone::io::square_pixel_repeat(c.xDpi, c.yDpi);
        EXPECT_EQ(repeat.rows, c.rows);
        EXPECT_EQ(repeat.columns, c.columns);
    }
}

// The symbol of grey.jpg as light and dark pixels, with every other row or column left out.
struct Squashed {
    std::int32_t width = 0, height = 0;
    std::vector<bool> dark;
    codeone::Box box;  // where the symbol's box of the whole picture falls in the squashed one
};

Squashed SquashedSymbol(bool rows) {
    codeone::io::Image image;
    std::string error;
    EXPECT_TRUE(codeone::io::load(ReadAll(Fixture("grey.jpg")), image, error)) << error;
    const codeone::Result whole = codeone::read(image);
    EXPECT_EQ(whole.symbols.size(), 1u);
    const std::vector<Rgb> rgb = codeone::io::render_rgb(image);
    Squashed s;
    s.width = rows ? image.width : (image.width + 1) / 2;
    s.height = rows ? (image.height + 1) / 2 : image.height;
    for (std::int32_t y = 0; y < s.height; ++y)
        for (std::int32_t x = 0; x < s.width; ++x) {
            const Rgb& c = rgb[std::size_t(rows ? 2 * y : y) * image.width + (rows ? x : 2 * x)];
            s.dark.push_back(c.r < 128);
        }
    if (!whole.symbols.empty()) {
        s.box = whole.symbols[0].box;
        (rows ? s.box.top : s.box.left) /= 2;
        (rows ? s.box.height : s.box.width) /= 2;
    }
    return s;
}

Picture PictureOf(const Squashed& s) {
    Picture picture{s.width, s.height, {}, {Rgb{0, 0, 0}, Rgb{255, 255, 255}}};
    for (bool dark : s.dark)
        picture.index.push_back(dark ? 0 : 1);
    return picture;
}

// A BMP of the picture at `xDpi` x `yDpi` (pixels per metre in its header).
Bytes BmpAt(const Picture& picture, int bitsPerPixel, bool topDown, std::int32_t xDpi,
            std::int32_t yDpi) {
    BmpForm form;
    form.bitsPerPixel = bitsPerPixel;
    form.topDown = topDown;
    Bytes file = MakeBmp(picture, form);
    PutLe(file, 38, static_cast<std::uint32_t>(xDpi * 10000 / 254), 4);
    PutLe(file, 42, static_cast<std::uint32_t>(yDpi * 10000 / 254), 4);
    return file;
}

// A raw 1-bit (set bits dark) or 24-bit image of the picture.
codeone::io::Image RawOf(const Squashed& s, int bitsPerPixel, std::int32_t xDpi,
                         std::int32_t yDpi) {
    codeone::io::Image image;
    image.form = Form::raw;
    image.format = "test";
    image.width = s.width;
    image.height = s.height;
    image.bitsPerPixel = bitsPerPixel;
    image.bytesPerRow = (s.width * bitsPerPixel + 31) / 32 * 4;
    image.bits.assign(std::size_t(image.bytesPerRow) * s.height, 0);
    image.xDpi = xDpi;
    image.yDpi = yDpi;
    for (std::int32_t y = 0; y < s.height; ++y)
        for (std::int32_t x = 0; x < s.width; ++x) {
            const bool dark = s.dark[std::size_t(y) * s.width + x];
            std::uint8_t* row = image.bits.data() + std::size_t(y) * image.bytesPerRow;
            if (bitsPerPixel == 1) {
                if (dark) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else {
                std::memset(row + 3 * x, dark ? 0 : 255, 3);
            }
        }
    return image;
}

void ExpectNear(const codeone::Box& got, const codeone::Box& want) {
    EXPECT_NEAR(got.left, want.left, 1);
    EXPECT_NEAR(got.top, want.top, 1);
    EXPECT_NEAR(got.width, want.width, 2);
    EXPECT_NEAR(got.height, want.height, 2);
}

// Every form of image the loaders give, squashed either way: read at its resolution, in its
// own pixels; read as if its pixels were square, nothing.
TEST(SquarePixels, SquashedSymbolsReadInTheImagesPixels) {
    CODEONE_SKIP_UNLESS_READ("jpeg");
    for (const bool rows : {true, false}) {
        const Squashed s = SquashedSymbol(rows);
        const std::int32_t xDpi = rows ? 200 : 100, yDpi = rows ? 100 : 200;
        struct Case {
            std::string name;
            codeone::io::Image image, square;
        };
        std::vector<Case> cases;
        for (const int bits : {1, 4, 8, 24})
            for (const bool topDown : {false, true}) {
                Case c{
                    "BMP " + std::to_string(bits) + (topDown ? " top-down" : " bottom-up"), {}, {}};
                std::string error;
                EXPECT_TRUE(codeone::io::load(BmpAt(PictureOf(s), bits, topDown, xDpi, yDpi),
                                              c.image, error))
                    << error;
                EXPECT_TRUE(codeone::io::load(BmpAt(PictureOf(s), bits, topDown, 200, 200),
                                              c.square, error))
                    << error;
                cases.push_back(std::move(c));
            }
        for (const int bits : {1, 24})
            cases.push_back({"raw " + std::to_string(bits), RawOf(s, bits, xDpi, yDpi),
                             RawOf(s, bits, 200, 200)});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (rows ? ", rows left out" : ", columns left out"));
            codeone::Result result = codeone::read(c.image);
            ASSERT_EQ(result.symbols.size(), 1u);
            EXPECT_EQ(result.symbols[0].text(), "YL;b");
            ExpectNear(result.symbols[0].box, s.box);
            for (const codeone::Point& corner : result.symbols[0].corners) {
                EXPECT_LE(corner.x, s.width + 1);
                EXPECT_LE(corner.y, s.height + 1);
            }
            EXPECT_TRUE(codeone::read(c.square).symbols.empty());
            // The options' resolution holds over the image's.
            codeone::Options square;
            square.xDpi = square.yDpi = 200;
            EXPECT_TRUE(codeone::read(c.image, square).symbols.empty());
            codeone::Options given;
            given.xDpi = xDpi;
            given.yDpi = yDpi;
            EXPECT_EQ(codeone::read(c.square, given).symbols.size(), 1u);
        }
        // A BMP read where it lies takes the same way.
        const Bytes bmp = BmpAt(PictureOf(s), 8, false, xDpi, yDpi);
        const codeone::Result fromBytes = codeone::read(std::span<const std::uint8_t>(bmp));
        ASSERT_EQ(fromBytes.symbols.size(), 1u);
        ExpectNear(fromBytes.symbols[0].box, s.box);
        Bytes writable = bmp;
        codeone::Options none;
        none.passes = codeone::pass::none;
        EXPECT_EQ(codeone::read_in_place(writable, none).symbols.size(), 1u);
        EXPECT_EQ(writable, bmp);  // the copy was painted, not the file
    }
}

// The fax fixture (204 x 98 dpi): the search region and the candidates are in its own pixels.
TEST(SquarePixels, RegionAndCandidatesAreInTheImagesPixels) {
    CODEONE_SKIP_UNLESS_READ("tiff");
    codeone::io::Image fax;
    std::string error;
    ASSERT_TRUE(codeone::io::load(ReadAll(Fixture("fax_standard.tif")), fax, error)) << error;
    ASSERT_EQ(fax.xDpi, 204);
    ASSERT_EQ(fax.yDpi, 98);
    codeone::Options options;
    std::vector<codeone::Candidate> candidates;
    options.onCandidate = [&](const codeone::Candidate& c) { candidates.push_back(c); };
    const codeone::Result result = codeone::read(fax, options);
    ASSERT_EQ(result.symbols.size(), 1u);
    const codeone::Box box = result.symbols[0].box;
    EXPECT_LE(box.top + box.height, fax.height);
    int read = 0;
    for (const codeone::Candidate& c : candidates) {
        EXPECT_LT(c.y, fax.height);
        if (!c.read()) continue;
        ++read;
        EXPECT_GE(c.y, box.top);
        EXPECT_LT(c.y, box.top + box.height);
        EXPECT_GE(c.top, box.top - 1);
        EXPECT_LE(c.top + c.height, box.top + box.height + 1);
    }
    EXPECT_EQ(read, 1);
    // A region of the symbol's rows reads it; one of the rows below it does not.
    codeone::Options region;
    region.region = {0, box.top, fax.width, box.height};
    EXPECT_EQ(codeone::read(fax, region).symbols.size(), 1u);
    region.region = {0, box.top + box.height, fax.width, 0};
    EXPECT_TRUE(codeone::read(fax, region).symbols.empty());
}

}  // namespace
