#include "passes/windows.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <cmath>

#include "image/grey.h"
#include "passes/bars.h"
#include "passes/blocks.h"
#include "passes/grids.h"
#include "passes/pass_images.h"

namespace {

// The work of the windows grows with the region, not with what it holds: noise and stripes
// give bars without end, and each window is a scan of its own.
inline constexpr int32_t kMaxWindows = 40;                // windows of a read at most
inline constexpr int64_t kRegionPixelsPerWindow = 50000;  // a window more for so many pixels
inline constexpr int32_t kMinWindows = 8;
inline constexpr int64_t kSmallRegionPixels = 128 * 128;  // read whole when nothing was found
inline constexpr int64_t kMaxWindowPixels = 8ll << 20;
inline constexpr int64_t kWindowCandidates = 1000;

// The window's grey levels (`width` x `height` pass pixels through `map`, of `inverted`
// polarity) from `source`, the levels of the working image's pixels (sx0, sy0) to (sx0 + sw,
// sy0 + sh): bilinear samples, beyond the region its nearest edge pixel, so that the region's
// edge draws no line of its own.
void SampleWindow(const uint8_t* source, int32_t sx0, int32_t sy0, int32_t sw, int32_t sh,
                  const PassMap& map, int32_t width, int32_t height, bool inverted, uint8_t* grey) {
    auto at = [&](int32_t px, int32_t py) -> int32_t {
        px = std::clamp(px, 0, sw - 1);
        py = std::clamp(py, 0, sh - 1);
        return source[static_cast<size_t>(py) * static_cast<size_t>(sw) + px];
    };
    // Positions in 16.16 fixed point, stepped along each row.
    const int32_t stepX = static_cast<int32_t>(std::lround(map.ux * 65536.0));
    const int32_t stepY = static_cast<int32_t>(std::lround(map.uy * 65536.0));
    for (int32_t v = 0; v < height; ++v) {
        // The middle of pass pixel (0, v), as a position between the middles of pixels.
        double x0, y0;
        MapPoint(map, 0.5, v + 0.5, &x0, &y0);
        int32_t x = static_cast<int32_t>(std::lround((x0 - sx0 - 0.5) * 65536.0));
        int32_t y = static_cast<int32_t>(std::lround((y0 - sy0 - 0.5) * 65536.0));
        uint8_t* out = grey + static_cast<size_t>(v) * width;
        for (int32_t u = 0; u < width; ++u, x += stepX, y += stepY) {
            const int32_t ix = x >> 16, iy = y >> 16;  // arithmetic shifts: floor
            const int32_t ax = (x >> 8) & 255, ay = (y >> 8) & 255;
            int32_t top, bottom;
            if (static_cast<uint32_t>(ix) < static_cast<uint32_t>(sw - 1) &&
                static_cast<uint32_t>(iy) < static_cast<uint32_t>(sh - 1)) {
                const uint8_t* p = source + static_cast<size_t>(iy) * static_cast<size_t>(sw) + ix;
                top = p[0] * (256 - ax) + p[1] * ax;
                bottom = p[sw] * (256 - ax) + p[sw + 1] * ax;
            } else {
                top = at(ix, iy) * (256 - ax) + at(ix + 1, iy) * ax;
                bottom = at(ix, iy + 1) * (256 - ax) + at(ix + 1, iy + 1) * ax;
            }
            const int32_t level = (top * (256 - ay) + bottom * ay + 32768) >> 16;
            out[u] = static_cast<uint8_t>(inverted ? 255 - level : level);
        }
    }
}

// Reads a window around a bar: turned so that the bar runs along its rows, enlarged `scale`
// times, binarized against the local mean.
Outcome ReadWindow(ReaderState& state, PassState& work, const Bar& bar, bool inverted, double scale,
                   int32_t pass, WindowMemory& memory, int64_t* budget, int64_t* candidateBudget) {
    // The bar is a centre bar (the symbol's width) or a reference bar (less than half its
    // height), and the symbol may lie to either side of it: a square of 2.4 bar lengths holds it,
    // or the whole region when that is smaller. An enlargement too large for the window's
    // pixels is given up before the window.
    const double margin = 8 * bar.width;
    const double diagonal = std::hypot(state.frame.regionWidth, state.frame.regionHeight);
    const double side = std::min(2.4 * bar.length, diagonal) + 2 * margin;
    int32_t width = 0;
    for (;; scale = 1.0) {
        width = static_cast<int32_t>(std::ceil(scale * side));
        if (int64_t{width} * width <= kMaxWindowPixels || scale == 1.0) break;
    }
    const int32_t height = width;
    if (int64_t{width} * height > kMaxWindowPixels) return Outcome::kOk;
    if (int64_t{width} * height > *budget) return Outcome::kOk;
    *budget -= int64_t{width} * height;
    const PassMap map = WindowMap(bar.cx, bar.cy, width, height, bar.degrees, scale);

    // The working image's pixels under the window, as levels.
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (int32_t k = 0; k < 4; ++k) {
        double x, y;
        MapPoint(map, (k & 1) ? width + 1 : -1, (k & 2) ? height + 1 : -1, &x, &y);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const int32_t sx0 =
        std::max<int32_t>(state.frame.regionLeft, static_cast<int32_t>(std::floor(minX)));
    const int32_t sy0 =
        std::max<int32_t>(state.frame.regionTop, static_cast<int32_t>(std::floor(minY)));
    const int32_t sx1 = std::min<int32_t>(state.frame.regionLeft + state.frame.regionWidth,
                                          static_cast<int32_t>(std::ceil(maxX)) + 2);
    const int32_t sy1 = std::min<int32_t>(state.frame.regionTop + state.frame.regionHeight,
                                          static_cast<int32_t>(std::ceil(maxY)) + 2);
    if (sx1 <= sx0 || sy1 <= sy0) return Outcome::kOk;
    const int32_t sw = sx1 - sx0, sh = sy1 - sy0;

    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t* source = memory.Get(0, static_cast<size_t>(sw) * static_cast<size_t>(sh));
    uint8_t* grey = memory.Get(1, pixels);
    uint8_t* binary = memory.Get(2, pixels);
    if (!source || !grey || !binary) return Outcome::kNoMemory;
    for (int32_t y = sy0; y < sy1; ++y) {
        GreySamples(ViewOf(state), work.levels, y, sx0, 1, sw,
                    source + static_cast<size_t>(y - sy0) * static_cast<size_t>(sw));
    }
    SampleWindow(source, sx0, sy0, sw, sh, map, width, height, inverted, grey);
    // Two thresholds in turn: the second only when the first gives no symbol.
    const int32_t block = static_cast<int32_t>(std::lround(2 * bar.width * scale));
    for (const LocalThreshold rule : {LocalThreshold::kRangeAndMean, LocalThreshold::kRange}) {
        BinarizeAgainstLocalRange(work, grey, binary, width, height, block, rule);
        const PassImage image{binary, width, height, width, 8, 0};
        // Symbols read before may show in the window again; they are not taken twice.
        const int64_t allowed = std::min(kWindowCandidates, *candidateBudget);
        if (allowed <= 0) break;
        const Outcome status = ReadPassImage(work, image, 0, 0, width, height, 4, allowed);
        *candidateBudget -= allowed - work.nested->scan.candidateBudget;
        if (status == Outcome::kNoMemory) {
            ReleaseNestedResults(work);
            return status;
        }
        bool read = false;
        const Outcome taken = TakeNestedResults(state, work, map, pass, &read);
        if (taken != Outcome::kOk) return taken;
        if (read) break;
    }
    return Outcome::kOk;
}

}  // namespace

bool PlaceHasItsWindows(const Bar* tried, int32_t triedCount, const Bar& bar) {
    int32_t holding = 0;
    for (int32_t t = 0; t < triedCount; ++t) {
        const double half = 1.2 * tried[t].length + 8 * tried[t].width;
        holding += std::fabs(tried[t].cx - bar.cx) < half && std::fabs(tried[t].cy - bar.cy) < half;
    }
    return holding >= kWindowsAPlace;
}

// The windows: every candidate bar not inside a symbol read (dark bars, and light ones with
// `inverted`), measured, and read in a window when a turn or an enlargement brings it within
// the plain scan's reach.
Outcome WindowPasses(ReaderState& state, PassState& work, bool inverted, int32_t lineOffset,
                     int64_t* budget, int64_t* candidateBudget, int32_t* windows,
                     int64_t* gridBudgets) {
    const int32_t barCount = MeasureBars(state, work, inverted, lineOffset);
    const bool rotate = (state.frame.passes & CODEONE_PASS_ROTATED) != 0;
    const bool enlarge = (state.frame.passes & CODEONE_PASS_ENLARGED) != 0;
    const bool threshold = (state.frame.passes & CODEONE_PASS_THRESHOLD) != 0;
    // A grid fitted from a bar reads most symbols for a fraction of a window's work: the
    // grids first, longest bars first, then the windows for what they could not read.
    if (state.frame.passes & CODEONE_PASS_PERSPECTIVE) {
        const Outcome status = GridPasses(state, work, barCount, gridBudgets);
        if (status != Outcome::kOk) return status;
    }
    if (!(state.frame.passes &
          (CODEONE_PASS_ROTATED | CODEONE_PASS_ENLARGED | CODEONE_PASS_THRESHOLD)))
        return Outcome::kOk;
    const int64_t regionPixels = int64_t{state.frame.regionWidth} * state.frame.regionHeight;
    const int32_t maxWindows = static_cast<int32_t>(
        std::clamp<int64_t>(regionPixels / kRegionPixelsPerWindow, kMinWindows, kMaxWindows));
    Bar tried[kMaxWindows];
    int32_t triedCount = 0;
    WindowMemory memory;
    for (int32_t i = 0; i < barCount; ++i) {
        if (state.results.count >= state.frame.maxSymbols || *windows >= maxWindows) break;
        const Bar& bar = work.bars[i];
        if (InsideKnown(state, bar.cx, bar.cy, 2.0 * bar.width)) continue;
        // A bar of a window tried before: parallel or at right angles to its bar, and near.
        bool seen = false;
        for (int32_t t = 0; t < triedCount && !seen; ++t) {
            double turn = std::fmod(std::fabs(tried[t].degrees - bar.degrees), 90.0);
            turn = std::min(turn, 90.0 - turn);
            seen = tried[t].inverted == bar.inverted && turn < 8 &&
                   std::hypot(tried[t].cx - bar.cx, tried[t].cy - bar.cy) <
                       0.6 * std::max(tried[t].length, bar.length);
        }
        if (seen) continue;
        if (PlaceHasItsWindows(tried, triedCount, bar)) continue;
        double off = std::fmod(bar.degrees, 90.0);
        off = std::min(off, 90.0 - off);
        const bool turned = off > 3.0;
        double scale = 1.0;
        if (bar.width < 3.5) scale = bar.width < 2.6 ? 3.0 : 2.0;
        int32_t pass = 0;
        if (turned && rotate) pass |= CODEONE_PASS_ROTATED;
        if (scale > 1.0 && enlarge) pass |= CODEONE_PASS_ENLARGED;
        if (!enlarge) scale = 1.0;
        // A turned window is resampled twice over: modules of fewer than 6 pixels keep their
        // edges only when enlarged too.
        if (turned && rotate && bar.width < 6 && scale < 2.0) scale = 2.0;
        if (turned && !rotate) continue;  // beyond the reach of every pass chosen
        if (pass == 0 && !threshold) continue;
        if (pass == 0) pass = CODEONE_PASS_THRESHOLD;
        if (bar.inverted) pass |= CODEONE_PASS_INVERTED;
        if (triedCount < kMaxWindows) tried[triedCount++] = bar;
        ++*windows;
        const Outcome status = ReadWindow(state, work, bar, bar.inverted, scale, pass, memory,
                                          budget, candidateBudget);
        if (status != Outcome::kOk) return status;
    }
    return Outcome::kOk;
}

// A small region where nothing was read: bars of modules of 2 pixels blur into each other and
// may measure as none, so the whole region is read turned by every 15 degrees (the plain scan
// reaches the 7.5 on either side) and enlarged three times, in both polarities when light on
// dark is chosen. A region of 128 x 128 pixels costs a dozen windows of a third of a million
// pixels.
Outcome SmallRegionWindows(ReaderState& state, PassState& work, bool inverted, int64_t* budget,
                           int64_t* candidateBudget) {
    const bool rotate = (state.frame.passes & CODEONE_PASS_ROTATED) != 0;
    const bool enlarge = (state.frame.passes & CODEONE_PASS_ENLARGED) != 0;
    if (!rotate || !enlarge || state.results.count > 0) return Outcome::kOk;
    if (int64_t{state.frame.regionWidth} * state.frame.regionHeight > kSmallRegionPixels) {
        return Outcome::kOk;
    }
    WindowMemory memory;
    for (int32_t polarity = 0; polarity < (inverted ? 2 : 1); ++polarity) {
        for (int32_t degrees = 0; degrees < 90; degrees += 15) {
            if (state.results.count > 0) return Outcome::kOk;
            Bar whole{};
            whole.cx = state.frame.regionLeft + (state.frame.regionWidth - 1) / 2.0;
            whole.cy = state.frame.regionTop + (state.frame.regionHeight - 1) / 2.0;
            whole.degrees = degrees;
            whole.width = 2;
            whole.length =
                std::hypot(state.frame.regionWidth, state.frame.regionHeight);  // all of it
            whole.inverted = polarity == 1;
            int32_t pass = CODEONE_PASS_ENLARGED | (degrees ? CODEONE_PASS_ROTATED : 0);
            if (whole.inverted) pass |= CODEONE_PASS_INVERTED;
            const Outcome status = ReadWindow(state, work, whole, whole.inverted, 3.0, pass, memory,
                                              budget, candidateBudget);
            if (status != Outcome::kOk) return status;
        }
    }
    return Outcome::kOk;
}

// The grids and windows of the candidate lines `lineOffset` + 10 k once more, with window and
// grid pixel budgets of `pixelBudget` and a window count and candidate budget of their own.
Outcome WindowPassesOfTheirOwn(ReaderState& state, PassState& work, bool inverted,
                               int32_t lineOffset, int64_t pixelBudget) {
    int64_t budget = pixelBudget;
    int64_t gridBudgets[2] = {pixelBudget, pixelBudget};
    int32_t windows = 0;
    int64_t candidateBudget = kAllWindowCandidates;
    return WindowPasses(state, work, inverted, lineOffset, &budget, &candidateBudget, &windows,
                        gridBudgets);
}
