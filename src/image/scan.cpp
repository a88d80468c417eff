// Row and column scanners producing transition lists.
#include "image/scan.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "image/pixels.h"

namespace {

// The pixels of one 1-bit byte that begin a run, as offsets 0..7 in pixel order. The handler
// for n (set bits: pixels of the current colour) lists every pixel whose colour differs from the
// pixel before it, the colour before pixel 0 being the current one.
struct ByteHandler {
    uint8_t count;
    uint8_t offsets[8];  // offsets[count..7] are 0 and never kept
};

using HandlerTable = std::array<ByteHandler, 256>;

// bitOrder 0: pixel k is bit 7 - k; bitOrder 1: pixel k is bit k.
constexpr HandlerTable MakeHandlerTable(bool leastFirst) {
    HandlerTable table{};
    for (uint32_t n = 0; n < 256; ++n) {
        ByteHandler handler{};
        bool previous = true;  // the current colour
        for (uint32_t k = 0; k < 8; ++k) {
            bool same = ((n >> (leastFirst ? k : 7 - k)) & 1u) != 0;
            if (same != previous) handler.offsets[handler.count++] = static_cast<uint8_t>(k);
            previous = same;
        }
        table[n] = handler;
    }
    return table;
}

constexpr HandlerTable kMostFirstHandlerTable = MakeHandlerTable(false);
constexpr HandlerTable kLeastFirstHandlerTable = MakeHandlerTable(true);

// The byte 0x61 read light, dark, dark, light, light, light, light, dark from light: n = 0x9E.
static_assert(kMostFirstHandlerTable[0x9E].count == 3 &&
                  kMostFirstHandlerTable[0x9E].offsets[0] == 1 &&
                  kMostFirstHandlerTable[0x9E].offsets[1] == 3 &&
                  kMostFirstHandlerTable[0x9E].offsets[2] == 7,
              "handler of n = 0x9E");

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

// Classifies 24-bit pixels, reusing the last answer while the colour repeats: runs of one colour
// are the common case and cost one comparison per pixel instead of two distances.
struct ColourClassifier {
    const ImageView& image;
    uint32_t lastColour = 0xFFFFFFFFu;  // no pixel colour has bits 24-31 set
    int32_t lastDark = 0;

    int32_t operator()(const uint8_t* pixel) {
        uint32_t colour = PixelColour(pixel);
        if (colour != lastColour) {
            lastColour = colour;
            lastDark = IsDarkColour(image.frame, colour);
        }
        return lastDark;
    }
};

// 4-bit rows, one byte (two pixels) per step through the pair codes of byteClassTable.
int32_t ScanNibbleRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                      int32_t count) {
    if (capacity < 5) return 0;
    ListWriter writer(list, capacity);
    uint8_t s = 0;  // current colour of both pixels: 0 light, 3 dark
    int32_t bytes = count / 2;
    for (int32_t j = 0; j < bytes; ++j) {
        int32_t p = 2 * j;
        switch (image.classes.byteClassTable[first[j]] ^ s) {
            case 0:
                break;
            case 1:
                if (!writer.Append(p + 1)) return writer.Close(count);
                s ^= 3;
                break;
            case 2:
                if (!writer.Append(p) || !writer.Append(p + 1)) return writer.Close(count);
                break;
            default:
                if (!writer.Append(p)) return writer.Close(count);
                s ^= 3;
                break;
        }
    }
    return writer.Close(count);
}

// 8-bit rows. Pages are mostly runs of one byte value (paper, ink): eight pixels equal to the
// last one read, whose class is the current colour, are passed over with one comparison.
int32_t ScanIndexRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                     int32_t count) {
    if (capacity < 5) return 0;
    const uint8_t* table = image.classes.byteClassTable;
    ListWriter writer(list, capacity);
    int32_t current = 0;
    uint64_t uniform = ~uint64_t{0};  // eight copies of the last pixel; none read yet
    int32_t i = 0;
    if (count > 0) {
        uniform = first[0] * 0x0101010101010101ull;
        if (table[first[0]] != 0) {
            if (!writer.Append(0)) return writer.Close(count);
            current = 1;
        }
        i = 1;
    }
    while (i < count) {
        if (count - i >= 8) {
            uint64_t word;
            std::memcpy(&word, first + i, sizeof word);
            if (word == uniform) {
                i += 8;
                continue;
            }
        }
        const uint8_t value = first[i];
        if (table[value] != current) {
            if (!writer.Append(i)) return writer.Close(count);
            current ^= 1;
        }
        uniform = value * 0x0101010101010101ull;
        ++i;
    }
    return writer.Close(count);
}

int32_t ScanColourRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                      int32_t count) {
    ColourClassifier classify{image};
    return ScanPixels(list, capacity, count,
                      [&](int32_t i) { return classify(first + 3 * static_cast<ptrdiff_t>(i)); });
}

}  // namespace

int32_t ScanPackedRow(const uint8_t* first, int32_t* list, int32_t capacity, int32_t count,
                      uint8_t zeroIsDark, uint8_t bitOrder) {
    if (capacity < 5) return 0;
    const HandlerTable& handlers = bitOrder ? kLeastFirstHandlerTable : kMostFirstHandlerTable;
    list[0] = 0;
    int32_t* out = list + 1;
    int32_t* const limit = list + capacity - 4;
    const uint8_t* b = first;
    const uint8_t* const end = first + (count > 0 ? (count + 7) / 8 : 0);
    uint8_t c = zeroIsDark ? 0xFF : 0x00;  // the byte of eight pixels of the current colour
    int32_t p = 0;                         // position of the first pixel of byte b
    bool full = false;

    while (!full) {
        // Skip bytes of the current colour, eight at a time where the row allows.
        const uint64_t uniform = c * 0x0101010101010101ull;
        while (end - b >= 8) {
            uint64_t word;
            std::memcpy(&word, b, sizeof word);
            if (word != uniform) break;
            b += 8;
            p += 64;
        }
        while (b < end && *b == c) {
            ++b;
            p += 8;
        }
        if (b == end) break;

        // Mixed bytes, one dispatch each, until a byte of the current colour comes.
        do {
            const ByteHandler& handler = handlers[static_cast<uint8_t>(*b ^ ~c)];
            if (limit - out >= 8) {
                for (int32_t k = 0; k < 8; ++k)
                    out[k] = p + handler.offsets[k];
                out += handler.count;
            } else {
                // Near the end of the list: keep run starts inside the row while room lasts.
                for (int32_t k = 0; k < handler.count; ++k) {
                    int32_t position = p + handler.offsets[k];
                    if (position >= count) break;
                    if (out == limit) {
                        full = true;
                        break;
                    }
                    *out++ = position;
                }
                if (full) break;
            }
            if (handler.count & 1) c = static_cast<uint8_t>(~c);
            ++b;
            p += 8;
        } while (b < end && *b != c);
        if (b == end) break;
    }

    // Changes in the trailing bits after the row's last pixel are not part of the row.
    while (out > list + 1 && out[-1] >= count)
        --out;
    return CloseList(list, out, count);
}

int32_t ScanRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                int32_t count, int16_t bitsPerPixel, uint8_t zeroIsDark, uint8_t bitOrder) {
    switch (bitsPerPixel) {
        case 1:
            return ScanPackedRow(first, list, capacity, count, zeroIsDark, bitOrder);
        case 4:
            return ScanNibbleRow(image, first, list, capacity, count);
        case 8:
            return ScanIndexRow(image, first, list, capacity, count);
        default:
            return ScanColourRow(image, first, list, capacity, count);
    }
}

namespace {

// Each pixel of a column lies on a cache line of its own, rows apart: asking for the line
// kColumnAhead rows down keeps that many misses in flight instead of one.
constexpr int32_t kColumnAhead = 24;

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

// Calls scan(dark) with the classifier of column x's pixel bytes in the given format.
template <typename Scan>
int32_t WithColumnClassifier(const ImageView& image, int32_t x, int16_t bitsPerPixel,
                             uint8_t zeroIsDark, uint8_t bitOrder, Scan scan) {
    switch (bitsPerPixel) {
        case 1: {
            uint32_t k = static_cast<uint32_t>(x) & 7u;
            uint8_t mask = static_cast<uint8_t>(bitOrder ? 1u << k : 0x80u >> k);
            uint8_t darkBits = zeroIsDark ? 0 : mask;
            auto dark = [=](const uint8_t* pixel) { return (*pixel & mask) == darkBits ? 1 : 0; };
            return scan(dark);
        }
        case 4: {
            const uint8_t* table =
                (x & 1) ? image.classes.oddPixelTable : image.classes.evenPixelTable;
            auto dark = [=](const uint8_t* pixel) { return int32_t{table[*pixel]}; };
            return scan(dark);
        }
        case 8: {
            const uint8_t* table = image.classes.byteClassTable;
            auto dark = [=](const uint8_t* pixel) { return int32_t{table[*pixel]}; };
            return scan(dark);
        }
        default: {
            ColourClassifier classify{image};
            return scan(classify);
        }
    }
}

}  // namespace

int32_t ScanColumn(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                   int32_t step, int32_t count, int32_t x, int16_t bitsPerPixel, uint8_t zeroIsDark,
                   uint8_t bitOrder) {
    auto whole = [=](int32_t i, int32_t*) { return first + static_cast<ptrdiff_t>(i) * step; };
    return WithColumnClassifier(image, x, bitsPerPixel, zeroIsDark, bitOrder, [&](auto& dark) {
        return ScanColumnSegments(list, capacity, count, step, whole, dark);
    });
}

int32_t ScanWorkingColumn(const ImageView& image, int32_t x, int32_t y0, int32_t count,
                          int32_t direction, int32_t* list, int32_t capacity) {
    const ptrdiff_t offset = (static_cast<ptrdiff_t>(x) * image.frame.bitsPerPixel) / 8;
    const ptrdiff_t step = direction * static_cast<ptrdiff_t>(image.frame.imageStride);
    // A working copy in the making is read band by band, each band from its own bytes.
    auto bands = [&image, offset, y0, count, direction](int32_t i, int32_t* end) {
        const int32_t y = y0 + direction * i;
        if (image.frame.sourceBits) {
            const int32_t shift = image.frame.bandShift;
            const int32_t band = y >> shift;
            const int32_t left =
                direction > 0 ? ((band + 1) << shift) - y : y - (band << shift) + 1;
            if (left < count - i) *end = i + left;
        }
        return WorkingRow(image.frame, y) + offset;
    };
    return WithColumnClassifier(
        image, x, image.frame.bitsPerPixel, image.frame.zeroIsDark, image.frame.bitOrder,
        [&](auto& dark) { return ScanColumnSegments(list, capacity, count, step, bands, dark); });
}

void ClassifyRowSamples(const ImageView& image, const uint8_t* row, int32_t x0, int32_t step,
                        int32_t count, uint8_t* classes) {
    switch (image.frame.bitsPerPixel) {
        case 1: {
            const uint8_t bitOrder = image.frame.bitOrder;
            const uint8_t zeroIsDark = image.frame.zeroIsDark;
            for (int32_t c = 0, x = x0; c < count; ++c, x += step) {
                uint32_t k = static_cast<uint32_t>(x) & 7u;
                uint8_t mask = static_cast<uint8_t>(bitOrder ? 1u << k : 0x80u >> k);
                uint8_t darkBits = zeroIsDark ? 0 : mask;
                classes[c] = (row[x >> 3] & mask) == darkBits ? 1 : 0;
            }
            break;
        }
        case 4:
            for (int32_t c = 0, x = x0; c < count; ++c, x += step) {
                const uint8_t* table =
                    (x & 1) ? image.classes.oddPixelTable : image.classes.evenPixelTable;
                classes[c] = table[row[x >> 1]];
            }
            break;
        case 8: {
            const uint8_t* table = image.classes.byteClassTable;
            const uint8_t* pixel = row + x0;
            for (int32_t c = 0; c < count; ++c, pixel += step)
                classes[c] = table[*pixel];
            break;
        }
        default: {
            // The decision depends on the colour alone, so one cache serves the whole row.
            ColourClassifier classify{image};
            const uint8_t* pixel = row + 3 * static_cast<ptrdiff_t>(x0);
            const ptrdiff_t advance = 3 * static_cast<ptrdiff_t>(step);
            for (int32_t c = 0; c < count; ++c, pixel += advance)
                classes[c] = static_cast<uint8_t>(classify(pixel));
            break;
        }
    }
}
