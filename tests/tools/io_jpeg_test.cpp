// JPEG files written by libjpeg in the test, Huffman and arithmetic-coded: a valid file loads
// whole, however early its data ends; a file whose data is missing is refused as truncated.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

using namespace testfiles;

// A picture of `width` x `height`: a block of dark and light squares of 4 pixels at the top
// left, the rest white.
struct Page {
    std::int32_t width = 0, height = 0;
    bool colour = false;
    std::vector<std::uint8_t> samples;  // grey, or red, green and blue
};

Page MakePage(std::int32_t width, std::int32_t height, bool colour) {
    Page page{width, height, colour, {}};
    const int channels = colour ? 3 : 1;
    page.samples.assign(std::size_t(width) * height * channels, 255);
    std::uint32_t state = 3;
    for (std::int32_t y = 0; y < 96 && y < height; ++y) {
        for (std::int32_t x = 0; x < 104 && x < width; ++x) {
            if (x % 4 == 0 && y % 4 == 0) state = state * 1103515245u + 12345u;
            const bool dark = ((state >> 16) ^ (x / 4) ^ (y / 4 * 3)) & 1;
            for (int c = 0; c < channels; ++c) {
                page.samples[(std::size_t(y) * width + x) * channels + c] =
                    dark ? static_cast<std::uint8_t>(40 * c) : 255;
            }
        }
    }
    return page;
}

Bytes WriteJpeg(const Page& page, bool arithmetic) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(page.width);
    info.image_height = static_cast<JDIMENSION>(page.height);
    info.input_components = page.colour ? 3 : 1;
    info.in_color_space = page.colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = std::size_t(page.width) * (page.colour ? 3 : 1);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row[1] = {
            const_cast<JSAMPLE*>(page.samples.data() + std::size_t(info.next_scanline) * rowBytes)};
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

// The largest difference of the loaded picture from the page, over any sample.
int LargestDifference(const codeone::io::Image& image, const Page& page) {
    const std::vector<Rgb> picture = codeone::io::render_rgb(image);
    int largest = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const Rgb p = picture[i];
        const std::uint8_t* s = page.samples.data() + i * (page.colour ? 3 : 1);
        const int expected[3] = {s[0], page.colour ? s[1] : s[0], page.colour ? s[2] : s[0]};
        const int got[3] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(got[c] - expected[c]));
    }
    return largest;
}

// Arithmetic-coded data of white rows can end long before them: the encoder leaves out the
// zero bytes at its end, which the decoder supplies. Such files are valid and load whole, as
// Huffman-coded ones of the same pages do.
TEST(JpegLoader, ArithmeticCodedPagesEndingInWhiteRowsLoadWhole) {
    for (bool colour : {false, true}) {
        for (std::int32_t side : {300, 301, 1000, 2999}) {
            const Page page = MakePage(side, side, colour);
            for (bool arithmetic : {false, true}) {
                SCOPED_TRACE(std::to_string(side) + (colour ? " RGB" : " grey") +
                             (arithmetic ? ", arithmetic-coded" : ", Huffman-coded"));
                const Bytes file = WriteJpeg(page, arithmetic);
                codeone::io::Image image;
                std::string error;
                if (!codeone::io::load(file, image, error)) {
                    ADD_FAILURE() << error;
                    continue;
                }
                EXPECT_EQ(image.width, side);
                EXPECT_EQ(image.height, side);
                EXPECT_LE(LargestDifference(image, page), 48);
            }
        }
    }
}

// Data that is missing is still refused: a file cut short (the decoder meets the end of the
// file, not a marker), in every coding.
TEST(JpegLoader, FilesCutShortAreRefusedInEveryCoding) {
    const Page page = MakePage(400, 300, false);
    for (bool arithmetic : {false, true}) {
        SCOPED_TRACE(arithmetic ? "arithmetic-coded" : "Huffman-coded");
        const Bytes file = WriteJpeg(page, arithmetic);
        for (std::size_t keep : {file.size() / 2, file.size() - 2, file.size() - 1}) {
            codeone::io::Image image;
            std::string error;
            EXPECT_FALSE(codeone::io::load(Bytes(file.begin(), file.begin() + keep), image, error))
                << "cut to " << keep << " of " << file.size();
            EXPECT_EQ(error, "truncated JPEG data") << "cut to " << keep;
        }
    }
}

}  // namespace
