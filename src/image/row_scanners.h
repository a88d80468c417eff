// The row scanners of the 1-, 4- and 8-bit pixel formats (the 24-bit one is its format's own),
// writing transition lists as image/transitions.h lays them out.
#pragma once

#include <cstdint>

#include "image/image_view.h"

// The 1-bit row scanner: skips whole bytes of the current run's colour and decodes each mixed
// byte with one table dispatch; changes falling into the trailing bits after the row's last
// pixel are dropped. Same `first` rule as ScanRow. Returns n, the number of entries written.
int32_t ScanPackedRow(const uint8_t* first, int32_t* list, int32_t capacity, int32_t count,
                      uint8_t zeroIsDark, uint8_t bitOrder);

// The row scanners of the 4- and 8-bit formats, as ScanRow describes them.
int32_t ScanNibbleRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                      int32_t count);
int32_t ScanIndexRow(const ImageView& image, const uint8_t* first, int32_t* list, int32_t capacity,
                     int32_t count);
