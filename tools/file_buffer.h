// A regular file's bytes read into memory of codeone-read's own, which the library may paint
// over: a read in place needs no working copy of the image, and a bottom-up BMP is laid out top
// row first as it is read (codeone::io::read_file_into).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace cli {

class FileBuffer {
public:
    // Reads the regular file at `path` of `size` bytes (as stat gave it); false with the reason
    // when it cannot be read, its size changed or its bytes cannot be had.
    bool Read(const std::string& path, std::uint64_t size, std::string& error);
    void Release();
    std::span<std::uint8_t> bytes() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

}  // namespace cli
