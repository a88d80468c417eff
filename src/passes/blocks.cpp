#include "passes/blocks.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/grey.h"
#include "passes/pass_images.h"
#include "state/checked_size.h"

namespace {

inline constexpr int32_t kNoisyChange = 6;  // median change of level between neighbours
inline constexpr int64_t kMinThresholdCandidates = 5000;
inline constexpr int64_t kRegionPixelsPerThresholdCandidate = 500;

// Samples of each tone, darker and lighter than their block's threshold, that a region must
// show for a symbol to lie in it. Every symbol has at least the fixed modules of version A, 66
// dark and 62 light; the smallest the passes read, of 1.5-pixel modules, shows 67 and more of
// each among every second pixel of every second row (its data modules too), 16 a quarter of
// that. A blank page with a speck or a few shows fewer and is spared the passes (of a region
// of 128 x 128 pixels, a dozen windows of all of it turned).
inline constexpr int64_t kMinSymbolTones = 16;

// Whether the region's blocks of contrast show kMinSymbolTones samples of each tone (every
// second pixel of every second row): only there can a symbol lie, whose modules differ from
// their neighbours. Stops as soon as both counts are reached, so that a page with anything on
// it costs a block or two.
}  // namespace

namespace {

using Bytes16 = uint8_t __attribute__((vector_size(16)));

// low[i] = min(low[i], p[i]) and high[i] = max(high[i], p[i]) for i < n, 16 at a time.
void FoldExtremes(const uint8_t* p, int32_t n, uint8_t* low, uint8_t* high) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Bytes16 v, lo, hi;
        std::memcpy(&v, p + i, sizeof v);
        std::memcpy(&lo, low + i, sizeof lo);
        std::memcpy(&hi, high + i, sizeof hi);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        std::memcpy(low + i, &lo, sizeof lo);
        std::memcpy(high + i, &hi, sizeof hi);
    }
    for (; i < n; ++i) {
        low[i] = std::min(low[i], p[i]);
        high[i] = std::max(high[i], p[i]);
    }
}

// The even bytes of p[0 .. 2 n - 2] moved to p[0 .. n - 1], 16 at a time.
void Deinterleave(uint8_t* p, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n && 2 * i + 32 <= 2 * n - 1; i += 16) {
        Bytes16 a, b;
        std::memcpy(&a, p + 2 * i, sizeof a);
        std::memcpy(&b, p + 2 * i + 16, sizeof b);
        const Bytes16 even = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20,
                                                     22, 24, 26, 28, 30);
        std::memcpy(p + i, &even, sizeof even);
    }
    for (; i < n; ++i)
        p[i] = p[2 * i];
}

// low[i] = min(low[i .. i + k]) and high[i] the same for max, for i < n - k: in place, each
// position read before it is written.
void WidenExtremes(uint8_t* low, uint8_t* high, int32_t n, int32_t k) {
    int32_t i = 0;
    for (; i + 16 <= n - k; i += 16) {
        Bytes16 lo, hi, lo2, hi2;
        std::memcpy(&lo, low + i, sizeof lo);
        std::memcpy(&lo2, low + i + k, sizeof lo2);
        std::memcpy(&hi, high + i, sizeof hi);
        std::memcpy(&hi2, high + i + k, sizeof hi2);
        lo = lo2 < lo ? lo2 : lo;
        hi = hi2 > hi ? hi2 : hi;
        std::memcpy(low + i, &lo, sizeof lo);
        std::memcpy(high + i, &hi, sizeof hi);
    }
    for (; i < n - k; ++i) {
        low[i] = std::min(low[i], low[i + k]);
        high[i] = std::max(high[i], high[i + k]);
    }
}

// Folds the extremes of samples 0 .. n - 1 (sample i of pixel from + 2 i of the region) into
// the blocks of `size` pixels holding them, block c's into low[c] and high[c]. A block of 8
// samples or more takes them as the extremes of two runs of 8 that cover it (the runs made
// in three doublings, in place); shorter ones (at the chunk's ends) sample by sample first.
void TakeBlockExtremes(uint8_t* sampleLow, uint8_t* sampleHigh, int32_t n, int32_t from,
                       int32_t size, uint8_t* low, uint8_t* high) {
    constexpr int32_t kRun = 8;
    auto blockEnd = [&](int32_t c) { return std::min(n, ((c + 1) * size - from + 1) / 2); };
    for (int32_t first = 0, c = from / size; first < n; ++c) {
        const int32_t end = blockEnd(c);
        if (end - first < kRun) {
            for (int32_t i = first; i < end; ++i) {
                low[c] = std::min(low[c], sampleLow[i]);
                high[c] = std::max(high[c], sampleHigh[i]);
            }
        }
        first = end;
    }
    for (int32_t k = 1; k < kRun; k *= 2)
        WidenExtremes(sampleLow, sampleHigh, n, k);
    for (int32_t first = 0, c = from / size; first < n; ++c) {
        const int32_t end = blockEnd(c);
        if (end - first >= kRun) {
            low[c] = std::min({low[c], sampleLow[first], sampleLow[end - kRun]});
            high[c] = std::max({high[c], sampleHigh[first], sampleHigh[end - kRun]});
        }
        first = end;
    }
}

// Each block's threshold: the mean of the middles of it (counted twice) and its eight
// neighbours, of those with contrast; none where none has. The sums of the neighbourhoods are
// taken along each row of blocks, then over three rows.
void SetThresholds(BlockGrid& grid) {
    grid.contrasted = 0;
    grid.uneven = false;
    int32_t rowSums[3][kBlockGridSide], rowCounts[3][kBlockGridSide];
    auto sumRow = [&](int32_t r) {
        int32_t* sums = rowSums[r % 3];
        int32_t* counts = rowCounts[r % 3];
        int32_t middle[kBlockGridSide + 2] = {}, contrasted[kBlockGridSide + 2] = {};
        for (int32_t c = 0; c < grid.columns; ++c) {
            const int32_t b = r * grid.columns + c;
            if (grid.high[b] - grid.low[b] < kMinContrast) continue;
            middle[c + 1] = (grid.low[b] + grid.high[b] + 1) / 2;
            contrasted[c + 1] = 1;
        }
        for (int32_t c = 0; c < grid.columns; ++c) {
            sums[c] = middle[c] + middle[c + 1] + middle[c + 2];
            counts[c] = contrasted[c] + contrasted[c + 1] + contrasted[c + 2];
        }
    };
    if (grid.rows > 0) sumRow(0);
    for (int32_t r = 0; r < grid.rows; ++r) {
        if (r + 1 < grid.rows) sumRow(r + 1);
        for (int32_t c = 0; c < grid.columns; ++c) {
            int32_t sum = 0, n = 0;
            for (int32_t rr = std::max(0, r - 1); rr <= std::min(grid.rows - 1, r + 1); ++rr) {
                sum += rowSums[rr % 3][c];
                n += rowCounts[rr % 3][c];
            }
            const int32_t b = r * grid.columns + c;
            const int32_t contrast = grid.high[b] - grid.low[b];
            if (contrast >= kMinContrast) {
                // The block's own middle counts twice: twice the middle of its extremes is
                // their sum and one more.
                ++grid.contrasted;
                sum += grid.low[b] + grid.high[b] + 1 - (grid.low[b] + grid.high[b] + 1) / 2;
                ++n;
            }
            const int32_t t = n ? std::clamp(sum / n, 1, 255) : kNoThreshold;
            // Light the plain scan's fixed middle does not divide: a block of clear contrast
            // whose own threshold lies far from it.
            if (contrast >= 2 * kMinContrast && (t < 96 || t > 160)) grid.uneven = true;
            grid.threshold[b] = static_cast<uint8_t>(t);
        }
    }
}

}  // namespace

void MeasureBlocks(const ReaderState& state, PassState& work, BlockGrid& grid) {
    const int32_t longer = std::max(state.frame.regionWidth, state.frame.regionHeight);
    grid.size = std::max<int32_t>(
        {16, (longer + 159) / 160, (longer + kBlockGridSide - 1) / kBlockGridSide});
    grid.columns = (state.frame.regionWidth + grid.size - 1) / grid.size;
    grid.rows = (state.frame.regionHeight + grid.size - 1) / grid.size;
    grid.left = state.frame.regionLeft;
    grid.top = state.frame.regionTop;
    const int32_t blocks = grid.columns * grid.rows;
    std::memset(grid.low, 255, static_cast<size_t>(blocks));
    std::memset(grid.high, 0, static_cast<size_t>(blocks));
    // Every second pixel of every fourth row: contrast shows at that density too. The rows of
    // a band of blocks are folded sample by sample into their extremes first, and each block
    // takes the extremes of its samples once a band. Where the levels rise with 8-bit values,
    // the values themselves are folded (every pixel of the rows, the odd ones unused), and the
    // extremes of a block are the levels of its values' extremes.
    const int32_t count = (state.frame.regionWidth + 1) / 2;
    const ImageView view = ViewOf(state);
    const bool values = LevelsRiseWithValues(view, work.levels);
    // Chunks of whole blocks where a block fits the samples, else of as many pixels as they
    // hold (blocks wider than that come of regions over 5 million pixels long): samples i of a
    // chunk from pixel `from` lie in block (from + 2 i) / size either way.
    constexpr int32_t kChunkPixels = static_cast<int32_t>(sizeof work.samples);
    const int32_t chunk =
        grid.size <= kChunkPixels ? kChunkPixels / grid.size * grid.size : kChunkPixels;
    const int32_t bottom = state.frame.regionTop + state.frame.regionHeight;
    for (int32_t r = 0; r < grid.rows; ++r) {
        // The band's sampled rows: those 4 k from the region's top.
        const int32_t bandTop = state.frame.regionTop + r * grid.size;
        const int32_t bandEnd = std::min(bottom, bandTop + grid.size);
        const int32_t firstRow = state.frame.regionTop + (r * grid.size + 3) / 4 * 4;
        if (firstRow >= bandEnd) continue;
        uint8_t* low = grid.low + r * grid.columns;
        uint8_t* high = grid.high + r * grid.columns;
        for (int32_t from = 0; from < state.frame.regionWidth; from += chunk) {
            const int32_t n = std::min<int32_t>(count - from / 2, chunk / 2);
            // Folded bytes: sample i at byte 2 i (values) or i (levels).
            const int32_t bytes = values ? 2 * n - 1 : n;
            std::memset(work.sampleLow, 255, static_cast<size_t>(bytes));
            std::memset(work.sampleHigh, 0, static_cast<size_t>(bytes));
            for (int32_t y = firstRow; y < bandEnd; y += 4) {
                const uint8_t* line = work.samples;
                if (values) {
                    line = CallersRow(view, y) + state.frame.regionLeft + from;
                } else {
                    GreySamples(view, work.levels, y, state.frame.regionLeft + from, 2, n,
                                work.samples);
                }
                FoldExtremes(line, bytes, work.sampleLow, work.sampleHigh);
            }
            if (values) {
                Deinterleave(work.sampleLow, n);
                Deinterleave(work.sampleHigh, n);
            }
            TakeBlockExtremes(work.sampleLow, work.sampleHigh, n, from, grid.size, low, high);
        }
        // The blocks' extremes of values as levels (a block of one pixel between samples has
        // none).
        for (int32_t c = 0; values && c < grid.columns; ++c) {
            if ((c * grid.size + 1) / 2 >= std::min(count, ((c + 1) * grid.size + 1) / 2)) continue;
            low[c] = work.levels.entry[low[c]];
            high[c] = work.levels.entry[high[c]];
        }
    }
    SetThresholds(grid);
}

// Whether the region's blocks of contrast show kMinSymbolTones samples of each tone (every
// second pixel of every second row): only there can a symbol lie, whose modules differ from
// their neighbours. Stops as soon as both counts are reached, so that a page with anything on
// it costs a block or two.
bool ShowsSymbolTones(const ReaderState& state, PassState& work) {
    const BlockGrid& grid = work.grid;
    constexpr int32_t kRun = kPassSamples;
    const int32_t right = state.frame.regionLeft + state.frame.regionWidth;
    const int32_t bottom = state.frame.regionTop + state.frame.regionHeight;
    int64_t dark = 0, light = 0;
    for (int32_t r = 0; r < grid.rows; ++r) {
        for (int32_t c = 0; c < grid.columns; ++c) {
            const int32_t b = r * grid.columns + c;
            if (grid.high[b] - grid.low[b] < kMinContrast) continue;
            const uint8_t t = grid.threshold[b];
            const int32_t x0 = grid.left + c * grid.size, y0 = grid.top + r * grid.size;
            const int32_t x1 = std::min(right, x0 + grid.size);
            const int32_t y1 = std::min(bottom, y0 + grid.size);
            for (int32_t y = y0; y < y1; y += 2) {
                for (int32_t x = x0; x < x1; x += 2 * kRun) {
                    const int32_t n = std::min(kRun, (x1 - x + 1) / 2);
                    GreySamples(ViewOf(state), work.levels, y, x, 2, n, work.samples);
                    for (int32_t i = 0; i < n; ++i) {
                        dark += work.samples[i] < t;
                        light += work.samples[i] > t;
                    }
                }
            }
            if (dark >= kMinSymbolTones && light >= kMinSymbolTones) return true;
        }
    }
    return false;
}

// Whether the region's levels change from pixel to pixel as noise makes them: the median
// change between neighbours along rows sampled over the region is kNoisyChange or more. On a
// clean page it is 0 (most pixels lie inside flat areas), under noise of deviation s about s.
bool RegionIsNoisy(const ReaderState& state, PassState& work) {
    uint32_t histogram[256] = {};
    uint64_t total = 0;
    const int32_t rowStep = std::max(1, state.frame.regionHeight / 64);
    const int32_t width = std::min<int32_t>(state.frame.regionWidth, kPassSamples);
    if (width < 2) return false;
    uint8_t* levels = work.samples;
    for (int32_t y = state.frame.regionTop + rowStep / 2;
         y < state.frame.regionTop + state.frame.regionHeight; y += rowStep) {
        GreySamples(ViewOf(state), work.levels, y, state.frame.regionLeft, 1, width, levels);
        for (int32_t i = 1; i < width; ++i)
            ++histogram[std::abs(int32_t{levels[i]} - int32_t{levels[i - 1]})];
        total += static_cast<uint64_t>(width - 1);
    }
    uint64_t below = 0;
    for (int32_t d = 0; d < kNoisyChange; ++d)
        below += histogram[d];
    return 2 * below <= total;
}

// The region thresholded block by block into a 1-bit image of the working image's size (set
// bits dark; outside the region light), then read.
Outcome ThresholdPass(ReaderState& state, PassState& work, bool inverted) {
    const BlockGrid& grid = work.grid;
    const int32_t stride = (state.frame.imageWidth + 31) / 32 * 4;
    size_t bytes = 0;
    if (!ImageByteCount(state.frame.imageHeight, stride, &bytes)) return Outcome::kNoMemory;
    PassBlock block(bytes);
    if (!block.bytes()) return Outcome::kNoMemory;
    uint8_t* bits = block.bytes();
    for (int32_t y = state.frame.regionTop; y < state.frame.regionTop + state.frame.regionHeight;
         ++y) {
        uint8_t* row = bits + static_cast<ptrdiff_t>(y) * stride;
        const int32_t r = (y - grid.top) / grid.size;
        for (int32_t c = 0; c < grid.columns; ++c) {
            const uint8_t t = grid.threshold[r * grid.columns + c];
            if (t == kNoThreshold) continue;
            const int32_t x0 = grid.left + c * grid.size;
            const int32_t n =
                std::min(grid.size, state.frame.regionLeft + state.frame.regionWidth - x0);
            GreySamples(ViewOf(state), work.levels, y, x0, 1, n, work.samples);
            for (int32_t i = 0; i < n; ++i) {
                const bool dark = inverted ? work.samples[i] > t : work.samples[i] < t;
                if (dark) row[(x0 + i) >> 3] |= static_cast<uint8_t>(0x80u >> ((x0 + i) & 7));
            }
        }
    }
    const PassImage image{bits, state.frame.imageWidth, state.frame.imageHeight, stride, 1, 0};
    const Outcome status = ReadPassImage(
        work, image, state.frame.regionLeft, state.frame.regionTop, state.frame.regionWidth,
        state.frame.regionHeight, state.frame.maxSymbols - state.results.count,
        std::max<int64_t>(kMinThresholdCandidates, int64_t{state.frame.regionWidth} *
                                                       state.frame.regionHeight /
                                                       kRegionPixelsPerThresholdCandidate));
    if (status == Outcome::kNoMemory) {
        ReleaseNestedResults(work);
        return status;
    }
    const PassMap identity{0, 0, 1, 0, 0, 1};
    const int32_t pass = CODEONE_PASS_THRESHOLD | (inverted ? CODEONE_PASS_INVERTED : 0);
    bool taken = false;
    return TakeNestedResults(state, work, identity, pass, &taken);
}

void BinarizeAgainstLocalRange(PassState& work, const uint8_t* grey, uint8_t* out, int32_t width,
                               int32_t height, int32_t block, LocalThreshold rule) {
    block = std::max({block, 4, (width + kBlockGridSide - 1) / kBlockGridSide,
                      (height + kBlockGridSide - 1) / kBlockGridSide});
    const int32_t columns = (width + block - 1) / block, rows = (height + block - 1) / block;
    uint8_t* low = work.windowLow;
    uint8_t* high = work.windowHigh;
    uint32_t* sum = work.windowSum;
    std::memset(low, 255, static_cast<size_t>(columns) * rows);
    std::memset(high, 0, static_cast<size_t>(columns) * rows);
    std::memset(sum, 0, static_cast<size_t>(columns) * rows * sizeof(uint32_t));
    // The extremes are taken over means of 2 x 2 pixels, which halves the noise they follow.
    for (int32_t v = 0; v < height; ++v) {
        const uint8_t* row = grey + static_cast<size_t>(v) * width;
        const uint8_t* next = v + 1 < height ? row + width : row;
        uint8_t* lo = low + (v / block) * columns;
        uint8_t* hi = high + (v / block) * columns;
        uint32_t* total = sum + (v / block) * columns;
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t u0 = c * block, u1 = std::min(width, u0 + block);
            int32_t l = lo[c], h = hi[c];
            uint32_t t = 0;
            for (int32_t u = u0; u < u1; ++u) {
                const int32_t right = u + 1 < width ? u + 1 : u;
                const int32_t m = (row[u] + row[right] + next[u] + next[right] + 2) >> 2;
                l = std::min(l, m);
                h = std::max(h, m);
                t += row[u];
            }
            lo[c] = static_cast<uint8_t>(l);
            hi[c] = static_cast<uint8_t>(h);
            total[c] += t;
        }
    }
    // Each block's threshold: the middle of the darkest and lightest pixel of it and its eight
    // neighbours; none (all light) where they have no contrast.
    uint8_t* threshold = work.windowThreshold;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            int32_t lo = 255, hi = 0;
            int64_t total = 0, count = 0;
            for (int32_t rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr) {
                for (int32_t cc = std::max(0, c - 1); cc <= std::min(columns - 1, c + 1); ++cc) {
                    lo = std::min<int32_t>(lo, low[rr * columns + cc]);
                    hi = std::max<int32_t>(hi, high[rr * columns + cc]);
                    total += sum[rr * columns + cc];
                    const int32_t bw = std::min(block, width - cc * block);
                    const int32_t bh = std::min(block, height - rr * block);
                    count += int64_t{bw} * bh;
                }
            }
            const int32_t mean = static_cast<int32_t>(total / std::max<int64_t>(1, count));
            const int32_t middle =
                rule == LocalThreshold::kRange ? (lo + hi + 1) / 2 : (lo + hi + 2 * mean + 2) / 4;
            threshold[r * columns + c] = hi - lo < kMinContrast ? 0 : static_cast<uint8_t>(middle);
        }
    }
    for (int32_t v = 0; v < height; ++v) {
        const uint8_t* row = grey + static_cast<size_t>(v) * width;
        uint8_t* binary = out + static_cast<size_t>(v) * width;
        const uint8_t* t = threshold + (v / block) * columns;
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t u0 = c * block, u1 = std::min(width, u0 + block);
            const uint8_t limit = t[c];
            for (int32_t u = u0; u < u1; ++u)
                binary[u] = row[u] < limit ? 0 : 255;
        }
    }
}
