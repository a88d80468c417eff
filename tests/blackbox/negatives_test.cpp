// Nothing reads as a symbol that is not there: thousands of images without a Code One symbol
// (noise, strokes like text, groups of bars like a centre pattern, other barcodes) and of
// symbols damaged beyond correction, read with every pass.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "test_support.h"

namespace {

using blackbox::ModuleMatrix;

// A grey picture, 0 dark and 255 light, turned into a 24-bit raw image to read.
struct Picture {
    int32_t width, height;
    std::vector<uint8_t> grey;
    uint8_t& At(int32_t x, int32_t y) { return grey[static_cast<size_t>(y) * width + x]; }
};

// The symbols read from a picture with every pass.
std::vector<std::vector<uint8_t>> ReadAll(const Picture& p) {
    std::vector<uint8_t> bits(static_cast<size_t>((p.width * 3 + 3) / 4 * 4) * p.height);
    const int32_t stride = (p.width * 3 + 3) / 4 * 4;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            for (int32_t k = 0; k < 3; ++k)
                bits[static_cast<size_t>(y) * stride + 3 * x + k] =
                    p.grey[static_cast<size_t>(y) * p.width + x];
    CodeOneImage image = testsupport::RawImage(bits, p.width, p.height, stride, 24);
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.passes = CODEONE_PASS_ALL;
    options.maxSymbols = 0x7FFFFFFF;
    TeqCodeOneRead(&image, &options);
    std::vector<std::vector<uint8_t>> read;
    for (const blackbox::ReadSymbol& s : blackbox::CollectResults(options))
        read.push_back(s.data);
    testsupport::ReleaseResults(options);
    return read;
}

// A matrix of another barcode as `zint --dump` writes it: rows of hex digits, 1 dark.
ModuleMatrix ZintDump(const std::string& name) {
    std::ifstream file(std::string(CODEONE_TEST_DATA_DIR) + "/negatives/" + name + ".txt");
    ModuleMatrix m;
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(file, line)) {
        std::string hex;
        for (char c : line)
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
        if (!hex.empty()) rows.push_back(hex);
    }
    EXPECT_FALSE(rows.empty()) << name;
    m.rows = static_cast<int32_t>(rows.size());
    m.columns = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size() * 4);
    for (const std::string& hex : rows)
        for (int32_t c = 0; c < m.columns; ++c) {
            const int32_t digit = c / 4 < static_cast<int32_t>(hex.size())
                                      ? std::stoi(hex.substr(c / 4, 1), nullptr, 16)
                                      : 0;
            m.modules.push_back(static_cast<uint8_t>((digit >> (3 - c % 4)) & 1));
        }
    return m;
}

// A turned drawing of a matrix (blackbox::RenderTurned) as a grey picture.
Picture Drawn(const ModuleMatrix& matrix, const blackbox::TurnedOptions& turned) {
    blackbox::TurnedImage t = blackbox::RenderTurned(matrix, turned);
    Picture p{t.image.width, t.image.height, {}};
    p.grey.resize(static_cast<size_t>(p.width) * p.height);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            p.At(x, y) = t.image.bits[static_cast<size_t>(y) * t.image.stride + 3 * x];
    return p;
}

// A dark line of `thickness` from (x0, y0) to (x1, y1).
void Stroke(Picture& p, double x0, double y0, double x1, double y1, double thickness) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    if (length <= 0) return;
    const int32_t steps = static_cast<int32_t>(length * 2) + 1;
    for (int32_t i = 0; i <= steps; ++i) {
        const double cx = x0 + (x1 - x0) * i / steps, cy = y0 + (y1 - y0) * i / steps;
        const int32_t r = static_cast<int32_t>(std::ceil(thickness / 2));
        for (int32_t dy = -r; dy <= r; ++dy)
            for (int32_t dx = -r; dx <= r; ++dx) {
                const int32_t x = static_cast<int32_t>(cx) + dx, y = static_cast<int32_t>(cy) + dy;
                if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
                if (dx * dx + dy * dy <= thickness * thickness / 4 + 0.5) p.At(x, y) = 20;
            }
    }
}

TEST(Negatives, NothingReadsThatIsNotThere) {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
    int32_t images = 0;
    int32_t drawn = 0;
    auto expectNothing = [&](const Picture& p, const std::string& what) {
        if (drawn++ % testsupport::kDrawingStride != 0) return;
        ++images;
        const auto read = ReadAll(p);
        EXPECT_TRUE(read.empty()) << what << ": read " << blackbox::ToHex(read[0]);
    };

    // Noise: uniform, salt and pepper, blobs.
    for (int32_t i = 0; i < 300; ++i) {
        Picture p{
            static_cast<int32_t>(between(80, 260)), static_cast<int32_t>(between(80, 260)), {}};
        p.grey.resize(static_cast<size_t>(p.width) * p.height);
        const int32_t kind = i % 3;
        for (uint8_t& v : p.grey) {
            const double r = unit(random);
            v = kind == 0 ? static_cast<uint8_t>(255 * r) : kind == 1 ? (r < 0.3 ? 0 : 255) : 255;
        }
        if (kind == 2)
            for (int32_t b = 0; b < 40; ++b)
                Stroke(p, between(0, p.width), between(0, p.height), between(0, p.width),
                       between(0, p.height), between(2, 9));
        expectNothing(p, "noise " + std::to_string(i));
    }
    // Strokes as text makes them, and groups of three to seven parallel bars of equal
    // thickness and gaps at any angle, the run signature of a centre pattern.
    for (int32_t i = 0; i < 700; ++i) {
        Picture p{
            static_cast<int32_t>(between(100, 320)), static_cast<int32_t>(between(100, 320)), {}};
        p.grey.assign(static_cast<size_t>(p.width) * p.height, 240);
        if (i % 2 == 0) {
            for (int32_t s = 0; s < 60; ++s) {
                const double x = between(0, p.width), y = between(0, p.height);
                const double a = between(0, 6.2832), l = between(4, 18);
                Stroke(p, x, y, x + l * std::cos(a), y + l * std::sin(a), between(1.5, 3.5));
            }
        } else {
            const double a = between(0, 3.1416), w = between(2, 7), l = between(6, 40) * w;
            const int32_t bars = 3 + static_cast<int32_t>(between(0, 5));
            const double cx = p.width / 2.0, cy = p.height / 2.0;
            for (int32_t b = 0; b < bars; ++b) {
                const double off = (b - (bars - 1) / 2.0) * 2 * w;
                const double ox = -std::sin(a) * off, oy = std::cos(a) * off;
                Stroke(p, cx + ox - std::cos(a) * l / 2, cy + oy - std::sin(a) * l / 2,
                       cx + ox + std::cos(a) * l / 2, cy + oy + std::sin(a) * l / 2, w);
            }
        }
        expectNothing(p, "strokes " + std::to_string(i));
    }
    // Other barcodes drawn by zint, turned and scaled, dark on light and light on dark.
    const char* others[] = {"datamatrix", "qr",   "aztec",  "maxicode", "pdf417",
                            "code128",    "rmqr", "hanxin", "dotcode",  "gridmatrix"};
    for (const char* name : others) {
        const ModuleMatrix m = ZintDump(name);
        for (int32_t i = 0; i < 40; ++i) {
            blackbox::TurnedOptions t;
            t.module = between(2, 6);
            t.degrees = between(0, 360);
            t.inverted = i % 4 == 3;
            expectNothing(Drawn(m, t), std::string(name) + " " + std::to_string(i));
        }
    }
    EXPECT_GE(images, 1400 / testsupport::kDrawingStride);
}

// Symbols damaged beyond correction (a share of their modules turned over at random): read as
// nothing, or as the data that was written, never as other data.
TEST(Negatives, DamagedSymbolsNeverReadAsOtherData) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const struct {
        const char* name;
        const char* dataHex;
    } symbols[] = {
        {"s001_A_text", "594c3b62"},
        {"s026_C_text",
         "30333146473b476f662e767234413b355734215473484d35767a4a516f4453774d3f726b597a49584a3f3f"
         "346b"},
        {"s047_D_binary",
         "d7a7ee0ea0c9d0c68d750d7b9d44be53ff80b697030476ae05a73a9d708db5977eb5542edf19a71fd231a18a"
         "eefa"},
    };
    int32_t images = 0, readBack = 0;
    for (const auto& s : symbols) {
        const ModuleMatrix clean = blackbox::FixtureMatrix(s.name);
        std::vector<uint8_t> data;
        ASSERT_TRUE(blackbox::ParseHex(s.dataHex, &data));
        for (int32_t i = 0; i < 200; ++i) {
            ModuleMatrix damaged = clean;
            const double share = 0.15 + 0.4 * unit(random);
            for (uint8_t& module : damaged.modules)
                if (unit(random) < share) module = static_cast<uint8_t>(unit(random) < 0.5);
            blackbox::TurnedOptions t;
            t.module = 3 + 3 * unit(random);
            t.degrees = 360 * unit(random);
            t.inverted = i % 5 == 4;
            if (i % testsupport::kDrawingStride != 0) continue;
            blackbox::TurnedImage drawn = blackbox::RenderTurned(damaged, t);
            CodeOneImage image = drawn.image.Describe();
            CodeOneReadOptions options = testsupport::SearchOptions();
            options.passes = CODEONE_PASS_ALL;
            options.maxSymbols = 0x7FFFFFFF;
            TeqCodeOneRead(&image, &options);
            for (const blackbox::ReadSymbol& r : blackbox::CollectResults(options)) {
                EXPECT_EQ(r.data, data)
                    << s.name << " damaged " << i << ": read " << blackbox::ToHex(r.data);
                ++readBack;
            }
            testsupport::ReleaseResults(options);
            ++images;
        }
    }
    EXPECT_EQ(images, 600 / testsupport::kDrawingStride);
    std::printf("%d of %d damaged drawings read back as their own data\n", readBack, images);
}

}  // namespace
