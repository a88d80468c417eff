// Working state of symbol location: the line lists and the geometry of the current symbol.
#pragma once

#include <cstdint>

struct TracePoint {
    int32_t x;
    int32_t y;
};

// One followed bar edge: its two end points, the bar's thickness and the edge's length (the
// truncated distance of the end points). A record of length 0 ends a table.
struct BarRecord {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t width;
    int32_t length;
};
static_assert(sizeof(BarRecord) == 24);

inline constexpr int32_t kBarTableSize = 16;  // 15 bars at most, then the closing zero record
inline constexpr int32_t kCornerCount = 8;    // P0..P7

inline constexpr int32_t kTraceListCapacity = 512;
inline constexpr int32_t kSampleListCapacity = 8192;

struct LocateState {
    // Work lists, overwritten by every trace or scan.
    int32_t traceList[kTraceListCapacity];
    TracePoint tracePoints[kTraceListCapacity];
    int32_t sampleList[kSampleListCapacity];

    // Place of the last module decision in the current sampled line; reset at module 0.
    int32_t moduleCursor;

    // Geometry of the located symbol, valid from a successful finder analysis until the next
    // candidate is analysed.
    int32_t orientation;                  // 1: centre bars along image columns, 2: along rows
    int32_t barOrder;                     // 1: long bars came first in trace order, 2: reversed
    int32_t edgeSwap;                     // 1: reference edge as found, 2: ends exchanged
    BarRecord centreBars[kBarTableSize];  // symbol order, long bars first, then a zero record
    int32_t barGap;                       // mean light gap between centre bars, pixels
    int32_t versionIndex;                 // 3..10: versions A..H
    BarRecord upperRefs[kBarTableSize];   // reference bars on the side of the long centre bars
    BarRecord lowerRefs[kBarTableSize];   // reference bars on the other side
    TracePoint corners[kCornerCount];     // P0..P7: the centre edge and three parallel edges
    int32_t halfModule;                   // cell threshold of a dark module, at least 1
    float modulePitch;                    // pixels per module along the centre edge
    float upperRowPitch;                  // pixels per module row on the upper side
    float lowerRowPitch;                  // pixels per module row on the lower side
    int32_t boxLeft;                      // bounding box in pixels
    int32_t boxTop;
    int32_t boxWidth;
    int32_t boxHeight;
};
