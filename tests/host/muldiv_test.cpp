/*
 * Runs one parameterised check of the host's multiply-then-divide over a table of operands and
 * expected quotients, covering rounding on both signs, a zero divisor and results at the edges of
 * 32 bits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "host/host.h"

namespace {

struct MulDivCase {
    int32_t a, b, c, expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MulDivCase.
void PrintTo(const MulDivCase& c, std::ostream* out) {
    *out << c.a << " * " << c.b << " / " << c.c << " = " << c.expected;
}

class MulDivTest : public testing::TestWithParam<MulDivCase> {};

TEST_P(MulDivTest, RoundsToNearestWithHalvesAwayFromZero) {
    const MulDivCase& c = GetParam();
    EXPECT_EQ(CodeOneHostMulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

// The product needs more than 32 bits: 65536 * 65536 is 2^32, yet divided by 4 it gives 2^30. The
// -1 returned for divisor 0 or an overflow is also a true quotient, as for -4 * 1 / 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, MulDivTest,
    testing::Values(MulDivCase{10, 3000, 254, 118},  // 10 mm at 300 dpi
                    MulDivCase{100, 300, 100, 300}, MulDivCase{118, 254, 3000, 10},
                    MulDivCase{1, 1, 2, 1}, MulDivCase{3, 1, 2, 2},      // halves round up
                    MulDivCase{-1, 1, 2, -1}, MulDivCase{-3, 1, 2, -2},  // and down when negative
                    MulDivCase{1, -3, 2, -2}, MulDivCase{3, 1, -2, -2}, MulDivCase{-3, -1, -2, -2},
                    MulDivCase{5, 1, 3, 2}, MulDivCase{4, 1, 3, 1}, MulDivCase{-4, 1, 3, -1},
                    MulDivCase{7, 0, 3, 0}, MulDivCase{7, 9, 0, -1},  // divisor 0
                    MulDivCase{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
                    MulDivCase{INT32_MAX, 2, 1, -1},  // too large for 32 bits
                    MulDivCase{INT32_MIN, 1, 1, INT32_MIN}, MulDivCase{INT32_MIN, -1, 1, -1},
                    MulDivCase{INT32_MIN, 1, -1, -1},
                    MulDivCase{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
                    MulDivCase{65536, 65536, 4, 1073741824}));

}  // namespace
