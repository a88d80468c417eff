// What the loaders hold at their peak, counted by operator new while a file's pages are loaded:
// a TIFF page in one large strip holds its image and a row, not the strip beside it; the pages
// of an animation are shown on their canvas, not copied from it; pages loaded into an image kept
// from one file to the next are made in its rows, and are what a fresh load gives. (Libraries'
// own buffers, which they take with malloc, are not counted.)
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <tiffio.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "test_files.h"

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0}, peak{0}, made{0};

void Counted(void* block, bool allocated) {
    if (!block || !counting.load(std::memory_order_relaxed)) return;
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(block));
    if (!allocated) {
        live -= bytes;
        return;
    }
    made += bytes;
    const std::int64_t now = live += bytes;
    std::int64_t high = peak.load();
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
}

// Every form of new and delete but the aligned ones (which keep their own pair) goes through
// these two, so that each block is freed by the kind that made it. Not inlined: the compiler
// would take the free of a block from operator new for a mismatch.
[[gnu::noinline]] void* CountedNew(std::size_t size) noexcept {
    void* block = std::malloc(size ? size : 1);
    Counted(block, true);
    return block;
}

[[gnu::noinline]] void CountedDelete(void* block) noexcept {
    Counted(block, false);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = CountedNew(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* block = CountedNew(size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedNew(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedNew(size);
}
void operator delete(void* block) noexcept {
    CountedDelete(block);
}
void operator delete[](void* block) noexcept {
    CountedDelete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    CountedDelete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    CountedDelete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    CountedDelete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    CountedDelete(block);
}

namespace {

using namespace testfiles;

// The peak of the bytes operator new holds while every page of `file` is loaded and looked at,
// above what was held before.
std::int64_t PeakOfLoading(const Bytes& file, std::int32_t& pages) {
    live = 0;
    peak = 0;
    counting = true;
    std::string error;
    pages = 0;
    const bool loaded = codeone::io::load_pages(
        file, {},
        [&](std::int32_t, std::int32_t, const codeone::io::Image* image, const std::string&) {
            pages += image != nullptr;
            return true;
        },
        error);
    counting = false;
    EXPECT_TRUE(loaded) << error;
    return peak;
}

TEST(LoaderPeakMemory, AOneStripTiffPageHoldsItsImageAndARow) {
    ScratchDir dir;
    const std::string path = dir.Path("strip.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    constexpr std::uint32_t kSide = 3000;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kSide);
    Bytes row(kSide);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x)
            row[x] = static_cast<std::uint8_t>((x / 7) ^ (y / 5));
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    }
    TIFFClose(tif);
    const Bytes file = ReadAll(path);
    std::int32_t pages = 0;
    const std::int64_t held = PeakOfLoading(file, pages);
    EXPECT_EQ(pages, 1);
    const std::int64_t image = std::int64_t{kSide} * kSide;  // rows of 3000 bytes
    EXPECT_GE(held, image);
    EXPECT_LT(held, image + image / 4);  // not the 9 MB strip beside it
    EXPECT_GE(static_cast<std::int64_t>(codeone::io::memory_to_load(file).bytes), held);
}

int Append(GifFileType* gif, const GifByteType* data, int length);

TEST(LoaderPeakMemory, AnAnimationsPagesAreShownOnItsCanvas) {
    // Two frames of 2000 x 1500 pixels: a canvas of 9 MB.
    constexpr int kWidth = 2000, kHeight = 1500;
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, Append, &error);
    ASSERT_TRUE(gif);
    GifColorType colours[2] = {{255, 255, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, 1, 0, map) == GIF_OK;
    std::vector<GifPixelType> line(kWidth);
    for (int frame = 0; frame < 2; ++frame) {
        ok = ok && EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
        for (int y = 0; y < kHeight && ok; ++y) {
            for (int x = 0; x < kWidth; ++x)
                line[x] = static_cast<GifPixelType>(((x + frame) / 9 + y / 11) & 1);
            ok = EGifPutLine(gif, line.data(), kWidth) == GIF_OK;
        }
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    ASSERT_TRUE(ok);
    std::int32_t pages = 0;
    const std::int64_t held = PeakOfLoading(file, pages);
    EXPECT_EQ(pages, 2);
    const std::int64_t canvas = std::int64_t{kWidth} * 3 * kHeight;
    EXPECT_GE(held, canvas);
    EXPECT_LT(held, canvas + canvas / 4);  // not a copy beside it
    EXPECT_GE(static_cast<std::int64_t>(codeone::io::memory_to_load(file).bytes), held);
}

// A bilevel TIFF of `width` x `height` in tiles of 16 x 16 (a width that is not a multiple of 8
// ends its rows within a byte), LZW.
Bytes TiledBilevelTiff(const ScratchDir& dir, std::uint32_t width, std::uint32_t height) {
    const std::string path = dir.Path("tiles.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    Bytes tile(2 * 16);
    for (std::uint32_t y = 0; y < height; y += 16) {
        for (std::uint32_t x = 0; x < width; x += 16) {
            for (std::size_t i = 0; i < tile.size(); ++i)
                tile[i] = static_cast<std::uint8_t>((x * 7 + y * 3 + i * 29) ^ 0x5A);
            TIFFWriteTile(tif, tile.data(), x, y, 0, 0);
        }
    }
    TIFFClose(tif);
    return ReadAll(path);
}

// A grey JPEG of the picture's green levels, quality 90.
Bytes GreyJpeg(const Picture& picture) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<std::size_t>(picture.width));
    while (info.next_scanline < info.image_height) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::size_t at = std::size_t{info.next_scanline} * picture.width + x;
            row[x] = picture.palette[picture.index[at]].g;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes file(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return file;
}

// Files of every form the loaders make in an image's rows, pages of several sizes among them:
// PNG of every colour type (palette and alpha, 16 bits, interlaced, below 8 bits), JPEG, and
// TIFF in strips, tiles and fax pages.
std::vector<std::pair<std::string, Bytes>> RecycledForms(const ScratchDir& dir) {
    const Picture colour = MakePicture(37, 23, 12), mono = MakePicture(61, 17, 2);
    const std::vector<std::uint8_t> alphas{255, 0, 128, 64, 200, 255, 1, 254, 90, 30, 255, 17};
    const std::string formats = std::string(CODEONE_TOOLS_TEST_DATA) + "/formats/";
    std::vector<std::pair<std::string, Bytes>> files = {
        {"PNG grey", MakePng(Greyed(colour), PngForm{PNG_COLOR_TYPE_GRAY, 8, false, 11811, {}})},
        {"PNG grey 1 bit", MakePng(mono, PngForm{PNG_COLOR_TYPE_GRAY, 1, false, 0, {}})},
        {"PNG grey and alpha",
         MakePng(Greyed(colour), PngForm{PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 0, alphas})},
        {"PNG palette, interlaced",
         MakePng(colour, PngForm{PNG_COLOR_TYPE_PALETTE, 4, true, 0, alphas})},
        {"PNG RGB", MakePng(colour, PngForm{PNG_COLOR_TYPE_RGB, 8, false, 0, {}})},
        {"PNG RGBA, interlaced",
         MakePng(colour, PngForm{PNG_COLOR_TYPE_RGB_ALPHA, 8, true, 0, alphas})},
        {"PNG RGBA 16", MakePng(colour, PngForm{PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 0, alphas})},
        {"TIFF bilevel tiles", TiledBilevelTiff(dir, 37, 40)},
    };
    for (const char* name : {"grey.jpg", "cmyk.jpg", "two_pages_g4.tif", "grey_tiles.tif",
                             "grey16.tif", "palette.tif", "rgb_deflate.tif", "fax_standard.tif"}) {
        files.emplace_back(name, ReadAll(formats + name));
    }
    return files;
}

// Each page loaded into the rows of whatever was loaded before (its bytes scribbled over first)
// is the page loaded afresh, byte for byte, its rows' padding included.
TEST(LoaderPeakMemory, APageLoadedIntoAnotherPagesRowsIsThePageLoadedAfresh) {
    ScratchDir dir;
    const auto files = RecycledForms(dir);
    codeone::io::Image scratch;
    // Every file after every other: the kept rows are larger, smaller and as large.
    for (const auto& [before, earlier] : files) {
        for (const auto& entry : files) {
            const std::string& name = entry.first;
            const Bytes& file = entry.second;
            SCOPED_TRACE(before + ", then " + name);
            ASSERT_FALSE(file.empty());
            std::string error;
            ASSERT_TRUE(codeone::io::load_pages(
                earlier, {},
                [](std::int32_t, std::int32_t, const codeone::io::Image*, const std::string&) {
                    return true;
                },
                error, scratch))
                << error;
            scratch.bits.resize(scratch.bits.capacity());
            std::fill(scratch.bits.begin(), scratch.bits.end(), std::uint8_t{0xA5});
            std::int32_t pages = 0;
            ASSERT_TRUE(codeone::io::load_pages(
                file, {},
                [&](std::int32_t page, std::int32_t, const codeone::io::Image* image,
                    const std::string& reason) {
                    ++pages;
                    EXPECT_TRUE(image) << reason;
                    if (!image) return true;
                    codeone::io::Image fresh;
                    codeone::io::LoadOptions options;
                    options.page = page;
                    std::string failure;
                    EXPECT_TRUE(codeone::io::load(file, fresh, failure, options)) << failure;
                    EXPECT_EQ(image->form, fresh.form);
                    EXPECT_EQ(image->format, fresh.format);
                    EXPECT_EQ(image->width, fresh.width);
                    EXPECT_EQ(image->height, fresh.height);
                    EXPECT_EQ(image->bytesPerRow, fresh.bytesPerRow);
                    EXPECT_EQ(image->bitsPerPixel, fresh.bitsPerPixel);
                    EXPECT_EQ(image->zeroIsDark, fresh.zeroIsDark);
                    EXPECT_EQ(image->topDown, fresh.topDown);
                    EXPECT_EQ(image->info, fresh.info);
                    EXPECT_EQ(image->palette, fresh.palette);
                    EXPECT_EQ(image->xDpi, fresh.xDpi);
                    EXPECT_EQ(image->yDpi, fresh.yDpi);
                    EXPECT_EQ(image->page, fresh.page);
                    EXPECT_EQ(image->pages, fresh.pages);
                    EXPECT_TRUE(image->bits == fresh.bits) << "page " << page;
                    return true;
                },
                error, scratch))
                << error;
            EXPECT_GE(pages, 1);
        }
    }
}

// A run of pages of one size loaded into an image kept from one file to the next asks for no
// rows after the first: not for the image (PNG decoded straight into its rows), not for a
// decoder's copy of them.
TEST(LoaderPeakMemory, ARunOfPagesIsMadeInTheRowsOfTheFirst) {
    ScratchDir dir;
    const Picture first = MakePicture(400, 300, 12, 3), second = MakePicture(400, 300, 12, 5);
    const Bytes tiff = TiledBilevelTiff(dir, 400, 300);
    const struct {
        const char* name;
        Bytes one, two;
        std::int64_t rows;  // bytes of the image's rows
    } runs[] = {
        {"PNG grey", MakePng(Greyed(first), PngForm{PNG_COLOR_TYPE_GRAY, 8, false, 0, {}}),
         MakePng(Greyed(second), PngForm{PNG_COLOR_TYPE_GRAY, 8, false, 0, {}}), 400 * 300},
        {"PNG RGB", MakePng(first, PngForm{PNG_COLOR_TYPE_RGB, 8, false, 0, {}}),
         MakePng(second, PngForm{PNG_COLOR_TYPE_RGB, 8, false, 0, {}}), 1200 * 300},
        {"TIFF bilevel", tiff, tiff, 52 * 300},
        {"JPEG grey", GreyJpeg(first), GreyJpeg(second), 400 * 300},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        codeone::io::Image scratch;
        std::string error;
        auto load = [&](const Bytes& file) {
            std::int32_t pages = 0;
            EXPECT_TRUE(codeone::io::load_pages(
                file, {},
                [&](std::int32_t, std::int32_t, const codeone::io::Image* image,
                    const std::string& reason) {
                    EXPECT_TRUE(image) << reason;
                    pages += image != nullptr;
                    return true;
                },
                error, scratch))
                << error;
            EXPECT_EQ(pages, 1);
        };
        load(run.one);
        ASSERT_EQ(static_cast<std::int64_t>(scratch.bits.size()), run.rows);
        made = 0;
        counting = true;
        load(run.two);
        counting = false;
        EXPECT_LT(made, run.rows / 4);
    }
}

int Append(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace
