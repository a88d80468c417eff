#include "locate/edge_walkers.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "image/digital_line.h"
#include "image/trace.h"
#include "image/transitions.h"

namespace {

// First list entry of the edge a parity selects: odd entries start dark runs, even ones (from
// 2 on) light runs. Every caller passes 1 or 2.
int32_t FirstEdgeEntry(int32_t parity) {
    return parity == 2 ? 2 : 1;
}

int32_t Larger(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// Steps a follower takes at most, in widths of the bar: the longest centre bar runs along the
// 134 modules of version H, so an edge followed further belongs to no symbol (rules, rows of
// halftone dots), and following it on across the page costs every candidate on it.
constexpr int32_t kMaxFollowWidths = 256;

// Half the cross segment: its ends lie this many steps to either side of the edge.
constexpr int32_t kCrossReach = 8;
// How far from the middle of the cross segment a change still counts as the edge.
constexpr int32_t kCrossTolerance = 2;

}  // namespace

bool TracedEdgeOnCross(const ImageView& image, LocateState& locate, TracePoint a, TracePoint b,
                       int32_t parity, TracePoint* at) {
    int32_t* list = locate.traceList;
    const int32_t count =
        TraceLine(image, a.x, a.y, b.x, b.y, list, kTraceListCapacity, locate.tracePoints);
    for (int32_t t = FirstEdgeEntry(parity); t < count; t += 2) {
        if (std::abs(list[t] - kCrossReach) <= kCrossTolerance) {
            *at = locate.tracePoints[t];
            return true;
        }
        if (list[t] > kCrossReach) break;
    }
    return false;
}

namespace {

// A follower's cross segment, the same at every step: the offsets from its start a of the
// points at positions lo - 1 .. hi of its trace, and how that trace ends. Positions lo .. hi
// are those within the tolerance of the middle; the point before them decides whether the
// first is a change.
constexpr int32_t kCrossFirst = kCrossReach - kCrossTolerance - 1;
constexpr int32_t kCrossPoints = 2 * kCrossTolerance + 2;

struct CrossSegment {
    enum Kind { kSlanted, kRow, kColumn, kTraced } kind;
    int32_t dx[kCrossPoints];
    int32_t dy[kCrossPoints];
    int32_t count;  // points the trace examines of these
};

CrossSegment MakeCrossSegment(TracePoint a, TracePoint b) {
    CrossSegment segment{};
    DigitalLine line = StartDigitalLine(b.x - a.x, b.y - a.y);
    const int32_t major = line.major;  // positions the trace examines
    if (a.x == b.x || a.y == b.y) {
        // A row or column trace runs toward larger x or y; any other is traced in full.
        const bool row = a.y == b.y;
        const bool forward = row ? b.x > a.x : b.y > a.y;
        segment.kind = major == 2 * kCrossReach && forward
                           ? (row ? CrossSegment::kRow : CrossSegment::kColumn)
                           : CrossSegment::kTraced;
    } else {
        segment.kind = CrossSegment::kSlanted;
    }
    TracePoint point{0, 0};
    for (int32_t i = 0; i < kCrossFirst; ++i)
        StepDigitalLine(line, point);
    for (int32_t i = 0; i < kCrossPoints; ++i) {
        segment.dx[i] = point.x;
        segment.dy[i] = point.y;
        StepDigitalLine(line, point);
    }
    segment.count = std::clamp(major - kCrossFirst, 0, kCrossPoints);
    return segment;
}

bool EdgeOnSegment(const ImageView& image, LocateState& locate, const CrossSegment& segment,
                   TracePoint a, TracePoint b, int32_t parity, TracePoint* at) {
    int32_t count = segment.count;
    if (segment.kind == CrossSegment::kTraced) {
        return TracedEdgeOnCross(image, locate, a, b, parity, at);
    }
    if (segment.kind != CrossSegment::kSlanted) {
        // A row or column trace examines nothing from a start outside the image and stops at
        // the image's border; a slanted one reads outside points as light.
        if (static_cast<uint32_t>(a.x) >= static_cast<uint32_t>(image.frame.imageWidth) ||
            static_cast<uint32_t>(a.y) >= static_cast<uint32_t>(image.frame.imageHeight)) {
            return false;
        }
        const int32_t left = segment.kind == CrossSegment::kRow
                                 ? image.frame.imageWidth - a.x - kCrossFirst
                                 : image.frame.imageHeight - a.y - kCrossFirst;
        count = std::min(count, left);
    }
    if (count < 2) return false;
    const uint32_t dark = PointDarkBits(image, a.x, a.y, segment.dx, segment.dy, count);
    // Changes at points 1 .. count - 1 to the parity's colour.
    const uint32_t changed = (dark ^ (dark << 1)) & ((1u << count) - 2u);
    const uint32_t edges = changed & (parity == 2 ? ~dark : dark);
    if (edges == 0) return false;
    const int32_t i = std::countr_zero(edges);
    *at = TracePoint{a.x + segment.dx[i], a.y + segment.dy[i]};
    return true;
}

}  // namespace

bool EdgeOnCross(const ImageView& image, LocateState& locate, TracePoint a, TracePoint b,
                 int32_t parity, TracePoint* at) {
    return EdgeOnSegment(image, locate, MakeCrossSegment(a, b), a, b, parity, at);
}

namespace {

TracePoint FollowEdge(const ImageView& image, LocateState& locate, int32_t dx, int32_t dy,
                      TracePoint start, int32_t parity, int32_t missLimit, int32_t width) {
    int64_t stepsLeft = int64_t{kMaxFollowWidths} * std::max(width, 4);
    // Cross direction, perpendicular to the edge, pointing toward smaller x for directions
    // nearer the vertical and toward smaller y otherwise; the segment A -> B runs against it.
    TracePoint cross;
    if (std::abs(dx) < std::abs(dy)) {
        cross = dy >= 0 ? TracePoint{-dy, dx} : TracePoint{dy, -dx};
    } else {
        cross = dx >= 0 ? TracePoint{dy, -dx} : TracePoint{-dy, dx};
    }
    TracePoint a = WalkDigitalLine(start, cross.x, cross.y, kCrossReach);
    TracePoint b = WalkDigitalLine(start, -cross.x, -cross.y, kCrossReach);

    const CrossSegment segment = MakeCrossSegment(a, b);
    TracePoint result = start;
    int32_t misses = 0;
    DigitalLine along = StartDigitalLine(dx, dy);
    for (;;) {
        if (locate.followBudget <= 0 || stepsLeft-- <= 0) return result;
        --locate.followBudget;
        TracePoint move = NextDigitalMove(along);
        a.x += move.x;
        a.y += move.y;
        b.x += move.x;
        b.y += move.y;
        TracePoint found;
        if (EdgeOnSegment(image, locate, segment, a, b, parity, &found)) {
            result = found;
            misses = 0;
        } else if (misses >= missLimit) {
            return result;
        } else {
            ++misses;
        }
    }
}

// The tracker's step over `count` pixels whose classes are bits 0 .. count - 1 of `bits`, as over
// their list of run starts: the first change of the parity's kind (1: to dark, 2: to light; the
// first pixel dark counts as a change to dark) less than `tolerance` from `target`, with runs of
// minimumRun at least before it (from the first pixel) and after it (to the last). Returns its
// position, or -1.
int32_t EdgeInBits(uint64_t bits, int32_t count, int32_t target, int32_t tolerance,
                   int32_t minimumRun, int32_t parity) {
    const uint64_t inside = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    const uint64_t before = bits << 1;  // each pixel's predecessor, light before the first
    const uint64_t toDark = bits & ~before & inside;
    const uint64_t toLight = ~bits & before & inside;
    const int32_t low = std::max(target - tolerance + 1, 0);
    const int32_t high = std::min(target + tolerance - 1, count - 1);
    if (low > high) return -1;
    const uint64_t span = (~uint64_t{0} << low) & (~uint64_t{0} >> (63 - high));
    const uint64_t kind = (parity == 2 ? toLight : toDark) & span;
    if (kind == 0) return -1;
    const int32_t edge = std::countr_zero(kind);
    const uint64_t changes = toDark | toLight;
    const uint64_t earlier = changes & ((uint64_t{1} << edge) - 1);
    const int32_t previous = earlier ? 63 - std::countl_zero(earlier) : 0;
    const uint64_t later = edge >= 63 ? 0 : changes & (~uint64_t{0} << (edge + 1));
    const int32_t next = later ? std::countr_zero(later) : count;
    return edge - previous >= minimumRun && next - edge >= minimumRun ? edge : -1;
}

// One tracker: windows along rows (Up, Down) or down columns (Left, Right), lines visited in
// `step` (-1 or +1) order. `along` is the coordinate inside a window, `line` the line's.
struct TrackerAxis {
    bool windowAlongRow;
    int32_t step;
};

TracePoint AxisPoint(TrackerAxis axis, int32_t along, int32_t line) {
    return axis.windowAlongRow ? TracePoint{along, line} : TracePoint{line, along};
}

TracePoint TrackEdge(const ImageView& image, LocateState& locate, TrackerAxis axis, int32_t x,
                     int32_t y, int32_t width, int32_t parity) {
    int32_t along = axis.windowAlongRow ? x : y;
    int32_t line = axis.windowAlongRow ? y : x;
    int32_t alongExtent = axis.windowAlongRow ? image.frame.imageWidth : image.frame.imageHeight;
    int32_t lineExtent = axis.windowAlongRow ? image.frame.imageHeight : image.frame.imageWidth;

    int32_t window = Larger(axis.windowAlongRow ? 5 * width + 8 : 5 * width, 32);
    int32_t patience = Larger(CodeOneHostMulDiv(width, 142, 100), 4);
    int32_t minimumRun = CodeOneHostMulDiv(width, 7, 10);
    // The edge is expected 2 * width from the window start; a window moved near its far end
    // puts it back there (or `patience` in, for thin bars), at least `patience` from both ends.
    int32_t anchor = Larger(2 * width, patience);

    int32_t start = along - 2 * width;
    int32_t pos = 2 * width;
    auto fits = [&] { return start > 0 && start + window < alongExtent; };
    if (!fits() || static_cast<uint32_t>(line) > static_cast<uint32_t>(lineExtent)) {
        return TracePoint{x, y};
    }
    auto atBorder = [&](int32_t r) { return axis.step < 0 ? r <= 0 : r >= lineExtent; };

    // An edge tracked further than a follower follows belongs to no centre bar.
    const int32_t maxLines = kMaxFollowWidths * std::max(width, 4);
    int32_t first = FirstEdgeEntry(parity);
    int32_t r = line + axis.step;
    int32_t tolerance = 1;
    if (atBorder(r)) return AxisPoint(axis, along, r);
    int32_t* list = locate.traceList;
    for (;;) {
        // A scan whose trackers have stepped over all the lines it allows tracks no further.
        if (locate.trackBudget <= 0) {
            locate.tracksRanOut = true;
            locate.followBudget = 0;
            return AxisPoint(axis, start + pos, r);
        }
        --locate.trackBudget;
        // Keep the edge clear of the window's ends; the absolute position does not change.
        if (pos < patience || pos > window - patience) {
            int32_t anchored = pos < patience ? 2 * minimumRun : anchor;
            start += pos - anchored;
            pos = anchored;
            if (!fits()) return TracePoint{x, y};
        }
        // Only the changes within `tolerance` of pos and the runs either side of them, as far
        // as minimumRun, decide the step: the window's part from lo to hi holds them. A run cut
        // by the part's ends is longer than minimumRun there, as it is in the whole window.
        // (A window too long for the list is traced whole: its list may lose its last changes.)
        int32_t lo = 0;
        int32_t hi = window;
        if (window <= kTraceListCapacity - 5) {
            lo = Larger(pos - tolerance - minimumRun, 0);
            hi = pos + tolerance + minimumRun;
            if (hi > window) hi = window;
        }
        const int32_t target = pos - lo;
        // The part of a column is read as bits at once when it fits in a word; otherwise, and
        // along rows, traced as a list of run starts.
        int32_t edge = -1;  // the step's edge, from lo; -1 when there is none
        uint64_t bits;
        if (!axis.windowAlongRow && hi - lo <= 64 &&
            ColumnDarkBits(image, r, start + lo, hi - lo, &bits)) {
            edge = EdgeInBits(bits, hi - lo, target, tolerance, minimumRun, parity);
        } else {
            int32_t count = axis.windowAlongRow ? TraceLine(image, start + lo, r, start + hi, r,
                                                            list, kTraceListCapacity, nullptr)
                                                : TraceLine(image, r, start + lo, r, start + hi,
                                                            list, kTraceListCapacity, nullptr);
            int32_t candidate = 0;
            for (int32_t t = first; t < count - 3; t += 2) {
                if (std::abs(target - list[t]) < tolerance) {
                    candidate = t;
                    break;
                }
                if (list[t] > target) break;
            }
            if (candidate > 0 && list[candidate] - list[candidate - 1] >= minimumRun &&
                list[candidate + 1] - list[candidate] >= minimumRun) {
                edge = list[candidate];
            }
        }
        if (edge >= 0) {
            pos = lo + edge;
            tolerance = 1;
        } else if (tolerance >= patience) {
            return AxisPoint(axis, start + pos, r - axis.step * (tolerance - 1));
        } else {
            ++tolerance;
        }
        r += axis.step;
        if (atBorder(r) || std::abs(r - line) > maxLines) return AxisPoint(axis, start + pos, r);
    }
}

}  // namespace

TracePoint FollowEdgeLongGap(const ImageView& image, LocateState& locate, int32_t ax, int32_t ay,
                             int32_t bx, int32_t by, int32_t sx, int32_t sy, int32_t width,
                             int32_t parity) {
    int32_t missLimit = Larger(CodeOneHostMulDiv(width, 120, 100), 4);
    return FollowEdge(image, locate, bx - ax, by - ay, TracePoint{sx, sy}, parity, missLimit,
                      width);
}

TracePoint FollowEdgeShortGap(const ImageView& image, LocateState& locate, int32_t ax, int32_t ay,
                              int32_t bx, int32_t by, int32_t sx, int32_t sy, int32_t width,
                              int32_t parity) {
    return FollowEdge(image, locate, bx - ax, by - ay, TracePoint{sx, sy}, parity, (width + 1) / 2,
                      width);
}

TracePoint TrackEdgeUp(const ImageView& image, LocateState& locate, int32_t x, int32_t y,
                       int32_t width, int32_t parity) {
    return TrackEdge(image, locate, TrackerAxis{true, -1}, x, y, width, parity);
}

TracePoint TrackEdgeDown(const ImageView& image, LocateState& locate, int32_t x, int32_t y,
                         int32_t width, int32_t parity) {
    return TrackEdge(image, locate, TrackerAxis{true, 1}, x, y, width, parity);
}

TracePoint TrackEdgeLeft(const ImageView& image, LocateState& locate, int32_t x, int32_t y,
                         int32_t width, int32_t parity) {
    return TrackEdge(image, locate, TrackerAxis{false, -1}, x, y, width, parity);
}

TracePoint TrackEdgeRight(const ImageView& image, LocateState& locate, int32_t x, int32_t y,
                          int32_t width, int32_t parity) {
    return TrackEdge(image, locate, TrackerAxis{false, 1}, x, y, width, parity);
}
