// A regular file mapped into memory, read-only. Mapped files are read without being copied into
// a buffer of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace cli {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { Unmap(); }

    // Maps the regular file at `path` of `size` bytes (as stat gave it); false with the
    // system's reason when it cannot be opened or mapped, or its size changed.
    bool Map(const std::string& path, std::uint64_t size, std::string& error);
    void Unmap();
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace cli
