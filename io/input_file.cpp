// Whole inputs read into memory, with a limit on their size: regular files, devices, pipes and
// standard input; and the loads and reads of image files by path.
#include <fcntl.h>
#include <sys/stat.h>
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
