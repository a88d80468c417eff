#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "host/host.h"
#include "test_support.h"

namespace {

using testsupport::HostBalance;

TEST(HostMemory, BlockLivesFromAllocToFreeWithCountedLocks) {
    HostBalance balance;
    int64_t blocksBefore = HostLiveBlocks();
    int64_t locksBefore = HostLiveLocks();
    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CodeOneHostSize(block), 64u);
    EXPECT_EQ(HostLiveBlocks(), blocksBefore + 1);

    auto* first = static_cast<uint8_t*>(CodeOneHostLock(block));
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(first[i], 0) << i;
    std::memset(first, 0x3C, 64);
    EXPECT_EQ(CodeOneHostLock(block), first);
    EXPECT_EQ(HostLiveLocks(), locksBefore + 2);
    EXPECT_EQ(CodeOneHostUnlock(block), 1);  // still locked once
    EXPECT_EQ(CodeOneHostUnlock(block), 0);  // now unlocked
    EXPECT_EQ(CodeOneHostUnlock(block), 0);  // not locked: nothing to release
    EXPECT_EQ(HostLiveLocks(), locksBefore);

    EXPECT_EQ(CodeOneHostFree(block), nullptr);
    EXPECT_EQ(HostLiveBlocks(), blocksBefore);
}

TEST(HostMemory, ReAllocKeepsContentsAndZeroesWhatItAdds) {
    HostBalance balance;
    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 4);
    ASSERT_NE(block, nullptr);
    std::memcpy(CodeOneHostLock(block), "abcd", 4);
    // A locked block keeps its address, so it cannot be resized.
    EXPECT_EQ(CodeOneHostReAlloc(block, 4096, CODEONE_HOST_MOVABLE), nullptr);
    EXPECT_EQ(CodeOneHostSize(block), 4u);
    CodeOneHostUnlock(block);

    ASSERT_EQ(CodeOneHostReAlloc(block, 4096, CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT), block);
    EXPECT_EQ(CodeOneHostSize(block), 4096u);
    auto* bytes = static_cast<uint8_t*>(CodeOneHostLock(block));
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
    for (int i = 4; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    CodeOneHostUnlock(block);
    ASSERT_EQ(CodeOneHostReAlloc(block, 2, CODEONE_HOST_MOVABLE), block);
    EXPECT_EQ(CodeOneHostSize(block), 2u);
    EXPECT_EQ(std::memcmp(CodeOneHostLock(block), "ab", 2), 0);
    CodeOneHostFree(block);  // frees a locked block too, with its lock
}

TEST(HostMemory, UnknownAndFreedHandlesFailCleanly) {
    HostBalance balance;
    CodeOneHostMemory freed = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 16);
    ASSERT_EQ(CodeOneHostFree(freed), nullptr);
    int local = 0;
    const CodeOneHostMemory handles[] = {freed, nullptr,
                                         reinterpret_cast<CodeOneHostMemory>(&local),
                                         reinterpret_cast<CodeOneHostMemory>(uintptr_t{8}),
                                         reinterpret_cast<CodeOneHostMemory>(~uintptr_t{0})};
    for (CodeOneHostMemory handle : handles) {
        EXPECT_EQ(CodeOneHostLock(handle), nullptr);
        EXPECT_EQ(CodeOneHostUnlock(handle), 0);
        EXPECT_EQ(CodeOneHostSize(handle), 0u);
        EXPECT_EQ(CodeOneHostReAlloc(handle, 32, CODEONE_HOST_MOVABLE), nullptr);
        EXPECT_EQ(CodeOneHostFree(handle), handle);
    }
    // A bitmap handle is no memory block, and the other way round.
    CodeOneHostBitmap bitmap = CodeOneHostCreateBitmap(8, 1, 1, 1, nullptr);
    ASSERT_NE(bitmap, nullptr);
    auto asBlock = reinterpret_cast<CodeOneHostMemory>(bitmap);
    EXPECT_EQ(CodeOneHostLock(asBlock), nullptr);
    EXPECT_EQ(CodeOneHostFree(asBlock), asBlock);
    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 16);
    EXPECT_EQ(CodeOneHostDeleteBitmap(reinterpret_cast<CodeOneHostBitmap>(block)), 0);
    EXPECT_EQ(CodeOneHostDeleteBitmap(bitmap), 1);
    EXPECT_EQ(CodeOneHostDeleteBitmap(bitmap), 0);
    CodeOneHostFree(block);
}

TEST(HostMemory, FailureSwitchFailsExactlyTheChosenCall) {
    HostBalance balance;
    HostFailAfter(HostOperation::Allocate, 1);
    CodeOneHostMemory first = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 8), nullptr);
    CodeOneHostMemory third = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 8);
    EXPECT_NE(third, nullptr);

    HostFailAfter(HostOperation::Allocate, 0);
    EXPECT_EQ(CodeOneHostReAlloc(first, 100, CODEONE_HOST_MOVABLE), nullptr);
    EXPECT_EQ(CodeOneHostSize(first), 8u);  // unchanged by the failed resize

    HostFailAfter(HostOperation::Lock, 0);
    EXPECT_EQ(CodeOneHostLock(first), nullptr);
    EXPECT_NE(CodeOneHostLock(first), nullptr);
    CodeOneHostFree(first);
    CodeOneHostFree(third);
}

TEST(HostMemory, LargeBlocksZeroKeepAndMoveTheirContentsAcrossSizes) {
    HostBalance balance;
    // Below, at and above the size from which a block gets its own mapping; resized across it
    // both ways, the contents stay and what is added is zeroed.
    const size_t large = size_t{2} << 20;
    for (size_t bytes : {large - 1, large, 3 * large + 5}) {
        CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_ZEROINIT, bytes);
        ASSERT_NE(block, nullptr) << bytes;
        auto* p = static_cast<uint8_t*>(CodeOneHostLock(block));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        p[0] = 0x5A;
        p[bytes - 1] = 0xA5;
        CodeOneHostUnlock(block);
        for (size_t resized : {bytes + large, size_t{100}, bytes}) {
            ASSERT_EQ(CodeOneHostReAlloc(block, resized, CODEONE_HOST_ZEROINIT), block) << resized;
            EXPECT_EQ(CodeOneHostSize(block), resized);
            p = static_cast<uint8_t*>(CodeOneHostLock(block));
            EXPECT_EQ(p[0], 0x5A) << bytes << " -> " << resized;
            if (resized > bytes) {
                EXPECT_EQ(p[bytes - 1], 0xA5);
                EXPECT_EQ(p[resized - 1], 0);
            }
            CodeOneHostUnlock(block);
        }
        EXPECT_EQ(CodeOneHostFree(block), nullptr);
    }
}

// The address space the process has mapped, in bytes (/proc/self/statm); 0 when unknown.
size_t MappedBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return 0;
    unsigned long pages = 0;
    const int fields = std::fscanf(file, "%lu", &pages);
    std::fclose(file);
    return fields == 1 ? pages * 4096 : 0;
}

// A munmap that fails, as a system's that takes back only whole mappings fails to cut a piece
// off one, loses no memory: a large block whose mapping cannot be trimmed keeps the whole
// mapping, and a block whose mapping cannot be released stays with its caller (the free
// returns its handle) until a free that succeeds. Each call of a cycle fails in turn: the
// trims of the mapping and its release.
TEST(HostMemory, FailedUnmapsLoseNoMemory) {
    HostBalance balance;
    const size_t large = size_t{2} << 20;
    const size_t bytes = 3 * large + 5;
    {
        CodeOneHostMemory probe = CodeOneHostAlloc(0, bytes);
        ASSERT_NE(probe, nullptr);
        const auto address = reinterpret_cast<uintptr_t>(CodeOneHostLock(probe));
        CodeOneHostFree(probe);
        if (address % large != 0) GTEST_SKIP() << "large blocks are not mapped in this build";
    }
    ASSERT_NE(MappedBytes(), 0u);
    int32_t releasesFailed = 0;
    for (int32_t skip : {0, 1, 2}) {
        SCOPED_TRACE(skip);
        const size_t before = MappedBytes();
        int32_t kept = 0;
        for (int32_t cycle = 0; cycle < 64; ++cycle) {
            HostFailAfter(HostOperation::Unmap, skip);
            CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_ZEROINIT, bytes);
            ASSERT_NE(block, nullptr);
            auto* p = static_cast<uint8_t*>(CodeOneHostLock(block));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(p[0], 0);
            ASSERT_EQ(p[bytes - 1], 0);
            p[0] = 1;
            p[bytes - 1] = 2;
            CodeOneHostUnlock(block);
            CodeOneHostMemory left = CodeOneHostFree(block);
            if (left) {
                // Not released: the block is still whole and the next free takes it back.
                ASSERT_EQ(left, block);
                ++kept;
                auto* q = static_cast<uint8_t*>(CodeOneHostLock(block));
                ASSERT_EQ(q, p);
                EXPECT_EQ(q[bytes - 1], 2);
                ASSERT_EQ(CodeOneHostFree(block), nullptr);
            }
            HostClearFailures();
        }
        const size_t after = MappedBytes();
        EXPECT_LE(after, before + 64 * 1024) << "mapped " << after - before << " bytes more";
        releasesFailed += kept;
    }
    EXPECT_GT(releasesFailed, 0);  // the release's unmap was among those that failed
}

// A thread keeps the mapping of the last large block it gave back for its next large block that
// need not be cleared: the same pages, as the last block left them (a read's working copy
// reuses the pages the last copy faulted in), but never for a block to be cleared, nor for one
// of less than half its size or more than it holds. Cycles of blocks map no more, and a thread's
// spare is released when the thread ends.
TEST(HostMemory, ALargeBlockGivenBackLeavesItsMappingForTheThreadsNextBlock) {
    HostBalance balance;
    const size_t large = size_t{2} << 20;
    const size_t bytes = 4 * large + 100;  // a mapping of 5 large blocks
    auto fill = [](size_t size, uint8_t value) {
        CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, size);
        EXPECT_NE(block, nullptr);
        auto* p = static_cast<uint8_t*>(CodeOneHostLock(block));
        const uint8_t* address = p;
        p[0] = value;
        p[size - 1] = value;
        CodeOneHostUnlock(block);
        EXPECT_EQ(CodeOneHostFree(block), nullptr);
        return address;
    };
    const uint8_t* first = fill(bytes, 0x5A);
    if (reinterpret_cast<uintptr_t>(first) % large != 0)
        GTEST_SKIP() << "large blocks are not mapped in this build";
    // The same size, and a smaller one the mapping holds: the same storage, as left.
    for (size_t size : {bytes, 3 * large + 1}) {
        CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, size);
        ASSERT_NE(block, nullptr);
        const auto* p = static_cast<const uint8_t*>(CodeOneHostLock(block));
        EXPECT_EQ(p, first) << size;
        EXPECT_EQ(p[0], 0x5A) << size;
        CodeOneHostUnlock(block);
        EXPECT_EQ(CodeOneHostFree(block), nullptr);
        first = fill(bytes, 0x5A);  // the spare again, of its first size
    }
    // A block to be cleared is cleared; one of less than half the spare's size, or larger than
    // it, gets a mapping of its own.
    {
        CodeOneHostMemory block =
            CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, bytes);
        ASSERT_NE(block, nullptr);
        const auto* p = static_cast<const uint8_t*>(CodeOneHostLock(block));
        EXPECT_NE(p, first);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        CodeOneHostUnlock(block);
        CodeOneHostMemory small = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, large + 1);
        CodeOneHostMemory larger = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, bytes + large);
        ASSERT_NE(small, nullptr);
        ASSERT_NE(larger, nullptr);
        EXPECT_NE(CodeOneHostLock(small), first);
        EXPECT_NE(CodeOneHostLock(larger), first);
        CodeOneHostUnlock(small);
        CodeOneHostUnlock(larger);
        EXPECT_EQ(CodeOneHostFree(small), nullptr);
        EXPECT_EQ(CodeOneHostFree(larger), nullptr);
        EXPECT_EQ(CodeOneHostFree(block), nullptr);
    }
    // Blocks of one size map nothing more; of sizes up to two large blocks apart, at most the
    // difference (the spare is one mapping).
    const size_t before = MappedBytes();
    for (int32_t cycle = 0; cycle < 32; ++cycle)
        fill(bytes, 1);
    EXPECT_LE(MappedBytes(), before + 64 * 1024);
    for (int32_t cycle = 0; cycle < 32; ++cycle)
        fill(bytes + static_cast<size_t>(cycle % 3) * large, 1);
    EXPECT_LE(MappedBytes(), before + 2 * large + 64 * 1024);
    // Threads that give blocks back and end leave no mapping behind. Threads that do nothing
    // run first, so that the stacks the C library keeps for the next threads are mapped.
    auto threads = [&](bool blocks) {
        for (int32_t t = 0; t < 8; ++t) {
            std::thread worker([&] {
                if (blocks) fill(bytes, 2);
            });
            worker.join();
        }
    };
    threads(false);
    const size_t withoutBlocks = MappedBytes();
    threads(true);
    EXPECT_LE(MappedBytes(), withoutBlocks + 64 * 1024);
}

TEST(HostMemory, AllocationCountersCountSuccessfulAllocationsAndTheirBytes) {
    HostBalance balance;
    const int64_t blocks = HostBlockAllocations();
    const int64_t bytes = HostBlockAllocatedBytes();
    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 100);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(CodeOneHostReAlloc(block, 300, CODEONE_HOST_MOVABLE), block);
    HostFailAfter(HostOperation::Allocate, 0);
    EXPECT_EQ(CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 50), nullptr);
    CodeOneHostLock(block);
    EXPECT_EQ(CodeOneHostReAlloc(block, 500, CODEONE_HOST_MOVABLE), nullptr);  // locked
    CodeOneHostUnlock(block);
    EXPECT_EQ(HostBlockAllocations() - blocks, 2);
    EXPECT_EQ(HostBlockAllocatedBytes() - bytes, 400);
    CodeOneHostFree(block);
}

TEST(HostBitmap, RowsArePaddedToWordsAndCopied) {
    HostBalance balance;
    // 20 pixels of 1 bit: 3 bytes of pixels, rows of 4 bytes.
    std::vector<uint8_t> rows = {0xF0, 0x0F, 0xA0, 0x00, 0x01, 0x02, 0x03, 0x00};
    CodeOneHostBitmap bitmap = CodeOneHostCreateBitmap(20, 2, 1, 1, rows.data());
    ASSERT_NE(bitmap, nullptr);
    HostBitmapDescription description;
    std::memset(&description, 0xEE, sizeof description);
    ASSERT_EQ(HostGetBitmapObject(bitmap, sizeof description, &description),
              static_cast<int32_t>(sizeof description));
    EXPECT_EQ(description.type, 0);
    EXPECT_EQ(description.width, 20);
    EXPECT_EQ(description.height, 2);
    EXPECT_EQ(description.widthBytes, 4);
    EXPECT_EQ(description.planes, 1);
    EXPECT_EQ(description.bitsPixel, 1);
    EXPECT_EQ(description.bits, nullptr);
    EXPECT_EQ(HostGetBitmapObject(bitmap, sizeof description - 1, &description), 0);

    std::vector<uint8_t> fetched(16, 0x77);
    EXPECT_EQ(HostGetBitmapBits(bitmap, 16, fetched.data()), 8);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), fetched.begin()));
    EXPECT_EQ(fetched[8], 0x77);
    EXPECT_EQ(HostGetBitmapBits(bitmap, 3, fetched.data()), 3);

    struct Padding {
        int32_t width;
        uint32_t bitsPerPixel;
        int32_t widthBytes;
    };
    for (Padding p : {Padding{1, 1, 2}, Padding{16, 1, 2}, Padding{17, 1, 4}, Padding{3, 4, 2},
                      Padding{5, 4, 4}, Padding{3, 8, 4}, Padding{1, 24, 4}, Padding{2, 24, 6}}) {
        CodeOneHostBitmap sized = CodeOneHostCreateBitmap(p.width, 3, 1, p.bitsPerPixel, nullptr);
        ASSERT_NE(sized, nullptr);
        ASSERT_GT(HostGetBitmapObject(sized, sizeof description, &description), 0);
        EXPECT_EQ(description.widthBytes, p.widthBytes) << p.width << " x " << p.bitsPerPixel;
        CodeOneHostDeleteBitmap(sized);
    }
    EXPECT_EQ(CodeOneHostDeleteBitmap(bitmap), 1);
    EXPECT_EQ(HostGetBitmapObject(bitmap, sizeof description, &description), 0);
    EXPECT_EQ(HostGetBitmapBits(bitmap, 16, fetched.data()), 0);
}

TEST(HostBitmap, RefusesSizesItCannotHold) {
    HostBalance balance;
    EXPECT_EQ(CodeOneHostCreateBitmap(0, 1, 1, 1, nullptr), nullptr);
    EXPECT_EQ(CodeOneHostCreateBitmap(1, 0, 1, 1, nullptr), nullptr);
    EXPECT_EQ(CodeOneHostCreateBitmap(-5, 1, 1, 1, nullptr), nullptr);
    EXPECT_EQ(CodeOneHostCreateBitmap(1, 1, 0, 1, nullptr), nullptr);
    EXPECT_EQ(CodeOneHostCreateBitmap(1, 1, 1, 0, nullptr), nullptr);
    EXPECT_EQ(CodeOneHostCreateBitmap(1, 1, 1, 33, nullptr), nullptr);
    EXPECT_EQ(CodeOneHostCreateBitmap(INT32_MAX, INT32_MAX, 1, 24, nullptr), nullptr);
}

}  // namespace
