// The result list: one record per symbol read, appended to a host block that the caller
// receives at the end of the read.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>

#include "state/reader_state.h"

// Appends one result record to the result list. A non-zero `status` is returned unchanged and
// nothing is appended; otherwise kOk, or kNoMemory when the block cannot be grown or locked (the
// records already appended stay).
// The geometry form (resultForm) also stores `place` (none: zero corners and angle, the
// current pass).
Outcome AppendResult(ReaderState& state, Outcome status, int32_t versionIndex,
                     int32_t marginPercent, const uint8_t* data, int32_t dataLength,
                     int32_t boxLeft, int32_t boxTop, int32_t boxWidth, int32_t boxHeight,
                     int32_t headerValue, const SymbolPlace* place = nullptr);

// Gives result `index` (one of the first, whose places the list keeps) another place: its
// corners, angle and pass in a geometry record and in knownSymbols. The box stays.
void ReplaceResultPlace(ReaderState& state, int32_t index, const SymbolPlace& place);

// Whether `place` is that of a symbol the list holds already, or lies over one (their corners'
// quadrilaterals, each drawn in by a tenth, overlap): two symbols never overlap, so a different
// reading there is not a symbol of its own, while a symbol beside one is.
bool OverlapsKnown(const ReaderState& state, const SymbolPlace& place);

// FNV-1a hash of a result's data, as KnownSymbol keeps it.
uint32_t DataHash(const uint8_t* data, int32_t dataLength);

// Record size of a result with `dataLength` data bytes: at least 8 zero bytes after the data,
// rounded up to a multiple of 4.
constexpr int32_t ResultRecordSize(int32_t dataLength) {
    return (dataLength + 51) & ~3;
}

// The same for a record of the geometry form, whose fixed fields are 40 bytes longer.
constexpr int32_t GeometryRecordSize(int32_t dataLength) {
    return (dataLength + 91) & ~3;
}

// Size of a record of the read's result form.
inline int32_t RecordSizeOf(const ReaderState& state, int32_t dataLength) {
    return state.frame.resultForm == CODEONE_RESULT_FORM_GEOMETRY ? GeometryRecordSize(dataLength)
                                                                  : ResultRecordSize(dataLength);
}
