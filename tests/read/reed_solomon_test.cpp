// Reed-Solomon correction on symbols made by a plain encoder: field arithmetic, clean symbols,
// the margin, and the block patterns that test each step of the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "read/reed_solomon.h"
#include "state/reader_state.h"
#include "symbol/version_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Shift-and-add multiplication modulo x^8 + x^5 + x^3 + x^2 + 1.
uint8_t SlowMultiply(uint8_t a, uint8_t b) {
    int32_t product = 0;
    int32_t x = a;
    for (int32_t bit = 0; bit < 8; ++bit) {
        if (b & (1 << bit)) product ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x12D;
    }
    return static_cast<uint8_t>(product);
}

uint8_t Power(int32_t exponent) {
    exponent %= 255;
    if (exponent < 0) exponent += 255;
    return GfExp[exponent];
}

// S_j = sum over k of r_k alpha^(j (n - k)), the first codeword the highest power.
uint8_t Syndrome(const Bytes& block, int32_t j) {
    const int32_t n = static_cast<int32_t>(block.size());
    uint8_t sum = 0;
    for (int32_t k = 0; k < n; ++k)
        sum ^= SlowMultiply(block[k], Power(j * (n - k)));
    return sum;
}

// Coefficients, highest first, of the product of (x - alpha^j) for j = 0..roots-1.
Bytes RootPolynomial(int32_t roots) {
    Bytes poly = {1};
    for (int32_t j = 0; j < roots; ++j) {
        Bytes next(poly.size() + 1, 0);
        for (size_t i = 0; i < poly.size(); ++i) {
            next[i] ^= poly[i];
            next[i + 1] ^= SlowMultiply(poly[i], Power(j));
        }
        poly = next;
    }
    return poly;
}

// A systematic block: the data, then the remainder of data * x^ecc by the generator.
Bytes EncodeBlock(const Bytes& data, int32_t ecc) {
    Bytes generator = RootPolynomial(ecc);
    Bytes block = data;
    block.resize(data.size() + ecc, 0);
    Bytes work = block;
    for (size_t i = 0; i < data.size(); ++i) {
        uint8_t factor = work[i];
        if (factor == 0) continue;
        for (size_t g = 0; g < generator.size(); ++g)
            work[i + g] ^= SlowMultiply(generator[g], factor);
    }
    for (size_t i = data.size(); i < block.size(); ++i)
        block[i] = work[i];
    return block;
}

struct Symbol {
    int32_t rsConfig;
    int32_t blocks;
    int32_t n;
    int32_t t;
    std::vector<Bytes> block;  // each block in codeword order
};

Symbol RandomSymbol(int32_t rsConfig, std::mt19937& random) {
    const RsBlockInfo& info = RsBlockTable[rsConfig - 1];
    Symbol symbol{
        rsConfig, info.blocks, info.dataPerBlock + info.eccPerBlock, info.eccPerBlock / 2, {}};
    for (int32_t b = 0; b < info.blocks; ++b) {
        Bytes data(info.dataPerBlock);
        for (uint8_t& v : data)
            v = static_cast<uint8_t>(random() & 0xFF);
        symbol.block.push_back(EncodeBlock(data, info.eccPerBlock));
    }
    return symbol;
}

void Interleave(const Symbol& symbol, uint8_t* buffer) {
    std::memset(buffer, 0, kCodewordBufferSize);
    for (int32_t b = 0; b < symbol.blocks; ++b) {
        for (int32_t k = 0; k < symbol.n; ++k)
            buffer[k * symbol.blocks + b] = symbol.block[b][k];
    }
}

Bytes BlockOf(const uint8_t* buffer, const Symbol& symbol, int32_t b) {
    Bytes block(symbol.n);
    for (int32_t k = 0; k < symbol.n; ++k)
        block[k] = buffer[k * symbol.blocks + b];
    return block;
}

TEST(ReadReedSolomon, FieldTables) {
    for (int32_t i = 0; i < 255; ++i)
        EXPECT_EQ(GfLog[GfExp[i]], i);
    EXPECT_EQ(GfExp[0], 1);
    EXPECT_EQ(GfExp[8], 0x2D);
    for (int32_t a = 0; a < 256; ++a) {
        for (int32_t b = 0; b < 256; ++b) {
            uint8_t x = static_cast<uint8_t>(a), y = static_cast<uint8_t>(b);
            ASSERT_EQ(GfMultiply(x, y), SlowMultiply(x, y)) << a << " " << b;
            if (b != 0) {
                ASSERT_EQ(GfDivide(GfMultiply(x, y), y), x) << a << " " << b;
            }
        }
        EXPECT_EQ(GfDivide(static_cast<uint8_t>(a), 0), 0);
    }
}

TEST(ReadReedSolomon, CleanSymbolsAreLeftUnchanged) {
    std::mt19937 random(11);
    auto state = std::make_unique<ReaderState>();
    for (int32_t config = 1; config <= kRsConfigCount; ++config) {
        Symbol symbol = RandomSymbol(config, random);
        Interleave(symbol, state->read.codewordBuffer);
        Bytes before(state->read.codewordBuffer, state->read.codewordBuffer + kCodewordBufferSize);
        EXPECT_EQ(CorrectCodewords(state->read, config), 0) << config;
        EXPECT_EQ(
            Bytes(state->read.codewordBuffer, state->read.codewordBuffer + kCodewordBufferSize),
            before);
        EXPECT_EQ(EccMarginPercent(VersionTable[config + 2].eccCodewords, 0), 100);
    }
}

TEST(ReadReedSolomon, UnknownConfigurationLeavesTheBuffer) {
    auto state = std::make_unique<ReaderState>();
    for (int32_t i = 0; i < kCodewordBufferSize; ++i)
        state->read.codewordBuffer[i] = i * 31 & 0xFF;
    Bytes before(state->read.codewordBuffer, state->read.codewordBuffer + kCodewordBufferSize);
    for (int32_t config : {-1, 0, 9, 100}) {
        EXPECT_EQ(CorrectCodewords(state->read, config), -1);
        EXPECT_EQ(
            Bytes(state->read.codewordBuffer, state->read.codewordBuffer + kCodewordBufferSize),
            before);
    }
}

TEST(ReadReedSolomon, MarginPercent) {
    struct {
        int32_t ecc, corrected, margin;
    } const cases[] = {{10, 0, 100}, {10, 5, 50},  {10, 3, 70}, {560, 1, 99}, {560, 280, 50},
                       {10, 10, 0},  {10, 12, -2}, {10, -1, 0}, {140, 35, 75}};
    for (const auto& c : cases) {
        EXPECT_EQ(EccMarginPercent(c.ecc, c.corrected), c.margin) << c.ecc << " " << c.corrected;
    }
}

TEST(ReadReedSolomon, VersionAWithFiveErrors) {
    std::mt19937 random(5);
    auto state = std::make_unique<ReaderState>();
    Symbol symbol = RandomSymbol(1, random);
    Interleave(symbol, state->read.codewordBuffer);
    for (int32_t p : {0, 4, 9, 13, 19})
        state->read.codewordBuffer[p] ^= static_cast<uint8_t>(p + 1);
    int32_t corrected = CorrectCodewords(state->read, 1);
    EXPECT_EQ(corrected, 5);
    EXPECT_EQ(EccMarginPercent(10, corrected), 50);
    EXPECT_EQ(BlockOf(state->read.codewordBuffer, symbol, 0), symbol.block[0]);
}

// With n = 255 the first codeword's locator is alpha^255 = alpha^0: the root j = 255.
TEST(ReadReedSolomon, ErrorInTheFirstCodewordOfA255Block) {
    std::mt19937 random(255);
    auto state = std::make_unique<ReaderState>();
    for (int32_t config : {6, 8}) {
        Symbol symbol = RandomSymbol(config, random);
        ASSERT_EQ(symbol.n, 255);
        for (int32_t b = 0; b < symbol.blocks; ++b) {
            Interleave(symbol, state->read.codewordBuffer);
            state->read.codewordBuffer[b] ^= 0x5A;  // codeword 0 of block b
            state->read.codewordBuffer[(symbol.n - 1) * symbol.blocks + b] ^= 0x01;  // and the last
            ASSERT_EQ(CorrectCodewords(state->read, config), 2) << config << " " << b;
            ASSERT_EQ(BlockOf(state->read.codewordBuffer, symbol, b), symbol.block[b]);
            EXPECT_EQ(state->read.codewordBuffer[symbol.n * symbol.blocks], 0);
        }
    }
}

TEST(ReadReedSolomon, VersionHBlocksAddUp) {
    std::mt19937 random(8);
    auto state = std::make_unique<ReaderState>();
    Symbol symbol = RandomSymbol(8, random);
    Interleave(symbol, state->read.codewordBuffer);
    int32_t expected = 0;
    for (int32_t b = 0; b < symbol.blocks; ++b) {
        int32_t errors = (b * 5) % (symbol.t + 1);  // 0, 5, 10, ... up to t
        for (int32_t e = 0; e < errors; ++e) {
            state->read.codewordBuffer[(e * 7 + b) % symbol.n * symbol.blocks + b] ^= 0x80 | e;
        }
        expected += errors;
    }
    EXPECT_EQ(CorrectCodewords(state->read, 8), expected);
    for (int32_t b = 0; b < symbol.blocks; ++b) {
        EXPECT_EQ(BlockOf(state->read.codewordBuffer, symbol, b), symbol.block[b]) << b;
    }
}

// A pattern that is a multiple of the product of (x - alpha^j), j = 0..2t-2, leaves every
// syndrome but the last at zero: the locator system has no pivot, yet the block is no codeword,
// so it is refused and left as it was.
TEST(ReadReedSolomon, OnlyTheLastSyndromeSet) {
    std::mt19937 random(3);
    auto state = std::make_unique<ReaderState>();
    Symbol symbol = RandomSymbol(1, random);
    Bytes pattern = RootPolynomial(2 * symbol.t - 1);  // 2t coefficients, highest first
    Bytes received = symbol.block[0];
    for (size_t i = 0; i < pattern.size(); ++i)
        received[symbol.n - pattern.size() + i] ^= pattern[i];
    for (int32_t j = 0; j < 2 * symbol.t - 1; ++j)
        ASSERT_EQ(Syndrome(received, j), 0) << j;
    ASSERT_NE(Syndrome(received, 2 * symbol.t - 1), 0);
    std::memcpy(state->read.codewordBuffer, received.data(), received.size());
    EXPECT_EQ(CorrectCodewords(state->read, 1), -1);
    EXPECT_EQ(Bytes(state->read.codewordBuffer, state->read.codewordBuffer + symbol.n), received);
}

// Three errors at locators X1, X2, X3 = X1 X2 / (X1 + X2) give Lambda_2 = 0.
TEST(ReadReedSolomon, LocatorWithAZeroCoefficient) {
    std::mt19937 random(4);
    auto state = std::make_unique<ReaderState>();
    for (int32_t config : {1, 5}) {
        Symbol symbol = RandomSymbol(config, random);
        const int32_t n = symbol.n;
        int32_t found = 0;
        for (int32_t p1 = 0; p1 < n && found < 3; ++p1) {
            for (int32_t p2 = p1 + 1; p2 < n && found < 3; ++p2) {
                uint8_t x1 = Power(n - p1), x2 = Power(n - p2);
                uint8_t x3 = GfDivide(GfMultiply(x1, x2), x1 ^ x2);
                int32_t p3 = n - GfLog[x3];
                if (p3 == n) p3 = 0;  // alpha^0 = alpha^255 is position 0 only when n = 255
                if (Power(n - p3) != x3 || p3 <= p2 || p3 >= n) continue;
                ASSERT_EQ(GfMultiply(x1, x2) ^ GfMultiply(x1, x3) ^ GfMultiply(x2, x3), 0);
                Interleave(symbol, state->read.codewordBuffer);
                for (int32_t p : {p1, p2, p3}) {
                    state->read.codewordBuffer[p] ^= static_cast<uint8_t>(1 + random() % 255);
                }
                ASSERT_EQ(CorrectCodewords(state->read, config), 3) << p1 << " " << p2 << " " << p3;
                ASSERT_EQ(BlockOf(state->read.codewordBuffer, symbol, 0), symbol.block[0]);
                ++found;
            }
        }
        EXPECT_EQ(found, 3) << config;
    }
}

}  // namespace

// Whatever the errors, a block is either given back as a codeword (every syndrome zero) or
// refused and left exactly as received: more errors than t never pass as a correction that
// is no codeword.
TEST(ReadReedSolomon, AcceptedBlocksAreCodewords) {
    std::mt19937 random(11);
    auto state = std::make_unique<ReaderState>();
    int32_t refused = 0;
    for (int32_t trial = 0; trial < 400; ++trial) {
        const int32_t config = 1 + trial % 4;  // versions A to D: small, fast blocks
        Symbol symbol = RandomSymbol(config, random);
        Bytes& block = symbol.block[0];
        const int32_t errors = symbol.t + 1 + static_cast<int32_t>(random() % symbol.t);
        for (int32_t e = 0; e < errors; ++e)
            block[random() % symbol.n] ^= static_cast<uint8_t>(1 + random() % 255);
        Interleave(symbol, state->read.codewordBuffer);
        const int32_t result = CorrectCodewords(state->read, config);
        const Bytes after = BlockOf(state->read.codewordBuffer, symbol, 0);
        if (result < 0) {
            ++refused;
            EXPECT_EQ(after, block) << trial;
        } else {
            for (int32_t j = 0; j < 2 * symbol.t; ++j)
                ASSERT_EQ(Syndrome(after, j), 0) << "trial " << trial << " syndrome " << j;
        }
    }
    EXPECT_GT(refused, 300);  // beyond capacity nearly every block must be refused
}

namespace {

// The errors-and-erasures decoder without erasures is the plain decoder: on blocks of every
// configuration with up to t + 3 errors, both correct the same blocks to the same codewords and
// refuse the same ones.
TEST(ReadReedSolomon, ErasureDecoderWithoutErasuresEqualsThePlainOne) {
    std::mt19937 random(23);
    auto plain = std::make_unique<ReaderState>();
    auto erasing = std::make_unique<ReaderState>();
    int32_t corrected = 0, refused = 0;
    for (int32_t trial = 0; trial < 600; ++trial) {
        const int32_t config = 1 + trial % kRsConfigCount;
        Symbol symbol = RandomSymbol(config, random);
        for (Bytes& block : symbol.block) {
            const int32_t errors = static_cast<int32_t>(random() % (symbol.t + 4));
            for (int32_t e = 0; e < errors; ++e)
                block[random() % symbol.n] ^= static_cast<uint8_t>(1 + random() % 255);
        }
        Interleave(symbol, plain->read.codewordBuffer);
        Interleave(symbol, erasing->read.codewordBuffer);
        uint8_t received[kCodewordBufferSize];
        std::memcpy(received, erasing->read.codewordBuffer, sizeof received);
        const int32_t a = CorrectCodewords(plain->read, config);
        const int32_t b = CorrectCodewordsWithErasures(erasing->read, config, nullptr, 0);
        ASSERT_EQ(a < 0, b < 0) << "trial " << trial;
        // A refusal leaves every block as received (the plain decoder keeps the blocks before
        // the failing one corrected).
        const uint8_t* expected = a < 0 ? received : plain->read.codewordBuffer;
        ASSERT_EQ(std::memcmp(expected, erasing->read.codewordBuffer, kCodewordBufferSize), 0)
            << "trial " << trial;
        a < 0 ? ++refused : ++corrected;
    }
    EXPECT_GT(corrected, 200);
    EXPECT_GT(refused, 50);
}

// Erasures with errors: a block with f erasures (some of them correct codewords) and e errors
// corrects to the codeword sent whenever 2 e + f stays within its check codewords less the spare,
// and is refused, unchanged, when the erasures alone pass that.
TEST(ReadReedSolomon, ErasuresAndErrorsWithinTheChecksCorrect) {
    std::mt19937 random(29);
    auto state = std::make_unique<ReaderState>();
    for (int32_t trial = 0; trial < 400; ++trial) {
        const int32_t config = 1 + trial % kRsConfigCount;
        const int32_t spare = trial % 3;
        Symbol symbol = RandomSymbol(config, random);
        const Symbol sent = symbol;
        std::vector<uint8_t> erased(kCodewordBufferSize, 0);
        const int32_t checks = 2 * symbol.t - spare;
        for (int32_t b = 0; b < symbol.blocks; ++b) {
            const int32_t f = static_cast<int32_t>(random() % (checks + 1));
            const int32_t e =
                (checks - f) / 2 > 0 ? static_cast<int32_t>(random() % ((checks - f) / 2 + 1)) : 0;
            std::vector<int32_t> places(static_cast<size_t>(symbol.n));
            for (int32_t k = 0; k < symbol.n; ++k)
                places[static_cast<size_t>(k)] = k;
            std::shuffle(places.begin(), places.end(), random);
            for (int32_t i = 0; i < f; ++i) {
                const int32_t k = places[static_cast<size_t>(i)];
                erased[static_cast<size_t>(k * symbol.blocks + b)] = 1;
                if (random() % 3 != 0)
                    symbol.block[b][k] ^= static_cast<uint8_t>(1 + random() % 255);
            }
            for (int32_t i = f; i < f + e; ++i)
                symbol.block[b][places[static_cast<size_t>(i)]] ^=
                    static_cast<uint8_t>(1 + random() % 255);
        }
        Interleave(symbol, state->read.codewordBuffer);
        ASSERT_GE(CorrectCodewordsWithErasures(state->read, config, erased.data(), spare), 0)
            << "trial " << trial;
        for (int32_t b = 0; b < symbol.blocks; ++b)
            ASSERT_EQ(BlockOf(state->read.codewordBuffer, symbol, b), sent.block[b]) << trial;
    }
    // More erasures than the checks allow: refused, and the buffer as it was.
    Symbol symbol = RandomSymbol(1, random);
    std::vector<uint8_t> erased(kCodewordBufferSize, 0);
    for (int32_t k = 0; k < 2 * symbol.t - 1; ++k) {
        erased[static_cast<size_t>(k)] = 1;
        symbol.block[0][k] ^= 0x5A;
    }
    Interleave(symbol, state->read.codewordBuffer);
    uint8_t before[kCodewordBufferSize];
    std::memcpy(before, state->read.codewordBuffer, sizeof before);
    EXPECT_EQ(CorrectCodewordsWithErasures(state->read, 1, erased.data(), 2), -1);
    EXPECT_EQ(std::memcmp(before, state->read.codewordBuffer, sizeof before), 0);
    EXPECT_GE(CorrectCodewordsWithErasures(state->read, 1, erased.data(), 0), 0);
}

}  // namespace
