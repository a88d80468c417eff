#include "passes/grids.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/grey.h"
#include "locate/geometry.h"
#include "passes/grid_reader.h"
#include "passes/pass_images.h"
#include "read/decode.h"
#include "read/reed_solomon.h"
#include "scan/result_list.h"
#include "symbol/fixed_pattern.h"
#include "symbol/module_matrix.h"
#include "symbol/version_table.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
inline constexpr int32_t kMaxGridSeeds = 48;  // bars a read tries as seeds of a fitted grid
inline constexpr double kMinFixedAgreement = 0.82;

// The grey levels of the region's pixels in the rectangle [x0, x1) x [y0, y1) (image
// coordinates, cut to the region), in `memory`, as a patch of `inverted` polarity. Returns 0
// with an empty patch (levels null) when nothing of it lies in the region or it would take
// more than *budget pixels (which it takes from; no budget: null), kNoMemory when the memory cannot
// be had.
Outcome LoadGreyPatch(const ReaderState& state, PassState& work, WindowMemory& memory, double x0,
                      double y0, double x1, double y1, bool inverted, int64_t* budget,
                      GreyPatch* patch) {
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
        GreySamples(ViewOf(state), work.levels, y, left, 1, width,
                    levels + static_cast<size_t>(y - top) * static_cast<size_t>(width));
    }
    *patch = GreyPatch{levels, width, height, width, left, top, inverted};
    return Outcome::kOk;
}

// Erasures keep this many check codewords of each block back, to tell a wrong correction.
inline constexpr int32_t kErasureSpare = 4;

// Decodes the codewords sampled from the grid (state.read's buffer); when they do not correct,
// again with the codewords of the least margins in each block taken as erasures: a half, three
// quarters, then all of what its checks allow.
bool DecodeGridCodewords(ReaderState& state, const PassState& work, int32_t versionIndex,
                         int32_t* margin) {
    uint8_t received[kCodewordBufferSize];
    std::memcpy(received, state.read.codewordBuffer, sizeof received);
    if (DecodeSymbolData(state.read, versionIndex, margin) == Outcome::kOk) return true;
    if (state.read.readFailure != Outcome::kCorrectionFailed) return false;
    const VersionInfo& version = VersionTable[versionIndex];
    const RsBlockInfo& info = RsBlockTable[version.rsConfig - 1];
    const int32_t n = info.dataPerBlock + info.eccPerBlock;
    const int32_t checks = info.eccPerBlock - kErasureSpare;
    float least[kCodewordBufferSize];
    MatrixCodewordLeast(work.gridFit.moduleMargin, version.moduleColumns, version.moduleRows,
                        versionIndex, least);
    // Each block's positions, least margin first.
    int16_t order[kMaxBlockLength];
    uint8_t erased[kCodewordBufferSize];
    for (const int32_t share : {checks / 2, checks * 3 / 4, checks}) {
        std::memset(erased, 0, sizeof erased);
        for (int32_t b = 0; b < info.blocks; ++b) {
            for (int32_t k = 0; k < n; ++k)
                order[k] = static_cast<int16_t>(k);
            std::partial_sort(order, order + share, order + n, [&](int16_t x, int16_t y) {
                return least[x * info.blocks + b] < least[y * info.blocks + b];
            });
            for (int32_t i = 0; i < share; ++i)
                erased[order[i] * info.blocks + b] = 1;
        }
        std::memcpy(state.read.codewordBuffer, received, sizeof received);
        if (DecodeSymbolData(state.read, versionIndex, margin, erased, kErasureSpare) ==
            Outcome::kOk) {
            return true;
        }
    }
    return false;
}

// Samples a located grid, decodes it (state's buffers) and maps its outer corners into
// place->x, y and its angle; false when its fixed modules disagree, it does not decode or a
// corner maps to infinity. Modules whose codewords do not correct are decided again the other
// ways of the grid reader (not those of a grid whose fixed modules disagree as first decided).
bool DecodeGrid(ReaderState& state, PassState& work, const GreyPatch& patch, GridSymbol* grid,
                int32_t* margin, SymbolPlace* place) {
    bool decoded = false;
    for (int32_t look = 0; look < kGridLooks && !decoded; ++look) {
        SampleGridSymbol(work.gridFit, patch, grid, &state.read.moduleMatrix, look);
        if (grid->fixedAgreement < kMinFixedAgreement) {
            if (look == 0) return false;
            continue;
        }
        state.locate.versionIndex = grid->versionIndex;
        MatrixCodewords(state.read.moduleMatrix, state.locate.versionIndex,
                        state.read.codewordBuffer);
        std::memset(state.read.dataBuffer, 0, sizeof state.read.dataBuffer);
        decoded = DecodeGridCodewords(state, work, grid->versionIndex, margin);
    }
    if (!decoded) return false;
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
Outcome ReadGrid(ReaderState& state, PassState& work, const Bar& bar, int32_t pass,
                 WindowMemory& memory, int64_t* budget, bool* read) {
    *read = false;
    // The symbol's middle lies within a few modules of its centre bars' middle, and its
    // corners within three quarters of a bar length from it, a slant making that more.
    const double reach = 1.0 * bar.length + 8 * bar.width;
    GreyPatch loaded;
    const Outcome loading =
        LoadGreyPatch(state, work, memory, bar.cx - reach, bar.cy - reach, bar.cx + reach + 1,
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
        // The bars followed where they are darker than the pattern's middle level, then, when
        // no grid of them reads, through glare or shadow where they are darker than the rows
        // beside them by a quarter of the pattern's contrast, then by a tenth.
        for (const double glare : {0.0, 0.25, 0.1}) {
            seed.glare = glare;
            GridSymbol found[kMaxGridCandidates];
            const int32_t count = LocateGridSymbols(work.gridFit, patch, seed, found);
            for (int32_t k = 0; k < count; ++k) {
                SymbolPlace place{};
                int32_t margin = 0;
                if (!DecodeGrid(state, work, patch, &found[k], &margin, &place)) continue;
                place.pass = (pass & ~CODEONE_PASS_INVERTED) | polarity;
                if (OverlapsKnown(state.results, place)) return Outcome::kOk;
                const Outcome status =
                    AppendPlaced(state, place, state.locate.versionIndex, margin,
                                 state.read.dataBuffer, state.read.dataLength, state.read.content);
                if (status != Outcome::kOk) return status;
                *read = true;
                return Outcome::kOk;
            }
        }
    }
    return Outcome::kOk;
}

}  // namespace

// Grids fitted from the bars that no window read, longest first. Dark and light bars have
// seeds and pixel budgets (`budgets`: the dark bars', the light bars') of their own: on a noisy
// page the light bars of light on dark would otherwise take what the dark ones have without
// them.
Outcome GridPasses(ReaderState& state, PassState& work, int32_t barCount, int64_t* budgets) {
    WindowMemory memory;
    int32_t seeds[2] = {0, 0};
    int32_t tried[2 * kMaxGridSeeds];
    int32_t triedCount = 0;
    for (int32_t i = 0; i < barCount; ++i) {
        if (state.results.count >= state.frame.maxSymbols) break;
        if (seeds[0] >= kMaxGridSeeds && seeds[1] >= kMaxGridSeeds) break;
        const Bar& bar = work.bars[i];
        if (seeds[bar.inverted] >= kMaxGridSeeds) continue;
        if (InsideKnown(state, bar.cx, bar.cy, 2.0 * bar.width)) continue;
        // A bar measured again from another of its candidates seeds the same grid.
        bool again = false;
        for (int32_t t = 0; t < triedCount && !again; ++t) {
            const Bar& other = work.bars[tried[t]];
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
        const Outcome status =
            ReadGrid(state, work, bar, pass, memory, &budgets[bar.inverted], &read);
        if (status != Outcome::kOk) return status;
    }
    return Outcome::kOk;
}

namespace {

// Fits the grid of result `index` (a scan's read) from its centre bars, placed by its corners,
// and when the grid reads the same data raises its margin to the grid's and, with `geometry`,
// gives it the grid's corners. Each centre bar is a seed in turn, the long ones first, until
// one reads. Returns kOk, or kNoMemory when the patch cannot be had.
Outcome RegridRead(ReaderState& state, PassState& work, WindowMemory& memory, int32_t index,
                   bool geometry) {
    const SymbolResult& known = state.results.entries[index];
    const SymbolPlace& p = known.place;
    const VersionInfo& version = VersionTable[known.versionIndex];
    const double module = std::hypot(p.x[1] - p.x[0], p.y[1] - p.y[0]) / version.moduleColumns;
    if (!(module > 0.5)) return Outcome::kOk;
    const PlaceBounds b = BoundsOf(p);
    const double reach = 4 * module;
    GreyPatch patch;
    const Outcome loading =
        LoadGreyPatch(state, work, memory, b.x0 - reach, b.y0 - reach, b.x1 + reach, b.y1 + reach,
                      (p.pass & CODEONE_PASS_INVERTED) != 0, nullptr, &patch);
    if (loading != Outcome::kOk || !patch.levels) return loading;
    for (int32_t bar = 0; bar < version.longBars + version.shortBars; ++bar) {
        // The bar's middle line, between the left and the right side.
        const double t = (CentreBarRow(version, bar) + 0.5) / version.moduleRows;
        const double lx = p.x[0] + t * (p.x[3] - p.x[0]), ly = p.y[0] + t * (p.y[3] - p.y[0]);
        const double rx = p.x[1] + t * (p.x[2] - p.x[1]), ry = p.y[1] + t * (p.y[2] - p.y[1]);
        const double length = std::hypot(rx - lx, ry - ly);
        const GridSeed seed{(lx + rx) / 2, (ly + ry) / 2,
                            std::atan2(-(ry - ly), rx - lx) * 180.0 / kPi, length, module};
        GridSymbol found[kMaxGridCandidates];
        const int32_t located = LocateGridSymbols(work.gridFit, patch, seed, found);
        for (int32_t k = 0; k < located; ++k) {
            if (found[k].versionIndex != known.versionIndex) continue;
            SymbolPlace place = p;
            int32_t margin = 0;
            if (!DecodeGrid(state, work, patch, &found[k], &margin, &place)) continue;
            if (state.read.dataLength != known.dataLength ||
                DataHash(state.read.dataBuffer, state.read.dataLength) != known.dataHash) {
                continue;
            }
            if (geometry) ReplaceResultPlace(state.results, index, place);
            RaiseResultMargin(state.results, index, margin);
            return Outcome::kOk;
        }
    }
    return Outcome::kOk;
}

}  // namespace

// A symbol a scan read (the plain one or that of a pass image) with some correction was
// sampled along the lines of a parallelogram: turned or seen at a slant, its modules are
// sampled off their middles and its corners can be a module off. Its grid is fitted from its
// centre bars and read again (RegridRead).
void RefineCorrectedReads(ReaderState& state, PassState& work) {
    if (!(state.frame.passes & CODEONE_PASS_PERSPECTIVE) || state.frame.extendedOptions != 1) {
        return;
    }
    // The forms that carry corners: geometry and content.
    const bool geometry = state.frame.resultForm != CODEONE_RESULT_FORM_PLAIN;
    const int32_t count = state.results.count;
    bool any = false;
    for (int32_t i = 0; i < count && !any; ++i) {
        const SymbolResult& entry = state.results.entries[i];
        any = !(entry.place.pass & CODEONE_PASS_PERSPECTIVE) && entry.marginPercent < 100;
    }
    if (!any) return;
    BuildGreyLevels(ViewOf(state), &work.levels);
    WindowMemory memory;
    for (int32_t i = 0; i < count; ++i) {
        const SymbolResult& known = state.results.entries[i];
        if ((known.place.pass & CODEONE_PASS_PERSPECTIVE) || known.marginPercent >= 100) continue;
        if (RegridRead(state, work, memory, i, geometry) != Outcome::kOk) return;
    }
}
