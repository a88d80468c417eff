// The digital line: the one pixel walk along a straight direction that every walker of the
// library uses (traces, edge followers, reference bars, module sampling).
//
// For a direction (dx, dy) each step moves one pixel along the major axis (x when |dx| >= |dy|,
// ties to x), and diagonally when the error term, started at 2*minor - major, is not negative.
// A zero component steps as +1. Walking `major` steps from p ends exactly on p + (dx, dy).
// Components must stay below 2^30 in magnitude so that the error term fits in 32 bits.
#pragma once

#include <cstdint>

#include "state/locate_state.h"

struct DigitalLine {
    TracePoint straight;   // move when the error term is negative: along the major axis only
    TracePoint diagonal;   // move when it is not negative
    int32_t major;         // max(|dx|, |dy|): steps from the start to start + (dx, dy)
    int32_t straightGain;  // 2*minor, added after a straight move
    int32_t diagonalGain;  // 2*minor - 2*major, added after a diagonal move
    int32_t error;
};

inline DigitalLine StartDigitalLine(int32_t dx, int32_t dy) {
    int32_t ux = dx < 0 ? -1 : 1;
    int32_t uy = dy < 0 ? -1 : 1;
    int32_t ax = dx < 0 ? -dx : dx;
    int32_t ay = dy < 0 ? -dy : dy;
    bool xMajor = ax >= ay;
    int32_t major = xMajor ? ax : ay;
    int32_t minor = xMajor ? ay : ax;
    DigitalLine line;
    line.straight = xMajor ? TracePoint{ux, 0} : TracePoint{0, uy};
    line.diagonal = TracePoint{ux, uy};
    line.major = major;
    line.straightGain = 2 * minor;
    line.diagonalGain = 2 * minor - 2 * major;
    line.error = 2 * minor - major;
    return line;
}

// The move of the next step, and the error term advanced past it.
inline TracePoint NextDigitalMove(DigitalLine& line) {
    if (line.error < 0) {
        line.error += line.straightGain;
        return line.straight;
    }
    line.error += line.diagonalGain;
    return line.diagonal;
}

// Moves `point` by the next step.
inline void StepDigitalLine(DigitalLine& line, TracePoint& point) {
    TracePoint move = NextDigitalMove(line);
    point.x += move.x;
    point.y += move.y;
}

// The point `steps` steps from `start` along (dx, dy).
inline TracePoint WalkDigitalLine(TracePoint start, int32_t dx, int32_t dy, int32_t steps) {
    DigitalLine line = StartDigitalLine(dx, dy);
    for (int32_t i = 0; i < steps; ++i)
        StepDigitalLine(line, start);
    return start;
}
