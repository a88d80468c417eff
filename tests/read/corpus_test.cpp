// Symbols of two public encoders (tests/data/read_symbols.jsonl): every one corrects and decodes
// to its data and header, clean and with random codeword errors injected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/outcomes.h"
#include "read/decode.h"
#include "read/reed_solomon.h"
#include "state/reader_state.h"
#include "symbol/version_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One corpus line after parsing. `codewords` holds the whole symbol, data codewords first and
// check codewords after them, with the blocks interleaved: codeword k of block b sits at k *
// blocks + b. `tags` keeps the raw inside of the JSON array, quotes included, and the coverage
// test searches for those quotes.
struct CorpusSymbol {
    std::string name;
    int32_t versionIndex = 0;
    int32_t header = 0;
    Bytes data;
    Bytes codewords;
    std::string tags;
};

// The value of "key" in one line of the file: its flat objects need no general JSON parser.
std::string Field(const std::string& line, const std::string& key) {
    // The marker includes the closing quote, the colon and exactly one space, so a key is matched
    // whole, and a line written without that space counts as lacking the key.
    std::string marker = "\"" + key + "\": ";
    size_t at = line.find(marker);
    // An absent key gives an empty string. For the numeric fields std::stoi then throws, while the
    // hex and tag fields just become empty.
    if (at == std::string::npos) return {};
    at += marker.size();
    // The string ends at the next quote; escaped quotes are not understood, so values must not
    // contain any.
    if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    if (line[at] == '[') return line.substr(at + 1, line.find(']', at) - at - 1);
    // A bare number runs up to the next comma or closing brace.
    return line.substr(at, line.find_first_of(",}", at) - at);
}

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    // Two digits make a byte; an odd last digit is dropped, so "4A0" gives the single byte 0x4A.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

const std::vector<CorpusSymbol>& Corpus() {
    // The file is parsed once, on first use, and the tests share the list. If the file cannot be
    // opened the list is empty, which the size check in the coverage test turns into a failure.
    static const std::vector<CorpusSymbol> symbols = [] {
        std::vector<CorpusSymbol> list;
        std::ifstream file(CODEONE_TEST_DATA_DIR "/read_symbols.jsonl");
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty()) continue;
            CorpusSymbol symbol;
            symbol.name = Field(line, "name");
            symbol.versionIndex = std::stoi(Field(line, "versionIndex"));
            symbol.header = std::stoi(Field(line, "header"));
            symbol.data = FromHex(Field(line, "dataHex"));
            symbol.codewords = FromHex(Field(line, "codewordsHex"));
            symbol.tags = Field(line, "tags");
            list.push_back(symbol);
        }
        return list;
    }();
    return symbols;
}

const VersionInfo& VersionOf(const CorpusSymbol& symbol) {
    return VersionTable[symbol.versionIndex];
}

// The Reed-Solomon blocks of a symbol's version.
struct BlockShape {
    const VersionInfo& version;
    const RsBlockInfo& info;
    int32_t n;  // codewords per block
    // Half the block's check codewords, since an error at an unknown place costs two of them: 10
    // checks correct 5 errors.
    int32_t t;  // errors a block corrects
};

BlockShape ShapeOf(const CorpusSymbol& symbol) {
    const VersionInfo& version = VersionOf(symbol);
    // rsConfig counts from 1, hence the subtraction here; CorrectCodewords is given the value
    // unreduced.
    const RsBlockInfo& info = RsBlockTable[version.rsConfig - 1];
    return {version, info, info.dataPerBlock + info.eccPerBlock, info.eccPerBlock / 2};
}

void Load(ReaderState& state, const CorpusSymbol& symbol) {
    // Clearing the whole buffer first gives the bytes past the symbol's codewords a known value,
    // so that a stray write there shows. Correction works in place, so a test loads again before
    // it damages or decodes the symbol anew.
    std::memset(state.read.codewordBuffer, 0, sizeof state.read.codewordBuffer);
    std::memcpy(state.read.codewordBuffer, symbol.codewords.data(), symbol.codewords.size());
    state.locate.versionIndex = symbol.versionIndex;
}

// Copies the full buffer and not just the symbol's codewords, so comparisons also cover the bytes
// behind them.
Bytes Buffer(const ReaderState& state) {
    return Bytes(state.read.codewordBuffer, state.read.codewordBuffer + kCodewordBufferSize);
}

// Decodes the corrected buffer and checks it against the symbol's data and header.
void ExpectDecodes(ReaderState& state, const CorpusSymbol& symbol) {
    int32_t length = -1;
    // Only the data codewords are passed on. They lie at the front of the buffer, so the count
    // alone keeps the check codewords from being read as data.
    ASSERT_EQ(StatusOf(DecodeCodewords(state.read, state.read.dataBuffer, state.read.codewordBuffer,
                                       kDataBufferSize, VersionOf(symbol).dataCodewords, &length)),
              0);
    EXPECT_EQ(Bytes(state.read.dataBuffer, state.read.dataBuffer + length), symbol.data);
    EXPECT_EQ(state.read.content.headerValue, symbol.header);
}

TEST(ReadCorpus, CoversEveryVersionAndMode) {
    const auto& corpus = Corpus();
    ASSERT_GE(corpus.size(), 100u);
    std::set<int32_t> versions;
    std::set<std::string> tags;
    for (const CorpusSymbol& symbol : corpus) {
        versions.insert(symbol.versionIndex);
        for (const char* tag : {"mode:text", "mode:upper", "mode:lower", "mode:digit", "mode:edi",
                                "mode:binary", "header", "endofsymbol"}) {
            // Searching with the quotes matches a whole tag and not a part of a longer one.
            if (symbol.tags.find(std::string("\"") + tag + "\"") != std::string::npos) {
                tags.insert(tag);
            }
        }
        ASSERT_TRUE(IsReadableVersion(symbol.versionIndex)) << symbol.name;
        // The other tests index the codewords by block shape, which holds only if each symbol has
        // exactly its version's total.
        ASSERT_EQ(static_cast<int32_t>(symbol.codewords.size()), TotalCodewords(VersionOf(symbol)))
            << symbol.name;
    }
    EXPECT_EQ(versions.size(), 8u);
    EXPECT_EQ(tags.size(), 8u);
}

TEST(ReadCorpus, CleanSymbolsDecodeToTheirData) {
    auto state = std::make_unique<ReaderState>();
    int32_t passed = 0;
    for (const CorpusSymbol& symbol : Corpus()) {
        SCOPED_TRACE(symbol.name);
        Load(*state, symbol);
        Bytes before = Buffer(*state);
        // The return value is the number of codewords corrected, so a clean symbol must give 0 and
        // leave the buffer untouched.
        ASSERT_EQ(CorrectCodewords(state->read, VersionOf(symbol).rsConfig), 0);
        ASSERT_EQ(Buffer(*state), before);
        ExpectDecodes(*state, symbol);

        // The whole step as the scan driver calls it.
        Load(*state, symbol);
        int32_t margin = -1;
        ASSERT_EQ(StatusOf(DecodeSymbolData(state->read, state->locate.versionIndex, &margin)), 0);
        EXPECT_EQ(margin, 100);
        EXPECT_EQ(Bytes(state->read.dataBuffer, state->read.dataBuffer + state->read.dataLength),
                  symbol.data);
        // HasFailure looks at the whole test so far, so after one failed expectation no later
        // symbol is counted as passed.
        if (!testing::Test::HasFailure()) ++passed;
    }
    std::printf("clean corpus symbols decoded: %d of %zu\n", passed, Corpus().size());
}

// XORs `errors[b]` random non-zero values into distinct random codewords of each block b;
// returns their sum.
int32_t InjectErrors(ReaderState& state, const RsBlockInfo& info,
                     const std::vector<int32_t>& errors, std::mt19937& random) {
    const int32_t n = info.dataPerBlock + info.eccPerBlock;
    int32_t total = 0;
    for (int32_t b = 0; b < info.blocks; ++b) {
        std::vector<int32_t> positions(n);
        for (int32_t k = 0; k < n; ++k)
            positions[k] = k;
        // Taking the first errors[b] entries of a shuffled permutation makes the places distinct.
        // With repeats, two XORs could hit one codeword and the returned sum would overstate the
        // damage. errors[b] must not exceed n.
        std::shuffle(positions.begin(), positions.end(), random);
        for (int32_t e = 0; e < errors[b]; ++e) {
            // The value lies in 1 to 255, never 0, so the codeword really changes. With 4 blocks,
            // position 3 of block 1 is index 3 * 4 + 1 = 13.
            state.read.codewordBuffer[positions[e] * info.blocks + b] ^=
                static_cast<uint8_t>(1 + random() % 255);
        }
        total += errors[b];
    }
    return total;
}

TEST(ReadCorpus, ErrorsUpToCapacityAreCorrected) {
    auto state = std::make_unique<ReaderState>();
    // The fixed seed makes a failing trial repeatable with the same standard library; std::shuffle
    // may order differently in another.
    std::mt19937 random(20240605);
    int32_t trials = 0, passed = 0;
    for (const CorpusSymbol& symbol : Corpus()) {
        SCOPED_TRACE(symbol.name);
        const auto [version, info, n, t] = ShapeOf(symbol);
        for (int32_t trial = 0; trial < 4; ++trial) {
            // Trial 0: t errors in every block; then random counts in randomly chosen blocks.
            std::vector<int32_t> errors(info.blocks, t);
            if (trial > 0) {
                for (int32_t& e : errors) {
                    // A lone block is always damaged. With several, each is left clean about half
                    // the time, so clean and damaged blocks get mixed in one symbol.
                    bool chosen = info.blocks == 1 || random() % 2 == 0;
                    e = chosen ? static_cast<int32_t>(1 + random() % t) : 0;
                }
            }
            Load(*state, symbol);
            int32_t injected = InjectErrors(*state, info, errors, random);
            ++trials;
            int32_t corrected = CorrectCodewords(state->read, version.rsConfig);
            ASSERT_EQ(corrected, injected) << "trial " << trial;
            ASSERT_EQ(Bytes(state->read.codewordBuffer,
                            state->read.codewordBuffer + symbol.codewords.size()),
                      symbol.codewords);
            ExpectDecodes(*state, symbol);

            Load(*state, symbol);
            // The copy leaves `random` where it was. It continues from the state after the first
            // injection, so the errors fall on new places, but the counts per block are the same
            // and `injected` still holds.
            std::mt19937 replay = random;
            InjectErrors(*state, info, errors, replay);
            int32_t margin = -1;
            ASSERT_EQ(StatusOf(DecodeSymbolData(state->read, state->locate.versionIndex, &margin)),
                      0);
            EXPECT_EQ(margin, EccMarginPercent(version.eccCodewords, injected));
            // No block has more than t errors, so at most half as many errors as check codewords
            // are spent; trial 0 reaches that limit in every block and must give exactly 50.
            EXPECT_GE(margin, 50);
            if (trial == 0) {
                EXPECT_EQ(margin, 50);
            }
            if (!testing::Test::HasFailure()) ++passed;
        }
    }
    std::printf("corpus trials with up to t errors per block: %d of %d corrected and decoded\n",
                passed, trials);
}

// A block with more than t errors: the blocks before it stay corrected, and a failure leaves
// the failing block and those after it as they were; nothing past the codewords is written.
TEST(ReadCorpus, ErrorsBeyondCapacity) {
    auto state = std::make_unique<ReaderState>();
    std::mt19937 random(77);
    int32_t failures = 0, miscorrections = 0;
    for (const CorpusSymbol& symbol : Corpus()) {
        SCOPED_TRACE(symbol.name);
        const auto [version, info, n, t] = ShapeOf(symbol);
        // With several blocks the failing one is never block 0, so at least one corrected block
        // precedes it. A single block is handled apart because the modulus would be zero.
        const int32_t failing =
            info.blocks == 1 ? 0 : static_cast<int32_t>(1 + random() % (info.blocks - 1));
        std::vector<int32_t> errors(info.blocks);
        for (int32_t b = 0; b < info.blocks; ++b) {
            // The failing block gets t + 1 to t + 3 errors, the others 0 to t.
            errors[b] = b == failing ? t + 1 + static_cast<int32_t>(random() % 3)
                                     : static_cast<int32_t>(random() % (t + 1));
        }
        Load(*state, symbol);
        InjectErrors(*state, info, errors, random);
        Bytes received = Buffer(*state);
        int32_t corrected = CorrectCodewords(state->read, version.rsConfig);
        Bytes after = Buffer(*state);
        for (size_t i = symbol.codewords.size(); i < after.size(); ++i)
            ASSERT_EQ(after[i], 0);
        for (int32_t k = 0; k < n; ++k) {
            // Blocks are corrected in order and in place, so those before the failing one must be
            // right whatever the call returns.
            for (int32_t b = 0; b < failing; ++b) {
                ASSERT_EQ(after[k * info.blocks + b], symbol.codewords[k * info.blocks + b]);
            }
        }
        bool failingBlockIsClean = true;
        for (int32_t k = 0; k < n; ++k) {
            int32_t index = k * info.blocks + failing;
            failingBlockIsClean &= after[index] == symbol.codewords[index];
        }
        // At least t + 1 codewords are wrong and the decoder changes at most t, so one or more
        // must remain wrong.
        EXPECT_FALSE(failingBlockIsClean) << "more than t errors cannot give the true block";
        if (corrected < 0) {
            ++failures;
            for (int32_t k = 0; k < n; ++k) {
                for (int32_t b = failing; b < info.blocks; ++b) {
                    // Later blocks stay as received even though their own errors were within
                    // capacity.
                    ASSERT_EQ(after[k * info.blocks + b], received[k * info.blocks + b]);
                }
            }
        } else {
            // Past capacity the received block may lie within t changes of a different valid
            // block, so a non-negative result is counted here and not treated as a failure.
            ++miscorrections;
        }
    }
    std::printf("symbols with a block past capacity: %d failed (-1), %d miscorrected\n", failures,
                miscorrections);
}

// Codewords known to be doubtful are corrected as erasures: in every block of every symbol of
// both encoders, f marked codewords (most of them wrong, f beyond the t errors the plain decoder
// corrects) and e unmarked errors with 2e + f within the checks less the spare decode to the
// symbol's data, where the plain decoder refuses them.
TEST(ReadCorpus, MarkedCodewordsBeyondTheErrorCapacityDecode) {
    auto state = std::make_unique<ReaderState>();
    std::mt19937 random(41);
    int32_t plainRefused = 0, trials = 0;
    constexpr int32_t kSpare = 2;
    // Marks are indexed like the codeword buffer, interleaving included.
    std::vector<uint8_t> erased(kCodewordBufferSize);
    for (const CorpusSymbol& symbol : Corpus()) {
        SCOPED_TRACE(symbol.name);
        const auto [version, info, n, t] = ShapeOf(symbol);
        for (int32_t trial = 0; trial < 2; ++trial) {
            Load(*state, symbol);
            // Marks left from the previous trial would use up checks in places that are no longer
            // damaged.
            std::fill(erased.begin(), erased.end(), 0);
            for (int32_t b = 0; b < info.blocks; ++b) {
                // An erasure costs one check and an unmarked error two. With t = 10 there are 18
                // to spend: trial 0 takes f = 18, e = 0; trial 1 takes e = 4, f = 10, and 2 * 4 +
                // 10 = 18.
                const int32_t checks = 2 * t - kSpare;
                // Trial 0 erasures alone, all the checks allow; trial 1 a quarter of the checks
                // spent on errors, the rest on erasures.
                const int32_t e = trial == 0 ? 0 : checks / 4;
                const int32_t f = checks - 2 * e;
                std::vector<int32_t> places(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k)
                    places[static_cast<size_t>(k)] = k;
                std::shuffle(places.begin(), places.end(), random);
                // The first f shuffled places are marked, the next e are wrong without a mark; the
                // shuffle keeps the two groups apart.
                for (int32_t i = 0; i < f + e; ++i) {
                    const int32_t at = places[static_cast<size_t>(i)] * info.blocks + b;
                    if (i < f) erased[static_cast<size_t>(at)] = 1;
                    // One erasure in four is a codeword read right.
                    if (i >= f || random() % 4 != 0)
                        state->read.codewordBuffer[at] ^= static_cast<uint8_t>(1 + random() % 255);
                }
            }
            // The plain attempt may alter the buffer, so the received codewords are kept and put
            // back before the decode with marks.
            const std::vector<uint8_t> received = Buffer(*state);
            int32_t margin = -1;
            // The plain result is only counted, not asserted: some marked codewords are right, so
            // every block may happen to have t or fewer wrong ones.
            if (DecodeSymbolData(state->read, state->locate.versionIndex, &margin) !=
                Outcome::kOk) {
                ++plainRefused;
            }
            std::memcpy(state->read.codewordBuffer, received.data(), received.size());
            ASSERT_EQ(StatusOf(DecodeSymbolData(state->read, state->locate.versionIndex, &margin,
                                                erased.data(), kSpare)),
                      0)
                << "trial " << trial;
            EXPECT_EQ(
                Bytes(state->read.dataBuffer, state->read.dataBuffer + state->read.dataLength),
                symbol.data);
            ++trials;
        }
    }
    // With more than t wrong codewords in a block the plain decoder nearly always refuses.
    EXPECT_GT(plainRefused, trials * 3 / 4);
    std::printf(
        "symbols with marked codewords past the error capacity: %d decoded, %d refused "
        "without the marks\n",
        trials, plainRefused);
}

}  // namespace
