// The projective fit: exact points give the map that made them, and the map inverts.
#include <gtest/gtest.h>

#include <cmath>

#include "passes/projective.h"

namespace {

struct Quad {
    double x[4], y[4];
};

// The map of the square (0, 0) (w, 0) (w, h) (0, h) onto a quadrilateral, from its four
// corners alone.
Projective FitSquare(const Quad& q, double w, double h) {
    ProjectiveFit fit(q.x[0], q.y[0], 100.0);
    const double u[4] = {0, w, w, 0}, v[4] = {0, 0, h, h};
    for (int32_t i = 0; i < 4; ++i)
        fit.AddPoint(q.x[i], q.y[i], u[i], v[i]);
    Projective p{};
    EXPECT_TRUE(fit.Solve(false, &p));
    return p;
}

// Where the diagonals of a quadrilateral cross: the image of the square's middle.
void DiagonalsMeet(const Quad& q, double* x, double* y) {
    const double ax = q.x[2] - q.x[0], ay = q.y[2] - q.y[0];
    const double bx = q.x[3] - q.x[1], by = q.y[3] - q.y[1];
    const double t = ((q.x[1] - q.x[0]) * by - (q.y[1] - q.y[0]) * bx) / (ax * by - ay * bx);
    *x = q.x[0] + t * ax;
    *y = q.y[0] + t * ay;
}

TEST(Projective, SquareMapsOntoAQuadrilateralAndBack) {
    const Quad quads[] = {
        {{10, 110, 110, 10}, {20, 20, 120, 120}},          // a square: an enlargement
        {{10, 110, 100, 20}, {20, 30, 120, 110}},          // one side shorter
        {{300, 420, 380, 250}, {50, 130, 290, 210}},       // turned and slanted
        {{0.5, 1000.25, 990, 12}, {0.5, 3, 812.75, 790}},  // large, fractional
        {{-40, 60, 50, -35}, {-10, -12, 80, 95}},          // partly left of the image
    };
    for (const Quad& q : quads) {
        const double w = 54, h = 52;
        const Projective p = FitSquare(q, w, h);
        const double u[4] = {0, w, w, 0}, v[4] = {0, 0, h, h};
        for (int32_t i = 0; i < 4; ++i) {
            double x = 0, y = 0;
            ASSERT_TRUE(MapProjective(p, u[i], v[i], &x, &y));
            EXPECT_NEAR(x, q.x[i], 1e-6);
            EXPECT_NEAR(y, q.y[i], 1e-6);
        }
        double mx = 0, my = 0, dx = 0, dy = 0;
        ASSERT_TRUE(MapProjective(p, w / 2, h / 2, &mx, &my));
        DiagonalsMeet(q, &dx, &dy);
        EXPECT_NEAR(mx, dx, 1e-6);
        EXPECT_NEAR(my, dy, 1e-6);

        Projective back{};
        ASSERT_TRUE(InvertProjective(p, &back));
        for (const double t : {0.1, 0.37, 0.8}) {
            double x = 0, y = 0, ru = 0, rv = 0;
            ASSERT_TRUE(MapProjective(p, t * w, (1 - t) * h, &x, &y));
            ASSERT_TRUE(MapProjective(back, x, y, &ru, &rv));
            EXPECT_NEAR(ru, t * w, 1e-7);
            EXPECT_NEAR(rv, (1 - t) * h, 1e-7);
        }
    }
}

// Constraints on one coordinate at a time (points along lines of the grid, as edges are
// measured) fix the same map as whole points.
TEST(Projective, LinesOfTheGridFixTheMap) {
    const Quad q{{10, 110, 100, 20}, {20, 30, 120, 110}};
    const Projective truth = FitSquare(q, 20, 20);
    ProjectiveFit fit(60, 70, 50);
    for (int32_t line = 0; line <= 20; line += 5) {
        for (double t = 0; t <= 20; t += 2.5) {
            double x, y;
            ASSERT_TRUE(MapProjective(truth, line, t, &x, &y));
            fit.Add(x, y, 0, line);
            ASSERT_TRUE(MapProjective(truth, t, line, &x, &y));
            fit.Add(x, y, 1, line);
        }
    }
    Projective p{};
    ASSERT_TRUE(fit.Solve(false, &p));
    for (const double u : {0.0, 7.5, 20.0}) {
        for (const double v : {0.0, 13.0, 20.0}) {
            double x0, y0, x1, y1;
            ASSERT_TRUE(MapProjective(truth, u, v, &x0, &y0));
            ASSERT_TRUE(MapProjective(p, u, v, &x1, &y1));
            EXPECT_NEAR(x0, x1, 1e-6);
            EXPECT_NEAR(y0, y1, 1e-6);
        }
    }
    // The affine fit of the same constraints is the best parallelogram: it misses the slant.
    Projective affine{};
    ASSERT_TRUE(fit.Solve(true, &affine));
    EXPECT_DOUBLE_EQ(affine.m[6], 0.0);
    EXPECT_DOUBLE_EQ(affine.m[7], 0.0);
}

TEST(Projective, TooFewConstraintsFixNothing) {
    ProjectiveFit fit(0, 0, 10);
    fit.AddPoint(1, 1, 0, 0);
    fit.AddPoint(5, 1, 4, 0);
    Projective p{};
    EXPECT_FALSE(fit.Solve(true, &p));
    EXPECT_FALSE(fit.Solve(false, &p));
    ProjectiveFit none(0, 0, 10);
    EXPECT_FALSE(none.Solve(true, &p));
    const Projective singular{{1, 2, 3, 2, 4, 6, 0, 0, 1}};
    EXPECT_FALSE(InvertProjective(singular, &p));
}

}  // namespace
