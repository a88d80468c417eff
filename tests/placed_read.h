// Reads through the long options record with geometry results: each symbol's data, box,
// corners, angle and pass, for the tests of the passes.
#pragma once

#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "test_support.h"

namespace placedread {

// A result of a geometry-form read.
struct Placed {
    int32_t versionIndex = 0;
    std::vector<uint8_t> data;
    int32_t box[4] = {0, 0, 0, 0};
    int32_t corners[8] = {0};
    double angle = 0;
    int32_t pass = 0;
};

// Reads `image` with a long record: `passes`, geometry records.
inline std::vector<Placed> ReadPlaced(CodeOneImage image, uint32_t passes, int32_t* status,
                                      int32_t maxSymbols = 0x7FFFFFFF) {
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.passes = passes;
    options.resultForm = CODEONE_RESULT_FORM_GEOMETRY;
    options.maxSymbols = maxSymbols;
    *status = TeqCodeOneRead(&image, &options);
    std::vector<Placed> out;
    const auto* base = static_cast<const uint8_t*>(options.resultPointer);
    size_t at = 0;
    for (int32_t i = 0; base && i < options.resultCount; ++i) {
        CodeOneResultGeometry record;
        std::memcpy(&record, base + at, sizeof record);
        Placed p;
        p.versionIndex = record.versionIndex;
        const uint8_t* data = base + at + offsetof(CodeOneResultGeometry, data);
        p.data.assign(data, data + record.dataLength);
        p.box[0] = record.boxLeft;
        p.box[1] = record.boxTop;
        p.box[2] = record.boxWidth;
        p.box[3] = record.boxHeight;
        std::memcpy(p.corners, record.corners, sizeof p.corners);
        p.angle = record.angle / 100.0;
        p.pass = record.pass;
        out.push_back(p);
        at += static_cast<size_t>(record.recordSize);
    }
    testsupport::ReleaseResults(options);
    return out;
}

}  // namespace placedread
