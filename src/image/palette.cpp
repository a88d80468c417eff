#include "image/palette.h"

// Palettes, references, class tables and the erase value of a read.
#include <algorithm>
#include <array>
#include <cstring>

#include "image/pixel_format.h"
#include "image/sample_words.h"

namespace {

// The fixed 16-colour palette of raw and bitmap 4-bit images, as 0x00RRGGBB.
constexpr std::array<uint32_t, 16> kFixed16Table = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The fixed 256-colour palette of raw and bitmap 8-bit images: index r*32 + g*4 + b with red
// and green in eight steps of 32 (the top step 255) and blue in four steps of 64 (the top 255).
constexpr uint32_t Fixed256Colour(uint32_t index) {
    uint32_t r = index >> 5, g = (index >> 2) & 7u, b = index & 3u;
    uint32_t red = r == 7 ? 255 : 32 * r;
    uint32_t green = g == 7 ? 255 : 32 * g;
    uint32_t blue = b == 3 ? 255 : 64 * b;
    return red << 16 | green << 8 | blue;
}

constexpr std::array<uint32_t, 256> MakeFixed256Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = Fixed256Colour(i);
    return table;
}

constexpr std::array<uint32_t, 256> kFixed256Table = MakeFixed256Table();

static_assert(kFixed256Table[0] == 0x000000, "index 0 is black");
static_assert(kFixed256Table[255] == 0xFFFFFF, "index 255 is white");
static_assert(kFixed256Table[224] == 0xFF0000, "index 224 is pure red");
static_assert(kFixed256Table[28] == 0x00FF00, "index 28 is pure green");
static_assert(kFixed256Table[3] == 0x0000FF, "index 3 is pure blue");

int32_t PaletteSize(uint16_t bitCount) {
    switch (bitCount) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        default:
            return 0;
    }
}

void StoreColour(PaletteEntry& entry, uint32_t colour) {
    entry.blue = static_cast<uint8_t>(colour);
    entry.green = static_cast<uint8_t>(colour >> 8);
    entry.red = static_cast<uint8_t>(colour >> 16);
    entry.unused = 0;
}

void ConvertReferences(ReaderState& state) {
    state.frame.darkReference = ConvertReference(state.frame.darkReference);
    state.frame.lightReference = ConvertReference(state.frame.lightReference);
}

// Erase value of a DIB: the palette index nearest the light reference, but only among the
// indices that read light, so that erasure never paints dark. A 1-bit DIB reads its bits by
// zeroIsDark, so its light bit value is the one that reads light. When no 4- or 8-bit entry
// reads light the image has no light pixel and the nearest entry of all is taken. 24 bits
// paint with the light reference itself.
int32_t DibEraseValue(const ReaderState& state) {
    uint16_t bitCount = state.image.imageInfo.bitCount;
    if (bitCount == 1) return state.frame.zeroIsDark;
    if (bitCount != 4 && bitCount != 8)
        return NearestPaletteEntry(state, state.frame.lightReference);
    int32_t best = -1;
    uint32_t bestDistance = 0;
    for (int32_t i = 0; i < PaletteSize(bitCount); ++i) {
        uint32_t colour = PaletteColour(state.image, i);
        if (IsDarkColour(state.frame, colour)) continue;
        uint32_t distance = ColourDistance(colour, state.frame.lightReference);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best >= 0 ? best : NearestPaletteEntry(state, state.frame.lightReference);
}

}  // namespace

uint32_t ConvertReference(uint32_t hostColour) {
    return ((hostColour & 0xFFu) << 16) | (hostColour & 0xFF00u) | ((hostColour >> 16) & 0xFFu);
}

int32_t NearestPaletteEntry(const ReaderState& state, uint32_t reference) {
    int32_t entries = PaletteSize(state.image.imageInfo.bitCount);
    if (entries == 0) return static_cast<int32_t>(reference);
    int32_t best = 0;
    uint32_t bestDistance = ColourDistance(PaletteColour(state.image, 0), reference);
    for (int32_t i = 1; i < entries; ++i) {
        uint32_t distance = ColourDistance(PaletteColour(state.image, i), reference);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void BuildClassTables(ReaderState& state) {
    std::memset(state.image.byteClassTable, 0, sizeof state.image.byteClassTable);
    std::memset(state.image.evenPixelTable, 0, sizeof state.image.evenPixelTable);
    std::memset(state.image.oddPixelTable, 0, sizeof state.image.oddPixelTable);
    uint16_t bitCount = state.image.imageInfo.bitCount;
    if (bitCount != 4 && bitCount != 8) return;

    for (int32_t i = 0; i < PaletteSize(bitCount); ++i) {
        state.image.byteClassTable[i] =
            static_cast<uint8_t>(IsDarkColour(state.frame, PaletteColour(state.image, i)));
    }
    if (bitCount == 8) {
        PrepareByteClasses(state.image.byteClassTable, &state.image.byteClasses);
        return;
    }

    // Each byte holds two 4-bit pixels; bitOrder says which nibble comes first.
    uint8_t nibbleDark[16];
    std::memcpy(nibbleDark, state.image.byteClassTable, sizeof nibbleDark);
    for (int32_t v = 0; v < 256; ++v) {
        uint8_t high = nibbleDark[v >> 4], low = nibbleDark[v & 15];
        uint8_t firstDark = state.frame.bitOrder ? low : high;
        uint8_t secondDark = state.frame.bitOrder ? high : low;
        state.image.evenPixelTable[v] = firstDark;
        state.image.oddPixelTable[v] = secondDark;
        state.image.byteClassTable[v] = static_cast<uint8_t>(2 * firstDark + secondDark);
    }
    PrepareByteClasses(state.image.evenPixelTable, &state.image.evenClasses);
    PrepareByteClasses(state.image.oddPixelTable, &state.image.oddClasses);
}

void SetUpPalette(ReaderState& state) {
    std::memset(&state.image.imageInfo, 0, sizeof state.image.imageInfo);
    state.image.imageInfo.bitCount = static_cast<uint16_t>(state.frame.bitsPerPixel);
    ConvertReferences(state);
    PaletteEntry* palette = state.image.imageInfo.palette;
    switch (state.frame.bitsPerPixel) {
        case 1:
            // Entry 0 is the colour of a clear bit; the light bit value erases.
            StoreColour(palette[0], state.frame.zeroIsDark ? 0x000000 : 0xFFFFFF);
            StoreColour(palette[1], state.frame.zeroIsDark ? 0xFFFFFF : 0x000000);
            state.image.eraseValue = state.frame.zeroIsDark;
            break;
        case 4:
            for (int32_t i = 0; i < 16; ++i)
                StoreColour(palette[i], kFixed16Table[i]);
            state.image.eraseValue = 15;
            break;
        case 8:
            if (state.frame.pixelFormat == CODEONE_PIXELS_GREY) {
                // Grey levels read as a DIB of the grey palette does, its erase value too.
                for (int32_t i = 0; i < 256; ++i)
                    StoreColour(palette[i], static_cast<uint32_t>(i) * 0x010101u);
                state.image.eraseValue = DibEraseValue(state);
                break;
            }
            for (int32_t i = 0; i < 256; ++i)
                StoreColour(palette[i], kFixed256Table[i]);
            state.image.eraseValue = 255;
            break;
        default:
            state.image.eraseValue = -1;  // every byte 255: white
            break;
    }
    BuildClassTables(state);
}

void SetUpDibPalette(ReaderState& state) {
    ConvertReferences(state);
    state.image.eraseValue = DibEraseValue(state);
    BuildClassTables(state);
}

void ExchangeDarkAndLight(ReaderState& state) {
    std::swap(state.frame.darkReference, state.frame.lightReference);
    if (state.frame.bitsPerPixel == 1) state.frame.zeroIsDark = state.frame.zeroIsDark ? 0 : 1;
    BuildClassTables(state);
    state.image.eraseValue = DibEraseValue(state);
}
