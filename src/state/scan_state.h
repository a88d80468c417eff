// Working state of the scan: the scanned line, the column pre-pass, the candidates still to
// test, the trace of a traced read and the located symbols that did not read.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>

#include "state/locate_state.h"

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

// The pre-pass of the inverted scan, recorded by the plain scan's pre-pass: with dark and light
// exchanged every sampled pixel changes class, so a column's run starts are the plain ones with
// a start at its first row added or taken away. Columns and rows that erasures crossed since are
// marked as the plain ones are. Fields as ScanState's of the same names. It lives with the
// passes' memory (state/pass_state.h): only a read with passes has an inverted scan.
struct InvertedPrepass {
    uint8_t valid;  // 1: recorded by the plain scan of this read, no other scan since
    // What it was recorded for: the region, step and format, and the class table (8 and 4 bits)
    // or bit polarity (1 bit) that the exchanged one must be the complement of.
    int32_t regionLeft, regionTop, regionWidth, regionHeight, scanStep;
    int16_t bitsPerPixel;
    int32_t pixelFormat;
    uint8_t zeroIsDark;
    uint8_t byteClassTable[256];
    int32_t prepassColumns;
    int32_t columnEventCount;
    int32_t prepassRows;
    uint8_t columnStale[kPrepassColumnCapacity];
    int32_t columnStarts[kPrepassColumnCapacity];
    int32_t columnHead[kPrepassColumnCapacity];
    int32_t columnTail[kPrepassColumnCapacity];
    int32_t columnRing[kPrepassColumnCapacity][kColumnRing];
    ColumnEvent columnEvents[kColumnEventCapacity];
    uint8_t rowQuiet[kPrepassRowCapacity];
};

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
    // 8-bit rows (and 4-bit ones whose scanned pixels share a nibble), read by a vector form
    // of image/sample_words.h, take the same words over 64 bytes of the row each, a bit a byte.
    int32_t prepassWordCount;
    PrepassWord prepassWords[kPrepassWordCapacity];
    uint64_t prepassBits[kPrepassWordCapacity];         // the words of the row before, as loaded
    int32_t prepassChangedWords[kPrepassWordCapacity];  // words of the row that changed
    uint64_t prepassChangedBits[kPrepassWordCapacity];  // and their bits that did
    ColumnEvent columnEvents[kColumnEventCapacity];
    // Rows the pre-pass found without a candidate, valid until the row pass ends.
    int32_t prepassRows;                    // scanned rows covered, from the region's first
    uint8_t rowQuiet[kPrepassRowCapacity];  // 1: no candidate and not crossed by an erasure
    int32_t columnsScannedAlone;            // columns the last column pass scanned on their own
    // The inverted scan's pre-pass, in the passes' memory (null without passes or for the
    // scans of pass images; api/ sets it), and 1 while the pre-pass records it too.
    InvertedPrepass* inverted;
    uint8_t recordInverted;
    uint8_t invertedTaken;  // 1: the last column pass took the recorded pre-pass (for the tests)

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
