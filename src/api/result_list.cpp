// The caller's result records, written from the read's results when it hands them over.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "api/frame.h"
#include "host/host.h"
#include "read/content.h"
#include "scan/result_list.h"

namespace {

// MulDiv(value, 254, 10 * resolution): pixels to millimetres; -1 when the tenfold resolution
// does not fit 32 bits.
int32_t PixelsToMillimetres(int32_t value, int32_t resolution) {
    int64_t scaled = int64_t{resolution} * 10;
    if (scaled > INT32_MAX || scaled < INT32_MIN) return -1;
    return CodeOneHostMulDiv(value, 254, static_cast<int32_t>(scaled));
}

void StoreInt32(uint8_t* record, size_t offset, int32_t value) {
    std::memcpy(record + offset, &value, sizeof value);
}

// A length or coordinate in pixels in the read's units, horizontal or vertical.
int32_t ToUnits(const FrameState& frame, int32_t pixels, bool horizontal) {
    const int32_t resolution = horizontal ? frame.xResolution : frame.yResolution;
    if (frame.unitsMode == CODEONE_UNITS_HUNDREDTHS_INCH) {
        return CodeOneHostMulDiv(pixels, 100, resolution);
    }
    if (frame.unitsMode == CODEONE_UNITS_MILLIMETRES)
        return PixelsToMillimetres(pixels, resolution);
    return pixels;
}

// A pixel coordinate rounded to whole pixels, held within 32 bits (a corner of a symbol at the
// far edge of a side of 2^30 pixels lies beyond 10^9).
int32_t RoundPixel(double value) {
    if (!(value > INT32_MIN)) return INT32_MIN;
    if (value >= INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(std::lround(value));
}

// The corners, angle and pass of a geometry record.
void StoreGeometry(const FrameState& frame, uint8_t* record, const SymbolPlace& place) {
    for (int32_t i = 0; i < 4; ++i) {
        StoreInt32(record, offsetof(CodeOneResultGeometry, corners) + 8 * i,
                   ToUnits(frame, RoundPixel(place.x[i]), true));
        StoreInt32(record, offsetof(CodeOneResultGeometry, corners) + 8 * i + 4,
                   ToUnits(frame, RoundPixel(place.y[i]), false));
    }
    int32_t angle = static_cast<int32_t>(std::lround(place.angle * 100.0)) % 36000;
    if (angle < 0) angle += 36000;
    StoreInt32(record, offsetof(CodeOneResultGeometry, angle), angle);
    StoreInt32(record, offsetof(CodeOneResultGeometry, pass), place.pass);
}

// What the content form adds after the geometry record's fields: the sequence, the flags and
// the parts `layout` places after the data.
void StoreContent(const ResultState& results, const SymbolResult& entry,
                  const ContentLayout& layout, uint8_t* record) {
    const SymbolContent& content = entry.content;
    StoreInt32(record, offsetof(CodeOneResultContent, sequenceIndex), content.sequenceIndex);
    StoreInt32(record, offsetof(CodeOneResultContent, sequenceCount), content.sequenceCount);
    std::memcpy(record + offsetof(CodeOneResultContent, contentFlags), &content.flags,
                sizeof content.flags);
    StoreInt32(record, offsetof(CodeOneResultContent, messageOffset), layout.messageOffset);
    StoreInt32(record, offsetof(CodeOneResultContent, messageLength), layout.messageLength);
    StoreInt32(record, offsetof(CodeOneResultContent, eciOffset), layout.eciOffset);
    StoreInt32(record, offsetof(CodeOneResultContent, eciCount), layout.eciCount);
    StoreInt32(record, offsetof(CodeOneResultContent, hriOffset), layout.hriOffset);
    StoreInt32(record, offsetof(CodeOneResultContent, hriLength), layout.hriLength);
    const uint8_t* data = ResultData(results, entry);
    if (content.flags & kContentEci) {
        // The message, then the designators, which SplitEciData writes as records of two
        // int32 values in the host's order, as CodeOneEci is.
        static_assert(sizeof(EciMark) == sizeof(CodeOneEci));
        SplitEciData(data, entry.dataLength, record + layout.messageOffset,
                     record + layout.eciOffset);
    }
    if (layout.hriLength > 0) {
        Gs1HumanReadable(data, entry.dataLength, reinterpret_cast<char*>(record + layout.hriOffset),
                         layout.hriLength);
    }
}

// Writes the record of `entry` (`recordSize` bytes, cleared) at `record`.
void StoreRecord(const FrameState& frame, const ResultState& results, const SymbolResult& entry,
                 int32_t recordSize, uint8_t* record) {
    std::memset(record, 0, static_cast<size_t>(recordSize));
    StoreInt32(record, offsetof(CodeOneResult, reserved0), 0);
    StoreInt32(record, offsetof(CodeOneResult, unitsMode), frame.unitsMode);
    // Each field with its own width, so that the layout holds whatever the byte order.
    record[offsetof(CodeOneResult, versionIndex)] = static_cast<uint8_t>(entry.versionIndex);
    record[offsetof(CodeOneResult, marginPercent)] =
        frame.extendedOptions == 1 ? static_cast<uint8_t>(entry.marginPercent) : 0;
    const uint16_t reserved = 0;
    std::memcpy(record + offsetof(CodeOneResult, reserved1), &reserved, sizeof reserved);
    StoreInt32(record, offsetof(CodeOneResult, headerValue), entry.content.headerValue);
    StoreInt32(record, offsetof(CodeOneResult, dataLength), entry.dataLength);
    StoreInt32(record, offsetof(CodeOneResult, boxLeft), ToUnits(frame, entry.boxLeft, true));
    StoreInt32(record, offsetof(CodeOneResult, boxTop), ToUnits(frame, entry.boxTop, false));
    StoreInt32(record, offsetof(CodeOneResult, boxWidth), ToUnits(frame, entry.boxWidth, true));
    StoreInt32(record, offsetof(CodeOneResult, boxHeight), ToUnits(frame, entry.boxHeight, false));
    StoreInt32(record, offsetof(CodeOneResult, recordSize), recordSize);
    size_t fixed = offsetof(CodeOneResult, data);
    if (frame.resultForm == CODEONE_RESULT_FORM_GEOMETRY ||
        frame.resultForm == CODEONE_RESULT_FORM_CONTENT) {
        fixed = frame.resultForm == CODEONE_RESULT_FORM_GEOMETRY
                    ? offsetof(CodeOneResultGeometry, data)
                    : offsetof(CodeOneResultContent, data);
        StoreGeometry(frame, record, entry.place);
    }
    if (entry.dataLength > 0) {
        std::memcpy(record + fixed, ResultData(results, entry),
                    static_cast<size_t>(entry.dataLength));
    }
    if (frame.resultForm == CODEONE_RESULT_FORM_CONTENT) {
        const ContentLayout layout =
            LayOutContent(ResultData(results, entry), entry.dataLength, entry.content);
        StoreContent(results, entry, layout, record);
    }
}

// The size of the record of `entry` in the read's result form.
int32_t RecordSizeOfEntry(const FrameState& frame, const ResultState& results,
                          const SymbolResult& entry) {
    if (frame.resultForm == CODEONE_RESULT_FORM_CONTENT) {
        return LayOutContent(ResultData(results, entry), entry.dataLength, entry.content)
            .recordSize;
    }
    return frame.resultForm == CODEONE_RESULT_FORM_GEOMETRY ? GeometryRecordSize(entry.dataLength)
                                                            : ResultRecordSize(entry.dataLength);
}

// The block of the caller's records of every result, or null (with *status kNoMemory when it
// could not be had).
CodeOneHostMemory WriteRecords(const FrameState& frame, const ResultState& results,
                               Outcome* status) {
    int64_t bytes = 0;
    for (int32_t i = 0; i < results.count; ++i)
        bytes += RecordSizeOfEntry(frame, results, results.entries[i]);
    if (results.count == 0) return nullptr;
    if (bytes > INT32_MAX) {
        *status = Outcome::kNoMemory;
        return nullptr;
    }
    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, static_cast<size_t>(bytes));
    auto* base = block ? static_cast<uint8_t*>(CodeOneHostLock(block)) : nullptr;
    if (!base) {
        if (block) CodeOneHostFree(block);
        *status = Outcome::kNoMemory;
        return nullptr;
    }
    size_t at = 0;
    for (int32_t i = 0; i < results.count; ++i) {
        const SymbolResult& entry = results.entries[i];
        const int32_t size = RecordSizeOfEntry(frame, results, entry);
        StoreRecord(frame, results, entry, size, base + at);
        at += static_cast<size_t>(size);
    }
    CodeOneHostUnlock(block);
    return block;
}

}  // namespace

ContentLayout LayOutContent(const uint8_t* data, int32_t dataLength, const SymbolContent& content) {
    ContentLayout layout{};
    int32_t at = static_cast<int32_t>(offsetof(CodeOneResultContent, data));
    layout.messageOffset = at;
    layout.messageLength = dataLength;
    at += dataLength + 1;
    if (content.flags & kContentEci) {
        const MessageCounts counts = SplitEciData(data, dataLength, nullptr, nullptr);
        layout.messageOffset = at;
        layout.messageLength = counts.messageLength;
        at += counts.messageLength + 1;
        layout.eciCount = counts.eciCount;
    }
    at = (at + 3) & ~3;
    layout.eciOffset = at;
    at += layout.eciCount * static_cast<int32_t>(sizeof(CodeOneEci));
    if (content.flags & kContentGs1) {
        const int32_t hri = Gs1HumanReadable(data, dataLength, nullptr, 0);
        if (hri > 0) {
            layout.hriOffset = at;
            layout.hriLength = hri;
            at += hri + 1;
        }
    }
    layout.recordSize = (at + 8 + 3) & ~3;
    return layout;
}

Outcome HandOverResults(ReaderState& state, CodeOneReadOptions* options, Outcome status) {
    if (state.frame.lockedImageHandle) {
        CodeOneHostUnlock(state.frame.lockedImageHandle);
        state.frame.lockedImageHandle = nullptr;
    }
    CodeOneHostMemory block = nullptr;
    int32_t count = 0;
    if (options) {
        block = WriteRecords(state.frame, state.results, &status);
        count = block ? state.results.count : 0;
        options->resultCount = count;
        options->resultBlock = block;
        options->resultPointer = block ? CodeOneHostLock(block) : nullptr;
    }
    FreeResults(state.results);
    return status;
}
