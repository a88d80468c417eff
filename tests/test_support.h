// Helpers shared by the tests: records filled with defaults, and a guard that fails the test
// when host blocks, locks or bitmaps are left behind.
#pragma once

#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host.h"

namespace testsupport {

// Options as TeqCodeOneReadInit gives them, with the finder search switched on.
// Every how many drawings of the largest drawn sets a build runs: 1 in optimised builds.
#ifdef CODEONE_TEST_DRAWING_STRIDE
inline constexpr int32_t kDrawingStride = CODEONE_TEST_DRAWING_STRIDE;
#else
inline constexpr int32_t kDrawingStride = 1;
#endif

inline CodeOneReadOptions SearchOptions() {
    CodeOneReadOptions options;
    std::memset(&options, 0xA5, sizeof options);
    TeqCodeOneReadInit(&options, sizeof options);
    options.searchMask = CODEONE_SEARCH_FINDERS;
    return options;
}

// A raw image description over `bits`.
inline CodeOneImage RawImage(std::vector<uint8_t>& bits, int32_t width, int32_t height,
                             int32_t bytesPerRow, uint16_t bitsPerPixel) {
    CodeOneImage image{};
    image.width = width;
    image.height = height;
    image.bytesPerRow = bytesPerRow;
    image.planes = 1;
    image.bitsPerPixel = bitsPerPixel;
    image.bits = bits.data();
    return image;
}

// Out fields as an earlier read might have left them: a read must overwrite them.
inline void MarkOutFields(CodeOneReadOptions& options) {
    options.resultCount = 77;
    options.resultPointer = &options;
    // Host handles are multiples of 8, so an odd value never equals a block a read hands over.
    options.resultBlock = reinterpret_cast<CodeOneHostMemory>(uintptr_t{0x5151});
}

// Fails the test when the host's live blocks, locks or bitmaps differ at the end of the scope
// from what they were at its start.
class HostBalance {
public:
    HostBalance()
        : blocks_(HostLiveBlocks()), locks_(HostLiveLocks()), bitmaps_(HostLiveBitmaps()) {}
    ~HostBalance() {
        HostClearFailures();
        EXPECT_EQ(HostLiveBlocks(), blocks_) << "host blocks left behind";
        EXPECT_EQ(HostLiveLocks(), locks_) << "host locks left behind";
        EXPECT_EQ(HostLiveBitmaps(), bitmaps_) << "host bitmaps left behind";
    }

private:
    int64_t blocks_, locks_, bitmaps_;
};

// Gives the result block of a read back to the host, as a caller does.
inline void ReleaseResults(CodeOneReadOptions& options) {
    if (!options.resultBlock) return;
    CodeOneHostUnlock(options.resultBlock);
    CodeOneHostFree(options.resultBlock);
    options.resultBlock = nullptr;
    options.resultPointer = nullptr;
}

// A 40-byte DIB header for a `bitCount` image, followed by room for a 256-entry palette.
inline std::vector<uint8_t> DibInfo(int32_t width, int32_t height, uint16_t bitCount,
                                    uint32_t compression = 0, uint16_t planes = 1) {
    std::vector<uint8_t> info(40 + 4 * 256, 0);
    uint32_t headerSize = 40;
    std::memcpy(&info[0], &headerSize, 4);
    std::memcpy(&info[4], &width, 4);
    std::memcpy(&info[8], &height, 4);
    std::memcpy(&info[12], &planes, 2);
    std::memcpy(&info[14], &bitCount, 2);
    std::memcpy(&info[16], &compression, 4);
    return info;
}

// A 12-byte core DIB header, followed by room for a 256-entry palette of 3-byte entries.
inline std::vector<uint8_t> CoreInfo(uint16_t width, uint16_t height, uint16_t bitCount) {
    std::vector<uint8_t> info(12 + 3 * 256, 0);
    uint32_t headerSize = 12;
    uint16_t planes = 1;
    std::memcpy(&info[0], &headerSize, 4);
    std::memcpy(&info[4], &width, 2);
    std::memcpy(&info[6], &height, 2);
    std::memcpy(&info[8], &planes, 2);
    std::memcpy(&info[10], &bitCount, 2);
    return info;
}

// Checks the out fields after a failed read: cleared when the read wrote them back, else as
// they were before the call.
inline void ExpectOutFields(const CodeOneReadOptions& options, const CodeOneReadOptions& before,
                            bool writesBack) {
    if (writesBack) {
        EXPECT_EQ(options.resultCount, 0);
        EXPECT_EQ(options.resultPointer, nullptr);
        EXPECT_EQ(options.resultBlock, nullptr);
    } else {
        EXPECT_EQ(options.resultCount, before.resultCount);
        EXPECT_EQ(options.resultPointer, before.resultPointer);
        EXPECT_EQ(options.resultBlock, before.resultBlock);
    }
}

}  // namespace testsupport
