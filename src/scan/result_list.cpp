#include "scan/result_list.h"

#include <cstddef>
#include <cstring>

#include "host/host.h"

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

}  // namespace

int32_t AppendResult(ReaderState& state, int32_t status, int32_t versionIndex,
                     int32_t marginPercent, const uint8_t* data, int32_t dataLength,
                     int32_t boxLeft, int32_t boxTop, int32_t boxWidth, int32_t boxHeight,
                     int32_t headerValue) {
    if (status != 0) return status;
    if (dataLength < 0 || dataLength > INT32_MAX - 51 || (dataLength > 0 && !data)) {
        return CODEONE_STATUS_MEMORY;
    }
    int32_t recordSize = ResultRecordSize(dataLength);
    int64_t used = state.resultBlock ? state.resultBytes : 0;
    if (used + recordSize > INT32_MAX) return CODEONE_STATUS_MEMORY;

    CodeOneHostMemory block;
    bool fresh = state.resultBlock == nullptr;
    if (fresh) {
        block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, static_cast<size_t>(recordSize));
    } else {
        block = CodeOneHostReAlloc(state.resultBlock, static_cast<size_t>(used + recordSize),
                                   CODEONE_HOST_MOVABLE);
    }
    if (!block) return CODEONE_STATUS_MEMORY;
    auto* base = static_cast<uint8_t*>(CodeOneHostLock(block));
    if (!base) {
        // A block made for this record holds nothing yet: give it back, so that the list
        // stays as it was.
        if (fresh) CodeOneHostFree(block);
        return CODEONE_STATUS_MEMORY;
    }
    state.resultBlock = block;
    state.resultBytes = static_cast<int32_t>(used);
    uint8_t* record = base + state.resultBytes;
    state.resultBytes += recordSize;

    StoreInt32(record, offsetof(CodeOneResult, reserved0), 0);
    StoreInt32(record, offsetof(CodeOneResult, unitsMode), state.unitsMode);
    // Each field with its own width, so that the layout holds whatever the byte order.
    record[offsetof(CodeOneResult, versionIndex)] = static_cast<uint8_t>(versionIndex);
    record[offsetof(CodeOneResult, marginPercent)] =
        state.extendedOptions == 1 ? static_cast<uint8_t>(marginPercent) : 0;
    const uint16_t reserved = 0;
    std::memcpy(record + offsetof(CodeOneResult, reserved1), &reserved, sizeof reserved);
    StoreInt32(record, offsetof(CodeOneResult, headerValue), headerValue);
    StoreInt32(record, offsetof(CodeOneResult, dataLength), dataLength);

    int32_t left = boxLeft, top = boxTop, width = boxWidth, height = boxHeight;
    if (state.unitsMode == CODEONE_UNITS_HUNDREDTHS_INCH) {
        left = CodeOneHostMulDiv(boxLeft, 100, state.xResolution);
        top = CodeOneHostMulDiv(boxTop, 100, state.yResolution);
        width = CodeOneHostMulDiv(boxWidth, 100, state.xResolution);
        height = CodeOneHostMulDiv(boxHeight, 100, state.yResolution);
    } else if (state.unitsMode == CODEONE_UNITS_MILLIMETRES) {
        left = PixelsToMillimetres(boxLeft, state.xResolution);
        top = PixelsToMillimetres(boxTop, state.yResolution);
        width = PixelsToMillimetres(boxWidth, state.xResolution);
        height = PixelsToMillimetres(boxHeight, state.yResolution);
    }
    StoreInt32(record, offsetof(CodeOneResult, boxLeft), left);
    StoreInt32(record, offsetof(CodeOneResult, boxTop), top);
    StoreInt32(record, offsetof(CodeOneResult, boxWidth), width);
    StoreInt32(record, offsetof(CodeOneResult, boxHeight), height);
    StoreInt32(record, offsetof(CodeOneResult, recordSize), recordSize);

    uint8_t* payload = record + offsetof(CodeOneResult, data);
    if (dataLength > 0) std::memcpy(payload, data, static_cast<size_t>(dataLength));
    std::memset(payload + dataLength, 0,
                static_cast<size_t>(recordSize) - offsetof(CodeOneResult, data) -
                    static_cast<size_t>(dataLength));

    state.resultCount += 1;
    CodeOneHostUnlock(block);
    return CODEONE_STATUS_OK;
}
