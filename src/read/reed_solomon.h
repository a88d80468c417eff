// Reed-Solomon correction of a symbol's codewords over GF(256) (polynomial 0x12D, alpha = 2):
// Peterson's direct method per block, roots by exhaustive search, values by a second system.
#pragma once

#include <array>
#include <cstdint>

#include "state/read_state.h"

struct GfTables {
    std::array<uint8_t, 255> exp{};  // alpha^i, i = 0..254
    std::array<uint8_t, 256> log{};  // log[alpha^i] = i; log[0] is 0 and never used
};

// Doubling from 1, reduced by x^8 + x^5 + x^3 + x^2 + 1 whenever the value reaches 256.
constexpr GfTables BuildGfTables() {
    GfTables tables;
    int32_t value = 1;
    for (int32_t i = 0; i < 255; ++i) {
        tables.exp[i] = static_cast<uint8_t>(value);
        tables.log[value] = static_cast<uint8_t>(i);
        value <<= 1;
        if (value >= 256) value ^= 0x12D;
    }
    return tables;
}

inline constexpr GfTables kGfTables = BuildGfTables();
inline constexpr const std::array<uint8_t, 255>& GfExp = kGfTables.exp;
inline constexpr const std::array<uint8_t, 256>& GfLog = kGfTables.log;

// a * b in GF(256).
constexpr uint8_t GfMultiply(uint8_t a, uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return GfExp[(GfLog[a] + GfLog[b]) % 255];
}

// a / b in GF(256); 0 when a or b is 0 (division by zero is not reported).
constexpr uint8_t GfDivide(uint8_t a, uint8_t b) {
    if (a == 0 || b == 0) return 0;
    int32_t exponent = GfLog[a] - GfLog[b];
    if (exponent < 0) exponent += 255;
    return GfExp[exponent];
}

// Block structure of one Reed-Solomon configuration.
struct RsBlockInfo {
    int32_t dataPerBlock;
    int32_t eccPerBlock;
    int32_t blocks;  // B: codeword k of block b lies at buffer index k * B + b
};

inline constexpr int32_t kRsConfigCount = 8;

// Indexed by rsConfig - 1 (versions A..H).
inline constexpr RsBlockInfo RsBlockTable[kRsConfigCount] = {
    {10, 10, 1},  {19, 16, 1},  {44, 26, 1},  {91, 44, 1},
    {182, 70, 1}, {185, 70, 2}, {183, 70, 4}, {185, 70, 8},
};

// Corrects read.codewordBuffer in place for configuration rsConfig (1..8), block after block.
// Returns the number of codeword errors corrected, or -1 when rsConfig is out of range or a
// block is uncorrectable; blocks before a failing one stay corrected, the failing one unchanged.
int32_t CorrectCodewords(ReadState& read, int32_t rsConfig);

// Corrects read.codewordBuffer in place for configuration rsConfig (1..8), as CorrectCodewords
// does, with the codewords flagged in `erased` (one flag per buffer index; null for none) taken as
// erasures, whose values are unknown but whose places are: a block with e errors and f erasures
// corrects when 2 e + f <= its check codewords - spare (`spare` check codewords kept back to tell
// a wrong correction). Returns the number of codewords changed, or -1 with the buffer unchanged
// (every block, also those before a failing one) when a block does not correct.
int32_t CorrectCodewordsWithErasures(ReadState& read, int32_t rsConfig, const uint8_t* erased,
                                     int32_t spare);

// Error-correction margin in percent left after `corrected` errors out of `eccTotal` codewords.
int32_t EccMarginPercent(int32_t eccTotal, int32_t corrected);
