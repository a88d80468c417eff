#include "passes/passes.h"

#include <codeone/codeone.h>

#include <algorithm>

#include "image/grey.h"
#include "image/palette.h"
#include "image/pixel_format.h"
#include "locate/edge_walkers.h"
#include "locate/follow_steps.h"
#include "passes/blocks.h"
#include "passes/grids.h"
#include "passes/pass_images.h"
#include "passes/windows.h"
#include "scan/result_list.h"
#include "scan/scan_driver.h"

namespace {

inline constexpr int64_t kWindowPixelBudget = 48ll << 20;  // window pixels of a read at most
inline constexpr int64_t kMinWindowPixelBudget = 20ll << 20;
inline constexpr int64_t kWindowPixelsPerRegionPixel = 8;
// The window pixels and candidates of a region of a dense pattern (its plain scan ran out of
// tracker lines), where every line makes bars and candidates.
inline constexpr int64_t kDenseWindowPixelBudget = 4ll << 20;
inline constexpr int64_t kDenseWindowCandidates = 1000;
inline constexpr int64_t kInterleavedLinePixels = 640 * 640;  // candidate lines 5 pixels apart
// The edge followers' steps in the scans of pass images: a read's passes take at most so many
// and so many more per region pixel.
inline constexpr int64_t kMinPassFollowSteps = 8ll << 20;
inline constexpr int64_t kFollowStepsPerRegionPixel = 8;

// The plain scan again with dark and light exchanged (no copy: references swapped, classes
// rebuilt), its symbols reported as read light on dark.
Outcome InvertedScan(ReaderState& state) {
    state.frame.currentPass = CODEONE_PASS_INVERTED;
    const int32_t erase = state.image.eraseValue;
    const bool dense = state.locate.tracksRanOut;
    ExchangeDarkAndLight(state);
    StartPlainScanSteps(state.locate, state.frame.regionWidth, state.frame.regionHeight,
                        state.frame.scanStep);
    if (dense) {
        state.locate.followBudget = kDenseScanFollowSteps;
        state.locate.trackBudget = kDenseScanTrackLines;
        state.locate.tracksRanOut = true;
    }
    const Outcome s = ScanImage(state);
    ExchangeDarkAndLight(state);
    state.image.eraseValue = erase;
    state.frame.currentPass = 0;
    SelectPixelFormat(state);
    return s;
}

// The passes on grey levels: the thresholded scan, the grids and windows around bars, the
// small region. Returns kOk or kNoMemory.
Outcome GreyPasses(ReaderState& state, PassState& work, bool inverted) {
    BuildGreyLevels(ViewOf(state), &work.levels);
    MeasureBlocks(state, work, work.grid);
    if (work.grid.contrasted == 0 || !ShowsSymbolTones(state, work)) return Outcome::kOk;

    // Uneven light and low contrast: the region thresholded block by block.
    if ((state.frame.passes & CODEONE_PASS_THRESHOLD) && work.grid.uneven) {
        for (int32_t k = 0; k < (inverted ? 2 : 1); ++k) {
            const Outcome s = ThresholdPass(state, work, k == 1);
            if (s == Outcome::kNoMemory) return s;
            if (state.results.count >= state.frame.maxSymbols) return Outcome::kOk;
        }
    }

    // Any angle, small modules and a slant: grids fitted from the bars the scan could not
    // follow, then windows around them.
    const int64_t regionPixels = int64_t{state.frame.regionWidth} * state.frame.regionHeight;
    const int64_t pixelBudget = work.dense ? kDenseWindowPixelBudget
                                           : std::clamp(kWindowPixelsPerRegionPixel * regionPixels,
                                                        kMinWindowPixelBudget, kWindowPixelBudget);
    int64_t budget = pixelBudget;
    int64_t gridBudgets[2] = {budget, budget};  // dark bars' and light bars'
    int32_t windows = 0;
    int64_t candidateBudget = work.dense ? kDenseWindowCandidates : kAllWindowCandidates;
    Outcome s =
        WindowPasses(state, work, inverted, 5, &budget, &candidateBudget, &windows, gridBudgets);
    if (s != Outcome::kOk) return s;
    // Lines 10 pixels apart cross a symbol of modules of 2 or 3 pixels a few times only, and
    // where its blurred bars merge none may show the centre pattern's runs. In a region small
    // enough, the lines halfway between are searched too, with budgets of their own, so that
    // what the first lines found is read as before.
    if (regionPixels <= kInterleavedLinePixels && state.results.count < state.frame.maxSymbols) {
        s = WindowPassesOfTheirOwn(state, work, inverted, 0, pixelBudget);
        if (s != Outcome::kOk) return s;
    }
    s = SmallRegionWindows(state, work, inverted, &budget, &candidateBudget);
    if (s != Outcome::kOk || state.results.count > 0 || !RegionIsNoisy(state, work)) return s;
    // The noise of a dim photo breaks the runs of every line and the edges of every module:
    // a noisy region where nothing was read is looked at once more through levels smoothed
    // over 3 x 3 pixels, with budgets of its own.
    work.levels.smooth = 1;
    MeasureBlocks(state, work, work.grid);
    if (work.grid.contrasted > 0) s = WindowPassesOfTheirOwn(state, work, inverted, 5, pixelBudget);
    work.levels.smooth = 0;
    MeasureBlocks(state, work, work.grid);
    return s;
}

Outcome RunChosenPasses(ReaderState& state, PassState& work, Outcome status) {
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
        const Outcome s = GreyPasses(state, work, inverted);
        if (s != Outcome::kOk) return s;
        if (state.results.count >= state.frame.maxSymbols) return finish(s);
    }
    if (inverted && grids && state.results.count == 0) return finish(InvertedScan(state));
    return finish(Outcome::kOk);
}

}  // namespace

Outcome RunPasses(ReaderState& state, PassState* work, Outcome status) {
    if (state.frame.passes == 0) return status;
    if (!work || !work->nested) return Outcome::kNoMemory;
    work->followBudget = FollowSteps(kMinPassFollowSteps, kFollowStepsPerRegionPixel,
                                     int64_t{state.frame.regionWidth} * state.frame.regionHeight);
    work->trackBudget = INT64_MAX;
    work->dense = state.locate.tracksRanOut;
    if (work->dense) {
        work->followBudget = std::min(work->followBudget, kDensePassFollowSteps);
        work->trackBudget = kDensePassTrackLines;
    }
    const Outcome s = RunChosenPasses(state, *work, status);
    FreeResults(work->nested->results);
    if (s != Outcome::kNoMemory) RefineCorrectedReads(state, *work);
    return s;
}
