// Painting rectangles light in every pixel format, and the erasure of a symbol's box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "image/pixel_format.h"
#include "scan/erasure.h"
#include "state/reader_state.h"

namespace {

// The fill value that sets every bit of a pixel of the format.
int32_t AllOnes(int16_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1:
            return 1;
        case 4:
            return 15;
        case 8:
            return 255;
        default:
            // For 24-bit pixels the low three bytes of -1 are 255 each, so all three colour bytes
            // of a pixel come out set.
            return -1;
    }
}

struct MaskCase {
    int16_t bitsPerPixel;
    uint8_t bitOrder;
    // x1 is exclusive: 2..5 covers pixels 2, 3 and 4, which at 1 bit is 32+16+8 = 56 with bitOrder
    // 0 and 4+8+16 = 28 with bitOrder 1.
    int32_t x0, x1;
    std::map<int, uint8_t> masks;  // byte of the row -> bits the fill changes
};

// One row of 8 bytes filled from all-clear with ones, and from all-set with zeros: exactly the
// bits under the masks change.
TEST(FillRectangle, MaskTable) {
    // The 4-bit rows turn on which nibble comes first: with bitOrder 0 the even pixel is the high
    // one, so 1..3 takes the low nibble of byte 0 and the high nibble of byte 1.
    const MaskCase cases[] = {
        {1, 0, 2, 5, {{0, 56}}},
        {1, 1, 2, 5, {{0, 28}}},
        {1, 0, 3, 8, {{0, 31}}},
        {1, 1, 3, 8, {{0, 248}}},
        {1, 0, 5, 19, {{0, 7}, {1, 255}, {2, 224}}},
        {1, 1, 5, 19, {{0, 224}, {1, 255}, {2, 7}}},
        {1, 0, 0, 16, {{0, 255}, {1, 255}}},
        {1, 1, 8, 9, {{1, 1}}},
        {4, 0, 1, 3, {{0, 0x0F}, {1, 0xF0}}},
        {4, 1, 1, 3, {{0, 0xF0}, {1, 0x0F}}},
        {4, 0, 2, 5, {{1, 0xFF}, {2, 0xF0}}},
        {4, 1, 2, 5, {{1, 0xFF}, {2, 0x0F}}},
        {4, 0, 3, 4, {{1, 0x0F}}},
        {8, 0, 2, 5, {{2, 255}, {3, 255}, {4, 255}}},
        {8, 1, 0, 1, {{0, 255}}},
        {24, 0, 1, 2, {{3, 255}, {4, 255}, {5, 255}}},
    };
    for (const MaskCase& c : cases) {
        // A fill that could only set bits would pass with polarity 0; clearing bits in a row of
        // 0xFF shows that it writes the value both ways.
        for (int polarity = 0; polarity < 2; ++polarity) {
            std::vector<uint8_t> row(8, polarity ? 0xFF : 0x00);
            FillRectangle(row.data(), 8, 1, c.x0, 0, c.x1, 1,
                          polarity ? 0 : AllOnes(c.bitsPerPixel), c.bitsPerPixel, c.bitOrder);
            for (int i = 0; i < 8; ++i) {
                auto it = c.masks.find(i);
                // A byte missing from the map gets mask 0, so it must keep its starting value and
                // a fill running past either end is noticed.
                uint8_t mask = it == c.masks.end() ? 0 : it->second;
                EXPECT_EQ(row[i], polarity ? static_cast<uint8_t>(~mask) : mask)
                    << c.bitsPerPixel << " bits, order " << int{c.bitOrder} << ", x " << c.x0
                    << ".." << c.x1 << ", byte " << i << ", polarity " << polarity;
            }
        }
    }
}

// The partial-byte masks of 1 bit per pixel for every bit position k.
TEST(FillRectangle, PartialByteMasks) {
    // Entry k of the first tables covers pixels k..7 and entry k of the last tables pixels 0..k-1:
    // for k = 3 with the high bit first, 31 and 224.
    const uint8_t firstMsb[8] = {255, 127, 63, 31, 15, 7, 3, 1};
    const uint8_t lastMsb[8] = {0, 128, 192, 224, 240, 248, 252, 254};
    const uint8_t firstLsb[8] = {255, 254, 252, 248, 240, 224, 192, 128};
    const uint8_t lastLsb[8] = {0, 1, 3, 7, 15, 31, 63, 127};
    for (uint8_t order = 0; order < 2; ++order) {
        for (int k = 0; k < 8; ++k) {
            std::vector<uint8_t> row(2, 0);
            // The fill ends exactly on the byte boundary, so the second byte has to stay clear.
            FillRectangle(row.data(), 2, 1, k, 0, 8, 1, 1, 1, order);
            EXPECT_EQ(row[0], order ? firstLsb[k] : firstMsb[k]) << k;
            EXPECT_EQ(row[1], 0);
            row.assign(2, 0);
            // With k = 0 the rectangle 8..8 is empty and nothing may be painted, hence the 0 that
            // starts both last tables.
            FillRectangle(row.data(), 2, 1, 8, 0, 8 + k, 1, 1, 1, order);
            EXPECT_EQ(row[0], 0);
            EXPECT_EQ(row[1], order ? lastLsb[k] : lastMsb[k]) << k;
        }
    }
}

TEST(FillRectangle, FillValues) {
    std::vector<uint8_t> nibbles(4, 0);
    // Only the low four bits of 0x37 count: pixels 1 to 5 become 7, leaving the high nibble of
    // byte 0 clear.
    FillRectangle(nibbles.data(), 4, 1, 1, 0, 6, 1, 0x37, 4, 0);
    EXPECT_EQ(nibbles, (std::vector<uint8_t>{0x07, 0x77, 0x77, 0x00}));

    std::vector<uint8_t> colour(9, 0);
    // The lowest byte of the value goes first in memory, so each of pixels 1 and 2 reads EE FF C0.
    FillRectangle(colour.data(), 9, 1, 1, 0, 3, 1, 0x00C0FFEE, 24, 0);
    EXPECT_EQ(colour, (std::vector<uint8_t>{0, 0, 0, 0xEE, 0xFF, 0xC0, 0xEE, 0xFF, 0xC0}));

    std::vector<uint8_t> bytes(4, 0);
    FillRectangle(bytes.data(), 4, 1, 0, 0, 4, 1, 0x1A5, 8, 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>(4, 0xA5)));
}

// A stride of 10 bytes holds 3 whole 24-bit pixels: the tenth byte is never touched.
TEST(FillRectangle, ColourRowsStopAtTheLastWholePixel) {
    std::vector<uint8_t> bits(20, 0);
    // No pixel width is passed, so x1 = 100 can only be clipped by the stride: 10 / 3 gives 3
    // pixels, or 9 bytes.
    FillRectangle(bits.data(), 10, 2, 0, 0, 100, 2, -1, 24, 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(bits[i], i % 10 == 9 ? 0 : 255) << i;
}

// The simple form: every pixel of the clipped rectangle set one at a time.
void SetPixel(uint8_t* row, int32_t x, int32_t value, int16_t bitsPerPixel, uint8_t bitOrder) {
    switch (bitsPerPixel) {
        case 1: {
            uint8_t bit = bitOrder ? static_cast<uint8_t>(1 << (x % 8))
                                   : static_cast<uint8_t>(0x80 >> (x % 8));
            row[x / 8] = value ? row[x / 8] | bit : row[x / 8] & ~bit;
            break;
        }
        case 4: {
            // Even pixels sit in the high nibble when bitOrder is 0, odd pixels when it is not.
            bool high = (x % 2 == 0) == (bitOrder == 0);
            uint8_t v = value & 0x0F;
            row[x / 2] = high ? (row[x / 2] & 0x0F) | (v << 4) : (row[x / 2] & 0xF0) | v;
            break;
        }
        case 8:
            row[x] = static_cast<uint8_t>(value);
            break;
        default:
            for (int i = 0; i < 3; ++i) {
                // The shift is done on an unsigned value, so negative fill values yield their
                // plain bytes, lowest first.
                row[3 * x + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
            }
    }
}

TEST(FillRectangle, EqualsPixelByPixelFill) {
    // The fixed seed repeats the same trials on every run, so a reported trial number can be
    // reproduced.
    std::mt19937 random(99);
    const int16_t formats[4] = {1, 4, 8, 24};
    for (int trial = 0; trial < 4000; ++trial) {
        int16_t bpp = formats[random() % 4];
        uint8_t order = static_cast<uint8_t>(random() % 2);
        int32_t width = 1 + static_cast<int32_t>(random() % 40);
        int32_t height = 1 + static_cast<int32_t>(random() % 12);
        int32_t stride = (width * bpp + 7) / 8 + static_cast<int32_t>(random() % 4);
        bool bottomUp = random() % 2;
        std::vector<uint8_t> bits(static_cast<size_t>(stride) * height);
        for (uint8_t& b : bits)
            b = static_cast<uint8_t>(random());
        std::vector<uint8_t> expected = bits;
        // Corners range over -10..49 here and -4..15 for y, in either order, so swapped, empty and
        // overhanging rectangles all occur.
        int32_t x0 = static_cast<int32_t>(random() % 60) - 10;
        int32_t x1 = static_cast<int32_t>(random() % 60) - 10;
        int32_t y0 = static_cast<int32_t>(random() % 20) - 4;
        int32_t y1 = static_cast<int32_t>(random() % 20) - 4;
        int32_t value =
            bpp == 1 ? static_cast<int32_t>(random() % 2) : static_cast<int32_t>(random());

        // The expected clip limit comes from the stride, not from width: padding at the end of a
        // row counts as paintable wherever it holds whole pixels.
        int32_t rowPixels = bpp == 24 ? stride / 3 : stride * 8 / bpp;
        // Sorting the two corners before clipping makes swapped ones equivalent; if left ends up
        // at or beyond right, the loops below paint nothing.
        int32_t left = std::max(std::min(x0, x1), 0), right = std::min(std::max(x0, x1), rowPixels);
        int32_t top = std::max(std::min(y0, y1), 0), bottom = std::min(std::max(y0, y1), height);
        int32_t signedStride = bottomUp ? -stride : stride;
        // Bottom-up, row 0 is the last in memory and the negative stride walks back: with stride 5
        // and height 4 it starts at byte 15 and row 3 at byte 0.
        size_t rowZero = bottomUp ? bits.size() - stride : 0;
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x = left; x < right; ++x) {
                SetPixel(expected.data() + rowZero + static_cast<ptrdiff_t>(y) * signedStride, x,
                         value, bpp, order);
            }
        }
        FillRectangle(bits.data() + rowZero, signedStride, height, x0, y0, x1, y1, value, bpp,
                      order);
        // The whole buffer is compared, so rows outside the rectangle and untouched padding must
        // still hold their random bytes.
        ASSERT_EQ(bits, expected) << "trial " << trial << ": " << bpp << " bits, order "
                                  << int{order} << ", x " << x0 << ".." << x1 << ", y " << y0
                                  << ".." << y1 << ", stride " << signedStride;
    }
}

// An 8-bit working image of 20 x 10 pixels, all dark, erased with 255.
struct ErasureImage {
    std::unique_ptr<ReaderState> state = std::make_unique<ReaderState>();
    std::vector<uint8_t> bits = std::vector<uint8_t>(200, 0);
    ErasureImage() {
        *state = ReaderState{};
        // The state keeps a bare pointer into bits, so the vector must not be resized while the
        // state is in use.
        state->frame.imageBits = bits.data();
        state->frame.imageStride = 20;
        state->frame.imageWidth = 20;
        state->frame.imageHeight = 10;
        state->frame.bitsPerPixel = 8;
        state->image.eraseValue = 255;
        // The call receives nothing but the state, so the frame fields are filled in before it.
        SelectPixelFormat(*state);
    }
    void SetCorners(std::vector<TracePoint> points) {
        // Fewer than eight points are repeated in turn, so one point fills every slot and two
        // alternate; an empty list would divide by zero.
        for (int i = 0; i < 8; ++i)
            state->locate.corners[i] = points[i % points.size()];
    }
    // True when exactly the pixels of [x0, x1) x [y0, y1) were painted.
    void ExpectPainted(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = 0; y < 10; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                // A failed ASSERT leaves only this helper, at the first wrong pixel; the calling
                // test carries on.
                ASSERT_EQ(bits[y * 20 + x], inside ? 255 : 0) << x << "," << y;
            }
        }
    }
};

TEST(EraseSymbol, BoxIncludesTheLargestCoordinates) {
    ErasureImage image;
    image.SetCorners({{3, 2}, {8, 2}, {3, 6}, {8, 6}});
    EraseSymbol(*image.state);
    // The largest corner (8, 6) is itself painted, so the exclusive ends are 9 and 7.
    image.ExpectPainted(3, 2, 9, 7);
}

TEST(EraseSymbol, CornersOutsideTheImageAreClipped) {
    struct Case {
        TracePoint low, high;    // two opposite corners
        int32_t x0, y0, x1, y1;  // the painted pixels
    };
    const Case cases[] = {
        {{-4, -3}, {5, 4}, 0, 0, 6, 5},      // negative corners start at row and column 0
        {{12, 5}, {19, 9}, 12, 5, 20, 10},   // the last column and row included
        {{12, 5}, {40, 30}, 12, 5, 20, 10},  // larger coordinates clipped
        {{25, 1}, {30, 4}, 0, 0, 0, 0},      // wholly outside: nothing
    };
    for (const Case& c : cases) {
        // Each case needs a fresh image, since pixels painted by an earlier one would still be
        // 255.
        ErasureImage image;
        image.SetCorners({c.low, c.high});
        EraseSymbol(*image.state);
        image.ExpectPainted(c.x0, c.y0, c.x1, c.y1);
    }
}

// Every corner, P4 among them, bounds the box in both coordinates.
TEST(EraseSymbol, EveryCornerCounts) {
    for (int k = 0; k < 8; ++k) {
        ErasureImage image;
        image.SetCorners({{10, 5}});
        // Seven corners stay at (10, 5), so if slot k were ignored only that single pixel would be
        // painted instead of the box from (2, 1).
        image.state->locate.corners[k] = {2, 1};
        EraseSymbol(*image.state);
        image.ExpectPainted(2, 1, 11, 6);
    }
}

}  // namespace
