// Working state of symbol location: the line lists and the geometry of the current symbol.
#pragma once

#include <cstdint>

struct TracePoint {
    int32_t x;
    int32_t y;
};

inline constexpr int32_t kTraceListCapacity = 512;
inline constexpr int32_t kSampleListCapacity = 8192;

struct LocateState {
    // Work lists, overwritten by every trace or scan.
    int32_t traceList[kTraceListCapacity];
    TracePoint tracePoints[kTraceListCapacity];
    int32_t sampleList[kSampleListCapacity];

    // Geometry of the located symbol.
    int32_t versionIndex;  // 3..10: versions A..H
    int32_t boxLeft;       // bounding box in pixels
    int32_t boxTop;
    int32_t boxWidth;
    int32_t boxHeight;
};
