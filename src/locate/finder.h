// Finder analysis: from one tracked bar of a candidate to the whole centre pattern. The bars
// are collected across the pattern in both directions, put into symbol order (long bars
// first) and counted; then the version, the reference bars and the corners are settled.
#pragma once

#include <cstdint>

#include "image/image_view.h"

inline constexpr int32_t kCentreBarLimit = kBarTableSize - 1;  // the last slot closes the table

// Analyses a candidate bar that runs along the image's columns. end1 and end2 are its tracked
// ends (end1 the one of smaller y), start the first dark pixel of the scan's dark run, width
// the bar's thickness (at least 1). Returns kOk with every geometry field set, or kNotFound.
Outcome AnalyseVerticalFinder(const ImageView& image, LocateState& locate, int32_t end1X,
                              int32_t end1Y, int32_t end2X, int32_t end2Y, int32_t startX,
                              int32_t startY, int32_t width);

// The same for a bar that runs along the image's rows (end1 the end of smaller x).
Outcome AnalyseHorizontalFinder(const ImageView& image, LocateState& locate, int32_t end1X,
                                int32_t end1Y, int32_t end2X, int32_t end2Y, int32_t startX,
                                int32_t startY, int32_t width);

// Settles the geometry of the pattern made of the first n collected bars (1 <= n <= the bars
// collected): version, gap, reference bars, corners. Returns kOk, or kNotFound when the bars make
// no version or the geometry is implausible. The located pattern has n bars then.
Outcome SettleGeometry(const ImageView& image, LocateState& locate, int32_t n);

// A data row beyond the centre pattern can pass for one more short bar, and the pattern then
// for a larger version. Settles the pattern without its last bar, then without the one before,
// while at least three remain. Returns kOk at the first that settles, or kNotFound. Only a read can
// tell whether such a pattern is the symbol's.
Outcome DropLastCentreBar(const ImageView& image, LocateState& locate);

// Reverses centre-bar records 0..n-1 in place (record n is the exchange space) and clears
// record n. 0 <= n <= kCentreBarLimit.
void ReverseCentreBars(LocateState& locate, int32_t n);

// Looks for the step in length between neighbouring records 1..n-1 larger than the width of
// record 0 (the largest such step): 1 when the bars get shorter there, 2 when they get longer,
// 0 when there is none (then the step position is n). `index` is max(step position, n - 2);
// `firstStep`, when given, receives the position of the first step larger than that width (n
// when none): where a mismeasured bar makes a later step larger, the pattern's own.
int32_t FindLengthStep(const LocateState& locate, int32_t n, int32_t& index,
                       int32_t* firstStep = nullptr);

// Measures the mean light gap between the n centre bars into barGap and, when the trace across
// them is long enough, the thickness of the first bar into the width of record 0.
void MeasureCentreGap(const ImageView& image, LocateState& locate, int32_t n);

// The numbers of reference bars and of blocks along each of them, by version.
struct ReferenceCounts {
    int32_t bars;
    int32_t blocks;
};

// Counts for versionIndex 3..10; {0, 0} for any other index.
ReferenceCounts ReferenceCountsFor(int32_t versionIndex);
