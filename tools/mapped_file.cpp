#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

bool MappedFile::Map(const std::string& path, std::uint64_t size, std::string& error) {
    Unmap();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error = std::strerror(errno), false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != size || size == 0) {
        ::close(fd);
        return error = "changed while it was read", false;
    }
    // Read-only: the library reads the caller's bits and paints on a copy of its own (the
    // in-place option is never given for a mapped file). Every page is faulted in at once: the
    // whole file is read anyway.
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ,
                          MAP_PRIVATE | MAP_POPULATE, fd, 0);
    const int mapError = errno;
    ::close(fd);
    if (mapped == MAP_FAILED)
        return error = std::string("cannot be mapped: ") + std::strerror(mapError), false;
    data_ = static_cast<std::uint8_t*>(mapped);
    size_ = static_cast<std::size_t>(size);
    return true;
}

void MappedFile::Unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace cli
