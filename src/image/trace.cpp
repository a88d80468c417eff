#include "image/trace.h"

#include <cstddef>
#include <cstring>

#include "image/digital_line.h"
#include "image/pixel_format.h"
#include "image/transitions.h"

namespace {

// The smallest list that holds entry 0, one run start and the four closing entries.
constexpr int32_t kMinimumCapacity = 5;

// Entries and points cleared when nothing was traced, so that readers that skip the count see
// zeros.
constexpr int32_t kClearedEntries = 16;
constexpr int32_t kClearedPoints = 8;

int32_t NothingTraced(int32_t* list, int32_t capacity, TracePoint* points) {
    int32_t entries = capacity < kClearedEntries ? capacity : kClearedEntries;
    for (int32_t i = 0; i < entries; ++i)
        list[i] = 0;
    if (points) {
        int32_t cleared = capacity < kClearedPoints ? capacity : kClearedPoints;
        for (int32_t i = 0; i < cleared; ++i)
            points[i] = TracePoint{0, 0};
    }
    return 0;
}

bool Inside(const ImageView& image, int32_t x, int32_t y) {
    return static_cast<uint32_t>(x) < static_cast<uint32_t>(image.frame.imageWidth) &&
           static_cast<uint32_t>(y) < static_cast<uint32_t>(image.frame.imageHeight);
}

// The four closing entries of a list of `count` entries.
void SetClosing(int32_t* list, int32_t count, int32_t length) {
    for (int32_t i = count - 4; i < count; ++i)
        list[i] = length;
}

// Walks `steps` pixels of `line` from `point` through the pixel reader, recording where the
// colour changes; closes with `steps` and the point reached.
int32_t TraceSteps(const ImageView& image, TracePoint point, DigitalLine line, int32_t steps,
                   int32_t* list, int32_t capacity, TracePoint* points) {
    list[0] = 0;
    if (points) points[0] = point;
    int32_t k = 1;
    int32_t lastStart = capacity - 5;  // a run start here still leaves room for the closing
    int32_t colour = 0;
    int32_t i = 0;
    for (; i < steps; ++i) {
        int32_t dark = PixelIsDark(image, point.x, point.y) != 0 ? 1 : 0;
        if (dark != colour) {
            if (k > lastStart) break;  // full: the current run reaches the closing entries
            list[k] = i;
            if (points) points[k] = point;
            ++k;
            colour = dark;
        }
        StepDigitalLine(line, point);
    }
    for (; i < steps; ++i)
        StepDigitalLine(line, point);
    for (int32_t c = 0; c < 4; ++c, ++k) {
        list[k] = steps;
        if (points) points[k] = point;
    }
    return k;
}

const uint8_t* RowStart(const ImageView& image, int32_t y) {
    return WorkingRow(image.frame, y);
}

// Brings the list of a row scan that began `lead` pixels early back to its intended first
// pixel: changes up to it become 0, later ones move down by `lead`, and pairs of leading zeros
// (runs that ended before the first pixel) are removed.
int32_t DropLeadingPixels(int32_t* list, int32_t count, int32_t lead) {
    int32_t i = 1;
    for (; i < count && list[i] <= lead; ++i)
        list[i] = 0;
    for (; i < count; ++i)
        list[i] -= lead;
    int32_t removed = 0;
    while (removed + 2 < count && list[1 + removed] == 0 && list[2 + removed] == 0)
        removed += 2;
    if (removed > 0) {
        std::memmove(list + 1, list + 1 + removed,
                     static_cast<size_t>(count - 1 - removed) * sizeof *list);
    }
    return count - removed;
}

// The 4-bit row scanner takes two pixels per byte and leaves the last pixel of an odd count
// unexamined; a trace examines every pixel of its span, so that pixel is read here.
int32_t AddOddLastPixel(const ImageView& image, int32_t* list, int32_t capacity, int32_t count,
                        int32_t x, int32_t y, int32_t position) {
    int32_t runColour = (count - 5) & 1;  // an odd number of run starts ends dark
    int32_t dark = PixelIsDark(image, x, y) != 0 ? 1 : 0;
    if (dark == runColour || count >= capacity) return count;
    int32_t length = list[count - 1];
    list[count - 4] = position;
    SetClosing(list, count + 1, length);
    return count + 1;
}

// Lists pixels from .. to - 1 of row y (from < to, both inside the row) as a scan that begins
// at `from`, keeping the first capacity - 5 run starts of a line that has more.
int32_t ScanRowSpan(const ImageView& image, int32_t y, int32_t from, int32_t to, int32_t* list,
                    int32_t capacity) {
    int32_t bits = image.frame.bitsPerPixel;
    // Packed rows are scanned from the first pixel of the byte that holds `from`.
    int32_t lead = PixelLead(from, bits);
    int32_t scanned = to - from + lead;
    const uint8_t* first = RowStart(image, y) + PixelByteOffset(from - lead, bits);
    int32_t count = ScanRow(image, first, list, capacity, scanned);
    if (count == 0) return 0;
    if (lead > 0 && count >= capacity) {
        // The pixels before `from` took part of a full list: walk the span instead, so that
        // the list keeps as many run starts as it holds.
        return TraceSteps(image, TracePoint{from, y}, StartDigitalLine(1, 0), to - from, list,
                          capacity, nullptr);
    }
    if (bits == 4 && (scanned & 1) != 0) {
        count = AddOddLastPixel(image, list, capacity, count, to - 1, y, scanned - 1);
    }
    if (lead > 0) count = DropLeadingPixels(list, count, lead);
    return count;
}

// The list of an empty line: 0 and four closing zeros.
int32_t EmptyLine(int32_t* list) {
    for (int32_t i = 0; i < 5; ++i)
        list[i] = 0;
    return 5;
}

// Turns the list of a scan over `length` pixels around, so that position q stands for the
// scan's pixel length - 1 - q. A scan that begins dark would mirror to a change at `length`
// itself, which is no change inside the line and is left out; a scan that ends dark makes the
// mirrored list begin dark, one entry more.
int32_t MirrorTransitions(int32_t* list, int32_t length, int32_t count) {
    int32_t starts = count - 5;
    bool endsDark = (starts & 1) != 0;
    bool beginsDark = starts > 0 && list[1] == 0;
    int32_t i = 1;
    int32_t j = starts;
    for (; i < j; ++i, --j) {
        int32_t low = list[i];
        list[i] = length - list[j];
        list[j] = length - low;
    }
    if (i == j) list[i] = length - list[i];
    int32_t kept = beginsDark ? starts - 1 : starts;
    if (endsDark) {
        std::memmove(list + 2, list + 1, static_cast<size_t>(kept) * sizeof *list);
        list[1] = 0;
        ++kept;
    }
    SetClosing(list, kept + 5, length);
    return kept + 5;
}

// Row y0 from x0 toward x1 > x0: pixels x0 .. min(x1, width) - 1.
int32_t TraceRightward(const ImageView& image, int32_t x0, int32_t y0, int32_t x1, int32_t* list,
                       int32_t capacity, TracePoint* points) {
    int32_t end = x1 < image.frame.imageWidth ? x1 : image.frame.imageWidth;
    int32_t count = ScanRowSpan(image, y0, x0, end, list, capacity);
    if (count == 0) return NothingTraced(list, capacity, points);
    if (x1 > image.frame.imageWidth) SetClosing(list, count, x1 - x0);
    if (points) {
        for (int32_t k = 0; k < count; ++k)
            points[k] = TracePoint{x0 + list[k], y0};
    }
    return count;
}

// Row y0 from x0 toward x1 < x0: pixels x0 - 1 down to max(x1, 0).
int32_t TraceLeftward(const ImageView& image, int32_t x0, int32_t y0, int32_t x1, int32_t* list,
                      int32_t capacity, TracePoint* points) {
    int32_t from = x1 > 0 ? x1 : 0;
    int32_t length = x0 - from;
    int32_t count;
    if (length == 0) {
        count = EmptyLine(list);
    } else {
        // One entry is kept free for the mirrored list, which may grow by one.
        count =
            capacity > kMinimumCapacity ? ScanRowSpan(image, y0, from, x0, list, capacity - 1) : 0;
        if (count > 0 && count < capacity - 1) {
            count = MirrorTransitions(list, length, count);
        } else {
            // A full scan may have lost the changes nearest x0, which lead the leftward list:
            // walk the row leftward instead, so that the list keeps its first run starts.
            count = TraceSteps(image, TracePoint{x0 - 1, y0}, StartDigitalLine(-1, 0), length, list,
                               capacity, nullptr);
        }
    }
    if (x1 < 0) SetClosing(list, count, x0 - x1);
    if (points) {
        for (int32_t k = 0; k < count; ++k)
            points[k] = TracePoint{x0 - list[k], y0};
    }
    return count;
}

// Column x0 from y0 toward y1: downward rows y0 .. min(y1, height) - 1, upward rows y0 down to
// max(y1, 0) + 1.
int32_t TraceVertical(const ImageView& image, int32_t x0, int32_t y0, int32_t y1, int32_t* list,
                      int32_t capacity, TracePoint* points) {
    bool down = y1 > y0;
    int32_t pixels;
    int32_t requested;
    bool cut;
    if (down) {
        pixels = (y1 < image.frame.imageHeight ? y1 : image.frame.imageHeight) - y0;
        requested = y1 - y0;
        cut = y1 > image.frame.imageHeight;
    } else {
        pixels = y0 - (y1 > 0 ? y1 : 0);
        requested = y0 - y1;
        cut = y1 < 0;
    }
    int32_t count = EmptyLine(list);
    if (pixels > 0) {
        count = ScanWorkingColumn(image, x0, y0, pixels, down ? 1 : -1, list, capacity);
        if (count == 0) return NothingTraced(list, capacity, points);
    }
    if (cut) SetClosing(list, count, requested);
    if (points) {
        int32_t sign = down ? 1 : -1;
        for (int32_t k = 0; k < count; ++k)
            points[k] = TracePoint{x0, y0 + sign * list[k]};
    }
    return count;
}

}  // namespace

int32_t TraceLine(const ImageView& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t* list, int32_t capacity, TracePoint* points) {
    if (capacity < kMinimumCapacity) return NothingTraced(list, capacity, points);
    if (x0 != x1 && y0 != y1) {
        DigitalLine line = StartDigitalLine(x1 - x0, y1 - y0);
        return TraceSteps(image, TracePoint{x0, y0}, line, line.major, list, capacity, points);
    }
    if (!Inside(image, x0, y0) || (x0 == x1 && y0 == y1)) {
        return NothingTraced(list, capacity, points);
    }
    if (y0 == y1) {
        return x1 > x0 ? TraceRightward(image, x0, y0, x1, list, capacity, points)
                       : TraceLeftward(image, x0, y0, x1, list, capacity, points);
    }
    return TraceVertical(image, x0, y0, y1, list, capacity, points);
}

int32_t TraceDirected(const ImageView& image, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                      int32_t sx, int32_t sy, int32_t n, int32_t* list, int32_t capacity,
                      TracePoint* points) {
    if (n == 0) return TraceLine(image, ax, ay, bx, by, list, capacity, points);
    if (ay == by) {
        int32_t x1 = bx > ax ? sx + n : sx - n;
        return TraceLine(image, sx, sy, x1, sy, list, capacity, points);
    }
    if (ax == bx) {
        int32_t y1 = by > ay ? sy + n : sy - n;
        return TraceLine(image, sx, sy, sx, y1, list, capacity, points);
    }
    if (capacity < kMinimumCapacity) return NothingTraced(list, capacity, points);
    DigitalLine line = StartDigitalLine(bx - ax, by - ay);
    return TraceSteps(image, TracePoint{sx, sy}, line, n, list, capacity, points);
}
