// The passes that run after the plain scan of a read, for symbols beyond its reach: light on
// dark, uneven light and low contrast, any angle, small modules, a slant. Each works on images
// of its own in host memory (the inverted scan only changes how pixels classify; the fitted
// grids sample grey levels of the caller's pixels) and hands its symbols to the read's result
// list in the caller's image coordinates; a symbol found before is not reported again.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

// Runs the passes of frame.passes while the read has fewer results than maxSymbols. `status`
// is the plain scan's (kOk, kNotFound or kNoMemory); returns the read's outcome after the passes:
// kOk when any symbol was read, kNotFound when none was, kNoMemory when a result could not be
// stored or a pass image could not be had (the results read stay).
Outcome RunPasses(ReaderState& state, Outcome status);

// The affine map of a pass image into the working image, in continuous coordinates (pixel i
// covers i to i + 1): pass point (u, v) lies at (ox + ux * u + vx * v, oy + uy * u + vy * v).
struct PassMap {
    double ox, oy;
    double ux, uy;
    double vx, vy;
};

// Where pass point (u, v) lies in the working image, both continuous.
void MapPoint(const PassMap& map, double u, double v, double* x, double* y);

// The map of a window centred on the middle of pixel (cx, cy) of the working image, `width` x
// `height` pass pixels, turned so that its u axis runs along `degrees` (counter-clockwise as the
// image is seen) and enlarged `scale` times.
PassMap WindowMap(double cx, double cy, int32_t width, int32_t height, double degrees,
                  double scale);

// Thresholds of BinarizeAgainstLocalRange: the middle of the local range, or half way between
// it and the local mean. The range alone follows noisy pixels, the mean the share of dark ones.
enum class LocalThreshold { kRange, kRangeAndMean };

// Binarizes a grey image into `out` (of the same size; it may be `grey` itself) against its
// local range: cut into blocks of `block` pixels (or more, for a large image), each pixel is
// dark (0) below the threshold of its block and the eight around it (the extremes taken over
// means of 2 x 2 pixels), else light (255); where those have no contrast, light.
// `out` is left as it was when the thread's scratch cannot be had (never within a read, which
// has it before its passes run).
void BinarizeAgainstLocalRange(const uint8_t* grey, uint8_t* out, int32_t width, int32_t height,
                               int32_t block, LocalThreshold rule);
