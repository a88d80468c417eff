// Grey levels of the working image: smoothed levels are the means of the 3 x 3 pixels around
// each sample, in every format, on spaced and whole lines, at the image's borders.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/grey.h"
#include "trace_picture.h"

namespace {

using tracetest::Format;
using tracetest::Image;
using tracetest::MakeImage;
using tracetest::Picture;

// Recomputes the smoothed level of random samples from the unsmoothed levels of their neighbours;
// the fixed seed makes a failure repeatable.
TEST(GreySamples, SmoothedLevelsAreTheMeansOfTheNinePixelsAround) {
    std::mt19937 random(20270104);
    auto below = [&random](int32_t n) { return static_cast<int32_t>(random() % n); };
    int32_t compared = 0, differing = 0;
    for (Format format : tracetest::kFormats) {
        Picture picture(20 + below(40), 10 + below(30));
        for (int32_t k = picture.width * picture.height / 2; k > 0; --k)
            picture.Set(below(picture.width), below(picture.height), random() % 2 != 0);
        Image image = MakeImage(picture, format);
        const ImageView view = ViewOf(*image.state);
        GreyLevels plain;
        BuildGreyLevels(view, &plain);
        // A copy that differs in the smoothing flag alone, so that `plain` stays usable as the
        // source of the expected means.
        GreyLevels smoothed = plain;
        smoothed.smooth = 1;
        for (int32_t probe = 0; probe < 60; ++probe) {
            // Probes 0 to 3 alternate between the first and the last row, so both borders are
            // sampled whatever the random rows turn out to be.
            const int32_t y =
                probe < 4 ? (probe % 2) * (picture.height - 1) : below(picture.height);
            const int32_t step = probe % 3 == 0 ? 1 : (probe % 3 == 1 ? 3 : 10);
            const int32_t x0 = probe % 5 == 0 ? 0 : below(picture.width);
            // Keeps the last sample inside the row: with width 20, x0 5 and step 3 the count is 1
            // to 5, and the fifth sample lies at 17.
            const int32_t count = 1 + below((picture.width - 1 - x0) / step + 1);
            std::vector<uint8_t> got(static_cast<size_t>(count));
            GreySamples(view, smoothed, y, x0, step, count, got.data());
            for (int32_t i = 0; i < count; ++i) {
                const int32_t x = x0 + i * step;
                int32_t sum = 0, pixels = 0;
                // Neighbours outside the picture count neither in the sum nor in the divisor: a
                // corner is the mean of 4 pixels, another border pixel of 6.
                for (int32_t v = y - 1; v <= y + 1; ++v)
                    for (int32_t u = x - 1; u <= x + 1; ++u)
                        if (picture.Inside(u, v)) {
                            sum += GreyAt(view, plain, u, v);
                            ++pixels;
                        }
                SCOPED_TRACE(testing::Message() << format.bitsPerPixel << " bits, (" << x << ", "
                                                << y << "), step " << step);
                // Rounds to nearest: five neighbours of 255 and four of 0 give (1275 + 4) / 9 =
                // 142.
                EXPECT_EQ(got[i], (sum + pixels / 2) / pixels);
                differing += got[i] != GreyAt(view, plain, x, y) ? 1 : 0;
                ++compared;
            }
        }
        // Unsmoothed levels are the pixels' own.
        std::vector<uint8_t> own(static_cast<size_t>(picture.width));
        GreySamples(view, plain, 0, 0, 1, picture.width, own.data());
        for (int32_t x = 0; x < picture.width; ++x)
            EXPECT_EQ(own[x], GreyAt(view, plain, x, 0));
    }
    EXPECT_GT(compared, 1000);
    // Without this the test could pass on pictures where smoothing makes no difference.
    EXPECT_GT(differing, compared / 4);  // smoothing changed what it sampled
}

// A colour's level is its place between the references, rounded: (dot * 255 + span / 2) / span
// of its dot product with their difference, 0 and 255 beyond them, for random references (equal,
// reversed, extreme ones too) and colours, as 64-bit arithmetic gives it.
TEST(GreySamples, ColourLevelsAreTheColoursPlaceBetweenTheReferences) {
    std::mt19937 random(104);
    Picture picture(4, 4);
    // The picture is there for its ReaderState, whose references are replaced below; the test
    // passes its colours straight to ColourLevel.
    Image image = MakeImage(picture, Format{24, 0, 0, false});
    auto channel = [](uint32_t colour, int32_t i) {
        return static_cast<int64_t>((colour >> (8 * i)) & 0xFFu);
    };
    // Projects the colour onto the line from dark to light. Black to white with colour 0x808080:
    // dot is 3 * 128 * 255 = 97920, span 3 * 255 * 255 = 195075, and the level is 128.
    auto expected = [&](uint32_t dark, uint32_t light, uint32_t colour) -> int32_t {
        int64_t span = 0, dot = 0;
        for (int32_t i = 0; i < 3; ++i) {
            const int64_t d = channel(light, i) - channel(dark, i);
            span += d * d;
            dot += (channel(colour, i) - channel(dark, i)) * d;
        }
        // Equal references make dot 0 as well, so this must come before the next test, which would
        // return 0; it also keeps the division from a zero divisor.
        if (span == 0) return 255;
        if (dot <= 0) return 0;
        if (dot >= span) return 255;
        return static_cast<int32_t>((dot * 255 + span / 2) / span);
    };
    // Full range, reversed, equal, one step apart (span 1, so the level is 0 or 255), and channels
    // that run in opposite directions.
    const uint32_t fixed[][2] = {{0x000000, 0xFFFFFF},
                                 {0xFFFFFF, 0x000000},
                                 {0x123456, 0x123456},
                                 {0x000000, 0x000001},
                                 {0x00FF00, 0xFF00FF}};
    int32_t between = 0;
    for (int32_t pair = 0; pair < 300; ++pair) {
        const uint32_t dark = pair < 5 ? fixed[pair][0] : random() & 0xFFFFFFu;
        const uint32_t light = pair < 5 ? fixed[pair][1] : random() & 0xFFFFFFu;
        image.state->frame.darkReference = dark;
        image.state->frame.lightReference = light;
        GreyLevels levels;
        // The levels are derived from the references, so they are built again after both have been
        // replaced.
        BuildGreyLevels(ViewOf(*image.state), &levels);
        for (int32_t k = 0; k < 2000; ++k) {
            // The references themselves, their corners, then random colours.
            const uint32_t colour = k == 0 ? dark : k == 1 ? light : random() & 0xFFFFFFu;
            const int32_t want = expected(dark, light, colour);
            ASSERT_EQ(ColourLevel(levels, colour), want)
                << std::hex << "dark " << dark << " light " << light << " colour " << colour;
            between += want > 0 && want < 255;
        }
    }
    // Of the 600000 colours enough must fall strictly between the references to exercise the
    // rounded division and not just the clamping at 0 and 255.
    EXPECT_GT(between, 100000);
}

}  // namespace
