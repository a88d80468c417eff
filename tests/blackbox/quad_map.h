// The projective map of the unit square onto a quadrilateral, in closed form, and its inverse:
// how the test material (drawings of the tests, the benchmark and the fuzzers) draws a symbol
// seen at a slant, apart from the reader's own fit.
#pragma once

#include <cmath>

namespace quadmap {

struct QuadMap {
    double m[9];        // (s, t, 1) to (x w, y w, w)
    double inverse[9];  // (x, y, 1) to (s w', t w', w')
    bool valid;
};

// The map taking (0, 0), (1, 0), (1, 1), (0, 1) to q[0], q[1], q[2], q[3].
inline QuadMap OfQuad(const double (&q)[4][2]) {
    QuadMap map{};
    const double dx1 = q[1][0] - q[2][0], dx2 = q[3][0] - q[2][0];
    const double dx3 = q[0][0] - q[1][0] + q[2][0] - q[3][0];
    const double dy1 = q[1][1] - q[2][1], dy2 = q[3][1] - q[2][1];
    const double dy3 = q[0][1] - q[1][1] + q[2][1] - q[3][1];
    const double den = dx1 * dy2 - dx2 * dy1;
    if (!(std::fabs(den) > 1e-12)) return map;
    const double g = (dx3 * dy2 - dx2 * dy3) / den, h = (dx1 * dy3 - dx3 * dy1) / den;
    const double m[9] = {q[1][0] - q[0][0] + g * q[1][0],
                         q[3][0] - q[0][0] + h * q[3][0],
                         q[0][0],
                         q[1][1] - q[0][1] + g * q[1][1],
                         q[3][1] - q[0][1] + h * q[3][1],
                         q[0][1],
                         g,
                         h,
                         1};
    for (int i = 0; i < 9; ++i)
        map.m[i] = m[i];
    double* r = map.inverse;
    r[0] = m[4] * m[8] - m[5] * m[7];
    r[1] = m[2] * m[7] - m[1] * m[8];
    r[2] = m[1] * m[5] - m[2] * m[4];
    r[3] = m[5] * m[6] - m[3] * m[8];
    r[4] = m[0] * m[8] - m[2] * m[6];
    r[5] = m[2] * m[3] - m[0] * m[5];
    r[6] = m[3] * m[7] - m[4] * m[6];
    r[7] = m[1] * m[6] - m[0] * m[7];
    r[8] = m[0] * m[4] - m[1] * m[3];
    map.valid = true;
    return map;
}

// Point (s, t) of the square on the quadrilateral.
inline void Forward(const QuadMap& map, double s, double t, double* x, double* y) {
    const double* m = map.m;
    const double w = m[6] * s + m[7] * t + m[8];
    *x = (m[0] * s + m[1] * t + m[2]) / w;
    *y = (m[3] * s + m[4] * t + m[5]) / w;
}

// The square's point at image point (x, y); false where the map has no finite answer.
inline bool Backward(const QuadMap& map, double x, double y, double* s, double* t) {
    const double* r = map.inverse;
    const double w = r[6] * x + r[7] * y + r[8];
    if (!(std::fabs(w) > 1e-12)) return false;
    *s = (r[0] * x + r[1] * y + r[2]) / w;
    *t = (r[3] * x + r[4] * y + r[5]) / w;
    return true;
}

}  // namespace quadmap
