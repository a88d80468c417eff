#include "locate/geometry.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "symbol/version_table.h"

Outcome DecideVersion(LocateState& locate) {
    const BarRecord* bars = locate.centreBars;
    // The first short bar's followed edge is two modules shorter than a long bar's; the
    // threshold lies one bar width below the first bar. (One and a half widths fail where the
    // width runs a pixel over the module, as dark gain makes it at three or four pixels a
    // module, and two modules come out a pixel short: 59 and 53 with a width of 4.)
    int32_t threshold = bars[0].length - bars[0].width;
    int32_t longCount = 0;
    int32_t shortCount = 0;
    for (int32_t i = 0; i < kBarTableSize && bars[i].length > 0; ++i) {
        if (bars[i].length < threshold) {
            if (longCount == 0) return Outcome::kNotFound;
            ++shortCount;
        } else {
            if (shortCount > 0) return Outcome::kNotFound;
            ++longCount;
        }
    }
    int32_t index = VersionOfCentreBars(longCount, shortCount);
    if (index == 0) return Outcome::kNotFound;
    locate.versionIndex = index;
    return Outcome::kOk;
}

void ComputeCorners(LocateState& locate) {
    const BarRecord& c = locate.centreBars[0];
    const BarRecord& u = locate.upperRefs[0];
    const BarRecord& v = locate.lowerRefs[0];
    // The centre edge P0-P1 moved by the offsets of the reference end points from U2.
    const int32_t offsets[4][2] = {
        {0, 0},
        {u.x1 - u.x2, u.y1 - u.y2},
        {v.x2 - u.x2, v.y2 - u.y2},
        {v.x1 - u.x2, v.y1 - u.y2},
    };
    for (int32_t pair = 0; pair < 4; ++pair) {
        int32_t dx = offsets[pair][0], dy = offsets[pair][1];
        locate.corners[2 * pair] = {c.x1 + dx, c.y1 + dy};
        locate.corners[2 * pair + 1] = {c.x2 + dx, c.y2 + dy};
    }

    int32_t span, first, second;
    if (std::abs(c.x1 - c.x2) > std::abs(c.y1 - c.y2)) {
        span = std::abs(c.x2 - c.x1) + 1;
        first = std::abs(u.y1 - u.y2);
        second = std::abs(v.y1 - v.y2);
    } else {
        span = std::abs(c.y2 - c.y1) + 1;
        first = std::abs(u.x1 - u.x2);
        second = std::abs(v.x1 - v.x2);
    }
    const VersionInfo& version = VersionTable[locate.versionIndex];
    locate.modulePitch = static_cast<float>(span) / static_cast<float>(version.moduleColumns);
    locate.upperRowPitch =
        static_cast<float>(first) / static_cast<float>(version.upperDataRows + 1);
    locate.lowerRowPitch = static_cast<float>(second) / static_cast<float>(version.lowerDataRows);
    int32_t half = static_cast<int32_t>((static_cast<double>(locate.modulePitch) + 1.0) * 0.5);
    // Dark gain: when the first centre bar is thicker than the gaps between the bars, dark
    // runs have grown into their light neighbours by about half the difference, and a light
    // module between dark ones holds that many dark pixels more. The threshold rises by as
    // much, but never above the narrowest cell.
    const int32_t gain = (locate.centreBars[0].width - locate.barGap) / 2;
    if (gain > 0) half = std::min(half + gain, static_cast<int32_t>(locate.modulePitch));
    locate.halfModule = half < 1 ? 1 : half;
}

bool GeometryIsPlausible(const LocateState& locate) {
    const float module = locate.modulePitch;
    if (!(module >= 1.0f)) return false;
    for (float pitch :
         {locate.upperRowPitch, locate.lowerRowPitch, static_cast<float>(locate.barGap)}) {
        if (!(pitch >= 1.0f) || pitch > 2.0f * module || 2.0f * pitch < module) return false;
    }
    return true;
}

CornerExtent ComputeCornerExtent(const LocateState& locate) {
    CornerExtent e{locate.corners[0].x, locate.corners[0].y, locate.corners[0].x,
                   locate.corners[0].y};
    for (int32_t i = 1; i < kCornerCount; ++i) {
        const TracePoint& p = locate.corners[i];
        if (p.x < e.minX) e.minX = p.x;
        if (p.x > e.maxX) e.maxX = p.x;
        if (p.y < e.minY) e.minY = p.y;
        if (p.y > e.maxY) e.maxY = p.y;
    }
    return e;
}

void ComputeBoundingBox(LocateState& locate) {
    CornerExtent e = ComputeCornerExtent(locate);
    locate.boxLeft = e.minX;
    locate.boxTop = e.minY;
    locate.boxWidth = e.maxX - e.minX;
    locate.boxHeight = e.maxY - e.minY;
}

void NoteCandidateGeometry(LocateState& locate, int32_t rank) {
    if (rank <= locate.candidateRank) return;
    locate.candidateRank = rank;
    const CornerExtent e = ComputeCornerExtent(locate);
    locate.candidateVersion = locate.versionIndex;
    locate.candidateBox[0] = e.minX;
    locate.candidateBox[1] = e.minY;
    locate.candidateBox[2] = e.maxX - e.minX;
    locate.candidateBox[3] = e.maxY - e.minY;
}

double EdgeAngle(double x0, double y0, double x1, double y1) {
    double degrees = std::atan2(-(y1 - y0), x1 - x0) * (180.0 / 3.14159265358979323846);
    if (degrees < 0) degrees += 360.0;
    return degrees >= 360.0 ? degrees - 360.0 : degrees;
}

SymbolPlace PlaceOfSymbol(const ImageView& image, const LocateState& locate) {
    SymbolPlace place{};
    // P2-P3 and P6-P7 run through the middle of the outer module rows, from the first pixel of
    // a row to its last: the outer corners lie half a row further out and half a pixel beyond
    // each end, and a pixel's middle is half a pixel inside its corner.
    const TracePoint* p = locate.corners;
    auto unit = [](double dx, double dy, double* ux, double* uy) {
        const double length = std::hypot(dx, dy);
        *ux = length > 0 ? dx / length : 0;
        *uy = length > 0 ? dy / length : 0;
    };
    double ax, ay, upx, upy, downx, downy;
    unit(p[1].x - p[0].x, p[1].y - p[0].y, &ax, &ay);
    unit(p[2].x - p[0].x, p[2].y - p[0].y, &upx, &upy);
    unit(p[6].x - p[4].x, p[6].y - p[4].y, &downx, &downy);
    const double up = 0.5 * locate.upperRowPitch, down = 0.5 * locate.lowerRowPitch;
    const int32_t order[4] = {2, 3, 7, 6};
    const double along[4] = {-0.5, 0.5, 0.5, -0.5};
    for (int32_t i = 0; i < 4; ++i) {
        const bool top = i < 2;
        place.x[i] = p[order[i]].x + 0.5 + along[i] * ax + (top ? up * upx : down * downx);
        place.y[i] = p[order[i]].y + 0.5 + along[i] * ay + (top ? up * upy : down * downy);
    }
    place.angle = EdgeAngle(place.x[0], place.y[0], place.x[1], place.y[1]);
    place.pass = image.frame.currentPass;
    return place;
}
