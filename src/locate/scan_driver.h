// The search loop of a read: every 10th column, then every 10th row of the region, each line
// tested for the run signature of a centre-pattern bar; located symbols are sampled, decoded,
// reported and erased.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

// Scans the region of the prepared working image. Returns 0 when at least one result was
// appended, 48 when none was, 92 when appending a result failed at the end of a pass.
int32_t ScanImage(ReaderState& state);

// The column pass and the row pass. Each returns 0, or 92 when its last candidate test failed
// to append a result.
int32_t ScanColumns(ReaderState& state);
int32_t ScanRows(ReaderState& state);

// Run lengths r1..r5 around the dark run r3 that begins at list[i + 2], for an odd i.
struct CandidateRuns {
    int32_t r1, r2, r3, r4, r5;
};
CandidateRuns RunsAt(const int32_t* list, int32_t i);

// True when the runs have the signature of a centre-pattern bar: r3 at least 3, the two light
// runs within m = r3 / 5 (rounded) of it, the outer dark runs at least r3 - m long; or, for
// dark gain, the same with every dark run a pixel shorter and every light run a pixel longer,
// when the two light runs lie within m of each other.
bool IsCandidate(const CandidateRuns& runs);

// Tests every candidate run of one scanned line of n entries, whose position 0 is the image
// point (x0, y0). Returns 0 when a symbol was located, decoded and appended; 48 when none was
// located or the located one was unreadable; 92 when the append failed.
int32_t TestCandidates(ReaderState& state, const int32_t* list, int32_t n, int32_t isColumn,
                       int32_t x0, int32_t y0);
