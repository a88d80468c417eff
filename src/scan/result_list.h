// The result list: one record per symbol read, appended to a host block that the caller
// receives at the end of the read.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>

#include "state/reader_state.h"

// Appends one result record to the result list. A non-zero `status` is returned unchanged and
// nothing is appended; otherwise 0, or 92 when the block cannot be grown or locked (the
// records already appended stay).
int32_t AppendResult(ReaderState& state, int32_t status, int32_t versionIndex,
                     int32_t marginPercent, const uint8_t* data, int32_t dataLength,
                     int32_t boxLeft, int32_t boxTop, int32_t boxWidth, int32_t boxHeight,
                     int32_t headerValue);

// Record size of a result with `dataLength` data bytes: at least 8 zero bytes after the data,
// rounded up to a multiple of 4.
constexpr int32_t ResultRecordSize(int32_t dataLength) {
    return (dataLength + 51) & ~3;
}
