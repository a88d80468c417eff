// Colour set-up: reference conversion, distances, the fixed palettes and their classification,
// erase values, and the pixel readers with their row cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/palette.h"
#include "image/pixel_format.h"

namespace {

constexpr uint32_t kHostBlack = 0;
// The set top byte shows that conversion drops it: internally white is 0x00FFFFFF.
constexpr uint32_t kHostWhite = 0xFFFFFFFFu;

// A raw image of the given format over `bits`, colour set up and reader selected.
std::unique_ptr<ReaderState> RawState(std::vector<uint8_t>& bits, int32_t width, int32_t height,
                                      int32_t stride, int16_t bitsPerPixel, uint8_t zeroIsDark = 0,
                                      uint8_t bitOrder = 0, uint32_t hostDark = kHostBlack,
                                      uint32_t hostLight = kHostWhite) {
    // The state points into `bits` and does not own it: the vector must outlive the state and must
    // not be reallocated meanwhile.
    auto state = std::make_unique<ReaderState>();
    state->frame.imageWidth = width;
    state->frame.imageHeight = height;
    state->frame.imageStride = stride;
    state->frame.imageBits = bits.data();
    state->frame.bitsPerPixel = bitsPerPixel;
    state->frame.zeroIsDark = zeroIsDark;
    state->frame.bitOrder = bitOrder;
    state->frame.darkReference = hostDark;
    state->frame.lightReference = hostLight;
    // Format and references must be in place first, because the palette set-up converts the
    // references and classifies the entries against them.
    SetUpPalette(*state);
    SelectPixelFormat(*state);
    return state;
}

// A DIB's colour set-up over the given palette (internal colours, 0x00RRGGBB).
std::unique_ptr<ReaderState> DibState(uint16_t bitCount, const std::vector<uint32_t>& palette,
                                      uint8_t zeroIsDark, uint32_t hostDark = kHostBlack,
                                      uint32_t hostLight = kHostWhite) {
    // Sets up colour alone: no image bits are attached and no pixel reader is selected, so tests
    // may look at the tables and the erase value but not read pixels.
    auto state = std::make_unique<ReaderState>();
    state->frame.bitsPerPixel = static_cast<int16_t>(bitCount);
    state->frame.zeroIsDark = zeroIsDark;
    state->image.imageInfo.bitCount = bitCount;
    for (size_t i = 0; i < palette.size(); ++i) {
        // The entry's bytes run from the low one up, blue first: 0x123456 is stored as 0x56, 0x34,
        // 0x12, 0.
        uint32_t c = palette[i];
        state->image.imageInfo.palette[i] =
            PaletteEntry{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                         static_cast<uint8_t>(c >> 16), 0};
    }
    state->frame.darkReference = hostDark;
    state->frame.lightReference = hostLight;
    SetUpDibPalette(*state);
    return state;
}

TEST(ImageColour, ReferencesSwapRedAndBlueAndDropTheTopByte) {
    EXPECT_EQ(ConvertReference(0x00112233u), 0x00332211u);
    // Host colours hold red in the low byte, internal ones in bits 16 to 23.
    EXPECT_EQ(ConvertReference(0xAB0000FFu), 0x00FF0000u);
    EXPECT_EQ(ConvertReference(kHostBlack), 0u);
    EXPECT_EQ(ConvertReference(kHostWhite), 0x00FFFFFFu);
}

TEST(ImageColour, DistanceIsTheSumOfSquaredComponentDifferences) {
    // The largest distance is 195075. In the last two cases a single component differs by one, so
    // the distance is 1 however high its byte stands in the word.
    struct Case {
        uint32_t a, b, distance;
    } cases[] = {
        {0x00102030u, 0xFF102030u, 0},  // top bits ignored
        {0x00000000u, 0x00FFFFFFu, 3 * 255 * 255},
        {0x00FFFFFFu, 0x00000000u, 3 * 255 * 255},
        {0x00010203u, 0x00000000u, 1 + 4 + 9},
        {0x00800000u, 0x007F0000u, 1},
        {0x00000005u, 0x00000105u, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColourDistance(c.a, c.b), c.distance) << std::hex << c.a << " " << c.b;
}

TEST(ImageColour, WhiteIsNeverDarkAndTiesAreLight) {
    // The references are written here in internal form, without the conversion that a palette
    // set-up makes.
    ReaderState state{};
    state.frame.lightReference = 0x00FFFFFFu;
    // White is at distance 0 from the light reference, so no dark reference can be nearer; one
    // that is white itself merely ties, and a tie reads light.
    for (uint32_t dark : {0x00000000u, 0x00FFFFFEu, 0x00FFFFFFu, 0x00808080u}) {
        state.frame.darkReference = dark;
        EXPECT_EQ(IsDarkColour(state.frame, 0x00FFFFFFu), 0) << std::hex << dark;
    }
    state.frame.darkReference = 0;
    state.frame.lightReference = 0x000000FEu;
    EXPECT_EQ(IsDarkColour(state.frame, 0x0000007Fu), 0);  // 127 from both
    // 126 from black and 128 from the light reference: 15876 against 16384, so it is dark.
    EXPECT_EQ(IsDarkColour(state.frame, 0x0000007Eu), 1);
    state.frame.lightReference = 0x00FFFFFFu;
    EXPECT_EQ(IsDarkColour(state.frame, 0x00808080u), 0);  // mid grey is nearer white
    EXPECT_EQ(IsDarkColour(state.frame, 0x007F7F7Fu), 1);
}

// Both pixel tables are indexed by the whole byte, not by a nibble. The bit order decides which
// nibble holds the even pixel: the high one for 0, the low one for 1.
TEST(ImageColour, SixteenColourPaletteClassification) {
    std::vector<uint8_t> bits(4, 0);
    for (uint8_t bitOrder : {0, 1}) {
        auto state = RawState(bits, 8, 1, 4, 4, 0, bitOrder);
        const bool dark[16] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0};
        for (int i = 0; i < 16; ++i) {
            // The entry under test goes into one nibble and leaves the other 0, so a table that
            // looked at the wrong nibble would report entry 0, which is dark, and fail on the
            // light entries.
            uint8_t highNibble = static_cast<uint8_t>(i << 4), lowNibble = static_cast<uint8_t>(i);
            int first = bitOrder ? state->image.evenPixelTable[lowNibble]
                                 : state->image.evenPixelTable[highNibble];
            int second = bitOrder ? state->image.oddPixelTable[highNibble]
                                  : state->image.oddPixelTable[lowNibble];
            EXPECT_EQ(first, dark[i]) << "entry " << i << " bitOrder " << int{bitOrder};
            EXPECT_EQ(second, dark[i]) << "entry " << i << " bitOrder " << int{bitOrder};
        }
        // The class holds both pixels of a byte: bit 1 is the even pixel, bit 0 the odd one. Byte
        // 0x0F in bit order 0 has dark entry 0, then light entry 15, and so class 2.
        for (int v = 0; v < 256; ++v) {
            EXPECT_EQ(state->image.byteClassTable[v],
                      2 * state->image.evenPixelTable[v] + state->image.oddPixelTable[v])
                << v;
        }
        // The erase value is a palette index here, and entry 15 is among the light ones above.
        EXPECT_EQ(state->image.eraseValue, 15);
    }
}

TEST(ImageColour, FixedPalettesAndNearestEntries) {
    std::vector<uint8_t> bits(4, 0);
    auto state = RawState(bits, 4, 1, 4, 8);
    EXPECT_EQ(state->image.eraseValue, 255);
    EXPECT_EQ(NearestPaletteEntry(*state, 0x00FFFFFFu), 255);
    EXPECT_EQ(NearestPaletteEntry(*state, 0x00000000u), 0);
    // An index holds red in its top three bits, green in the next three and blue in the low two:
    // full red is 7 * 32 = 224, full green 7 * 4 = 28, full blue 3.
    EXPECT_EQ(NearestPaletteEntry(*state, 0x00FF0000u), 224);
    EXPECT_EQ(NearestPaletteEntry(*state, 0x0000FF00u), 28);
    EXPECT_EQ(NearestPaletteEntry(*state, 0x000000FFu), 3);
    EXPECT_EQ(PaletteColour(state->image, 0x93), 0x008080FFu);  // r 4, g 4, b 3
    EXPECT_EQ(PaletteColour(state->image, 0xE5), 0x00FF2040u);  // r 7, g 1, b 1
    // Classified once per entry: index 0x93 is nearer white, 0x25 (32, 32, 64) nearer black.
    EXPECT_EQ(state->image.byteClassTable[0x93], 0);
    // At 8 bits a byte is one pixel, so its class is plain 1 for dark and 0 for light, unlike the
    // two-bit class of a 4-bit image.
    EXPECT_EQ(state->image.byteClassTable[0x25], 1);
    EXPECT_EQ(state->image.byteClassTable[0], 1);
    EXPECT_EQ(state->image.byteClassTable[255], 0);
}

TEST(ImageColour, RawEraseValuesPerFormat) {
    std::vector<uint8_t> bits(16, 0);
    // The 1-bit erase value is the bit that reads light, so it equals zeroIsDark. A raw 24-bit
    // image gets -1, where a DIB of that depth gets its light reference.
    struct Case {
        int16_t bitsPerPixel;
        uint8_t zeroIsDark;
        int32_t eraseValue;
        uint32_t entry0, entry1;
    } cases[] = {
        {1, 0, 0, 0x00FFFFFFu, 0},
        {1, 1, 1, 0, 0x00FFFFFFu},
        {24, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        auto state =
            RawState(bits, 4, 1, 16, c.bitsPerPixel, c.zeroIsDark, 0, kHostBlack, 0x00102030u);
        EXPECT_EQ(state->image.eraseValue, c.eraseValue) << c.bitsPerPixel;
        // The 1-bit entries are pure black and white although the light reference passed in is
        // neither; zeroIsDark alone decides their order.
        EXPECT_EQ(PaletteColour(state->image, 0), c.entry0);
        EXPECT_EQ(PaletteColour(state->image, 1), c.entry1);
        // Set-up has replaced the host's reference 0x00102030 by its converted form in the frame
        // itself.
        EXPECT_EQ(state->frame.lightReference, 0x00302010u);
        // These formats leave the class table at zero, which says nothing about their pixels: with
        // zeroIsDark set, a 1-bit byte of 0 is eight dark pixels.
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(state->image.byteClassTable[v], 0);
    }
}

TEST(ImageColour, DibEraseValues) {
    // Two entries equally near the light reference: the lower index.
    auto tie = DibState(4, {0x000000u, 0x123456u, 0xFFFEFFu, 0x808080u, 0xFEFFFFu}, 1);
    // Entries 2 and 4 both lie at distance 1 from white, one in green and one in red.
    EXPECT_EQ(tie->image.eraseValue, 2);
    EXPECT_EQ(NearestPaletteEntry(*tie, 0x00FFFFFFu), 2);
    EXPECT_EQ(tie->image.byteClassTable[0x01], 3);  // black, then a dark blue-green
    EXPECT_EQ(tie->image.byteClassTable[0x02], 2);  // black, then near white
    // 24 bits erase with the converted light reference itself.
    auto colour = DibState(24, {}, 1, kHostBlack, 0x00C0D0E0u);
    // At this depth the erase value is a colour, not an index: 0x00C0D0E0 with red and blue
    // swapped.
    EXPECT_EQ(colour->image.eraseValue, 0x00E0D0C0);
    auto white = DibState(24, {}, 1);
    EXPECT_EQ(white->image.eraseValue, 0x00FFFFFF);
    // A 1-bit DIB with entry 0 white: a set bit is dark and 0 erases.
    auto mono = DibState(1, {0xFFFFFFu, 0x000000u}, 0);
    EXPECT_EQ(mono->image.eraseValue, 0);
    auto inverse = DibState(1, {0x000000u, 0xFFFFFFu}, 1);
    EXPECT_EQ(inverse->image.eraseValue, 1);
}

TEST(ImageColour, DibEraseValueAlwaysReadsLight) {
    // References dark (150,150,150), light (200,200,200): (174,174,174) is the entry nearest
    // the light reference but reads dark; erasure must paint with the white entry.
    auto grey = DibState(8, {0x000000u, 0xAEAEAEu, 0xFFFFFFu}, 1, 0x00969696u, 0x00C8C8C8u);
    // Entry 1 is 26 a channel from the light reference, white is 55, so entry 1 is nearest. It is
    // just 24 from the dark reference, though, and therefore classified dark; the erase value has
    // to come from the entries that read light.
    EXPECT_EQ(NearestPaletteEntry(*grey, grey->frame.lightReference), 1);
    EXPECT_EQ(grey->image.byteClassTable[1], 1);
    EXPECT_EQ(grey->image.eraseValue, 2);
    EXPECT_EQ(grey->image.byteClassTable[2], 0);
    // A 1-bit DIB whose entry 0 is not pure white reads clear bits dark, even when entry 0 is
    // the colour nearer the light reference: erasure sets the bits.
    auto mono = DibState(1, {0xC8C8C8u, 0x000000u}, 1);
    // Entry 0 is 55 a channel from white and entry 1 is 255, so going by the nearest entry would
    // erase with 0, which zeroIsDark makes a dark bit.
    EXPECT_EQ(NearestPaletteEntry(*mono, mono->frame.lightReference), 0);
    EXPECT_EQ(mono->image.eraseValue, 1);
    // No entry reads light: the nearest of all.
    auto dim = DibState(8, {0x000000u, 0x202020u, 0x101010u}, 1);
    // 0x202020 is the brightest of the three, but at 32 from black and 223 from white it is dark
    // like the others.
    EXPECT_EQ(dim->image.eraseValue, 1);
}

TEST(ImagePixelReader, OutsidePointsReadLight) {
    for (int16_t bpp : {1, 4, 8, 24}) {
        // Rows of 24 bytes hold 8 pixels even at 24 bits; the smaller formats use the start of
        // each row.
        std::vector<uint8_t> bits(3 * 24, 0);  // every pixel dark in all formats
        // A zero byte is black in the other formats, but at 1 bit it is dark only with zeroIsDark
        // set.
        uint8_t zeroIsDark = bpp == 1 ? 1 : 0;
        auto state = RawState(bits, 8, 3, 24, bpp, zeroIsDark);
        ReaderState& s = *state;
        EXPECT_EQ(PixelIsDark(ViewOf(s), 0, 0), 1) << bpp;
        EXPECT_EQ(PixelIsDark(ViewOf(s), 7, 2), 1) << bpp;
        EXPECT_EQ(PixelIsDark(ViewOf(s), -1, 0), 0) << bpp;
        // The memory behind this point is zero too and would read dark: at 8 bits it is the row's
        // unused ninth byte. The limit must be the image width, not the stride.
        EXPECT_EQ(PixelIsDark(ViewOf(s), 8, 0), 0) << bpp;
        EXPECT_EQ(PixelIsDark(ViewOf(s), 0, 3), 0) << bpp;
        EXPECT_EQ(PixelIsDark(ViewOf(s), 0, -1), 0) << bpp;
        // The bounds must be tested before an address is formed, since this row times the stride
        // overflows 32 bits.
        EXPECT_EQ(PixelIsDark(ViewOf(s), INT32_MIN, INT32_MAX), 0) << bpp;
    }
}

TEST(ImagePixelReader, ByteExamples) {
    std::vector<uint8_t> bits = {0x80, 0x00, 0x00, 0x00};
    auto msb = RawState(bits, 8, 1, 4, 1, 0, 0);
    EXPECT_EQ(PixelIsDark(ViewOf(*msb), 0, 0), 1);
    EXPECT_EQ(PixelIsDark(ViewOf(*msb), 1, 0), 0);
    EXPECT_EQ(PixelIsDark(ViewOf(*msb), 7, 0), 0);
    // The same byte with the bit order reversed: its top bit is now pixel 7 instead of pixel 0.
    auto lsb = RawState(bits, 8, 1, 4, 1, 0, 1);
    EXPECT_EQ(PixelIsDark(ViewOf(*lsb), 7, 0), 1);
    EXPECT_EQ(PixelIsDark(ViewOf(*lsb), 0, 0), 0);
    // With zeroIsDark set the meaning of the bits flips, so the one set bit becomes the one light
    // pixel.
    auto inverse = RawState(bits, 8, 1, 4, 1, 1, 0);
    EXPECT_EQ(PixelIsDark(ViewOf(*inverse), 0, 0), 0);
    EXPECT_EQ(PixelIsDark(ViewOf(*inverse), 1, 0), 1);

    // High nibble black, low nibble white: reversing the bit order swaps which pixel is dark, and
    // the byte's class goes from 2 to 1.
    std::vector<uint8_t> nibbles = {0x0F, 0x00, 0x00, 0x00};
    auto high = RawState(nibbles, 8, 1, 4, 4, 0, 0);
    EXPECT_EQ(PixelIsDark(ViewOf(*high), 0, 0), 1);
    EXPECT_EQ(PixelIsDark(ViewOf(*high), 1, 0), 0);
    EXPECT_EQ(high->image.byteClassTable[0x0F], 2);
    auto low = RawState(nibbles, 8, 1, 4, 4, 0, 1);
    EXPECT_EQ(PixelIsDark(ViewOf(*low), 0, 0), 0);
    EXPECT_EQ(PixelIsDark(ViewOf(*low), 1, 0), 1);
    EXPECT_EQ(low->image.byteClassTable[0x0F], 1);

    // Four grey pixels of three bytes: black, white and the two levels on either side of the
    // middle. 0x7F is 127 from black and 128 from white, 0x80 the reverse.
    std::vector<uint8_t> colours = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                    0x7F, 0x7F, 0x7F, 0x80, 0x80, 0x80};
    auto rgb = RawState(colours, 4, 1, 12, 24);
    EXPECT_EQ(PixelIsDark(ViewOf(*rgb), 0, 0), 1);
    EXPECT_EQ(PixelIsDark(ViewOf(*rgb), 1, 0), 0);
    EXPECT_EQ(PixelIsDark(ViewOf(*rgb), 2, 0), 1);
    EXPECT_EQ(PixelIsDark(ViewOf(*rgb), 3, 0), 0);
}

TEST(ImagePixelReader, RowCacheFollowsRowsStrideAndReset) {
    // Three 8-bit rows stored bottom-up: row 0 is the last row in memory.
    std::vector<uint8_t> bits = {0x00, 0xFF, 0xFF, 0xFF,   // row 2
                                 0xFF, 0x00, 0xFF, 0xFF,   // row 1
                                 0xFF, 0xFF, 0x00, 0xFF};  // row 0
    // Light throughout, so that a read through an address left over from `bits` shows up as a dark
    // pixel.
    std::vector<uint8_t> other(bits.size(), 0xFF);
    auto state = RawState(bits, 4, 3, 4, 8);
    ReaderState& s = *state;
    // RawState selected the reader for a top-down image. Row y now starts at byte 8 - 4 * y, so
    // the format has to be selected again to reset the row cache.
    s.frame.imageBits = bits.data() + 8;
    s.frame.imageStride = -4;
    SelectPixelFormat(s);
    EXPECT_EQ(s.image.cachedRow, 0);
    EXPECT_EQ(s.image.cachedRowStart, bits.data() + 8);
    for (int y = 0; y < 3; ++y) {
        // The dark pixel moves one column left with each row down: x is 2, 1 and 0 for rows 0, 1
        // and 2.
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelIsDark(ViewOf(s), x, y), x == 2 - y ? 1 : 0) << x << "," << y;
        // Reading a pixel moves the cache to that pixel's row, which the reads before the reset
        // below rely on.
        EXPECT_EQ(s.image.cachedRow, y);
        EXPECT_EQ(s.image.cachedRowStart, bits.data() + 8 - 4 * y);
    }
    // The cache holds an address only: a changed pixel reads changed.
    bits[0] = 0xFF;
    // Byte 0 is pixel (0, 2), and row 2 is the one cached by the loop, so this read goes through
    // the cached address.
    EXPECT_EQ(PixelIsDark(ViewOf(s), 0, 2), 0);
    // After the image moves, the reset points the cache at the new row 0.
    s.frame.imageBits = other.data();
    s.frame.imageStride = 4;
    SelectPixelFormat(s);
    EXPECT_EQ(s.image.cachedRowStart, other.data());
    // This pixel was dark in the first image, so light proves that the new one is read.
    EXPECT_EQ(PixelIsDark(ViewOf(s), 2, 0), 0);
}

}  // namespace
