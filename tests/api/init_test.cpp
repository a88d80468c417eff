/*
 * Checks what initialising an options record writes, and how the record's stated size then steers
 * validation and reading. Init fills the record's leading bytes with defaults and stores in the
 * size field how many it filled; validation goes by that size when it copies fields into the
 * reader state's frame. The tests therefore initialise first, set fields afterwards and look at
 * the frame, since a second Init puts the fields back to their defaults.
 */
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cstring>
#include <vector>

#include "api/frame.h"
#include "api/outcomes.h"
#include "test_support.h"

namespace {

TEST(Version, ReportsMajorTwoBuildTwentyFour) {
    // 131097 is 2 * 65536 + 25, so the upper 16 bits hold 2 and the lower 16 bits hold 25.
    EXPECT_EQ(TeqCodeOneReadGetVersion(), 131097u);
    EXPECT_EQ(TeqCodeOneReadGetVersion() >> 16, 2u);
}

// The defaults as a caller reads them: size = the whole record, every field 0 (no passes, plain
// result records, standard pixels) but the light reference, which has every bit set.
std::vector<uint8_t> DefaultRecordBytes() {
    CodeOneReadOptions expected;
    // Clears padding as well as fields, since the records are compared byte by byte.
    std::memset(&expected, 0, sizeof expected);
    expected.size = sizeof expected;
    expected.lightReference = 0xFFFFFFFFu;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&expected);
    return std::vector<uint8_t>(bytes, bytes + sizeof expected);
}

class InitSizeTest : public testing::TestWithParam<uint32_t> {};

// Init writes into a patterned buffer, so both a missing default and a write past the requested
// size show up. The buffer has to stay at least as long as the record, because Init may fill all
// of it.
TEST_P(InitSizeTest, FillsAtMostTheWholeRecordAndRecordsHowMuch) {
    const uint32_t size = GetParam();
    constexpr uint8_t kUntouched = 0xA5;
    std::vector<uint8_t> buffer(128, kUntouched);
    auto* options = reinterpret_cast<CodeOneReadOptions*>(buffer.data());
    std::vector<uint8_t> defaults = DefaultRecordBytes();

    int32_t status = TeqCodeOneReadInit(options, size);
    if (size < 4) {
        // Too short even for the size field: refused, nothing written.
        EXPECT_EQ(status, CODEONE_STATUS_NO_OPTIONS);
        for (uint8_t byte : buffer)
            ASSERT_EQ(byte, kUntouched);
        return;
    }
    ASSERT_EQ(status, CODEONE_STATUS_OK);
    uint32_t filled = std::min(size, static_cast<uint32_t>(sizeof(CodeOneReadOptions)));
    EXPECT_EQ(options->size, filled);
    // Starts after the size field, which was compared above. With size 48, bytes 4 to 47 must hold
    // defaults and bytes 48 to 127 the pattern.
    for (uint32_t i = 4; i < buffer.size(); ++i) {
        uint8_t expected = i < filled ? defaults[i] : kUntouched;
        ASSERT_EQ(buffer[i], expected) << "byte " << i << " after Init(" << size << ")";
    }
}

// 0 and 3 take the refusal branch; 4 is the smallest accepted size and leaves room for the size
// field alone.
INSTANTIATE_TEST_SUITE_P(Sizes, InitSizeTest,
                         testing::Values(0u, 3u, 4u, 48u, 56u, 100u, CODEONE_OPTIONS_BASE_SIZE,
                                         CODEONE_OPTIONS_FULL_SIZE, CODEONE_OPTIONS_LONG_SIZE,
                                         CODEONE_OPTIONS_PIXELS_SIZE,
                                         static_cast<uint32_t>(sizeof(CodeOneReadOptions))));

TEST(Init, NullRecordIsRefused) {
    EXPECT_EQ(TeqCodeOneReadInit(nullptr, 56), 10);
}

TEST(Init, ShortRecordNeverUsesTheColourReferences) {
    auto state = std::make_unique<ReaderState>();
    std::vector<uint8_t> bits(16, 0);
    CodeOneImage image = testsupport::RawImage(bits, 8, 16, 1, 1);
    CodeOneReadOptions options;
    // Init at the base size leaves the rest of the record alone, so it is cleared here first.
    std::memset(&options, 0, sizeof options);
    TeqCodeOneReadInit(&options, CODEONE_OPTIONS_BASE_SIZE);
    options.searchMask = 1;
    options.optionFlags = CODEONE_OPTION_USE_REFERENCES;
    options.darkReference = 0x123456;  // beyond the record: must not be read
    options.lightReference = 0x654321;
    ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
    // The size decides, not the flag: the references were asked for, yet the frame keeps the
    // defaults 0 and 0xFFFFFFFF.
    EXPECT_EQ(state->frame.extendedOptions, 0);
    EXPECT_EQ(state->frame.darkReference, 0u);
    EXPECT_EQ(state->frame.lightReference, 0xFFFFFFFFu);

    // The full record with bit 9 hands them over; without bit 9 it does not.
    TeqCodeOneReadInit(&options, CODEONE_OPTIONS_FULL_SIZE);
    // Init has reset optionFlags to 0, so the next validation sees references filled in but not
    // asked for.
    options.searchMask = 1;
    options.darkReference = 0x123456;
    options.lightReference = 0x654321;
    ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
    EXPECT_EQ(state->frame.extendedOptions, 1);
    EXPECT_EQ(state->frame.lightReference, 0xFFFFFFFFu);
    options.optionFlags = CODEONE_OPTION_USE_REFERENCES;
    ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
    EXPECT_EQ(state->frame.darkReference, 0x123456u);
    EXPECT_EQ(state->frame.lightReference, 0x654321u);
}

TEST(Init, DefaultsSearchNothingUntilTheMaskIsSet) {
    std::vector<uint8_t> bits(64 * 8, 0);
    CodeOneImage image = testsupport::RawImage(bits, 64, 64, 8, 1);
    CodeOneReadOptions options;
    TeqCodeOneReadInit(&options, sizeof options);
    EXPECT_EQ(TeqCodeOneRead(&image, &options), CODEONE_STATUS_NO_SEARCH);

    options.searchMask = 1;
    auto state = std::make_unique<ReaderState>();
    ASSERT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
    // Zeros left by Init become working values here: an empty region turns into the whole 64 x 64
    // image, 0 symbols into 1 and scan step 0 into 10.
    EXPECT_EQ(state->frame.regionLeft, 0);
    EXPECT_EQ(state->frame.regionTop, 0);
    EXPECT_EQ(state->frame.regionWidth, 64);
    EXPECT_EQ(state->frame.regionHeight, 64);
    EXPECT_EQ(state->frame.maxSymbols, 1);
    EXPECT_EQ(state->frame.scanStep, 10);
    EXPECT_EQ(TeqCodeOneRead(&image, &options), CODEONE_STATUS_NOT_FOUND);
}

}  // namespace
