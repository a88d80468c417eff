#include "image/row_scanners.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "image/transition_list.h"

namespace {

using transitions::CloseList;
using transitions::ListWriter;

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

}  // namespace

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
