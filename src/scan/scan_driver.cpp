#include "scan/scan_driver.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/pixel_format.h"
#include "image/sample_words.h"
#include "image/trace.h"
#include "image/transitions.h"
#include "locate/edge_walkers.h"
#include "locate/finder.h"
#include "locate/follow_steps.h"
#include "locate/geometry.h"
#include "read/decode.h"
#include "read/sampling.h"
#include "scan/erasure.h"
#include "scan/result_list.h"

namespace {

// Distance between two tracked end points, truncated to whole pixels.
int32_t Extent(TracePoint a, TracePoint b) {
    double dx = std::abs(static_cast<double>(a.x) - static_cast<double>(b.x));
    double dy = std::abs(static_cast<double>(a.y) - static_cast<double>(b.y));
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

// The scanned lines origin, origin + step, ... (count of them) that lie within lo..hi:
// [*first, *last], empty when *first > *last.
void LinesWithin(int32_t lo, int32_t hi, int32_t origin, int32_t step, int32_t count,
                 int64_t* first, int64_t* last) {
    const int64_t from = int64_t{lo} - origin;
    const int64_t to = int64_t{hi} - origin;
    *first = from <= 0 ? 0 : (from + step - 1) / step;
    *last = to < 0 ? -1 : std::min<int64_t>(to / step, int64_t{count} - 1);
}

// Adds the steps a line earns to the followers' budget (until the scan has earned
// kMostPlainFollowSteps; kDenseLineFollowSteps at most once its trackers have run out) and its
// lines to the trackers', saturated.
void EarnFollowSteps(LocateState& locate, int64_t steps, int64_t lines) {
    if (locate.tracksRanOut) {
        steps = std::min(steps, kDenseLineFollowSteps);
    } else {
        steps = std::min(steps, std::max<int64_t>(0, kMostPlainFollowSteps - locate.followEarned));
        locate.followEarned += steps;
    }
    locate.followBudget =
        steps > INT64_MAX - locate.followBudget ? INT64_MAX : locate.followBudget + steps;
    locate.trackBudget =
        lines > INT64_MAX - locate.trackBudget ? INT64_MAX : locate.trackBudget + lines;
}

// Marks the pre-pass columns and rows crossing the box just erased: their recorded runs are
// out of date, so they are scanned again.
void MarkErasedLines(ReaderState& state) {
    InvertedPrepass* inverted =
        state.scan.inverted && state.scan.inverted->valid ? state.scan.inverted : nullptr;
    if (state.scan.prepassColumns == 0 && state.scan.prepassRows == 0 && !inverted) return;
    const CornerExtent e = ComputeCornerExtent(state.locate);
    int64_t first, last;
    if (inverted) {
        LinesWithin(e.minX, e.maxX, state.frame.regionLeft, state.frame.scanStep,
                    inverted->prepassColumns, &first, &last);
        for (int64_t c = first; c <= last; ++c)
            inverted->columnStale[c] = 1;
        LinesWithin(e.minY, e.maxY, state.frame.regionTop, state.frame.scanStep,
                    inverted->prepassRows, &first, &last);
        for (int64_t k = first; k <= last; ++k)
            inverted->rowQuiet[k] = 0;
    }
    LinesWithin(e.minX, e.maxX, state.frame.regionLeft, state.frame.scanStep,
                state.scan.prepassColumns, &first, &last);
    for (int64_t c = first; c <= last; ++c)
        state.scan.columnStale[c] = 1;
    LinesWithin(e.minY, e.maxY, state.frame.regionTop, state.frame.scanStep, state.scan.prepassRows,
                &first, &last);
    for (int64_t k = first; k <= last; ++k)
        state.scan.rowQuiet[k] = 0;
}

// Whether the settled geometry is one that was located before and did not read: the same
// version with every corner within two pixels (or half a module).
bool KnownUnread(const ReaderState& state) {
    const int32_t slack = std::max(2, state.locate.halfModule);
    for (int32_t u = 0; u < state.scan.unreadCount; ++u) {
        const ScanState::UnreadSymbol& known = state.scan.unread[u];
        if (known.versionIndex != state.locate.versionIndex) continue;
        bool same = true;
        for (int32_t i = 0; i < kCornerCount && same; ++i) {
            same = std::abs(known.corners[i].x - state.locate.corners[i].x) <= slack &&
                   std::abs(known.corners[i].y - state.locate.corners[i].y) <= slack;
        }
        if (same) return true;
    }
    return false;
}

// Samples and decodes the symbol of the settled geometry, a reading of CandidateRank `rank`;
// kOk or kNotFound.
Outcome SampleAndDecode(ReaderState& state, int32_t* margin, int32_t rank) {
    NoteCandidateGeometry(state.locate, rank);
    SampleModules(ViewOf(state), LocatedSymbolOf(state.locate), state.read);
    const Outcome status = DecodeSymbolData(state.read, state.locate.versionIndex, margin);
    if (status != Outcome::kOk) NoteCandidate(state.locate, state.read.readFailure);
    return status;
}

// Samples, decodes, reports and erases the symbol the finder analysis has just located, or
// (`located` false) tries the pattern it collected with fewer bars. A pattern that took a data
// row beyond it for one more centre bar reads without that bar; such a reading counts only when
// it decodes. Sets *status to kOk, kNotFound or the result list's outcome; returns true when the
// symbol was erased (read, or unread with the list of unread symbols full).
bool ReadLocatedSymbol(ReaderState& state, bool located, Outcome* status) {
    int32_t margin = 0;
    const int32_t bars = state.locate.centreBarCount;
    *status = Outcome::kNotFound;
    auto attempt = [&](int32_t rank) {
        if (!KnownUnread(state)) {
            *status = SampleAndDecode(state, &margin, rank);
        } else {
            NoteCandidateGeometry(state.locate, rank);
            NoteCandidate(state.locate, Outcome::kKnownUnread);
        }
    };
    if (located) attempt(kRankLocated);
    while (*status != Outcome::kOk &&
           DropLastCentreBar(ViewOf(state), state.locate) == Outcome::kOk)
        attempt(kRankFewerBars);
    if (*status == Outcome::kOk) {
        ComputeBoundingBox(state.locate);
        NoteCandidateGeometry(state.locate, kRankRead);
        SymbolResult entry{};
        entry.versionIndex = state.locate.versionIndex;
        entry.marginPercent = margin;
        entry.content = state.read.content;
        entry.boxLeft = state.locate.boxLeft;
        entry.boxTop = state.locate.boxTop;
        entry.boxWidth = state.locate.boxWidth;
        entry.boxHeight = state.locate.boxHeight;
        entry.place = PlaceOfSymbol(ViewOf(state), state.locate);
        entry.dataLength = state.read.dataLength;
        *status = AddResult(state.results, entry, state.read.dataBuffer);
        NoteCandidate(state.locate, *status == Outcome::kOk ? Outcome::kOk : Outcome::kNoMemory);
    } else {
        if (!located) return false;  // nothing was located, nothing is erased
        if (state.locate.centreBarCount != bars) SettleGeometry(ViewOf(state), state.locate, bars);
        // Unread, it is remembered rather than erased: a pattern found in the data of a symbol
        // would otherwise paint over that symbol. Once the list is full it is erased.
        if (KnownUnread(state)) return false;
        if (state.scan.unreadCount < kUnreadCapacity) {
            ScanState::UnreadSymbol& known = state.scan.unread[state.scan.unreadCount++];
            known.versionIndex = state.locate.versionIndex;
            std::copy(state.locate.corners, state.locate.corners + kCornerCount, known.corners);
            const CornerExtent e = ComputeCornerExtent(state.locate);
            known.box[0] = e.minX;
            known.box[1] = e.minY;
            known.box[2] = e.maxX;
            known.box[3] = e.maxY;
            known.candidates = 0;
            return false;
        }
    }
    // Erased, so that it is not located again.
    EraseSymbol(state);
    MarkErasedLines(state);
    return true;
}

// The finder analysis of a candidate bar in the orientation of its longer extent.
Outcome Analyse(ReaderState& state, TracePoint up, TracePoint down, TracePoint left,
                TracePoint right, TracePoint p, int32_t width) {
    return state.locate.orientation == 2
               ? AnalyseHorizontalFinder(ViewOf(state), state.locate, left.x, left.y, right.x,
                                         right.y, p.x, p.y, width)
               : AnalyseVerticalFinder(ViewOf(state), state.locate, up.x, up.y, down.x, down.y, p.x,
                                       p.y, width);
}

// Whether p lies on a symbol located before that did not read, on which enough candidates have
// been tested since: its bars and data would only give it again. A few more are tested, since
// one of them may follow the bars better.
bool OnUnreadSymbol(ReaderState& state, TracePoint p) {
    for (int32_t u = 0; u < state.scan.unreadCount; ++u) {
        ScanState::UnreadSymbol& known = state.scan.unread[u];
        const int32_t* box = known.box;
        if (p.x < box[0] || p.x > box[2] || p.y < box[1] || p.y > box[3]) continue;
        if (known.candidates >= kUnreadCandidates) return true;
        ++known.candidates;
    }
    return false;
}

// Counts the candidate just tested in a traced read, and writes it into the trace while there
// is room (a trace without records counts as well).
void RecordCandidate(ReaderState& state, TracePoint p, int32_t orientation) {
    if (!state.scan.traceCountOut) return;
    if (state.scan.trace && state.scan.traceCount < state.scan.traceCapacity) {
        CodeOneCandidate& c = state.scan.trace[state.scan.traceCount];
        c.x = p.x;
        c.y = p.y;
        c.orientation = orientation;
        c.outcome =
            static_cast<int32_t>(state.locate.candidateOutcome);  // mapped when the read ends
        c.versionIndex = state.locate.candidateVersion;
        c.boxLeft = state.locate.candidateBox[0];
        c.boxTop = state.locate.candidateBox[1];
        c.boxWidth = state.locate.candidateBox[2];
        c.boxHeight = state.locate.candidateBox[3];
    }
    if (state.scan.traceCount < INT32_MAX) ++state.scan.traceCount;
}

// The stages of TestCandidate, each noting how far the candidate got.
bool TestCandidateStages(ReaderState& state, TracePoint p, int32_t r3, Outcome* status) {
    if (OnUnreadSymbol(state, p)) {
        NoteCandidate(state.locate, Outcome::kUnreadArea);
        return false;
    }
    const TracePoint up = TrackEdgeUp(ViewOf(state), state.locate, p.x, p.y, r3, 1);
    const TracePoint down = TrackEdgeDown(ViewOf(state), state.locate, p.x, p.y, r3, 1);
    const TracePoint left = TrackEdgeLeft(ViewOf(state), state.locate, p.x, p.y, r3, 1);
    const TracePoint right = TrackEdgeRight(ViewOf(state), state.locate, p.x, p.y, r3, 1);
    const int32_t vertical = Extent(up, down);
    const int32_t horizontal = Extent(left, right);

    // Cross the bar at right angles to its longer extent and measure its thickness.
    int32_t length, count;
    if (horizontal > vertical) {
        state.locate.orientation = 2;
        length = horizontal;
        count = TraceLine(ViewOf(state), p.x, p.y, p.x, p.y + 2 * r3, state.locate.traceList,
                          kTraceListCapacity, nullptr);
    } else {
        state.locate.orientation = 1;
        length = vertical;
        count = TraceLine(ViewOf(state), p.x, p.y, p.x + 2 * r3, p.y, state.locate.traceList,
                          kTraceListCapacity, nullptr);
    }
    const int32_t width = count == 0 ? 0 : state.locate.traceList[2] - state.locate.traceList[1];
    if (width == 0 || length < 9 * width) {  // too short for a centre bar
        NoteCandidate(state.locate, Outcome::kBarTooShort);
        return false;
    }

    *status = Analyse(state, up, down, left, right, p, width);
    // Collected bars that settle no plausible pattern may still read with fewer; a symbol that
    // did not read and was not erased leaves the line's other candidates to test.
    Outcome analysed = *status;
    bool erased = ReadLocatedSymbol(state, analysed == Outcome::kOk, status);
    const int32_t others = state.locate.otherReadings;
    for (int32_t reading : {kStepReading, kFlippedReading, kLongestReading}) {
        if (erased || (others & (1 << reading)) == 0) continue;
        state.locate.reading = reading;
        analysed = Analyse(state, up, down, left, right, p, width);
        state.locate.reading = kPlainReading;
        erased = ReadLocatedSymbol(state, analysed == Outcome::kOk, status);
    }
    if (!erased && analysed != Outcome::kOk) *status = analysed;
    return erased;
}

// Tests one candidate at p whose dark run is r3 long: tracks the bar, measures it and, when it
// may be a centre bar, runs the finder analysis. Returns true when a symbol was read or
// erased; *status is then the read's status. Otherwise *status is the analysis's or the read's
// status when they ran and stays as it was when the candidate was dropped before.
bool TestCandidate(ReaderState& state, TracePoint p, int32_t r3, Outcome* status) {
    if (state.scan.candidateBudget <= 0) return false;
    --state.scan.candidateBudget;
    state.locate.candidateOutcome = Outcome::kNone;
    state.locate.candidateVersion = 0;
    std::fill(state.locate.candidateBox, state.locate.candidateBox + 4, 0);
    state.locate.candidateRank = -1;
    const bool erased = TestCandidateStages(state, p, r3, status);
    RecordCandidate(
        state, p,
        state.locate.candidateOutcome <= Outcome::kUnreadArea ? 0 : state.locate.orientation);
    return erased;
}

// Appends run start `position` to pre-pass column c, as ScanColumn appends it to the column's
// list (`limit` run starts at most), and records the candidate that this start completes.
// `lists` is the scan state or the inverted scan's pre-pass (fields of the same names).
template <class Lists>
inline void AddRunStartTo(Lists& lists, int32_t c, int32_t position, int32_t limit) {
    const int32_t j = lists.columnStarts[c];
    if (j >= limit) return;   // the column's list is full
    const int32_t k = j + 1;  // list index of this start
    lists.columnStarts[c] = k;
    int32_t* ring = lists.columnRing[c];
    ring[k & (kColumnRing - 1)] = position;
    // The list's odd entries i are tested with the starts i..i+5: k = i + 5 is even.
    if ((k & 1) != 0 || k < 6) return;
    // The six starts as list entries 1..6 of a line, entry 0 unused.
    const int32_t s[7] = {0,
                          ring[(k - 5) & (kColumnRing - 1)],
                          ring[(k - 4) & (kColumnRing - 1)],
                          ring[(k - 3) & (kColumnRing - 1)],
                          ring[(k - 2) & (kColumnRing - 1)],
                          ring[(k - 1) & (kColumnRing - 1)],
                          position};
    const CandidateRuns runs = RunsAt(s, 1);
    if (!IsCandidate(runs) || lists.columnStale[c]) return;
    if (lists.columnEventCount >= kColumnEventCapacity) {
        lists.columnStale[c] = 1;  // its events do not fit: scanned on its own
        return;
    }
    const int32_t e = lists.columnEventCount++;
    lists.columnEvents[e] = ColumnEvent{s[3], runs.r3, -1};
    if (lists.columnHead[c] < 0) {
        lists.columnHead[c] = e;
    } else {
        lists.columnEvents[lists.columnTail[c]].next = e;
    }
    lists.columnTail[c] = e;
}

void AddRunStart(ReaderState& state, int32_t c, int32_t position, int32_t limit) {
    AddRunStartTo(state.scan, c, position, limit);
    // Every change of class after the first row is a change of both polarities; a start at the
    // first row is the inverted column's start there taken away (StartPrepass).
    if (state.scan.recordInverted) {
        if (position > 0) {
            AddRunStartTo(*state.scan.inverted, c, position, limit);
        } else {
            state.scan.inverted->columnStarts[c] = 0;
        }
    }
}

// Tests the recorded events of pre-pass column c at image x, as TestCandidates tests the
// column's list.
Outcome TestColumnEvents(ReaderState& state, int32_t c, int32_t x) {
    Outcome status = Outcome::kNotFound;
    for (int32_t e = state.scan.columnHead[c]; e >= 0; e = state.scan.columnEvents[e].next) {
        const ColumnEvent& event = state.scan.columnEvents[e];
        if (TestCandidate(state, TracePoint{x, state.frame.regionTop + event.position}, event.r3,
                          &status)) {
            return status;
        }
    }
    return status;
}

// First byte, pixel count and image x of position 0 of the region's part of row y. Row scans
// start on a byte's first pixel, so packed formats begin at the byte holding regionLeft.
struct RowStart {
    const uint8_t* first;
    int32_t count;
    int32_t x0;
};

RowStart RegionRow(const ReaderState& state, int32_t y) {
    const uint8_t* row = WorkingRow(state.frame, y);
    const int32_t left = state.frame.regionLeft;
    const int32_t bits = state.frame.bitsPerPixel;
    const int32_t lead = PixelLead(left, bits);
    return {row + PixelByteOffset(left, bits), state.frame.regionWidth + lead, left - lead};
}

}  // namespace

CandidateRuns RunsAt(const int32_t* list, int32_t i) {
    return {list[i + 1] - list[i], list[i + 2] - list[i + 1], list[i + 3] - list[i + 2],
            list[i + 4] - list[i + 3], list[i + 5] - list[i + 4]};
}

namespace {

// A fifth of a run length, rounded half up (CodeOneHostMulDiv(length, 2, 10) for the lengths of
// a list, which are never negative), inline: every dark run of every line is tested.
inline int32_t FifthOf(int32_t length) {
    return static_cast<int32_t>((2 * int64_t{length} + 5) / 10);
}

bool MatchesBar(const CandidateRuns& runs) {
    if (runs.r3 < 3) return false;
    const int32_t m = FifthOf(runs.r3);
    return runs.r1 + m >= runs.r3 && std::abs(runs.r3 - runs.r2) <= m &&
           std::abs(runs.r3 - runs.r4) <= m && runs.r5 + m >= runs.r3;
}

}  // namespace

bool IsCandidate(const CandidateRuns& runs) {
    if (MatchesBar(runs)) return true;
    // Dark gain: a print or a rendering that darkens every pixel a module touches (PostScript
    // fills so) makes each dark run up to a pixel longer and each light run shorter, which at
    // three or four pixels a module puts a bar of 4 between gaps of 2 and 3. Such a line is
    // tested again with that pixel given back, when the two light runs agree with each other.
    if (std::abs(runs.r2 - runs.r4) > FifthOf(runs.r3)) return false;
    return MatchesBar({runs.r1 - 1, runs.r2 + 1, runs.r3 - 1, runs.r4 + 1, runs.r5 - 1});
}

bool HasCandidate(const int32_t* list, int32_t n) {
    for (int32_t i = 1; i < n - 9; i += 2)
        if (IsCandidate(RunsAt(list, i))) return true;
    return false;
}

Outcome TestCandidates(ReaderState& state, const int32_t* list, int32_t n, int32_t isColumn,
                       int32_t x0, int32_t y0) {
    Outcome status = Outcome::kNotFound;
    // r5 must end at a run start of the line (entry i + 5 before the closing entries), so a
    // line needs at least 11 entries to be tested.
    for (int32_t i = 1; i < n - 9; i += 2) {
        const CandidateRuns runs = RunsAt(list, i);
        if (!IsCandidate(runs)) continue;
        const TracePoint p =
            isColumn ? TracePoint{x0, y0 + list[i + 2]} : TracePoint{x0 + list[i + 2], y0};
        if (TestCandidate(state, p, runs.r3, &status)) return status;
    }
    return status;
}

namespace {

// The part of the pre-pass both ways of streaming share: clears the columns' records and
// returns the number of columns covered; sets *limit (run starts a column list holds) and
// *rows (scanned rows checked on the way).
int32_t StartPrepass(ReaderState& state, int32_t capacity, int32_t* limit, int32_t* rows) {
    const int64_t wanted =
        (int64_t{state.frame.regionWidth} + state.frame.scanStep - 1) / state.frame.scanStep;
    const int32_t columns = static_cast<int32_t>(
        wanted < kPrepassColumnCapacity ? wanted : int64_t{kPrepassColumnCapacity});
    state.scan.prepassColumns = columns;
    state.scan.columnEventCount = 0;
    std::memset(state.scan.columnColour, 0, sizeof state.scan.columnColour);
    std::memset(state.scan.columnClasses, 0, sizeof state.scan.columnClasses);
    std::memset(state.scan.columnStale, 0, sizeof state.scan.columnStale);
    std::memset(state.scan.columnStarts, 0, sizeof state.scan.columnStarts);
    std::memset(state.scan.columnHead, 0xFF, sizeof state.scan.columnHead);
    // A list of `capacity` entries holds capacity - 5 run starts.
    *limit = capacity < 5 ? 0 : capacity - 5;
    // The rows the row pass will scan are checked for candidates while they are at hand.
    const int64_t scannedRows =
        (int64_t{state.frame.regionHeight} + state.frame.scanStep - 1) / state.frame.scanStep;
    *rows = static_cast<int32_t>(scannedRows < kPrepassRowCapacity ? scannedRows
                                                                   : int64_t{kPrepassRowCapacity});
    if (state.scan.recordInverted && state.scan.inverted) {
        InvertedPrepass& inverted = *state.scan.inverted;
        inverted.valid = 1;
        inverted.regionLeft = state.frame.regionLeft;
        inverted.regionTop = state.frame.regionTop;
        inverted.regionWidth = state.frame.regionWidth;
        inverted.regionHeight = state.frame.regionHeight;
        inverted.scanStep = state.frame.scanStep;
        inverted.bitsPerPixel = state.frame.bitsPerPixel;
        inverted.pixelFormat = state.frame.pixelFormat;
        inverted.zeroIsDark = state.frame.zeroIsDark;
        std::memcpy(inverted.byteClassTable, state.image.byteClassTable,
                    sizeof inverted.byteClassTable);
        inverted.prepassColumns = columns;
        inverted.columnEventCount = 0;
        inverted.prepassRows = *rows;
        std::memset(inverted.columnStale, 0, sizeof inverted.columnStale);
        std::memset(inverted.columnStarts, 0, sizeof inverted.columnStarts);
        std::memset(inverted.columnHead, 0xFF, sizeof inverted.columnHead);
        // Every column begins light, so that one the plain scan finds light at the first row
        // begins with a dark run inverted: a start at 0, taken away where the plain scan adds
        // one there (AddRunStart).
        for (int32_t c = 0; c < columns; ++c)
            AddRunStartTo(inverted, c, 0, *limit);
    }
    return columns;
}

// Whether the line of the n-entry list `list` (of `capacity` entries at most) has no candidate
// with dark and light exchanged: its run starts with one at position 0 added or taken away.
// Rearranges the list. False (not known quiet) when either list could have been cut short.
bool InvertedLineQuiet(int32_t* list, int32_t n, int32_t capacity) {
    const int32_t starts = n - 5;
    if (starts < 0 || starts >= capacity - 5) return false;
    if (starts > 0 && list[1] == 0) {
        std::memmove(list + 1, list + 2, sizeof(int32_t) * static_cast<size_t>(n - 2));
        return !HasCandidate(list, n - 1);
    }
    if (starts + 1 >= capacity - 5) return false;
    std::memmove(list + 2, list + 1, sizeof(int32_t) * static_cast<size_t>(n - 1));
    list[1] = 0;
    return !HasCandidate(list, n + 1);
}

// Checks region row y (from the region's top) for candidates when the row pass scans it.
void CheckScannedRow(ReaderState& state, int32_t y, int32_t rows) {
    if (y % state.frame.scanStep != 0 || y / state.frame.scanStep >= rows) return;
    const RowStart start = RegionRow(state, state.frame.regionTop + y);
    const int32_t n =
        ScanRow(ViewOf(state), start.first, state.scan.lineList, kSampleListCapacity, start.count);
    state.scan.rowQuiet[y / state.frame.scanStep] = HasCandidate(state.scan.lineList, n) ? 0 : 1;
    if (state.scan.recordInverted) {
        state.scan.inverted->rowQuiet[y / state.frame.scanStep] =
            InvertedLineQuiet(state.scan.lineList, n, kSampleListCapacity) ? 1 : 0;
    }
}

// The bytes of a word of a row, `bytes` of them (1 to 8), in the machine's order; the bytes
// past them are 0.
inline uint64_t LoadWord(const uint8_t* first, int32_t bytes) {
    uint64_t word = 0;
    if (bytes == 8) {
        std::memcpy(&word, first, sizeof word);
    } else {
        std::memcpy(&word, first, static_cast<size_t>(bytes));
    }
    return word;
}

// Lays out the words of a 1-bit row that hold the sampled pixels of pre-pass columns
// first .. first + columns - 1 into words[0..capacity-1]. Returns their count, or -1 when they do
// not fit (never with room for one word a column: each word holds one column at least).
int32_t LayOutPrepassWords(const ReaderState& state, int32_t first, int32_t columns,
                           ScanState::PrepassWord* words, int32_t capacity) {
    if (columns <= 0) return 0;
    const int32_t lastByte =
        (state.frame.regionLeft + (first + columns - 1) * state.frame.scanStep) >> 3;
    int32_t count = 0;
    uint8_t mask[8] = {};
    for (int32_t c = first; c < first + columns; ++c) {
        const int32_t x = state.frame.regionLeft + c * state.frame.scanStep;
        const int32_t byte = x >> 3;
        if (count == 0 || byte >= words[count - 1].byte + 8) {
            if (count > 0) std::memcpy(&words[count - 1].mask, mask, sizeof mask);
            if (count >= capacity) return -1;
            const int32_t left = lastByte + 1 - byte;
            words[count++] = {byte, left < 8 ? left : 8, c, 0};
            std::memset(mask, 0, sizeof mask);
        }
        mask[byte - words[count - 1].byte] |= PackedMask(x, state.frame.bitOrder);
    }
    std::memcpy(&words[count - 1].mask, mask, sizeof mask);
    return count;
}

// A loaded word turned so that its pixels run from bit 0 up (bit order 1) or from bit 63 down
// (bit order 0): the bytes in row order from the word's low end, or from its high end.
inline uint64_t InPixelOrder(uint64_t word, uint8_t bitOrder) {
    const bool lowFirst = std::endian::native == std::endian::little;
    return (bitOrder != 0) == lowFirst ? word : __builtin_bswap64(word);
}

// Set bits of a word, without the library call std::popcount makes on processors without the
// instruction.
inline int32_t BitCount(uint64_t v) {
#if defined(__POPCNT__)
    return std::popcount(v);
#else
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int32_t>((v * 0x0101010101010101u) >> 56);
#endif
}

// Appends run start y to every column whose sampled pixel in `changed` (the bits of a word
// whose class differs from the row before) changed colour, in column order. A pixel's column is
// the word's first column plus the count of the word's sampled pixels before it.
void AddWordRunStarts(ReaderState& state, const ScanState::PrepassWord& word, uint64_t changed,
                      int32_t y, int32_t limit) {
    const uint8_t order = state.frame.bitOrder;
    uint64_t bits = InPixelOrder(changed, order);
    const uint64_t mask = InPixelOrder(word.mask, order);
    while (bits != 0) {
        uint64_t before;  // the word's pixels ahead of this one
        if (order) {
            const int k = std::countr_zero(bits);
            before = (uint64_t{1} << k) - 1;
            bits &= bits - 1;
        } else {
            const int k = std::countl_zero(bits);
            before = ~(~uint64_t{0} >> k);
            bits &= ~(uint64_t{1} << (63 - k));
        }
        const int32_t c = word.column + BitCount(mask & before);
        state.scan.columnColour[c] ^= 1;
        AddRunStart(state, c, y, limit);
    }
}

// The 1-bit pre-pass: a pixel's class is its bit, so each word of sampled pixels is compared
// with the same word of the row before, and only the bits that differ are looked at. Returns
// false when the words do not fit (nothing is recorded then).
bool FindPackedColumnCandidates(ReaderState& state, int32_t capacity) {
    int32_t limit, rows;
    const int32_t columns = StartPrepass(state, capacity, &limit, &rows);
    const int32_t words =
        LayOutPrepassWords(state, 0, columns, state.scan.prepassWords, kPrepassWordCapacity);
    state.scan.prepassWordCount = words < 0 ? 0 : words;
    if (words < 0) return false;
    // Every column begins light, as a pixel of bit value 1 when 0 is dark.
    const uint64_t light = state.frame.zeroIsDark ? ~uint64_t{0} : 0;
    const uint8_t* previous = nullptr;  // the row before, none before the first
    const int32_t firstByte = words > 0 ? state.scan.prepassWords[0].byte : 0;
    const size_t spanBytes =
        words > 0 ? static_cast<size_t>(state.scan.prepassWords[words - 1].byte +
                                        state.scan.prepassWords[words - 1].bytes - firstByte)
                  : 0;
    // Only the last word may hold fewer than 8 bytes of the row.
    const int32_t fullWords =
        words > 0 && state.scan.prepassWords[words - 1].bytes < 8 ? words - 1 : words;
    for (int32_t w = 0; w < words; ++w)
        state.scan.prepassBits[w] = light;
    for (int32_t y = 0; y < state.frame.regionHeight; ++y) {
        CheckScannedRow(state, y, rows);
        const uint8_t* row = WorkingRow(state.frame, state.frame.regionTop + y);
        // Most rows repeat the row before byte for byte, or change none of its sampled pixels.
        const uint8_t* before = previous;
        previous = row;
        if (before && std::memcmp(row + firstByte, before + firstByte, spanBytes) == 0) continue;
        uint64_t any = 0;
        for (int32_t w = 0; w < fullWords; ++w) {
            uint64_t now;
            std::memcpy(&now, row + state.scan.prepassWords[w].byte, sizeof now);
            any |= (now ^ state.scan.prepassBits[w]) & state.scan.prepassWords[w].mask;
        }
        if (any == 0 && fullWords == words) continue;
        for (int32_t w = any == 0 ? fullWords : 0; w < words; ++w) {
            const ScanState::PrepassWord& word = state.scan.prepassWords[w];
            const uint64_t now = LoadWord(row + word.byte, word.bytes);
            const uint64_t changed = (now ^ state.scan.prepassBits[w]) & word.mask;
            if (changed == 0) continue;
            state.scan.prepassBits[w] = now;
            AddWordRunStarts(state, word, changed, y, limit);
        }
    }
    state.scan.prepassRows = rows;
    return true;
}

// Lays out the words of 64 bytes of a row that hold the sampled bytes of the pre-pass columns
// (one byte a column, none shared) into words[0..capacity-1]: each word begins at a sampled
// byte and reaches at most to the last one. Returns their count, or -1 when they do not fit.
int32_t LayOutByteWords(const ReaderState& state, int32_t columns, ScanState::PrepassWord* words,
                        int32_t capacity) {
    if (columns <= 0) return 0;
    auto byteOf = [&state](int32_t c) {
        return static_cast<int32_t>(PixelByteOffset(
            state.frame.regionLeft + c * state.frame.scanStep, state.frame.bitsPerPixel));
    };
    const int32_t lastByte = byteOf(columns - 1);
    int32_t count = 0;
    for (int32_t c = 0; c < columns; ++c) {
        const int32_t byte = byteOf(c);
        while (count == 0 || byte >= words[count - 1].byte + 64) {
            if (count >= capacity) return -1;
            const int32_t start = count == 0 ? byte : words[count - 1].byte + 64;
            const int32_t left = lastByte + 1 - start;
            words[count++] = {start, left < 64 ? left : 64, c, 0};
        }
        words[count - 1].mask |= uint64_t{1} << (byte - words[count - 1].byte);
    }
    return count;
}

// Appends run start y to every column whose sampled byte in `changed` (the bits of a word of
// bytes whose class differs from the row before) changed colour, in column order.
void AddByteRunStarts(ReaderState& state, const ScanState::PrepassWord& word, uint64_t changed,
                      int32_t y, int32_t limit) {
    while (changed != 0) {
        const int k = std::countr_zero(changed);
        changed &= changed - 1;
        const int32_t c = word.column + BitCount(word.mask & ((uint64_t{1} << k) - 1));
        state.scan.columnColour[c] ^= 1;
        AddRunStart(state, c, y, limit);
    }
}

// The classes of the sampled bytes when one table classifies them all: 8 bits, and 4 bits when
// the scanned columns are all even or all odd pixels (an even step). Null otherwise.
const ByteClasses* SampledByteClasses(const ReaderState& state) {
    if (state.frame.bitsPerPixel == 8) return &state.image.byteClasses;
    if (state.frame.bitsPerPixel == 4 && state.frame.scanStep % 2 == 0)
        return (state.frame.regionLeft & 1) ? &state.image.oddClasses : &state.image.evenClasses;
    return nullptr;
}

}  // namespace

bool FindColumnCandidatesInForm(ReaderState& state, int32_t capacity, SampleForm form) {
    const ByteClasses* sampled = SampledByteClasses(state);
    if (!sampled || state.frame.scanStep <= 0 || !SampleFormAvailable(form) ||
        !SampleFormTakes(form, *sampled)) {
        return false;
    }
    const ByteClasses& classes = *sampled;
    int32_t limit, rows;
    const int32_t columns = StartPrepass(state, capacity, &limit, &rows);
    const int32_t words =
        LayOutByteWords(state, columns, state.scan.prepassWords, kPrepassWordCapacity);
    state.scan.prepassWordCount = words < 0 ? 0 : words;
    if (words < 0) return false;
    // Every column begins light.
    std::memset(state.scan.prepassBits, 0, sizeof(uint64_t) * static_cast<size_t>(words));
    constexpr int32_t kAhead = 4;
    const int32_t firstByte = words > 0 ? state.scan.prepassWords[0].byte : 0;
    const int32_t endByte = words > 0 ? state.scan.prepassWords[words - 1].byte +
                                            state.scan.prepassWords[words - 1].bytes
                                      : 0;
    for (int32_t y = 0; y < state.frame.regionHeight; ++y) {
        CheckScannedRow(state, y, rows);
        const uint8_t* row = WorkingRow(state.frame, state.frame.regionTop + y);
        if (y + kAhead < state.frame.regionHeight) {
            const uint8_t* ahead = WorkingRow(state.frame, state.frame.regionTop + y + kAhead);
            for (int32_t b = firstByte; b < endByte; b += 64)
                __builtin_prefetch(ahead + b);
        }
        const int32_t changed = ChangedSampleWords(
            form, row, state.scan.prepassWords, words, classes, state.scan.prepassBits,
            state.scan.prepassChangedWords, state.scan.prepassChangedBits);
        for (int32_t k = 0; k < changed; ++k)
            AddByteRunStarts(state, state.scan.prepassWords[state.scan.prepassChangedWords[k]],
                             state.scan.prepassChangedBits[k], y, limit);
    }
    state.scan.prepassRows = rows;
    return true;
}

void FindColumnCandidatesBySample(ReaderState& state, int32_t capacity) {
    int32_t limit, rows;
    const int32_t columns = StartPrepass(state, capacity, &limit, &rows);
    const int32_t words = (columns + 7) / 8;
    for (int32_t y = 0; y < state.frame.regionHeight; ++y) {
        CheckScannedRow(state, y, rows);
        const uint8_t* row = WorkingRow(state.frame, state.frame.regionTop + y);
        ClassifyRowSamples(ViewOf(state), row, state.frame.regionLeft, state.frame.scanStep,
                           columns, state.scan.columnClasses);
        // Eight columns at a time: most rows change the colour of none of them.
        for (int32_t w = 0; w < words; ++w) {
            uint64_t now, before;
            std::memcpy(&now, state.scan.columnClasses + 8 * w, sizeof now);
            std::memcpy(&before, state.scan.columnColour + 8 * w, sizeof before);
            if (now == before) continue;
            for (int32_t b = 0; b < 8; ++b) {
                const int32_t c = 8 * w + b;
                if (state.scan.columnClasses[c] == state.scan.columnColour[c]) continue;
                state.scan.columnColour[c] = state.scan.columnClasses[c];
                AddRunStart(state, c, y, limit);
            }
        }
    }
    state.scan.prepassRows = rows;
}

void FindColumnCandidates(ReaderState& state, int32_t capacity) {
    if (state.frame.bitsPerPixel == 1 && state.frame.scanStep > 0 &&
        FindPackedColumnCandidates(state, capacity)) {
        return;
    }
    if (FindColumnCandidatesInForm(state, capacity, ChosenSampleForm())) return;
    FindColumnCandidatesBySample(state, capacity);
}

// The stale columns are streamed row by row like the pre-pass: a few bytes of each row instead
// of a walk down every column.
void RefreshStaleColumns(ReaderState& state, int32_t c, int32_t capacity) {
    // Eight columns at most: a symbol read in one of them leaves the others stale again, and
    // symbols in neighbouring columns are common. A 1-bit row costs about the same whatever
    // number of its words is compared, so up to 64 are taken there.
    constexpr int32_t kRefreshedColumns = 8;
    constexpr int32_t kRefreshedPackedColumns = 64;
    const int32_t most =
        state.frame.bitsPerPixel == 1 ? kRefreshedPackedColumns : kRefreshedColumns;
    int32_t end = c;
    while (end < state.scan.prepassColumns && state.scan.columnStale[end] && end - c < most)
        ++end;
    for (int32_t k = c; k < end; ++k) {
        state.scan.columnColour[k] = 0;
        state.scan.columnStale[k] = 0;
        state.scan.columnStarts[k] = 0;
        state.scan.columnHead[k] = -1;
    }
    const int32_t limit = capacity < 5 ? 0 : capacity - 5;
    const int32_t x0 = state.frame.regionLeft + c * state.frame.scanStep;
    // The few lines of each row are asked for kRowsAhead rows early: one row's worth of misses
    // alone would leave the scan waiting on memory row after row.
    constexpr int32_t kRowsAhead = 8;
    const ptrdiff_t firstByte = PixelByteOffset(x0, state.frame.bitsPerPixel);
    const ptrdiff_t lastByte =
        PixelByteOffset(x0 + (end - c - 1) * state.frame.scanStep, state.frame.bitsPerPixel) + 2;
    auto prefetch = [&](int32_t y) {
        if (y + kRowsAhead >= state.frame.regionHeight) return;
        const uint8_t* ahead = WorkingRow(state.frame, state.frame.regionTop + y + kRowsAhead);
        for (ptrdiff_t b = firstByte; b <= lastByte; b += 64)
            __builtin_prefetch(ahead + b);
        __builtin_prefetch(ahead + lastByte);
    };
    // 1 bit: the columns' words, compared with the row before as the pre-pass compares them.
    ScanState::PrepassWord words[kRefreshedPackedColumns];
    const int32_t wordCount =
        state.frame.bitsPerPixel == 1 && state.frame.scanStep > 0
            ? LayOutPrepassWords(state, c, end - c, words, kRefreshedPackedColumns)
            : -1;
    if (wordCount >= 0) {
        uint64_t before[kRefreshedPackedColumns];
        const uint64_t light = state.frame.zeroIsDark ? ~uint64_t{0} : 0;
        for (int32_t w = 0; w < wordCount; ++w)
            before[w] = light;
        const uint8_t* previous = nullptr;
        const int32_t first = wordCount > 0 ? words[0].byte : 0;
        const size_t span = wordCount > 0 ? static_cast<size_t>(words[wordCount - 1].byte +
                                                                words[wordCount - 1].bytes - first)
                                          : 0;
        for (int32_t y = 0; y < state.frame.regionHeight; ++y) {
            prefetch(y);
            const uint8_t* row = WorkingRow(state.frame, state.frame.regionTop + y);
            const uint8_t* above = previous;
            previous = row;
            if (above && std::memcmp(row + first, above + first, span) == 0) continue;
            for (int32_t w = 0; w < wordCount; ++w) {
                const uint64_t now = LoadWord(row + words[w].byte, words[w].bytes);
                const uint64_t changed = (now ^ before[w]) & words[w].mask;
                if (changed == 0) continue;
                before[w] = now;
                AddWordRunStarts(state, words[w], changed, y, limit);
            }
        }
        return;
    }
    for (int32_t y = 0; y < state.frame.regionHeight; ++y) {
        prefetch(y);
        ClassifyRowSamples(ViewOf(state), WorkingRow(state.frame, state.frame.regionTop + y), x0,
                           state.frame.scanStep, end - c, state.scan.columnClasses + c);
        for (int32_t k = c; k < end; ++k) {
            if (state.scan.columnClasses[k] == state.scan.columnColour[k]) continue;
            state.scan.columnColour[k] = state.scan.columnClasses[k];
            AddRunStart(state, k, y, limit);
        }
    }
}

namespace {

// Whether the plain scan's pre-pass records the inverted scan's too: the read has passes with
// the inverted scan (right after the plain scan, or after the grey passes, which do not paint
// the working image) and each pixel class may have its complement with dark and light
// exchanged (1, 4 and 8 bits; checked when it is taken).
bool RecordsInverted(const ReaderState& state) {
    const int32_t passes = state.frame.passes;
    const int16_t bits = state.frame.bitsPerPixel;
    return state.scan.inverted && state.frame.currentPass == 0 &&
           (passes & CODEONE_PASS_INVERTED) && (bits == 1 || bits == 4 || bits == 8) &&
           state.frame.scanStep > 0;
}

// Takes the pre-pass the plain scan recorded for the inverted scan when this is that scan, of
// the same region, and its classes are the complements of the ones recorded.
bool TakeInvertedPrepass(ReaderState& state) {
    if (!state.scan.inverted) return false;
    const InvertedPrepass& v = *state.scan.inverted;
    const FrameState& f = state.frame;
    if (!v.valid || f.currentPass != CODEONE_PASS_INVERTED || v.regionLeft != f.regionLeft ||
        v.regionTop != f.regionTop || v.regionWidth != f.regionWidth ||
        v.regionHeight != f.regionHeight || v.scanStep != f.scanStep ||
        v.bitsPerPixel != f.bitsPerPixel || v.pixelFormat != f.pixelFormat) {
        return false;
    }
    if (f.bitsPerPixel == 1) {
        if (f.zeroIsDark == v.zeroIsDark) return false;
    } else {
        // 8 bits: dark or not; 4 bits: the 2-bit code of the byte's two pixels.
        const uint8_t flip = f.bitsPerPixel == 8 ? 1 : 3;
        for (int32_t i = 0; i < 256; ++i)
            if (state.image.byteClassTable[i] != (v.byteClassTable[i] ^ flip)) return false;
    }
    ScanState& scan = state.scan;
    const auto columns = static_cast<size_t>(v.prepassColumns);
    scan.prepassColumns = v.prepassColumns;
    scan.columnEventCount = v.columnEventCount;
    scan.prepassRows = v.prepassRows;
    std::memcpy(scan.columnStale, v.columnStale, columns);
    std::memcpy(scan.columnStarts, v.columnStarts, sizeof(int32_t) * columns);
    std::memcpy(scan.columnHead, v.columnHead, sizeof(int32_t) * columns);
    std::memcpy(scan.columnTail, v.columnTail, sizeof(int32_t) * columns);
    std::memcpy(scan.columnRing, v.columnRing, sizeof v.columnRing[0] * columns);
    std::memcpy(scan.columnEvents, v.columnEvents,
                sizeof(ColumnEvent) * static_cast<size_t>(v.columnEventCount));
    std::memcpy(scan.rowQuiet, v.rowQuiet, static_cast<size_t>(v.prepassRows));
    return true;
}

}  // namespace

Outcome ScanColumns(ReaderState& state) {
    state.scan.prepassColumns = 0;
    state.scan.prepassRows = 0;
    state.scan.columnsScannedAlone = 0;
    const bool finders = (state.frame.searchMask & CODEONE_SEARCH_FINDERS) != 0;
    const bool searching = state.results.count < state.frame.maxSymbols;
    // The inverted scan takes what the plain scan's pre-pass recorded for it; a plain scan
    // records it afresh.
    const bool prepass = searching && finders && !state.scan.plainColumnPass;
    const bool taken = prepass && TakeInvertedPrepass(state);
    state.scan.invertedTaken = taken ? 1 : 0;
    if (state.scan.inverted) state.scan.inverted->valid = 0;
    if (prepass && !taken) {
        state.scan.recordInverted = RecordsInverted(state) ? 1 : 0;
        FindColumnCandidates(state, kSampleListCapacity);
        state.scan.recordInverted = 0;
    }
    if (!searching) return Outcome::kOk;
    Outcome status = Outcome::kOk;
    const int32_t end = state.frame.regionLeft + state.frame.regionWidth;
    bool again = false;  // the column is scanned again after a read symbol
    for (int32_t x = state.frame.regionLeft, c = 0; x < end;) {
        if (!again)
            EarnFollowSteps(state.locate, state.locate.followStepsPerColumn,
                            state.locate.trackLinesPerColumn);
        // The column of a symbol just read is scanned again on its own (it may cross more
        // symbols below); columns that erasures crossed are then streamed again together, once
        // for all the symbols read meanwhile, while the event store has room.
        bool events = false;
        if (finders && !again && c < state.scan.prepassColumns) {
            if (state.scan.columnStale[c] && state.scan.columnEventCount < kColumnEventCapacity)
                RefreshStaleColumns(state, c, kSampleListCapacity);
            events = !state.scan.columnStale[c];
        }
        if (events) {
            status = TestColumnEvents(state, c, x);
        } else {
            const int32_t n =
                ScanWorkingColumn(ViewOf(state), x, state.frame.regionTop, state.frame.regionHeight,
                                  1, state.scan.lineList, kSampleListCapacity);
            ++state.scan.columnsScannedAlone;
            status =
                finders ? TestCandidates(state, state.scan.lineList, n, 1, x, state.frame.regionTop)
                        : Outcome::kNotFound;
        }
        // After a read symbol the same column is scanned again: it may cross another.
        again = status == Outcome::kOk;
        if (!again) {
            x += state.frame.scanStep;
            ++c;
        }
        if (state.results.count >= state.frame.maxSymbols) break;
    }
    // The row pass erases too; its symbols no longer concern the column events.
    state.scan.prepassColumns = 0;
    return status == Outcome::kNotFound ? Outcome::kOk : status;
}

Outcome ScanRows(ReaderState& state) {
    if (state.results.count >= state.frame.maxSymbols) return Outcome::kOk;
    Outcome status = Outcome::kOk;
    const int32_t end = state.frame.regionTop + state.frame.regionHeight;
    bool again = false;  // the row is scanned again after a read symbol
    for (int32_t y = state.frame.regionTop; y < end;) {
        if (!again)
            EarnFollowSteps(state.locate, state.locate.followStepsPerRow,
                            state.locate.trackLinesPerRow);
        // A row the pre-pass found without a candidate, and no erasure crossed since, gives
        // none now either.
        const int32_t k = (y - state.frame.regionTop) / state.frame.scanStep;
        if (!again && k < state.scan.prepassRows && state.scan.rowQuiet[k]) {
            status = Outcome::kNotFound;
            y += state.frame.scanStep;
            continue;
        }
        const RowStart row = RegionRow(state, y);
        const int32_t n =
            ScanRow(ViewOf(state), row.first, state.scan.lineList, kSampleListCapacity, row.count);
        again = false;
        if (state.frame.searchMask & CODEONE_SEARCH_FINDERS) {
            status = TestCandidates(state, state.scan.lineList, n, 0, row.x0, y);
            again = status == Outcome::kOk;
            if (!again) y += state.frame.scanStep;
        } else {
            y += state.frame.scanStep;
        }
        if (state.results.count >= state.frame.maxSymbols) break;
    }
    state.scan.prepassRows = 0;
    return status == Outcome::kNotFound ? Outcome::kOk : status;
}

Outcome ScanImage(ReaderState& state) {
    // Results of earlier scans of the same read (validation clears the list) stay.
    state.scan.unreadCount = 0;
    state.locate.reading = kPlainReading;
    // The working image's place is final now (bottom-up rows turned): point the pixel reader
    // and its row cache at it.
    SelectPixelFormat(state);
    Outcome status = ScanColumns(state);
    if (status != Outcome::kOk) return status;
    status = ScanRows(state);
    if (status != Outcome::kOk) return status;
    return state.results.count == 0 ? Outcome::kNotFound : Outcome::kOk;
}
