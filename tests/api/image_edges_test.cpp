// Images of the largest sides a read takes (CODEONE_MAX_IMAGE_SIDE): a symbol at the far edge
// of a row or column of 2^30 pixels (or of 40000, past 16-bit positions) reads as it reads in a
// small image, every pass included, with every coordinate, sum and region bound within 32 bits
// (the sanitizer builds check the arithmetic). The rows are mapped, not allocated: pages never
// written read as zero and cost no memory, so the ground is pixel value 0 and the symbol is
// drawn in the other value, the references exchanged where 0 is black.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <codeone/codeone.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "placed_read.h"
#include "test_support.h"

namespace {

// Anonymous pages reserved, not committed: untouched ones read as zero.
class Mapping {
public:
    explicit Mapping(uint64_t bytes) : bytes_(static_cast<size_t>(bytes)) {
        if (sizeof(void*) < 8) return;  // 32-bit: no room for such rows
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) base_ = static_cast<uint8_t*>(p);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (base_) {
            EXPECT_EQ(munmap(base_, bytes_), 0);
        }
    }
    uint8_t* get() const { return base_; }

private:
    size_t bytes_;
    uint8_t* base_ = nullptr;
};

struct EdgeCase {
    const char* what;
    int32_t width, height;
    int16_t bitsPerPixel;
    bool grey;       // 8 bits: grey levels
    double degrees;  // the symbol turned: read by the passes alone
};

// The symbol "YL;b" (version A, 4 pixels a module) as grey levels, 0 dark and 255 light, turned
// counter-clockwise by `degrees`.
blackbox::RenderedImage Symbol(double degrees) {
    blackbox::TurnedOptions turned;
    turned.degrees = degrees;
    blackbox::TurnedImage drawn =
        blackbox::RenderTurned(blackbox::FixtureMatrix("s001_A_text"), turned);
    blackbox::RenderedImage grey = drawn.image;
    grey.bitsPerPixel = 8;
    grey.stride = (grey.width + 3) / 4 * 4;
    grey.bits.assign(static_cast<size_t>(grey.stride) * grey.height, 0);
    for (int32_t y = 0; y < grey.height; ++y)
        for (int32_t x = 0; x < grey.width; ++x)
            grey.bits[static_cast<size_t>(y) * grey.stride + x] =
                drawn.image.bits[static_cast<size_t>(y) * drawn.image.stride + 3 * x];
    return grey;
}

// Sets pixel x of a row from a grey level of the symbol: the ground (light, 255) is pixel value
// 0 and the read exchanges the references where 0 is black. 1 bit: set for dark; 4 bits: 15
// for dark; 8 bits: 255 for dark, or with grey levels 255 - level; 24 bits: white for dark.
void Put(uint8_t* row, int64_t x, int16_t bitsPerPixel, bool grey, uint8_t level) {
    const bool dark = level < 128;
    switch (bitsPerPixel) {
        case 1: {
            const auto bit = static_cast<uint8_t>(0x80u >> (x % 8));
            row[x / 8] = static_cast<uint8_t>(dark ? row[x / 8] | bit : row[x / 8] & ~bit);
            break;
        }
        case 4: {
            const uint8_t nibble = x % 2 ? 0x0F : 0xF0;
            row[x / 2] = static_cast<uint8_t>(dark ? row[x / 2] | nibble : row[x / 2] & ~nibble);
            break;
        }
        case 24:
            std::memset(row + 3 * x, dark ? 255 : 0, 3);
            break;
        default:
            row[x] = grey ? static_cast<uint8_t>(255 - level) : dark ? 255 : 0;
            break;
    }
}

// Draws the symbol with its top left pixel at (left, top) of rows `stride` bytes apart.
void Draw(const blackbox::RenderedImage& symbol, uint8_t* rows, int64_t stride, int64_t left,
          int64_t top, const EdgeCase& c) {
    for (int32_t y = 0; y < symbol.height; ++y) {
        uint8_t* row = rows + (top + y) * stride;
        for (int32_t x = 0; x < symbol.width; ++x)
            Put(row, left + x, c.bitsPerPixel, c.grey,
                symbol.bits[static_cast<size_t>(y) * symbol.stride + x]);
    }
}

// What a read gave: its status and count, and of its first symbol the data, the box (left, top,
// width, height), the corners, the angle and the pass.
struct Read {
    int32_t status = -1;
    int32_t count = 0;
    std::vector<uint8_t> data;
    int32_t box[4] = {0, 0, 0, 0};
    int32_t corners[8] = {0};
    int32_t angle = 0, pass = 0;
};

// One read in place of the region from (left, top) to the image's far edges, every symbol up
// to 4, every pass.
Read ReadAt(const CodeOneImage& image, bool grey, int32_t left, int32_t top) {
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.regionLeft = left;
    options.regionTop = top;
    options.regionWidth = INT32_MAX;  // cut at the image's edge
    options.regionHeight = 0;         // up to the image's edge
    // In place: a working copy of the mapped rows would commit them.
    options.optionFlags = CODEONE_OPTION_IN_PLACE;
    if (image.bitsPerPixel != 1) {
        options.optionFlags |= CODEONE_OPTION_USE_REFERENCES;
        options.darkReference = 0xFFFFFF;
        options.lightReference = 0x000000;
    }
    options.pixelFormat = grey ? CODEONE_PIXELS_GREY : CODEONE_PIXELS_STANDARD;
    options.passes = CODEONE_PASS_ALL;
    options.resultForm = CODEONE_RESULT_FORM_GEOMETRY;
    options.maxSymbols = 4;
    Read read;
    read.status = TeqCodeOneRead(&image, &options);
    read.count = options.resultCount;
    if (options.resultPointer) {
        const auto* bytes = static_cast<const uint8_t*>(options.resultPointer);
        CodeOneResultGeometry record;
        std::memcpy(&record, bytes, sizeof record);
        read.data.assign(bytes + sizeof record, bytes + sizeof record + record.dataLength);
        const int32_t box[4] = {record.boxLeft, record.boxTop, record.boxWidth, record.boxHeight};
        std::memcpy(read.box, box, sizeof box);
        std::memcpy(read.corners, record.corners, sizeof read.corners);
        read.angle = record.angle;
        read.pass = record.pass;
    }
    testsupport::ReleaseResults(options);
    return read;
}

// A symbol at the far edge of a row or a column of 2^30 pixels reads as it reads in an image
// of the region's pixels alone: the same data, box, corners, angle and pass, moved.
TEST(ImageEdges, SymbolsAtTheFarEdgesOfTheLargestSidesRead) {
    constexpr int32_t kSide = CODEONE_MAX_IMAGE_SIDE;
    const EdgeCase cases[] = {
        {"1 bit, 2^30 wide", kSide, 200, 1, false, 0},
        {"1 bit, 2^30 - 3 wide", kSide - 3, 180, 1, false, 0},
        {"4 bits, 2^30 wide", kSide, 170, 4, false, 0},
        {"8 bits, 2^30 wide", kSide, 170, 8, false, 0},
        {"8-bit grey, 2^30 wide, turned", kSide, 260, 8, true, 45},
        {"8-bit grey, 40000 wide, turned", 40000, 260, 8, true, 45},
        {"24 bits, rows of 2^31 - 4 bytes", INT32_MAX / 3 - 1, 170, 24, false, 0},
        {"24 bits, rows of 2^31 - 4 bytes, turned", INT32_MAX / 3 - 1, 260, 24, false, 45},
        {"1 bit, 2^30 tall", 200, kSide, 1, false, 0},
        {"8 bits, 2^30 tall", 190, kSide, 8, false, 0},
        {"8-bit grey, 2^30 tall, turned", 250, kSide, 8, true, 45},
        {"8-bit grey, 40000 tall, turned", 250, 40000, 8, true, 45},
    };
    const std::vector<uint8_t> data = {'Y', 'L', ';', 'b'};
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const blackbox::RenderedImage symbol = Symbol(c.degrees);
        // The region: the symbol with 40 pixels before it and a few after, to the far edges.
        constexpr int32_t kBefore = 40;
        const int32_t regionWidth = kBefore + symbol.width + 5;
        const int32_t regionHeight = kBefore + symbol.height + 7;
        const int64_t regionLeft = int64_t{c.width} - regionWidth;
        const int64_t regionTop = int64_t{c.height} - regionHeight;
        ASSERT_GE(regionLeft, 0);
        ASSERT_GE(regionTop, 0);

        const int64_t stride = (int64_t{c.width} * c.bitsPerPixel + 31) / 32 * 4;
        Mapping rows(static_cast<uint64_t>(stride) * static_cast<uint64_t>(c.height));
        if (!rows.get()) GTEST_SKIP() << "cannot map " << stride << " x " << c.height << " bytes";
        Draw(symbol, rows.get(), stride, regionLeft + kBefore, regionTop + kBefore, c);
        CodeOneImage image{};
        image.width = c.width;
        image.height = c.height;
        image.bytesPerRow = static_cast<int32_t>(stride);
        image.planes = 1;
        image.bitsPerPixel = static_cast<uint16_t>(c.bitsPerPixel);
        image.bits = rows.get();

        // The region's pixels alone.
        const int32_t smallStride = (regionWidth * c.bitsPerPixel + 31) / 32 * 4;
        std::vector<uint8_t> small(static_cast<size_t>(smallStride) * regionHeight, 0);
        Draw(symbol, small.data(), smallStride, kBefore, kBefore, c);
        const CodeOneImage alone = testsupport::RawImage(
            small, regionWidth, regionHeight, smallStride, static_cast<uint16_t>(c.bitsPerPixel));

        const Read expected = ReadAt(alone, c.grey, 0, 0);
        ASSERT_EQ(expected.status, CODEONE_STATUS_OK);
        ASSERT_EQ(expected.data, data);
        EXPECT_EQ(expected.pass != 0, c.degrees != 0);
        const Read read = ReadAt(image, c.grey, static_cast<int32_t>(regionLeft),
                                 static_cast<int32_t>(regionTop));
        ASSERT_EQ(read.status, CODEONE_STATUS_OK);
        EXPECT_EQ(read.count, expected.count);
        EXPECT_EQ(read.data, data);
        EXPECT_EQ(read.box[0], regionLeft + expected.box[0]);
        EXPECT_EQ(read.box[1], regionTop + expected.box[1]);
        EXPECT_EQ(read.box[2], expected.box[2]);
        EXPECT_EQ(read.box[3], expected.box[3]);
        for (int32_t k = 0; k < 8; ++k) {
            EXPECT_NEAR(read.corners[k], (k % 2 ? regionTop : regionLeft) + expected.corners[k], 1)
                << "corner coordinate " << k;
        }
        EXPECT_EQ(read.angle, expected.angle);
        EXPECT_EQ(read.pass, expected.pass);
    }
}

// Regions at the last pixel of the largest sides, and reaching past them: cut at the edge,
// nothing read, nothing beyond the rows touched.
TEST(ImageEdges, RegionsAtTheLastPixelOfTheLargestSides) {
    constexpr int32_t kSide = CODEONE_MAX_IMAGE_SIDE;
    const int64_t stride = kSide / 8;
    Mapping rows(static_cast<uint64_t>(stride) * 64);
    if (!rows.get()) GTEST_SKIP() << "cannot map the rows";
    CodeOneImage image{};
    image.width = kSide;
    image.height = 64;
    image.bytesPerRow = static_cast<int32_t>(stride);
    image.planes = 1;
    image.bitsPerPixel = 1;
    image.bits = rows.get();
    const struct {
        int32_t left, top, width, height;
        int32_t status;
    } regions[] = {
        {kSide - 1, 0, 0, 0, CODEONE_STATUS_NOT_FOUND},
        {kSide - 1, 63, INT32_MAX, INT32_MAX, CODEONE_STATUS_NOT_FOUND},
        {kSide - 300, 0, -1, -1, CODEONE_STATUS_NOT_FOUND},
        {kSide, 0, 0, 0, CODEONE_STATUS_BAD_REGION_LEFT},
        {0, 64, 0, 0, CODEONE_STATUS_BAD_REGION_TOP},
    };
    for (const auto& r : regions) {
        SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top));
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.regionLeft = r.left;
        options.regionTop = r.top;
        options.regionWidth = r.width;
        options.regionHeight = r.height;
        options.optionFlags = CODEONE_OPTION_IN_PLACE;
        options.passes = CODEONE_PASS_ALL;
        options.maxSymbols = 4;
        EXPECT_EQ(TeqCodeOneRead(&image, &options), r.status);
        testsupport::ReleaseResults(options);
    }
}

}  // namespace
