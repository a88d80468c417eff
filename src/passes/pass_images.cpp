#include "passes/pass_images.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/palette.h"
#include "image/pixel_format.h"
#include "locate/geometry.h"
#include "scan/read_frame.h"
#include "scan/result_list.h"
#include "scan/scan_driver.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The edge followers' steps of a pass image's scan: so many, or so many a pixel it scans, of
// those the read's passes have left. Stripes would otherwise be followed for seconds (a
// window's at every candidate it tests); the reads of symbols take a fraction of it (under a
// step per window pixel).
inline constexpr int64_t kMinScanFollowSteps = 2ll << 20;
inline constexpr int64_t kFollowStepsPerScanPixel = 4;
// The edge trackers' lines of a pass image's scan: so many, or one for so many pixels it scans.
inline constexpr int64_t kMinScanTrackLines = 4ll << 20;
inline constexpr int64_t kPixelsPerScanTrackLine = 2;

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

}  // namespace

// Reads `image` with the plain scan into NestedState()'s results: at most `candidateBudget`
// candidates, and the followers' steps the pass images have left.
Outcome ReadPassImage(PassState& work, const PassImage& image, int32_t left, int32_t top,
                      int32_t width, int32_t height, int32_t maxSymbols, int64_t candidateBudget) {
    ReaderState& s = *work.nested;
    StartPassImageFrame(s, image, left, top, width, height, maxSymbols);
    s.scan.trace = nullptr;
    s.scan.traceCapacity = 0;
    s.scan.traceCount = 0;
    s.scan.traceCountOut = nullptr;
    s.scan.plainColumnPass = 0;
    s.scan.candidateBudget = candidateBudget;
    const int64_t allowed =
        std::min(work.followBudget,
                 std::max(kMinScanFollowSteps, kFollowStepsPerScanPixel * int64_t{width} * height));
    s.locate.followBudget = allowed;
    s.locate.followStepsPerColumn = 0;
    s.locate.followStepsPerRow = 0;
    const int64_t lines =
        std::min(work.trackBudget,
                 std::max(kMinScanTrackLines, int64_t{width} * height / kPixelsPerScanTrackLine));
    s.locate.trackBudget = lines;
    s.locate.tracksRanOut = false;
    s.locate.trackLinesPerColumn = 0;
    s.locate.trackLinesPerRow = 0;
    SetUpPalette(s);
    SelectPixelFormat(s);
    const Outcome status = ScanImage(s);
    work.followBudget -= allowed - s.locate.followBudget;
    work.trackBudget -= lines - s.locate.trackBudget;
    return status;
}

void ReleaseNestedResults(PassState& work) {
    ClearResults(work.nested->results);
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
                     int32_t margin, const uint8_t* data, int32_t dataLength,
                     const SymbolContent& content) {
    const PlaceBounds b = BoundsOf(place);
    const int32_t left = static_cast<int32_t>(std::lround(b.x0));
    const int32_t top = static_cast<int32_t>(std::lround(b.y0));
    const int32_t width = static_cast<int32_t>(std::lround(b.x1)) - left;
    const int32_t height = static_cast<int32_t>(std::lround(b.y1)) - top;
    SymbolResult entry{};
    entry.versionIndex = versionIndex;
    entry.marginPercent = margin;
    entry.content = content;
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
Outcome TakeNestedResults(ReaderState& state, PassState& work, const PassMap& map, int32_t pass,
                          bool* taken) {
    const ResultState& nested = work.nested->results;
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
                              ResultData(nested, found), found.dataLength, found.content);
        if (status != Outcome::kOk) break;
        *taken = true;
    }
    ReleaseNestedResults(work);
    return status;
}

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
