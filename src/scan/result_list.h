// The results of a read as the library keeps them (state/result_state.h): symbols are added
// while the read runs, compared with those found before, and handed over by api/ at its end.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

// Adds a symbol, its `entry.dataLength` bytes at `data`; sets its dataOffset and dataHash.
// Returns kOk, or kNoMemory when the blocks cannot be grown or locked (the symbols added before
// stay).
Outcome AddResult(ResultState& results, const SymbolResult& entry, const uint8_t* data);

// The data bytes of a symbol of the list.
inline const uint8_t* ResultData(const ResultState& results, const SymbolResult& entry) {
    return results.data + entry.dataOffset;
}

// Empties the list for another read, keeping its blocks.
void ClearResults(ResultState& results);

// Empties the list and gives its blocks back.
void FreeResults(ResultState& results);

// Gives symbol `index` another place (corners, angle and pass); its box stays.
void ReplaceResultPlace(ResultState& results, int32_t index, const SymbolPlace& place);

// Raises symbol `index`'s margin to `marginPercent` when that is higher.
void RaiseResultMargin(ResultState& results, int32_t index, int32_t marginPercent);

// Whether `place` is that of a symbol the list holds already, or lies over one (their corners'
// quadrilaterals, each drawn in by a tenth, overlap): two symbols never overlap, so a different
// reading there is not a symbol of its own, while a symbol beside one is.
bool OverlapsKnown(const ResultState& results, const SymbolPlace& place);

// FNV-1a hash of a symbol's data, as SymbolResult keeps it.
uint32_t DataHash(const uint8_t* data, int32_t dataLength);
