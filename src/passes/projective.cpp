/*
 * Fits a projective map to weighted constraints and applies or inverts such maps. Constraints are
 * summed into 8 x 8 normal equations as they arrive, so no points are stored. Solving eliminates
 * on a copy, which lets a caller try an affine and a projective fit on the same sums, or add more
 * constraints and solve again. The solution runs from image to grid, so it is inverted before it
 * is handed out.
 */
#include "passes/projective.h"

#include <cmath>
#include <cstring>

bool MapProjective(const Projective& p, double u, double v, double* x, double* y) {
    const double* m = p.m;
    const double w = m[6] * u + m[7] * v + m[8];
    // Written as a negation so that a NaN denominator is refused too; x and y are then left
    // unwritten.
    if (!(w > 1e-12)) return false;
    *x = (m[0] * u + m[1] * v + m[2]) / w;
    *y = (m[3] * u + m[4] * v + m[5]) / w;
    return true;
}

bool InvertProjective(const Projective& p, Projective* out) {
    const double* m = p.m;
    double r[9] = {
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
    };
    // The determinant is the first row of m times the first column of its adjugate r. Nothing is
    // written to out before this, so out may be p itself.
    const double det = m[0] * r[0] + m[1] * r[3] + m[2] * r[6];
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
    // A map times any factor is the same map; the last entry is made positive, so that the
    // grid's origin maps in front.
    for (int32_t i = 0; i < 9; ++i)
        out->m[i] = r[i] / det;
    if (out->m[8] < 0) {
        for (double& e : out->m)
            e = -e;
    }
    return true;
}

ProjectiveFit::ProjectiveFit(double centreX, double centreY, double scale)
    : cx_(centreX), cy_(centreY), scale_(scale > 0 ? scale : 1.0), count_{0, 0} {
    std::memset(normal_, 0, sizeof normal_);
    std::memset(right_, 0, sizeof right_);
}

void ProjectiveFit::Add(double x, double y, int32_t axis, double value, double weight) {
    const double a = (x - cx_) / scale_, b = (y - cy_) / scale_;
    // value * (n6 a + n7 b + 1) = n0 a + n1 b + n2 (axis 0) or n3 a + n4 b + n5 (axis 1).
    double row[8] = {};
    // Any axis but 0 counts as v. For example u = 5 at a = 2, b = 1 gives the row 2, 1, 1, 0, 0,
    // 0, -10, -5 with right side 5.
    const int32_t at = axis == 0 ? 0 : 3;
    row[at] = a;
    row[at + 1] = b;
    row[at + 2] = 1;
    row[6] = -value * a;
    row[7] = -value * b;
    for (int32_t i = 0; i < 8; ++i) {
        if (row[i] == 0) continue;
        for (int32_t j = 0; j < 8; ++j)
            normal_[i][j] += weight * row[i] * row[j];
        right_[i] += weight * row[i] * value;
    }
    ++count_[axis == 0 ? 0 : 1];
}

void ProjectiveFit::AddPoint(double x, double y, double u, double v, double weight) {
    Add(x, y, 0, u, weight);
    Add(x, y, 1, v, weight);
}

bool ProjectiveFit::Solve(bool affine, Projective* gridToImage, double ridgeX, double ridgeY,
                          double ridge) const {
    const int32_t n = affine ? 6 : 8;
    double a[8][9];
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j)
            a[i][j] = normal_[i][j];
        a[i][n] = right_[i];
    }
    if (!affine && ridge > 0) {
        // The penalty scales with the mean of the two slant diagonals: 30 and 10 with ridge 0.1
        // give w = 2. Slant across (ridgeX, ridgeY) stays free.
        const double w = ridge * (normal_[6][6] + normal_[7][7]) / 2;
        a[6][6] += w * ridgeX * ridgeX;
        a[6][7] += w * ridgeX * ridgeY;
        a[7][6] += w * ridgeX * ridgeY;
        a[7][7] += w * ridgeY * ridgeY;
    }
    double largest = 0;
    for (int32_t i = 0; i < n; ++i)
        largest = std::fmax(largest, std::fabs(a[i][i]));
    if (!(largest > 0)) return false;
    for (int32_t c = 0; c < n; ++c) {
        int32_t pivot = c;
        for (int32_t r = c + 1; r < n; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        // Relative to the largest diagonal entry, so the test does not depend on the overall size
        // of the weights.
        if (std::fabs(a[pivot][c]) < 1e-12 * largest) return false;
        if (pivot != c) {
            for (int32_t j = c; j <= n; ++j) {
                const double t = a[c][j];
                a[c][j] = a[pivot][j];
                a[pivot][j] = t;
            }
        }
        for (int32_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int32_t j = c; j <= n; ++j)
                a[r][j] -= f * a[c][j];
        }
    }
    // In an affine fit e[6] and e[7] stay 0, which keeps the denominator at 1.
    double e[8] = {};
    for (int32_t c = n - 1; c >= 0; --c) {
        double s = a[c][n];
        for (int32_t j = c + 1; j < n; ++j)
            s -= a[c][j] * e[j];
        e[c] = s / a[c][c];
    }
    // The fitted map takes normalised image points to the grid; composed with the
    // normalisation and inverted it takes the grid to the image.
    const double k = 1.0 / scale_;
    Projective toGrid;
    double* t = toGrid.m;
    const double rows[3][3] = {{e[0], e[1], e[2]}, {e[3], e[4], e[5]}, {e[6], e[7], 1.0}};
    for (int32_t r = 0; r < 3; ++r) {
        t[3 * r + 0] = rows[r][0] * k;
        t[3 * r + 1] = rows[r][1] * k;
        // With cx_ = 100, scale_ = 50 and row (2, 0, 3), t becomes (0.04, 0, -1): x = 150 gives 5,
        // as 2 * 1 + 3 does.
        t[3 * r + 2] = rows[r][2] - (rows[r][0] * cx_ + rows[r][1] * cy_) * k;
    }
    // NaN passes the pivot test, since comparisons with it are false, and is stopped here.
    for (int32_t i = 0; i < 9; ++i)
        if (!std::isfinite(t[i])) return false;
    return InvertProjective(toGrid, gridToImage);
}
