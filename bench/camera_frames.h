// Camera frames of the benchmarks: 1920 x 1080 grey frames as a phone or a webcam sees a
// printed label, made here from a seed (a symbol turned and seen at a slant, uneven light,
// a patch of glare, defocus, sensor noise). Each frame has a twin with the peer's Data Matrix
// in the symbol's place, drawn the same way, for zxing-cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_pages.h"

namespace benchcamera {

constexpr int32_t kFrameWidth = 1920;
constexpr int32_t kFrameHeight = 1080;

struct Frame {
    std::string name;
    benchpages::Page page;  // the Code One symbol, 8 bits
    benchpages::Page peer;  // the peer's Data Matrix in its place
    std::string look;       // what the frame shows, for the table
};

// How a label appears in a frame.
struct Look {
    double module = 4;      // pixels a module
    double degrees = 0;     // turn, counter-clockwise
    double slant = 0;       // share by which one side is shorter
    int32_t side = 0;       // that side (0 top, 1 right, 2 bottom, 3 left)
    double inkLevel = 0.2;  // the ink's level as a share of the paper's
    double falloff = 0.3;   // light lost toward the far corner
    double glare = 0;       // the glare patch's added level (0..255)
    int32_t blur = 0;       // box blur radius, applied twice
    double noise = 3;       // noise, standard deviation in grey levels
};

// Draws `matrix` into a frame seen as `look`, its centre at (cx, cy); `seed` sets the noise
// and the glare patch's place.
benchpages::Canvas DrawFrame(const benchpages::Matrix& matrix, double cx, double cy,
                             const Look& look, uint32_t seed);

// The frames: `count` of them, each from its seed, cycling through `symbols` (matrices with
// the symbols they hold) and the peer's `dataMatrix`.
struct Symbol {
    benchpages::Matrix matrix;
    benchpages::Expected expected;
};
std::vector<Frame> MakeFrames(const std::vector<Symbol>& symbols,
                              const benchpages::Matrix& dataMatrix, int32_t count);

}  // namespace benchcamera
