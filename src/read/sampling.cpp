#include "read/sampling.h"

#include "symbol/version_table.h"

int32_t ModuleIsDark(ReaderState& state, const int32_t* list, int32_t k, int32_t count) {
    // A list shorter than entry 0 plus its four closing entries holds no line.
    if (count < 5) {
        state.moduleCursor = 0;
        return 0;
    }
    double pitch = state.modulePitch;
    int32_t b = static_cast<int32_t>(k * pitch);
    int32_t c = static_cast<int32_t>(k * pitch + pitch);
    if (c == b) c = b + 1;
    const int32_t h = count - 4;  // first closing entry, the trace length

    int32_t i = k == 0 ? 0 : state.moduleCursor;
    while (i < h && list[i] <= b)
        ++i;
    // Even i: b lies in the dark run that ends at entry i; odd i: in a light run.
    int32_t d = i % 2 == 0 ? list[i] - b : 0;
    if (list[i] < c && d < state.halfModule) {
        // Dark runs that end inside the cell, then one that starts inside it and covers the rest.
        while (i < h && list[i + 1] < c) {
            ++i;
            if (i % 2 == 0) d += list[i] - list[i - 1];
        }
        if (i % 2 == 1 && i < h) d += c - list[i];
    }
    state.moduleCursor = i;
    return d >= state.halfModule ? 1 : 0;
}

void PackRow(ReaderState& state, int32_t row, const int32_t* list, int32_t count, SymbolSide side) {
    const VersionInfo& version = VersionTable[state.versionIndex];
    int32_t q = version.codewordsPerRowPair * (row / 2);
    const int32_t top = row % 2 == 0 ? 7 : 3;
    int32_t e = 0;  // modules already in the current half codeword
    for (ColumnStretch s = FirstDataStretch(version, side); s.begin < version.moduleColumns;
         s = NextDataStretch(version, side, s)) {
        for (int32_t k = s.begin; k < s.end; ++k) {
            if (q < 0 || q >= kCodewordBufferSize) return;
            int32_t bit = ModuleIsDark(state, list, k, count);
            state.codewordBuffer[q] |= static_cast<uint8_t>(bit << (top - e));
            e = (e + 1) % 4;
            if (e == 0) ++q;
        }
    }
}
