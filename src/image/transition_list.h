// Writing transition lists (layout in image/scan.h): the list writer every scanner uses, the
// rule over pixels read one at a time, and the rule down a column.
#pragma once

#include <cstddef>
#include <cstdint>

namespace transitions {

// Writes the four closing entries after the run starts ending at `out`; returns the count of
// entries.
inline int32_t CloseList(int32_t* list, int32_t* out, int32_t count) {
    out[0] = count;
    out[1] = count;
    out[2] = count;
    out[3] = count;
    return static_cast<int32_t>(out - list) + 4;
}

// Appends run starts while room is left for the four closing entries.
struct ListWriter {
    int32_t* list;
    int32_t* out;
    int32_t* limit;  // one past the last slot a run start may take

    ListWriter(int32_t* l, int32_t capacity) : list(l), out(l + 1), limit(l + capacity - 4) {
        list[0] = 0;
    }
    bool Append(int32_t position) {
        if (out == limit) return false;
        *out++ = position;
        return true;
    }
    int32_t Close(int32_t count) { return CloseList(list, out, count); }
};

// The common rule over pixels read one at a time by `dark(i)`.
template <class Dark>
int32_t ScanPixels(int32_t* list, int32_t capacity, int32_t count, Dark dark) {
    if (capacity < 5) return 0;
    ListWriter writer(list, capacity);
    int32_t current = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (dark(i) != current) {
            if (!writer.Append(i)) break;
            current ^= 1;
        }
    }
    return writer.Close(count);
}

// Each pixel of a column lies on a cache line of its own, rows apart: asking for the line
// kColumnAhead rows down keeps that many misses in flight instead of one.
inline constexpr int32_t kColumnAhead = 24;

// The common rule down a column whose pixels lie `step` bytes apart within each segment.
// segment(i, &end) returns the byte of pixel i and sets end, one past the segment's last pixel;
// dark(pixel) classifies the pixel at that byte.
template <typename Segment, typename Dark>
int32_t ScanColumnSegments(int32_t* list, int32_t capacity, int32_t count, ptrdiff_t step,
                           Segment segment, Dark dark) {
    if (capacity < 5) return 0;
    ListWriter writer(list, capacity);
    int32_t current = 0;
    for (int32_t i = 0; i < count;) {
        int32_t end = count;
        const uint8_t* pixel = segment(i, &end);
        for (; i < end; ++i, pixel += step) {
            // Every segment's bytes hold the whole column: the line asked for ahead is a real
            // one even where the next segment lies elsewhere.
            if (i + kColumnAhead < count) __builtin_prefetch(pixel + kColumnAhead * step);
            if (dark(pixel) != current) {
                if (!writer.Append(i)) return writer.Close(count);
                current ^= 1;
            }
        }
    }
    return writer.Close(count);
}

}  // namespace transitions
