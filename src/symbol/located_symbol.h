// A located symbol: what locating hands to sampling, and nothing else.
#pragma once

#include <cstdint>

#include "state/locate_state.h"

struct LocatedSymbol {
    int32_t versionIndex;              // 3..10: versions A..H
    int32_t orientation;               // 1: centre bars along image columns, 2: along rows
    TracePoint corners[kCornerCount];  // P0..P7 (see LocateState::corners)
    TracePoint upperStep;              // direction away from the centre on the upper side
    TracePoint lowerStep;              // the same on the lower side
    float modulePitch;                 // pixels per module along the centre edge
    float upperRowPitch;               // pixels per module row on the upper side
    float lowerRowPitch;               // the same on the lower side
    int32_t halfModule;                // dark pixels that make a module dark, at least 1
};

// The located symbol of the geometry the finder analysis settled: the rows of each side move
// along the far-minus-near direction of the side's first reference bar.
inline LocatedSymbol LocatedSymbolOf(const LocateState& geometry) {
    LocatedSymbol s{};
    s.versionIndex = geometry.versionIndex;
    s.orientation = geometry.orientation;
    for (int32_t i = 0; i < kCornerCount; ++i)
        s.corners[i] = geometry.corners[i];
    const BarRecord& upper = geometry.upperRefs[0];
    const BarRecord& lower = geometry.lowerRefs[0];
    s.upperStep = {upper.x1 - upper.x2, upper.y1 - upper.y2};
    s.lowerStep = {lower.x1 - lower.x2, lower.y1 - lower.y2};
    s.modulePitch = geometry.modulePitch;
    s.upperRowPitch = geometry.upperRowPitch;
    s.lowerRowPitch = geometry.lowerRowPitch;
    s.halfModule = geometry.halfModule;
    return s;
}
