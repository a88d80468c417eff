// Malformed image files through the loaders of codeone_io and the C++ interface: each row is
// refused by its own loader and by load with the row's message, the C++ reader of
// files gives the same message, a refused file leaves the caller's image as it was, and no host
// block or lock is left behind. Every cut of a good file is refused or gives the whole file's
// picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "host/host.h"
#include "test_files.h"

namespace {

using namespace testfiles;
using LoadedImage = codeone::io::Image;

// An image as an earlier load left it: a refused file must not change it.
LoadedImage Earlier() {
    LoadedImage image;
    image.format = "earlier";
    image.width = 3;
    image.height = 2;
    image.bytesPerRow = 4;
    image.bitsPerPixel = 8;
    image.bits.assign(8, 0x5A);
    image.info.assign(4, 0x11);
    image.palette.assign(2, Rgb{1, 2, 3});
    return image;
}

bool IsEarlier(const LoadedImage& image) {
    const LoadedImage earlier = Earlier();
    return image.format == earlier.format && image.width == earlier.width &&
           image.height == earlier.height && image.bytesPerRow == earlier.bytesPerRow &&
           image.bitsPerPixel == earlier.bitsPerPixel && image.bits == earlier.bits &&
           image.info == earlier.info && image.palette == earlier.palette;
}

using Loader = bool (*)(std::span<const std::uint8_t>, LoadedImage&, std::string&);

// The reason a loader gives for the file; fails the test when it takes the file or changes
// the caller's image.
std::string RefusalBy(Loader load, const Bytes& file) {
    LoadedImage image = Earlier();
    std::string error;
    EXPECT_FALSE(load(file, image, error));
    EXPECT_TRUE(IsEarlier(image)) << "refused file changed the image";
    return error;
}

Bytes Bmp8(void (*change)(Bytes&)) {
    Bytes file = MakeBmp(MakePicture(30, 2, 256), BmpForm{8, 40, false, 0, 0});
    change(file);
    return file;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A small grey PNG whose IHDR claims `width` x `height`, its CRC made anew.
Bytes PngClaiming(std::uint32_t width, std::uint32_t height, int colourType) {
    Bytes file = MakePng(MakePicture(4, 4, 2), PngForm{colourType, 8, false, 0, {}});
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        file[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return file;
}

// The bytes of image data (IDAT chunks) of a PNG made by libpng, that is of whole chunks.
std::uint32_t IdatBytes(const Bytes& png) {
    std::uint32_t total = 0;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length = (length << 8) | png[at + i];
        if (std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT")) total += length;
        at += 12 + length;
    }
    return total;
}

// The reason for a PNG whose claim no deflate stream of `bytes` can fill.
std::string ClaimsMore(const char* sides, std::uint32_t bytes) {
    return std::string("PNG claims ") + sides + " pixels, more than its " + std::to_string(bytes) +
           " bytes of compressed image data can hold";
}

struct BadFile {
    const char* name;
    Loader loader;
    Bytes file;
    std::string message;
    std::string dispatched = message;  // load's, when the magic is too short to choose
};

std::vector<BadFile> BadFiles() {
    const Loader bmp = codeone::io::load_bmp, pnm = codeone::io::load_pnm,
                 png = codeone::io::load_png;
    Bytes goodPng = MakePng(MakePicture(21, 9, 12), PngForm{});
    return {
        // Short BMPs: cut in the file header, the info header, the palette and the bits.
        {"BMP: magic only", bmp, Text("BM"), "truncated BMP header"},
        {"BMP: 17 bytes", bmp, Bmp8([](Bytes& f) { f.resize(17); }), "truncated BMP header"},
        {"BMP: info header one byte short", bmp, Bmp8([](Bytes& f) { f.resize(14 + 39); }),
         "truncated BMP header"},
        {"BMP: 12-byte header one byte short", bmp,
         [] {
             Bytes f = MakeBmp(MakePicture(5, 3, 2), BmpForm{1, 12, false, 0, 0});
             f.resize(14 + 11);
             return f;
         }(),
         "truncated BMP header"},
        {"BMP: bits one byte short", bmp, Bmp8([](Bytes& f) { f.pop_back(); }),
         "truncated BMP bits (64 bytes claimed, 63 present)"},
        {"BMP: bits offset at the end", bmp, Bmp8([](Bytes& f) { PutLe(f, 10, f.size(), 4); }),
         "truncated BMP bits (64 bytes claimed, 0 present)"},
        {"BMP: bits offset past 32 bits of file", bmp,
         Bmp8([](Bytes& f) { PutLe(f, 10, 0xFFFFFFFFu, 4); }),
         "truncated BMP bits (64 bytes claimed, 0 present)"},
        // Palette counts beyond the file and beyond the bit count.
        {"BMP: palette ends past the file", bmp, Bmp8([](Bytes& f) { f.resize(14 + 40 + 40); }),
         "palette of 256 colours beyond the end of the file"},
        {"BMP: used colours past the file", bmp,
         [] {
             Bytes f = MakeBmp(MakePicture(30, 2, 16), BmpForm{8, 40, false, 16, 0});
             PutLe(f, 46, 200, 4);
             return f;
         }(),
         "palette of 200 colours beyond the end of the file"},
        {"BMP: 17 colours for 4 bits", bmp,
         [] {
             Bytes f = MakeBmp(MakePicture(30, 2, 16), BmpForm{4, 40, false, 0, 0});
             PutLe(f, 46, 17, 4);
             return f;
         }(),
         "palette of 17 colours for a 4-bit image"},
        {"BMP: largest colour count", bmp, Bmp8([](Bytes& f) { PutLe(f, 46, 0xFFFFFFFFu, 4); }),
         "palette of 4294967295 colours for a 8-bit image"},
        // Compressed bits.
        {"BMP: run-length bits", bmp, Bmp8([](Bytes& f) { PutLe(f, 30, 1, 4); }),
         "compressed BMP not supported"},
        {"BMP: bit fields", bmp, Bmp8([](Bytes& f) { PutLe(f, 30, 3, 4); }),
         "compressed BMP not supported"},
        // Huge dimensions.
        {"BMP: 30001 wide", bmp, Bmp8([](Bytes& f) { PutLe(f, 18, 30001, 4); }),
         "image of 30001 x 2 pixels is too large (at most 30000 on a side)"},
        {"BMP: height INT_MIN", bmp, Bmp8([](Bytes& f) { PutLe(f, 22, 0x80000000u, 4); }),
         "image of 30 x 2147483648 pixels is too large (at most 30000 on a side)"},
        {"BMP: 24-bit rows above 1 GiB", bmp,
         [] {
             Bytes f = MakeBmp(MakePicture(2, 2, 4), BmpForm{24, 40, false, 0, 0});
             PutLe(f, 18, 30000, 4);
             PutLe(f, 22, 30000, 4);
             return f;
         }(),
         "image of more than 1 GiB of pixels"},
        // Truncated PNGs.
        {"PNG: signature only", png, Bytes(goodPng.begin(), goodPng.begin() + 8),
         "truncated PNG data"},
        {"PNG: seven bytes", png, Bytes(goodPng.begin(), goodPng.begin() + 7), "not a PNG file",
         "not a BMP, PNM, PNG, TIFF, JPEG, GIF, WebP or PDF file"},
        {"PNG: cut in IHDR", png, Bytes(goodPng.begin(), goodPng.begin() + 20),
         "truncated PNG data"},
        {"PNG: cut in the image data", png,
         Bytes(goodPng.begin(), goodPng.begin() + goodPng.size() / 2), "truncated PNG data"},
        {"PNG: 30001 wide", png, PngClaiming(30001, 4, PNG_COLOR_TYPE_GRAY),
         "image of 30001 x 4 pixels is too large (at most 30000 on a side)"},
        {"PNG: 20000 x 20000 from 4 x 4 of data", png,
         PngClaiming(20000, 20000, PNG_COLOR_TYPE_GRAY),
         ClaimsMore("20000 x 20000", IdatBytes(PngClaiming(4, 4, PNG_COLOR_TYPE_GRAY)))},
        // Bytes after the end chunk are no image data, however many.
        {"PNG: 4000 x 4000 from 4 x 4 of data and zeros after the end", png,
         [] {
             Bytes f = PngClaiming(4000, 4000, PNG_COLOR_TYPE_GRAY);
             f.resize(f.size() + 100000, 0);
             return f;
         }(),
         ClaimsMore("4000 x 4000", IdatBytes(PngClaiming(4, 4, PNG_COLOR_TYPE_GRAY)))},
        {"PNG: 69 bytes claiming 30000 x 29500, zeros after the end", png,
         PngWithData(30000, 29500, PNG_COLOR_TYPE_GRAY_ALPHA, CutZeroStream(), 20000),
         ClaimsMore("30000 x 29500", 12)},
        // Only the image data present counts: a chunk claiming a megabyte with ten bytes of it.
        {"PNG: image data cut short of its claim", png,
         [] {
             Bytes f = PngWithData(20000, 20000, PNG_COLOR_TYPE_GRAY, Bytes(1000000, 0x55));
             f.resize(8 + 25 + 8 + 10);
             return f;
         }(),
         ClaimsMore("20000 x 20000", 10)},
        {"PNG: largest sides", png, PngClaiming(0x7FFFFFFFu, 0x7FFFFFFFu, PNG_COLOR_TYPE_RGB),
         "image of 2147483647 x 2147483647 pixels is too large (at most 30000 on a side)"},
        // PNM headers with huge dimensions and short rasters.
        {"PBM: 40000 wide", pnm, Text("P4 40000 10\n"),
         "image of 40000 x 10 pixels is too large (at most 30000 on a side)"},
        {"PPM: 30000 x 30000", pnm, Text("P6 30000 30000 255\n"),
         "image of more than 1 GiB of pixels"},
        {"PGM: no rows", pnm, Text("P5 7 0 255\n"), "image without pixels"},
        {"PGM: raster two bytes short", pnm, Text("P5 2 2 255\nab"),
         "truncated PNM raster (4 bytes needed, 2 present)"},
    };
}

TEST(BadFiles, EachIsRefusedWithItsMessageAndKeepsNothing) {
    for (const BadFile& row : BadFiles()) {
        SCOPED_TRACE(row.name);
        const std::int64_t blocks = HostLiveBlocks(), locks = HostLiveLocks();
        EXPECT_EQ(RefusalBy(row.loader, row.file), row.message);
        EXPECT_EQ(RefusalBy(codeone::io::load, row.file), row.dispatched);
        codeone::Result result = codeone::read(std::span<const std::uint8_t>(row.file));
        EXPECT_EQ(result.status, codeone::kNotLoaded);
        EXPECT_EQ(result.error, row.dispatched);
        EXPECT_TRUE(result.symbols.empty());
        EXPECT_EQ(HostLiveBlocks(), blocks) << "host block left behind";
        EXPECT_EQ(HostLiveLocks(), locks) << "host lock left behind";
    }
}

bool SamePicture(const LoadedImage& a, const LoadedImage& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.bytesPerRow == b.bytesPerRow && a.bits == b.bits && a.info == b.info &&
           a.palette == b.palette;
}

// Every cut of a good file is refused, keeping the earlier image, or (when what is cut off is
// not needed, as the chunks after a PNG's image data) gives the whole file's picture.
TEST(BadFiles, EveryCutOfAGoodFileIsRefusedOrGivesTheSamePicture) {
    Picture two = MakePicture(11, 5, 2), sixteen = MakePicture(11, 5, 16);
    Picture many = MakePicture(11, 5, 200);
    const struct {
        const char* name;
        Bytes file;
        bool everyCutRefused;
    } files[] = {
        {"BMP 1 bit, 12-byte header", MakeBmp(two, BmpForm{1, 12, false, 0, 0}), true},
        {"BMP 4 bits, top-down", MakeBmp(sixteen, BmpForm{4, 40, true, 0, 0}), true},
        {"BMP 8 bits, 124-byte header", MakeBmp(many, BmpForm{8, 124, false, 0, 0}), true},
        {"BMP 24 bits", MakeBmp(sixteen, BmpForm{24, 40, false, 0, 0}), true},
        {"PBM binary", MakePnm(two, 4), true},
        {"PGM binary, 16 bits", MakePnm(Greyed(many), 5, 65535), true},
        {"PPM binary", MakePnm(many, 6), true},
        {"PNG palette", MakePng(sixteen, PngForm{PNG_COLOR_TYPE_PALETTE, 4, false, 0, {}}), false},
        {"PNG interlaced RGB", MakePng(many, PngForm{PNG_COLOR_TYPE_RGB, 8, true, 3780, {}}),
         false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        LoadedImage whole;
        std::string error;
        ASSERT_TRUE(codeone::io::load(f.file, whole, error)) << error;
        int taken = 0;
        for (std::size_t length = 0; length < f.file.size(); ++length) {
            Bytes cut(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(length));
            LoadedImage image = Earlier();
            error.clear();
            if (codeone::io::load(cut, image, error)) {
                EXPECT_TRUE(SamePicture(image, whole)) << "cut at " << length;
                ++taken;
            } else {
                EXPECT_FALSE(error.empty()) << "cut at " << length;
                EXPECT_TRUE(IsEarlier(image)) << "cut at " << length;
            }
        }
        if (f.everyCutRefused) {
            EXPECT_EQ(taken, 0);
        }
    }
}

}  // namespace
