#include "file_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <codeone/io.hpp>

#include <cerrno>
#include <cstring>

namespace cli {

bool FileBuffer::Read(const std::string& path, std::uint64_t size, std::string& error) {
    size_ = 0;
    if (size == 0 || size > SIZE_MAX / 2) return error = "changed while it was read", false;
    if (!Fits(size)) {
        if (!Release()) {
            return error = std::string("cannot give back the memory of the last file: ") +
                           std::strerror(errno),
                   false;
        }
        // Huge pages take a fault every 2 MiB instead of every 4 KiB, and fewer TLB entries;
        // they need a start on a 2 MiB boundary, had by mapping 2 MiB more and cutting it off.
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const auto length = static_cast<std::size_t>(CapacityFor(size, page));
        const bool huge = length >= kHugePage;
        const std::size_t mapped = huge ? length + kHugePage : length;
        void* memory =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return error = "cannot have " + std::to_string(size) +
                           " bytes of memory to read it into: " + std::strerror(errno),
                   false;
        }
        auto* start = static_cast<std::uint8_t*>(memory);
        map_ = start;
        mapped_ = mapped;
        if (huge) {
            auto* first = start;
            auto* end = first + mapped;
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(start);
            start += (kHugePage - at % kHugePage) % kHugePage;
            // The pages beyond the buffer go back (its length is whole pages). A piece that
            // cannot be cut off stays in the mapping, released with it.
            const std::size_t kept = length;
            if (start > first && ::munmap(first, static_cast<std::size_t>(start - first)) == 0) {
                first = start;
            }
            if (end > start + kept &&
                ::munmap(start + kept, static_cast<std::size_t>(end - (start + kept))) == 0) {
                end = start + kept;
            }
            map_ = first;
            mapped_ = static_cast<std::size_t>(end - first);
            // Advice only: without it the buffer is the same, in small pages.
            (void)::madvise(start, length, MADV_HUGEPAGE);
        }
        data_ = start;
        capacity_ = length;
    }
    if (!codeone::io::read_file_into(path, {data_, static_cast<std::size_t>(size)}, error)) {
        return false;
    }
    size_ = static_cast<std::size_t>(size);
    return true;
}

bool FileBuffer::Release() {
    if (map_ && ::munmap(map_, mapped_) != 0) return false;
    map_ = data_ = nullptr;
    mapped_ = size_ = capacity_ = 0;
    return true;
}

}  // namespace cli
