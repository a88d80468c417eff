// 32-bit pixels (CODEONE_PIXELS_RGBA and CODEONE_PIXELS_BGRA): red, green, blue, alpha or blue,
// green, red, alpha, with alpha laid over white, read exactly as the same picture over white
// reads in 24 bits.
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

// A channel of alpha `alpha` laid over white.
uint8_t OverWhite(uint32_t channel, uint32_t alpha) {
    return static_cast<uint8_t>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A picture of red, green, blue and alpha bytes, rows `stride` bytes apart.
struct Picture {
    int32_t width = 0, height = 0, stride = 0;
    std::vector<uint8_t> rgba;
};

// The picture in 32 bits, red first (RGBA) or blue first (BGRA), rows `stride` bytes apart.
std::vector<uint8_t> AlphaBits(const Picture& picture, bool redFirst) {
    std::vector<uint8_t> bits = picture.rgba;
    if (!redFirst) {
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x) {
                uint8_t* p = &bits[static_cast<size_t>(y) * picture.stride + 4 * x];
                std::swap(p[0], p[2]);
            }
    }
    return bits;
}

// The picture over white as 24-bit blue, green, red rows of `stride` bytes.
std::vector<uint8_t> OverWhiteBits(const Picture& picture, int32_t stride) {
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * picture.height, 0x5A);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = &picture.rgba[static_cast<size_t>(y) * picture.stride + 4 * x];
            uint8_t* q = &bits[static_cast<size_t>(y) * stride + 3 * x];
            q[0] = OverWhite(p[2], p[3]);
            q[1] = OverWhite(p[1], p[3]);
            q[2] = OverWhite(p[0], p[3]);
        }
    return bits;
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

Outcome ReadBits(std::vector<uint8_t> bits, int32_t width, int32_t height, int32_t stride,
                 uint16_t bitsPerPixel, int32_t pixelFormat, CodeOneReadOptions options) {
    Outcome o;
    std::vector<CodeOneCandidate> trace(512);
    TeqCodeOneTraceNextRead(trace.data(), static_cast<int32_t>(trace.size()), &o.candidateCount);
    options.pixelFormat = pixelFormat;
    CodeOneImage image = testsupport::RawImage(bits, width, height, stride, bitsPerPixel);
    o.status = TeqCodeOneRead(&image, &options);
    const auto* base = static_cast<const uint8_t*>(options.resultPointer);
    size_t at = 0;
    for (int32_t i = 0; base && i < options.resultCount; ++i) {
        CodeOneResult head;
        std::memcpy(&head, base + at, sizeof head);
        o.records.insert(o.records.end(), base + at, base + at + head.recordSize);
        at += static_cast<size_t>(head.recordSize);
    }
    testsupport::ReleaseResults(options);
    trace.resize(static_cast<size_t>(
        std::clamp<int32_t>(o.candidateCount, 0, static_cast<int32_t>(trace.size()))));
    o.candidates = std::move(trace);
    o.bits = std::move(bits);
    return o;
}

bool SameCandidates(const std::vector<CodeOneCandidate>& a,
                    const std::vector<CodeOneCandidate>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// A page of one or two symbols, turned or upright, light on dark or dark on light, in colours
// of their own with noise, under alpha of one of four kinds: opaque, mostly opaque, opaque
// with holes of full transparency, and any alpha at all.
struct Page {
    Picture picture;
    blackbox::TurnedOptions turned;
    bool plain = false;  // upright dark on light: the plain scan alone
    uint32_t dark = 0, light = 0xFFFFFF;
};

Page DrawPage(std::mt19937& random, int32_t draw) {
    const char* names[] = {"s001_A_text", "s026_C_text", "s014_B_text"};
    Page page;
    blackbox::TurnedOptions& turned = page.turned;
    const bool upright = draw % 3 == 0;
    turned.module = (upright ? 3.0 : 2.5) + (random() % 30) / 10.0;
    turned.degrees = upright ? 0 : static_cast<double>(random() % 360);
    turned.inverted = draw % 5 == 4;
    turned.darkest = draw % 4 == 3 ? 0.5 : 1.0;
    page.plain = upright && !turned.inverted && turned.darkest == 1.0;
    std::vector<blackbox::RenderedImage> symbols;
    const int32_t count = 1 + static_cast<int32_t>(random() % 2);
    for (int32_t i = 0; i < count; ++i) {
        turned.phaseX = (random() % 10) / 10.0;
        symbols.push_back(
            blackbox::RenderTurned(FixtureMatrix(names[(draw + i) % 3]), turned).image);
    }
    // Side by side, with a gap and an offset down of their own.
    Picture& picture = page.picture;
    std::vector<int32_t> left, top;
    for (const blackbox::RenderedImage& s : symbols) {
        left.push_back(picture.width + static_cast<int32_t>(random() % 24));
        top.push_back(static_cast<int32_t>(random() % 24));
        picture.width = left.back() + s.width;
        picture.height = std::max(picture.height, top.back() + s.height);
    }
    picture.width += static_cast<int32_t>(random() % 16);
    picture.height += static_cast<int32_t>(random() % 16);
    picture.stride = 4 * picture.width + static_cast<int32_t>(random() % 8);
    // Grey levels of the page, 0 for the dark modules' colour and 255 the light ones'.
    std::vector<uint8_t> level(static_cast<size_t>(picture.width) * picture.height,
                               turned.inverted ? 0 : 255);
    for (size_t i = 0; i < symbols.size(); ++i)
        for (int32_t y = 0; y < symbols[i].height; ++y)
            for (int32_t x = 0; x < symbols[i].width; ++x)
                level[static_cast<size_t>(top[i] + y) * picture.width + left[i] + x] =
                    symbols[i].bits[static_cast<size_t>(y) * symbols[i].stride + 3 * x];

    std::uniform_int_distribution<int32_t> darkChannel(0, 90), lightChannel(170, 255);
    int32_t dark[3], light[3];
    for (int32_t c = 0; c < 3; ++c) {
        dark[c] = darkChannel(random);
        light[c] = lightChannel(random);
    }
    page.dark = uint32_t(dark[0]) | uint32_t(dark[1]) << 8 | uint32_t(dark[2]) << 16;
    page.light = uint32_t(light[0]) | uint32_t(light[1]) << 8 | uint32_t(light[2]) << 16;
    const int32_t noise = draw % 3 == 1 ? 14 : 0;
    const int32_t alphaKind = draw % 8 == 7 ? 3 : (draw / 2) % 3;
    picture.rgba.assign(static_cast<size_t>(picture.stride) * picture.height, 0xA5);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const int32_t v = level[static_cast<size_t>(y) * picture.width + x];
            uint8_t* p = &picture.rgba[static_cast<size_t>(y) * picture.stride + 4 * x];
            for (int32_t c = 0; c < 3; ++c) {
                int32_t value = dark[c] + (light[c] - dark[c]) * v / 255;
                if (noise) value += static_cast<int32_t>(random() % (2 * noise + 1)) - noise;
                p[c] = static_cast<uint8_t>(std::clamp(value, 0, 255));
            }
            uint32_t alpha = 255;
            if (alphaKind == 1) alpha = 190 + random() % 66;
            if (alphaKind == 2 && random() % 50 == 0) alpha = 0;
            if (alphaKind == 3) alpha = random() % 256;
            p[3] = static_cast<uint8_t>(alpha);
        }
    return page;
}

// A page's RGBA and BGRA read exactly as its 24-bit picture over white: symbols and their
// records, every candidate, and the pixels painted over in place (opaque, so that the picture
// over white after the read is the 24-bit one after its read), with and without references,
// every pass or the plain scan alone.
TEST(AlphaPixels, ReadExactlyAsTheirPictureOverWhite) {
    std::mt19937 random(3117);
    const int32_t draws = 32;
    int32_t read = 0;
    for (int32_t draw = 0; draw < draws; ++draw) {
        SCOPED_TRACE(draw);
        const Page page = DrawPage(random, draw);
        const Picture& picture = page.picture;

        CodeOneReadOptions options = testsupport::SearchOptions();
        options.maxSymbols = 4;
        options.passes = page.plain ? 0 : CODEONE_PASS_ALL;
        options.resultForm = CODEONE_RESULT_FORM_GEOMETRY;
        if (draw % 3 == 2 || page.turned.inverted) {
            // The modules' own colours as references (red in bits 0-7), exchanged for light
            // on dark.
            options.optionFlags |= CODEONE_OPTION_USE_REFERENCES;
            options.darkReference = page.turned.inverted ? page.light : page.dark;
            options.lightReference = page.turned.inverted ? page.dark : page.light;
        }
        if (draw % 4 == 1) options.optionFlags |= CODEONE_OPTION_IN_PLACE;

        const int32_t stride24 = (3 * picture.width + 3) / 4 * 4 + static_cast<int32_t>(draw % 3);
        const Outcome colour =
            ReadBits(OverWhiteBits(picture, stride24), picture.width, picture.height, stride24, 24,
                     CODEONE_PIXELS_STANDARD, options);
        for (bool redFirst : {true, false}) {
            SCOPED_TRACE(redFirst ? "RGBA" : "BGRA");
            const Outcome alpha = ReadBits(
                AlphaBits(picture, redFirst), picture.width, picture.height, picture.stride, 32,
                redFirst ? CODEONE_PIXELS_RGBA : CODEONE_PIXELS_BGRA, options);
            EXPECT_EQ(alpha.status, colour.status);
            EXPECT_TRUE(alpha.records == colour.records) << "result records differ";
            EXPECT_EQ(alpha.candidateCount, colour.candidateCount);
            EXPECT_TRUE(SameCandidates(alpha.candidates, colour.candidates)) << "candidates differ";
            // The painted picture over white is the painted 24-bit picture.
            Picture after = picture;
            after.rgba = AlphaBits(
                Picture{picture.width, picture.height, picture.stride, alpha.bits}, redFirst);
            std::vector<uint8_t> painted = OverWhiteBits(after, stride24);
            for (int32_t y = 0; y < picture.height; ++y)
                ASSERT_EQ(std::memcmp(&painted[static_cast<size_t>(y) * stride24],
                                      &colour.bits[static_cast<size_t>(y) * stride24],
                                      3 * static_cast<size_t>(picture.width)),
                          0)
                    << "row " << y << " painted differently";
        }
        if (colour.status == CODEONE_STATUS_OK) ++read;
    }
    // The draws are within reach: the comparison is of reads, not of misses alone.
    EXPECT_GE(read, draws * 2 / 3);
}

// 32 bits go with RGBA and BGRA only, and those with 32 bits only; the DIB reader takes no
// pixel format; a host bitmap of 32 bits reads as the record's format says.
TEST(AlphaPixels, FormatsAndBitCountsGoTogether) {
    blackbox::RenderOptions render;
    render.bitsPerPixel = 24;
    blackbox::RenderedImage symbol = blackbox::RenderMatrix(FixtureMatrix("s001_A_text"), render);
    Picture picture{symbol.width, symbol.height, 4 * symbol.width, {}};
    picture.rgba.resize(static_cast<size_t>(picture.stride) * picture.height);
    for (int32_t y = 0; y < symbol.height; ++y)
        for (int32_t x = 0; x < symbol.width; ++x) {
            const uint8_t* p = &symbol.bits[static_cast<size_t>(y) * symbol.stride + 3 * x];
            uint8_t* q = &picture.rgba[static_cast<size_t>(y) * picture.stride + 4 * x];
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
        }
    std::vector<uint8_t> bits = picture.rgba;
    struct Case {
        const char* what;
        uint32_t size;
        int32_t pixelFormat;
        uint16_t bitsPerPixel;
        int32_t stride;
        int32_t status;
    } cases[] = {
        {"RGBA", sizeof(CodeOneReadOptions), CODEONE_PIXELS_RGBA, 32, picture.stride, 0},
        {"BGRA", sizeof(CodeOneReadOptions), CODEONE_PIXELS_BGRA, 32, picture.stride, 0},
        {"32 bits, standard", sizeof(CodeOneReadOptions), CODEONE_PIXELS_STANDARD, 32,
         picture.stride, CODEONE_STATUS_BAD_FORMAT},
        {"32 bits, grey", sizeof(CodeOneReadOptions), CODEONE_PIXELS_GREY, 32, picture.stride,
         CODEONE_STATUS_BAD_FORMAT},
        {"32 bits, long record", CODEONE_OPTIONS_LONG_SIZE, CODEONE_PIXELS_RGBA, 32, picture.stride,
         CODEONE_STATUS_BAD_FORMAT},
        {"RGBA of 24 bits", sizeof(CodeOneReadOptions), CODEONE_PIXELS_RGBA, 24, picture.stride,
         CODEONE_STATUS_BAD_FORMAT},
        {"BGRA of 8 bits", sizeof(CodeOneReadOptions), CODEONE_PIXELS_BGRA, 8, picture.stride,
         CODEONE_STATUS_BAD_FORMAT},
        {"RGBA, rows short of a pixel", sizeof(CodeOneReadOptions), CODEONE_PIXELS_RGBA, 32,
         picture.stride - 1, CODEONE_STATUS_BAD_STRIDE},
        {"pixel format 4", sizeof(CodeOneReadOptions), 4, 32, picture.stride,
         CODEONE_STATUS_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.size = c.size;
        options.pixelFormat = c.pixelFormat;
        CodeOneImage image =
            testsupport::RawImage(bits, picture.width, picture.height, c.stride, c.bitsPerPixel);
        EXPECT_EQ(TeqCodeOneRead(&image, &options), c.status);
        if (c.status == 0) {
            std::vector<blackbox::ReadSymbol> read = blackbox::CollectResults(options);
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ(read[0].data, (std::vector<uint8_t>{'Y', 'L', ';', 'b'}));
        }
        testsupport::ReleaseResults(options);
    }

    // A 32-bit host bitmap: RGBA reads; without a format it is refused.
    CodeOneHostBitmap bitmap =
        CodeOneHostCreateBitmap(picture.width, picture.height, 1, 32, picture.rgba.data());
    ASSERT_NE(bitmap, nullptr);
    for (int32_t format : {CODEONE_PIXELS_RGBA, CODEONE_PIXELS_STANDARD}) {
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.pixelFormat = format;
        CodeOneImage image{};
        EXPECT_EQ(TeqCodeOneReadBitmap(&image, &options, bitmap),
                  format == CODEONE_PIXELS_RGBA ? CODEONE_STATUS_OK : CODEONE_STATUS_BAD_FORMAT);
        testsupport::ReleaseResults(options);
    }
    CodeOneHostDeleteBitmap(bitmap);

    // A DIB takes its pixels' meaning from its header.
    std::vector<uint8_t> info = testsupport::DibInfo(picture.width, -picture.height, 24);
    std::vector<uint8_t> dibBits = symbol.bits;
    CodeOneImage image{};
    image.bits = dibBits.data();
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.pixelFormat = CODEONE_PIXELS_BGRA;
    EXPECT_EQ(TeqCodeOneReadDIB(&image, &options, info.data()), CODEONE_STATUS_BAD_FORMAT);
    testsupport::ReleaseResults(options);
}

}  // namespace
