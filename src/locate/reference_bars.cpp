// Reference bars. Every walk here moves along the digital line of its direction; the centre
// edge C1-C2 is record 0 of centreBars and is kept there as it moves, since CentreOnBar and
// SecondSideStart walk along it.
#include "locate/reference_bars.h"

#include <codeone/codeone.h>

#include <cstdint>

#include "image/digital_line.h"
#include "locate/edge_walkers.h"
#include "locate/finder_points.h"
#include "symbol/version_table.h"

namespace {

constexpr int32_t kBlockModules = 11;  // the search step from one block of a bar to the next

bool Inside(const ImageView& image, TracePoint p) {
    return static_cast<uint32_t>(p.x) < static_cast<uint32_t>(image.frame.imageWidth) &&
           static_cast<uint32_t>(p.y) < static_cast<uint32_t>(image.frame.imageHeight);
}

int32_t Colour(const ImageView& image, TracePoint p) {
    return PixelIsDark(image, p.x, p.y);
}

// A walk along the digital line of from-to; backward steps undo the same moves.
struct Walk {
    int32_t dx;
    int32_t dy;
    DigitalLine line;
    TracePoint p;

    Walk(TracePoint from, TracePoint to, TracePoint start)
        : dx(to.x - from.x), dy(to.y - from.y), line(StartDigitalLine(dx, dy)), p(start) {}

    void Forward() { StepDigitalLine(line, p); }
    void Backward() {
        TracePoint move = NextDigitalMove(line);
        p.x -= move.x;
        p.y -= move.y;
    }
    void Restart() { line = StartDigitalLine(dx, dy); }
};

TracePoint CentreFirst(const LocateState& locate) {
    return FirstEnd(locate.centreBars[0]);
}
TracePoint CentreSecond(const LocateState& locate) {
    return SecondEnd(locate.centreBars[0]);
}

// Moves the ends of a reference record apart by half the distance from its near end to the
// first colour change beyond it along from-to.
void AdjustEnds(const ImageView& image, BarRecord& record, TracePoint from, TracePoint to) {
    TracePoint nearEnd = SecondEnd(record);
    TracePoint change = WalkToChange(image, from, to, nearEnd);
    int32_t hx = (change.x - nearEnd.x) / 2;
    int32_t hy = (change.y - nearEnd.y) / 2;
    record.x1 -= hx;
    record.y1 -= hy;
    record.x2 += hx;
    record.y2 += hy;
}

void AdjustOwnEnds(const ImageView& image, BarRecord& record) {
    AdjustEnds(image, record, FirstEnd(record), SecondEnd(record));
}

// The walks of one measurement over the centre edge c1-c2 and its outer point o.
struct Measure {
    const ImageView& image;
    LocateState& locate;
    TracePoint c1;
    TracePoint c2;
    TracePoint o;
    int32_t w0;
    int32_t h;
    int32_t half;
    int32_t parity;

    void StoreCentre() { SetEnds(locate.centreBars[0], c1, c2); }

    TracePoint FollowEdge(TracePoint from, TracePoint to, TracePoint start) {
        return FollowEdgeShortGap(image, locate, from.x, from.y, to.x, to.y, start.x, start.y, w0,
                                  parity);
    }

    // The end of the next uninterrupted stretch of the centre edge toward c1 after g.
    TracePoint NextInterruption(TracePoint g) {
        g = StepAlong(image, c2, c1, g, 2 * w0);
        g = SeekColourChange(image, c1, o, w0, g);
        return FollowEdge(c2, c1, g);
    }

    // The reference bar that leaves the centre edge at interruption g: its far point f, found
    // `modules` out on the upper side, and its near point q found back from f.
    void FindUpperBar(TracePoint g, int32_t modules, TracePoint& f, TracePoint& q) {
        q = StepAlong(image, c1, c2, g, half);
        f = LocateDark(image, locate, c1, o, q, h, modules);
        q = LocateDark(image, locate, o, c1, f, h, modules);
    }
};

}  // namespace

TracePoint StepAlong(const ImageView& image, TracePoint from, TracePoint to, TracePoint start,
                     int32_t k) {
    Walk walk(from, to, start);
    for (int32_t i = 0; i < k; ++i) {
        walk.Forward();
        if (!Inside(image, walk.p)) break;
    }
    return walk.p;
}

TracePoint SeekColourChange(const ImageView& image, TracePoint from, TracePoint to, int32_t n,
                            TracePoint start) {
    int32_t colour = Colour(image, start);
    Walk walk(from, to, start);
    for (int32_t tested = 0; tested < 2 * n; ++tested) {
        if (Colour(image, walk.p) != colour) return walk.p;
        if (tested == 2 * n - 1) break;
        if (colour == 0)
            walk.Backward();
        else
            walk.Forward();
        if (!Inside(image, walk.p)) return start;
    }
    return start;
}

TracePoint LocateDark(const ImageView& image, LocateState& locate, TracePoint from, TracePoint to,
                      TracePoint start, int32_t h, int32_t e) {
    Walk walk(from, to, start);
    int32_t blind = CodeOneHostMulDiv(h * e, 85, 100);
    for (int32_t i = 0; i < blind; ++i)
        walk.Forward();
    int32_t search = e == 0 ? 4 * h : 4 * h * e;
    for (int32_t i = 0; i < search; ++i) {
        if (Colour(image, walk.p) != 0) break;
        walk.Forward();
    }
    walk.Restart();
    for (int32_t i = 0; i < (h + 1) / 2; ++i)
        walk.Backward();
    walk.p = CentreOnBar(image, locate, walk.p, h);
    walk.Restart();
    for (int32_t i = 0; i < 4 * h; ++i) {
        if (Colour(image, walk.p) != 0) return walk.p;
        walk.Forward();
    }
    return start;
}

TracePoint CentreOnBar(const ImageView& image, LocateState& locate, TracePoint start, int32_t h) {
    Walk walk(CentreFirst(locate), CentreSecond(locate), start);
    int32_t limit = 4 * h;
    bool found = limit <= 0;
    for (int32_t steps = 0; !found; ++steps) {
        if (Colour(image, walk.p) != 0) {
            found = true;
            break;
        }
        if (steps == limit) break;
        walk.Backward();
        if (!Inside(image, walk.p)) break;
    }
    if (!found) return start;
    walk.Restart();
    for (int32_t i = 0; i < (h + 1) / 2; ++i) {
        walk.Forward();
        if (!Inside(image, walk.p)) break;
    }
    return walk.p;
}

TracePoint SecondSideStart(const ImageView& image, LocateState& locate, const BarRecord& upper,
                           int32_t h) {
    TracePoint farEnd = FirstEnd(upper);
    TracePoint nearEnd = SecondEnd(upper);
    TracePoint c1 = CentreFirst(locate);
    TracePoint c2 = CentreSecond(locate);
    TracePoint m{2 * nearEnd.x - farEnd.x, 2 * nearEnd.y - farEnd.y};
    m = StepAlong(image, c2, c1, m, (h + 1) / 2);
    const int32_t shift = VersionTable[locate.versionIndex].lowerStartShift;
    if (shift > 0) m = StepAlong(image, farEnd, nearEnd, m, shift * h);
    return SeekColourChange(image, c1, c2, h, m);
}

TracePoint OuterPoint(const LocateState& locate, TracePoint c1, TracePoint c2) {
    int32_t dx = c2.x - c1.x;
    int32_t dy = c2.y - c1.y;
    int32_t held = (locate.orientation == 1) + (locate.barOrder == 2) + (locate.edgeSwap == 2);
    if (held % 2 == 1) return {c1.x - dy, c1.y + dx};
    return {c1.x + dy, c1.y - dx};
}

TracePoint WalkToLastSame(const ImageView& image, TracePoint from, TracePoint to,
                          TracePoint start) {
    int32_t colour = Colour(image, start);
    Walk walk(from, to, start);
    TracePoint last = start;
    for (;;) {
        walk.Forward();
        if (!Inside(image, walk.p) || Colour(image, walk.p) != colour) return last;
        last = walk.p;
    }
}

TracePoint WalkToChange(const ImageView& image, TracePoint from, TracePoint to, TracePoint start) {
    int32_t colour = Colour(image, start);
    Walk walk(from, to, start);
    for (;;) {
        walk.Forward();
        if (!Inside(image, walk.p)) return start;
        if (Colour(image, walk.p) != colour) return walk.p;
    }
}

namespace {

// One reference bar: record 1 is the bar past the next interruption after g; record 0 keeps
// the first interruption as its near end and takes its length and direction from record 1.
void MeasureSingleUpperBar(Measure& measure, const VersionInfo& version, TracePoint g) {
    const ImageView& image = measure.image;
    BarRecord* upper = measure.locate.upperRefs;
    const TracePoint c1 = measure.c1, c2 = measure.c2, o = measure.o;
    const int32_t h = measure.h, half = measure.half;
    upper[0] = MakeBarRecord(g, g, h);
    g = measure.NextInterruption(g);
    TracePoint f;
    TracePoint q;
    measure.FindUpperBar(g, version.upperReach, f, q);
    upper[1] = MakeBarRecord(f, q, h);

    TracePoint t = StepAlong(image, c1, c2, SecondEnd(upper[0]), half);
    t = StepAlong(image, c1, o, t, half);
    t = SeekColourChange(image, c1, c2, h, t);
    t = StepAlong(image, c1, c2, t, half);
    TracePoint nearEnd = SeekColourChange(image, c1, o, h, t);
    upper[0].x2 = nearEnd.x;
    upper[0].y2 = nearEnd.y;

    TracePoint from = FirstEnd(upper[1]);
    TracePoint to = SecondEnd(upper[1]);
    AdjustEnds(image, upper[0], from, to);
    AdjustEnds(image, upper[1], from, to);
    upper[0].width = h;
    upper[0].x1 = upper[0].x2 + (upper[1].x1 - upper[1].x2);
    upper[0].y1 = upper[0].y2 + (upper[1].y1 - upper[1].y2);
    upper[0].length = upper[1].length;
    upper[2] = BarRecord{};
}

// n reference bars of b blocks each: one from each uninterrupted stretch of the centre edge,
// from g on.
void MeasureUpperBars(Measure& measure, const VersionInfo& version, TracePoint g, int32_t n,
                      int32_t b) {
    const ImageView& image = measure.image;
    LocateState& locate = measure.locate;
    BarRecord* upper = locate.upperRefs;
    const TracePoint c1 = measure.c1, o = measure.o;
    const int32_t h = measure.h;
    for (int32_t k = 0; k < n; ++k) {
        TracePoint f;
        TracePoint q;
        measure.FindUpperBar(g, version.upperReach, f, q);
        for (int32_t block = 1; block < b; ++block)
            f = LocateDark(image, locate, c1, o, f, h, kBlockModules);
        upper[k] = MakeBarRecord(f, q, h);
        AdjustOwnEnds(image, upper[k]);
        if (k < n - 1) g = measure.NextInterruption(g);
    }
    upper[n] = BarRecord{};
}

// The lower side, one bar opposite each of the n upper ones.
void MeasureLowerBars(Measure& measure, const VersionInfo& version, int32_t n, int32_t b) {
    const ImageView& image = measure.image;
    LocateState& locate = measure.locate;
    const BarRecord* upper = locate.upperRefs;
    BarRecord* lower = locate.lowerRefs;
    const TracePoint c1 = measure.c1, c2 = measure.c2, o = measure.o;
    const int32_t h = measure.h, half = measure.half;
    for (int32_t k = 0; k < n; ++k) {
        TracePoint s = SecondSideStart(image, locate, upper[k], h);
        TracePoint t = StepAlong(image, c1, c2, s, half);
        TracePoint f = LocateDark(image, locate, o, c1, t, h, version.lowerReach);
        TracePoint q = f;
        for (int32_t block = 1; block < b; ++block)
            q = LocateDark(image, locate, c1, o, q, h, kBlockModules);
        q = LocateDark(image, locate, c1, o, q, h, version.upperReach - 1);
        lower[k] = MakeBarRecord(f, q, h);
        AdjustOwnEnds(image, lower[k]);
    }
    lower[n] = BarRecord{};
}

}  // namespace

void MeasureReferenceBars(const ImageView& image, LocateState& locate, int32_t n, int32_t b) {
    BarRecord* upper = locate.upperRefs;
    BarRecord* lower = locate.lowerRefs;
    if (locate.versionIndex < 3 || locate.versionIndex > 10 || n < 1 || n >= kBarTableSize) {
        upper[0] = BarRecord{};
        lower[0] = BarRecord{};
        return;
    }
    const VersionInfo& version = VersionTable[locate.versionIndex];
    BarRecord& centre = locate.centreBars[0];
    int32_t h = locate.barGap;
    Measure measure{
        image,       locate, FirstEnd(centre), SecondEnd(centre), {0, 0}, centre.width, h,
        (h + 1) / 2, 1};
    TracePoint& c1 = measure.c1;
    TracePoint& c2 = measure.c2;

    // With the long bars found last, record 0 holds the inner edge of the outermost long bar:
    // move it out across the bar and follow the edge of the other parity.
    if (locate.barOrder == 2) {
        measure.parity = 2;
        TracePoint start = c1;
        TracePoint out = OuterPoint(locate, c1, c2);
        c2 = StepAlong(image, start, out, c2, measure.w0);
        c1 = StepAlong(image, start, out, c1, measure.w0);
        measure.StoreCentre();
    }

    // The stretch from the end that runs longer uninterrupted becomes the start of the walk.
    TracePoint e1 = measure.FollowEdge(c1, c2, c1);
    TracePoint e2 = measure.FollowEdge(c2, c1, c2);
    double d1 = Distance(c1, e1);
    double d2 = Distance(c2, e2);
    TracePoint g;
    if (d2 > d1) {
        g = e2;
        locate.edgeSwap = 1;
    } else {
        g = e1;
        TracePoint t = c1;
        c1 = c2;
        c2 = t;
        measure.StoreCentre();
        locate.edgeSwap = 2;
    }
    measure.o = OuterPoint(locate, c1, c2);

    if (n < 2) {
        MeasureSingleUpperBar(measure, version, g);
    } else {
        MeasureUpperBars(measure, version, g, n, b);
    }
    MeasureLowerBars(measure, version, n, b);

    // The centre edge runs between the near ends of the first and the last upper bar.
    int32_t last = n == 1 ? 1 : n - 1;
    TracePoint first = SecondEnd(upper[0]);
    TracePoint other = SecondEnd(upper[last]);
    c2 = WalkToLastSame(image, other, first, first);
    c1 = WalkToLastSame(image, first, other, other);
    measure.StoreCentre();
}
