/*
 * Passes each scan on to the operations held in image.classes.format, which must be chosen
 * beforehand; ColumnDarkBits alone checks its arguments here, the others hand them on unchanged.
 */
#include "image/transitions.h"

int32_t ScanRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                int32_t count) {
    return image.classes.format.scanRow(image, first, list, capacity, count);
}

int32_t ScanColumn(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                   int32_t step, int32_t count, int32_t x) {
    return image.classes.format.scanColumn(image, first, list, capacity, step, count, x);
}

bool ColumnDarkBits(const ImageView& image, int32_t x, int32_t y0, int32_t count, uint64_t* bits) {
    *bits = 0;
    if (count < 1 || count > 64) return false;
    // As unsigned, a negative x becomes huge, so one compare covers both borders. Subtracting
    // count, already known to be 1 to 64, cannot overflow as y0 + count could: height 100 and
    // count 64 accept y0 up to 36.
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(image.frame.imageWidth) || y0 < 0 ||
        y0 > image.frame.imageHeight - count) {
        return false;
    }
    *bits = image.classes.format.columnDarkBits(image, x, y0, count);
    return true;
}

int32_t ScanWorkingColumn(const ImageView& image, int32_t x, int32_t y0, int32_t count,
                          int32_t direction, int32_t* list, int32_t capacity) {
    return image.classes.format.scanWorkingColumn(image, x, y0, count, direction, list, capacity);
}

void ClassifyRowSamples(const ImageView& image, const uint8_t* row, int32_t x0, int32_t step,
                        int32_t count, uint8_t* classes) {
    image.classes.format.classifyRowSamples(image, row, x0, step, count, classes);
}
