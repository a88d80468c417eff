// codeone-read: reads Code One symbols from image files (BMP, PNM, PNG, TIFF, JPEG, GIF, WebP
// and PDF; every page of a file of several).
//
// Output goes to standard output in input order, one line per symbol (or one JSON object per
// file or page with --json, or the data alone with --raw); reasons for files that could not be
// loaded go to standard error. Exit
// status: 0 when every file gave a symbol, 1 when some file gave none, 2 on a usage error, a
// file that could not be loaded, a request the library refused or output that could not be
// written.
//
// The jobs share a memory budget (--memory-limit): each holds, before it allocates, what its
// file's bytes, the decoded image and the library's working copy take.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>
#include <codeone/io.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "annotate.h"
#include "file_buffer.h"
#include "json_line.h"
#include "memory_budget.h"

namespace {

using cli::JsonLine;
using cli::ParsePasses;

constexpr int kExitUsage = 2;

struct Settings {
    codeone::Options read;
    bool json = false;
    bool quiet = false;
    bool explain = false;  // --explain: every candidate the scan tested, and why it stopped
    bool raw = false;      // --raw: the data bytes alone
    codeone::io::LoadOptions load;  // PDF pages rendered at --dpi
    std::string annotateDir;
    cli::MemoryBudget* budget = nullptr;  // what the jobs may hold
    std::uint64_t memoryLimit = 0;        // --memory-limit
    std::uint64_t stdinBytes = 0;         // standard input, held for the whole run
};

// What one file gave: its output lines, its message for standard error, and its count.
struct Outcome {
    std::string out;
    std::string err;
    std::vector<std::vector<std::uint8_t>> data;  // --raw: each symbol's data
    std::size_t symbols = 0;
    // Exit status 2: not loaded, refused by the library, or the annotated picture could not be
    // written.
    bool failed = false;
};

// The data with the backslash written as \\ and bytes outside printable ASCII as \xHH, so that
// every line tells its bytes apart.
std::string Escaped(const std::vector<std::uint8_t>& data) {
    std::string text;
    for (std::uint8_t byte : data) {
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}

// A box in the result's units turned back into pixels, for drawing.
codeone::Box BoxInPixels(const codeone::Symbol& symbol, std::int32_t xDpi, std::int32_t yDpi) {
    codeone::Box box = symbol.box;
    auto convert = [&symbol](std::int32_t value, std::int32_t dpi) {
        if (symbol.units == codeone::Units::hundredthsInch) {
            return CodeOneHostMulDiv(value, dpi, 100);
        }
        if (symbol.units == codeone::Units::millimetres) {
            return CodeOneHostMulDiv(value, 10 * dpi, 254);
        }
        return value;
    };
    return codeone::Box{convert(box.left, xDpi), convert(box.top, yDpi), convert(box.width, xDpi),
                        convert(box.height, yDpi)};
}

// The name of a page in text output: FILE, or FILE[N] for page N of a file of several.
std::string PageLabel(const std::string& file, std::int32_t page, std::int32_t pages) {
    return pages > 1 ? file + "[" + std::to_string(page) + "]" : file;
}

// Annotated pictures: each input has a stem of its own, its base name with a number added
// where base names collide; a page of a file of several adds its number.
class AnnotationNames {
public:
    void Add(const std::string& file) {
        std::string stem = file == "-" ? "stdin" : std::filesystem::path(file).stem().string();
        if (stem.empty()) stem = "image";
        std::string unique = stem;
        for (int n = 2; !used_.insert(unique).second; ++n)
            unique = stem + "-" + std::to_string(n);
        stems_.push_back(unique);
    }
    // The path for input `index`, page `page` of `pages`; a name another page took already
    // gets a number.
    std::string Path(const std::string& dir, std::size_t index, std::int32_t page,
                     std::int32_t pages) {
        std::string name = stems_[index];
        if (pages > 1) name += "-page" + std::to_string(page);
        std::lock_guard<std::mutex> lock(mutex_);
        std::string unique = name;
        for (int n = 2; pages > 1 && !written_.insert(unique).second; ++n)
            unique = name + "-" + std::to_string(n);
        return (std::filesystem::path(dir) / (unique + ".png")).string();
    }

private:
    std::set<std::string> used_, written_;
    std::vector<std::string> stems_;
    std::mutex mutex_;
};

bool Annotate(const Settings& settings, const std::string& path, const codeone::io::Image& image,
              const codeone::Result& result, const std::vector<codeone::Candidate>& candidates,
              std::string& error) {
    std::vector<codeone::io::Rgb> picture = codeone::io::render_rgb(image);
    std::int32_t xDpi = settings.read.xDpi ? settings.read.xDpi : image.xDpi;
    std::int32_t yDpi = settings.read.xDpi ? settings.read.yDpi : image.yDpi;
    if (yDpi == 0) yDpi = xDpi;
    // Candidates that gave no symbol (with --explain): the pattern they were located as, or a
    // small square where the scan met them, in blue.
    // Boxes are in the page's pixels; the image may be a part of its page (a GIF's canvas).
    auto onImage = [&image](codeone::Box box) {
        box.left -= image.left;
        box.top -= image.top;
        return box;
    };
    for (const codeone::Candidate& c : candidates) {
        if (c.read()) continue;
        codeone::Box box = c.versionIndex ? codeone::Box{c.left, c.top, c.width, c.height}
                                          : codeone::Box{c.x - 2, c.y - 2, 5, 5};
        cli::DrawBox(picture, image.width, image.height, onImage(box),
                     codeone::io::Rgb{0, 64, 255});
    }
    for (const codeone::Symbol& symbol : result.symbols) {
        cli::DrawBox(picture, image.width, image.height, onImage(BoxInPixels(symbol, xDpi, yDpi)),
                     codeone::io::Rgb{255, 0, 0});
    }
    if (cli::WritePng(path, image.width, image.height, picture, error)) return true;
    error = path + ": " + error;
    return false;
}

// A text line of --explain: where the candidate was met, why it stopped, what it was located as.
std::string CandidateLine(const std::string& file, const codeone::Candidate& c) {
    std::string line =
        file + ": candidate " + std::to_string(c.x) + "," + std::to_string(c.y) + ": " + c.reason;
    if (c.versionIndex >= 3 && c.versionIndex <= 10) {
        line += std::string(" (CodeOne-") + static_cast<char>('A' + c.versionIndex - 3) + " at " +
                std::to_string(c.left) + "," + std::to_string(c.top) + " " +
                std::to_string(c.width) + "x" + std::to_string(c.height) + ")";
    }
    return line + "\n";
}

// The reason for refusing a file that needs `need` bytes (`atLeast`: of which more may come).
std::string OverBudget(const Settings& settings, std::uint64_t need, bool atLeast = false) {
    std::string text = std::string(atLeast ? "needs at least " : "needs ") + std::to_string(need) +
                       " bytes of memory, more than the memory limit of " +
                       std::to_string(settings.memoryLimit) + " bytes";
    if (settings.stdinBytes) {
        text += " less the " + std::to_string(settings.stdinBytes) + " bytes of standard input";
    }
    return text + " (--memory-limit)";
}

// The reason for refusing an input of more than `limit` bytes, the most the budget lets it
// be read into.
std::string OverReadLimit(std::uint64_t limit, bool sized) {
    return "input larger than " + std::to_string(limit) + " bytes, " +
           (sized ? "what the memory limit leaves"
                  : "half of what the memory limit leaves: an input of unknown size is read in "
                    "pieces, then joined") +
           " (--memory-limit)";
}

// What the file's image takes beside the file's bytes, the annotated picture included.
std::uint64_t ImageNeed(const Settings& settings, std::span<const std::uint8_t> bytes) {
    codeone::io::ImageMemory memory = codeone::io::memory_to_load(bytes, settings.load);
    std::uint64_t need = memory.bytes;
    if (!settings.annotateDir.empty() && memory.width > 0) {
        need += cli::MemoryToAnnotate(memory.width, memory.height);
    }
    return need;
}

// What a job keeps from one file to the next: the buffer regular files are read into, and its
// reservation of the budget, which holds the buffer's bytes between files as well as what the
// file being read takes. The buffer is let go before the job waits for memory.
struct Job {
    explicit Job(cli::MemoryBudget& budget) : held(budget) {}
    cli::Reservation held;
    cli::FileBuffer buffer;  // released before `held`
    // After a file: the buffer alone stays held.
    void Done() {
        if (!held.Resize(buffer.capacity())) LetGo();
    }
    void LetGo() {
        buffer.Release();
        held.Clear();
    }
};

// A file's bytes: read into the job's buffer, which the library may paint over, for a regular
// file; into `bytes` for anything else.
struct FileBytes {
    cli::FileBuffer* buffer = nullptr;
    std::vector<std::uint8_t> bytes;
    std::span<const std::uint8_t> view() const {
        return buffer ? buffer->bytes() : std::span<const std::uint8_t>(bytes);
    }
    // The bytes a read in place may write: those of the buffer, none otherwise.
    std::span<std::uint8_t> writable() const {
        return buffer ? buffer->bytes() : std::span<std::uint8_t>();
    }
    void Release() {
        if (buffer) buffer->Release();
        buffer = nullptr;
        bytes.clear();
        bytes.shrink_to_fit();
    }
};

// Reads the file while the job's reservation holds what its bytes and their image take.
bool ReadWithinBudget(const std::string& file, const Settings& settings, Job& job, FileBytes& in,
                      std::string& error) {
    struct stat status;
    if (::stat(file.c_str(), &status) != 0) return error = std::strerror(errno), false;
    if (S_ISDIR(status.st_mode)) return error = "is a directory (-r reads the files in it)", false;
    const std::uint64_t total = settings.budget->total();
    // A file of known size holds room for its bytes while it is read; an input of unknown size
    // (a device or a pipe) holds the whole budget, since it is read in pieces that are then
    // joined: at most half the budget can be read so.
    const bool sized = S_ISREG(status.st_mode);
    const std::uint64_t limit = std::min(codeone::io::kMaxFileBytes, sized ? total : total / 2);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    cli::Reservation& held = job.held;
    // The buffer of the job's last file, held already, takes this one when it fits, the image
    // fits beside what others hold, and no one waits for memory.
    if (sized && size > 0 && size <= limit && job.buffer.Fits(size) &&
        settings.budget->waiting() == 0) {
        if (!job.buffer.Read(file, size, error)) return false;
        in.buffer = &job.buffer;
        if (held.Resize(job.buffer.capacity() + ImageNeed(settings, in.view()))) return true;
        in.buffer = nullptr;
    }
    job.LetGo();
    std::uint64_t want = sized ? size : total;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!held.Wait(want)) return error = OverBudget(settings, want, attempt == 0), false;
        if (sized && size > 0) {
            if (size > limit) return error = OverReadLimit(limit, sized), false;
            if (!job.buffer.Read(file, size, error)) return false;
            in.buffer = &job.buffer;
        } else {
            bool overLimit = false;
            if (!codeone::io::read_file(file, in.bytes, error, limit, &overLimit)) {
                if (overLimit && limit < codeone::io::kMaxFileBytes) {
                    error = OverReadLimit(limit, sized);
                }
                return false;
            }
        }
        const std::uint64_t need = in.view().size() + ImageNeed(settings, in.view());
        if (held.Resize(need)) return true;
        if (need > total) return error = OverBudget(settings, need), false;
        // Others hold what the image needs: let go of everything, wait for the whole need
        // and read the file again.
        in.Release();
        want = need;
    }
    return error = "changed while it was read", false;
}

// What a read of one page gives: the text lines (or JSON line, or raw data), the counts and
// the annotated picture.
void ReportPage(const Settings& settings, AnnotationNames& names, std::size_t index,
                const std::string& file, std::int32_t page, std::int32_t pages,
                const codeone::io::Image* image, std::span<const std::uint8_t> bytes,
                std::span<std::uint8_t> writable, Outcome& outcome) {
    codeone::Options options = settings.read;
    std::vector<codeone::Candidate> candidates;
    if (settings.explain) {
        options.onCandidate = [&candidates](const codeone::Candidate& c) {
            candidates.push_back(c);
        };
    }
    // A loaded page, or a file read where it lies: in its own buffer, painted over as the
    // library erases the symbols it read, when it has one.
    codeone::Result result = image              ? codeone::read(*image, options)
                             : writable.empty() ? codeone::read(bytes, options)
                                                : codeone::read_in_place(writable, options);
    const std::string label = PageLabel(file, page, pages);
    if (result.status == codeone::kNotLoaded) {
        outcome.failed = true;
        outcome.err += "codeone-read: " + label + ": " + result.error + "\n";
        if (settings.json) outcome.out += JsonLine(file, page, pages, nullptr, result.error);
        return;
    }
    outcome.symbols += result.symbols.size();
    const std::string refusal = cli::Refusal(result.status);
    if (!refusal.empty()) {
        outcome.failed = true;
        outcome.err += "codeone-read: " + label + ": " + refusal + "\n";
    }
    if (settings.json) {
        outcome.out +=
            JsonLine(file, page, pages, &result, refusal, settings.explain ? &candidates : nullptr);
    } else if (settings.raw) {
        for (const codeone::Symbol& symbol : result.symbols)
            outcome.data.push_back(symbol.data);
    } else {
        for (const codeone::Symbol& symbol : result.symbols) {
            if (settings.quiet) {
                outcome.out += Escaped(symbol.data) + "\n";
            } else {
                outcome.out +=
                    label + ": CodeOne-" + symbol.version + ": " + Escaped(symbol.data) + "\n";
            }
        }
        // A refused request is not a search that found nothing.
        if (!refusal.empty()) {
            outcome.out += label + ": error: " + refusal + "\n";
        } else if (result.symbols.empty() && !settings.quiet) {
            outcome.out += label + ": no symbol\n";
        }
        for (const codeone::Candidate& c : candidates)
            outcome.out += CandidateLine(label, c);
    }
    if (!settings.annotateDir.empty() && image) {
        std::string annotateError;
        const std::string path = names.Path(settings.annotateDir, index, page, pages);
        if (!Annotate(settings, path, *image, result, candidates, annotateError)) {
            outcome.failed = true;
            outcome.err += "codeone-read: cannot write " + annotateError + "\n";
        }
    }
}

Outcome ProcessFile(std::size_t index, const std::string& file, const Settings& settings,
                    AnnotationNames& names, Job& job, const std::vector<std::uint8_t>& stdinBytes,
                    const std::string& stdinError) {
    Outcome outcome;
    FileBytes in;
    std::string error = stdinError;
    bool loaded;
    if (file == "-") {
        // The bytes are held for the whole run; the image is this job's.
        job.LetGo();
        loaded = stdinError.empty();
        std::uint64_t need = loaded ? ImageNeed(settings, stdinBytes) : 0;
        if (loaded && !job.held.Wait(need)) loaded = false, error = OverBudget(settings, need);
    } else {
        loaded = ReadWithinBudget(file, settings, job, in, error);
    }
    const std::span<const std::uint8_t> bytes =
        file == "-" ? std::span<const std::uint8_t>(stdinBytes) : in.view();
    auto notLoaded = [&](const std::string& reason) {
        outcome.failed = true;
        outcome.err = "codeone-read: " + file + ": " + reason + "\n";
        if (settings.json) outcome.out = JsonLine(file, 1, 1, nullptr, reason);
    };
    if (!loaded) {
        notLoaded(error);
        return outcome;
    }
    // A file the library can read where it lies is not converted first; annotated pictures
    // need the loaded image.
    if (settings.annotateDir.empty() && codeone::io::reads_in_place(bytes)) {
        ReportPage(settings, names, index, file, 1, 1, nullptr, bytes, in.writable(), outcome);
        return outcome;
    }
    const bool read = codeone::io::load_pages(
        bytes, settings.load,
        [&](std::int32_t page, std::int32_t pages, const codeone::io::Image* image,
            const std::string& reason) {
            if (image) {
                ReportPage(settings, names, index, file, page, pages, image, {}, {}, outcome);
                return true;
            }
            // A page that cannot be loaded fails alone; the others are still read.
            const std::string label = PageLabel(file, page, pages);
            outcome.failed = true;
            outcome.err += "codeone-read: " + label + ": " + reason + "\n";
            if (settings.json) outcome.out += JsonLine(file, page, pages, nullptr, reason);
            return true;
        },
        error);
    if (!read) notLoaded(error);
    return outcome;
}

// One file's outcome; a picture too large for this machine's memory fails the file alone.
Outcome Process(std::size_t index, const std::string& file, const Settings& settings,
                AnnotationNames& names, Job& job, const std::vector<std::uint8_t>& stdinBytes,
                const std::string& stdinError) {
    try {
        Outcome outcome = ProcessFile(index, file, settings, names, job, stdinBytes, stdinError);
        job.Done();
        return outcome;
    } catch (const std::exception& e) {
        job.LetGo();
        Outcome outcome;
        outcome.failed = true;
        outcome.err = "codeone-read: " + file + ": " + e.what() + "\n";
        if (settings.json) outcome.out = JsonLine(file, 1, 1, nullptr, e.what());
        return outcome;
    }
}

// Splits "a,b,..." into exactly `least` to `most` integers within [low, high].
bool ParseList(const std::string& text, std::size_t least, std::size_t most, long long low,
               long long high, std::vector<std::int32_t>& values) {
    values.clear();
    std::size_t at = 0;
    while (true) {
        std::size_t comma = text.find(',', at);
        std::string part =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (part.empty() || part.size() > 10 ||
            part.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        long long value = std::stoll(part);
        if (value < low || value > high) return false;
        values.push_back(static_cast<std::int32_t>(value));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return values.size() >= least && values.size() <= most;
}

bool ParseColour(const std::string& text, std::uint32_t& colour) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    colour = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "codeone-read: %s\nRun with --help for more information.\n",
                 message.c_str());
    return kExitUsage;
}

int WriteFailed(int error) {
    std::fprintf(stderr, "codeone-read: cannot write standard output: %s\n", std::strerror(error));
    return kExitUsage;
}

// The status of a run that wrote its help or version, unless that output failed.
int ChecksOutput(int status) {
    std::cout.flush();
    if (!std::cout) return WriteFailed(errno ? errno : EIO);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return WriteFailed(errno ? errno : EIO);
    return status;
}

// A standard stream closed at start gets /dev/null opened the other way round, so that no
// file opened later takes its number and every use of it fails as on a closed stream.
void GuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Counts of a run, for the progress line and the summary.
struct Tally {
    std::size_t files = 0, symbols = 0, empty = 0, errors = 0;
};

std::string TallyText(const Tally& tally, std::size_t total, std::size_t skipped, double seconds) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.1f s, %.1f files/s", seconds,
                  seconds > 0 ? static_cast<double>(tally.files) / seconds : 0.0);
    std::string text = std::to_string(tally.files) + " of " + std::to_string(total) + " files, " +
                       std::to_string(tally.symbols) + " symbols, " + std::to_string(tally.empty) +
                       " without a symbol, " + std::to_string(tally.errors) +
                       (tally.errors == 1 ? " error" : " errors");
    if (skipped) text += ", " + std::to_string(skipped) + " skipped (not images)";
    return text + ", " + rate;
}

// On a terminal's standard error, a line that shows the run's counts, updated in place.
class Progress {
public:
    Progress(bool shown, std::size_t total, std::size_t skipped)
        : shown_(shown), total_(total), skipped_(skipped) {}
    void Clear() {
        if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
    void Show(const Tally& tally, double seconds) {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K%s", TallyText(tally, total_, skipped_, seconds).c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    bool shown_;
    std::size_t total_, skipped_;
    bool drawn_ = false;
};

// --raw-separator: the text with \n, \r, \t, \0, \\ and \xHH read as the bytes they name.
bool ParseSeparator(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case '0':
                bytes += '\0';
                break;
            case '\\':
                bytes += '\\';
                break;
            case 'x': {
                if (i + 2 >= text.size()) return false;
                const std::string hex = text.substr(i + 1, 2);
                if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                    return false;
                }
                bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// The inputs of a directory, recursively, in the order of their paths: the files whose
// content is an image of a known format; the others are counted in `skipped`.
void CollectDirectory(const std::string& dir, std::vector<std::string>& files, std::size_t& skipped,
                      std::vector<std::string>& errors) {
    std::vector<std::string> found;
    std::error_code code;
    std::filesystem::recursive_directory_iterator it(
        dir, std::filesystem::directory_options::skip_permission_denied, code);
    if (code) {
        errors.push_back(dir + ": " + code.message());
        return;
    }
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(code)) {
        if (code) {
            errors.push_back(dir + ": " + code.message());
            break;
        }
        std::error_code typeCode;
        if (it->is_regular_file(typeCode)) found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    for (const std::string& path : found) {
        std::uint8_t head[16] = {};
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(head), sizeof head);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (codeone::io::format_of(std::span<const std::uint8_t>(head, got))) {
            files.push_back(path);
        } else {
            ++skipped;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The package's version, as CMake, pkg-config and the shared libraries' file names give it
    // (the library's own number, TeqCodeOneReadGetVersion, is fixed at 2.24).
    const std::string versionText = "codeone-read " CODEONE_PACKAGE_VERSION;

    CLI::App app{
        "Reads Code One symbols (versions A to H) from BMP, PNM, PNG, TIFF, JPEG, GIF, "
        "WebP and PDF files.",
        "codeone-read"};
    std::vector<std::string> files;
    int maxSymbols = 1;
    std::string region, units = "px", dpi, dark, light, annotate, memoryLimit, filesFrom;
    std::string rawSeparator;
    bool invert = false, json = false, quiet = false, explain = false, raw = false;
    bool recursive = false, summary = false, fast = false;
    std::string passes = "all";
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    int jobs = static_cast<int>(cores);
    app.add_option("FILE", files, "image files or, with -r, directories; - reads standard input");
    app.add_option("--files-from", filesFrom,
                   "read the paths of the files from this file, one a line (- for standard "
                   "input)");
    app.add_flag("-r,--recursive", recursive,
                 "read the image files in directories and their subdirectories (files that are "
                 "not images are skipped and counted)");
    app.add_option("--max", maxSymbols, "symbols per image, 0 for all that are found (default 1)")
        ->check(CLI::Range(0, 0x7FFFFFFF));
    app.add_option("--region", region, "search region L,T,W,H in --units (W or H 0: to the edge)");
    app.add_option("--units", units, "units of --region and of the boxes: px, in100 or mm")
        ->check(CLI::IsMember({"px", "in100", "mm"}));
    app.add_option("--dpi", dpi,
                   "resolution X[,Y] in dots per inch, instead of the file's; PDF pages are "
                   "rendered at it (default 300)");
    app.add_option("--dark", dark, "dark reference colour RRGGBB");
    app.add_option("--light", light, "light reference colour RRGGBB");
    app.add_flag("--invert", invert, "read light symbols on a dark ground");
    app.add_flag("--json", json, "one JSON object per file (per page of a file of several)");
    app.add_flag("--raw", raw, "write each symbol's data bytes unchanged, one after another");
    app.add_option("--raw-separator", rawSeparator,
                   "with --raw, written between two symbols' data (\\n, \\r, \\t, \\0, \\\\ and "
                   "\\xHH are read as the bytes they name)");
    auto* fastFlag = app.add_flag("--fast", fast, "read with the plain scan only (no passes)");
    app.add_option("--passes", passes,
                   "passes after the plain scan, comma-separated: inverted, threshold, rotated, "
                   "enlarged, perspective, all or none (default all)")
        ->excludes(fastFlag);
    app.add_option("--jobs", jobs, "files read in parallel (default: the number of cores)")
        ->check(CLI::Range(1, 1024));
    app.add_option("--memory-limit", memoryLimit,
                   "memory the jobs may hold together: bytes, or a number with K, M, G or T "
                   "(default: half the physical memory)");
    app.add_option("--annotate", annotate, "write DIR/NAME.png with each symbol's box in red");
    app.add_flag("--quiet", quiet, "print only the data");
    app.add_flag("--summary", summary,
                 "print the counts of the run on standard error at the end (always done on a "
                 "terminal)");
    app.add_flag("--explain", explain,
                 "also print every candidate the scan tested and why it gave no symbol "
                 "(with --annotate: drawn in blue)");
    app.set_version_flag("--version", versionText, "print the version and exit");
    app.footer(
        "Output: one line per symbol, FILE: CodeOne-V: DATA (the backslash as \\\\, bytes\n"
        "outside printable ASCII as \\xHH), FILE: no symbol, or FILE: error: REASON (status N)\n"
        "for a request the library refused. Page N of a file of several is FILE[N].\n"
        "A file whose image would not fit in what --memory-limit leaves waits for other files\n"
        "to be done; one that needs more than the whole limit is refused.\n"
        "Exit status: 0 every file gave a symbol, 1 some file gave none, 2 usage error, a file\n"
        "that could not be loaded or needs more memory than the limit, a request the library\n"
        "refused (status other than 0 and 48), or output that could not be written.");
    GuardStandardStreams();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        errno = 0;
        int status = app.exit(e);
        return ChecksOutput(status);
    } catch (const CLI::CallForVersion& e) {
        errno = 0;
        int status = app.exit(e);
        return ChecksOutput(status);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
    }

    Settings settings;
    settings.json = json;
    settings.quiet = quiet;
    settings.explain = explain;
    settings.raw = raw;
    settings.annotateDir = annotate;
    settings.read.maxSymbols = maxSymbols == 0 ? codeone::kEverySymbol : maxSymbols;
    settings.read.invert = invert;
    if (fast) {
        settings.read.passes = codeone::pass::none;
    } else if (!ParsePasses(passes, &settings.read.passes)) {
        return UsageError(
            "--passes: expected a comma-separated list of inverted, threshold, "
            "rotated, enlarged, perspective, all or none, got '" +
            passes + "'");
    }
    settings.read.units = units == "in100" ? codeone::Units::hundredthsInch
                          : units == "mm"  ? codeone::Units::millimetres
                                           : codeone::Units::pixels;
    if (raw && json) return UsageError("--raw and --json cannot be combined");
    if (raw && explain) return UsageError("--raw and --explain cannot be combined");
    std::string separator;
    if (!rawSeparator.empty() && !raw) return UsageError("--raw-separator needs --raw");
    if (!ParseSeparator(rawSeparator, separator)) {
        return UsageError(
            "--raw-separator: a backslash must start \\n, \\r, \\t, \\0, \\\\ or \\xHH");
    }
    std::vector<std::int32_t> values;
    if (!region.empty()) {
        if (!ParseList(region, 4, 4, 0, 0x7FFFFFFF, values)) {
            return UsageError("--region wants four non-negative numbers L,T,W,H");
        }
        settings.read.region = codeone::Region{values[0], values[1], values[2], values[3]};
    }
    if (!dpi.empty()) {
        if (!ParseList(dpi, 1, 2, 1, 1000000, values)) {
            return UsageError("--dpi wants X or X,Y, each from 1 to 1000000");
        }
        settings.read.xDpi = values[0];
        settings.read.yDpi = values.size() > 1 ? values[1] : values[0];
        settings.load.renderXDpi = settings.read.xDpi;
        settings.load.renderYDpi = settings.read.yDpi;
    }
    std::uint32_t colour;
    if (!dark.empty()) {
        if (!ParseColour(dark, colour)) return UsageError("--dark wants a colour RRGGBB");
        settings.read.dark = colour;
    }
    if (!light.empty()) {
        if (!ParseColour(light, colour)) return UsageError("--light wants a colour RRGGBB");
        settings.read.light = colour;
    }
    std::uint64_t limit = cli::PhysicalMemory() / 2;
    if (limit == 0) limit = std::uint64_t{2} << 30;  // physical memory unknown
    if (!memoryLimit.empty()) {
        std::optional<std::uint64_t> size = cli::ParseMemorySize(memoryLimit);
        if (!size) return UsageError("--memory-limit wants a size such as 4096, 512K, 64M or 2G");
        limit = *size;
    }
    if (!annotate.empty()) {
        std::error_code code;
        std::filesystem::create_directories(annotate, code);
        if (!std::filesystem::is_directory(annotate)) {
            return UsageError("--annotate: " + annotate + " is not a directory");
        }
    }

    // The inputs: the arguments, then the lines of --files-from; directories with -r.
    std::size_t dashes = static_cast<std::size_t>(std::count(files.begin(), files.end(), "-"));
    if (!filesFrom.empty()) {
        if (filesFrom == "-" && dashes) {
            return UsageError("standard input cannot give both the file list and an image");
        }
        std::ifstream listFile;
        if (filesFrom != "-") {
            listFile.open(filesFrom);
            if (!listFile) {
                return UsageError("--files-from: " + filesFrom + ": " + std::strerror(errno));
            }
        }
        std::istream& list = filesFrom == "-" ? std::cin : listFile;
        for (std::string line; std::getline(list, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) files.push_back(line);
        }
        dashes = static_cast<std::size_t>(std::count(files.begin(), files.end(), "-"));
    }
    if (files.empty()) return UsageError("no FILE given");
    if (dashes > 1) return UsageError("- (standard input) given more than once");
    std::size_t skipped = 0;
    std::vector<std::string> walkErrors;
    if (recursive) {
        std::vector<std::string> expanded;
        for (const std::string& file : files) {
            std::error_code code;
            if (file != "-" && std::filesystem::is_directory(file, code)) {
                CollectDirectory(file, expanded, skipped, walkErrors);
            } else {
                expanded.push_back(file);
            }
        }
        files = std::move(expanded);
    }
    for (const std::string& message : walkErrors)
        std::fprintf(stderr, "codeone-read: %s\n", message.c_str());
    AnnotationNames names;
    for (const std::string& file : files)
        names.Add(file);

    // Standard input is read once, before the workers start; its bytes are held for the whole
    // run, out of the jobs' budget. It is read in pieces that are then joined, so at most half
    // the limit can be read.
    std::vector<std::uint8_t> stdinBytes;
    std::string stdinError;
    if (std::find(files.begin(), files.end(), "-") != files.end()) {
        const std::uint64_t stdinLimit = std::min(codeone::io::kMaxFileBytes, limit / 2);
        bool overLimit = false;
        if (!codeone::io::read_file("-", stdinBytes, stdinError, stdinLimit, &overLimit) &&
            overLimit && stdinLimit < codeone::io::kMaxFileBytes) {
            stdinError = OverReadLimit(stdinLimit, false);
        }
    }
    settings.memoryLimit = limit;
    settings.stdinBytes = stdinBytes.size();
    cli::MemoryBudget budget(limit - std::min<std::uint64_t>(limit, stdinBytes.size()));
    settings.budget = &budget;

    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    const std::size_t count = files.size();
    std::vector<Outcome> outcomes(count);
    std::vector<bool> ready(count, false);
    Tally tally;
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        Job job(budget);
        for (std::size_t i; (i = next++) < count;) {
            Outcome outcome = Process(i, files[i], settings, names, job, stdinBytes, stdinError);
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[i] = std::move(outcome);
            ready[i] = true;
            finished.notify_all();
        }
    };
    // A single job runs on this thread, each file read before its output is written: every
    // thread starts by clearing the library's per-thread state (2 MiB), which costs more than
    // a millisecond.
    std::vector<std::thread> workers;
    std::optional<Job> alone;
    std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(jobs), count);
    if (threads == 1) alone.emplace(budget);
    for (std::size_t t = 0; t < threads && !alone; ++t)
        workers.emplace_back(work);

    const bool terminal = isatty(STDERR_FILENO) != 0;
    Progress progress(count > 1 && !quiet && terminal, count, skipped);
    bool someFailed = !walkErrors.empty(), someEmpty = false, wroteData = false;
    int writeError = 0;
    for (std::size_t i = 0; i < count && !writeError; ++i) {
        Outcome outcome;
        if (alone) {
            outcome = Process(i, files[i], settings, names, *alone, stdinBytes, stdinError);
        } else {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return ready[i]; });
            outcome = std::move(outcomes[i]);
        }
        progress.Clear();
        errno = 0;
        std::string out = std::move(outcome.out);
        for (const std::vector<std::uint8_t>& data : outcome.data) {
            if (wroteData) out += separator;
            out.append(data.begin(), data.end());
            wroteData = true;
        }
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
            std::fflush(stdout) != 0) {
            // No more output can be given: the files not yet started are left.
            writeError = errno ? errno : EIO;
            next = count;
            break;
        }
        std::fputs(outcome.err.c_str(), stderr);
        someFailed |= outcome.failed;
        someEmpty |= outcome.symbols == 0;
        ++tally.files;
        tally.symbols += outcome.symbols;
        tally.empty += outcome.symbols == 0 && !outcome.failed;
        tally.errors += outcome.failed;
        progress.Show(tally, elapsed());
    }
    for (std::thread& worker : workers)
        worker.join();
    alone.reset();
    progress.Clear();
    if ((summary || (terminal && count > 1 && !quiet)) && !writeError) {
        std::fprintf(stderr, "codeone-read: %s\n",
                     TallyText(tally, count, skipped, elapsed()).c_str());
    }
    errno = 0;
    if (!writeError && std::fclose(stdout) != 0) writeError = errno ? errno : EIO;
    if (writeError) return WriteFailed(writeError);
    return someFailed ? kExitUsage : someEmpty ? 1 : 0;
}
