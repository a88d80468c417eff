// The search region: converted from the caller's units with the image's resolutions, then
// clipped to the image.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/frame.h"
#include "api/outcomes.h"
#include "blackbox/images.h"
#include "test_support.h"

namespace {

// One region request and what validation should make of it. Units mode 0 is pixels, 1 hundredths
// of an inch and 2 millimetres; resolutions are in dots per inch.
struct RegionCase {
    std::string name;
    int32_t unitsMode, xResolution, yResolution;
    int32_t left, top, width, height;
    int32_t status;  // expected status; when 0, the region below and the units kept
    // Defaulted so that rows expecting a refusal can end at the status; the test returns before it
    // compares these.
    int32_t pixelLeft = 0, pixelTop = 0, pixelWidth = 0, pixelHeight = 0, unitsKept = 0;
};

// Found by googletest through its name and signature; it makes a failing case print its name
// instead of the struct's raw bytes.
void PrintTo(const RegionCase& c, std::ostream* out) {
    *out << c.name;
}

class RegionTest : public testing::TestWithParam<RegionCase> {};

// Image of 640 x 480 pixels.
TEST_P(RegionTest, ConvertsAndClips) {
    const RegionCase& c = GetParam();
    // At 1 bit a pixel, a row of 640 pixels takes 80 bytes.
    std::vector<uint8_t> bits(80 * 480, 0);
    CodeOneImage image = testsupport::RawImage(bits, 640, 480, 80, 1);
    image.xResolution = c.xResolution;
    image.yResolution = c.yResolution;
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.unitsMode = c.unitsMode;
    options.regionLeft = c.left;
    options.regionTop = c.top;
    options.regionWidth = c.width;
    options.regionHeight = c.height;

    auto state = std::make_unique<ReaderState>();
    // Validation is called directly, without a search, because the frame it fills is where the
    // converted and clipped region can be seen.
    ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), c.status);
    if (c.status != 0) return;
    // The region is in pixels by now and lies within the image. A size of 0 or less reaches to the
    // edge: left 10 with width -1 gives 640 - 10 = 630. INT32_MAX from (639, 479) gives 1 x 1, so
    // adding position and size must not overflow.
    EXPECT_EQ(state->frame.regionLeft, c.pixelLeft);
    EXPECT_EQ(state->frame.regionTop, c.pixelTop);
    EXPECT_EQ(state->frame.regionWidth, c.pixelWidth);
    EXPECT_EQ(state->frame.regionHeight, c.pixelHeight);
    // Units other than 1 and 2 come back as 0; mode 5, for example, is handled as pixels.
    EXPECT_EQ(state->frame.unitsMode, c.unitsKept);
}

// Conversion comes before the edge checks. 10 mm at 300 dpi is 10 * 300 / 25.4 = 118.1, so 118
// pixels. 214 hundredths at 300 dpi are 642 pixels, past the width of 640, hence status 44. 1000
// hundredths from 300 would be 3000 pixels and are cut to 640 - 300 = 340 across and 480 - 300 =
// 180 down. A vertical resolution of 0 takes over the horizontal one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionTest,
    testing::Values(
        RegionCase{"zero region is the whole image", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 640, 480, 0},
        RegionCase{"inside stays as given", 0, 0, 0, 10, 20, 100, 50, 0, 10, 20, 100, 50, 0},
        RegionCase{"cut at the right and bottom edges", 0, 0, 0, 600, 400, 100, 200, 0, 600, 400,
                   40, 80, 0},
        RegionCase{"reaching exactly the edges", 0, 0, 0, 540, 380, 100, 100, 0, 540, 380, 100, 100,
                   0},
        RegionCase{"negative sizes count as too large", 0, 0, 0, 10, 20, -1, -5, 0, 10, 20, 630,
                   460, 0},
        RegionCase{"sizes near the 32-bit limit", 0, 0, 0, 639, 479, INT32_MAX, INT32_MAX, 0, 639,
                   479, 1, 1, 0},
        RegionCase{"left edge at the width", 0, 0, 0, 640, 0, 0, 0, 44},
        RegionCase{"top edge at the height", 0, 0, 0, 0, 480, 0, 0, 45},
        RegionCase{"negative top", 0, 0, 0, 0, -3, 0, 0, 45},
        RegionCase{"10 mm at 300 dpi is 118 pixels", 2, 300, 0, 10, 10, 20, 20, 0, 118, 118, 236,
                   236, 2},
        RegionCase{"100 hundredths at 300 dpi are 300 pixels", 1, 300, 0, 100, 100, 50, 50, 0, 300,
                   300, 150, 150, 1},
        RegionCase{"vertical resolution of its own", 1, 300, 100, 100, 100, 100, 100, 0, 300, 100,
                   300, 100, 1},
        RegionCase{"millimetres with a vertical resolution", 2, 254, 127, 10, 10, 10, 10, 0, 100,
                   50, 100, 50, 2},
        RegionCase{"converted region cut at the edge", 1, 300, 0, 100, 100, 1000, 1000, 0, 300, 300,
                   340, 180, 1},
        RegionCase{"converted left edge outside", 1, 300, 0, 214, 0, 0, 0, 44},
        RegionCase{"unknown units are pixels and reported as 0", 5, 0, 0, 10, 10, 0, 0, 0, 10, 10,
                   630, 470, 0},
        RegionCase{"negative units are pixels too", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 640, 480, 0},
        RegionCase{"resolution too large for millimetres", 2, 300000000, 0, 1, 0, 0, 0, 44},
        RegionCase{"inches without resolution", 1, 0, 300, 0, 0, 0, 0, 27},
        RegionCase{"negative resolution is none", 2, -300, 0, 0, 0, 0, 0, 27},
        RegionCase{"negative resolution with a vertical one is none", 1, INT32_MIN, 300, 0, 0, 0, 0,
                   27},
        RegionCase{"negative vertical resolution is the horizontal one", 2, 254, -127, 10, 10, 10,
                   10, 0, 100, 100, 100, 100, 2}),
    [](const testing::TestParamInfo<RegionCase>& info) {
        // googletest accepts only letters, digits and underscores in a parameter name, so other
        // characters become '_'. Case names must still differ after that, as duplicate test names
        // are rejected. The cast below matters because isalnum is undefined for negative char
        // values.
        std::string name;
        for (char ch : info.param.name)
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// A read of a drawn symbol: its status and the box of its one result, or all zero.
struct BoxRead {
    int32_t status;
    int32_t box[4];
};

// Draws the fixture symbol, reads it with the given units and resolutions, and copies the box out
// before the result block is released. A refused read leaves the box all zero.
BoxRead ReadBox(int32_t unitsMode, int32_t xResolution, int32_t yResolution) {
    blackbox::RenderOptions render;
    render.bitsPerPixel = 8;
    blackbox::RenderedImage picture =
        blackbox::RenderMatrix(blackbox::FixtureMatrix("s001_A_text"), render);
    CodeOneImage image = picture.Describe();
    image.xResolution = xResolution;
    image.yResolution = yResolution;
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.unitsMode = unitsMode;
    BoxRead read{TeqCodeOneRead(&image, &options), {0, 0, 0, 0}};
    if (options.resultCount == 1) {
        const auto* result = static_cast<const CodeOneResult*>(options.resultPointer);
        read.box[0] = result->boxLeft;
        read.box[1] = result->boxTop;
        read.box[2] = result->boxWidth;
        read.box[3] = result->boxHeight;
    }
    // Holds for refusals too: the count must be 0 whenever the status is not OK.
    EXPECT_EQ(options.resultCount, read.status == CODEONE_STATUS_OK ? 1 : 0);
    testsupport::ReleaseResults(options);
    return read;
}

// A negative resolution is no resolution: without a horizontal one, units that need it are
// refused; a negative vertical one is the horizontal one. Boxes never come out negative.
TEST(Region, NegativeResolutionsAreNone) {
    testsupport::HostBalance balance;
    // The horizontal resolution is negative in all three calls, with the vertical one absent,
    // negative and positive in turn. The last shows that a valid vertical resolution does not
    // stand in for a missing horizontal one.
    EXPECT_EQ(ReadBox(2, -300, 0).status, CODEONE_STATUS_NO_RESOLUTION);
    EXPECT_EQ(ReadBox(1, -300, -300).status, CODEONE_STATUS_NO_RESOLUTION);
    EXPECT_EQ(ReadBox(2, INT32_MIN, 300).status, CODEONE_STATUS_NO_RESOLUTION);

    for (int32_t unitsMode : {1, 2}) {
        SCOPED_TRACE(unitsMode);
        // The reference box: with -300 replaced by the horizontal 300, the second read has to give
        // exactly the same numbers.
        const BoxRead square = ReadBox(unitsMode, 300, 300);
        const BoxRead negative = ReadBox(unitsMode, 300, -300);
        ASSERT_EQ(square.status, CODEONE_STATUS_OK);
        ASSERT_EQ(negative.status, CODEONE_STATUS_OK);
        for (int i = 0; i < 4; ++i) {
            // Left and top must be positive as well, which works because the symbol is drawn with
            // a margin around it.
            EXPECT_GT(square.box[i], 0) << "box field " << i;
            EXPECT_EQ(negative.box[i], square.box[i]) << "box field " << i;
        }
    }
}

TEST(Region, MaxSymbolsAtLeastOne) {
    std::vector<uint8_t> bits(8 * 8, 0);
    CodeOneImage image = testsupport::RawImage(bits, 8, 8, 8, 8);
    auto state = std::make_unique<ReaderState>();
    for (int32_t asked : {-7, 0, 1, 5}) {
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.maxSymbols = asked;
        ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
        // -7 and 0 are raised to 1, while 1 and 5 stay as asked.
        EXPECT_EQ(state->frame.maxSymbols, asked < 1 ? 1 : asked);
    }
}

TEST(Region, DescriptorFlagsAreNormalised) {
    std::vector<uint8_t> bits(8 * 8, 0);
    CodeOneImage image = testsupport::RawImage(bits, 8, 8, 8, 8);
    auto state = std::make_unique<ReaderState>();
    CodeOneReadOptions options = testsupport::SearchOptions();
    struct Flags {
        uint8_t bitOrder, zeroIsDark, expectedOrder, expectedZero;
    };
    // The two flags are reduced differently: for the bit order only 1 counts as set, so 2 and 255
    // become 0, while for zeroIsDark any nonzero value does, so 7 becomes 1. The same state is
    // validated each time, so the third row also shows that a bit order of 1 from the second does
    // not linger.
    for (Flags f : {Flags{0, 0, 0, 0}, Flags{1, 1, 1, 1}, Flags{2, 7, 0, 1}, Flags{255, 0, 0, 0}}) {
        image.bitOrder = f.bitOrder;
        image.zeroIsDark = f.zeroIsDark;
        ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
        EXPECT_EQ(state->frame.bitOrder, f.expectedOrder);
        EXPECT_EQ(state->frame.zeroIsDark, f.expectedZero);
    }
}

}  // namespace
