// The search loop of a read: every 10th column, then every 10th row of the region, each line
// tested for the run signature of a centre-pattern bar; located symbols are sampled, decoded,
// reported and erased.
#pragma once

#include <cstdint>

#include "image/sample_words.h"
#include "state/reader_state.h"

// Scans the region of the prepared working image, first making its copy when that is still to
// be made. Returns kOk when at least one result was appended, kNotFound when none was, kNoMemory
// when appending a result failed at the end of a pass.
Outcome ScanImage(ReaderState& state);

// The column pre-pass: streams the region row by row once and records, for each of its first
// kPrepassColumnCapacity scanned columns, the candidates TestCandidates would test on the list
// ScanColumn gives with `capacity` entries (position of r3 and r3, in list order), as the
// column's chain of columnEvents. A column whose events do not fit is marked in columnStale.
// Sets prepassColumns to the number of columns covered. Checks each of the first
// kPrepassRowCapacity rows the row pass scans for candidates (rowQuiet, prepassRows). Rows are
// read as WorkingRow gives them; nothing is written to the image.
// 1-bit rows are read a 64-bit word at a time, only the sampled bits that differ from the row
// before looked at; other formats, and the reference of that path, sample by sample
// (FindColumnCandidatesBySample). Both record the same events, marks, colours and rows.
// 8-bit rows, and 4-bit rows whose scanned pixels are all first or all second in their bytes,
// are read by the vector form ChosenSampleForm gives (FindColumnCandidatesInForm).
void FindColumnCandidates(ReaderState& state, int32_t capacity);
void FindColumnCandidatesBySample(ReaderState& state, int32_t capacity);

// The pre-pass of FindColumnCandidates in the vector form `form` (image/sample_words.h): each
// row's bytes classified 64 to a word, the sampled ones compared with the row before. Records
// what FindColumnCandidatesBySample records; returns false, nothing recorded, when this build
// or processor lacks the form or the form does not take the format or its class table.
bool FindColumnCandidatesInForm(ReaderState& state, int32_t capacity, SampleForm form);

// Records afresh, as FindColumnCandidates does, the events of the run of stale pre-pass columns
// (an erasure crossed them) that begins at column c, at most eight of them, from the working
// image as it is now, and clears their marks (a column whose events do not fit is marked again).
void RefreshStaleColumns(ReaderState& state, int32_t c, int32_t capacity);

// The column pass and the row pass. The column pass tests the pre-pass's events of each
// column, and scans the columns the pre-pass does not cover, those crossing an erased symbol
// and each column again after a read symbol on their own (all of them when plainColumnPass). Each
// returns kOk, or kNoMemory when its last candidate test failed to append a result.
Outcome ScanColumns(ReaderState& state);
Outcome ScanRows(ReaderState& state);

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

// True when TestCandidates would test a candidate of the line of n entries.
bool HasCandidate(const int32_t* list, int32_t n);

// Tests every candidate run of one scanned line of n entries, whose position 0 is the image
// point (x0, y0). Returns kOk when a symbol was located, decoded and appended; kNotFound when none
// was located or the located one was unreadable; kNoMemory when the append failed.
Outcome TestCandidates(ReaderState& state, const int32_t* list, int32_t n, int32_t isColumn,
                       int32_t x0, int32_t y0);
