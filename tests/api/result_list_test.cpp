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
#include "scan/result_list.h"
#include "test_support.h"

namespace {

using testsupport::HostBalance;

// A state validated for a 100 x 100 image with the given options.
std::unique_ptr<ReaderState> ValidatedState(CodeOneReadOptions options, int32_t resolution = 0) {
    // Static because the returned state outlives this call: a local vector would be destroyed on
    // return, along with the bytes the validated image was built on.
    static std::vector<uint8_t> bits(100 * 100, 0);
    CodeOneImage image = testsupport::RawImage(bits, 100, 100, 100, 8);
    // Only the horizontal resolution is set here. The box tests rely on it alone to convert left,
    // top, width and height.
    image.xResolution = resolution;
    auto state = std::make_unique<ReaderState>();
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void. A refused request is reported, yet the state is still returned.
    EXPECT_EQ(StatusOf(ValidateRequest(*state, &image, &options)), 0);
    return state;
}

// Values count up from `first` and wrap at 256, so a long run also holds zeros: starting at 0x41,
// index 191 is 0x41 + 191 = 256, stored as 0. A count of 0 gives an empty vector.
std::vector<uint8_t> Bytes(int32_t count, uint8_t first) {
    std::vector<uint8_t> data(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        data[static_cast<size_t>(i)] = uint8_t(first + i);
    return data;
}

// Copies the four bytes instead of casting the pointer, so the offset needs no alignment and the
// record can be read without going through CodeOneResult.
int32_t Int32At(const uint8_t* record, size_t offset) {
    int32_t value;
    std::memcpy(&value, record + offset, 4);
    return value;
}

// Adds a result of `version` with the data and box given, as a scan adds what it read.
Outcome Add(ReaderState& state, int32_t version, int32_t margin, const uint8_t* data,
            int32_t length, int32_t left, int32_t top, int32_t width, int32_t height,
            int32_t header) {
    // Value-initialised, so a field that is not set below reaches the list as zero and not as
    // stack garbage.
    SymbolResult entry{};
    entry.versionIndex = version;
    entry.marginPercent = margin;
    entry.content.headerValue = header;
    entry.boxLeft = left;
    entry.boxTop = top;
    entry.boxWidth = width;
    entry.boxHeight = height;
    entry.dataLength = length;
    // The outcome is passed back unchecked, which lets the memory failure test expect kNoMemory
    // from the same helper the other tests assert kOk on.
    return AddResult(state.results, entry, data);
}

// Hands the state's results over into `options` (kOk as the read's status).
Outcome HandOver(ReaderState& state, CodeOneReadOptions& options) {
    return HandOverResults(state, &options, Outcome::kOk);
}

// The expected size is 40 bytes ahead of the data, the data, and at least 8 zero bytes, rounded up
// to a multiple of 4. For 5 data bytes: 40 + 5 + 8 = 53, so 56.
struct RecordCase {
    int32_t dataLength, recordSize;
};

// gtest finds this by argument-dependent lookup to describe a failing parameter, so it has to stay
// in the namespace of RecordCase.
void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.dataLength << " data bytes, record of " << c.recordSize;
}

class RecordSizeTest : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordSizeTest, DataThenAtLeastEightZeroBytesToAMultipleOfFour) {
    // Declared before the state so that it is destroyed after it, once the state has let go of
    // what it holds.
    HostBalance balance;
    const RecordCase c = GetParam();
    auto state = ValidatedState(testsupport::SearchOptions());
    std::vector<uint8_t> data = Bytes(c.dataLength, 0x41);
    ASSERT_EQ(Add(*state, 5, 0, data.data(), c.dataLength, 1, 2, 3, 4, 0), Outcome::kOk);
    CodeOneReadOptions options = testsupport::SearchOptions();
    ASSERT_EQ(HandOver(*state, options), Outcome::kOk);
    // The block is exactly as large as its single record: no list header and no spare room at the
    // end.
    ASSERT_EQ(CodeOneHostSize(options.resultBlock), static_cast<size_t>(c.recordSize));
    auto* record = static_cast<const uint8_t*>(options.resultPointer);
    // Read by raw offset and not through CodeOneResult, so a shifted struct layout fails here:
    // data length at 16, record size at 36, data from 40.
    EXPECT_EQ(Int32At(record, 36), c.recordSize);
    EXPECT_EQ(Int32At(record, 16), c.dataLength);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), record + 40));
    for (int32_t i = 40 + c.dataLength; i < c.recordSize; ++i)
        EXPECT_EQ(record[i], 0) << i;
    // Checks the case table itself. Rounding to four adds at most 3 bytes, so the tail runs from 8
    // (0 data bytes) to 11 (1 data byte: 52 - 41).
    EXPECT_GE(c.recordSize - 40 - c.dataLength, 8);
    testsupport::ReleaseResults(options);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordSizeTest,
                         testing::Values(RecordCase{0, 48}, RecordCase{1, 52}, RecordCase{4, 52},
                                         RecordCase{5, 56}, RecordCase{8, 56}, RecordCase{9, 60},
                                         RecordCase{2048, 2096}, RecordCase{3550, 3600}));

TEST(ResultList, RecordsFollowEachOtherInAppendOrder) {
    HostBalance balance;
    // Taken before the state exists, so the later comparison counts the locks left by adding and
    // handing over together.
    int64_t locks = HostLiveLocks();
    auto state = ValidatedState(testsupport::SearchOptions());
    std::vector<uint8_t> first = Bytes(10, 'a'), second = Bytes(20, 'A');
    ASSERT_EQ(Add(*state, 3, 0, first.data(), 10, 5, 6, 30, 40, 0), Outcome::kOk);
    ASSERT_EQ(Add(*state, 10, 0, second.data(), 20, 50, 60, 31, 41, 0x1234), Outcome::kOk);
    EXPECT_EQ(state->results.count, 2);

    CodeOneReadOptions options = testsupport::SearchOptions();
    // The out fields are marked first, so the count, pointer and block checked below have to come
    // from the handover.
    testsupport::MarkOutFields(options);
    ASSERT_EQ(HandOver(*state, options), Outcome::kOk);
    ASSERT_EQ(options.resultCount, 2);
    ASSERT_NE(options.resultPointer, nullptr);
    // Two records without a gap: 10 data bytes give 58, rounded to 60, and 20 give 68, already a
    // multiple of 4; 60 + 68 = 128.
    EXPECT_EQ(CodeOneHostSize(options.resultBlock), 128u);
    // The read's own blocks are given back; the caller's block is locked once for the caller.
    EXPECT_EQ(state->results.entryBlock, nullptr);
    EXPECT_EQ(HostLiveLocks(), locks + 1);

    auto* record = static_cast<const uint8_t*>(options.resultPointer);
    const auto* one = reinterpret_cast<const CodeOneResult*>(record);
    EXPECT_EQ(one->recordSize, 60);
    EXPECT_EQ(one->versionIndex, 3);
    EXPECT_EQ(one->boxLeft, 5);
    EXPECT_EQ(one->boxTop, 6);
    EXPECT_EQ(one->boxWidth, 30);
    EXPECT_EQ(one->boxHeight, 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(one->data), 10), "abcdefghij");
    // The next record is reached only by adding the size stored in the current one, since records
    // differ in length.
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
    // Unlocked and freed by hand instead of through ReleaseResults, so that each return value is
    // checked; null means the block was freed.
    EXPECT_EQ(CodeOneHostFree(options.resultBlock), nullptr);
}

// `pixel` goes into all four box fields, and `reported` is what each of them must read after
// conversion.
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
    // Null data is accepted together with length 0; only the box matters here.
    ASSERT_EQ(Add(*state, 4, 0, nullptr, 0, c.pixel, c.pixel, c.pixel, c.pixel, 0), Outcome::kOk);
    ASSERT_EQ(HandOver(*state, options), Outcome::kOk);
    auto* result = static_cast<const CodeOneResult*>(options.resultPointer);
    // An unknown mode is not echoed back: 5 is reported as 0, the pixel mode, and the box stays in
    // pixels.
    EXPECT_EQ(result->unitsMode, c.unitsMode == 5 ? 0 : c.unitsMode);
    EXPECT_EQ(result->boxLeft, c.reported);
    EXPECT_EQ(result->boxTop, c.reported);
    EXPECT_EQ(result->boxWidth, c.reported);
    EXPECT_EQ(result->boxHeight, c.reported);
    testsupport::ReleaseResults(options);
}

// Mode 1 is hundredths of an inch and mode 2 millimetres, both rounded to nearest. At 300 dpi 151
// pixels are 50.33, so 50, and 152 are 50.67, so 51; 118 pixels are 9.99 mm, so 10. At 600 dpi 300
// pixels are 12.7 mm, so 13.
INSTANTIATE_TEST_SUITE_P(Units, BoxUnitsTest,
                         testing::Values(UnitsCase{0, 0, 300, 300}, UnitsCase{1, 300, 300, 100},
                                         UnitsCase{1, 300, 151, 50}, UnitsCase{1, 300, 152, 51},
                                         UnitsCase{2, 300, 118, 10}, UnitsCase{2, 300, 300, 25},
                                         UnitsCase{2, 600, 300, 13}, UnitsCase{5, 0, 77, 77}));

TEST(ResultList, MarginOnlyWithTheExtendedRecord) {
    HostBalance balance;
    // The size in the options selects the record form: the full size splits the version field into
    // a version byte and a margin byte, the base size keeps it whole.
    for (uint32_t size : {CODEONE_OPTIONS_BASE_SIZE, CODEONE_OPTIONS_FULL_SIZE}) {
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.size = size;
        auto state = ValidatedState(options);
        // The margin is wider than a byte on purpose: only 0x2D may appear in the record, and 0x1C
        // must not spill into a neighbouring byte.
        ASSERT_EQ(Add(*state, 7, 0x1C2D, nullptr, 0, 0, 0, 0, 0, 0), Outcome::kOk);
        ASSERT_EQ(HandOver(*state, options), Outcome::kOk);
        auto* record = static_cast<const uint8_t*>(options.resultPointer);
        if (size == CODEONE_OPTIONS_FULL_SIZE) {
            EXPECT_EQ(record[9], 0x2D);  // the margin's low byte
            EXPECT_EQ(record[8], 7);
        } else {
            EXPECT_EQ(record[9], 0);
            EXPECT_EQ(Int32At(record, 8), 7);  // the version as an int32
        }
        testsupport::ReleaseResults(options);
    }
}

TEST(ResultList, NothingReadHandsOverNoBlock) {
    HostBalance balance;
    auto state = ValidatedState(testsupport::SearchOptions());
    CodeOneReadOptions options = testsupport::SearchOptions();
    testsupport::MarkOutFields(options);
    // The incoming status is returned unchanged, while the marked out fields are still overwritten
    // with an empty list.
    EXPECT_EQ(HandOverResults(*state, &options, Outcome::kNotFound), Outcome::kNotFound);
    EXPECT_EQ(options.resultCount, 0);
    EXPECT_EQ(options.resultPointer, nullptr);
    EXPECT_EQ(options.resultBlock, nullptr);
}

// A failure at each host call of an add: 92, and the list exactly as it was before; handed over,
// those records. A failure of the caller's block: 92 and no records.
TEST(ResultList, MemoryFailuresKeepTheRecordsAlreadyWritten) {
    HostBalance balance;
    struct FailureCase {
        const char* name;
        HostOperation operation;
        bool fillFirstBlock;  // else the list is empty
    };
    for (FailureCase c : {FailureCase{"first block", HostOperation::Allocate, false},
                          FailureCase{"first lock", HostOperation::Lock, false},
                          FailureCase{"growing", HostOperation::Allocate, true},
                          FailureCase{"locking the grown block", HostOperation::Lock, true}}) {
        SCOPED_TRACE(c.name);
        auto state = ValidatedState(testsupport::SearchOptions());
        std::vector<uint8_t> data = Bytes(7, 'x');
        // The records the first block holds: the next one grows it.
        int32_t recordsBefore = 0;
        // Fills the first block to its capacity. The test for 0 forces one add before the capacity
        // is consulted; from then on the loop stops when no free entry is left, so the next add
        // must allocate.
        while (c.fillFirstBlock &&
               (recordsBefore == 0 || recordsBefore < state->results.capacity)) {
            // Version and header value identify each record for the check after handover: versions
            // cycle through 3 to 10, the header is the index.
            ASSERT_EQ(
                Add(*state, 3 + recordsBefore % 8, 0, data.data(), 7, 0, 0, 0, 0, recordsBefore),
                Outcome::kOk);
            ++recordsBefore;
        }
        // A count of 0 lets no call through, so the next call of this operation fails.
        HostFailAfter(c.operation, 0);
        EXPECT_EQ(Add(*state, 9, 0, data.data(), 7, 0, 0, 0, 0, 0), Outcome::kNoMemory);
        // Cleared before the handover, which allocates and locks a block of its own and would
        // otherwise fail too.
        HostClearFailures();
        EXPECT_EQ(state->results.count, recordsBefore);

        CodeOneReadOptions options = testsupport::SearchOptions();
        EXPECT_EQ(HandOver(*state, options), Outcome::kOk);
        EXPECT_EQ(options.resultCount, recordsBefore);
        if (recordsBefore == 0) {
            EXPECT_EQ(options.resultBlock, nullptr);
            EXPECT_EQ(options.resultPointer, nullptr);
            continue;
        }
        auto* record = static_cast<const uint8_t*>(options.resultPointer);
        for (int32_t i = 0; i < recordsBefore; ++i) {
            const auto* result = reinterpret_cast<const CodeOneResult*>(record);
            EXPECT_EQ(result->versionIndex, 3 + i % 8);
            EXPECT_EQ(result->headerValue, i);
            EXPECT_EQ(std::memcmp(result->data, data.data(), 7), 0);
            record += result->recordSize;
        }
        testsupport::ReleaseResults(options);
    }
    for (HostOperation operation : {HostOperation::Allocate, HostOperation::Lock}) {
        auto state = ValidatedState(testsupport::SearchOptions());
        std::vector<uint8_t> data = Bytes(7, 'x');
        ASSERT_EQ(Add(*state, 3, 0, data.data(), 7, 0, 0, 0, 0, 0), Outcome::kOk);
        CodeOneReadOptions options = testsupport::SearchOptions();
        // Armed only after the add has succeeded, so the call that fails is the handover's own and
        // kOk turns into kNoMemory.
        HostFailAfter(operation, 0);
        EXPECT_EQ(HandOver(*state, options), Outcome::kNoMemory);
        HostClearFailures();
        EXPECT_EQ(options.resultCount, 0);
        EXPECT_EQ(options.resultBlock, nullptr);
        EXPECT_EQ(options.resultPointer, nullptr);
    }
}

}  // namespace
