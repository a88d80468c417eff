// Finder analysis. Both entry operations run one implementation: positions across the pattern
// are read and moved through the cross axis of FinderAxes (x for bars along the columns, y for
// bars along the rows), and the few places where the two orientations behave differently are
// flags of that record.
#include "locate/finder.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "image/trace.h"
#include "locate/edge_walkers.h"
#include "locate/finder_points.h"
#include "locate/geometry.h"
#include "locate/reference_bars.h"
#include "symbol/version_table.h"

namespace {

struct FinderAxes {
    bool crossIsY;               // cross traces run along y (bars along the rows)
    bool strictPhaseTwoBounds;   // phase-2 points lie strictly inside (0, limit), signed
    bool phaseTwoAlongTest;      // a phase-2 edge must run at least as much along as across
    bool fixedRetraceTolerance;  // later re-trace passes accept the first run within 5, not tol
    int32_t orientation;
};

constexpr FinderAxes kVerticalAxes{false, false, false, false, 1};
constexpr FinderAxes kHorizontalAxes{true, true, true, true, 2};

int32_t Cross(const FinderAxes& axes, TracePoint p) {
    return axes.crossIsY ? p.y : p.x;
}
int32_t Along(const FinderAxes& axes, TracePoint p) {
    return axes.crossIsY ? p.x : p.y;
}

TracePoint ShiftAcross(const FinderAxes& axes, TracePoint p, int32_t delta) {
    if (axes.crossIsY)
        p.y += delta;
    else
        p.x += delta;
    return p;
}

int32_t CrossLimit(const ImageView& image, const FinderAxes& axes) {
    return axes.crossIsY ? image.frame.imageHeight : image.frame.imageWidth;
}

bool InsideUnsigned(int32_t value, int32_t limit) {
    return static_cast<uint32_t>(value) < static_cast<uint32_t>(limit);
}

bool InsideStrict(int32_t value, int32_t limit) {
    return value > 0 && value < limit;
}

// One analysis: the fixed values and the transition list of the last cross trace.
struct Analysis {
    const ImageView& image;
    LocateState& locate;
    const FinderAxes& axes;
    int32_t width;
    int32_t tolerance;
    int32_t step;  // 5 * width: length of every cross trace
    TracePoint end1;
    TracePoint end2;
    int32_t n = 0;
    int32_t count = 0;

    int32_t T(int32_t i) const { return TransitionAt(locate.traceList, count, i); }
    int32_t Run(int32_t i) const { return T(i + 1) - T(i); }

    // Traces from p across the pattern by `delta` (its sign gives the direction).
    void CrossTrace(TracePoint p, int32_t delta) {
        TracePoint q = ShiftAcross(axes, p, delta);
        count = TraceLine(image, p.x, p.y, q.x, q.y, locate.traceList, kTraceListCapacity, nullptr);
    }

    // Both points of a trace toward smaller cross positions lie in [0, limit).
    bool BackwardTraceFits(TracePoint p) const {
        int32_t limit = CrossLimit(image, axes);
        return InsideUnsigned(Cross(axes, p) - step, limit) &&
               InsideUnsigned(Cross(axes, p), limit);
    }

    bool ForwardTraceFits(TracePoint p) const {
        int32_t limit = CrossLimit(image, axes);
        int32_t c = Cross(axes, p);
        if (axes.strictPhaseTwoBounds)
            return InsideStrict(c, limit) && InsideStrict(c + step, limit);
        return InsideUnsigned(c, limit) && InsideUnsigned(c + step, limit);
    }

    // Skip of a dark run at the trace's first pixel, for the outer-side test.
    int32_t OuterSkip() const { return T(1) == 0 ? 2 : 0; }

    // Gap, next bar and the light beyond it, going outward from a parity-1 edge.
    bool OuterSideTest(int32_t k) const {
        return std::abs(Run(k) - width) <= tolerance && std::abs(Run(k + 1) - width) <= 5 &&
               Run(k + 2) >= width - 5;
    }

    // The edge's own bar, the gap and the next bar.
    bool InnerSideTest(int32_t barTolerance) const {
        return std::abs(Run(1) - width) <= barTolerance && std::abs(Run(2) - width) <= 5 &&
               Run(3) >= width - 5;
    }

    // Follows the edge through `start` both ways along end1-end2 and appends it when it is at
    // least nine widths long and at least two thirds as long as the bar before it: neighbouring
    // centre bars differ by at most four modules of a width of 18 or more, while a data run
    // beside the pattern can pass the cross tests at small module sizes. `requireAlong`
    // rejects an edge that runs more across than along.
    bool AppendBar(TracePoint start, bool shortGap, int32_t parity, bool requireAlong) {
        TracePoint a = shortGap ? FollowShortGap(end1, end2, start, parity)
                                : FollowLongGap(end1, end2, start, parity);
        TracePoint b = shortGap ? FollowShortGap(end2, end1, start, parity)
                                : FollowLongGap(end2, end1, start, parity);
        if (requireAlong &&
            Along(axes, a) - Along(axes, b) < std::abs(Cross(axes, a) - Cross(axes, b)))
            return false;
        BarRecord record = MakeBarRecord(b, a, width);
        if (record.length < 9 * width) return false;
        if (3 * record.length < 2 * locate.centreBars[n - 1].length) return false;
        locate.centreBars[n++] = record;
        return true;
    }

    TracePoint FollowLongGap(TracePoint from, TracePoint to, TracePoint start, int32_t parity) {
        return FollowEdgeLongGap(image, locate, from.x, from.y, to.x, to.y, start.x, start.y, width,
                                 parity);
    }
    TracePoint FollowShortGap(TracePoint from, TracePoint to, TracePoint start, int32_t parity) {
        return FollowEdgeShortGap(image, locate, from.x, from.y, to.x, to.y, start.x, start.y,
                                  width, parity);
    }

    TracePoint LastFortyPercent() const {
        const BarRecord& last = locate.centreBars[n - 1];
        return FortyPercentPoint(FirstEnd(last), SecondEnd(last));
    }

    // Phase 1: from the first bar toward smaller cross positions, on parity-1 edges.
    void CollectBackward() {
        TracePoint p = LastFortyPercent();
        while (n < kCentreBarLimit && BackwardTraceFits(p)) {
            CrossTrace(p, -step);
            int32_t k = OuterSkip();
            if (!OuterSideTest(k)) break;
            if (!AppendBar(ShiftAcross(axes, p, -T(k + 2)), false, 1, false)) break;
            p = LastFortyPercent();
        }
    }

    // Phase 2: from the first bar toward larger cross positions, on parity-1 edges.
    void CollectForward() {
        TracePoint p = FortyPercentPoint(end1, end2);
        while (n < kCentreBarLimit && ForwardTraceFits(p)) {
            CrossTrace(p, step);
            if (!InnerSideTest(tolerance)) break;
            if (!AppendBar(ShiftAcross(axes, p, T(3)), false, 1, axes.phaseTwoAlongTest)) break;
            p = LastFortyPercent();
        }
    }

    // Re-trace of the short bars toward smaller cross positions, on their parity-2 edges,
    // starting from record n - 1.
    void RetraceShortBars() {
        TracePoint p = LastFortyPercent();
        bool first = true;
        while (n < kCentreBarLimit && BackwardTraceFits(p)) {
            CrossTrace(p, -step);
            int32_t offset;
            if (first) {
                int32_t k = OuterSkip();
                if (std::abs(Run(k) - width) > tolerance || Run(k + 1) < width - 5) break;
                offset = T(k + 1);
                first = false;
            } else {
                if (!InnerSideTest(axes.fixedRetraceTolerance ? 5 : tolerance)) break;
                offset = T(3);
            }
            if (!AppendBar(ShiftAcross(axes, p, -offset), true, 2, false)) break;
            p = LastFortyPercent();
        }
    }
};

Outcome AnalyseFinder(const ImageView& image, LocateState& locate, const FinderAxes& axes,
                      TracePoint end1, TracePoint end2, TracePoint start, int32_t width) {
    locate.barOrder = 0;
    locate.edgeSwap = 0;
    locate.collectedCount = 0;
    locate.centreBarCount = 0;
    locate.otherReadings = 0;
    if (width < 1) return Outcome::kNotFound;

    Analysis analysis{image,     locate, axes, width, std::max((width + 1) / 2, 5),
                      5 * width, end1,   end2};
    // The first bar; its followed ends give the direction of every later follow.
    TracePoint a = analysis.FollowLongGap(end1, end2, start, 1);
    TracePoint b = analysis.FollowLongGap(end2, end1, start, 1);
    BarRecord first = MakeBarRecord(b, a, width);
    if (first.length < 9 * width) {
        NoteCandidate(locate, Outcome::kEdgeTooShort);
        return Outcome::kNotFound;
    }
    locate.centreBars[0] = first;
    analysis.end1 = b;
    analysis.end2 = a;
    analysis.n = 1;

    analysis.CollectBackward();
    ReverseCentreBars(locate, analysis.n);
    analysis.CollectForward();

    // The longest bar is a long one: bars beyond it, on the side away from the others, were
    // collected past the pattern.
    int32_t longest = 0;
    for (int32_t i = 1; i < analysis.n; ++i) {
        if (locate.centreBars[i].length > locate.centreBars[longest].length) longest = i;
    }
    if (locate.reading == kPlainReading && longest > 0 && longest < analysis.n - 1) {
        locate.otherReadings |= 1 << kLongestReading;
    }
    if (locate.reading == kLongestReading) {
        if (2 * longest < analysis.n) {
            std::copy(locate.centreBars + longest, locate.centreBars + analysis.n,
                      locate.centreBars);
            analysis.n -= longest;
        } else {
            analysis.n = longest + 1;
        }
        locate.centreBars[analysis.n] = BarRecord{};
    }

    int32_t index = 0;
    int32_t order = FindLengthStep(locate, analysis.n, index);
    if (order == 0) {
        NoteCandidate(locate, Outcome::kNoLengthStep);
        return Outcome::kNotFound;
    }
    if (locate.reading == kPlainReading) {
        // A bar as long as the long ones at the other end of the table: the long bars may
        // lie there instead.
        const BarRecord& far = locate.centreBars[order == 1 ? analysis.n - 1 : 0];
        const BarRecord& near = locate.centreBars[order == 1 ? 0 : analysis.n - 1];
        if (far.length >= near.length - width) locate.otherReadings |= 1 << kFlippedReading;
    } else if (locate.reading == kFlippedReading) {
        order = 3 - order;
    }
    locate.barOrder = order;
    if (order == 2) {
        // The long bars lie at larger cross positions: turn the table round and collect the
        // short bars after the step again, on the edges that face the long bars.
        ReverseCentreBars(locate, analysis.n);
        int32_t firstStep = 0;
        FindLengthStep(locate, analysis.n, index, &firstStep);
        // Bars collected beyond the short ones raise the index above the first step; the other
        // readings re-trace from that step.
        if (locate.reading != kPlainReading) {
            index = firstStep;
        } else if (firstStep < index) {
            locate.otherReadings |= 1 << kStepReading;
        }
        analysis.n = std::min(index + 1, analysis.n);
        analysis.RetraceShortBars();
    }

    int32_t n = analysis.n;
    if (n < 3) {
        NoteCandidate(locate, Outcome::kTooFewBars);
        return Outcome::kNotFound;
    }
    locate.orientation = axes.orientation;
    std::copy(locate.centreBars, locate.centreBars + n, locate.collectedBars);
    locate.collectedCount = n;
    return SettleGeometry(image, locate, n);
}

}  // namespace

Outcome AnalyseVerticalFinder(const ImageView& image, LocateState& locate, int32_t end1X,
                              int32_t end1Y, int32_t end2X, int32_t end2Y, int32_t startX,
                              int32_t startY, int32_t width) {
    return AnalyseFinder(image, locate, kVerticalAxes, {end1X, end1Y}, {end2X, end2Y},
                         {startX, startY}, width);
}

Outcome AnalyseHorizontalFinder(const ImageView& image, LocateState& locate, int32_t end1X,
                                int32_t end1Y, int32_t end2X, int32_t end2Y, int32_t startX,
                                int32_t startY, int32_t width) {
    return AnalyseFinder(image, locate, kHorizontalAxes, {end1X, end1Y}, {end2X, end2Y},
                         {startX, startY}, width);
}

Outcome SettleGeometry(const ImageView& image, LocateState& locate, int32_t n) {
    if (n < 1 || n > locate.collectedCount) return Outcome::kNotFound;
    std::copy(locate.collectedBars, locate.collectedBars + n, locate.centreBars);
    locate.centreBars[n] = BarRecord{};
    locate.centreBarCount = n;
    if (DecideVersion(locate) != Outcome::kOk) {
        NoteCandidate(locate, Outcome::kNoVersion);
        return Outcome::kNotFound;
    }
    MeasureCentreGap(image, locate, n);
    ReferenceCounts counts = ReferenceCountsFor(locate.versionIndex);
    MeasureReferenceBars(image, locate, counts.bars, counts.blocks);
    ComputeCorners(locate);
    // A pattern of data runs or of a symbol's edge can pass every test above at small widths;
    // its pitches then disagree, and reporting it would have it erased over a real symbol.
    if (!GeometryIsPlausible(locate)) {
        NoteCandidateGeometry(locate, kRankImplausible);
        NoteCandidate(locate, Outcome::kImplausible);
        return Outcome::kNotFound;
    }
    return Outcome::kOk;
}

Outcome DropLastCentreBar(const ImageView& image, LocateState& locate) {
    while (locate.centreBarCount > 3) {
        if (SettleGeometry(image, locate, locate.centreBarCount - 1) == Outcome::kOk)
            return Outcome::kOk;
    }
    return Outcome::kNotFound;
}

void ReverseCentreBars(LocateState& locate, int32_t n) {
    if (n < 0 || n > kCentreBarLimit) return;
    BarRecord* bars = locate.centreBars;
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
        bars[n] = bars[i];
        bars[i] = bars[j];
        bars[j] = bars[n];
    }
    bars[n] = BarRecord{};
}

int32_t FindLengthStep(const LocateState& locate, int32_t n, int32_t& index, int32_t* firstStep) {
    // The step between long and short bars is the largest one: an edge that faces the joins
    // between the short bars is shorter by a module at each end, which makes a smaller step
    // inside the short bars that can come first in the table.
    const BarRecord* bars = locate.centreBars;
    int32_t limit = bars[0].width;
    int32_t result = 0;
    int32_t position = n;
    int32_t first = n;
    int32_t largest = 0;
    for (int32_t i = 1; i < n; ++i) {
        int32_t d = bars[i].length - bars[i - 1].length;
        int32_t size = d < 0 ? -d : d;
        if (size <= limit) continue;
        if (first == n) first = i;
        if (size <= largest) continue;
        largest = size;
        result = d < 0 ? 1 : 2;
        position = i;
    }
    index = std::max(position, n - 2);
    if (firstStep) *firstStep = first;
    return result;
}

void MeasureCentreGap(const ImageView& image, LocateState& locate, int32_t n) {
    if (n < 1 || n > kCentreBarLimit) return;
    int32_t m = n - 1;
    const BarRecord& last = locate.centreBars[m];
    int32_t dx = last.x2 - last.x1;
    int32_t dy = last.y2 - last.y1;
    // Toward the other bars: the perpendicular on the side the table was collected from.
    bool turnLeft = (locate.orientation == 2 && locate.barOrder == 1) ||
                    (locate.orientation == 1 && locate.barOrder == 2);
    TracePoint q =
        turnLeft ? TracePoint{last.x1 + dy, last.y1 - dx} : TracePoint{last.x1 - dy, last.y1 + dx};
    TracePoint s = FortyPercentPoint(FirstEnd(last), SecondEnd(last));
    int32_t count = TraceDirected(image, last.x1, last.y1, q.x, q.y, s.x, s.y, 2 * n * last.width,
                                  locate.traceList, kTraceListCapacity, nullptr);
    if (count <= 2 * m || m == 0) {
        locate.barGap = last.width;
        return;
    }
    const int32_t* list = locate.traceList;
    int32_t j = TransitionAt(list, count, 1) == 0 ? 2 : 0;
    int32_t sum = 0;
    for (int32_t r = 0; r < m; ++r)
        sum += TransitionAt(list, count, j + 2 * r + 1) - TransitionAt(list, count, j + 2 * r);
    locate.barGap = sum / m;
    locate.centreBars[0].width =
        TransitionAt(list, count, j + 2 * m) - TransitionAt(list, count, j + 2 * m - 1);
}

ReferenceCounts ReferenceCountsFor(int32_t versionIndex) {
    if (!IsReadableVersion(versionIndex)) return {0, 0};
    const VersionInfo& version = VersionTable[versionIndex];
    return {version.referenceBars, version.referenceBlocks};
}
