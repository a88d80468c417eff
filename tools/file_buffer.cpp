#include "file_buffer.h"

#include <codeone/io.hpp>

#include <new>

namespace cli {

bool FileBuffer::Read(const std::string& path, std::uint64_t size, std::string& error) {
    Release();
    if (size == 0 || size > SIZE_MAX) return error = "changed while it was read", false;
    // Not value-initialised: every byte is read from the file.
    data_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!data_)
        return error = "not enough memory for its " + std::to_string(size) + " bytes", false;
    size_ = static_cast<std::size_t>(size);
    if (codeone::io::read_file_into(path, bytes(), error)) return true;
    Release();
    return false;
}

void FileBuffer::Release() {
    data_.reset();
    size_ = 0;
}

}  // namespace cli
