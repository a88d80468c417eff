// The result list: records packed back to back in one host block, handed to the caller locked.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/frame.h"
#include "api/outcomes.h"
#include "host/host.h"
#include "test_support.h"

namespace {

using testsupport::HostBalance;

// A state validated for a 100 x 100 image with the given options.
std::unique_ptr<ReaderState> ValidatedState(CodeOneReadOptions options, int32_t resolution = 0) {
    static std::vector<uint8_t> bits(100 * 100, 0);
    CodeOneImage image = testsupport::RawImage(bits, 100, 100, 100, 8);
    image.xResolution = resolution;
    auto state = std::make_unique<ReaderState>();
    EXPECT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
    return state;
}

std::vector<uint8_t> Bytes(int32_t count, uint8_t first) {
    std::vector<uint8_t> data(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        data[static_cast<size_t>(i)] = uint8_t(first + i);
    return data;
}

int32_t Int32At(const uint8_t* record, size_t offset) {
    int32_t value;
    std::memcpy(&value, record + offset, 4);
    return value;
}

struct RecordCase {
    int32_t dataLength, recordSize;
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.dataLength << " data bytes, record of " << c.recordSize;
}

class RecordSizeTest : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordSizeTest, DataThenAtLeastEightZeroBytesToAMultipleOfFour) {
    HostBalance balance;
    const RecordCase c = GetParam();
    auto state = ValidatedState(testsupport::SearchOptions());
    std::vector<uint8_t> data = Bytes(c.dataLength, 0x41);
    ASSERT_EQ(AppendResult(*state, Outcome::kOk, 5, 0, data.data(), c.dataLength, 1, 2, 3, 4, 0),
              Outcome::kOk);
    ASSERT_EQ(CodeOneHostSize(state->frame.resultBlock), static_cast<size_t>(c.recordSize));
    auto* record = static_cast<const uint8_t*>(CodeOneHostLock(state->frame.resultBlock));
    EXPECT_EQ(Int32At(record, 36), c.recordSize);
    EXPECT_EQ(Int32At(record, 16), c.dataLength);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), record + 40));
    for (int32_t i = 40 + c.dataLength; i < c.recordSize; ++i)
        EXPECT_EQ(record[i], 0) << i;
    EXPECT_GE(c.recordSize - 40 - c.dataLength, 8);
    CodeOneHostUnlock(state->frame.resultBlock);
    CodeOneHostFree(state->frame.resultBlock);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordSizeTest,
                         testing::Values(RecordCase{0, 48}, RecordCase{1, 52}, RecordCase{4, 52},
                                         RecordCase{5, 56}, RecordCase{8, 56}, RecordCase{9, 60},
                                         RecordCase{2048, 2096}));

TEST(ResultList, RecordsFollowEachOtherInAppendOrder) {
    HostBalance balance;
    int64_t locks = HostLiveLocks();
    auto state = ValidatedState(testsupport::SearchOptions());
    std::vector<uint8_t> first = Bytes(10, 'a'), second = Bytes(20, 'A');
    ASSERT_EQ(AppendResult(*state, Outcome::kOk, 3, 0, first.data(), 10, 5, 6, 30, 40, 0),
              Outcome::kOk);
    ASSERT_EQ(AppendResult(*state, Outcome::kOk, 10, 0, second.data(), 20, 50, 60, 31, 41, 0x1234),
              Outcome::kOk);
    EXPECT_EQ(state->frame.resultCount, 2);
    EXPECT_EQ(state->frame.resultBytes, 128);
    EXPECT_EQ(HostLiveLocks(), locks);  // unlocked between appends

    CodeOneReadOptions options = testsupport::SearchOptions();
    testsupport::MarkOutFields(options);
    HandOverResults(*state, &options);
    ASSERT_EQ(options.resultCount, 2);
    ASSERT_EQ(options.resultBlock, state->frame.resultBlock);
    ASSERT_NE(options.resultPointer, nullptr);
    EXPECT_EQ(CodeOneHostSize(options.resultBlock), 128u);

    auto* record = static_cast<const uint8_t*>(options.resultPointer);
    const auto* one = reinterpret_cast<const CodeOneResult*>(record);
    EXPECT_EQ(one->recordSize, 60);
    EXPECT_EQ(one->versionIndex, 3);
    EXPECT_EQ(one->boxLeft, 5);
    EXPECT_EQ(one->boxTop, 6);
    EXPECT_EQ(one->boxWidth, 30);
    EXPECT_EQ(one->boxHeight, 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(one->data), 10), "abcdefghij");
    const auto* two = reinterpret_cast<const CodeOneResult*>(record + one->recordSize);
    EXPECT_EQ(two->recordSize, 68);
    EXPECT_EQ(two->versionIndex, 10);
    EXPECT_EQ(two->headerValue, 0x1234);
    EXPECT_EQ(two->dataLength, 20);
    EXPECT_EQ(two->reserved0, 0);
    EXPECT_EQ(two->reserved1, 0);
    EXPECT_EQ(two->data[19], 'A' + 19);

    // Handed over locked once: the caller's unlock releases the last lock.
    EXPECT_EQ(CodeOneHostUnlock(options.resultBlock), 0);
    EXPECT_EQ(CodeOneHostFree(options.resultBlock), nullptr);
}

struct UnitsCase {
    int32_t unitsMode, resolution, pixel, reported;
};

void PrintTo(const UnitsCase& c, std::ostream* out) {
    *out << c.pixel << " pixels at " << c.resolution << " dpi in units " << c.unitsMode << " are "
         << c.reported;
}

class BoxUnitsTest : public testing::TestWithParam<UnitsCase> {};

TEST_P(BoxUnitsTest, BoxIsReportedInTheCallersUnits) {
    HostBalance balance;
    const UnitsCase c = GetParam();
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.unitsMode = c.unitsMode;
    auto state = ValidatedState(options, c.resolution);
    ASSERT_EQ(
        AppendResult(*state, Outcome::kOk, 4, 0, nullptr, 0, c.pixel, c.pixel, c.pixel, c.pixel, 0),
        Outcome::kOk);
    auto* result = static_cast<const CodeOneResult*>(CodeOneHostLock(state->frame.resultBlock));
    EXPECT_EQ(result->unitsMode, c.unitsMode == 5 ? 0 : c.unitsMode);
    EXPECT_EQ(result->boxLeft, c.reported);
    EXPECT_EQ(result->boxTop, c.reported);
    EXPECT_EQ(result->boxWidth, c.reported);
    EXPECT_EQ(result->boxHeight, c.reported);
    CodeOneHostFree(state->frame.resultBlock);
}

INSTANTIATE_TEST_SUITE_P(Units, BoxUnitsTest,
                         testing::Values(UnitsCase{0, 0, 300, 300}, UnitsCase{1, 300, 300, 100},
                                         UnitsCase{1, 300, 151, 50}, UnitsCase{1, 300, 152, 51},
                                         UnitsCase{2, 300, 118, 10}, UnitsCase{2, 300, 300, 25},
                                         UnitsCase{2, 600, 300, 13}, UnitsCase{5, 0, 77, 77}));

TEST(ResultList, MarginOnlyWithTheExtendedRecord) {
    HostBalance balance;
    for (uint32_t size : {CODEONE_OPTIONS_BASE_SIZE, CODEONE_OPTIONS_FULL_SIZE}) {
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.size = size;
        auto state = ValidatedState(options);
        ASSERT_EQ(AppendResult(*state, Outcome::kOk, 7, 0x1C2D, nullptr, 0, 0, 0, 0, 0, 0),
                  Outcome::kOk);
        auto* record = static_cast<const uint8_t*>(CodeOneHostLock(state->frame.resultBlock));
        if (size == CODEONE_OPTIONS_FULL_SIZE) {
            EXPECT_EQ(record[9], 0x2D);  // the margin's low byte
            EXPECT_EQ(record[8], 7);
        } else {
            EXPECT_EQ(record[9], 0);
            EXPECT_EQ(Int32At(record, 8), 7);  // the version as an int32
        }
        CodeOneHostFree(state->frame.resultBlock);
    }
}

TEST(ResultList, FailedDecodeAppendsNothing) {
    HostBalance balance;
    auto state = ValidatedState(testsupport::SearchOptions());
    EXPECT_EQ(AppendResult(*state, Outcome::kNotFound, 3, 0, nullptr, 0, 0, 0, 0, 0, 0),
              Outcome::kNotFound);
    EXPECT_EQ(AppendResult(*state, Outcome::kNoMemory, 3, 0, nullptr, 0, 0, 0, 0, 0, 0),
              Outcome::kNoMemory);
    EXPECT_EQ(state->frame.resultCount, 0);
    EXPECT_EQ(state->frame.resultBlock, nullptr);
    CodeOneReadOptions options = testsupport::SearchOptions();
    testsupport::MarkOutFields(options);
    HandOverResults(*state, &options);
    EXPECT_EQ(options.resultCount, 0);
    EXPECT_EQ(options.resultPointer, nullptr);
    EXPECT_EQ(options.resultBlock, nullptr);
}

// A failure at each host call of an append: 92, and the list exactly as it was before.
TEST(ResultList, MemoryFailuresKeepTheRecordsAlreadyWritten) {
    HostBalance balance;
    struct FailureCase {
        const char* name;
        HostOperation operation;
        int32_t recordsBefore;
    };
    for (FailureCase c : {FailureCase{"first block", HostOperation::Allocate, 0},
                          FailureCase{"first lock", HostOperation::Lock, 0},
                          FailureCase{"growing", HostOperation::Allocate, 2},
                          FailureCase{"locking the grown block", HostOperation::Lock, 2}}) {
        SCOPED_TRACE(c.name);
        auto state = ValidatedState(testsupport::SearchOptions());
        std::vector<uint8_t> data = Bytes(7, 'x');
        for (int32_t i = 0; i < c.recordsBefore; ++i) {
            ASSERT_EQ(AppendResult(*state, Outcome::kOk, 3 + i, 0, data.data(), 7, i, i, i, i, i),
                      Outcome::kOk);
        }
        int32_t bytesBefore = state->frame.resultBytes;
        HostFailAfter(c.operation, 0);
        EXPECT_EQ(AppendResult(*state, Outcome::kOk, 9, 0, data.data(), 7, 0, 0, 0, 0, 0),
                  Outcome::kNoMemory);
        EXPECT_EQ(state->frame.resultCount, c.recordsBefore);
        EXPECT_EQ(state->frame.resultBytes,
                  c.recordsBefore ? bytesBefore : state->frame.resultBytes);

        CodeOneReadOptions options = testsupport::SearchOptions();
        HandOverResults(*state, &options);
        EXPECT_EQ(options.resultCount, c.recordsBefore);
        if (c.recordsBefore == 0) {
            EXPECT_EQ(options.resultBlock, nullptr);
            EXPECT_EQ(options.resultPointer, nullptr);
            continue;
        }
        auto* record = static_cast<const uint8_t*>(options.resultPointer);
        for (int32_t i = 0; i < c.recordsBefore; ++i) {
            const auto* result = reinterpret_cast<const CodeOneResult*>(record);
            EXPECT_EQ(result->versionIndex, 3 + i);
            EXPECT_EQ(result->headerValue, i);
            EXPECT_EQ(std::memcmp(result->data, data.data(), 7), 0);
            record += result->recordSize;
        }
        testsupport::ReleaseResults(options);
    }
}

}  // namespace
