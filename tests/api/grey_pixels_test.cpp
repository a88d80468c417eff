// 8-bit grey pixels (CODEONE_PIXELS_GREY): each byte a level from black to white, told dark or
// light exactly as a DIB with the palette of the 256 grey levels tells it. Without the format
// an 8-bit raw image indexes the fixed colour palette, where many grey levels are colours.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "test_support.h"

namespace {

using blackbox::FixtureMatrix;

// The symbol "YL;b" (version A) at 4 pixels a module, 8 bits: 0 dark, 255 light.
blackbox::RenderedImage SymbolA() {
    blackbox::RenderOptions render;
    render.bitsPerPixel = 8;
    return blackbox::RenderMatrix(FixtureMatrix("s001_A_text"), render);
}

const std::vector<uint8_t> kDataA = {'Y', 'L', ';', 'b'};

// The bits of `image` with its dark pixels at `dark` and its light ones at `light`.
std::vector<uint8_t> TwoLevels(const blackbox::RenderedImage& image, uint8_t dark, uint8_t light) {
    std::vector<uint8_t> bits = image.bits;
    for (uint8_t& b : bits)
        b = b == 0 ? dark : light;
    return bits;
}

CodeOneReadOptions GreyOptions(int32_t pixelFormat) {
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.pixelFormat = pixelFormat;
    return options;
}

// Every pair of a dark level of 0 to 120 and a light one of 140 to 255 reads as grey levels
// (through the fixed palette some of these levels are colours on the wrong side).
TEST(GreyPixels, TwoLevelImagesReadAtEveryPairOfLevels) {
    blackbox::RenderedImage symbol = SymbolA();
    int32_t pairs = 0;
    for (int32_t dark = 0; dark <= 120; dark += 20) {
        for (int32_t light : {140, 160, 180, 200, 220, 240, 255}) {
            SCOPED_TRACE(std::to_string(dark) + " / " + std::to_string(light));
            std::vector<uint8_t> bits =
                TwoLevels(symbol, static_cast<uint8_t>(dark), static_cast<uint8_t>(light));
            CodeOneImage image =
                testsupport::RawImage(bits, symbol.width, symbol.height, symbol.stride, 8);
            CodeOneReadOptions options = GreyOptions(CODEONE_PIXELS_GREY);
            ASSERT_EQ(TeqCodeOneRead(&image, &options), CODEONE_STATUS_OK);
            std::vector<blackbox::ReadSymbol> read = blackbox::CollectResults(options);
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ(read[0].data, kDataA);
            testsupport::ReleaseResults(options);
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, 49);
}

// Levels 0 to 127 are dark and 128 to 255 light without references, as in a grey DIB: a
// symbol of dark level d on light level d + 1 reads exactly when d is 127.
TEST(GreyPixels, LevelsUpTo127AreDark) {
    blackbox::RenderedImage symbol = SymbolA();
    for (int32_t dark : {125, 126, 127, 128}) {
        SCOPED_TRACE(dark);
        std::vector<uint8_t> bits =
            TwoLevels(symbol, static_cast<uint8_t>(dark), static_cast<uint8_t>(dark + 1));
        CodeOneImage image =
            testsupport::RawImage(bits, symbol.width, symbol.height, symbol.stride, 8);
        CodeOneReadOptions options = GreyOptions(CODEONE_PIXELS_GREY);
        EXPECT_EQ(TeqCodeOneRead(&image, &options),
                  dark == 127 ? CODEONE_STATUS_OK : CODEONE_STATUS_NOT_FOUND);
        testsupport::ReleaseResults(options);
    }
}

// The fixed palette stays the meaning of 8-bit raw images without the format, and of records
// too short to hold it: byte 31 is cyan, nearer white than black, so a symbol drawn in it on
// white reads nowhere, while as grey level 31 it is dark.
TEST(GreyPixels, StandardEightBitPixelsStillIndexTheFixedPalette) {
    blackbox::RenderedImage symbol = SymbolA();
    std::vector<uint8_t> bits = TwoLevels(symbol, 31, 0xFF);
    CodeOneImage image = testsupport::RawImage(bits, symbol.width, symbol.height, symbol.stride, 8);
    struct Case {
        const char* what;
        uint32_t size;
        int32_t pixelFormat;
        int32_t status;
    } cases[] = {
        {"grey", sizeof(CodeOneReadOptions), CODEONE_PIXELS_GREY, CODEONE_STATUS_OK},
        {"standard", sizeof(CodeOneReadOptions), CODEONE_PIXELS_STANDARD, CODEONE_STATUS_NOT_FOUND},
        {"long record", CODEONE_OPTIONS_LONG_SIZE, CODEONE_PIXELS_GREY, CODEONE_STATUS_NOT_FOUND},
        {"full record", CODEONE_OPTIONS_FULL_SIZE, CODEONE_PIXELS_GREY, CODEONE_STATUS_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodeOneReadOptions options = GreyOptions(c.pixelFormat);
        options.size = c.size;
        EXPECT_EQ(TeqCodeOneRead(&image, &options), c.status);
        testsupport::ReleaseResults(options);
    }
}

// Everything a read gives: status, the result records byte for byte, the candidates traced,
// and the caller's bits afterwards (painted over when read in place).
struct Outcome {
    int32_t status = -1;
    std::vector<uint8_t> records;
    int32_t candidateCount = -1;
    std::vector<CodeOneCandidate> candidates;
    std::vector<uint8_t> bits;
};

Outcome Collect(int32_t status, CodeOneReadOptions& options, std::vector<CodeOneCandidate> trace,
                int32_t count, std::vector<uint8_t> bits) {
    Outcome o;
    o.status = status;
    const auto* base = static_cast<const uint8_t*>(options.resultPointer);
    size_t at = 0;
    for (int32_t i = 0; base && i < options.resultCount; ++i) {
        CodeOneResult head;
        std::memcpy(&head, base + at, sizeof head);
        o.records.insert(o.records.end(), base + at, base + at + head.recordSize);
        at += static_cast<size_t>(head.recordSize);
    }
    testsupport::ReleaseResults(options);
    o.candidateCount = count;
    trace.resize(static_cast<size_t>(std::min<int32_t>(count, static_cast<int32_t>(trace.size()))));
    o.candidates = std::move(trace);
    o.bits = std::move(bits);
    return o;
}

bool SameCandidates(const std::vector<CodeOneCandidate>& a,
                    const std::vector<CodeOneCandidate>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// Grey pixels read as raw grey levels give exactly what the same bytes give as a top-down DIB
// of the grey palette, the way every grey image has been read: symbols of any levels, noise
// and angle, with and without references (light on dark among them), every pass or none, in
// place or through the working copy.
TEST(GreyPixels, RawGreyReadsExactlyAsTheGreyDib) {
    const char* names[] = {"s001_A_text", "s026_C_text"};
    std::mt19937 random(2812);
    const int32_t draws = 24;
    int32_t read = 0;
    for (int32_t draw = 0; draw < draws; ++draw) {
        SCOPED_TRACE(draw);
        std::uniform_int_distribution<int32_t> level(0, 255);
        blackbox::TurnedOptions turned;
        // Upright symbols of modules the plain scan reads, some of them read in place, where
        // the scan paints over what it read.
        const bool inPlace = draw % 4 == 1;
        const bool upright = draw % 3 == 0 || inPlace;
        turned.module = (upright ? 3.0 : 2.5) + (random() % 30) / 10.0;
        turned.degrees = upright ? 0 : static_cast<double>(random() % 360);
        turned.dark = level(random) % 110;
        turned.light = std::min(255, turned.dark + 40 + level(random) % 120);
        turned.inverted = draw % 5 == 4;
        turned.darkest = draw % 4 == 3 ? 0.4 : 1.0;
        blackbox::TurnedImage drawn =
            blackbox::RenderTurned(FixtureMatrix(names[draw % 2]), turned);
        const blackbox::RenderedImage& colour = drawn.image;
        const int32_t width = colour.width, height = colour.height;
        const int32_t stride = (width + 3) / 4 * 4;
        const int32_t noise = draw % 3 == 1 ? 12 : 0;
        std::vector<uint8_t> grey(static_cast<size_t>(stride) * height, 0);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                int32_t v = colour.bits[static_cast<size_t>(y) * colour.stride + 3 * x];
                if (noise) v += static_cast<int32_t>(random() % (2 * noise + 1)) - noise;
                grey[static_cast<size_t>(y) * stride + x] =
                    static_cast<uint8_t>(std::clamp(v, 0, 255));
            }

        CodeOneReadOptions options = testsupport::SearchOptions();
        options.maxSymbols = 4;
        // The plain scan alone for upright symbols of dark on light, every pass for the others.
        const bool plain = turned.degrees == 0 && !turned.inverted && turned.darkest == 1.0;
        options.passes = plain ? 0 : CODEONE_PASS_ALL;
        options.resultForm = CODEONE_RESULT_FORM_GEOMETRY;
        if (draw % 3 == 2 || turned.inverted) {
            // References of grey levels, exchanged for light on dark.
            const uint32_t darkGrey = 0x010101u * static_cast<uint32_t>(turned.dark);
            const uint32_t lightGrey = 0x010101u * static_cast<uint32_t>(turned.light);
            options.optionFlags |= CODEONE_OPTION_USE_REFERENCES;
            options.darkReference = turned.inverted ? lightGrey : darkGrey;
            options.lightReference = turned.inverted ? darkGrey : lightGrey;
        }
        if (inPlace) options.optionFlags |= CODEONE_OPTION_IN_PLACE;

        auto readOnce = [&](bool dib) {
            std::vector<uint8_t> bits = grey;
            std::vector<CodeOneCandidate> trace(512);
            int32_t count = -1;
            CodeOneReadOptions o = options;
            TeqCodeOneTraceNextRead(trace.data(), static_cast<int32_t>(trace.size()), &count);
            int32_t status;
            if (dib) {
                std::vector<uint8_t> info = testsupport::DibInfo(width, -height, 8);
                for (int32_t i = 0; i < 256; ++i)
                    std::memset(&info[40 + 4 * i], i, 3);
                CodeOneImage image{};
                image.bits = bits.data();
                status = TeqCodeOneReadDIB(&image, &o, info.data());
            } else {
                o.pixelFormat = CODEONE_PIXELS_GREY;
                CodeOneImage image = testsupport::RawImage(bits, width, height, stride, 8);
                status = TeqCodeOneRead(&image, &o);
            }
            return Collect(status, o, std::move(trace), count, std::move(bits));
        };
        const Outcome asDib = readOnce(true);
        const Outcome asGrey = readOnce(false);
        EXPECT_EQ(asGrey.status, asDib.status);
        EXPECT_TRUE(asGrey.records == asDib.records) << "result records differ";
        EXPECT_EQ(asGrey.candidateCount, asDib.candidateCount);
        EXPECT_TRUE(SameCandidates(asGrey.candidates, asDib.candidates)) << "candidates differ";
        EXPECT_TRUE(asGrey.bits == asDib.bits) << "bits painted differently";
        if (asDib.status == CODEONE_STATUS_OK) ++read;
    }
    // The draws are within reach: the comparison is of reads, not of misses alone.
    EXPECT_GE(read, draws * 3 / 4);
}

}  // namespace
