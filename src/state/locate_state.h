// Working state of the scan and of symbol location: the scan's lines, pre-pass and candidates;
// the geometry of the pattern being located.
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

// The column pre-pass: the scanned columns of a region streamed row by row, each column's
// candidate runs kept for the column pass. Columns past kPrepassColumnCapacity, and columns
// whose candidates did not fit, are scanned one by one instead.
inline constexpr int32_t kPrepassColumnCapacity = 1024;  // a multiple of 8
inline constexpr int32_t kColumnEventCapacity = 16384;
inline constexpr int32_t kColumnRing = 8;  // run starts kept per column, a power of 2
// The 1-bit pre-pass reads the sampled columns a 64-bit word of the row at a time; each word
// holds one sampled column at least, so there are no more words than columns.
inline constexpr int32_t kPrepassWordCapacity = kPrepassColumnCapacity;
// Scanned rows the pre-pass checks for candidates on the way; rows past it are scanned as ever.
inline constexpr int32_t kPrepassRowCapacity = 4096;

// One candidate run of a column: where its dark run r3 begins (0 = the region's top row), r3,
// and the index of the column's next event (-1: none).
struct ColumnEvent {
    int32_t position;
    int32_t r3;
    int32_t next;
};

// Working state of the scan: the scanned line, the column pre-pass, the candidates still to
// test, the trace of a traced read and the located symbols that did not read.
struct ScanState {
    int32_t lineList[kSampleListCapacity];  // transitions of the line being scanned

    // Column pre-pass of the current read, valid while the column pass runs.
    int32_t prepassColumns;    // columns covered, from the region's first; 0 when none
    int32_t columnEventCount;  // events in use
    uint8_t plainColumnPass;   // 1: every column scanned on its own (left set by the tests)
    // Compared eight columns at a time: on cache-line boundaries, no word spans two lines.
    alignas(64) uint8_t columnColour[kPrepassColumnCapacity];   // colour of the current run: 1 dark
    alignas(64) uint8_t columnClasses[kPrepassColumnCapacity];  // classes of the row streamed
    uint8_t columnStale[kPrepassColumnCapacity];                // 1: scan the column itself
    int32_t columnStarts[kPrepassColumnCapacity];               // run starts seen so far
    int32_t columnHead[kPrepassColumnCapacity];                 // first event, -1 none
    int32_t columnTail[kPrepassColumnCapacity];                 // last event
    int32_t columnRing[kPrepassColumnCapacity][kColumnRing];    // the latest run starts
    // 1-bit pre-pass: the words of the row holding sampled pixels, with the row before's bits.
    struct PrepassWord {
        int32_t byte;    // offset of its first byte in the row
        int32_t bytes;   // bytes of the row it holds, 1 to 8 (the last word may be short)
        int32_t column;  // pre-pass column of its first sampled pixel
        uint64_t mask;   // the sampled pixels' bits, as the word is loaded
    };
    int32_t prepassWordCount;
    PrepassWord prepassWords[kPrepassWordCapacity];
    uint64_t prepassBits[kPrepassWordCapacity];  // the words of the row before, as loaded
    ColumnEvent columnEvents[kColumnEventCapacity];
    // Rows the pre-pass found without a candidate, valid until the row pass ends.
    int32_t prepassRows;                    // scanned rows covered, from the region's first
    uint8_t rowQuiet[kPrepassRowCapacity];  // 1: no candidate and not crossed by an erasure
    int32_t columnsScannedAlone;            // columns the last column pass scanned on their own

    // Candidates the scan may still test: without end for a read's own scan, a bound for the
    // scans of pass images, whose noise or stripes could hold candidates without end.
    int64_t candidateBudget;
    CodeOneCandidate* trace;  // null when the read is not traced
    int32_t traceCapacity;
    int32_t traceCount;
    int32_t* traceCountOut;

    // Located symbols that did not read, left unerased: a false pattern found in a symbol's
    // data must not paint over the symbol. Each is sampled once.
    struct UnreadSymbol {
        int32_t versionIndex;
        TracePoint corners[kCornerCount];
        int32_t box[4];      // bounds of the corners: x0, y0, x1, y1
        int32_t candidates;  // candidates tested inside them since
    };
    UnreadSymbol unread[kUnreadCapacity];
    int32_t unreadCount;
};

// `fixed` steps and `perPixel` more for each of `pixels`, saturated: a read's region is set
// before its image's bits are checked, so it may be as large as two 32-bit sides make it.
inline int64_t FollowSteps(int64_t fixed, int64_t perPixel, int64_t pixels) {
    const int64_t most = (INT64_MAX - fixed) / perPixel;
    return fixed + perPixel * (pixels < most ? pixels : most);
}

// Steps the edge followers of a read's own scan may take: so many, and so many a pixel.
// Stripes and halftone dots make the follows of a scan grow faster than its pixels: every
// candidate on them follows them across the region, so that 960 x 960 pixels of fine stripes
// at 45 degrees took half a minute (four times the pixels of 480 x 480, seven times the time),
// and an A4 page of halftone dots at 32 steps a pixel 3.6 s. The reads of the symbols of every
// test image took at most 12 steps a pixel, 7.1 million in all, and 4 million and 3 a pixel;
// over 13,000 evaluation images 12 a pixel, earned line by line, read what 32 read.
inline constexpr int64_t kMinPlainFollowSteps = 4ll << 20;
inline constexpr int64_t kPlainFollowStepsPerPixel = 12;
// Steps a read's own scan earns with each column and each row it scans: those of the pixels
// the line stands for (`step` lines of `length` pixels), half of them in the column pass and
// half in the row pass. Spent as they are earned, the steps of a page of halftone dots or
// stripes run out within the lines that hold them, and the lines after them still have theirs.
inline int64_t PlainScanStepsPerLine(int32_t length, int32_t step) {
    return FollowSteps(0, kPlainFollowStepsPerPixel / 2,
                       int64_t{length < 0 ? 0 : length} * (step < 0 ? 0 : step));
}

// Working state of locating: the geometry of the pattern of the candidate being tested.
struct LocateState {
    // Work lists of the edge walkers and the finder analysis, overwritten by every trace.
    int32_t traceList[kTraceListCapacity];
    TracePoint tracePoints[kTraceListCapacity];
    // Steps the edge followers may still take in this scan (earned line by line in a read's
    // own scans, StartPlainScanSteps; the passes bound the scans of their images more tightly).
    int64_t followBudget = INT64_MAX;
    // Steps the scan adds to followBudget at each column and each row it comes to: a read's
    // own scans earn their steps as they go (PlainScanStepsPerLine); 0 for the scans of pass
    // images, whose budget is set once.
    int64_t followStepsPerColumn = 0;
    int64_t followStepsPerRow = 0;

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

// A read's own scan of a region of width x height pixels, lines `step` apart: its followers
// start with kMinPlainFollowSteps and earn PlainScanStepsPerLine with every column and row.
inline void StartPlainScanSteps(LocateState& locate, int32_t width, int32_t height, int32_t step) {
    locate.followBudget = kMinPlainFollowSteps;
    locate.followStepsPerColumn = PlainScanStepsPerLine(height, step);
    locate.followStepsPerRow = PlainScanStepsPerLine(width, step);
}

// Notes that the candidate being tested reached `outcome`; a later stage replaces an earlier one.
inline void NoteCandidate(LocateState& state, Outcome outcome) {
    if (outcome > state.candidateOutcome) state.candidateOutcome = outcome;
}
