// Working state of symbol location: the geometry of the pattern being located, and the records
// the scan and the finder analysis share (trace points, bar records, list capacities).
#pragma once

#include <codeone/codeone.h>

#include <cstdint>

#include "state/outcome.h"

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

inline constexpr int32_t kBarTableSize = 16;      // 15 bars at most, then the closing zero record
inline constexpr int32_t kCornerCount = 8;        // P0..P7
inline constexpr int32_t kUnreadCapacity = 64;    // located symbols that did not read, per read
inline constexpr int32_t kUnreadCandidates = 32;  // candidates tested inside each, then skipped

// Readings of the collected centre bars. Data rows collected beyond the pattern can move the
// length step that orders the table, or pass for long bars at its far end.
inline constexpr int32_t kPlainReading = 0;    // the largest step orders and cuts the table
inline constexpr int32_t kStepReading = 1;     // the short bars re-traced from the first step
inline constexpr int32_t kFlippedReading = 2;  // the long bars taken from the other end
inline constexpr int32_t kLongestReading = 3;  // bars beyond the longest one dropped, then ordered

inline constexpr int32_t kTraceListCapacity = 512;
inline constexpr int32_t kSampleListCapacity = 8192;

// Working state of locating: the geometry of the pattern of the candidate being tested.
struct LocateState {
    // Work lists of the edge walkers and the finder analysis, overwritten by every trace.
    int32_t traceList[kTraceListCapacity];
    TracePoint tracePoints[kTraceListCapacity];
    // Steps the edge followers may still take in this scan (earned line by line in a read's
    // own scans, StartPlainScanSteps in locate/follow_steps.h; the passes bound the scans of
    // their images more tightly).
    int64_t followBudget = INT64_MAX;
    // Steps the scan adds to followBudget at each column and each row it comes to: a read's
    // own scans earn their steps as they go; 0 for the scans of pass
    // images, whose budget is set once.
    int64_t followStepsPerColumn = 0;
    int64_t followStepsPerRow = 0;
    // Lines the edge trackers may still step over in this scan, and the lines each column and
    // each row add, as for the followers.
    int64_t trackBudget = INT64_MAX;
    int64_t trackLinesPerColumn = 0;
    int64_t trackLinesPerRow = 0;
    // Steps the followers have earned in this scan (at most kMostPlainFollowSteps), and whether
    // a tracker found no lines left: the region is a dense pattern then.
    int64_t followEarned = 0;
    bool tracksRanOut = false;

    // Geometry of the located symbol, valid from a successful finder analysis until the next
    // candidate is analysed.
    int32_t orientation;                     // 1: centre bars along image columns, 2: along rows
    int32_t barOrder;                        // 1: long bars came first in trace order, 2: reversed
    int32_t edgeSwap;                        // 1: reference edge as found, 2: ends exchanged
    BarRecord centreBars[kBarTableSize];     // symbol order, long bars first, then a zero record
    BarRecord collectedBars[kBarTableSize];  // the bars as collected, before any was dropped
    int32_t collectedCount;                  // bars collected
    int32_t centreBarCount;                  // bars of the located pattern, at most collected
    // The candidate being tested: the furthest stage it reached (CODEONE_CANDIDATE_*) and the
    // pattern it was located as, from the reading of its bars that tells most (candidateRank, a
    // CandidateRank of locate/geometry.h; -1 before any). Candidates of a traced read are
    // recorded in `trace`.
    Outcome candidateOutcome;
    int32_t candidateVersion;
    int32_t candidateBox[4];
    int32_t candidateRank;

    int32_t reading;        // kPlainReading or another reading of the collected bars
    int32_t otherReadings;  // bit r: reading r differs from the plain one for the last analysis
    int32_t barGap;         // mean light gap between centre bars, pixels
    int32_t versionIndex;   // 3..10: versions A..H
    BarRecord upperRefs[kBarTableSize];  // reference bars on the side of the long centre bars
    BarRecord lowerRefs[kBarTableSize];  // reference bars on the other side
    TracePoint corners[kCornerCount];    // P0..P7: the centre edge and three parallel edges
    int32_t halfModule;                  // cell threshold of a dark module, at least 1
    float modulePitch;                   // pixels per module along the centre edge
    float upperRowPitch;                 // pixels per module row on the upper side
    float lowerRowPitch;                 // pixels per module row on the lower side
    int32_t boxLeft;                     // bounding box in pixels
    int32_t boxTop;
    int32_t boxWidth;
    int32_t boxHeight;
};

// Notes that the candidate being tested reached `outcome`; a later stage replaces an earlier one.
inline void NoteCandidate(LocateState& state, Outcome outcome) {
    if (outcome > state.candidateOutcome) state.candidateOutcome = outcome;
}
