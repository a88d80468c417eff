// Projective maps between a symbol's module grid and the image: a symbol seen at a slant is
// its grid through a 3 x 3 map, lines stay lines and parallels meet.
#pragma once

#include <cstdint>

// (x, y) = ((m0 u + m1 v + m2) / w, (m3 u + m4 v + m5) / w), w = m6 u + m7 v + m8.
struct Projective {
    double m[9];
};

// Where (u, v) maps to; false when it maps to infinity (or behind it).
bool MapProjective(const Projective& p, double u, double v, double* x, double* y);

// The inverse map; false when `p` is singular.
bool InvertProjective(const Projective& p, Projective* out);

// A least-squares fit of the map from image points to grid coordinates: each constraint says
// that at image point (x, y) one grid coordinate (u, axis 0, or v, axis 1) has a value. Linear
// in the map's entries once multiplied out by its denominator; image points are taken relative
// to a centre and scale first, which keeps the equations well conditioned.
class ProjectiveFit {
public:
    ProjectiveFit(double centreX, double centreY, double scale);

    void Add(double x, double y, int32_t axis, double value, double weight = 1.0);
    // A point whose grid coordinates are both known.
    void AddPoint(double x, double y, double u, double v, double weight = 1.0);
    int32_t Count(int32_t axis) const { return count_[axis]; }

    // The map from the grid to the image of the best fit: affine (parallels stay parallel)
    // or projective. False when the constraints do not fix it. `ridge` > 0 holds the slant
    // along the image direction (ridgeX, ridgeY) back, in proportion to the constraints' own
    // weight on the slant: for constraints that see the slant along one direction only.
    bool Solve(bool affine, Projective* gridToImage, double ridgeX = 0, double ridgeY = 0,
               double ridge = 0) const;

private:
    double cx_, cy_, scale_;
    double normal_[8][8];  // the normal equations of the eight entries (the ninth is 1)
    double right_[8];
    int32_t count_[2];
};
