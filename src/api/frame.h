// The call frame shared by the three readers: validation, the working image and the result
// list handed back to the caller.
#pragma once

#include <codeone/codeone.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "state/reader_state.h"

// The working state of reads on the calling thread, made if it was not yet (the reads
// themselves check that it could be had). Tests and benchmarks look into it after a read.
ReaderState& ThreadReaderState();

// Common checks of a read and the settings they give: image, options, region converted to
// pixels and clipped. Locks the descriptor's bitsHandle when bits is null. Returns kOk or the
// outcome of the first failing check.
Outcome ValidateRequest(ReaderState& state, const CodeOneImage* descriptor,
                        const CodeOneReadOptions* options);

// Replaces the caller's bits by a private copy, unless the caller lets the scan paint its own
// bits (optionFlags bit 0). `copy` receives the block, or null. Returns kOk or kNoMemory. The copy
// is made band by band as the scan paints (StartWorkingCopy): until the read ends the caller's bits
// must stay as they are. Bottom-up images are turned (row 0 on top) before.
Outcome PrepareWorkingImage(ReaderState& state, CodeOneHostMemory* copy);

// Gives back a working copy made by PrepareWorkingImage (null: nothing to do).
void ReleaseWorkingCopy(CodeOneHostMemory copy);

// Releases the lock on the caller's bits handle, writes the caller's records of the read's
// results into a block of their own and the result count, the first record's address (the
// block locked for the caller) and the block into `options` (when not null), and frees the
// results. Returns `status` (the read's), or kNoMemory when the records' block could not be had
// (no records are handed over then).
Outcome HandOverResults(ReaderState& state, CodeOneReadOptions* options, Outcome status);

// Record size of a result with `dataLength` data bytes: at least 8 zero bytes after the data,
// rounded up to a multiple of 4.
constexpr int32_t ResultRecordSize(int32_t dataLength) {
    return (dataLength + 51) & ~3;
}

// The same for a record of the geometry form, whose fixed fields are 40 bytes longer.
constexpr int32_t GeometryRecordSize(int32_t dataLength) {
    return (dataLength + 91) & ~3;
}

// Where the parts of a record of the content form lie, from its start, and its size: the data,
// the message (unless it is the data), the ECI records and the human-readable form, each byte
// string followed by a zero byte, then at least 8 zero bytes.
struct ContentLayout {
    int32_t messageOffset, messageLength;
    int32_t eciOffset, eciCount;
    int32_t hriOffset, hriLength;
    int32_t recordSize;
};

// The layout of the content record of a symbol's `data` and content.
ContentLayout LayOutContent(const uint8_t* data, int32_t dataLength, const SymbolContent& content);
