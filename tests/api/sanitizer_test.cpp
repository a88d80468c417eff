// The address sanitizer must see every byte past a host block, large blocks included: the
// fuzz targets and the sanitized tests rely on it to find reads and writes beyond the working
// copy of an image or a result list.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cstddef>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define CODEONE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CODEONE_TEST_ASAN 1
#endif
#endif

namespace {

#ifdef CODEONE_TEST_ASAN
// Reads the byte just past a block of `bytes` bytes.
void ReadPastBlock(size_t bytes) {
    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, bytes);
    ASSERT_NE(block, nullptr);
    auto* base = static_cast<volatile unsigned char*>(CodeOneHostLock(block));
    unsigned char past = base[bytes];
    CodeOneHostUnlock(block);
    CodeOneHostFree(block);
    std::fprintf(stderr, "read past the block unnoticed: %d\n", past);
}
#endif

TEST(SanitizedHostBlocks, ReadPastAnyBlockIsReported) {
#ifndef CODEONE_TEST_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#else
    // A small block, one exactly 2 MiB and one just above, whose storage is rounded up.
    for (size_t bytes : {size_t{4000}, size_t{2} << 20, (size_t{2} << 20) + 100}) {
        SCOPED_TRACE(bytes);
        EXPECT_DEATH(ReadPastBlock(bytes), "heap-buffer-overflow");
    }
#endif
}

}  // namespace
