// Random symbols made by two encoders (zint and bwipp), drawn at 3 to 6 pixels a module in four
// orientations at seeded offsets and pixel formats: every drawing reads, with exactly the data
// the encoder was given. The symbols are in data/random_symbols.jsonl, made by
// blackbox/make_random_symbols.py.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "blackbox/symbol_lines.h"
#include "state/reader_state.h"
#include "test_support.h"

namespace {

using RandomSymbol = blackbox::EncodedSymbol;

const std::vector<RandomSymbol>& RandomSymbols() {
    static const std::vector<RandomSymbol> symbols = [] {
        std::string error;
        std::vector<RandomSymbol> out =
            blackbox::LoadSymbolLines(CODEONE_TEST_DATA_DIR "/random_symbols.jsonl", &error);
        if (!error.empty()) ADD_FAILURE() << error;
        return out;
    }();
    return symbols;
}

// The fixture holds what the test claims: both encoders, every version, every kind of data,
// the digit strings of every length 1 to 60 from each encoder, and the strings once misread.
TEST(RandomSymbols, FixtureCoversEncodersVersionsAndDigitStrings) {
    const std::vector<RandomSymbol>& symbols = RandomSymbols();
    ASSERT_GE(symbols.size(), 800u);
    std::map<std::string, std::set<int32_t>> versions;
    std::map<std::string, std::set<size_t>> digitLengths;
    std::set<std::string> kinds, dataHex;
    for (const RandomSymbol& s : symbols) {
        versions[s.encoder].insert(s.versionIndex);
        kinds.insert(s.kind);
        dataHex.insert(blackbox::ToHex(s.data));
        if (s.set == "digits") digitLengths[s.encoder].insert(s.data.size());
        EXPECT_LE(s.data.size(), static_cast<size_t>(kDataBufferSize));
    }
    for (const char* encoder : {"bwipp", "zint"}) {
        EXPECT_EQ(versions[encoder].size(), 8u) << encoder;
        EXPECT_EQ(digitLengths[encoder].size(), 60u) << encoder;
    }
    EXPECT_EQ(kinds.size(), 8u);
    // Digit strings that lost a digit or read a header, and symbols once missed in some of
    // their clean drawings.
    const char* once[] = {
        "33343037313239303336343535323735343737303730",
        "383335383334353136353035353836313833303539343533303734373536383634393831343034323639343233"
        "323436363336313735383739313234333435383837383330"
        "37",
        "31303531323334313337323236393139343438343532303437353431323131353334",
        "58414e474b50425a4c534846504f53515159474f",
        "333731353035353934333138313932303038313835323432",
        "373632353639",
        "35313831",
        "5149",
        "7879716c68616d77",
        "33323537303135303338363033",
        "696a7562656264726177747365686c",
        "4b5048595a544b514b5553445945434d4f464d464544",
        "14634e07d75d0b53f7e3b190d092123919b7e02855ac9c5386d1",
    };
    for (const char* hex : once)
        EXPECT_EQ(dataHex.count(hex), 1u) << hex;
}

class RandomSymbolDrawings : public testing::TestWithParam<int32_t> {};

TEST_P(RandomSymbolDrawings, EveryDrawingReadsItsData) {
    const int32_t moduleSize = GetParam();
    std::mt19937 random(20261224u + static_cast<uint32_t>(moduleSize));
    const int16_t formats[] = {1, 8, 8, 24};
    int32_t drawings = 0;
    for (const RandomSymbol& s : RandomSymbols()) {
        for (int32_t rotation : {0, 90, 180, 270}) {
            blackbox::RenderOptions render;
            render.moduleSize = moduleSize;
            render.rotation = rotation;
            render.bitsPerPixel = formats[random() % 4];
            render.offsetX = static_cast<int32_t>(random() % 10);
            render.offsetY = static_cast<int32_t>(random() % 10);
            blackbox::RenderedImage image = blackbox::RenderMatrix(s.matrix, render);
            CodeOneImage description = image.Describe();
            CodeOneReadOptions options = testsupport::SearchOptions();
            const int32_t status = TeqCodeOneRead(&description, &options);
            const std::vector<blackbox::ReadSymbol> read = blackbox::CollectResults(options);
            testsupport::ReleaseResults(options);
            ++drawings;
            const bool exact = status == CODEONE_STATUS_OK && read.size() == 1 &&
                               read[0].versionIndex == s.versionIndex && read[0].header == 0 &&
                               read[0].data == s.data;
            EXPECT_TRUE(exact) << s.encoder << " " << blackbox::VersionLetter(s.versionIndex) << " "
                               << s.kind << " " << blackbox::ToHex(s.data) << ": module "
                               << moduleSize << ", rotation " << rotation << ", "
                               << render.bitsPerPixel << " bits, offset " << render.offsetX << ","
                               << render.offsetY << ": status " << status << ", read "
                               << (read.empty() ? std::string("nothing")
                                                : blackbox::ToHex(read[0].data));
        }
    }
    EXPECT_GE(drawings, 3200);
}

INSTANTIATE_TEST_SUITE_P(Modules, RandomSymbolDrawings, testing::Values(3, 4, 5, 6),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return "Module" + std::to_string(info.param);
                         });

}  // namespace

namespace {

// Every random symbol drawn once more as photos and scans bring it: at a random angle, with
// modules of 3 to 6 pixels (fractional), dark on light or light on dark, some under uneven
// light, at a random sub-pixel place. Read with every pass, at least 99 % read with exactly the
// data the encoder was given, with a margin of at least 85 %, their corners near where they
// were drawn (within one module but for a few the plain scan reads at the edge of its reach,
// 1.4 modules off), and nothing is ever read as data that was not written.
TEST(RandomSymbolsTurned, EveryPassTogetherReadsAnyAngleAndPolarity) {
    std::mt19937 random(1224u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int32_t drawings = 0, exact = 0;
    std::vector<std::string> misses;
    int32_t index = 0;
    for (const RandomSymbol& s : RandomSymbols()) {
        blackbox::TurnedOptions turned;
        turned.degrees = 360.0 * unit(random);
        turned.module = 3.0 + 3.0 * unit(random);
        turned.inverted = unit(random) < 0.25;
        turned.darkest = unit(random) < 0.2 ? 0.35 : 1.0;
        turned.phaseX = unit(random);
        turned.phaseY = unit(random);
        if (index++ % testsupport::kDrawingStride != 0) continue;
        blackbox::TurnedImage picture = blackbox::RenderTurned(s.matrix, turned);
        CodeOneImage description = picture.image.Describe();
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.passes = CODEONE_PASS_ALL;
        options.resultForm = CODEONE_RESULT_FORM_GEOMETRY;
        const int32_t status = TeqCodeOneRead(&description, &options);
        ++drawings;
        const std::string drawing =
            s.encoder + " " + blackbox::VersionLetter(s.versionIndex) + " " +
            blackbox::ToHex(s.data) + ": " + std::to_string(turned.degrees) + " degrees, module " +
            std::to_string(turned.module) + (turned.inverted ? ", light on dark" : "") +
            (turned.darkest < 1 ? ", uneven light" : "");
        const auto* base = static_cast<const uint8_t*>(options.resultPointer);
        size_t at = 0;
        bool read = false;
        for (int32_t i = 0; base && i < options.resultCount; ++i) {
            CodeOneResultGeometry record;
            std::memcpy(&record, base + at, sizeof record);
            const uint8_t* data = base + at + offsetof(CodeOneResultGeometry, data);
            const std::vector<uint8_t> bytes(data, data + record.dataLength);
            // Nothing but the symbol that was drawn, and that once.
            EXPECT_TRUE(bytes == s.data && record.versionIndex == s.versionIndex && !read)
                << drawing << ": read " << blackbox::ToHex(bytes);
            double worst = 0;
            for (int32_t k = 0; k < 4; ++k) {
                worst =
                    std::max(worst, std::hypot(record.corners[2 * k] - picture.corners[k][0],
                                               record.corners[2 * k + 1] - picture.corners[k][1]));
            }
            EXPECT_LE(worst, 1.5 * turned.module) << drawing << ": corner off by " << worst;
            // A clean drawing is sampled module for module: its checks stay nearly unspent.
            EXPECT_GE(static_cast<int32_t>(record.marginPercent), 85) << drawing;
            read = true;
            at += static_cast<size_t>(record.recordSize);
        }
        testsupport::ReleaseResults(options);
        if (read && status == CODEONE_STATUS_OK) {
            ++exact;
        } else {
            misses.push_back(drawing);
        }
    }
    EXPECT_GE(drawings, 800 / testsupport::kDrawingStride);
    EXPECT_GE(exact * 100, drawings * 99)
        << misses.size() << " missed, the first: " << (misses.empty() ? "" : misses[0]);
    for (const std::string& miss : misses)
        std::printf("missed: %s\n", miss.c_str());
}

}  // namespace
