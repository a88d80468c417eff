// A regular file's bytes read into memory of codeone-read's own, which the library may paint
// over: a read in place needs no working copy of the image, and a bottom-up BMP is laid out top
// row first as it is read (codeone::io::read_file_into). A job keeps its buffer from one file to
// the next: fresh memory costs a page fault every 4 KiB, more than reading the file into it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace cli {

class FileBuffer {
public:
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer() { (void)Release(); }

    // Memory of up to this many bytes takes any file that fits in it.
    static constexpr std::uint64_t kSmallCapacity = std::uint64_t{64} << 10;

    // Whether a file of `size` bytes would be read into the memory held now: it is large enough
    // and no more than twice the size (or the memory is small).
    bool Fits(std::uint64_t size) const {
        return size <= capacity_ && (capacity_ / 2 <= size || capacity_ <= kSmallCapacity);
    }
    // The bytes of the memory a file of `size` bytes is given when the memory held does not fit
    // it: an eighth more, in whole pages of `pageSize`, so that the files of a run, which differ
    // by a few bytes (pages of one scanner or one program), take the same memory.
    static std::uint64_t CapacityFor(std::uint64_t size, std::uint64_t pageSize) {
        const std::uint64_t wanted = size + size / 8;
        return (wanted + pageSize - 1) / pageSize * pageSize;
    }

    // Reads the regular file at `path` of `size` bytes (as stat gave it), into the memory held
    // when it Fits, else into new memory of CapacityFor(size) bytes (advised for huge pages from
    // 2 MiB). False with the reason when the memory cannot be had, the file cannot be read or
    // its size changed, or the memory held cannot be given back for new; the memory is kept.
    bool Read(const std::string& path, std::uint64_t size, std::string& error);
    // Gives the memory back; false, the memory still held, when the system refuses.
    bool Release();

    // The bytes of the file last read.
    std::span<std::uint8_t> bytes() const { return {data_, size_}; }
    // The bytes of memory held.
    std::uint64_t capacity() const { return capacity_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    std::uint8_t* map_ = nullptr;  // the mapping holding data_, and its length
    std::size_t mapped_ = 0;
};

}  // namespace cli
