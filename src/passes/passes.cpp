#include "passes/passes.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "host/host.h"
#include "image/grey.h"
#include "image/palette.h"
#include "image/pixel_format.h"
#include "locate/geometry.h"
#include "passes/grid_reader.h"
#include "passes/projective.h"
#include "read/decode.h"
#include "scan/read_frame.h"
#include "scan/result_list.h"
#include "scan/scan_driver.h"
#include "state/checked_size.h"
#include "state/thread_block.h"
#include "symbol/fixed_pattern.h"
#include "symbol/module_matrix.h"
#include "symbol/version_table.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Brightness blocks --------------------------------------------------------------------

// The search region cut into square blocks, each with the threshold between its dark and light
// pixels, taken from the darkest and lightest of them. A block without contrast takes the mean
// threshold of its neighbours that have it; one without such neighbours has none (all light).
inline constexpr int32_t kBlockGridSide = 256;
inline constexpr int32_t kMinContrast = 28;
inline constexpr uint8_t kNoThreshold = 0;  // thresholds are kept at 1 and above

struct BlockGrid {
    int32_t size;  // pixels a side
    int32_t columns, rows;
    int32_t left, top;  // the region's first pixel
    uint8_t low[kBlockGridSide * kBlockGridSide];
    uint8_t high[kBlockGridSide * kBlockGridSide];
    uint8_t threshold[kBlockGridSide * kBlockGridSide];  // kNoThreshold: all light
    int32_t contrasted;                                  // blocks with contrast of their own
    bool uneven;  // some threshold lies far from the middle, or some contrast is weak
};

inline constexpr int32_t kMaxSampledColumns = 32768 / 10 + 1;  // every 10th of 32768 at most

// The scratch of the passes, per thread like the reader's state.
struct PassScratch {
    BlockGrid grid;
    GreyLevels levels;
    uint8_t samples[32768];
    // Blocks of a window's local threshold.
    uint8_t windowLow[kBlockGridSide * kBlockGridSide];
    uint8_t windowHigh[kBlockGridSide * kBlockGridSide];
    uint8_t windowThreshold[kBlockGridSide * kBlockGridSide];
    uint32_t windowSum[kBlockGridSide * kBlockGridSide];
    uint16_t columnBlocks[kMaxSampledColumns];  // block column of each sampled column
    int64_t followBudget;  // edge follower steps the scans of pass images may still take
};

// The passes' blocks of this thread, had by RunPasses before any pass runs.
thread_local PassScratch* scratchBlock = nullptr;
thread_local ReaderState* nestedBlock = nullptr;
PassScratch& Scratch() {
    return *scratchBlock;
}
// The state of the plain scans the passes run on their own images.
ReaderState& NestedState() {
    return *nestedBlock;
}

uint8_t Threshold(const BlockGrid& grid, int32_t x, int32_t y) {
    int32_t c = (x - grid.left) / grid.size, r = (y - grid.top) / grid.size;
    c = std::clamp(c, 0, grid.columns - 1);
    r = std::clamp(r, 0, grid.rows - 1);
    return grid.threshold[r * grid.columns + c];
}

void MeasureBlocks(const ReaderState& state, BlockGrid& grid) {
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
    // Every second pixel of every fourth row: contrast shows at that density too.
    const int32_t count = (state.frame.regionWidth + 1) / 2;
    // Chunks of whole blocks where a block fits the samples, else of as many pixels as they
    // hold (blocks wider than that come of regions over 5 million pixels long): samples i of a
    // chunk from pixel `from` lie in block (from + 2 i) / size either way.
    constexpr int32_t kChunkPixels = static_cast<int32_t>(sizeof Scratch().samples);
    const int32_t chunk =
        grid.size <= kChunkPixels ? kChunkPixels / grid.size * grid.size : kChunkPixels;
    for (int32_t y = state.frame.regionTop; y < state.frame.regionTop + state.frame.regionHeight;
         y += 4) {
        uint8_t* low = grid.low + ((y - state.frame.regionTop) / grid.size) * grid.columns;
        uint8_t* high = grid.high + ((y - state.frame.regionTop) / grid.size) * grid.columns;
        for (int32_t from = 0; from < state.frame.regionWidth; from += chunk) {
            const int32_t n = std::min<int32_t>(count - from / 2, chunk / 2);
            GreySamples(ViewOf(state), Scratch().levels, y, state.frame.regionLeft + from, 2, n,
                        Scratch().samples);
            for (int32_t first = 0, c = from / grid.size; first < n; ++c) {
                const int32_t end = std::min(n, ((c + 1) * grid.size - from + 1) / 2);
                uint8_t lo = low[c], hi = high[c];
                for (int32_t i = first; i < end; ++i) {
                    lo = std::min(lo, Scratch().samples[i]);
                    hi = std::max(hi, Scratch().samples[i]);
                }
                low[c] = lo;
                high[c] = hi;
                first = end;
            }
        }
    }
    grid.contrasted = 0;
    grid.uneven = false;
    for (int32_t r = 0; r < grid.rows; ++r) {
        for (int32_t c = 0; c < grid.columns; ++c) {
            int32_t sum = 0, n = 0;
            for (int32_t dr = -1; dr <= 1; ++dr) {
                for (int32_t dc = -1; dc <= 1; ++dc) {
                    const int32_t rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= grid.rows || cc >= grid.columns) continue;
                    const int32_t b = rr * grid.columns + cc;
                    if (grid.high[b] - grid.low[b] < kMinContrast) continue;
                    // The block's own middle counts twice.
                    const int32_t weight = (dr == 0 && dc == 0) ? 2 : 1;
                    sum += weight * (grid.low[b] + grid.high[b] + 1) / 2;
                    n += weight;
                }
            }
            const int32_t b = r * grid.columns + c;
            const int32_t contrast = grid.high[b] - grid.low[b];
            if (contrast >= kMinContrast) ++grid.contrasted;
            const int32_t t = n ? std::clamp(sum / n, 1, 255) : kNoThreshold;
            // Light the plain scan's fixed middle does not divide: a block of clear contrast
            // whose own threshold lies far from it.
            if (contrast >= 2 * kMinContrast && (t < 96 || t > 160)) grid.uneven = true;
            grid.threshold[b] = static_cast<uint8_t>(t);
        }
    }
}

// ---- Nested reads -------------------------------------------------------------------------

// Candidates the scan of a pass image may test: a window, and the thresholded region.
inline constexpr int64_t kWindowCandidates = 1000;
inline constexpr int64_t kAllWindowCandidates = 4000;  // of all windows of a read
inline constexpr int64_t kMinThresholdCandidates = 5000;
inline constexpr int64_t kRegionPixelsPerThresholdCandidate = 500;

// A pass image the scan reads as its own: 1 bit (set bits dark unless zeroIsDark) or 8 bits.
struct PassImage {
    uint8_t* bits;
    int32_t width, height, stride;
    int16_t bitsPerPixel;
    uint8_t zeroIsDark;
};

// The edge followers' steps in the scans of pass images: a read's passes take at most so many
// and so many more per region pixel, a scan so many or so many per pixel it scans. Stripes
// would otherwise be followed for seconds (a window's at every candidate it tests); the reads
// of symbols take a fraction of it (under a step per window pixel).
inline constexpr int64_t kMinPassFollowSteps = 8ll << 20;
inline constexpr int64_t kFollowStepsPerRegionPixel = 8;
inline constexpr int64_t kMinScanFollowSteps = 2ll << 20;
inline constexpr int64_t kFollowStepsPerScanPixel = 4;

// The frame of a pass image: read in place (it is the pass's own), dark modules 0 and light 255
// in pixels of no resolution, the region given, every symbol's margin kept (the read's own
// options decide what it reports), no passes.
void StartPassImageFrame(ReaderState& s, const PassImage& image, int32_t left, int32_t top,
                         int32_t width, int32_t height, int32_t maxSymbols) {
    std::memset(&s.frame.imageDescriptor, 0, sizeof s.frame.imageDescriptor);
    s.frame.lockedImageHandle = nullptr;
    const FrameImage frameImage{image.bits,
                                image.width,
                                image.height,
                                image.stride,
                                image.bitsPerPixel,
                                0,
                                image.zeroIsDark,
                                CODEONE_PIXELS_STANDARD,
                                0,
                                0};
    FrameSearch search{};
    search.left = left;
    search.top = top;
    search.width = width;
    search.height = height;
    search.maxSymbols = std::max(1, maxSymbols);
    search.unitsMode = CODEONE_UNITS_PIXELS;
    search.searchMask = CODEONE_SEARCH_FINDERS;
    search.optionFlags = CODEONE_OPTION_IN_PLACE;
    search.lightReference = 0xFFFFFFFFu;
    search.extendedOptions = 1;
    search.resultForm = CODEONE_RESULT_FORM_GEOMETRY;
    StartFrame(s, frameImage, search);
}

// Reads `image` with the plain scan into NestedState()'s results: at most `candidateBudget`
// candidates, and the followers' steps the pass images have left.
Outcome ReadPassImage(const PassImage& image, int32_t left, int32_t top, int32_t width,
                      int32_t height, int32_t maxSymbols, int64_t candidateBudget) {
    ReaderState& s = NestedState();
    StartPassImageFrame(s, image, left, top, width, height, maxSymbols);
    s.scan.trace = nullptr;
    s.scan.traceCapacity = 0;
    s.scan.traceCount = 0;
    s.scan.traceCountOut = nullptr;
    s.scan.plainColumnPass = 0;
    s.scan.candidateBudget = candidateBudget;
    const int64_t allowed =
        std::min(Scratch().followBudget,
                 std::max(kMinScanFollowSteps, kFollowStepsPerScanPixel * int64_t{width} * height));
    s.locate.followBudget = allowed;
    s.locate.followStepsPerColumn = 0;
    s.locate.followStepsPerRow = 0;
    SetUpPalette(s);
    SelectPixelFormat(s);
    const Outcome status = ScanImage(s);
    Scratch().followBudget -= allowed - s.locate.followBudget;
    return status;
}

void ReleaseNestedResults() {
    ClearResults(NestedState().results);
}

// Whether (x, y) lies inside a symbol of the result list, its box grown by `margin` pixels.
bool InsideKnown(const ReaderState& state, double x, double y, double margin) {
    for (int32_t k = 0; k < state.results.count; ++k) {
        const SymbolPlace& p = state.results.entries[k].place;
        const double x0 = std::min({p.x[0], p.x[1], p.x[2], p.x[3]}) - margin;
        const double x1 = std::max({p.x[0], p.x[1], p.x[2], p.x[3]}) + margin;
        const double y0 = std::min({p.y[0], p.y[1], p.y[2], p.y[3]}) - margin;
        const double y1 = std::max({p.y[0], p.y[1], p.y[2], p.y[3]}) + margin;
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1) return true;
    }
    return false;
}

// The bounds of a place's corners.
struct PlaceBounds {
    double x0, y0, x1, y1;
};
PlaceBounds BoundsOf(const SymbolPlace& place) {
    PlaceBounds b{place.x[0], place.y[0], place.x[0], place.y[0]};
    for (int32_t c = 1; c < 4; ++c) {
        b.x0 = std::min(b.x0, place.x[c]);
        b.x1 = std::max(b.x1, place.x[c]);
        b.y0 = std::min(b.y0, place.y[c]);
        b.y1 = std::max(b.y1, place.y[c]);
    }
    return b;
}

// Appends a symbol read by a pass at `place` (working image coordinates), its box the bounds
// of its corners.
Outcome AppendPlaced(ReaderState& state, const SymbolPlace& place, int32_t versionIndex,
                     int32_t margin, const uint8_t* data, int32_t dataLength, int32_t header) {
    const PlaceBounds b = BoundsOf(place);
    const int32_t left = static_cast<int32_t>(std::lround(b.x0));
    const int32_t top = static_cast<int32_t>(std::lround(b.y0));
    const int32_t width = static_cast<int32_t>(std::lround(b.x1)) - left;
    const int32_t height = static_cast<int32_t>(std::lround(b.y1)) - top;
    SymbolResult entry{};
    entry.versionIndex = versionIndex;
    entry.marginPercent = margin;
    entry.headerValue = header;
    entry.boxLeft = left;
    entry.boxTop = top;
    entry.boxWidth = width;
    entry.boxHeight = height;
    entry.place = place;
    entry.dataLength = dataLength;
    return AddResult(state.results, entry, data);
}

// Moves the symbols of the nested read into the read's result list, mapped through `map`.
// Sets *taken when one was added. Returns kOk, or kNoMemory when one could not be appended.
Outcome TakeNestedResults(ReaderState& state, const PassMap& map, int32_t pass, bool* taken) {
    const ResultState& nested = NestedState().results;
    Outcome status = Outcome::kOk;
    for (int32_t i = 0; i < nested.count && state.results.count < state.frame.maxSymbols; ++i) {
        const SymbolResult& found = nested.entries[i];
        SymbolPlace place{};
        for (int32_t c = 0; c < 4; ++c)
            MapPoint(map, found.place.x[c], found.place.y[c], &place.x[c], &place.y[c]);
        place.angle = EdgeAngle(place.x[0], place.y[0], place.x[1], place.y[1]);
        place.pass = pass;
        if (OverlapsKnown(state.results, place)) continue;
        status = AppendPlaced(state, place, found.versionIndex, found.marginPercent,
                              ResultData(nested, found), found.dataLength, found.headerValue);
        if (status != Outcome::kOk) break;
        *taken = true;
    }
    ReleaseNestedResults();
    return status;
}

// A block of host memory for a pass image, freed when it goes out of scope.
class PassBlock {
public:
    explicit PassBlock(size_t bytes) {
        block_ = CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, bytes);
        if (block_) bytes_ = static_cast<uint8_t*>(CodeOneHostLock(block_));
    }
    PassBlock(const PassBlock&) = delete;
    PassBlock& operator=(const PassBlock&) = delete;
    ~PassBlock() {
        if (!block_) return;
        CodeOneHostUnlock(block_);
        CodeOneHostFree(block_);
    }
    uint8_t* bytes() const { return bytes_; }

private:
    CodeOneHostMemory block_ = nullptr;
    uint8_t* bytes_ = nullptr;
};

// ---- The thresholded scan -----------------------------------------------------------------

// The region thresholded block by block into a 1-bit image of the working image's size (set
// bits dark; outside the region light), then read.
Outcome ThresholdPass(ReaderState& state, bool inverted) {
    const BlockGrid& grid = Scratch().grid;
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
            GreySamples(ViewOf(state), Scratch().levels, y, x0, 1, n, Scratch().samples);
            for (int32_t i = 0; i < n; ++i) {
                const bool dark = inverted ? Scratch().samples[i] > t : Scratch().samples[i] < t;
                if (dark) row[(x0 + i) >> 3] |= static_cast<uint8_t>(0x80u >> ((x0 + i) & 7));
            }
        }
    }
    const PassImage image{bits, state.frame.imageWidth, state.frame.imageHeight, stride, 1, 0};
    const Outcome status = ReadPassImage(
        image, state.frame.regionLeft, state.frame.regionTop, state.frame.regionWidth,
        state.frame.regionHeight, state.frame.maxSymbols - state.results.count,
        std::max<int64_t>(kMinThresholdCandidates, int64_t{state.frame.regionWidth} *
                                                       state.frame.regionHeight /
                                                       kRegionPixelsPerThresholdCandidate));
    if (status == Outcome::kNoMemory) {
        ReleaseNestedResults();
        return status;
    }
    const PassMap identity{0, 0, 1, 0, 0, 1};
    const int32_t pass = CODEONE_PASS_THRESHOLD | (inverted ? CODEONE_PASS_INVERTED : 0);
    bool taken = false;
    return TakeNestedResults(state, identity, pass, &taken);
}

// Host memory that the windows of a read share: grown when a window needs more, freed when the
// windows are done, so that each window does not map and fault in pages of its own.
class WindowMemory {
public:
    WindowMemory() = default;
    WindowMemory(const WindowMemory&) = delete;
    WindowMemory& operator=(const WindowMemory&) = delete;
    ~WindowMemory() {
        for (Part& part : parts_)
            Release(part);
    }
    // `bytes` bytes of part k (0 to 2), or null.
    uint8_t* Get(int32_t k, size_t bytes) {
        Part& part = parts_[k];
        if (part.capacity >= bytes && part.bytes) return part.bytes;
        Release(part);
        part.block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, bytes);
        if (!part.block) return nullptr;
        part.bytes = static_cast<uint8_t*>(CodeOneHostLock(part.block));
        if (!part.bytes) {
            Release(part);
            return nullptr;
        }
        part.capacity = bytes;
        return part.bytes;
    }

private:
    struct Part {
        CodeOneHostMemory block = nullptr;
        uint8_t* bytes = nullptr;
        size_t capacity = 0;
    };
    static void Release(Part& part) {
        if (part.block) {
            if (part.bytes) CodeOneHostUnlock(part.block);
            CodeOneHostFree(part.block);
        }
        part = Part{};
    }
    Part parts_[3];
};

// ---- Windows ------------------------------------------------------------------------------

// A place where the lines of the passes met the run signature of a centre-pattern bar.
struct PassCandidate {
    int32_t x, y;   // the middle of the middle dark run
    int32_t run;    // its length along the line
    bool isColumn;  // found on a column (else a row)
    bool inverted;
};
inline constexpr int32_t kPassCandidateCapacity = 8192;
// The work of the windows grows with the region, not with what it holds: noise and stripes
// give bars without end, and each window is a scan of its own.
inline constexpr int32_t kMaxWindows = 40;                // windows of a read at most
inline constexpr int64_t kRegionPixelsPerWindow = 50000;  // a window more for so many pixels
inline constexpr int32_t kMinWindows = 8;
inline constexpr int64_t kWindowPixelBudget = 48ll << 20;  // window pixels of a read at most
inline constexpr int64_t kMinWindowPixelBudget = 20ll << 20;
inline constexpr int64_t kWindowPixelsPerRegionPixel = 8;
inline constexpr int64_t kSmallRegionPixels = 128 * 128;      // read whole when nothing was found
inline constexpr int64_t kInterleavedLinePixels = 640 * 640;  // candidate lines 5 pixels apart
inline constexpr int32_t kNoisyChange = 6;  // median change of level between neighbours
inline constexpr int64_t kMaxWindowPixels = 8ll << 20;

struct CandidateList {
    PassCandidate entries[kPassCandidateCapacity];
    int32_t count;
    // A full list keeps every other of its candidates and from then on every other new one
    // (every fourth once full again, and so on): what it holds stays spread over all the lines,
    // the columns (looked at after the rows) and the last rows too, instead of the first ones.
    int64_t seen;
    int64_t keepEvery;
};
thread_local CandidateList* candidateBlock = nullptr;  // had by RunPasses
CandidateList& Candidates() {
    return *candidateBlock;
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
void LineCandidates(const uint8_t* classes, int32_t count, bool inverted, bool isColumn,
                    int32_t fixed, int32_t start) {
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
        CandidateList& list = Candidates();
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
bool DarkAt(const ReaderState& state, const BlockGrid& grid, const GreyLevels& levels, int32_t x,
            int32_t y, bool inverted) {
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
int32_t DarkReach(const ReaderState& state, double x, double y, double dx, double dy, bool inverted,
                  int32_t limit) {
    const BlockGrid& grid = Scratch().grid;
    const GreyLevels& levels = Scratch().levels;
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
        if (DarkAt(state, grid, levels, x0 + (fx >> 16), y0 + (fy >> 16), inverted)) {
            reach = t;
            gap = 0;
        } else if (++gap > 1) {
            break;
        }
    }
    return reach;
}

struct Bar {
    double cx, cy;   // middle
    double degrees;  // direction of its length
    double length;
    double width;
    bool inverted;  // a light bar on a dark ground
    int32_t hits;   // candidates met on it
    double score;   // the order of the windows: length, less where the ground disagrees
};
inline constexpr int32_t kMeasuresPerBar = 3;
inline constexpr int32_t kMaxMeasuredBars = 512;

// The bar through a candidate: its direction is the one of the longest dark chord through the
// candidate's middle.
bool MeasureBar(const ReaderState& state, const PassCandidate& c, Bar* bar) {
    const int32_t limit =
        std::min(4000, std::max(state.frame.regionWidth, state.frame.regionHeight));
    auto chord = [&](double degrees, double x, double y, double* forward, double* backward) {
        const double dx = std::cos(degrees * kPi / 180.0), dy = -std::sin(degrees * kPi / 180.0);
        *forward = DarkReach(state, x, y, dx, dy, c.inverted, limit);
        *backward = DarkReach(state, x, y, -dx, -dy, c.inverted, limit);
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
    const double dx = std::cos(bestDegrees * kPi / 180.0),
                 dy = -std::sin(bestDegrees * kPi / 180.0);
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
    const double across = c.run * std::fabs(c.isColumn ? std::cos(bestDegrees * kPi / 180.0)
                                                       : std::sin(bestDegrees * kPi / 180.0));
    if (across >= 1 && bar->width > 1.5 * across) bar->width = across;
    return true;
}

// The candidates of the rows and columns `offset` + 10 k of the region (offset 0 to 9).
void FindCandidates(const ReaderState& state, bool inverted, int32_t offset) {
    Candidates().count = 0;
    Candidates().seen = 0;
    Candidates().keepEvery = 1;
    const BlockGrid& grid = Scratch().grid;
    uint8_t* classes = Scratch().samples;
    const int32_t width = std::min<int32_t>(state.frame.regionWidth, sizeof Scratch().samples);
    // Rows, every 10th.
    for (int32_t y = state.frame.regionTop + offset;
         y < state.frame.regionTop + state.frame.regionHeight; y += 10) {
        const int32_t r = (y - grid.top) / grid.size;
        bool any = false;
        for (int32_t c = 0; c < grid.columns && !any; ++c)
            any = grid.threshold[r * grid.columns + c] != kNoThreshold;
        if (!any) continue;
        GreySamples(ViewOf(state), Scratch().levels, y, state.frame.regionLeft, 1, width, classes);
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
        LineCandidates(classes, width, inverted, false, y, state.frame.regionLeft);
    }
    // Columns, every 10th: the region streamed row by row into a bit per column and row (rows
    // are read in order, not down each column), then each column tested as a line.
    const int32_t height = std::min<int32_t>(state.frame.regionHeight, sizeof Scratch().samples);
    // (The columns of a region wider than the samples hold, like its rows, are taken up to it.)
    const int32_t columns = std::min((width - offset + 9) / 10, kMaxSampledColumns);
    if (columns <= 0) return;
    const size_t columnBytes = static_cast<size_t>(height + 7) / 8;
    PassBlock bitsBlock(static_cast<size_t>(columns) * columnBytes);
    if (!bitsBlock.bytes()) return;  // no memory for it: the rows' candidates only
    uint8_t* bits = bitsBlock.bytes();
    uint8_t* levels = Scratch().samples;
    // The block column of each sampled column, once.
    uint16_t* blockOf = Scratch().columnBlocks;
    for (int32_t k = 0; k < columns; ++k)
        blockOf[k] = static_cast<uint16_t>((offset + 10 * k) / grid.size);
    for (int32_t i = 0; i < height; ++i) {
        const int32_t y = state.frame.regionTop + i;
        const uint8_t* thresholds = grid.threshold + ((y - grid.top) / grid.size) * grid.columns;
        GreySamples(ViewOf(state), Scratch().levels, y, state.frame.regionLeft + offset, 10,
                    columns, levels);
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
        LineCandidates(classes, height, inverted, true, x, state.frame.regionTop);
    }
}

struct BarList {
    Bar entries[kMaxMeasuredBars];
};
thread_local BarList bars;

// Reads a window around a bar: turned so that the bar runs along its rows, enlarged `scale`
// times, binarized against the local mean.
Outcome ReadWindow(ReaderState& state, const Bar& bar, bool inverted, double scale, int32_t pass,
                   WindowMemory& memory, int64_t* budget, int64_t* candidateBudget) {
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
        GreySamples(ViewOf(state), Scratch().levels, y, sx0, 1, sw,
                    source + static_cast<size_t>(y - sy0) * static_cast<size_t>(sw));
    }
    // Bilinear samples; beyond the region its nearest edge pixel, so that the region's edge
    // draws no line of its own.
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
    // Two thresholds in turn: the second only when the first gives no symbol.
    const int32_t block = static_cast<int32_t>(std::lround(2 * bar.width * scale));
    for (const LocalThreshold rule : {LocalThreshold::kRangeAndMean, LocalThreshold::kRange}) {
        BinarizeAgainstLocalRange(grey, binary, width, height, block, rule);
        const PassImage image{binary, width, height, width, 8, 0};
        // Symbols read before may show in the window again; they are not taken twice.
        const int64_t allowed = std::min(kWindowCandidates, *candidateBudget);
        if (allowed <= 0) break;
        const Outcome status = ReadPassImage(image, 0, 0, width, height, 4, allowed);
        *candidateBudget -= allowed - NestedState().scan.candidateBudget;
        if (status == Outcome::kNoMemory) {
            ReleaseNestedResults();
            return status;
        }
        bool read = false;
        const Outcome taken = TakeNestedResults(state, map, pass, &read);
        if (taken != Outcome::kOk) return taken;
        if (read) break;
    }
    return Outcome::kOk;
}

// ---- Fitted grids -------------------------------------------------------------------------

inline constexpr int32_t kMaxGridSeeds = 48;  // bars a read tries as seeds of a fitted grid
inline constexpr double kMinFixedAgreement = 0.82;

// The grey levels of the region's pixels in the rectangle [x0, x1) x [y0, y1) (image
// coordinates, cut to the region), in `memory`, as a patch of `inverted` polarity. Returns 0
// with an empty patch (levels null) when nothing of it lies in the region or it would take
// more than *budget pixels (which it takes from; no budget: null), kNoMemory when the memory cannot
// be had.
Outcome LoadGreyPatch(const ReaderState& state, WindowMemory& memory, double x0, double y0,
                      double x1, double y1, bool inverted, int64_t* budget, GreyPatch* patch) {
    *patch = GreyPatch{};
    const int32_t left =
        std::max<int32_t>(state.frame.regionLeft, static_cast<int32_t>(std::floor(x0)));
    const int32_t top =
        std::max<int32_t>(state.frame.regionTop, static_cast<int32_t>(std::floor(y0)));
    const int32_t right = std::min<int32_t>(state.frame.regionLeft + state.frame.regionWidth,
                                            static_cast<int32_t>(std::ceil(x1)));
    const int32_t bottom = std::min<int32_t>(state.frame.regionTop + state.frame.regionHeight,
                                             static_cast<int32_t>(std::ceil(y1)));
    if (right - left < 2 || bottom - top < 2) return Outcome::kOk;
    const int32_t width = right - left, height = bottom - top;
    const int64_t pixels = int64_t{width} * height;
    if (budget) {
        if (pixels > *budget) return Outcome::kOk;
        *budget -= pixels;
    }
    uint8_t* levels = memory.Get(0, static_cast<size_t>(pixels));
    if (!levels) return Outcome::kNoMemory;
    for (int32_t y = top; y < bottom; ++y) {
        GreySamples(ViewOf(state), Scratch().levels, y, left, 1, width,
                    levels + static_cast<size_t>(y - top) * static_cast<size_t>(width));
    }
    *patch = GreyPatch{levels, width, height, width, left, top, inverted};
    return Outcome::kOk;
}

// Samples a located grid, decodes it (state's buffers) and maps its outer corners into
// place->x, y and its angle; false when its fixed modules disagree, it does not decode or a
// corner maps to infinity.
bool DecodeGrid(ReaderState& state, const GreyPatch& patch, GridSymbol* grid, int32_t* margin,
                SymbolPlace* place) {
    SampleGridSymbol(patch, grid, &state.read.moduleMatrix);
    if (grid->fixedAgreement < kMinFixedAgreement) return false;
    state.locate.versionIndex = grid->versionIndex;
    MatrixCodewords(state.read.moduleMatrix, state.locate.versionIndex, state.read.codewordBuffer);
    std::memset(state.read.dataBuffer, 0, sizeof state.read.dataBuffer);
    if (DecodeSymbolData(state.read, grid->versionIndex, margin) != Outcome::kOk) return false;
    const VersionInfo& version = VersionTable[state.locate.versionIndex];
    const double u[4] = {0.0, static_cast<double>(version.moduleColumns),
                         static_cast<double>(version.moduleColumns), 0.0};
    const double v[4] = {0.0, 0.0, static_cast<double>(version.moduleRows),
                         static_cast<double>(version.moduleRows)};
    for (int32_t c = 0; c < 4; ++c) {
        if (!MapProjective(grid->map, u[c], v[c], &place->x[c], &place->y[c])) return false;
    }
    place->angle = EdgeAngle(place->x[0], place->y[0], place->x[1], place->y[1]);
    return true;
}

// Reads the symbol whose centre pattern may hold `bar` through a module grid fitted from it: a
// patch of grey levels around the bar, the grid's projective map located from it, sampled
// through it and decoded. Sets *read when a symbol was added (reported as read by `pass`).
Outcome ReadGrid(ReaderState& state, const Bar& bar, int32_t pass, WindowMemory& memory,
                 int64_t* budget, bool* read) {
    *read = false;
    // The symbol's middle lies within a few modules of its centre bars' middle, and its
    // corners within three quarters of a bar length from it, a slant making that more.
    const double reach = 1.0 * bar.length + 8 * bar.width;
    GreyPatch loaded;
    const Outcome loading =
        LoadGreyPatch(state, memory, bar.cx - reach, bar.cy - reach, bar.cx + reach + 1,
                      bar.cy + reach + 1, bar.inverted, budget, &loaded);
    if (loading != Outcome::kOk || !loaded.levels) return loading;
    // The bar as it was measured, then as a gap between bars of the other polarity (a bar of
    // the light rows of a pattern whose dark bars blurred together, or the other way round).
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        const bool inverted = attempt == 0 ? bar.inverted : !bar.inverted;
        if (inverted && !(state.frame.passes & CODEONE_PASS_INVERTED)) continue;
        const int32_t polarity = inverted ? CODEONE_PASS_INVERTED : 0;
        GreyPatch patch = loaded;
        patch.inverted = inverted;
        GridSeed seed{bar.cx + 0.5, bar.cy + 0.5, bar.degrees, bar.length, bar.width};
        seed.gap = attempt == 1;
        GridSymbol found[kMaxGridCandidates];
        const int32_t count = LocateGridSymbols(patch, seed, found);
        for (int32_t k = 0; k < count; ++k) {
            SymbolPlace place{};
            int32_t margin = 0;
            if (!DecodeGrid(state, patch, &found[k], &margin, &place)) continue;
            place.pass = (pass & ~CODEONE_PASS_INVERTED) | polarity;
            if (OverlapsKnown(state.results, place)) return Outcome::kOk;
            const Outcome status =
                AppendPlaced(state, place, state.locate.versionIndex, margin, state.read.dataBuffer,
                             state.read.dataLength, state.read.headerValue);
            if (status != Outcome::kOk) return status;
            *read = true;
            return Outcome::kOk;
        }
    }
    return Outcome::kOk;
}

// Grids fitted from the bars that no window read, longest first. Dark and light bars have
// seeds and pixel budgets (`budgets`: the dark bars', the light bars') of their own: on a noisy
// page the light bars of light on dark would otherwise take what the dark ones have without
// them.
Outcome GridPasses(ReaderState& state, int32_t barCount, int64_t* budgets) {
    WindowMemory memory;
    int32_t seeds[2] = {0, 0};
    int32_t tried[2 * kMaxGridSeeds];
    int32_t triedCount = 0;
    for (int32_t i = 0; i < barCount; ++i) {
        if (state.results.count >= state.frame.maxSymbols) break;
        if (seeds[0] >= kMaxGridSeeds && seeds[1] >= kMaxGridSeeds) break;
        const Bar& bar = bars.entries[i];
        if (seeds[bar.inverted] >= kMaxGridSeeds) continue;
        if (InsideKnown(state, bar.cx, bar.cy, 2.0 * bar.width)) continue;
        // A bar measured again from another of its candidates seeds the same grid.
        bool again = false;
        for (int32_t t = 0; t < triedCount && !again; ++t) {
            const Bar& other = bars.entries[tried[t]];
            double turn = std::fmod(std::fabs(other.degrees - bar.degrees), 180.0);
            turn = std::min(turn, 180.0 - turn);
            again =
                other.inverted == bar.inverted && turn <= 3.0 &&
                std::fabs(other.length - bar.length) <= 0.1 * bar.length &&
                std::hypot(other.cx - bar.cx, other.cy - bar.cy) <= std::max(3.0, 2.0 * bar.width);
        }
        if (again) continue;
        tried[triedCount++] = i;
        ++seeds[bar.inverted];
        bool read = false;
        double off = std::fmod(bar.degrees, 90.0);
        off = std::min(off, 90.0 - off);
        const bool turned = off > 3.0 && (state.frame.passes & CODEONE_PASS_ROTATED);
        const int32_t pass = CODEONE_PASS_PERSPECTIVE | (turned ? CODEONE_PASS_ROTATED : 0) |
                             (bar.inverted ? CODEONE_PASS_INVERTED : 0);
        const Outcome status = ReadGrid(state, bar, pass, memory, &budgets[bar.inverted], &read);
        if (status != Outcome::kOk) return status;
    }
    return Outcome::kOk;
}

// The windows: every candidate bar not inside a symbol read (dark bars, and light ones with
// `inverted`), measured, and read in a window when a turn or an enlargement brings it within
// the plain scan's reach.
Outcome WindowPasses(ReaderState& state, bool inverted, int32_t lineOffset, int64_t* budget,
                     int64_t* candidateBudget, int32_t* windows, int64_t* gridBudgets) {
    FindCandidates(state, inverted, lineOffset);
    const bool rotate = (state.frame.passes & CODEONE_PASS_ROTATED) != 0;
    const bool enlarge = (state.frame.passes & CODEONE_PASS_ENLARGED) != 0;
    const bool threshold = (state.frame.passes & CODEONE_PASS_THRESHOLD) != 0;
    // The bars of the candidates, longest first: the bars of a symbol's centre pattern and its
    // reference bars are the longest it has.
    int32_t barCount = 0;
    for (int32_t i = 0; i < Candidates().count; ++i) {
        const PassCandidate& c = Candidates().entries[i];
        if (InsideKnown(state, c.x, c.y, 2.0 * c.run)) continue;
        // A bar met by many candidates (stripes, a long rule) is measured a few times, from
        // different places, and then no more.
        int32_t* hits = nullptr;
        for (int32_t b = 0; b < barCount && !hits; ++b) {
            Bar& other = bars.entries[b];
            if (other.inverted != c.inverted) continue;
            const double ax = std::cos(other.degrees * kPi / 180.0);
            const double ay = -std::sin(other.degrees * kPi / 180.0);
            const double along = (c.x - other.cx) * ax + (c.y - other.cy) * ay;
            const double across = -(c.x - other.cx) * ay + (c.y - other.cy) * ax;
            if (std::fabs(along) <= other.length / 2 && std::fabs(across) <= other.width)
                hits = &other.hits;
        }
        if (hits && ++*hits > kMeasuresPerBar) continue;
        if (barCount >= kMaxMeasuredBars) break;
        Bar bar;
        if (!MeasureBar(state, c, &bar)) continue;
        bar.hits = 1;
        bar.inverted = c.inverted;
        bars.entries[barCount++] = bar;
    }
    // A bar whose polarity the ground around it contradicts (a light gap between dark bars
    // looks like a light bar) goes after the others of its length.
    for (int32_t b = 0; b < barCount; ++b) {
        Bar& bar = bars.entries[b];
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
            dark += DarkAt(state, Scratch().grid, Scratch().levels, x, y, false);
        }
        const bool groundDark = 2 * dark > inside;
        bar.score = bar.length * (groundDark == bar.inverted ? 1.0 : 0.6);
    }
    std::sort(bars.entries, bars.entries + barCount,
              [](const Bar& a, const Bar& b) { return a.score > b.score; });
    // A grid fitted from a bar reads most symbols for a fraction of a window's work: the
    // grids first, longest bars first, then the windows for what they could not read.
    if (state.frame.passes & CODEONE_PASS_PERSPECTIVE) {
        const Outcome status = GridPasses(state, barCount, gridBudgets);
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
        const Bar& bar = bars.entries[i];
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
        const Outcome status =
            ReadWindow(state, bar, bar.inverted, scale, pass, memory, budget, candidateBudget);
        if (status != Outcome::kOk) return status;
    }
    return Outcome::kOk;
}

// A small region where nothing was read: bars of modules of 2 pixels blur into each other and
// may measure as none, so the whole region is read turned by every 15 degrees (the plain scan
// reaches the 7.5 on either side) and enlarged three times, in both polarities when light on
// dark is chosen. A region of 128 x 128 pixels costs a dozen windows of a third of a million
// pixels.
Outcome SmallRegionWindows(ReaderState& state, bool inverted, int64_t* budget,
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
            const Outcome status = ReadWindow(state, whole, whole.inverted, 3.0, pass, memory,
                                              budget, candidateBudget);
            if (status != Outcome::kOk) return status;
        }
    }
    return Outcome::kOk;
}

}  // namespace

void MapPoint(const PassMap& map, double u, double v, double* x, double* y) {
    *x = map.ox + map.ux * u + map.vx * v;
    *y = map.oy + map.uy * u + map.vy * v;
}

PassMap WindowMap(double cx, double cy, int32_t width, int32_t height, double degrees,
                  double scale) {
    const double c = std::cos(degrees * kPi / 180.0), s = std::sin(degrees * kPi / 180.0);
    PassMap map;
    // u runs along (c, -s) in image coordinates (counter-clockwise as seen), v along (s, c).
    map.ux = c / scale;
    map.uy = -s / scale;
    map.vx = s / scale;
    map.vy = c / scale;
    const double hu = width / 2.0, hv = height / 2.0;
    map.ox = cx + 0.5 - (map.ux * hu + map.vx * hv);  // (cx, cy): a pixel's middle
    map.oy = cy + 0.5 - (map.uy * hu + map.vy * hv);
    return map;
}

void BinarizeAgainstLocalRange(const uint8_t* grey, uint8_t* out, int32_t width, int32_t height,
                               int32_t block, LocalThreshold rule) {
    block = std::max({block, 4, (width + kBlockGridSide - 1) / kBlockGridSide,
                      (height + kBlockGridSide - 1) / kBlockGridSide});
    const int32_t columns = (width + block - 1) / block, rows = (height + block - 1) / block;
    // Called on its own (not from a read, which has the blocks first), it has them here.
    if (!scratchBlock && !(scratchBlock = ThreadBlock<PassScratch>())) return;
    uint8_t* low = Scratch().windowLow;
    uint8_t* high = Scratch().windowHigh;
    uint32_t* sum = Scratch().windowSum;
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
    uint8_t* threshold = Scratch().windowThreshold;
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

namespace {

// The plain scan again with dark and light exchanged (no copy: references swapped, classes
// rebuilt), its symbols reported as read light on dark.
Outcome InvertedScan(ReaderState& state) {
    state.frame.currentPass = CODEONE_PASS_INVERTED;
    const int32_t erase = state.image.eraseValue;
    ExchangeDarkAndLight(state);
    StartPlainScanSteps(state.locate, state.frame.regionWidth, state.frame.regionHeight,
                        state.frame.scanStep);
    const Outcome s = ScanImage(state);
    ExchangeDarkAndLight(state);
    state.image.eraseValue = erase;
    state.frame.currentPass = 0;
    SelectPixelFormat(state);
    return s;
}

// Whether the region's levels change from pixel to pixel as noise makes them: the median
// change between neighbours along rows sampled over the region is kNoisyChange or more. On a
// clean page it is 0 (most pixels lie inside flat areas), under noise of deviation s about s.
bool RegionIsNoisy(const ReaderState& state) {
    uint32_t histogram[256] = {};
    uint64_t total = 0;
    const int32_t rowStep = std::max(1, state.frame.regionHeight / 64);
    const int32_t width =
        std::min<int32_t>(state.frame.regionWidth, static_cast<int32_t>(sizeof Scratch().samples));
    if (width < 2) return false;
    uint8_t* levels = Scratch().samples;
    for (int32_t y = state.frame.regionTop + rowStep / 2;
         y < state.frame.regionTop + state.frame.regionHeight; y += rowStep) {
        GreySamples(ViewOf(state), Scratch().levels, y, state.frame.regionLeft, 1, width, levels);
        for (int32_t i = 1; i < width; ++i)
            ++histogram[std::abs(int32_t{levels[i]} - int32_t{levels[i - 1]})];
        total += static_cast<uint64_t>(width - 1);
    }
    uint64_t below = 0;
    for (int32_t d = 0; d < kNoisyChange; ++d)
        below += histogram[d];
    return 2 * below <= total;
}

// The grids and windows of the candidate lines `lineOffset` + 10 k once more, with window and
// grid pixel budgets of `pixelBudget` and a window count and candidate budget of their own.
Outcome WindowPassesOfTheirOwn(ReaderState& state, bool inverted, int32_t lineOffset,
                               int64_t pixelBudget) {
    int64_t budget = pixelBudget;
    int64_t gridBudgets[2] = {pixelBudget, pixelBudget};
    int32_t windows = 0;
    int64_t candidateBudget = kAllWindowCandidates;
    return WindowPasses(state, inverted, lineOffset, &budget, &candidateBudget, &windows,
                        gridBudgets);
}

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
bool ShowsSymbolTones(const ReaderState& state) {
    const BlockGrid& grid = Scratch().grid;
    constexpr int32_t kRun = static_cast<int32_t>(sizeof Scratch().samples);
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
                    GreySamples(ViewOf(state), Scratch().levels, y, x, 2, n, Scratch().samples);
                    for (int32_t i = 0; i < n; ++i) {
                        dark += Scratch().samples[i] < t;
                        light += Scratch().samples[i] > t;
                    }
                }
            }
            if (dark >= kMinSymbolTones && light >= kMinSymbolTones) return true;
        }
    }
    return false;
}

// The passes on grey levels: the thresholded scan, the grids and windows around bars, the
// small region. Returns kOk or kNoMemory.
Outcome GreyPasses(ReaderState& state, bool inverted) {
    BuildGreyLevels(ViewOf(state), &Scratch().levels);
    MeasureBlocks(state, Scratch().grid);
    if (Scratch().grid.contrasted == 0 || !ShowsSymbolTones(state)) return Outcome::kOk;

    // Uneven light and low contrast: the region thresholded block by block.
    if ((state.frame.passes & CODEONE_PASS_THRESHOLD) && Scratch().grid.uneven) {
        for (int32_t k = 0; k < (inverted ? 2 : 1); ++k) {
            const Outcome s = ThresholdPass(state, k == 1);
            if (s == Outcome::kNoMemory) return s;
            if (state.results.count >= state.frame.maxSymbols) return Outcome::kOk;
        }
    }

    // Any angle, small modules and a slant: grids fitted from the bars the scan could not
    // follow, then windows around them.
    const int64_t regionPixels = int64_t{state.frame.regionWidth} * state.frame.regionHeight;
    const int64_t pixelBudget = std::clamp(kWindowPixelsPerRegionPixel * regionPixels,
                                           kMinWindowPixelBudget, kWindowPixelBudget);
    int64_t budget = pixelBudget;
    int64_t gridBudgets[2] = {budget, budget};  // dark bars' and light bars'
    int32_t windows = 0;
    int64_t candidateBudget = kAllWindowCandidates;
    Outcome s = WindowPasses(state, inverted, 5, &budget, &candidateBudget, &windows, gridBudgets);
    if (s != Outcome::kOk) return s;
    // Lines 10 pixels apart cross a symbol of modules of 2 or 3 pixels a few times only, and
    // where its blurred bars merge none may show the centre pattern's runs. In a region small
    // enough, the lines halfway between are searched too, with budgets of their own, so that
    // what the first lines found is read as before.
    if (regionPixels <= kInterleavedLinePixels && state.results.count < state.frame.maxSymbols) {
        s = WindowPassesOfTheirOwn(state, inverted, 0, pixelBudget);
        if (s != Outcome::kOk) return s;
    }
    s = SmallRegionWindows(state, inverted, &budget, &candidateBudget);
    if (s != Outcome::kOk || state.results.count > 0 || !RegionIsNoisy(state)) return s;
    // The noise of a dim photo breaks the runs of every line and the edges of every module:
    // a noisy region where nothing was read is looked at once more through levels smoothed
    // over 3 x 3 pixels, with budgets of its own.
    Scratch().levels.smooth = 1;
    MeasureBlocks(state, Scratch().grid);
    if (Scratch().grid.contrasted > 0) s = WindowPassesOfTheirOwn(state, inverted, 5, pixelBudget);
    Scratch().levels.smooth = 0;
    MeasureBlocks(state, Scratch().grid);
    return s;
}

// A symbol a scan read (the plain one or that of a pass image) with some correction may be
// seen at a slant, where its corners (those of a parallelogram) can be a module off: its grid
// is fitted from its first long bar, placed by those corners, and when the grid reads the same
// data its corners replace them.
void RefineSlantedCorners(ReaderState& state) {
    if (!(state.frame.passes & CODEONE_PASS_PERSPECTIVE) ||
        state.frame.resultForm != CODEONE_RESULT_FORM_GEOMETRY ||
        state.frame.extendedOptions != 1) {
        return;
    }
    const int32_t count = state.results.count;
    bool any = false;
    for (int32_t i = 0; i < count && !any; ++i) {
        const SymbolResult& entry = state.results.entries[i];
        any = !(entry.place.pass & CODEONE_PASS_PERSPECTIVE) && entry.marginPercent < 100;
    }
    if (!any) return;
    BuildGreyLevels(ViewOf(state), &Scratch().levels);
    WindowMemory memory;
    for (int32_t i = 0; i < count; ++i) {
        const SymbolResult& known = state.results.entries[i];
        if ((known.place.pass & CODEONE_PASS_PERSPECTIVE) || known.marginPercent >= 100) continue;
        const SymbolPlace& p = known.place;
        const VersionInfo& version = VersionTable[known.versionIndex];
        // The first long bar's middle line, between the left and the right side.
        const double t = (CentreBarRow(version, 0) + 0.5) / version.moduleRows;
        const double lx = p.x[0] + t * (p.x[3] - p.x[0]), ly = p.y[0] + t * (p.y[3] - p.y[0]);
        const double rx = p.x[1] + t * (p.x[2] - p.x[1]), ry = p.y[1] + t * (p.y[2] - p.y[1]);
        const double length = std::hypot(rx - lx, ry - ly);
        const double module = length / version.moduleColumns;
        if (!(module > 0.5)) continue;
        const PlaceBounds b = BoundsOf(p);
        const double margin = 4 * module;
        GreyPatch patch;
        if (LoadGreyPatch(state, memory, b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin,
                          (p.pass & CODEONE_PASS_INVERTED) != 0, nullptr, &patch) != Outcome::kOk) {
            return;
        }
        if (!patch.levels) continue;
        const GridSeed seed{(lx + rx) / 2, (ly + ry) / 2,
                            std::atan2(-(ry - ly), rx - lx) * 180.0 / kPi, length, module};
        GridSymbol found[kMaxGridCandidates];
        const int32_t located = LocateGridSymbols(patch, seed, found);
        for (int32_t k = 0; k < located; ++k) {
            if (found[k].versionIndex != known.versionIndex) continue;
            SymbolPlace place = p;
            int32_t margin = 0;
            if (!DecodeGrid(state, patch, &found[k], &margin, &place)) continue;
            if (state.read.dataLength != known.dataLength ||
                DataHash(state.read.dataBuffer, state.read.dataLength) != known.dataHash) {
                continue;
            }
            ReplaceResultPlace(state.results, i, place);
            break;
        }
    }
}

Outcome RunChosenPasses(ReaderState& state, Outcome status) {
    if (state.frame.passes == 0 || status == Outcome::kNoMemory) return status;
    if (state.results.count >= state.frame.maxSymbols) return status;
    auto finish = [&](Outcome s) -> Outcome {
        if (s == Outcome::kNoMemory) return s;
        return state.results.count > 0 ? Outcome::kOk : Outcome::kNotFound;
    };
    const bool inverted = (state.frame.passes & CODEONE_PASS_INVERTED) != 0;
    // Light on dark: the plain scan with dark and light exchanged. The fitted grids follow
    // light bars as well as dark ones; with them it is left for a read where they found none.
    const bool grids = (state.frame.passes & CODEONE_PASS_PERSPECTIVE) != 0;
    if (inverted && !grids) {
        const Outcome s = InvertedScan(state);
        if (s == Outcome::kNoMemory) return s;
        if (state.results.count >= state.frame.maxSymbols) return finish(s);
    }
    if (state.frame.passes & (CODEONE_PASS_THRESHOLD | CODEONE_PASS_ROTATED |
                              CODEONE_PASS_ENLARGED | CODEONE_PASS_PERSPECTIVE)) {
        const Outcome s = GreyPasses(state, inverted);
        if (s != Outcome::kOk) return s;
        if (state.results.count >= state.frame.maxSymbols) return finish(s);
    }
    if (inverted && grids && state.results.count == 0) return finish(InvertedScan(state));
    return finish(Outcome::kOk);
}

// Has this thread's blocks of the passes and of the fitted grids, made on its first read
// with passes.
bool HavePassBlocks() {
    struct NestedTag;
    scratchBlock = ThreadBlock<PassScratch>();
    nestedBlock = ThreadBlock<ReaderState, NestedTag>();
    candidateBlock = ThreadBlock<CandidateList>();
    return scratchBlock && nestedBlock && candidateBlock && HaveGridBlocks();
}

}  // namespace

Outcome RunPasses(ReaderState& state, Outcome status) {
    if (state.frame.passes == 0) return status;
    if (!HavePassBlocks()) return Outcome::kNoMemory;
    Scratch().followBudget =
        FollowSteps(kMinPassFollowSteps, kFollowStepsPerRegionPixel,
                    int64_t{state.frame.regionWidth} * state.frame.regionHeight);
    const Outcome s = RunChosenPasses(state, status);
    FreeResults(NestedState().results);
    if (s != Outcome::kNoMemory) RefineSlantedCorners(state);
    return s;
}
