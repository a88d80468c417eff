#include "scan/result_list.h"

#include <algorithm>
#include <cmath>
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

// A length or coordinate in pixels in the read's units, horizontal or vertical.
int32_t ToUnits(const ReaderState& state, int32_t pixels, bool horizontal) {
    const int32_t resolution = horizontal ? state.frame.xResolution : state.frame.yResolution;
    if (state.frame.unitsMode == CODEONE_UNITS_HUNDREDTHS_INCH) {
        return CodeOneHostMulDiv(pixels, 100, resolution);
    }
    if (state.frame.unitsMode == CODEONE_UNITS_MILLIMETRES)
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

}  // namespace

namespace {

// The corners, angle and pass of a geometry record (none: zero corners and angle, the
// current pass).
void StoreGeometry(const ReaderState& state, uint8_t* record, const SymbolPlace* place) {
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t x = place ? RoundPixel(place->x[i]) : 0;
        const int32_t y = place ? RoundPixel(place->y[i]) : 0;
        StoreInt32(record, offsetof(CodeOneResultGeometry, corners) + 8 * i,
                   ToUnits(state, x, true));
        StoreInt32(record, offsetof(CodeOneResultGeometry, corners) + 8 * i + 4,
                   ToUnits(state, y, false));
    }
    int32_t angle = place ? static_cast<int32_t>(std::lround(place->angle * 100.0)) : 0;
    angle %= 36000;
    if (angle < 0) angle += 36000;
    StoreInt32(record, offsetof(CodeOneResultGeometry, angle), angle);
    StoreInt32(record, offsetof(CodeOneResultGeometry, pass),
               place ? place->pass : state.frame.currentPass);
}

}  // namespace

void ReplaceResultPlace(ReaderState& state, int32_t index, const SymbolPlace& place) {
    if (index < 0 || index >= state.frame.knownCount || index >= state.frame.resultCount) return;
    state.frame.knownSymbols[index].place = place;
    if (state.frame.resultForm != CODEONE_RESULT_FORM_GEOMETRY || !state.frame.resultBlock) return;
    auto* base = static_cast<uint8_t*>(CodeOneHostLock(state.frame.resultBlock));
    if (!base) return;
    size_t at = 0;
    for (int32_t i = 0; i < index; ++i) {
        int32_t size;
        std::memcpy(&size, base + at + offsetof(CodeOneResult, recordSize), sizeof size);
        at += static_cast<size_t>(size);
    }
    StoreGeometry(state, base + at, &place);
    CodeOneHostUnlock(state.frame.resultBlock);
}

uint32_t DataHash(const uint8_t* data, int32_t dataLength) {
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < dataLength; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

Outcome AppendResult(ReaderState& state, Outcome status, int32_t versionIndex,
                     int32_t marginPercent, const uint8_t* data, int32_t dataLength,
                     int32_t boxLeft, int32_t boxTop, int32_t boxWidth, int32_t boxHeight,
                     int32_t headerValue, const SymbolPlace* place) {
    if (status != Outcome::kOk) return status;
    if (dataLength < 0 || dataLength > INT32_MAX - 91 || (dataLength > 0 && !data)) {
        return Outcome::kNoMemory;
    }
    const bool geometry = state.frame.resultForm == CODEONE_RESULT_FORM_GEOMETRY;
    int32_t recordSize = RecordSizeOf(state, dataLength);
    int64_t used = state.frame.resultBlock ? state.frame.resultBytes : 0;
    if (used + recordSize > INT32_MAX) return Outcome::kNoMemory;

    CodeOneHostMemory block;
    bool fresh = state.frame.resultBlock == nullptr;
    if (fresh) {
        block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, static_cast<size_t>(recordSize));
    } else {
        block = CodeOneHostReAlloc(state.frame.resultBlock, static_cast<size_t>(used + recordSize),
                                   CODEONE_HOST_MOVABLE);
    }
    if (!block) return Outcome::kNoMemory;
    auto* base = static_cast<uint8_t*>(CodeOneHostLock(block));
    if (!base) {
        // A block made for this record holds nothing yet: give it back, so that the list
        // stays as it was.
        if (fresh) CodeOneHostFree(block);
        return Outcome::kNoMemory;
    }
    state.frame.resultBlock = block;
    state.frame.resultBytes = static_cast<int32_t>(used);
    uint8_t* record = base + state.frame.resultBytes;
    state.frame.resultBytes += recordSize;

    StoreInt32(record, offsetof(CodeOneResult, reserved0), 0);
    StoreInt32(record, offsetof(CodeOneResult, unitsMode), state.frame.unitsMode);
    // Each field with its own width, so that the layout holds whatever the byte order.
    record[offsetof(CodeOneResult, versionIndex)] = static_cast<uint8_t>(versionIndex);
    record[offsetof(CodeOneResult, marginPercent)] =
        state.frame.extendedOptions == 1 ? static_cast<uint8_t>(marginPercent) : 0;
    const uint16_t reserved = 0;
    std::memcpy(record + offsetof(CodeOneResult, reserved1), &reserved, sizeof reserved);
    StoreInt32(record, offsetof(CodeOneResult, headerValue), headerValue);
    StoreInt32(record, offsetof(CodeOneResult, dataLength), dataLength);

    StoreInt32(record, offsetof(CodeOneResult, boxLeft), ToUnits(state, boxLeft, true));
    StoreInt32(record, offsetof(CodeOneResult, boxTop), ToUnits(state, boxTop, false));
    StoreInt32(record, offsetof(CodeOneResult, boxWidth), ToUnits(state, boxWidth, true));
    StoreInt32(record, offsetof(CodeOneResult, boxHeight), ToUnits(state, boxHeight, false));
    StoreInt32(record, offsetof(CodeOneResult, recordSize), recordSize);

    size_t fixed = offsetof(CodeOneResult, data);
    if (geometry) {
        fixed = offsetof(CodeOneResultGeometry, data);
        StoreGeometry(state, record, place);
    }
    uint8_t* payload = record + fixed;
    if (dataLength > 0) std::memcpy(payload, data, static_cast<size_t>(dataLength));
    std::memset(payload + dataLength, 0,
                static_cast<size_t>(recordSize) - fixed - static_cast<size_t>(dataLength));

    state.frame.resultCount += 1;
    if (place && state.frame.knownCount < kKnownSymbolCapacity) {
        KnownSymbol& known = state.frame.knownSymbols[state.frame.knownCount++];
        known.place = *place;
        known.versionIndex = versionIndex;
        known.dataLength = dataLength;
        known.dataHash = DataHash(data, dataLength);
    }
    CodeOneHostUnlock(block);
    return Outcome::kOk;
}

namespace {

double Centre(const SymbolPlace& p, int32_t axis) {
    const double* v = axis == 0 ? p.x : p.y;
    return (v[0] + v[1] + v[2] + v[3]) / 4.0;
}

// The corners of `p` drawn toward its centre by `share` of the way.
void Shrunk(const SymbolPlace& p, double share, double* x, double* y) {
    const double cx = Centre(p, 0), cy = Centre(p, 1);
    for (int32_t i = 0; i < 4; ++i) {
        x[i] = p.x[i] + share * (cx - p.x[i]);
        y[i] = p.y[i] + share * (cy - p.y[i]);
    }
}

// Whether the convex quadrilaterals a and b overlap: no side of either separates them.
bool QuadsOverlap(const double* ax, const double* ay, const double* bx, const double* by) {
    for (int32_t pass = 0; pass < 2; ++pass) {
        const double* px = pass == 0 ? ax : bx;
        const double* py = pass == 0 ? ay : by;
        for (int32_t i = 0; i < 4; ++i) {
            const double nx = py[(i + 1) % 4] - py[i], ny = px[i] - px[(i + 1) % 4];
            double aMin = 1e300, aMax = -1e300, bMin = 1e300, bMax = -1e300;
            for (int32_t k = 0; k < 4; ++k) {
                const double a = ax[k] * nx + ay[k] * ny, b = bx[k] * nx + by[k] * ny;
                aMin = std::min(aMin, a);
                aMax = std::max(aMax, a);
                bMin = std::min(bMin, b);
                bMax = std::max(bMax, b);
            }
            if (aMax < bMin || bMax < aMin) return false;
        }
    }
    return true;
}

}  // namespace

bool OverlapsKnown(const ReaderState& state, const SymbolPlace& place) {
    // Each drawn in by a tenth, so that neighbours whose corners are a module off do not touch.
    double x[4], y[4];
    Shrunk(place, 0.1, x, y);
    for (int32_t k = 0; k < state.frame.knownCount; ++k) {
        double kx[4], ky[4];
        Shrunk(state.frame.knownSymbols[k].place, 0.1, kx, ky);
        if (QuadsOverlap(x, y, kx, ky)) return true;
    }
    return false;
}
