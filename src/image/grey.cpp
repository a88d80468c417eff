#include "image/grey.h"
#include "image/palette.h"
#include "image/pixel_format.h"

#include <cstddef>

namespace {

void Channels(uint32_t colour, int32_t out[3]) {
    out[0] = static_cast<int32_t>(colour & 0xFFu);
    out[1] = static_cast<int32_t>((colour >> 8) & 0xFFu);
    out[2] = static_cast<int32_t>((colour >> 16) & 0xFFu);
}

}  // namespace

uint8_t ColourLevel(const GreyLevels& levels, uint32_t colour) {
    if (levels.span == 0) return 255;
    // Every term fits 32 bits: the span is at most 3 * 255^2, the rounded quotient's
    // numerator below 2^26.
    const int32_t dot = static_cast<int32_t>(colour & 0xFFu) * levels.weight[0] +
                        static_cast<int32_t>((colour >> 8) & 0xFFu) * levels.weight[1] +
                        static_cast<int32_t>((colour >> 16) & 0xFFu) * levels.weight[2] -
                        levels.base;
    if (dot <= 0) return 0;
    const uint32_t span = static_cast<uint32_t>(levels.span);
    if (static_cast<uint32_t>(dot) >= span) return 255;
    return static_cast<uint8_t>((static_cast<uint32_t>(dot) * 255u + span / 2) / span);
}

namespace {

// The levels of one format's pixels; the pointers are values here, so the byte writes to `out`
// cannot make the compiler read them again.
template <class Format>
void FormatLevels(const GreyLevels& levels, const uint8_t* row, int32_t x0, int32_t step,
                  int32_t count, uint8_t* out) {
    int32_t x = x0;
    for (int32_t i = 0; i < count; ++i, x += step) {
        const uint32_t value = Format::Index(row, x);
        if constexpr (Format::kBits >= 24) {
            out[i] = ColourLevel(levels, value);
        } else {
            out[i] = levels.entry[value];
        }
    }
}

}  // namespace

void BuildGreyLevels(const ImageView& image, GreyLevels* levels) {
    Channels(image.frame.darkReference, levels->dark);
    Channels(image.frame.lightReference, levels->light);
    levels->span = 0;
    levels->base = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t d = levels->light[i] - levels->dark[i];
        levels->span += int64_t{d} * d;
        levels->weight[i] = d;
        levels->base += levels->dark[i] * d;
    }
    for (int32_t i = 0; i < 256; ++i)
        levels->entry[i] = ColourLevel(*levels, PaletteColour(image.classes, i));
    if (image.frame.bitsPerPixel == 1) {
        // A 1-bit image's classes are its bits: dark bits are 0, light ones 255.
        levels->entry[image.frame.zeroIsDark ? 0 : 1] = 0;
        levels->entry[image.frame.zeroIsDark ? 1 : 0] = 255;
    }
}

// The caller's pixels where a working copy holds them: the scan may have painted over
// patterns it located and could not read.
const uint8_t* CallersRow(const ImageView& image, int32_t y) {
    return image.frame.sourceBits
               ? image.frame.sourceBits + static_cast<ptrdiff_t>(y) * image.frame.imageStride
               : WorkingRow(image.frame, y);
}

bool LevelsRiseWithValues(const ImageView& image, const GreyLevels& levels) {
    if (image.frame.bitsPerPixel != 8 || levels.smooth) return false;
    for (int32_t i = 1; i < 256; ++i)
        if (levels.entry[i] < levels.entry[i - 1]) return false;
    return true;
}

namespace {

void RowLevels(const ImageView& image, const GreyLevels& levels, int32_t y, int32_t x0,
               int32_t step, int32_t count, uint8_t* out) {
    const uint8_t* row = CallersRow(image, y);
    WithFramePixelFormat(image.frame, [=, &levels](auto format) {
        FormatLevels<decltype(format)>(levels, row, x0, step, count, out);
    });
}

// Sums of the levels of pixels x - 1 .. x + 1 (those inside the row) of rows y - 1 .. y + 1
// (those inside the image) for x = x0 .. x0 + count - 1, and the pixels summed.
void BoxSums(const ImageView& image, const GreyLevels& levels, int32_t y, int32_t x0, int32_t count,
             uint16_t* sums, uint8_t* pixels) {
    constexpr int32_t kMost = 1024;
    uint8_t line[kMost + 2];
    const int32_t width = image.frame.imageWidth;
    for (int32_t i = 0; i < count; ++i) {
        sums[i] = 0;
        pixels[i] = 0;
    }
    const int32_t from = x0 - 1 < 0 ? 0 : x0 - 1;
    const int32_t to = x0 + count + 1 > width ? width : x0 + count + 1;  // exclusive
    if (from >= to) return;
    int32_t rows = 0;
    for (int32_t r = y - 1; r <= y + 1; ++r) {
        if (r < 0 || r >= image.frame.imageHeight) continue;
        ++rows;
        RowLevels(image, levels, r, from, 1, to - from, line);
        // Pixel x of the run is line[x - from]; those of x - 1 .. x + 1 inside [from, to).
        const int32_t n = to - from;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t k = x0 + i - from;
            int32_t sum = 0;
            if (k - 1 >= 0 && k - 1 < n) sum += line[k - 1];
            if (k >= 0 && k < n) sum += line[k];
            if (k + 1 >= 0 && k + 1 < n) sum += line[k + 1];
            sums[i] = static_cast<uint16_t>(sums[i] + sum);
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = x0 + i;
        int32_t columns = 0;
        for (int32_t k = x - 1; k <= x + 1; ++k)
            columns += k >= from && k < to ? 1 : 0;
        pixels[i] = static_cast<uint8_t>(rows * columns);
    }
}

}  // namespace

void GreySamples(const ImageView& image, const GreyLevels& levels, int32_t y, int32_t x0,
                 int32_t step, int32_t count, uint8_t* out) {
    if (!levels.smooth) {
        RowLevels(image, levels, y, x0, step, count, out);
        return;
    }
    // Runs of up to 1024 neighbouring samples at once; a sample of a spaced line alone.
    constexpr int32_t kRun = 1024;
    uint16_t sums[kRun];
    uint8_t pixels[kRun];
    for (int32_t i = 0; i < count;) {
        const int32_t n = step == 1 ? (count - i < kRun ? count - i : kRun) : 1;
        BoxSums(image, levels, y, x0 + i * step, n, sums, pixels);
        for (int32_t k = 0; k < n; ++k) {
            // Nine pixels everywhere but at the image's borders: a division by a constant.
            out[i + k] = pixels[k] == 9 ? static_cast<uint8_t>((sums[k] + 4u) / 9u)
                         : pixels[k] ? static_cast<uint8_t>((sums[k] + pixels[k] / 2) / pixels[k])
                                     : 255;
        }
        i += n;
    }
}

uint8_t GreyAt(const ImageView& image, const GreyLevels& levels, int32_t x, int32_t y) {
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(image.frame.imageWidth) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(image.frame.imageHeight)) {
        return 255;
    }
    uint8_t level;
    GreySamples(image, levels, y, x, 1, 1, &level);
    return level;
}
