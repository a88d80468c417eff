#include <cstdint>

#include "host/host.h"

extern "C" int32_t CodeOneHostMulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t product = int64_t{a} * b;
    bool negative = (product < 0) != (c < 0);
    // |a·b| < 2^62 and |c| ≤ 2^31, so the rounded quotient of magnitudes fits in 64 bits.
    uint64_t magnitude =
        product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    uint64_t divisor = c < 0 ? 0 - static_cast<uint64_t>(int64_t{c}) : static_cast<uint64_t>(c);
    uint64_t quotient = (magnitude + divisor / 2) / divisor;  // halves away from zero
    if (negative ? quotient > uint64_t{INT32_MAX} + 1 : quotient > uint64_t{INT32_MAX}) return -1;
    return negative ? static_cast<int32_t>(0 - static_cast<int64_t>(quotient))
                    : static_cast<int32_t>(quotient);
}
