// Every host failure a read can meet gives 92 (or 32 for a bitmap whose bits cannot be
// fetched), reports an empty result list where the read got that far, and leaves no block or
// lock behind.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "test_support.h"

namespace {

using testsupport::HostBalance;

// 16 rows of 16 bytes, one byte a pixel. All pixels are equal, so a read that meets no failure
// ends in "not found".
std::vector<uint8_t> bits(16 * 16, 0);

int32_t RawRead(CodeOneReadOptions& options) {
    CodeOneImage image = testsupport::RawImage(bits, 16, 16, 16, 8);
    return TeqCodeOneRead(&image, &options);
}

// Allocates the bits through the host itself, so this allocation counts towards a case's skip:
// skip 1 lets it succeed and fails the working copy. The handle is freed here after the read,
// whatever the status, so that only blocks the read leaves behind can upset the balance.
int32_t HandleRead(CodeOneReadOptions& options) {
    CodeOneHostMemory handle = CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, 256);
    CodeOneImage image = testsupport::RawImage(bits, 16, 16, 16, 8);
    image.bits = nullptr;
    image.bitsHandle = handle;
    int32_t status = TeqCodeOneRead(&image, &options);
    CodeOneHostFree(handle);
    return status;
}

// The descriptor goes in empty: size and format come from the bitmap, and the read fetches the
// bits into a block of its own.
int32_t BitmapRead(CodeOneReadOptions& options) {
    CodeOneHostBitmap bitmap = CodeOneHostCreateBitmap(16, 16, 1, 8, bits.data());
    CodeOneImage image{};
    int32_t status = TeqCodeOneReadBitmap(&image, &options, bitmap);
    CodeOneHostDeleteBitmap(bitmap);
    return status;
}

// Only the bits pointer is set in the descriptor; the dimensions and depth come from the info
// header.
int32_t DibRead(CodeOneReadOptions& options) {
    std::vector<uint8_t> info = testsupport::DibInfo(16, 16, 8);
    CodeOneImage image{};
    image.bits = bits.data();
    return TeqCodeOneReadDIB(&image, &options, info.data());
}

struct FailureCase {
    std::string name;
    std::function<int32_t(CodeOneReadOptions&)> read;
    HostOperation operation;
    int32_t skip;  // successful calls of the operation before the one that fails
    int32_t status;
    // Whether the read got far enough to write its out fields. It is false for the bitmap cases,
    // which fail while the bits are still being fetched.
    bool writesBack;
};

TEST(MemoryFailure, EveryHostFailureIsReportedAndCleanedUp) {
    const std::vector<FailureCase> cases = {
        {"raw: working copy cannot be allocated", RawRead, HostOperation::Allocate, 0, 92, true},
        {"raw: working copy cannot be locked", RawRead, HostOperation::Lock, 0, 92, true},
        {"handle: bits handle cannot be locked", HandleRead, HostOperation::Lock, 0, 92, true},
        {"handle: working copy cannot be allocated", HandleRead, HostOperation::Allocate, 1, 92,
         true},
        {"handle: working copy cannot be locked", HandleRead, HostOperation::Lock, 1, 92, true},
        {"bitmap: bits block cannot be allocated", BitmapRead, HostOperation::Allocate, 0, 92,
         false},
        {"bitmap: bits block cannot be locked", BitmapRead, HostOperation::Lock, 0, 92, false},
        {"bitmap: bits cannot be fetched", BitmapRead, HostOperation::BitmapBits, 0, 32, false},
        {"DIB: working copy cannot be allocated", DibRead, HostOperation::Allocate, 0, 92, true},
        {"DIB: working copy cannot be locked", DibRead, HostOperation::Lock, 0, 92, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostBalance balance;
        CodeOneReadOptions options = testsupport::SearchOptions();
        testsupport::MarkOutFields(options);
        // Copied after marking, so the check can tell fields the read wrote from those it left
        // alone.
        const CodeOneReadOptions before = options;
        HostFailAfter(c.operation, c.skip);
        EXPECT_EQ(c.read(options), c.status);
        // The failure is cleared before the next case runs, or it could strike that case's own
        // host calls.
        HostClearFailures();
        testsupport::ExpectOutFields(options, before, c.writesBack);
    }
}

// The counterpart of the failure table: the same four reads, with no failure set, reach the search
// and find nothing. This ties 92 and 32 above to the injected failures and not to the way the
// images are set up.
TEST(MemoryFailure, SameReadsSucceedWithoutTheFailure) {
    for (auto read : {RawRead, HandleRead, BitmapRead, DibRead}) {
        HostBalance balance;
        CodeOneReadOptions options = testsupport::SearchOptions();
        EXPECT_EQ(read(options), CODEONE_STATUS_NOT_FOUND);
    }
}

}  // namespace
