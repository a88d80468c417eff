// The symbols a read found, as the library keeps them until it hands them over: typed records
// of their version, margin, header and content, box and place, and their data, in host blocks
// that grow as symbols are added. api/ writes the caller's records from them when the read ends.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>

#include "state/symbol_content.h"

// Where a symbol lies in the working image, in pixels (continuous: pixel (x, y) covers x to
// x + 1 and y to y + 1): its four outer corners in the order of its module matrix (top left, top
// right, bottom right, bottom left of the upright symbol), the angle of its top edge in degrees
// counter-clockwise (0 to 360), and the pass that read it.
struct SymbolPlace {
    double x[4];
    double y[4];
    double angle;
    int32_t pass;
};

// One symbol read.
struct SymbolResult {
    int32_t versionIndex;                          // 3 to 10
    int32_t marginPercent;                         // error-correction margin
    SymbolContent content;                         // header, sequence, ECI and GS1 flags
    int32_t boxLeft, boxTop, boxWidth, boxHeight;  // bounding box in pixels
    SymbolPlace place;
    int32_t dataOffset;  // of its data in the data block
    int32_t dataLength;
    uint32_t dataHash;  // FNV-1a of its data, for comparing readings cheaply
};

struct ResultState {
    CodeOneHostMemory entryBlock;  // SymbolResult records, null until the first
    SymbolResult* entries;         // the block, locked while the read runs
    int32_t capacity;              // records the block holds
    int32_t count;                 // records added in this read
    CodeOneHostMemory dataBlock;   // the records' data, back to back
    uint8_t* data;
    int32_t dataCapacity;
    int32_t dataBytes;
};
