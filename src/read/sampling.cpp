#include "read/sampling.h"

#include "symbol/version_table.h"

int32_t ModuleIsDark(ModuleWalk& walk, const int32_t* list, int32_t k, int32_t count) {
    // A list shorter than entry 0 plus its four closing entries holds no line.
    if (count < 5) {
        walk.cursor = 0;
        return 0;
    }
    const double pitch = walk.pitch;
    int32_t b = static_cast<int32_t>(k * pitch);
    int32_t c = static_cast<int32_t>(k * pitch + pitch);
    if (c == b) c = b + 1;
    const int32_t h = count - 4;  // first closing entry, the trace length

    int32_t i = k == 0 ? 0 : walk.cursor;
    while (i < h && list[i] <= b)
        ++i;
    // Even i: b lies in the dark run that ends at entry i; odd i: in a light run.
    int32_t d = i % 2 == 0 ? list[i] - b : 0;
    if (list[i] < c && d < walk.halfModule) {
        // Dark runs that end inside the cell, then one that starts inside it and covers the rest.
        while (i < h && list[i + 1] < c) {
            ++i;
            if (i % 2 == 0) d += list[i] - list[i - 1];
        }
        if (i % 2 == 1 && i < h) d += c - list[i];
    }
    walk.cursor = i;
    return d >= walk.halfModule ? 1 : 0;
}

void SampleRow(const LocatedSymbol& symbol, const int32_t* list, int32_t count, int32_t row,
               ModuleMatrix* matrix) {
    ModuleWalk walk{symbol.modulePitch, symbol.halfModule, 0};
    uint8_t* modules = matrix->modules + row * matrix->columns;
    for (int32_t k = 0; k < matrix->columns; ++k)
        modules[k] = static_cast<uint8_t>(ModuleIsDark(walk, list, k, count));
}
