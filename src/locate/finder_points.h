// Point arithmetic shared by the finder analysis and the reference bars.
#pragma once

#include <codeone/codeone.h>

#include <cmath>
#include <cstdint>

#include "image/image_view.h"

inline TracePoint FirstEnd(const BarRecord& record) {
    return {record.x1, record.y1};
}
inline TracePoint SecondEnd(const BarRecord& record) {
    return {record.x2, record.y2};
}

inline void SetEnds(BarRecord& record, TracePoint first, TracePoint second) {
    record.x1 = first.x;
    record.y1 = first.y;
    record.x2 = second.x;
    record.y2 = second.y;
}

// Euclidean distance of two points in double precision.
inline double Distance(TracePoint a, TracePoint b) {
    double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
    double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
    return std::hypot(std::fabs(dx), std::fabs(dy));
}

// A record from `first` to `second`, its length the truncated distance of the two.
inline BarRecord MakeBarRecord(TracePoint first, TracePoint second, int32_t width) {
    BarRecord record;
    SetEnds(record, first, second);
    record.width = width;
    record.length = static_cast<int32_t>(Distance(first, second));
    return record;
}

// The point 40 % of the way from `from` to `to`, rounded per coordinate.
inline TracePoint FortyPercentPoint(TracePoint from, TracePoint to) {
    return {from.x + CodeOneHostMulDiv(to.x - from.x, 4, 10),
            from.y + CodeOneHostMulDiv(to.y - from.y, 4, 10)};
}

// Entry i of a transition list of `count` entries; entries past the closing ones read as the
// trace length, so that look-ahead never leaves what the trace wrote.
inline int32_t TransitionAt(const int32_t* list, int32_t count, int32_t i) {
    if (i < count) return list[i];
    return count > 0 ? list[count - 1] : 0;
}
