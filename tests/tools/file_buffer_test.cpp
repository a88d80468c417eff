// The buffer codeone-read reads regular files into: the memory of the last file takes the next
// when it is large enough and at most twice its size (any size in small memory), new memory has
// an eighth to spare, and the memory is kept when a read fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "file_buffer.h"
#include "test_files.h"

namespace {

using namespace testfiles;

TEST(FileBuffer, MemoryIsKeptWhileItFits) {
    ScratchDir dir;
    // Past 2 MiB, where the memory is advised for huge pages and its start aligned for them.
    Bytes large(3 << 20), third(1 << 20), small(1000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    for (std::size_t i = 0; i < third.size(); ++i)
        third[i] = static_cast<std::uint8_t>(i * 13);
    const std::string largePath = dir.Write("large", large), thirdPath = dir.Write("third", third),
                      smallPath = dir.Write("small", small);
    cli::FileBuffer buffer;
    std::string error;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // An eighth more than the file, in whole pages.
    auto spared = [page](std::size_t size) { return (size + size / 8 + page - 1) / page * page; };
    ASSERT_TRUE(buffer.Read(largePath, large.size(), error)) << error;
    EXPECT_EQ(buffer.capacity(), spared(large.size()));
    EXPECT_TRUE(std::equal(large.begin(), large.end(), buffer.bytes().begin()));
    ASSERT_EQ(buffer.bytes().size(), large.size());
    const std::uint8_t* memory = buffer.bytes().data();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % (2 << 20), 0u);

    // The same file again, into the same memory.
    ASSERT_TRUE(buffer.Read(largePath, large.size(), error)) << error;
    EXPECT_EQ(buffer.bytes().data(), memory);
    // A file of a third of the memory's size gets memory of its own.
    EXPECT_FALSE(buffer.Fits(third.size()));
    ASSERT_TRUE(buffer.Read(thirdPath, third.size(), error)) << error;
    EXPECT_EQ(buffer.capacity(), spared(third.size()));
    ASSERT_EQ(buffer.bytes().size(), third.size());
    EXPECT_TRUE(std::equal(third.begin(), third.end(), buffer.bytes().begin()));
    // A read that fails (the size is not the file's) keeps the memory and holds no bytes.
    memory = buffer.bytes().data();
    EXPECT_FALSE(buffer.Read(thirdPath, third.size() - 1, error));
    EXPECT_EQ(error, "changed while it was read");
    EXPECT_TRUE(buffer.bytes().empty());
    EXPECT_EQ(buffer.capacity(), spared(third.size()));
    // Small memory takes any file it holds.
    ASSERT_TRUE(buffer.Read(smallPath, small.size(), error)) << error;
    EXPECT_EQ(buffer.capacity(), spared(small.size()));
    EXPECT_TRUE(buffer.Fits(1));
    EXPECT_FALSE(buffer.Fits(buffer.capacity() + 1));
    buffer.Release();
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_TRUE(buffer.bytes().empty());
}

// The pages of one scanner differ by a few bytes: a file a little larger than the last is read
// into the same memory (before, every file larger than the one before was given new memory, and
// codeone-read let the image of the page before go with it).
TEST(FileBuffer, FilesALittleLargerTakeTheSameMemory) {
    ScratchDir dir;
    cli::FileBuffer buffer;
    std::string error;
    const std::uint8_t* memory = nullptr;
    for (const std::size_t size : {std::size_t{1180}, std::size_t{1186}, std::size_t{900000},
                                   std::size_t{900006}, std::size_t{950000}}) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 31 + size);
        const std::string path = dir.Write("page" + std::to_string(size), bytes);
        const bool fits = buffer.Fits(size);
        // Each file a little larger than the one before fits its memory.
        if (size == 1186 || size == 900006 || size == 950000) {
            EXPECT_TRUE(fits) << size;
        }
        ASSERT_TRUE(buffer.Read(path, size, error)) << error;
        if (fits) {
            EXPECT_EQ(buffer.bytes().data(), memory) << size;
        }
        memory = buffer.bytes().data();
        ASSERT_EQ(buffer.bytes().size(), size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.bytes().begin()));
    }
    buffer.Release();
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_TRUE(buffer.bytes().empty());
}

}  // namespace
