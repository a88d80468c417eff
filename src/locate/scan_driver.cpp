#include "locate/scan_driver.h"

#include <codeone/codeone.h>

#include <cmath>
#include <cstdlib>

#include "api/frame.h"
#include "image/pixels.h"
#include "image/scan.h"
#include "locate/edge_walkers.h"
#include "locate/finder.h"
#include "locate/geometry.h"
#include "locate/trace.h"
#include "read/decode.h"
#include "read/erasure.h"
#include "read/sampling.h"

namespace {

// Distance between two tracked end points, truncated to whole pixels.
int32_t Extent(TracePoint a, TracePoint b) {
    double dx = std::abs(static_cast<double>(a.x) - static_cast<double>(b.x));
    double dy = std::abs(static_cast<double>(a.y) - static_cast<double>(b.y));
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

// Samples, decodes, reports and erases the symbol the finder analysis has just located.
int32_t ReadLocatedSymbol(ReaderState& state) {
    int32_t margin = 0;
    SampleModules(state);
    int32_t status = DecodeSymbolData(state, &margin);
    if (status == CODEONE_STATUS_OK) {
        ComputeBoundingBox(state);
        status = AppendResult(state, CODEONE_STATUS_OK, state.versionIndex, margin,
                              state.dataBuffer, state.dataLength, state.boxLeft, state.boxTop,
                              state.boxWidth, state.boxHeight, state.headerValue);
    }
    // Erased whether or not it read, so that it is not located again.
    EraseSymbol(state);
    return status;
}

// First byte, pixel count and image x of position 0 of the region's part of row y. Row scans
// start on a byte's first pixel, so packed formats begin at the byte holding regionLeft.
struct RowStart {
    const uint8_t* first;
    int32_t count;
    int32_t x0;
};

RowStart RegionRow(const ReaderState& state, int32_t y) {
    const uint8_t* row = state.imageBits + static_cast<ptrdiff_t>(y) * state.imageStride;
    const int32_t left = state.regionLeft;
    switch (state.bitsPerPixel) {
        case 1:
            return {row + left / 8, state.regionWidth + left % 8, left & ~7};
        case 4:
            return {row + left / 2, state.regionWidth + left % 2, left & ~1};
        case 8:
            return {row + left, state.regionWidth, left};
        default:
            return {row + static_cast<ptrdiff_t>(3) * left, state.regionWidth, left};
    }
}

}  // namespace

CandidateRuns RunsAt(const int32_t* list, int32_t i) {
    return {list[i + 1] - list[i], list[i + 2] - list[i + 1], list[i + 3] - list[i + 2],
            list[i + 4] - list[i + 3], list[i + 5] - list[i + 4]};
}

namespace {

bool MatchesBar(const CandidateRuns& runs) {
    if (runs.r3 < 3) return false;
    const int32_t m = CodeOneHostMulDiv(runs.r3, 2, 10);
    return runs.r1 + m >= runs.r3 && std::abs(runs.r3 - runs.r2) <= m &&
           std::abs(runs.r3 - runs.r4) <= m && runs.r5 + m >= runs.r3;
}

}  // namespace

bool IsCandidate(const CandidateRuns& runs) {
    if (MatchesBar(runs)) return true;
    // Dark gain: a print or a rendering that darkens every pixel a module touches (PostScript
    // fills so) makes each dark run up to a pixel longer and each light run shorter, which at
    // three or four pixels a module puts a bar of 4 between gaps of 2 and 3. Such a line is
    // tested again with that pixel given back, when the two light runs agree with each other.
    if (std::abs(runs.r2 - runs.r4) > CodeOneHostMulDiv(runs.r3, 2, 10)) return false;
    return MatchesBar({runs.r1 - 1, runs.r2 + 1, runs.r3 - 1, runs.r4 + 1, runs.r5 - 1});
}

int32_t TestCandidates(ReaderState& state, const int32_t* list, int32_t n, int32_t isColumn,
                       int32_t x0, int32_t y0) {
    int32_t status = CODEONE_STATUS_NOT_FOUND;
    // r5 must end at a run start of the line (entry i + 5 before the closing entries), so a
    // line needs at least 11 entries to be tested.
    for (int32_t i = 1; i < n - 9; i += 2) {
        const CandidateRuns runs = RunsAt(list, i);
        if (!IsCandidate(runs)) continue;
        const int32_t r3 = runs.r3;
        const TracePoint p =
            isColumn ? TracePoint{x0, y0 + list[i + 2]} : TracePoint{x0 + list[i + 2], y0};

        const TracePoint up = TrackEdgeUp(state, p.x, p.y, r3, 1);
        const TracePoint down = TrackEdgeDown(state, p.x, p.y, r3, 1);
        const TracePoint left = TrackEdgeLeft(state, p.x, p.y, r3, 1);
        const TracePoint right = TrackEdgeRight(state, p.x, p.y, r3, 1);
        const int32_t vertical = Extent(up, down);
        const int32_t horizontal = Extent(left, right);

        // Cross the bar at right angles to its longer extent and measure its thickness.
        int32_t length, count;
        if (horizontal > vertical) {
            state.orientation = 2;
            length = horizontal;
            count = TraceLine(state, p.x, p.y, p.x, p.y + 2 * r3, state.traceList,
                              kTraceListCapacity, nullptr);
        } else {
            state.orientation = 1;
            length = vertical;
            count = TraceLine(state, p.x, p.y, p.x + 2 * r3, p.y, state.traceList,
                              kTraceListCapacity, nullptr);
        }
        if (count == 0) continue;
        const int32_t width = state.traceList[2] - state.traceList[1];
        if (width == 0) continue;
        if (length < 9 * width) continue;  // too short for a centre bar

        status =
            state.orientation == 2
                ? AnalyseHorizontalFinder(state, left.x, left.y, right.x, right.y, p.x, p.y, width)
                : AnalyseVerticalFinder(state, up.x, up.y, down.x, down.y, p.x, p.y, width);
        if (status == CODEONE_STATUS_OK) return ReadLocatedSymbol(state);
    }
    return status;
}

int32_t ScanColumns(ReaderState& state) {
    if (state.resultCount >= state.maxSymbols) return CODEONE_STATUS_OK;
    int32_t status = CODEONE_STATUS_OK;
    const uint8_t* top =
        state.imageBits + static_cast<ptrdiff_t>(state.regionTop) * state.imageStride;
    const int32_t end = state.regionLeft + state.regionWidth;
    for (int32_t x = state.regionLeft; x < end;) {
        const uint8_t* first = top + (static_cast<ptrdiff_t>(x) * state.bitsPerPixel) / 8;
        const int32_t n =
            ScanColumn(state, first, state.sampleList, kSampleListCapacity, state.imageStride,
                       state.regionHeight, x, state.bitsPerPixel, state.zeroIsDark, state.bitOrder);
        if (state.searchMask & CODEONE_SEARCH_FINDERS) {
            status = TestCandidates(state, state.sampleList, n, 1, x, state.regionTop);
            // After a read symbol the same column is scanned again: it may cross another.
            if (status != CODEONE_STATUS_OK) x += state.scanStep;
        } else {
            x += state.scanStep;
        }
        if (state.resultCount >= state.maxSymbols) break;
    }
    return status == CODEONE_STATUS_NOT_FOUND ? CODEONE_STATUS_OK : status;
}

int32_t ScanRows(ReaderState& state) {
    if (state.resultCount >= state.maxSymbols) return CODEONE_STATUS_OK;
    int32_t status = CODEONE_STATUS_OK;
    const int32_t end = state.regionTop + state.regionHeight;
    for (int32_t y = state.regionTop; y < end;) {
        const RowStart row = RegionRow(state, y);
        const int32_t n = ScanRow(state, row.first, state.sampleList, kSampleListCapacity,
                                  row.count, state.bitsPerPixel, state.zeroIsDark, state.bitOrder);
        if (state.searchMask & CODEONE_SEARCH_FINDERS) {
            status = TestCandidates(state, state.sampleList, n, 0, row.x0, y);
            if (status != CODEONE_STATUS_OK) y += state.scanStep;
        } else {
            y += state.scanStep;
        }
        if (state.resultCount >= state.maxSymbols) break;
    }
    return status == CODEONE_STATUS_NOT_FOUND ? CODEONE_STATUS_OK : status;
}

int32_t ScanImage(ReaderState& state) {
    state.resultCount = 0;
    // The working image is final now (copy made, bottom-up rows turned): point the pixel
    // reader and its row cache at it.
    SelectPixelReader(state);
    int32_t status = ScanColumns(state);
    if (status != CODEONE_STATUS_OK) return status;
    status = ScanRows(state);
    if (status != CODEONE_STATUS_OK) return status;
    return state.resultCount == 0 ? CODEONE_STATUS_NOT_FOUND : CODEONE_STATUS_OK;
}
