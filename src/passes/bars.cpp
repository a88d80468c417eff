#include "passes/bars.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/grey.h"
#include "passes/blocks.h"
#include "passes/pass_images.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
inline constexpr int32_t kMeasuresPerBar = 3;

// Cosine and sine of whole degrees from -360 to 360, as std::cos and std::sin give them: bars
// are measured at whole degrees, and their chords and the tests of candidates against them
// would take the same values thousands of times a read.
struct DegreeTable {
    static constexpr int32_t kLow = -360, kHigh = 360;
    double cosine[kHigh - kLow + 1];
    double sine[kHigh - kLow + 1];
    DegreeTable() {
        for (int32_t d = kLow; d <= kHigh; ++d) {
            const double degrees = d;
            cosine[d - kLow] = std::cos(degrees * kPi / 180.0);
            sine[d - kLow] = std::sin(degrees * kPi / 180.0);
        }
    }
};

const DegreeTable& Degrees() {
    static const DegreeTable table;
    return table;
}

// std::cos and std::sin of `degrees` (in degrees), from the table when they are whole.
void CosSin(double degrees, double* c, double* s) {
    const DegreeTable& table = Degrees();
    if (degrees >= DegreeTable::kLow && degrees <= DegreeTable::kHigh &&
        degrees == std::floor(degrees)) {
        const auto i = static_cast<int32_t>(degrees) - DegreeTable::kLow;
        *c = table.cosine[i];
        *s = table.sine[i];
        return;
    }
    *c = std::cos(degrees * kPi / 180.0);
    *s = std::sin(degrees * kPi / 180.0);
}

// Whether five runs, dark, light, dark, light, dark, could cross a centre pattern at any angle:
// all within a factor of about two of their mean.
bool RunsMatch(const int32_t* runs) {
    int32_t sum = 0;
    for (int32_t i = 0; i < 5; ++i)
        sum += runs[i];
    if (sum < 8) return false;  // modules below 1.6 pixels
    for (int32_t i = 0; i < 5; ++i) {
        if (10 * runs[i] < 5 * sum / 5 || 10 * runs[i] > 17 * sum / 5) return false;
    }
    return true;
}

// Records the candidates of one line of classes (1 dark in the normal sense): both the dark
// and, for `inverted`, the light run signatures.
void LineCandidates(CandidateList& list, const uint8_t* classes, int32_t count, bool inverted,
                    bool isColumn, int32_t fixed, int32_t start) {
    // Runs as (colour, length) in a ring of the last six.
    int32_t lengths[6] = {0}, colours[6] = {0}, ends[6] = {0};
    int32_t n = 0;
    int32_t runStart = 0;
    for (int32_t i = 1; i <= count; ++i) {
        if (i < count && classes[i] == classes[runStart]) continue;
        for (int32_t k = 0; k < 5; ++k) {
            lengths[k] = lengths[k + 1];
            colours[k] = colours[k + 1];
            ends[k] = ends[k + 1];
        }
        lengths[5] = i - runStart;
        colours[5] = classes[runStart];
        ends[5] = i;
        ++n;
        runStart = i;
        // The five runs before the newest one, which must end the pattern with a run of the
        // pattern's ground colour.
        if (n < 7) continue;
        const int32_t first = colours[0];
        if (first == 0 && !inverted) continue;
        if (!RunsMatch(lengths)) continue;
        const int64_t number = list.seen++;
        if (number % list.keepEvery != 0) continue;
        if (list.count >= kPassCandidateCapacity) {
            for (int32_t k = 0; 2 * k < list.count; ++k)
                list.entries[k] = list.entries[2 * k];
            list.count = (list.count + 1) / 2;
            list.keepEvery *= 2;
            if (number % list.keepEvery != 0) continue;
        }
        const int32_t middle = ends[2] - lengths[2] / 2 - 1;
        PassCandidate& c = list.entries[list.count++];
        c.x = isColumn ? fixed : start + middle;
        c.y = isColumn ? start + middle : fixed;
        c.run = lengths[2];
        c.isColumn = isColumn;
        c.inverted = first == 0;
    }
}

// Whether pixel (x, y) is dark in the sense of the polarity, against its block's threshold.
inline bool PixelIsDark(const ReaderState& state, const BlockGrid& grid, const GreyLevels& levels,
                        int32_t x, int32_t y, bool inverted) {
    if (x < state.frame.regionLeft || y < state.frame.regionTop ||
        x >= state.frame.regionLeft + state.frame.regionWidth ||
        y >= state.frame.regionTop + state.frame.regionHeight) {
        return false;
    }
    const uint8_t t = Threshold(grid, x, y);
    if (t == kNoThreshold) return false;
    uint8_t v;
    if (state.frame.bitsPerPixel == 8 && !levels.smooth) {
        const uint8_t* row =
            state.frame.sourceBits
                ? state.frame.sourceBits + static_cast<ptrdiff_t>(y) * state.frame.imageStride
                : WorkingRow(state.frame, y);
        v = levels.entry[row[x]];
    } else {
        v = GreyAt(ViewOf(state), levels, x, y);
    }
    return inverted ? v > t : v < t;
}

// Dark pixels along the ray from (x, y) in direction (dx, dy), a one-pixel gap bridged.
int32_t DarkReach(const ReaderState& state, const PassState& work, double x, double y, double dx,
                  double dy, bool inverted, int32_t limit) {
    const BlockGrid& grid = work.grid;
    const GreyLevels& levels = work.levels;
    // Positions from the start's pixel in 16.16 fixed point, rounded by adding a half: the
    // steps (at most 4000 of a pixel) stay within 32 bits wherever the start lies, where the
    // position itself would not beyond 32767.
    const double ox = std::floor(x), oy = std::floor(y);
    const auto x0 = static_cast<int32_t>(ox), y0 = static_cast<int32_t>(oy);
    int32_t fx = static_cast<int32_t>(std::lround((x - ox) * 65536.0)) + 32768;
    int32_t fy = static_cast<int32_t>(std::lround((y - oy) * 65536.0)) + 32768;
    const int32_t sx = static_cast<int32_t>(std::lround(dx * 65536.0));
    const int32_t sy = static_cast<int32_t>(std::lround(dy * 65536.0));
    int32_t reach = 0, gap = 0;
    for (int32_t t = 1; t <= limit; ++t) {
        fx += sx;
        fy += sy;
        if (PixelIsDark(state, grid, levels, x0 + (fx >> 16), y0 + (fy >> 16), inverted)) {
            reach = t;
            gap = 0;
        } else if (++gap > 1) {
            break;
        }
    }
    return reach;
}

// The bar through a candidate: its direction is the one of the longest dark chord through the
// candidate's middle.
bool MeasureBar(const ReaderState& state, const PassState& work, const PassCandidate& c, Bar* bar) {
    const int32_t limit =
        std::min(4000, std::max(state.frame.regionWidth, state.frame.regionHeight));
    auto chord = [&](double degrees, double x, double y, double* forward, double* backward) {
        double dx, dy;
        CosSin(degrees, &dx, &dy);
        dy = -dy;
        *forward = DarkReach(state, work, x, y, dx, dy, c.inverted, limit);
        *backward = DarkReach(state, work, x, y, -dx, -dy, c.inverted, limit);
        return *forward + *backward + 1;
    };
    double best = -1, bestDegrees = 0, f = 0, b = 0;
    for (int32_t d = 0; d < 180; d += 6) {
        const double length = chord(d, c.x, c.y, &f, &b);
        if (length > best) {
            best = length;
            bestDegrees = d;
        }
    }
    for (double d = bestDegrees - 5; d <= bestDegrees + 5; d += 1) {
        const double length = chord(d, c.x, c.y, &f, &b);
        if (length > best) {
            best = length;
            bestDegrees = d;
        }
    }
    chord(bestDegrees, c.x, c.y, &f, &b);
    double bestCos, bestSin;
    CosSin(bestDegrees, &bestCos, &bestSin);
    const double dx = bestCos, dy = -bestSin;
    bar->cx = c.x + dx * (f - b) / 2.0;
    bar->cy = c.y + dy * (f - b) / 2.0;
    bar->degrees = bestDegrees;
    bar->length = f + b + 1;
    double pf = 0, pb = 0;
    bar->width = chord(bestDegrees + 90, bar->cx, bar->cy, &pf, &pb);
    if (!(bar->width >= 1 && bar->length >= 8 * bar->width)) return false;
    // A bar keeps its thickness along its length; a light gap between dark bars that runs on
    // into a light quiet zone (or a stroke that meets others) does not.
    for (const double t : {-0.35, 0.35}) {
        const double x = bar->cx + dx * t * bar->length, y = bar->cy + dy * t * bar->length;
        if (chord(bestDegrees + 90, x, y, &pf, &pb) > 3 * bar->width + 2) return false;
    }
    // The chord across may run over the gaps of a blurred pattern into its next bars; the
    // candidate's own run, seen at right angles to the bar, is the module then.
    const double across = c.run * std::fabs(c.isColumn ? bestCos : bestSin);
    if (across >= 1 && bar->width > 1.5 * across) bar->width = across;
    return true;
}

// The candidates of the rows and columns `offset` + 10 k of the region (offset 0 to 9).
void FindCandidates(const ReaderState& state, PassState& work, bool inverted, int32_t offset) {
    CandidateList& list = work.candidates;
    list.count = 0;
    list.seen = 0;
    list.keepEvery = 1;
    const BlockGrid& grid = work.grid;
    uint8_t* classes = work.samples;
    const int32_t width = std::min<int32_t>(state.frame.regionWidth, kPassSamples);
    // Rows, every 10th.
    for (int32_t y = state.frame.regionTop + offset;
         y < state.frame.regionTop + state.frame.regionHeight; y += 10) {
        const int32_t r = (y - grid.top) / grid.size;
        bool any = false;
        for (int32_t c = 0; c < grid.columns && !any; ++c)
            any = grid.threshold[r * grid.columns + c] != kNoThreshold;
        if (!any) continue;
        GreySamples(ViewOf(state), work.levels, y, state.frame.regionLeft, 1, width, classes);
        const uint8_t* thresholds = grid.threshold + r * grid.columns;
        for (int32_t c = 0, i = 0; i < width; ++c) {
            const int32_t end = std::min(width, (c + 1) * grid.size);
            const uint8_t t = thresholds[c];
            if (t == kNoThreshold) {
                std::memset(classes + i, 0, static_cast<size_t>(end - i));
                i = end;
                continue;
            }
            for (; i < end; ++i)
                classes[i] = classes[i] < t ? 1 : 0;
        }
        LineCandidates(list, classes, width, inverted, false, y, state.frame.regionLeft);
    }
    // Columns, every 10th: the region streamed row by row into a bit per column and row (rows
    // are read in order, not down each column), then each column tested as a line.
    const int32_t height = std::min<int32_t>(state.frame.regionHeight, kPassSamples);
    // (The columns of a region wider than the samples hold, like its rows, are taken up to it.)
    const int32_t columns = std::min((width - offset + 9) / 10, kMaxSampledColumns);
    if (columns <= 0) return;
    const size_t columnBytes = static_cast<size_t>(height + 7) / 8;
    PassBlock bitsBlock(static_cast<size_t>(columns) * columnBytes);
    if (!bitsBlock.bytes()) return;  // no memory for it: the rows' candidates only
    uint8_t* bits = bitsBlock.bytes();
    uint8_t* levels = work.samples;
    // The block column of each sampled column, once.
    uint16_t* blockOf = work.columnBlocks;
    for (int32_t k = 0; k < columns; ++k)
        blockOf[k] = static_cast<uint16_t>((offset + 10 * k) / grid.size);
    for (int32_t i = 0; i < height; ++i) {
        const int32_t y = state.frame.regionTop + i;
        const uint8_t* thresholds = grid.threshold + ((y - grid.top) / grid.size) * grid.columns;
        GreySamples(ViewOf(state), work.levels, y, state.frame.regionLeft + offset, 10, columns,
                    levels);
        const uint8_t bit = static_cast<uint8_t>(1u << (i & 7));
        uint8_t* out = bits + (i >> 3);
        for (int32_t k = 0; k < columns; ++k) {
            const uint8_t t = thresholds[blockOf[k]];
            if (levels[k] < t) out[k * columnBytes] |= bit;  // never below kNoThreshold (0)
        }
    }
    for (int32_t k = 0; k < columns; ++k) {
        const int32_t x = state.frame.regionLeft + offset + 10 * k;
        const int32_t c = (x - grid.left) / grid.size;
        bool any = false;
        for (int32_t r = 0; r < grid.rows && !any; ++r)
            any = grid.threshold[r * grid.columns + c] != kNoThreshold;
        if (!any) continue;
        const uint8_t* column = bits + k * columnBytes;
        for (int32_t i = 0; i < height; ++i)
            classes[i] = (column[i >> 3] >> (i & 7)) & 1u;
        LineCandidates(list, classes, height, inverted, true, x, state.frame.regionTop);
    }
}

}  // namespace

bool DarkAt(const ReaderState& state, const BlockGrid& grid, const GreyLevels& levels, int32_t x,
            int32_t y, bool inverted) {
    return PixelIsDark(state, grid, levels, x, y, inverted);
}

// The bars of the candidates of the lines `lineOffset` + 10 k (dark bars, and light ones with
// `inverted`) that lie outside the symbols read, measured into work.bars, longest first: the bars
// of a symbol's centre pattern and its reference bars are the longest it has. Returns how many.
int32_t MeasureBars(const ReaderState& state, PassState& work, bool inverted, int32_t lineOffset) {
    FindCandidates(state, work, inverted, lineOffset);
    int32_t barCount = 0;
    for (int32_t i = 0; i < work.candidates.count; ++i) {
        const PassCandidate& c = work.candidates.entries[i];
        if (InsideKnown(state, c.x, c.y, 2.0 * c.run)) continue;
        // A bar met by many candidates (stripes, a long rule) is measured a few times, from
        // different places, and then no more.
        int32_t* hits = nullptr;
        for (int32_t b = 0; b < barCount && !hits; ++b) {
            Bar& other = work.bars[b];
            if (other.inverted != c.inverted) continue;
            double ax, ay;
            CosSin(other.degrees, &ax, &ay);
            ay = -ay;
            const double along = (c.x - other.cx) * ax + (c.y - other.cy) * ay;
            const double across = -(c.x - other.cx) * ay + (c.y - other.cy) * ax;
            if (std::fabs(along) <= other.length / 2 && std::fabs(across) <= other.width)
                hits = &other.hits;
        }
        if (hits && ++*hits > kMeasuresPerBar) continue;
        if (barCount >= kMaxMeasuredBars) break;
        Bar bar;
        if (!MeasureBar(state, work, c, &bar)) continue;
        bar.hits = 1;
        bar.inverted = c.inverted;
        work.bars[barCount++] = bar;
    }
    // A bar whose polarity the ground around it contradicts (a light gap between dark bars
    // looks like a light bar) goes after the others of its length.
    for (int32_t b = 0; b < barCount; ++b) {
        Bar& bar = work.bars[b];
        int32_t dark = 0, inside = 0;
        constexpr int32_t kRing = 48;
        // The ring's points beyond the region tell nothing of the ground.
        for (int32_t k = 0; k < kRing; ++k) {
            const double a = 2 * kPi * k / kRing, r = 0.75 * bar.length;
            const int32_t x = static_cast<int32_t>(std::lround(bar.cx + r * std::cos(a)));
            const int32_t y = static_cast<int32_t>(std::lround(bar.cy + r * std::sin(a)));
            if (x < state.frame.regionLeft || y < state.frame.regionTop ||
                x >= state.frame.regionLeft + state.frame.regionWidth ||
                y >= state.frame.regionTop + state.frame.regionHeight) {
                continue;
            }
            ++inside;
            dark += DarkAt(state, work.grid, work.levels, x, y, false);
        }
        const bool groundDark = 2 * dark > inside;
        bar.score = bar.length * (groundDark == bar.inverted ? 1.0 : 0.6);
    }
    std::sort(work.bars, work.bars + barCount,
              [](const Bar& a, const Bar& b) { return a.score > b.score; });
    return barCount;
}
