// The working image: a private copy unless the caller allows work in place, row 0 at the
// picture's top for bottom-up DIBs, and the DIB's own palette and polarity.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "api/frame.h"
#include "api/outcomes.h"
#include "host/host.h"
#include "image/image_view.h"
#include "image/palette.h"
#include "image/working_copy.h"
#include "test_support.h"

namespace {

using testsupport::HostBalance;

// Multiplying by 37, an odd number, makes the 256 byte values come round once before they repeat,
// so neighbouring bytes always differ. A row of this data can therefore not be mistaken for one
// still holding a constant fill.
std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    return data;
}

// Drives the steps of a read by hand, so the state between them can be checked: validation fills
// the frame, PrepareWorkingImage allocates the block, and CopyWorkingBands brings rows over on
// demand. WorkingRow has to name the right source for each row at every stage.
TEST(WorkingImage, CopyIsABlockOfItsOwnMadeBandByBandAsTheScanPaints) {
    HostBalance balance;
    // 40 rows of 64 bytes: three bands of 16 rows, the last one short.
    std::vector<uint8_t> bits = Pattern(64 * 40);
    // 20 pixels of 24 bits take 60 bytes, so each 64-byte row ends in 4 bytes of padding. The
    // comparisons below run over all 64, so the padding has to be copied too.
    CodeOneImage image = testsupport::RawImage(bits, 20, 40, 64, 24);
    CodeOneReadOptions options = testsupport::SearchOptions();
    auto state = std::make_unique<ReaderState>();
    ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
    SetUpPalette(*state);

    // Counted after the state is set up, so that the difference below is the working copy alone.
    int64_t blocks = HostLiveBlocks();
    CodeOneHostMemory copy = nullptr;
    HostFillNextBlock(0xEE);  // bytes the copy has not made yet stay 0xEE
    ASSERT_EQ(PrepareWorkingImage(*state, &copy), Outcome::kOk);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(HostLiveBlocks(), blocks + 1);
    EXPECT_EQ(CodeOneHostSize(copy), bits.size());
    uint8_t* work = state->frame.imageBits;
    EXPECT_NE(work, bits.data());
    EXPECT_EQ(state->frame.sourceBits, bits.data());
    // Bands of 16 rows mean that a row's band is y >> 4: rows 17 and 18 fall in band 1, row 39 in
    // band 2.
    EXPECT_EQ(state->frame.bandShift, kWorkingBandMinShift);
    auto row = [](uint8_t* base, int32_t y) { return base + 64 * static_cast<ptrdiff_t>(y); };
    // Nothing is copied before the scan paints: every row is read from the caller's bits.
    for (int32_t y = 0; y < 40; ++y)
        ASSERT_EQ(WorkingRow(state->frame, y), row(bits.data(), y)) << y;
    EXPECT_EQ(state->image.cachedRowStart, bits.data());

    // Rows 17 and 18 bring band 1 (rows 16..31) over, and only it.
    PixelIsDark(ViewOf(*state), 0, 17);  // row 17 of the caller's bits into the row cache
    EXPECT_EQ(state->image.cachedRowStart, row(bits.data(), 17));
    // The end row is exclusive: 17 to 19 asks for rows 17 and 18, and the whole band around them
    // is copied.
    CopyWorkingBands(*state, 17, 19);
    for (int32_t y = 0; y < 40; ++y) {
        const bool copied = y >= 16 && y < 32;
        ASSERT_EQ(WorkingRow(state->frame, y), row(copied ? work : bits.data(), y)) << y;
        if (copied) {
            ASSERT_EQ(std::memcmp(row(work, y), row(bits.data(), y), 64), 0) << y;
        } else {
            // The fill value put in before the allocation must still be there, which shows that no
            // byte of this row was written early.
            ASSERT_EQ(std::count(row(work, y), row(work, y) + 64, 0xEE), 64) << y;
        }
    }
    // The pixel reader had row 17 of the caller's bits in its cache: paint the copy's pixel and
    // the reader must see it.
    std::memset(row(work, 17), 0, 3);
    // Three zero bytes are one black 24-bit pixel. A cache still pointing at the caller's row
    // would give the same answer here and after the white paint below, so the two checks together
    // prove that the cache moved to the copy.
    EXPECT_EQ(PixelIsDark(ViewOf(*state), 0, 17), 1);
    std::memset(row(work, 17), 0xFF, 3);
    EXPECT_EQ(PixelIsDark(ViewOf(*state), 0, 17), 0);
    // Puts the painted pixel back, because the comparison of the whole block at the end expects
    // the caller's bytes.
    std::memcpy(row(work, 17), row(bits.data(), 17), 3);

    // Rows beyond the image are ignored; what is copied stays.
    CopyWorkingBands(*state, -5, 100);
    for (int32_t y = 0; y < 40; ++y)
        ASSERT_EQ(WorkingRow(state->frame, y), row(work, y)) << y;
    // Covers the short last band as well: rows 32 to 39, 8 rows instead of 16.
    EXPECT_EQ(std::memcmp(work, bits.data(), bits.size()), 0);
    // The test called PrepareWorkingImage itself, so it owns the block and has to release it.
    ReleaseWorkingCopy(copy);
}

// A bottom-up image keeps its layout in the copy: row 0, the picture's top, at the block's end.
TEST(WorkingImage, BottomUpCopyKeepsTheRowsInTheirPlaces) {
    HostBalance balance;
    std::vector<uint8_t> bits = Pattern(12 * 37);
    CodeOneImage image = testsupport::RawImage(bits, 10, 37, 12, 8);
    CodeOneReadOptions options = testsupport::SearchOptions();
    auto state = std::make_unique<ReaderState>();
    ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
    // Validation described the rows top-down. Moving the start to the last row in memory and
    // negating the stride turns the same bits into a bottom-up image: row y now lies at byte 432 -
    // 12 * y.
    state->frame.imageBits += 36 * 12;
    state->frame.imageStride = -12;
    CodeOneHostMemory copy = nullptr;
    HostFillNextBlock(0xEE);
    ASSERT_EQ(PrepareWorkingImage(*state, &copy), Outcome::kOk);
    // The frame points at the last row of the copy, not at its start, so the block's first byte
    // has to come from the lock.
    auto* block = static_cast<uint8_t*>(CodeOneHostLock(copy));
    EXPECT_EQ(state->frame.imageBits, block + 36 * 12);
    CodeOneHostUnlock(copy);
    for (int32_t y = 0; y < 37; ++y)
        ASSERT_EQ(WorkingRow(state->frame, y), bits.data() + 12 * (36 - y)) << y;
    CopyWorkingBands(*state, 20, 21);  // band 1: rows 16..31, in memory rows 5..20
    for (int32_t m = 0; m < 37; ++m) {
        // Memory row m holds picture row 36 - m. Memory row 5 is picture row 31 and is copied;
        // memory row 4 is picture row 32, in the next band, and is not.
        const bool copied = 36 - m >= 16 && 36 - m < 32;
        // Checks both directions: rows of the band must match, and the others must differ. They do
        // differ while unwritten, since 12 neighbouring pattern bytes are never all 0xEE.
        ASSERT_EQ(std::memcmp(block + 12 * m, bits.data() + 12 * m, 12) == 0, copied) << m;
    }
    CopyWorkingBands(*state, 0, 37);
    EXPECT_EQ(std::memcmp(block, bits.data(), bits.size()), 0);
    ReleaseWorkingCopy(copy);
}

TEST(WorkingImage, InPlaceUsesTheCallersBits) {
    HostBalance balance;
    std::vector<uint8_t> bits = Pattern(24 * 9);
    CodeOneImage image = testsupport::RawImage(bits, 20, 9, 24, 8);
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.optionFlags = CODEONE_OPTION_IN_PLACE;
    auto state = std::make_unique<ReaderState>();
    ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
    int64_t blocks = HostLiveBlocks();
    // Starts as a value that is not null, so the check below proves that PrepareWorkingImage
    // clears the handle itself in place.
    CodeOneHostMemory copy = reinterpret_cast<CodeOneHostMemory>(uintptr_t{8});
    ASSERT_EQ(PrepareWorkingImage(*state, &copy), Outcome::kOk);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(HostLiveBlocks(), blocks);  // in place, a read allocates nothing
    EXPECT_EQ(state->frame.imageBits, bits.data());
}

TEST(WorkingImage, ReadsLeaveTheCallersBitsAsTheyWere) {
    HostBalance balance;
    for (uint32_t flags : {0u, uint32_t{CODEONE_OPTION_IN_PLACE}}) {
        std::vector<uint8_t> bits = Pattern(24 * 9);
        // Taken before the read. With the in-place flag the scan works on the caller's own memory,
        // so anything it left painted there would show against this copy.
        const std::vector<uint8_t> original = bits;
        CodeOneImage image = testsupport::RawImage(bits, 20, 9, 24, 8);
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.optionFlags = flags;
        EXPECT_EQ(TeqCodeOneRead(&image, &options), CODEONE_STATUS_NOT_FOUND);
        EXPECT_EQ(bits, original);
        // The thread's state keeps the frame of its last read. The pointer is compared here but
        // not followed, so it does not matter whether the block behind it still exists.
        const uint8_t* worked = ThreadReaderState().frame.imageBits;
        if (flags) {
            EXPECT_EQ(worked, bits.data());
        } else {
            EXPECT_NE(worked, bits.data());
        }
    }
}

// A DIB of 5 x 4 pixels, 8 bits, with its 40-byte header and a 256-entry palette.
struct Dib {
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits = Pattern(8 * 4);  // rows of 8 bytes (5 padded to 4-byte words)
    explicit Dib(int32_t height) : info(testsupport::DibInfo(5, height, 8)) {
        // The three channels follow different formulas, so swapped channels or a wrong entry size
        // show up. Entry 10, for example, is blue 10, green 245, red 5.
        for (int i = 0; i < 256; ++i) {
            info[40 + 4 * i] = static_cast<uint8_t>(i);            // blue
            info[40 + 4 * i + 1] = static_cast<uint8_t>(255 - i);  // green
            info[40 + 4 * i + 2] = static_cast<uint8_t>(i / 2);    // red
            info[40 + 4 * i + 3] = 0xEE;                           // reserved: not copied
        }
    }
    // Sets just the bits in the image description; width, height, depth and palette reach the
    // reader through the info block.
    int32_t Read(uint32_t flags) {
        CodeOneImage image{};
        image.bits = bits.data();
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.optionFlags = flags;
        return TeqCodeOneReadDIB(&image, &options, info.data());
    }
};

TEST(WorkingImage, BottomUpDibStartsAtThePicturesTopRow) {
    HostBalance balance;
    Dib dib(4);  // positive height: bottom-up
    ASSERT_EQ(dib.Read(CODEONE_OPTION_IN_PLACE), CODEONE_STATUS_NOT_FOUND);
    const ReaderState& state = ThreadReaderState();
    EXPECT_EQ(state.frame.imageWidth, 5);
    EXPECT_EQ(state.frame.imageHeight, 4);
    EXPECT_EQ(state.frame.imageStride, -8);
    // With 4 rows of 8 bytes the picture's top row starts at byte 24, and the stride of -8 walks
    // back to byte 0 for row 3.
    EXPECT_EQ(state.frame.imageBits, dib.bits.data() + 3 * 8);  // the last row in memory
    EXPECT_EQ(state.image.cachedRowStart, state.frame.imageBits);
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry& entry = state.image.imageInfo.palette[i];
        ASSERT_EQ(entry.blue, i);
        ASSERT_EQ(entry.green, 255 - i);
        ASSERT_EQ(entry.red, i / 2);
        ASSERT_EQ(entry.unused, 0);
    }
    EXPECT_EQ(state.image.imageInfo.bitCount, 8);
}

TEST(WorkingImage, TopDownDibKeepsItsRowOrder) {
    HostBalance balance;
    Dib dib(-4);
    ASSERT_EQ(dib.Read(CODEONE_OPTION_IN_PLACE), CODEONE_STATUS_NOT_FOUND);
    const ReaderState& state = ThreadReaderState();
    // The sign of the header's height selects the row order and is dropped from the frame's
    // height.
    EXPECT_EQ(state.frame.imageHeight, 4);
    EXPECT_EQ(state.frame.imageStride, 8);
    EXPECT_EQ(state.frame.imageBits, dib.bits.data());
}

TEST(WorkingImage, BottomUpAndTopDownCopiesShowTheSameRows) {
    HostBalance balance;
    // The same picture stored both ways: row r of the picture is row r of the top-down bits
    // and row 3 - r of the bottom-up bits.
    Dib topDown(-4), bottomUp(4);
    for (int r = 0; r < 4; ++r) {
        std::memcpy(&bottomUp.bits[(3 - r) * 8], &topDown.bits[r * 8], 8);
    }
    // Follows the frame's signed stride from row 0, so both layouts yield rows in picture order.
    // It takes the 5 pixel bytes and leaves out the 3 of padding, and returns a copy because the
    // next read on this thread replaces the state.
    auto rowsSeen = [](const ReaderState& state) {
        std::vector<uint8_t> rows;
        for (int y = 0; y < state.frame.imageHeight; ++y) {
            const uint8_t* row =
                state.frame.imageBits + static_cast<ptrdiff_t>(y) * state.frame.imageStride;
            rows.insert(rows.end(), row, row + 5);
        }
        return rows;
    };
    // Read in place, so the frame points into the Dib's own bits, which are still alive when
    // rowsSeen follows the pointer.
    ASSERT_EQ(topDown.Read(CODEONE_OPTION_IN_PLACE), CODEONE_STATUS_NOT_FOUND);
    std::vector<uint8_t> fromTopDown = rowsSeen(ThreadReaderState());
    ASSERT_EQ(bottomUp.Read(CODEONE_OPTION_IN_PLACE), CODEONE_STATUS_NOT_FOUND);
    EXPECT_EQ(rowsSeen(ThreadReaderState()), fromTopDown);
}

// Polarity of a 1-bit DIB comes from palette entry 0: pure white makes set bits dark.
TEST(WorkingImage, OneBitDibPolarityFollowsPaletteEntryZero) {
    HostBalance balance;
    struct Entry {
        uint8_t blue, green, red;
        uint8_t zeroIsDark;
    };
    // One channel a single step short of 255, whether red or blue, is enough to make entry 0 count
    // as dark.
    for (Entry e : {Entry{255, 255, 255, 0}, Entry{0, 0, 0, 1}, Entry{255, 255, 254, 1},
                    Entry{254, 255, 255, 1}}) {
        for (uint32_t headerSize : {40u, 12u}) {
            std::vector<uint8_t> info(64, 0);
            std::memcpy(&info[0], &headerSize, 4);
            uint16_t one = 1;
            // The two headers place their fields differently: the 40-byte one has 32-bit sizes at
            // offsets 4 and 8, the 12-byte one 16-bit sizes at 4 and 6. In both, planes and bit
            // count follow, and both are 1 here.
            if (headerSize == 40) {
                int32_t width = 16, height = 2;
                std::memcpy(&info[4], &width, 4);
                std::memcpy(&info[8], &height, 4);
                std::memcpy(&info[12], &one, 2);
                std::memcpy(&info[14], &one, 2);
            } else {
                uint16_t width = 16, height = 2;
                std::memcpy(&info[4], &width, 2);
                std::memcpy(&info[6], &height, 2);
                std::memcpy(&info[8], &one, 2);
                std::memcpy(&info[10], &one, 2);
            }
            // The palette begins right after the header, at byte 40 or 12. Entry 1 stays black
            // throughout, so the result changes with entry 0 alone.
            info[headerSize] = e.blue;
            info[headerSize + 1] = e.green;
            info[headerSize + 2] = e.red;
            std::vector<uint8_t> bits(8, 0);
            CodeOneImage image{};
            image.bits = bits.data();
            CodeOneReadOptions options = testsupport::SearchOptions();
            ASSERT_EQ(TeqCodeOneReadDIB(&image, &options, info.data()), CODEONE_STATUS_NOT_FOUND);
            EXPECT_EQ(ThreadReaderState().frame.zeroIsDark, e.zeroIsDark)
                << int(e.blue) << "," << int(e.green) << "," << int(e.red) << " header "
                << headerSize;
            EXPECT_EQ(ThreadReaderState().frame.imageStride, -4);  // 16 pixels in a 4-byte row
        }
    }
}

TEST(WorkingImage, CoreHeaderPaletteHasThreeByteEntries) {
    HostBalance balance;
    std::vector<uint8_t> info = testsupport::CoreInfo(9, 3, 4);
    // Entry i starts at 12 + 3 * i. Were entries taken as 4 bytes wide, entry 1 would begin at
    // byte 16 and give blue 11 instead of 10.
    for (int i = 0; i < 16; ++i) {
        info[12 + 3 * i] = static_cast<uint8_t>(10 * i);
        info[12 + 3 * i + 1] = static_cast<uint8_t>(10 * i + 1);
        info[12 + 3 * i + 2] = static_cast<uint8_t>(10 * i + 2);
    }
    std::vector<uint8_t> bits(8 * 3, 0);  // 9 pixels of 4 bits: 5 bytes, padded to 8
    CodeOneImage image{};
    image.bits = bits.data();
    CodeOneReadOptions options = testsupport::SearchOptions();
    ASSERT_EQ(TeqCodeOneReadDIB(&image, &options, info.data()), CODEONE_STATUS_NOT_FOUND);
    const ReaderState& state = ThreadReaderState();
    EXPECT_EQ(state.frame.imageStride, -8);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(state.image.imageInfo.palette[i].blue, 10 * i);
        EXPECT_EQ(state.image.imageInfo.palette[i].green, 10 * i + 1);
        EXPECT_EQ(state.image.imageInfo.palette[i].red, 10 * i + 2);
    }
    // The state outlives a read, so an earlier 8-bit read on this thread may have filled all 256
    // entries; a 16-colour palette must not leave the old ones behind it.
    EXPECT_EQ(state.image.imageInfo.palette[16].blue, 0);  // the rest of the palette cleared
}

TEST(WorkingImage, DibRowSizesArePaddedToWords) {
    HostBalance balance;
    struct RowCase {
        int32_t width;
        uint16_t bitCount;
        int32_t rowBytes;
    };
    // The expected size is (width * bitCount + 31) / 32 * 4 in whole numbers. 32 pixels of 1 bit
    // give 4 bytes and 33 give 8; 5 pixels of 24 bits are 120 bits, which give 16.
    for (RowCase c : {RowCase{1, 1, 4}, RowCase{32, 1, 4}, RowCase{33, 1, 8}, RowCase{8, 4, 4},
                      RowCase{9, 4, 8}, RowCase{4, 8, 4}, RowCase{5, 8, 8}, RowCase{1, 24, 4},
                      RowCase{4, 24, 12}, RowCase{5, 24, 16}}) {
        std::vector<uint8_t> info(40 + 1024, 0);
        uint32_t headerSize = 40;
        // Negative, so the rows are top-down and the stride comes out positive, equal to the row
        // size.
        int32_t height = -2;
        uint16_t planes = 1;
        std::memcpy(&info[0], &headerSize, 4);
        std::memcpy(&info[4], &c.width, 4);
        std::memcpy(&info[8], &height, 4);
        std::memcpy(&info[12], &planes, 2);
        std::memcpy(&info[14], &c.bitCount, 2);
        // Room for 2 rows of the widest case, 16 bytes each.
        std::vector<uint8_t> bits(2 * 16, 0);
        CodeOneImage image{};
        image.bits = bits.data();
        CodeOneReadOptions options = testsupport::SearchOptions();
        ASSERT_EQ(TeqCodeOneReadDIB(&image, &options, info.data()), CODEONE_STATUS_NOT_FOUND);
        EXPECT_EQ(ThreadReaderState().frame.imageStride, c.rowBytes)
            << c.width << " x " << c.bitCount;
    }
}

}  // namespace
