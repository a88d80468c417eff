// Working state of image access: the palette, the dark/light tables and the operations of the
// working image's pixel format. Rebuilt for every read before the scan starts.
#pragma once

#include <cstdint>

struct FrameState;
struct ImageState;

// A read-only view of the working image: its pixels (sides, rows, format and references, in the
// frame) and how they classify (class tables and pixel reader). Every stage that looks at the
// image takes one; only set-up, erasure and the working copy change what it shows.
struct ImageView {
    const FrameState& frame;
    const ImageState& classes;
};

// Reads one pixel of the working image: 1 dark, 0 light; points outside read light.
using PixelReader = int32_t (*)(const ImageView& image, int32_t x, int32_t y);

// The operations of one pixel format over the working image, chosen once a scan
// (SelectPixelFormat); what each does is told in image/transitions.h and image/pixel_format.h.
struct PixelFormatOps {
    PixelReader readPixel;
    int32_t (*scanRow)(const ImageView& image, const uint8_t* first, int32_t* list,
                       int32_t capacity, int32_t count);
    int32_t (*scanColumn)(const ImageView& image, const uint8_t* first, int32_t* list,
                          int32_t capacity, int32_t step, int32_t count, int32_t x);
    int32_t (*scanWorkingColumn)(const ImageView& image, int32_t x, int32_t y0, int32_t count,
                                 int32_t direction, int32_t* list, int32_t capacity);
    void (*classifyRowSamples)(const ImageView& image, const uint8_t* row, int32_t x0, int32_t step,
                               int32_t count, uint8_t* classes);
    uint64_t (*columnDarkBits)(const ImageView& image, int32_t x, int32_t y0, int32_t count);
    uint32_t (*pointDarkBits)(const ImageView& image, int32_t x, int32_t y, const int32_t* dx,
                              const int32_t* dy, int32_t count);
    void (*fillRectangle)(uint8_t* base, int32_t stride, int32_t height, int32_t x0, int32_t y0,
                          int32_t x1, int32_t y1, int32_t eraseValue);
};

// A 256-entry class table (1 dark) as the vector forms of image/sample_words.h compute it. When the
// dark values form one range of the bytes (wrapping round 255 to 0), or of their low nibbles, the
// table is that range: a byte v is dark when ((v & mask) - low) mod 256 <= range, one or two
// comparisons a vector. Any table is also held as bits (bit b of darkBits[i] is table[8 i + b]) for
// the forms that look bytes up.
enum class ByteRule : uint8_t {
    kLookup,   // no range: looked up in darkBits
    kAtMost,   // v <= range (mask 0xFF, low 0)
    kAtLeast,  // v >= low (mask 0xFF, low + range = 255)
    kRange,    // ((v & mask) - low) mod 256 <= range
};

struct ByteClasses {
    ByteRule rule;
    uint8_t mask;
    uint8_t low;
    uint8_t range;
    uint8_t darkBits[32];
};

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
    // The same tables as the vector forms of image/sample_words.h compute them: 8 bits
    // byteClassTable's; 4 bits evenPixelTable's and oddPixelTable's.
    ByteClasses byteClasses;
    ByteClasses evenClasses;
    ByteClasses oddClasses;
    int32_t eraseValue;     // pixel value that paints light
    PixelFormatOps format;  // the operations of the working image's format
    // Row cache of the pixel reader: a cache, so kept up by reads through a read-only view.
    mutable int32_t cachedRow;
    mutable const uint8_t* cachedRowStart;
};

// Levels of the working image's colours for the current references: for 1, 4 and 8 bits one
// per palette entry (index), for 24 bits none are needed. A colour's level is its place between
// the dark and the light reference, measured along the line joining them.
struct GreyLevels {
    uint8_t entry[256];
    int32_t dark[3];  // the references as blue, green, red
    int32_t light[3];
    int64_t span;  // squared distance of the references; 0 when they are equal
    // A colour's dot product with the references' difference is sum c[i] * weight[i] - base.
    int32_t weight[3];
    int32_t base;
    // 1: GreySamples gives each pixel the mean of the 3 x 3 pixels around it (those inside the
    // image), which takes the noise of a dim photo down by three; 0: the pixel's own level.
    int32_t smooth = 0;
};
