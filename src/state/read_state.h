// Working state of symbol reading: the codewords and data of the current symbol.
#pragma once

#include <cstdint>

inline constexpr int32_t kCodewordBufferSize = 2048;
inline constexpr int32_t kDataBufferSize = 2048;

struct ReadState {
    uint8_t codewordBuffer[kCodewordBufferSize];  // raw, then corrected codewords
    uint8_t dataBuffer[kDataBufferSize];          // decoded data bytes
    int32_t dataLength;                           // valid bytes in dataBuffer
    int32_t headerValue;                          // value of the header codewords, 0 when none
};
