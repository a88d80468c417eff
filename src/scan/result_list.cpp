/*
 * Keeps the symbols of a read in two growing host memory blocks, one for the entries and one for
 * their data bytes laid end to end. Both stay locked while in use, and an entry finds its bytes by
 * offset, because growing moves the block. The geometry half tests a new place against the stored
 * ones with a separating-axis check on slightly shrunken quadrilaterals.
 */
#include "scan/result_list.h"

#include <algorithm>
#include <cstring>

#include "host/host.h"

namespace {

// Grows a block of the list, locked while the read runs, to hold at least `needed` bytes (twice
// what it held when that is more): a new block, locked, takes its bytes. Returns false when the
// new block cannot be had or locked; the old one stays then as it was.
bool Grow(CodeOneHostMemory& block, uint8_t*& bytes, int32_t& capacity, int64_t needed) {
    // Holding 256 bytes, a need of 300 gives 512 and a need of 600 gives 600. Doubling past
    // INT32_MAX falls back to the exact need, which AddResult has already bounded.
    int64_t size = std::max<int64_t>({needed, 2 * int64_t{capacity}, 256});
    if (size > INT32_MAX) size = needed;
    CodeOneHostMemory grown = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, static_cast<size_t>(size));
    if (!grown) return false;
    auto* address = static_cast<uint8_t*>(CodeOneHostLock(grown));
    if (!address) {
        CodeOneHostFree(grown);
        return false;
    }
    // The old bytes are copied before the unlock, since their address holds only while the block
    // is locked. The first growth has no old block.
    if (block) {
        if (capacity > 0) std::memcpy(address, bytes, static_cast<size_t>(capacity));
        CodeOneHostUnlock(block);
        CodeOneHostFree(block);
    }
    block = grown;
    bytes = address;
    capacity = static_cast<int32_t>(size);
    return true;
}

}  // namespace

uint32_t DataHash(const uint8_t* data, int32_t dataLength) {
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < dataLength; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

Outcome AddResult(ResultState& results, const SymbolResult& entry, const uint8_t* data) {
    if (entry.dataLength < 0 || (entry.dataLength > 0 && !data)) return Outcome::kNoMemory;
    if (results.count == INT32_MAX) return Outcome::kNoMemory;
    const int64_t end = int64_t{results.dataBytes} + entry.dataLength;
    if (end > INT32_MAX) return Outcome::kNoMemory;
    const int64_t entryBytes = (int64_t{results.count} + 1) * int64_t{sizeof(SymbolResult)};
    if (entryBytes > INT32_MAX) return Outcome::kNoMemory;
    if (entryBytes > int64_t{results.capacity} * int64_t{sizeof(SymbolResult)}) {
        auto* bytes = reinterpret_cast<uint8_t*>(results.entries);
        int32_t held = results.capacity * static_cast<int32_t>(sizeof(SymbolResult));
        if (!Grow(results.entryBlock, bytes, held, entryBytes)) return Outcome::kNoMemory;
        results.entries = reinterpret_cast<SymbolResult*>(bytes);
        // Rounded down to whole entries: if an entry took 100 bytes, 256 bytes would count as 2.
        results.capacity = held / static_cast<int32_t>(sizeof(SymbolResult));
    }
    // A failure here may leave the entry block larger, but count and dataBytes are untouched, so
    // the list still holds the same symbols.
    if (end > results.dataCapacity &&
        !Grow(results.dataBlock, results.data, results.dataCapacity, end)) {
        return Outcome::kNoMemory;
    }
    SymbolResult& added = results.entries[results.count++];
    added = entry;
    // The old end of the data is this symbol's offset, so dataBytes moves on only after the copy.
    // With 40 bytes held and 12 added, the offset is 40 and the new end 52.
    added.dataOffset = results.dataBytes;
    added.dataHash = DataHash(data, entry.dataLength);
    if (entry.dataLength > 0) {
        std::memcpy(results.data + results.dataBytes, data, static_cast<size_t>(entry.dataLength));
    }
    results.dataBytes = static_cast<int32_t>(end);
    return Outcome::kOk;
}

void ClearResults(ResultState& results) {
    results.count = 0;
    results.dataBytes = 0;
}

void FreeResults(ResultState& results) {
    for (CodeOneHostMemory block : {results.entryBlock, results.dataBlock}) {
        if (!block) continue;
        CodeOneHostUnlock(block);
        CodeOneHostFree(block);
    }
    results = ResultState{};
}

void ReplaceResultPlace(ResultState& results, int32_t index, const SymbolPlace& place) {
    if (index < 0 || index >= results.count) return;
    results.entries[index].place = place;
}

void RaiseResultMargin(ResultState& results, int32_t index, int32_t marginPercent) {
    if (index < 0 || index >= results.count) return;
    if (marginPercent > results.entries[index].marginPercent)
        results.entries[index].marginPercent = marginPercent;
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
        // With share 0.1, a corner at 0 and the centre at 50 give 5, so a square 100 wide becomes
        // 90 wide.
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
            // The normal of side i: from (0,0) to (10,0) it is (0,-10). Its length does not
            // matter, as both shapes are projected onto the same axis.
            const double nx = py[(i + 1) % 4] - py[i], ny = px[i] - px[(i + 1) % 4];
            double aMin = 1e300, aMax = -1e300, bMin = 1e300, bMax = -1e300;
            for (int32_t k = 0; k < 4; ++k) {
                const double a = ax[k] * nx + ay[k] * ny, b = bx[k] * nx + by[k] * ny;
                aMin = std::min(aMin, a);
                aMax = std::max(aMax, a);
                bMin = std::min(bMin, b);
                bMax = std::max(bMax, b);
            }
            // A gap on one axis proves the shapes apart. The comparison is strict, so shapes that
            // just touch count as overlapping.
            if (aMax < bMin || bMax < aMin) return false;
        }
    }
    return true;
}

}  // namespace

bool OverlapsKnown(const ResultState& results, const SymbolPlace& place) {
    // Each drawn in by a tenth, so that neighbours whose corners are a module off do not touch.
    double x[4], y[4];
    // Squares spanning 0 to 100 and 95 to 195 shrink to 5 to 95 and 100 to 190, which are apart;
    // one starting at 80 shrinks to 85 to 175 and overlaps the first.
    Shrunk(place, 0.1, x, y);
    for (int32_t k = 0; k < results.count; ++k) {
        double kx[4], ky[4];
        Shrunk(results.entries[k].place, 0.1, kx, ky);
        if (QuadsOverlap(x, y, kx, ky)) return true;
    }
    return false;
}
