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
//
// This file reads each file and writes what it gave; the options are checked in
// command_line.cpp, the inputs gathered in inputs.cpp, the counts kept in progress.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <codeone/io.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "annotate.h"
#include "command_line.h"
#include "explain.h"
#include "file_buffer.h"
#include "inputs.h"
#include "json_line.h"
#include "memory_budget.h"
#include "progress.h"

namespace {

using cli::Explain;
using cli::JsonLine;
using cli::kExitUsage;
using cli::Settings;

// What one file gave: its output lines, its message for standard error, and its count.
struct Outcome {
    std::string out;
    std::string err;
    std::vector<std::vector<std::uint8_t>> data;  // --raw: each symbol's data
    std::size_t symbols = 0;
    // --merge: the Structured Append parts read, and where each was read.
    std::vector<codeone::Symbol> parts;
    std::vector<cli::PartPlace> places;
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

// --utf8: the text with valid UTF-8 characters as they are, the backslash as \\, and controls
// (C0, DEL, C1) and bytes of no character as \xHH.
std::string EscapedUtf8(std::string_view text) {
    std::string out;
    auto escape = [&out](std::uint8_t byte) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        out += hex;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            if (lead == '\\') {
                out += "\\\\";
            } else if (lead < 0x20 || lead == 0x7F) {
                escape(lead);
            } else {
                out += static_cast<char>(lead);
            }
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + i);
        const bool whole =
            length > 1 && i + length <= text.size() && codeone::detail::IsUtf8(bytes, length);
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
        if (!whole || (lead == 0xC2 && bytes[1] < 0xA0)) {
            for (std::size_t k = 0; k < (whole ? length : 1); ++k)
                escape(bytes[k]);
            i += whole ? length : 1;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// A symbol's data in text output: escaped as Escaped does, or with --utf8 its text (the
// message, converted for ECI symbols) as EscapedUtf8 gives it.
std::string DataText(const Settings& settings, const codeone::Symbol& symbol) {
    if (!settings.utf8) return Escaped(symbol.data);
    if (symbol.utf8) return EscapedUtf8(*symbol.utf8);
    return EscapedUtf8(std::string_view(reinterpret_cast<const char*>(symbol.message.data()),
                                        symbol.message.size()));
}

// "CodeOne-V", with " [I/N]" for part I of a Structured Append sequence of N.
std::string SymbolName(const codeone::Symbol& symbol) {
    std::string name = std::string("CodeOne-") + symbol.version;
    if (symbol.sequence.count > 0) {
        name += " [" + std::to_string(symbol.sequence.index) + "/" +
                std::to_string(symbol.sequence.count) + "]";
    }
    return name;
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

// The resolution a page's boxes are in: --dpi, else the image's own (0 for a read in place,
// whose boxes are in pixels).
std::pair<std::int32_t, std::int32_t> Resolution(const Settings& settings,
                                                 const codeone::io::Image* image) {
    std::int32_t xDpi = settings.read.xDpi ? settings.read.xDpi : image ? image->xDpi : 0;
    std::int32_t yDpi = settings.read.xDpi ? settings.read.yDpi : image ? image->yDpi : 0;
    return {xDpi, yDpi ? yDpi : xDpi};
}

// The picture with each symbol read outlined in red and each symbol located that did not read
// in orange, with a legend of the colours below it then.
bool Annotate(const std::string& path, const codeone::io::Image& image,
              const std::vector<codeone::Box>& read, const std::vector<cli::UnreadSymbol>& unread,
              std::string& error) {
    std::vector<codeone::io::Rgb> picture = codeone::io::render_rgb(image);
    // Boxes are in the page's pixels; the image may be a part of its page (a GIF's canvas).
    auto onImage = [&image](codeone::Box box) {
        box.left -= image.left;
        box.top -= image.top;
        return box;
    };
    for (const cli::UnreadSymbol& symbol : unread)
        cli::DrawBox(picture, image.width, image.height, onImage(symbol.box), cli::kUnreadColour);
    for (const codeone::Box& box : read)
        cli::DrawBox(picture, image.width, image.height, onImage(box), cli::kReadColour);
    std::int32_t height = image.height;
    if (!unread.empty()) cli::AppendLegend(picture, image.width, height);
    if (cli::WritePng(path, image.width, height, picture, error)) return true;
    error = path + ": " + error;
    return false;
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

// What the file's image takes beside the file's bytes, the annotated picture included; and
// the bytes of the loaded image's rows, when given somewhere to put them.
std::uint64_t ImageNeed(const Settings& settings, std::span<const std::uint8_t> bytes,
                        std::uint64_t* imageBytes = nullptr) {
    codeone::io::ImageMemory memory = codeone::io::memory_to_load(bytes, settings.load);
    if (imageBytes) *imageBytes = memory.imageBytes;
    std::uint64_t need = memory.bytes;
    if (!settings.annotateDir.empty() && memory.width > 0) {
        need += cli::MemoryToAnnotate(memory.width, memory.height);
    }
    return need;
}

// What a job keeps from one file to the next: the buffer regular files are read into, the image
// their pages are loaded into, and its reservation of the budget, which holds the two buffers'
// bytes between files as well as what the file being read takes. The buffers are let go before
// the job waits for memory.
struct Job {
    explicit Job(cli::MemoryBudget& budget) : held(budget) {}
    cli::Reservation held;
    cli::FileBuffer buffer;    // released before `held`
    codeone::io::Image image;  // the rows of the last page loaded
    // After a file: the buffers alone stay held.
    void Done() {
        if (!held.Resize(buffer.capacity() + image.bits.capacity())) LetGo();
    }
    // Before a file whose image's rows take `imageBytes`: rows kept that are larger are let go,
    // so that what the file needs (which counts its image) covers them.
    void Fit(std::uint64_t imageBytes) {
        if (image.bits.capacity() > imageBytes) image = codeone::io::Image{};
    }
    void LetGo() {
        buffer.Release();
        image = codeone::io::Image{};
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
        std::uint64_t imageBytes = 0;
        const std::uint64_t need = ImageNeed(settings, in.view(), &imageBytes);
        job.Fit(imageBytes);
        if (held.Resize(job.buffer.capacity() + need)) return true;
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
        // The job let go of its image's rows above: the image is made anew.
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
    const bool annotate = !settings.annotateDir.empty() && image;
    if (settings.explain != Explain::none || annotate) {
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
    // The boxes of the symbols read, in pixels as the candidates' are; what was located and did
    // not read.
    std::vector<codeone::Box> read;
    const auto [xDpi, yDpi] = Resolution(settings, image);
    for (const codeone::Symbol& symbol : result.symbols)
        read.push_back(cli::BoxInPixels(symbol, xDpi, yDpi));
    std::string explained;
    if (settings.explain != Explain::none && refusal.empty()) {
        explained = cli::ExplainPage(candidates, read, options.maxSymbols);
    }
    if (settings.json) {
        outcome.out += JsonLine(file, page, pages, &result, refusal,
                                settings.explain == Explain::all ? &candidates : nullptr,
                                explained.empty() ? nullptr : &explained);
    } else if (settings.raw) {
        for (const codeone::Symbol& symbol : result.symbols)
            outcome.data.push_back(symbol.data);
    } else {
        for (const codeone::Symbol& symbol : result.symbols) {
            if (settings.quiet) {
                outcome.out += DataText(settings, symbol) + "\n";
            } else {
                outcome.out +=
                    label + ": " + SymbolName(symbol) + ": " + DataText(settings, symbol) + "\n";
            }
        }
        // A refused request is not a search that found nothing.
        if (!refusal.empty()) {
            outcome.out += label + ": error: " + refusal + "\n";
        } else if (result.symbols.empty() && !settings.quiet) {
            outcome.out += label + ": no symbol\n";
        }
        if (!explained.empty()) outcome.out += label + ": explain: " + explained + "\n";
        if (settings.explain == Explain::all) {
            for (const codeone::Candidate& c : candidates)
                outcome.out += label + ": candidate " + cli::CandidateText(c) + "\n";
        }
    }
    if (settings.merge) {
        for (std::size_t k = 0; k < result.symbols.size(); ++k) {
            const codeone::Symbol& symbol = result.symbols[k];
            if (symbol.sequence.count < 2) continue;
            outcome.parts.push_back(symbol);
            outcome.places.push_back(cli::PartPlace{symbol.sequence.index, file, page, pages, k});
        }
    }
    if (annotate) {
        std::string annotateError;
        const std::string path = names.Path(settings.annotateDir, index, page, pages);
        if (!Annotate(path, *image, read, cli::UnreadSymbols(candidates, read), annotateError)) {
            outcome.failed = true;
            outcome.err += "codeone-read: cannot write " + annotateError + "\n";
        }
    }
}

// Whether the file's time (--timeout) has run out, counted from `start`; then the page it has
// come to is reported as an error, as a request the library refused is, and no more are read.
bool TimedOut(const Settings& settings, std::chrono::steady_clock::time_point start,
              const std::string& file, std::int32_t page, std::int32_t pages, Outcome& outcome) {
    if (settings.timeout <= 0) return false;
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (spent.count() <= settings.timeout) return false;
    const std::string label = PageLabel(file, page, pages);
    const std::string reason = "timed out after " + settings.timeoutText + " s";
    outcome.failed = true;
    outcome.err += "codeone-read: " + label + ": " + reason + "\n";
    if (settings.json) {
        outcome.out += JsonLine(file, page, pages, nullptr, reason);
    } else if (!settings.raw) {
        outcome.out += label + ": error: " + reason + "\n";
    }
    return true;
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
    // The time limit covers decoding the pages and reading them; it is checked before each
    // page is read, since a read cannot be interrupted.
    const auto start = std::chrono::steady_clock::now();
    // A file the library can read where it lies is not converted first; annotated pictures
    // need the loaded image, and so does --explain for boxes in other units than pixels.
    const bool boxesInPixels = settings.read.units == codeone::Units::pixels;
    if (settings.annotateDir.empty() && (settings.explain == Explain::none || boxesInPixels) &&
        codeone::io::reads_in_place(bytes)) {
        if (TimedOut(settings, start, file, 1, 1, outcome)) return outcome;
        ReportPage(settings, names, index, file, 1, 1, nullptr, bytes, in.writable(), outcome);
        return outcome;
    }
    // The pages are loaded into the job's image, in the rows of the last page it loaded.
    const bool read = codeone::io::load_pages(
        bytes, settings.load,
        [&](std::int32_t page, std::int32_t pages, const codeone::io::Image* image,
            const std::string& reason) {
            if (TimedOut(settings, start, file, page, pages, outcome)) return false;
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
        error, job.image);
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

// Standard input is read once, before the workers start; its bytes are held for the whole run,
// out of the jobs' budget. It is read in pieces that are then joined, so at most half the
// memory limit can be read.
void ReadStandardInput(std::uint64_t limit, std::vector<std::uint8_t>& bytes, std::string& error) {
    const std::uint64_t stdinLimit = std::min(codeone::io::kMaxFileBytes, limit / 2);
    bool overLimit = false;
    if (!codeone::io::read_file("-", bytes, error, stdinLimit, &overLimit) && overLimit &&
        stdinLimit < codeone::io::kMaxFileBytes) {
        error = OverReadLimit(stdinLimit, false);
    }
}

// Writes what a file gave: its output (with --raw each symbol's data, then the separator) on
// standard output, then its messages on standard error. Returns 0, or the error of standard
// output, when the messages are not written.
int Write(Outcome& outcome, const std::string& separator) {
    errno = 0;
    std::string out = std::move(outcome.out);
    for (const std::vector<std::uint8_t>& data : outcome.data) {
        out.append(data.begin(), data.end());
        out += separator;
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        return errno ? errno : EIO;
    }
    std::fputs(outcome.err.c_str(), stderr);
    return 0;
}

// --merge: the Structured Append parts read so far in the run, in input order, that belong to
// no sequence reported yet.
struct MergePool {
    std::vector<codeone::Symbol> symbols;
    std::vector<cli::PartPlace> places;
};

// The text line of a merged sequence: after the label of the page of its last part, the parts'
// indexes and count, then the joined data, or for an incomplete sequence (labelled by its
// first part) the parts missing.
std::string MergedText(const Settings& settings, const codeone::Message& message,
                       const std::vector<cli::PartPlace>& places) {
    auto label = [](const cli::PartPlace& place) {
        return PageLabel(place.file, place.page, place.pages);
    };
    auto list = [](const std::vector<int>& indexes) {
        std::string text;
        for (int index : indexes)
            text += (text.empty() ? "" : ",") + std::to_string(index);
        return text;
    };
    const std::string count = std::to_string(message.count);
    if (message.complete()) {
        const std::string data = DataText(settings, message.symbol);
        if (settings.quiet) return data + "\n";
        return label(places.back()) + ": CodeOne [1-" + count + "/" + count + "]: " + data + "\n";
    }
    std::vector<int> found;
    for (const cli::PartPlace& place : places)
        found.push_back(place.index);
    return label(places.front()) + ": CodeOne [" + list(found) + "/" + count +
           "]: incomplete, missing " + list(message.missing) + "\n";
}

// The lines of the sequences of the pool that are complete, or at the end of the run of all of
// them; their parts leave the pool. Incomplete sequences go to standard error with --quiet.
void TakeMerged(const Settings& settings, MergePool& pool, bool atEnd, std::string& out,
                std::string& err) {
    std::vector<codeone::Message> messages = codeone::mergeSequences(pool.symbols);
    std::vector<bool> taken(pool.symbols.size(), false);
    for (const codeone::Message& message : messages) {
        if (!message.complete() && !atEnd) continue;
        // The parts in the order of their indexes, and the place of the last one read last.
        std::vector<cli::PartPlace> places;
        std::size_t last = 0;
        for (std::size_t part : message.parts) {
            places.push_back(pool.places[part]);
            taken[part] = true;
            last = std::max(last, part);
        }
        if (settings.json) {
            out += cli::MergedLine(message, places);
            continue;
        }
        std::vector<cli::PartPlace> ordered = places;
        if (message.complete()) ordered.push_back(pool.places[last]);
        const std::string line = MergedText(settings, message, ordered);
        (!message.complete() && settings.quiet ? err : out) += line;
    }
    MergePool kept;
    for (std::size_t i = 0; i < pool.symbols.size(); ++i) {
        if (taken[i]) continue;
        kept.symbols.push_back(std::move(pool.symbols[i]));
        kept.places.push_back(std::move(pool.places[i]));
    }
    pool = std::move(kept);
}

// Writes merged lines on standard output (and messages on standard error); 0 or the error of
// standard output.
int WriteMerged(const std::string& out, const std::string& err) {
    errno = 0;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        return errno ? errno : EIO;
    }
    std::fputs(err.c_str(), stderr);
    return 0;
}

// Reads the inputs, in parallel as --jobs says, and writes what each gave in their order;
// returns the exit status.
int Run(cli::Arguments& arguments, const cli::Inputs& inputs) {
    Settings& settings = arguments.settings;
    const std::vector<std::string>& files = inputs.files;
    const std::uint64_t limit = settings.memoryLimit;
    const std::size_t skipped = inputs.skipped;
    const int jobs = arguments.jobs;
    const bool quiet = settings.quiet;
    const std::string& separator = arguments.separator;
    AnnotationNames names;
    for (const std::string& file : files)
        names.Add(file);

    std::vector<std::uint8_t> stdinBytes;
    std::string stdinError;
    if (std::find(files.begin(), files.end(), "-") != files.end()) {
        ReadStandardInput(limit, stdinBytes, stdinError);
    }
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
    cli::Tally tally;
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
    cli::Progress progress(count > 1 && !quiet && terminal, count, skipped);
    bool someFailed = !inputs.walkErrors.empty(), someEmpty = !inputs.emptyDirs.empty();
    int writeError = 0;
    MergePool pool;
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
        std::string mergedOut, mergedErr;
        if (settings.merge) {
            for (std::size_t k = 0; k < outcome.parts.size(); ++k) {
                pool.symbols.push_back(std::move(outcome.parts[k]));
                pool.places.push_back(std::move(outcome.places[k]));
            }
            TakeMerged(settings, pool, i + 1 == count, mergedOut, mergedErr);
        }
        if ((writeError = Write(outcome, separator)) != 0 ||
            (writeError = WriteMerged(mergedOut, mergedErr)) != 0) {
            // No more output can be given: the files not yet started are left.
            next = count;
            break;
        }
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
    if ((arguments.summary || (terminal && count > 1 && !quiet)) && !writeError) {
        std::fprintf(stderr, "codeone-read: %s\n",
                     cli::TallyText(tally, count, skipped, elapsed()).c_str());
    }
    errno = 0;
    if (!writeError && std::fclose(stdout) != 0) writeError = errno ? errno : EIO;
    if (writeError) return cli::WriteFailed(writeError);
    return someFailed ? kExitUsage : someEmpty ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    cli::Arguments arguments;
    if (const std::optional<int> status = cli::ParseArguments(argc, argv, arguments)) {
        return *status;
    }
    cli::Inputs inputs;
    std::string usage;
    if (!cli::GatherInputs(arguments, inputs, usage)) return cli::UsageError(usage);
    for (const std::string& message : inputs.walkErrors)
        std::fprintf(stderr, "codeone-read: %s\n", message.c_str());
    for (const std::string& message : inputs.emptyDirs)
        std::fprintf(stderr, "codeone-read: %s\n", message.c_str());
    return Run(arguments, inputs);
}
