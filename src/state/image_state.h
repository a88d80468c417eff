// Working state of image access: the palette, the dark/light tables and the pixel reader.
// Rebuilt for every read before the scan starts.
#pragma once

#include <cstdint>

struct ImageView;

// Reads one pixel of the working image: 1 dark, 0 light; points outside read light.
using PixelReader = int32_t (*)(const ImageView& image, int32_t x, int32_t y);

struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t unused;  // stays 0
};

struct ImageInfo {
    uint16_t bitCount;          // bits per pixel of the palette's image
    PaletteEntry palette[256];  // working palette; cleared at the start of every read
};

struct ImageState {
    ImageInfo imageInfo;
    uint8_t byteClassTable[256];  // 8 bits: index is dark; 4 bits: 2-bit code of both pixels
    uint8_t evenPixelTable[256];  // 4 bits: the byte's first (even x) pixel is dark
    uint8_t oddPixelTable[256];   // 4 bits: the byte's second (odd x) pixel is dark
    int32_t eraseValue;           // pixel value that paints light
    PixelReader pixelReader;      // reader chosen for the format
    // Row cache of the pixel reader: a cache, so kept up by reads through a read-only view.
    mutable int32_t cachedRow;
    mutable const uint8_t* cachedRowStart;
};
