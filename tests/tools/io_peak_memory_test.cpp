// What the loaders hold at their peak, counted by operator new while a file's pages are loaded:
// a TIFF page in one large strip holds its image and a row, not the strip beside it; the pages
// of an animation are shown on their canvas, not copied from it. (Libraries' own buffers, which
// they take with malloc, are not counted.)
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <tiffio.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0}, peak{0};

void Counted(void* block, bool allocated) {
    if (!block || !counting.load(std::memory_order_relaxed)) return;
    const auto bytes = static_cast<std::int64_t>(malloc_usable_size(block));
    if (!allocated) {
        live -= bytes;
        return;
    }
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

int Append(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace
