// Whole inputs read into memory, with a limit on their size: regular files, devices, pipes and
// standard input; and the loads and reads of image files by path.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

namespace {

// Reads up to `count` bytes, fewer only at the end of the input; -1 on an error.
std::int64_t ReadFully(int fd, std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(fd, out + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Closes a descriptor it owns when it goes out of scope.
struct Descriptor {
    int fd;
    bool owned;
    ~Descriptor() {
        if (owned) ::close(fd);
    }
};

}  // namespace

ReadFailure ReadInput(const std::filesystem::path& path, bool dashIsStandardInput,
                      std::uint64_t limit, std::vector<std::uint8_t>& bytes, std::string& reason) {
    bytes.clear();
    const bool standardInput = dashIsStandardInput && path == "-";
    Descriptor in{standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC),
                  !standardInput};
    if (in.fd < 0) return reason = std::strerror(errno), ReadFailure::open;
    struct stat status;
    if (::fstat(in.fd, &status) != 0) return reason = std::strerror(errno), ReadFailure::open;
    if (S_ISDIR(status.st_mode)) return ReadFailure::directory;
    auto refuse = [&](ReadFailure failure) {
        bytes.clear();
        bytes.shrink_to_fit();
        return failure;
    };
    auto unreadable = [&] {
        reason = std::strerror(errno);
        return refuse(ReadFailure::read);
    };

    // A regular file is read into a buffer of its size; the rest of the file, if it grew, and
    // every input without a size come in chunks, counted against the limit as they come.
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        if (static_cast<std::uint64_t>(status.st_size) > limit) {
            return refuse(ReadFailure::tooLarge);
        }
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::int64_t got = ReadFully(in.fd, bytes.data(), bytes.size());
        if (got < 0) return unreadable();
        bytes.resize(static_cast<std::size_t>(got));
    }
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::vector<std::vector<std::uint8_t>> chunks;
    std::uint64_t total = bytes.size();
    while (true) {
        // One byte more than the limit allows shows that the input is too large.
        std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(kChunk, limit + 1 - std::min<std::uint64_t>(total, limit + 1)));
        std::vector<std::uint8_t> chunk(want);
        std::int64_t got = ReadFully(in.fd, chunk.data(), want);
        if (got < 0) return unreadable();
        if (got == 0) break;
        chunk.resize(static_cast<std::size_t>(got));
        total += chunk.size();
        chunks.push_back(std::move(chunk));
        if (total > limit) return refuse(ReadFailure::tooLarge);
    }
    if (!chunks.empty()) {
        bytes.reserve(static_cast<std::size_t>(total));
        for (std::vector<std::uint8_t>& chunk : chunks) {
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
            std::vector<std::uint8_t>().swap(chunk);
        }
    }
    return ReadFailure::none;
}

namespace {

std::string TooLarge(std::uint64_t limit) {
    return "input larger than " + std::to_string(limit) + " bytes";
}

// The whole file at `path`, with the reasons of the path overloads.
bool ReadImageFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                   std::string& error) {
    std::string reason;
    switch (ReadInput(path, false, kMaxFileBytes, bytes, reason)) {
        case ReadFailure::none:
            return true;
        case ReadFailure::open:
            return error = "cannot be opened", false;
        case ReadFailure::directory:
            return error = "is a directory", false;
        case ReadFailure::read:
            return error = "cannot be read", false;
        case ReadFailure::tooLarge:
            return error = TooLarge(kMaxFileBytes), false;
    }
    return error = "cannot be read", false;
}

}  // namespace

}  // namespace detail

bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
               std::string& error, std::uint64_t limit, bool* overLimit) {
    if (overLimit) *overLimit = false;
    std::string reason;
    switch (detail::ReadInput(path, true, limit, bytes, reason)) {
        case detail::ReadFailure::none:
            return true;
        case detail::ReadFailure::open:
            return error = reason, false;
        case detail::ReadFailure::directory:
            return error = "is a directory", false;
        case detail::ReadFailure::read:
            error = path == "-" ? "standard input cannot be read" : "cannot be read";
            return error += ": " + reason, false;
        case detail::ReadFailure::tooLarge:
            if (overLimit) *overLimit = true;
            return error = detail::TooLarge(limit), false;
    }
    return error = "cannot be read", false;
}

namespace detail {

namespace {

// Reads `count` bytes at `at`; false on an error or at the end of the file.
bool PreadFully(int fd, std::uint8_t* out, std::size_t count, std::uint64_t at) {
    while (count) {
        ssize_t got = ::pread(fd, out, count, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        at += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads the `rows` rows of `stride` bytes at `at` into `bits` in reverse order, the file's
// first row last, a few hundred rows a call; false on an error or at the end of the file.
bool PreadRowsReversed(int fd, std::uint64_t at, std::uint8_t* bits, std::size_t stride,
                       std::int32_t rows) {
    constexpr std::int32_t kRowsACall = 512;
    iovec list[kRowsACall];
    std::int32_t row = 0;  // the file's row being read
    std::size_t into = 0;  // bytes of it read already
    while (row < rows) {
        std::int32_t count = 0;
        for (std::int32_t r = row; r < rows && count < kRowsACall; ++r, ++count) {
            std::uint8_t* start = bits + static_cast<std::size_t>(rows - 1 - r) * stride;
            const std::size_t skip = r == row ? into : 0;
            list[count] = iovec{start + skip, stride - skip};
        }
        ssize_t got = ::preadv(fd, list, count, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += static_cast<std::uint64_t>(got);
        std::size_t left = static_cast<std::size_t>(got);
        if (left < stride - into) {
            into += left;
            continue;
        }
        left -= stride - into;
        row += 1 + static_cast<std::int32_t>(left / stride);
        into = left % stride;
    }
    return true;
}

}  // namespace

}  // namespace detail

bool read_file_into(const std::filesystem::path& path, std::span<std::uint8_t> out,
                    std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error = std::strerror(errno), false;
    detail::Descriptor in{fd, true};
    struct stat status;
    if (::fstat(fd, &status) != 0) return error = std::strerror(errno), false;
    if (S_ISDIR(status.st_mode)) return error = "is a directory", false;
    if (!S_ISREG(status.st_mode)) return error = "is not a regular file", false;
    const char changed[] = "changed while it was read";
    if (static_cast<std::uint64_t>(status.st_size) != out.size()) return error = changed, false;
    // A read that ends early (errno untouched) met the end of a file that shrank.
    auto failed = [&] {
        if (errno == 0) return error = changed, false;
        return error = std::string("cannot be read: ") + std::strerror(errno), false;
    };

    // The first bytes tell a BMP and where its rows lie.
    constexpr std::size_t kHead = std::size_t{1} << 16;
    const std::size_t head = std::min(out.size(), kHead);
    errno = 0;
    if (!detail::PreadFully(fd, out.data(), head, 0)) return failed();
    std::size_t done = head;
    detail::BmpFile bmp;
    std::string notBmp;
    // A 12-byte header cannot say top-down; its rows stay as the file has them.
    if (detail::FormatOf(out.first(head)) == detail::Format::bmp &&
        detail::ParseBmp(out, bmp, notBmp) && !bmp.topDown && bmp.info[0] == 40 && bmp.height > 1) {
        const std::size_t bitsAt = static_cast<std::size_t>(bmp.bits.data() - out.data());
        if (bitsAt > done && !detail::PreadFully(fd, out.data() + done, bitsAt - done, done)) {
            return failed();
        }
        const std::size_t stride = bmp.bits.size() / static_cast<std::size_t>(bmp.height);
        if (!detail::PreadRowsReversed(fd, bitsAt, out.data() + bitsAt, stride, bmp.height)) {
            return failed();
        }
        done = bitsAt + bmp.bits.size();
        const std::uint32_t height = static_cast<std::uint32_t>(-bmp.height);
        for (int i = 0; i < 4; ++i)
            out[22 + i] = static_cast<std::uint8_t>(height >> (8 * i));
    }
    if (done < out.size() && !detail::PreadFully(fd, out.data() + done, out.size() - done, done)) {
        return failed();
    }
    // A byte past the size stat gave: the file grew.
    std::uint8_t more;
    ssize_t got;
    while ((got = ::pread(fd, &more, 1, static_cast<off_t>(out.size()))) < 0 && errno == EINTR) {
    }
    if (got != 0) return got > 0 ? (error = changed, false) : failed();
    return true;
}

bool load(const std::filesystem::path& path, Image& image, std::string& error) {
    std::vector<std::uint8_t> bytes;
    return detail::ReadImageFile(path, bytes, error) &&
           load(std::span<const std::uint8_t>(bytes), image, error);
}

}  // namespace codeone::io

namespace codeone {

Result read(const std::filesystem::path& path, const Options& options) {
    Result result;
    std::vector<std::uint8_t> bytes;
    if (!io::detail::ReadImageFile(path, bytes, result.error)) return result;
    return read(std::span<const std::uint8_t>(bytes), options);
}

}  // namespace codeone
