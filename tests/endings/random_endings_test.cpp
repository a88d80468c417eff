// Symbols of both encoders whose data end in what puts codeword 129 (the pad) or the unlatch
// where the data end, in every mode, of every length up to each version's capacity
// (blackbox/make_random_symbols.py --endings, made when the tests run), and symbols of both
// encoders holding digit runs of every length 1 to 40 that end at every codeword around where
// versions A to D end, followed by other data or by nothing, or filling the symbol: each decodes
// to exactly the data the encoder was given, and every 16th, drawn and read through the
// library, returns all of its data.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "blackbox/symbol_lines.h"
#include "read/decode.h"
#include "read/reed_solomon.h"
#include "state/reader_state.h"
#include "symbol/module_matrix.h"
#include "symbol/version_table.h"
#include "test_support.h"

namespace {

using blackbox::EncodedSymbol;

const std::vector<EncodedSymbol>& EndingSymbols() {
    static const std::vector<EncodedSymbol> symbols = [] {
        std::string error;
        std::vector<EncodedSymbol> out = blackbox::LoadSymbolLines(CODEONE_ENDINGS_FILE, &error);
        if (!error.empty()) ADD_FAILURE() << error;
        return out;
    }();
    return symbols;
}

std::string Describe(const EncodedSymbol& s) {
    const std::string hex = blackbox::ToHex(s.data);
    return s.encoder + " " + blackbox::VersionLetter(s.versionIndex) + " " + s.set + " " + s.kind +
           " of " + std::to_string(s.data.size()) + " bytes, ending " +
           hex.substr(hex.size() > 24 ? hex.size() - 24 : 0);
}

// The set holds what the test claims: both encoders, every version picked by the encoder and
// forced, data past 2048 bytes.
TEST(RandomSymbolEndings, SetCoversEncodersVersionsAndLengths) {
    std::set<std::string> seen;
    size_t longest = 0;
    for (const EncodedSymbol& s : EndingSymbols()) {
        seen.insert(s.encoder + s.set + blackbox::VersionLetter(s.versionIndex));
        longest = std::max(longest, s.data.size());
    }
    for (const char* encoder : {"bwipp", "zint"}) {
        for (const char* set : {"ending-auto", "ending-forced"}) {
            for (char version = 'B'; version <= 'H'; ++version)
                EXPECT_EQ(seen.count(std::string(encoder) + set + version), 1u)
                    << encoder << " " << set << " " << version;
        }
        EXPECT_EQ(seen.count(std::string(encoder) + "ending-autoA"), 1u) << encoder;
    }
    EXPECT_GT(longest, 3000u);
}

// The decimal runs cover every run length after other data, at the data's end and in full
// symbols, for both encoders. (Sanitized and unoptimised builds make every 8th symbol only.)
TEST(RandomSymbolEndings, DecimalRunsCoverEveryLengthAndFollower) {
    if (CODEONE_ENDINGS_STRIDE != 1)
        GTEST_SKIP() << "the set holds every " << CODEONE_ENDINGS_STRIDE << "th symbol only";
    std::set<std::string> seen;
    for (const EncodedSymbol& s : EndingSymbols()) {
        if (s.set.rfind("decimal-", 0) != 0) continue;
        size_t first = 0;
        while (first < s.data.size() && (s.data[first] < '0' || s.data[first] > '9'))
            ++first;
        size_t last = first;
        while (last < s.data.size() && s.data[last] >= '0' && s.data[last] <= '9')
            ++last;
        const std::string follower = s.set == "decimal-none"                ? "none"
                                     : s.set.rfind("decimal-full-", 0) == 0 ? "full"
                                                                            : "data";
        seen.insert(s.encoder + " " + std::to_string(last - first) + " " + follower);
    }
    for (const char* encoder : {"bwipp", "zint"}) {
        for (int32_t length = 1; length <= 40; ++length) {
            for (const char* follower : {"data", "none", "full"}) {
                const std::string key =
                    std::string(encoder) + " " + std::to_string(length) + " " + follower;
                EXPECT_EQ(seen.count(key), 1u) << key;
            }
        }
    }
}

TEST(RandomSymbolEndings, EveryEndingReadsItsData) {
    auto state = std::make_unique<ReaderState>();
    int32_t decoded = 0, drawn = 0;
    for (const EncodedSymbol& s : EndingSymbols()) {
        const VersionInfo& version = VersionTable[s.versionIndex];
        ModuleMatrix& matrix = state->read.moduleMatrix;
        matrix.columns = s.matrix.columns;
        matrix.rows = s.matrix.rows;
        std::memcpy(matrix.modules, s.matrix.modules.data(), s.matrix.modules.size());
        MatrixCodewords(matrix, s.versionIndex, state->read.codewordBuffer);
        ASSERT_EQ(CorrectCodewords(state->read, version.rsConfig), 0) << Describe(s);
        int32_t length = -1;
        const Outcome status =
            DecodeCodewords(state->read, state->read.dataBuffer, state->read.codewordBuffer,
                            kDataBufferSize, version.dataCodewords, &length);
        const std::vector<uint8_t> data(state->read.dataBuffer, state->read.dataBuffer + length);
        EXPECT_TRUE(status == Outcome::kOk && data == s.data)
            << Describe(s) << ": read " << blackbox::ToHex(data);
        ++decoded;
        if (decoded % 16 != 1) continue;
        blackbox::RenderOptions render;
        render.moduleSize = 3;
        blackbox::RenderedImage image = blackbox::RenderMatrix(s.matrix, render);
        CodeOneImage description = image.Describe();
        CodeOneReadOptions options = testsupport::SearchOptions();
        TeqCodeOneRead(&description, &options);
        const std::vector<blackbox::ReadSymbol> read = blackbox::CollectResults(options);
        testsupport::ReleaseResults(options);
        EXPECT_TRUE(read.size() == 1 && read[0].data == s.data) << "drawn: " << Describe(s);
        ++drawn;
    }
    EXPECT_GE(decoded, 1000);
    EXPECT_GE(drawn, decoded / 16);
}

}  // namespace
