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
    options.resultBlock = reinterpret_cast<CodeOneHostMemory>(uintptr_t{0x5150});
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

}  // namespace testsupport
