// Working memory of the passes: the brightness blocks of the region, the candidates and bars
// their lines meet, the scratch of windows and of the fitted grids, and the state of the plain
// scans they run on images of their own. Made on a thread's first read with passes (api/ hands
// it to them), as large as its fixed lists, each written with its capacity checked.
#pragma once

#include <cstdint>

#include "state/image_state.h"
#include "state/read_state.h"
#include "state/scan_state.h"

struct ReaderState;

// The search region cut into square blocks, each with the threshold between its dark and light
// pixels, taken from the darkest and lightest of them. A block without contrast takes the mean
// threshold of its neighbours that have it; one without such neighbours has none (all light).
inline constexpr int32_t kBlockGridSide = 256;
inline constexpr uint8_t kNoThreshold = 0;  // thresholds are kept at 1 and above

struct BlockGrid {
    int32_t size;  // pixels a side
    int32_t columns, rows;
    int32_t left, top;  // the region's first pixel
    uint8_t low[kBlockGridSide * kBlockGridSide];
    uint8_t high[kBlockGridSide * kBlockGridSide];
    uint8_t threshold[kBlockGridSide * kBlockGridSide];  // kNoThreshold: all light
    int32_t contrasted;                                  // blocks with contrast of their own
    bool uneven;  // some threshold lies far from the middle, or some contrast is weak
};

// A place where the lines of the passes met the run signature of a centre-pattern bar.
struct PassCandidate {
    int32_t x, y;   // the middle of the middle dark run
    int32_t run;    // its length along the line
    bool isColumn;  // found on a column (else a row)
    bool inverted;
};
inline constexpr int32_t kPassCandidateCapacity = 8192;

struct CandidateList {
    PassCandidate entries[kPassCandidateCapacity];
    int32_t count;
    // A full list keeps every other of its candidates and from then on every other new one
    // (every fourth once full again, and so on): what it holds stays spread over all the lines,
    // the columns (looked at after the rows) and the last rows too, instead of the first ones.
    int64_t seen;
    int64_t keepEvery;
};

// A bar measured through a candidate.
struct Bar {
    double cx, cy;   // middle
    double degrees;  // direction of its length
    double length;
    double width;
    bool inverted;  // a light bar on a dark ground
    int32_t hits;   // candidates met on it
    double score;   // the order of the windows: length, less where the ground disagrees
};
inline constexpr int32_t kMaxMeasuredBars = 512;

// A line of the module grid a fitted map must meet: image point (x, y) lies on grid line
// `value` of axis u (0) or v (1).
struct GridConstraint {
    double x, y;
    int32_t axis;
    double value;
    bool active;  // kept by the fit's last round
};
inline constexpr int32_t kMaxGridConstraints = 8192;
inline constexpr int32_t kGridProfileSamples = 1024;  // samples of a profile across the bars

// The fit of a grid and its sampling.
struct GridState {
    GridConstraint constraints[kMaxGridConstraints];
    int32_t constraintCount;
    double profile[kGridProfileSamples];                  // across the centre bars
    float moduleInk[kMaxModuleRows * kMaxModuleColumns];  // of each module sampled
    // How far each module's decided ink lay from its threshold, in parts of the centre
    // pattern's contrast: the doubtful modules are the nearest.
    float moduleMargin[kMaxModuleRows * kMaxModuleColumns];
};

inline constexpr int32_t kPassSamples = 32768;
inline constexpr int32_t kMaxSampledColumns = kPassSamples / 10 + 1;  // every 10th at most

struct PassState {
    ReaderState* nested;       // the state of the plain scans of pass images (api/ sets it)
    InvertedPrepass inverted;  // the inverted scan's pre-pass, recorded by the plain scan's
    BlockGrid grid;
    GreyLevels levels;
    uint8_t samples[kPassSamples];  // a line's levels or classes
    // The darkest and lightest of each sample of the rows of a band of blocks.
    uint8_t sampleLow[kPassSamples];
    uint8_t sampleHigh[kPassSamples];
    // Blocks of a window's local threshold.
    uint8_t windowLow[kBlockGridSide * kBlockGridSide];
    uint8_t windowHigh[kBlockGridSide * kBlockGridSide];
    uint8_t windowThreshold[kBlockGridSide * kBlockGridSide];
    uint32_t windowSum[kBlockGridSide * kBlockGridSide];
    uint16_t columnBlocks[kMaxSampledColumns];  // block column of each sampled column
    int64_t followBudget;  // edge follower steps the scans of pass images may still take
    int64_t trackBudget;   // edge tracker lines the same (bounded where the region is dense)
    // Whether the read's own scan ran out of tracker lines: the region is a dense pattern, and
    // its windows have smaller budgets too.
    bool dense;
    CandidateList candidates;
    Bar bars[kMaxMeasuredBars];
    GridState gridFit;
};
