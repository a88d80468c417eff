// Row and column scanners: the byte examples, trailing bits, odd 4-bit rows, negative steps,
// lists closed at their capacity, and every fast scanner held to the pixel-by-pixel rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "image/palette.h"
#include "image/pixel_format.h"
#include "image/row_scanners.h"
#include "image/transitions.h"
#include "image/working_copy.h"

namespace {

using List = std::vector<int32_t>;

constexpr int32_t kGuard = 16;
constexpr int32_t kSentinel = 0x5A5A5A5A;

// A list of `capacity` entries with guard entries behind it; the scanner's entries come back
// and the test fails when the guard was touched.
template <class Scan>
List Collect(int32_t capacity, Scan scan) {
    List buffer(static_cast<size_t>(capacity + kGuard), kSentinel);
    int32_t n = scan(buffer.data(), capacity);
    for (int32_t i = capacity; i < capacity + kGuard; ++i) {
        EXPECT_EQ(buffer[static_cast<size_t>(i)], kSentinel) << "write past capacity at " << i;
    }
    EXPECT_GE(n, 0);
    EXPECT_LE(n, capacity);
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

List PackedRow(const std::vector<uint8_t>& bytes, int32_t count, uint8_t zeroIsDark,
               uint8_t bitOrder, int32_t capacity = 0) {
    if (capacity == 0) capacity = count + 5;
    return Collect(capacity, [&](int32_t* list, int32_t cap) {
        return ScanPackedRow(bytes.data(), list, cap, count, zeroIsDark, bitOrder);
    });
}

// The common rule over pixel colours, keeping at most capacity - 5 run starts.
List RuleList(const std::vector<int>& dark, int32_t count, int32_t capacity) {
    List list = {0};
    int current = 0;
    for (size_t i = 0; i < dark.size(); ++i) {
        if (dark[i] == current) continue;
        if (static_cast<int32_t>(list.size()) == capacity - 4) break;
        list.push_back(static_cast<int32_t>(i));
        current ^= 1;
    }
    for (int k = 0; k < 4; ++k)
        list.push_back(count);
    return list;
}

std::unique_ptr<ReaderState> State(int16_t bitsPerPixel, uint8_t zeroIsDark, uint8_t bitOrder,
                                   uint32_t hostDark = 0, uint32_t hostLight = 0xFFFFFFFFu) {
    auto state = std::make_unique<ReaderState>();
    state->frame.bitsPerPixel = bitsPerPixel;
    state->frame.zeroIsDark = zeroIsDark;
    state->frame.bitOrder = bitOrder;
    state->frame.darkReference = hostDark;
    state->frame.lightReference = hostLight;
    SetUpPalette(*state);
    SelectPixelFormat(*state);
    return state;
}

TEST(ImageScan, PackedRowExamples) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t count;
        uint8_t zeroIsDark, bitOrder;
        List expected;
    } cases[] = {
        {{0, 0, 0}, 20, 0, 0, {0, 20, 20, 20, 20}},
        {{0xFF, 0xFF, 0xFF}, 20, 0, 0, {0, 0, 20, 20, 20, 20}},
        {{0xFF, 0xFF, 0xFF}, 20, 1, 1, {0, 20, 20, 20, 20}},
        {{0x00, 0x00, 0x00}, 20, 1, 0, {0, 0, 20, 20, 20, 20}},
        // Pixels 10 and 11 dark, trailing bits 12-15 clear: the change at 12 is dropped.
        {{0x00, 0x30}, 12, 0, 0, {0, 10, 12, 12, 12, 12}},
        {{0x00, 0x0C}, 12, 0, 1, {0, 10, 12, 12, 12, 12}},
        // Two whole light bytes skipped, then the first pixel of the third is dark.
        {{0xFF, 0xFF, 0x7F}, 24, 1, 0, {0, 16, 17, 24, 24, 24, 24}},
        {{0xFF, 0xFF, 0x7F}, 24, 1, 1, {0, 23, 24, 24, 24, 24}},
        // 0x61 reads light, dark, dark, light, light, light, light, dark.
        {{0x61}, 8, 0, 0, {0, 1, 3, 7, 8, 8, 8, 8}},
        {{0x61}, 8, 0, 1, {0, 0, 1, 5, 7, 8, 8, 8, 8}},
        // A dark run across a byte boundary and a skipped dark byte.
        {{0x01, 0xFF, 0x80, 0x00}, 32, 0, 0, {0, 7, 17, 32, 32, 32, 32}},
        // Trailing bits set after a dark last pixel: nothing of them is kept.
        {{0x00, 0x07}, 14, 0, 0, {0, 13, 14, 14, 14, 14}},
        {{0x00, 0x3F}, 13, 0, 0, {0, 10, 13, 13, 13, 13}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackedRow(c.bytes, c.count, c.zeroIsDark, c.bitOrder), c.expected)
            << "count " << c.count << " zeroIsDark " << int{c.zeroIsDark} << " bitOrder "
            << int{c.bitOrder};
    }
}

TEST(ImageScan, NibbleRowsTwoPixelsPerStep) {
    // Raw 4-bit palette: 0 black (dark), 15 white (light).
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t count;
        uint8_t bitOrder;
        List expected;
    } cases[] = {
        {{0xFF, 0x0F, 0xF0, 0x00}, 8, 0, {0, 2, 3, 5, 8, 8, 8, 8}},  // d = 2, then 1
        {{0xF0, 0xFF, 0x00, 0x0F}, 8, 0, {0, 1, 2, 4, 7, 8, 8, 8, 8}},
        {{0xFF, 0xFF, 0xF0}, 5, 0, {0, 5, 5, 5, 5}},     // pixel 4 dark but not examined
        {{0xFF, 0xF0, 0x0F}, 5, 0, {0, 3, 5, 5, 5, 5}},  // dark run reaches the closing entries
        {{0x00}, 1, 0, {0, 1, 1, 1, 1}},                 // no byte examined
        {{0x0F, 0xFF}, 4, 1, {0, 1, 2, 4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        auto state = State(4, 0, c.bitOrder);
        List got = Collect(c.count + 5, [&](int32_t* list, int32_t cap) {
            return ScanRow(ViewOf(*state), c.bytes.data(), list, cap, c.count);
        });
        EXPECT_EQ(got, c.expected) << "count " << c.count;
    }
}

TEST(ImageScan, ColumnWithNegativeStepListsFromItsFirstPixel) {
    // Four 8-bit rows of 4 bytes; the column x = 2 read from the last row upward.
    std::vector<uint8_t> bits = {0xFF, 0xFF, 0x00, 0xFF,   //
                                 0xFF, 0xFF, 0xFF, 0xFF,   //
                                 0xFF, 0xFF, 0x00, 0xFF,   //
                                 0xFF, 0xFF, 0x00, 0xFF};  //
    auto state = State(8, 0, 0);
    List up = Collect(9, [&](int32_t* list, int32_t cap) {
        return ScanColumn(ViewOf(*state), bits.data() + 12 + 2, list, cap, -4, 4, 2);
    });
    EXPECT_EQ(up, (List{0, 0, 2, 3, 4, 4, 4, 4}));
    List down = Collect(9, [&](int32_t* list, int32_t cap) {
        return ScanColumn(ViewOf(*state), bits.data() + 2, list, cap, 4, 4, 2);
    });
    EXPECT_EQ(down, (List{0, 0, 1, 2, 4, 4, 4, 4}));
}

TEST(ImageScan, ListTooSmallIsClosedAtItsCapacity) {
    // Alternating pixels: every pixel begins a run, far more than the lists hold.
    std::vector<uint8_t> packed(64, 0x55);
    List got = PackedRow(packed, 512, 0, 0, 12);
    EXPECT_EQ(got, (List{0, 1, 2, 3, 4, 5, 6, 7, 512, 512, 512, 512}));
    EXPECT_EQ(PackedRow(packed, 512, 0, 0, 5), (List{0, 512, 512, 512, 512}));
    EXPECT_EQ(PackedRow(packed, 512, 0, 0, 4), List{});  // no room for the closing entries

    auto nibble = State(4, 0, 0);
    std::vector<uint8_t> nibbles(64, 0xF0);  // light, dark, light, dark ...
    List four = Collect(8, [&](int32_t* list, int32_t cap) {
        return ScanRow(ViewOf(*nibble), nibbles.data(), list, cap, 128);
    });
    EXPECT_EQ(four, (List{0, 1, 2, 3, 128, 128, 128, 128}));

    auto index = State(8, 0, 0);
    std::vector<uint8_t> indices(300);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = (i % 2) ? 0 : 255;
    List row = Collect(7, [&](int32_t* list, int32_t cap) {
        return ScanRow(ViewOf(*index), indices.data(), list, cap, 300);
    });
    EXPECT_EQ(row, (List{0, 1, 2, 300, 300, 300, 300}));
    List column = Collect(6, [&](int32_t* list, int32_t cap) {
        return ScanColumn(ViewOf(*index), indices.data(), list, cap, 1, 300, 0);
    });
    EXPECT_EQ(column, (List{0, 1, 300, 300, 300, 300}));
}

// Random images of one format and random lines through them, each scanner's list compared
// with the common rule applied to the pixel reader's colours.
struct Format {
    int16_t bitsPerPixel;
    uint8_t zeroIsDark;
    uint8_t bitOrder;
};

void PrintTo(const Format& f, std::ostream* out) {
    *out << f.bitsPerPixel << (f.bitsPerPixel == 1 ? " bit" : " bits");
    if (f.zeroIsDark) *out << ", zero dark";
    if (f.bitOrder) *out << ", low bits first";
}

class ScanMatchesPixelReader : public ::testing::TestWithParam<Format> {};

void WritePixel(ReaderState& s, int32_t x, int32_t y, uint32_t value) {
    uint8_t* row = s.frame.imageBits + static_cast<ptrdiff_t>(y) * s.frame.imageStride;
    switch (s.frame.bitsPerPixel) {
        case 1: {
            uint8_t mask =
                static_cast<uint8_t>(s.frame.bitOrder ? 1u << (x & 7) : 0x80u >> (x & 7));
            row[x / 8] = static_cast<uint8_t>(value ? row[x / 8] | mask : row[x / 8] & ~mask);
            break;
        }
        case 4: {
            bool high = (x & 1) == (s.frame.bitOrder ? 1 : 0);
            uint8_t& b = row[x / 2];
            b = static_cast<uint8_t>(high ? (b & 0x0F) | (value << 4) : (b & 0xF0) | value);
            break;
        }
        case 8:
            row[x] = static_cast<uint8_t>(value);
            break;
        default:
            row[3 * x] = static_cast<uint8_t>(value);
            row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
            break;
    }
}

TEST_P(ScanMatchesPixelReader, OnRandomImagesAndLines) {
    const Format format = GetParam();
    std::mt19937 random(1000u + 97u * static_cast<uint32_t>(format.bitsPerPixel) +
                        7u * format.zeroIsDark + 3u * format.bitOrder);
    auto below = [&](int32_t n) {
        return static_cast<int32_t>(random() % static_cast<uint32_t>(n));
    };
    int lines = 0;
    for (int image = 0; image < 12; ++image) {
        int32_t width = 1 + below(image % 3 == 0 ? 40 : image % 3 == 1 ? 400 : 1500);
        int32_t height = 1 + below(60);
        int32_t rowBytes = (width * format.bitsPerPixel + 7) / 8;
        int32_t stride = (rowBytes + 3) / 4 * 4 + 4 * below(2);
        std::vector<uint8_t> bits(static_cast<size_t>(stride) * height);
        for (uint8_t& b : bits)
            b = static_cast<uint8_t>(random());  // padding and trailing bits too

        uint32_t hostDark = 0, hostLight = 0xFFFFFFFFu;
        if (format.bitsPerPixel == 24 || image % 2 == 1) {
            hostDark = random() & 0x7F7F7Fu;
            hostLight = 0x808080u | (random() & 0x7F7F7Fu);
        }
        auto state =
            State(format.bitsPerPixel, format.zeroIsDark, format.bitOrder, hostDark, hostLight);
        ReaderState& s = *state;
        s.frame.imageWidth = width;
        s.frame.imageHeight = height;
        bool bottomUp = below(2) == 1;
        s.frame.imageStride = bottomUp ? -stride : stride;
        s.frame.imageBits =
            bits.data() + (bottomUp ? static_cast<ptrdiff_t>(height - 1) * stride : 0);
        SelectPixelFormat(s);

        // Runs of random lengths; 24-bit colours near the references' midpoint as well.
        uint32_t valueMask =
            format.bitsPerPixel == 24 ? 0xFFFFFFu : (1u << format.bitsPerPixel) - 1;
        // Every third row takes its values from two only, as paper and ink do: runs come back
        // to the value of an earlier run.
        for (int32_t y = 0; y < height; ++y) {
            const uint32_t pair[2] = {static_cast<uint32_t>(random() & valueMask),
                                      static_cast<uint32_t>(random() & valueMask)};
            const bool twoValues = y % 3 == 2;
            uint32_t value = random() & valueMask;
            int32_t changeEvery = 1 + below(y % 4 == 0 ? 2 : 60);
            for (int32_t x = 0; x < width; ++x) {
                if (below(changeEvery) == 0)
                    value = twoValues ? pair[below(2)] : random() & valueMask;
                WritePixel(s, x, y, value);
            }
        }

        for (int line = 0; line < 40; ++line, ++lines) {
            bool row = line % 2 == 0;
            std::vector<int> dark;
            int32_t count;
            List got;
            int32_t capacity;
            if (row) {
                int32_t y = below(height);
                int32_t align = format.bitsPerPixel == 1 ? 8 : format.bitsPerPixel == 4 ? 2 : 1;
                int32_t x0 = below(width) / align * align;
                count = 1 + below(width - x0);
                capacity = line % 5 == 4 ? 5 + below(count + 1) : count + 5;
                for (int32_t i = 0; i < count; ++i)
                    dark.push_back(PixelIsDark(ViewOf(s), x0 + i, y));
                if (format.bitsPerPixel == 4 && count % 2 == 1) dark.pop_back();
                const uint8_t* first = s.frame.imageBits +
                                       static_cast<ptrdiff_t>(y) * s.frame.imageStride +
                                       (x0 * format.bitsPerPixel) / 8;
                got = Collect(capacity, [&](int32_t* list, int32_t cap) {
                    return ScanRow(ViewOf(s), first, list, cap, count);
                });
            } else {
                int32_t x = below(width);
                int32_t y0 = below(height);
                bool upward = below(2) == 1;
                count = 1 + (upward ? below(y0 + 1) : below(height - y0));
                capacity = line % 5 == 3 ? 5 + below(count + 1) : count + 5;
                int32_t dy = upward ? -1 : 1;
                for (int32_t i = 0; i < count; ++i)
                    dark.push_back(PixelIsDark(ViewOf(s), x, y0 + dy * i));
                const uint8_t* first = s.frame.imageBits +
                                       static_cast<ptrdiff_t>(y0) * s.frame.imageStride +
                                       (x * format.bitsPerPixel) / 8;
                got = Collect(capacity, [&](int32_t* list, int32_t cap) {
                    return ScanColumn(ViewOf(s), first, list, cap, dy * s.frame.imageStride, count,
                                      x);
                });
            }
            ASSERT_EQ(got, RuleList(dark, count, capacity))
                << (row ? "row" : "column") << " of " << count << " pixels, capacity " << capacity
                << ", image " << image << " line " << line;
        }
    }
    EXPECT_EQ(lines, 480);
}

// A column's classes read as a word of bits are the pixel reader's, in a finished working
// image and in one still being copied band by band (rows of bands not copied yet are read from
// the caller's bits, which here differ from the copy's, as painting makes them).
TEST_P(ScanMatchesPixelReader, ColumnBitsAreThePixelReaders) {
    const Format format = GetParam();
    std::mt19937 random(77u + 31u * static_cast<uint32_t>(format.bitsPerPixel) +
                        5u * format.zeroIsDark + 3u * format.bitOrder);
    auto below = [&](int32_t n) {
        return static_cast<int32_t>(random() % static_cast<uint32_t>(n));
    };
    int columns = 0;
    for (int image = 0; image < 8; ++image) {
        const int32_t width = 1 + below(300);
        const int32_t height = 1 + below(image % 2 == 0 ? 80 : 400);
        const int32_t rowBytes = (width * format.bitsPerPixel + 7) / 8;
        const int32_t stride = (rowBytes + 3) / 4 * 4;
        std::vector<uint8_t> bits(static_cast<size_t>(stride) * height);
        for (uint8_t& b : bits)
            b = static_cast<uint8_t>(random());
        auto state =
            State(format.bitsPerPixel, format.zeroIsDark, format.bitOrder, 0x202020u, 0xE0E0E0u);
        ReaderState& s = *state;
        s.frame.imageWidth = width;
        s.frame.imageHeight = height;
        const bool bottomUp = image % 4 >= 2;
        s.frame.imageStride = bottomUp ? -stride : stride;
        s.frame.imageBits =
            bits.data() + (bottomUp ? static_cast<ptrdiff_t>(height - 1) * stride : 0);
        SelectPixelFormat(s);
        std::vector<uint8_t> copy(bits.size());
        for (uint8_t& b : copy)
            b = static_cast<uint8_t>(random());
        if (image % 2 == 1) {  // a copy in the making, some of its bands copied
            StartWorkingCopy(
                s, copy.data() + (bottomUp ? static_cast<ptrdiff_t>(height - 1) * stride : 0));
            const int32_t y = below(height);
            CopyWorkingBands(s, y, y + below(height - y + 1));
            for (uint8_t& b : copy)  // painted over: copied rows differ from the caller's
                b = static_cast<uint8_t>(random());
        }
        for (int line = 0; line < 60; ++line, ++columns) {
            const int32_t x = below(width);
            const int32_t count = 1 + below(std::min(height, 64));
            const int32_t y0 = below(height - count + 1);
            uint64_t expected = 0;
            for (int32_t i = 0; i < count; ++i)
                expected |= static_cast<uint64_t>(PixelIsDark(ViewOf(s), x, y0 + i)) << i;
            uint64_t got = ~uint64_t{0};
            ASSERT_TRUE(ColumnDarkBits(ViewOf(s), x, y0, count, &got));
            ASSERT_EQ(got, expected)
                << "column " << x << " rows " << y0 << " + " << count << ", image " << image;
        }
        uint64_t none = 1;
        EXPECT_FALSE(ColumnDarkBits(ViewOf(s), width, 0, 1, &none));  // outside
        EXPECT_EQ(none, 0u);
        EXPECT_FALSE(ColumnDarkBits(ViewOf(s), 0, height - 1, 2, &none));
        EXPECT_FALSE(ColumnDarkBits(ViewOf(s), 0, 0, 65, &none));
    }
    EXPECT_EQ(columns, 480);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ScanMatchesPixelReader,
                         ::testing::Values(Format{1, 0, 0}, Format{1, 0, 1}, Format{1, 1, 0},
                                           Format{1, 1, 1}, Format{4, 0, 0}, Format{4, 0, 1},
                                           Format{8, 0, 0}, Format{24, 0, 0}),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             return "Bits" + std::to_string(info.param.bitsPerPixel) +
                                    "ZeroIsDark" + std::to_string(info.param.zeroIsDark) +
                                    "BitOrder" + std::to_string(info.param.bitOrder);
                         });

}  // namespace
