// The buffer codeone-read reads regular files into: the memory of the last file takes the next
// when it is large enough and at most twice its size, and is kept when a read fails.
#include <gtest/gtest.h>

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
    ASSERT_TRUE(buffer.Read(largePath, large.size(), error)) << error;
    EXPECT_EQ(buffer.capacity(), large.size());
    EXPECT_TRUE(std::equal(large.begin(), large.end(), buffer.bytes().begin()));
    ASSERT_EQ(buffer.bytes().size(), large.size());
    const std::uint8_t* memory = buffer.bytes().data();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % (2 << 20), 0u);

    // The same file again, into the same memory.
    ASSERT_TRUE(buffer.Read(largePath, large.size(), error)) << error;
    EXPECT_EQ(buffer.bytes().data(), memory);
    // A file of a third of the memory's size gets memory of its own size.
    EXPECT_FALSE(buffer.Fits(third.size()));
    ASSERT_TRUE(buffer.Read(thirdPath, third.size(), error)) << error;
    EXPECT_EQ(buffer.capacity(), third.size());
    ASSERT_EQ(buffer.bytes().size(), third.size());
    EXPECT_TRUE(std::equal(third.begin(), third.end(), buffer.bytes().begin()));
    // A read that fails (the size is not the file's) keeps the memory and holds no bytes.
    memory = buffer.bytes().data();
    EXPECT_FALSE(buffer.Read(thirdPath, third.size() - 1, error));
    EXPECT_EQ(error, "changed while it was read");
    EXPECT_TRUE(buffer.bytes().empty());
    EXPECT_EQ(buffer.capacity(), third.size());
    ASSERT_TRUE(buffer.Read(smallPath, small.size(), error)) << error;
    EXPECT_EQ(buffer.capacity(), small.size());
    buffer.Release();
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_TRUE(buffer.bytes().empty());
}

}  // namespace
