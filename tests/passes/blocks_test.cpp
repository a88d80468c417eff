// The brightness blocks of the passes: the extremes each block takes of its samples (every
// second pixel of every fourth row of the region) are those a plain walk over the samples
// finds, in every format and for any region, whichever way the samples are folded.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "image/grey.h"
#include "image/palette.h"
#include "image/pixel_format.h"
#include "passes/blocks.h"
#include "state/pass_state.h"
#include "state/reader_state.h"

namespace {

// A reader state over random pixels of `bitsPerPixel` (8 bits as grey levels with `grey`, else
// through the format's fixed palette), searching the region given.
struct RandomImage {
    std::unique_ptr<ReaderState> state = std::make_unique<ReaderState>();
    std::vector<uint8_t> bits;
};

RandomImage MakeRandomImage(std::mt19937& random, int32_t width, int32_t height,
                            int16_t bitsPerPixel, bool grey, const int32_t region[4]) {
    RandomImage image;
    const int32_t stride = ((width * bitsPerPixel + 7) / 8 + 3) / 4 * 4;
    image.bits.resize(static_cast<size_t>(stride) * height);
    // Flat patches of random levels, some of them noisy, so that blocks differ in contrast.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t b = 0; b < stride; ++b) {
            const uint32_t patch =
                (static_cast<uint32_t>(b / 9) * 7919u) ^ (static_cast<uint32_t>(y / 13) * 104729u);
            const uint8_t base = static_cast<uint8_t>(patch * 2654435761u >> 24);
            const bool noisy = (patch & 3) == 0;
            image.bits[static_cast<size_t>(y) * stride + b] =
                noisy ? static_cast<uint8_t>(random()) : base;
        }
    FrameState& frame = image.state->frame;
    frame.imageWidth = width;
    frame.imageHeight = height;
    frame.imageStride = stride;
    frame.imageBits = image.bits.data();
    frame.bitsPerPixel = bitsPerPixel;
    frame.pixelFormat = grey ? CODEONE_PIXELS_GREY : CODEONE_PIXELS_STANDARD;
    frame.darkReference = 0x000000;
    frame.lightReference = 0xFFFFFF;
    frame.regionLeft = region[0];
    frame.regionTop = region[1];
    frame.regionWidth = region[2];
    frame.regionHeight = region[3];
    SetUpPalette(*image.state);
    SelectPixelFormat(*image.state);
    return image;
}

TEST(BrightnessBlocks, ExtremesAreThoseOfEverySample) {
    std::mt19937 random(20270105);
    auto below = [&random](int32_t n) { return static_cast<int32_t>(random() % n); };
    auto work = std::make_unique<PassState>();
    struct Kind {
        int16_t bits;
        bool grey;
        bool reversed;  // levels falling with the pixel values
        int32_t smooth;
    };
    const Kind kinds[] = {{8, true, false, 0},  {8, true, true, 0},   {8, false, false, 0},
                          {8, true, false, 1},  {1, false, false, 0}, {4, false, false, 0},
                          {24, false, false, 0}};
    int32_t folded = 0;
    for (int32_t round = 0; round < 70; ++round) {
        const Kind& kind = kinds[round % 7];
        // Every fifth a strip wider than 2560 pixels, whose blocks are more than 16 pixels
        // wide (an odd number of them, some).
        const bool strip = round % 5 == 4;
        const int32_t width = strip ? 2600 + below(1000) : 20 + below(700);
        const int32_t height = strip ? 20 + below(60) : 20 + below(500);
        int32_t region[4];
        region[0] = below(width / 3);
        region[1] = below(height / 3);
        region[2] = strip ? width - region[0] - below(8) : 1 + below(width - region[0]);
        region[3] = 1 + below(height - region[1]);
        SCOPED_TRACE(testing::Message()
                     << kind.bits << " bits, grey " << kind.grey << ", reversed " << kind.reversed
                     << ", smooth " << kind.smooth << ", " << width << " x " << height
                     << ", region " << region[0] << " " << region[1] << " " << region[2] << " "
                     << region[3]);
        RandomImage image = MakeRandomImage(random, width, height, kind.bits, kind.grey, region);
        const ImageView view = ViewOf(*image.state);
        BuildGreyLevels(view, &work->levels);
        if (kind.reversed) {
            for (int32_t i = 0; i < 256; ++i)
                work->levels.entry[i] = static_cast<uint8_t>(255 - i);
        }
        work->levels.smooth = kind.smooth;
        folded += LevelsRiseWithValues(view, work->levels) ? 1 : 0;
        MeasureBlocks(*image.state, *work, work->grid);
        const BlockGrid& grid = work->grid;
        ASSERT_EQ(grid.columns, (region[2] + grid.size - 1) / grid.size);
        ASSERT_EQ(grid.rows, (region[3] + grid.size - 1) / grid.size);
        std::vector<uint8_t> low(static_cast<size_t>(grid.columns) * grid.rows, 255);
        std::vector<uint8_t> high(low.size(), 0);
        for (int32_t y = region[1]; y < region[1] + region[3]; y += 4)
            for (int32_t x = region[0]; x < region[0] + region[2]; x += 2) {
                uint8_t level;
                GreySamples(view, work->levels, y, x, 1, 1, &level);
                const size_t b = static_cast<size_t>((y - region[1]) / grid.size) * grid.columns +
                                 static_cast<size_t>((x - region[0]) / grid.size);
                low[b] = std::min(low[b], level);
                high[b] = std::max(high[b], level);
            }
        for (size_t b = 0; b < low.size(); ++b) {
            ASSERT_EQ(grid.low[b], low[b]) << "block " << b;
            ASSERT_EQ(grid.high[b], high[b]) << "block " << b;
        }
        // Each threshold: the mean of the middles of the block (twice) and its neighbours of
        // contrast; and what the blocks tell of the region.
        int32_t contrasted = 0;
        bool uneven = false;
        for (int32_t r = 0; r < grid.rows; ++r)
            for (int32_t c = 0; c < grid.columns; ++c) {
                int32_t sum = 0, n = 0;
                for (int32_t rr = r - 1; rr <= r + 1; ++rr)
                    for (int32_t cc = c - 1; cc <= c + 1; ++cc) {
                        if (rr < 0 || cc < 0 || rr >= grid.rows || cc >= grid.columns) continue;
                        const size_t b = static_cast<size_t>(rr) * grid.columns + cc;
                        if (high[b] - low[b] < kMinContrast) continue;
                        const int32_t weight = rr == r && cc == c ? 2 : 1;
                        sum += weight * (low[b] + high[b] + 1) / 2;
                        n += weight;
                    }
                const size_t b = static_cast<size_t>(r) * grid.columns + c;
                const int32_t contrast = high[b] - low[b];
                contrasted += contrast >= kMinContrast ? 1 : 0;
                const int32_t t = n ? std::clamp(sum / n, 1, 255) : kNoThreshold;
                uneven = uneven || (contrast >= 2 * kMinContrast && (t < 96 || t > 160));
                ASSERT_EQ(grid.threshold[b], t) << "block " << b;
            }
        EXPECT_EQ(grid.contrasted, contrasted);
        EXPECT_EQ(grid.uneven, uneven);
    }
    work->levels.smooth = 0;
    EXPECT_EQ(folded, 10);  // the 8-bit grey images of rising levels, unsmoothed
}

}  // namespace
