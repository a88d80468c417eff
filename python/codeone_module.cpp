// _codeone: the extension under the Python package codeone. It turns arrays, file bytes and
// paths into reads of the library and hands back each symbol as a tuple, which the package
// wraps; argument checking with messages for users is the package's, this side only refuses
// what it cannot take. The GIL is released from the first pixel touched to the last: loading
// a file, converting an array and the read itself run while other threads run Python. A file
// may have a time limit, looked at between its pages, and its reads' candidates kept for the
// JSON lines of --explain.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <codeone/io.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "explain.h"
#include "json_line.h"

namespace py = pybind11;

namespace {

py::bytes Bytes(const std::vector<std::uint8_t>& bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A symbol as the package takes it: version, version index, data, text, margin, header, box,
// units, corners, angle, pass bits, page, then what its data mean: sequence (index, count) or
// None, ECI designators [(number, position)], message, GS1 flag, human-readable form or None.
py::tuple SymbolTuple(const codeone::Symbol& symbol, std::int32_t page) {
    const auto& c = symbol.corners;
    py::tuple corners =
        py::make_tuple(py::make_tuple(c[0].x, c[0].y), py::make_tuple(c[1].x, c[1].y),
                       py::make_tuple(c[2].x, c[2].y), py::make_tuple(c[3].x, c[3].y));
    const std::string text = cli::SymbolText(symbol);
    py::object sequence = py::none();
    if (symbol.sequence.count > 0)
        sequence = py::make_tuple(symbol.sequence.index, symbol.sequence.count);
    py::list eci;
    for (const codeone::Eci& designator : symbol.eci)
        eci.append(py::make_tuple(designator.number, designator.position));
    py::object hri = py::none();
    if (!symbol.hri.empty()) hri = py::str(symbol.hri);
    return py::make_tuple(
        std::string(1, symbol.version), symbol.versionIndex, Bytes(symbol.data),
        py::str(text.data(), text.size()), symbol.margin, symbol.header,
        py::make_tuple(symbol.box.left, symbol.box.top, symbol.box.width, symbol.box.height),
        static_cast<int>(symbol.units), corners, symbol.angle, symbol.pass, page, sequence, eci,
        Bytes(symbol.message), symbol.gs1, hri);
}

// One page's read, or the reason the page could not be loaded; with the candidates of its
// read when they were asked for.
struct PageResult {
    std::int32_t page = 1, pages = 1;
    bool loaded = false;
    std::string error;
    codeone::Result result;
    std::vector<codeone::Candidate> candidates;
    std::int32_t xDpi = 0, yDpi = 0;  // the resolution its boxes are in (0: pixels)
};

// What --explain adds to a JSON line: nothing, the page's line, or it and every candidate.
enum class Explain { none = 0, summary = 1, all = 2 };

// What a file's read may take beside the options: a time limit, checked before each page's
// read (a read itself cannot be cut short), and whether the candidates of each read are kept.
struct FileLimits {
    std::optional<double> timeout;  // seconds
    Explain explain = Explain::none;
};

using Clock = std::chrono::steady_clock;

// The error of a file or page whose read would start after the time limit.
std::string TimedOut(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "timed out after %g s", seconds);
    return text;
}

// Passes the time limit from `start` (one clock for the whole file: its bytes, its pages'
// loads and reads).
class Deadline {
public:
    Deadline(Clock::time_point start, std::optional<double> seconds) : seconds_(seconds) {
        // Limits beyond about 30 years are taken as none, so that the sum cannot overflow.
        if (seconds && *seconds < 1e9) {
            end_ = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(*seconds));
        } else {
            seconds_.reset();
        }
    }
    bool Passed() const { return seconds_ && Clock::now() >= end_; }
    std::string Error() const { return TimedOut(*seconds_); }

private:
    std::optional<double> seconds_;
    Clock::time_point end_{};
};

// What reading a file gave: every page's result, or the reason the file could not be loaded.
struct FileResult {
    bool loaded = false;
    std::string error;
    std::vector<PageResult> pages;
};

// Reads every page of an image file held in memory, loaded as codeone-read loads it: a file
// the library reads where it lies is not converted first; others go through load_pages, PDF
// pages rendered at the read's resolution when it has one. A page whose read would start after
// the deadline is not read: it gets the time-out as its error, and the pages after it are not
// loaded.
void ReadPages(std::span<const std::uint8_t> file, const codeone::Options& options,
               const FileLimits& limits, const Deadline& deadline, FileResult& out) {
    std::vector<codeone::Candidate> candidates;
    codeone::Options traced = options;
    if (limits.explain != Explain::none) {
        traced.onCandidate = [&candidates](const codeone::Candidate& c) {
            candidates.push_back(c);
        };
    }
    auto add = [&](std::int32_t page, std::int32_t pages, codeone::Result result,
                   const codeone::io::Image* image) {
        PageResult entry{page, pages, true, {}, {}, std::move(candidates)};
        // As codeone-read: the options' resolution, else the image's (a read in place: pixels).
        entry.xDpi = options.xDpi ? options.xDpi : image ? image->xDpi : 0;
        entry.yDpi = options.xDpi ? options.yDpi : image ? image->yDpi : 0;
        if (entry.yDpi == 0) entry.yDpi = entry.xDpi;
        candidates.clear();
        if (result.status == codeone::kNotLoaded) {
            entry.loaded = false;
            entry.error = result.error;
            entry.candidates.clear();
        } else {
            entry.result = std::move(result);
        }
        out.pages.push_back(std::move(entry));
    };
    if (codeone::io::reads_in_place(file)) {
        if (deadline.Passed()) {
            out.error = deadline.Error();
            return;
        }
        codeone::Result result = codeone::read(file, traced);
        if (result.status == codeone::kNotLoaded) {
            out.error = result.error;
            return;
        }
        out.loaded = true;
        add(1, 1, std::move(result), nullptr);
        return;
    }
    codeone::io::LoadOptions load;
    if (options.xDpi) {
        load.renderXDpi = options.xDpi;
        load.renderYDpi = options.yDpi;
    }
    out.loaded = codeone::io::load_pages(
        file, load,
        [&](std::int32_t page, std::int32_t pages, const codeone::io::Image* image,
            const std::string& reason) {
            if (deadline.Passed()) {
                out.pages.push_back(PageResult{page, pages, false, deadline.Error(), {}, {}});
                return false;
            }
            if (image) {
                add(page, pages, codeone::read(*image, traced), image);
            } else {
                out.pages.push_back(PageResult{page, pages, false, reason, {}, {}});
            }
            return true;
        },
        out.error);
    if (!out.loaded) out.pages.clear();
    // A single image that could not be loaded (or timed out before its read) is a file that
    // could not be: its reason without a page, as codeone-read gives it.
    if (out.loaded && out.pages.size() == 1 && out.pages[0].pages == 1 && !out.pages[0].loaded) {
        out.loaded = false;
        out.error = out.pages[0].error;
        out.pages.clear();
    }
}

// A path that io::read_file takes for the file itself ("-" would be standard input).
std::string FilePath(const std::string& path) {
    return path == "-" ? "./-" : path;
}

// The file's bytes and its pages' reads, refused with codeone-read's reasons: the system's
// for a path that cannot be looked at, its own for a directory. The time limit runs from here.
void ReadPath(const std::string& path, const codeone::Options& options, const FileLimits& limits,
              FileResult& out) {
    const Deadline deadline(Clock::now(), limits.timeout);
    const std::string name = FilePath(path);
    struct stat status;
    if (::stat(name.c_str(), &status) != 0) {
        out.error = std::strerror(errno);
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        out.error = "is a directory (-r reads the files in it)";
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (!codeone::io::read_file(name, bytes, out.error)) return;
    ReadPages(bytes, options, limits, deadline, out);
}

// Status of the read as a whole: the first page's refusal (any status but 0 and 48), else 0
// when some page gave a symbol, else 48.
std::int32_t FileStatus(const FileResult& file) {
    bool found = false;
    for (const PageResult& page : file.pages) {
        if (!page.loaded) continue;
        const std::int32_t status = page.result.status;
        if (status != CODEONE_STATUS_OK && status != CODEONE_STATUS_NOT_FOUND) return status;
        found |= status == CODEONE_STATUS_OK;
    }
    return found ? CODEONE_STATUS_OK : CODEONE_STATUS_NOT_FOUND;
}

// The reason for the first page that could not be loaded, "page N: REASON"; empty when every
// page was.
std::string PageError(const FileResult& file) {
    for (const PageResult& page : file.pages) {
        if (!page.loaded) return "page " + std::to_string(page.page) + ": " + page.error;
    }
    return {};
}

py::list SymbolList(const FileResult& file) {
    py::list symbols;
    for (const PageResult& page : file.pages) {
        if (!page.loaded) continue;
        for (const codeone::Symbol& symbol : page.result.symbols)
            symbols.append(SymbolTuple(symbol, page.page));
    }
    return symbols;
}

// (status, error, symbols): status None and the reason when the file could not be loaded;
// the reason for its first page that could not be, else None, beside the others' status and
// symbols.
py::tuple Outcome(const FileResult& file) {
    if (!file.loaded) return py::make_tuple(py::none(), file.error, py::list());
    const std::string pageError = PageError(file);
    py::object error = pageError.empty() ? py::object(py::none()) : py::object(py::str(pageError));
    return py::make_tuple(FileStatus(file), error, SymbolList(file));
}

codeone::Options MakeOptions(std::int32_t maxSymbols,
                             std::optional<std::vector<std::int32_t>> region, int units,
                             std::int32_t xDpi, std::int32_t yDpi, std::uint32_t passes,
                             std::optional<std::uint32_t> dark, std::optional<std::uint32_t> light,
                             bool invert) {
    codeone::Options options;
    options.maxSymbols = maxSymbols;
    if (region) {
        if (region->size() != 4)
            throw py::value_error("region: four values left, top, width, height");
        options.region = codeone::Region{(*region)[0], (*region)[1], (*region)[2], (*region)[3]};
    }
    if (units < 0 || units > 2) throw py::value_error("units: 0, 1 or 2");
    options.units = static_cast<codeone::Units>(units);
    options.xDpi = xDpi;
    options.yDpi = yDpi;
    options.passes = passes;
    options.dark = dark;
    options.light = light;
    options.invert = invert;
    return options;
}

// The 40-byte header and 256-entry palette of an 8-bit top-down DIB: grey levels, or for
// boolean pixels black for 0 and white for every other value.
std::vector<std::uint8_t> DibHeader(std::int32_t width, std::int32_t height, bool boolean) {
    std::vector<std::uint8_t> info(40 + 256 * 4, 0);
    auto put = [&info](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            info[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<std::uint32_t>(width), 4);
    put(8, static_cast<std::uint32_t>(-height), 4);
    put(12, 1, 2);
    put(14, 8, 2);
    for (int level = 0; level < 256; ++level) {
        const auto value = static_cast<std::uint8_t>(boolean ? (level ? 255 : 0) : level);
        std::memset(&info[40 + 4 * level], value, 3);
    }
    return info;
}

constexpr std::int64_t kMaxSide = 30000;

std::int64_t Aligned4(std::int64_t bytes) {
    return (bytes + 3) & ~std::int64_t{3};
}

// Reads an array of bytes: H x W grey levels or booleans (format "B" or "?"), H x W x 3 red,
// green and blue or H x W x 4 with alpha. Grey and boolean arrays whose rows are a DIB's
// (one byte per pixel, rows 4-byte aligned apart) are read where they lie; others are copied
// into that form, colour into blue, green, red rows, alpha laid over white.
py::tuple ReadArray(const py::buffer& array, const codeone::Options& options, std::int32_t xDpi,
                    std::int32_t yDpi) {
    py::buffer_info view = array.request();
    const bool boolean = view.format == "?";
    if (view.itemsize != 1 || (!boolean && view.format != "B")) {
        throw py::type_error("expected an array of uint8 or bool, got format '" + view.format +
                             "'");
    }
    if (view.ndim != 2 && view.ndim != 3) throw py::value_error("expected 2 or 3 dimensions");
    const std::int64_t height = view.shape[0], width = view.shape[1];
    const std::int64_t channels = view.ndim == 3 ? view.shape[2] : 1;
    if (channels != 1 && channels != 3 && channels != 4) {
        throw py::value_error("expected 1, 3 or 4 channels");
    }
    if (boolean && channels != 1) throw py::value_error("a bool array has 2 dimensions");
    if (width <= 0 || height <= 0) throw py::value_error("empty image");
    if (width > kMaxSide || height > kMaxSide) {
        throw py::value_error("image of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels is too large (at most 30000 on a side)");
    }
    const auto* base = static_cast<const std::uint8_t*>(view.ptr);
    const std::int64_t rowStep = view.strides[0], columnStep = view.strides[1];
    const std::int64_t channelStep = view.ndim == 3 ? view.strides[2] : 0;

    codeone::Result result;
    {
        py::gil_scoped_release release;
        std::vector<std::uint8_t> copy;
        if (channels == 1) {
            const std::vector<std::uint8_t> info = DibHeader(
                static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), boolean);
            const std::int64_t stride = Aligned4(width);
            const void* bits = base;
            if (columnStep != 1 || rowStep != stride) {
                copy.assign(static_cast<std::size_t>(stride * height), 0);
                for (std::int64_t y = 0; y < height; ++y) {
                    const std::uint8_t* from = base + y * rowStep;
                    std::uint8_t* to = copy.data() + y * stride;
                    if (columnStep == 1) {
                        std::memcpy(to, from, static_cast<std::size_t>(width));
                    } else {
                        for (std::int64_t x = 0; x < width; ++x)
                            to[x] = from[x * columnStep];
                    }
                }
                bits = copy.data();
            }
            result = codeone::read(codeone::Dib{info.data(), bits, xDpi, yDpi}, options);
        } else {
            const std::int64_t stride = Aligned4(3 * width);
            copy.assign(static_cast<std::size_t>(stride * height), 0);
            for (std::int64_t y = 0; y < height; ++y) {
                const std::uint8_t* row = base + y * rowStep;
                std::uint8_t* to = copy.data() + y * stride;
                for (std::int64_t x = 0; x < width; ++x, to += 3) {
                    const std::uint8_t* pixel = row + x * columnStep;
                    std::uint32_t r = pixel[0], g = pixel[channelStep], b = pixel[2 * channelStep];
                    if (channels == 4) {
                        // Laid over white: c * a + 255 * (255 - a), in 255ths, rounded.
                        const std::uint32_t a = pixel[3 * channelStep];
                        r = (r * a + 255 * (255 - a) + 127) / 255;
                        g = (g * a + 255 * (255 - a) + 127) / 255;
                        b = (b * a + 255 * (255 - a) + 127) / 255;
                    }
                    to[0] = static_cast<std::uint8_t>(b);
                    to[1] = static_cast<std::uint8_t>(g);
                    to[2] = static_cast<std::uint8_t>(r);
                }
            }
            codeone::RawImage raw;
            raw.width = static_cast<std::int32_t>(width);
            raw.height = static_cast<std::int32_t>(height);
            raw.bytesPerRow = static_cast<std::int32_t>(stride);
            raw.bitsPerPixel = 24;
            raw.bits = copy.data();
            raw.xDpi = xDpi;
            raw.yDpi = yDpi;
            result = codeone::read(raw, options);
        }
    }
    FileResult file;
    file.loaded = true;
    file.pages.push_back(PageResult{1, 1, true, {}, std::move(result), {}});
    return Outcome(file);
}

py::tuple ReadBytes(const py::buffer& data, const codeone::Options& options,
                    std::optional<double> timeout) {
    py::buffer_info view = data.request();
    if (view.ndim != 1 || view.itemsize != 1 || (view.shape[0] > 1 && view.strides[0] != 1)) {
        throw py::type_error("expected contiguous bytes");
    }
    FileResult file;
    {
        py::gil_scoped_release release;
        const FileLimits limits{timeout, Explain::none};
        ReadPages(
            {static_cast<const std::uint8_t*>(view.ptr), static_cast<std::size_t>(view.shape[0])},
            options, limits, Deadline(Clock::now(), timeout), file);
    }
    return Outcome(file);
}

py::tuple ReadPathOutcome(const std::string& path, const codeone::Options& options,
                          std::optional<double> timeout) {
    FileResult file;
    {
        py::gil_scoped_release release;
        ReadPath(path, options, FileLimits{timeout, Explain::none}, file);
    }
    return Outcome(file);
}

// The lines codeone-read --json writes for the file at `path` named `name` (the path as the
// user gave it), one per page of a file of several (with the same loading, the same read and
// the same writer; with `explain`, every read's candidates as --explain adds them), with its
// outcome: (lines, status, error, symbols).
py::tuple ReadFileJson(const std::string& path, const std::string& name,
                       const codeone::Options& options, std::optional<double> timeout,
                       int explain) {
    FileResult file;
    std::string lines;
    const Explain level = explain >= 2   ? Explain::all
                          : explain == 1 ? Explain::summary
                                         : Explain::none;
    {
        py::gil_scoped_release release;
        try {
            ReadPath(path, options, FileLimits{timeout, level}, file);
            if (!file.loaded) lines = cli::JsonLine(name, 1, 1, nullptr, file.error);
            for (const PageResult& page : file.pages) {
                if (!page.loaded) {
                    lines += cli::JsonLine(name, page.page, page.pages, nullptr, page.error);
                    continue;
                }
                const std::string refusal = cli::Refusal(page.result.status);
                std::vector<codeone::Box> read;
                for (const codeone::Symbol& symbol : page.result.symbols)
                    read.push_back(cli::BoxInPixels(symbol, page.xDpi, page.yDpi));
                std::string explained;
                if (level != Explain::none && refusal.empty())
                    explained = cli::ExplainPage(page.candidates, read, options.maxSymbols);
                lines += cli::JsonLine(name, page.page, page.pages, &page.result, refusal,
                                       level == Explain::all ? &page.candidates : nullptr,
                                       explained.empty() ? nullptr : &explained);
            }
        } catch (const std::exception& e) {
            // As codeone-read: the file's one line with the reason, whatever pages came before.
            file = FileResult{};
            file.error = e.what();
            lines = cli::JsonLine(name, 1, 1, nullptr, file.error);
        }
    }
    py::tuple outcome = Outcome(file);
    return py::make_tuple(lines, outcome[0], outcome[1], outcome[2]);
}

std::string StatusMessage(std::int32_t status) {
    switch (status) {
        case CODEONE_STATUS_NO_RESOLUTION:
            return "the image has no resolution for units 'in100' or 'mm' (give dpi=)";
        case CODEONE_STATUS_BAD_REGION_LEFT:
            return "the region's left edge is outside the image";
        case CODEONE_STATUS_BAD_REGION_TOP:
            return "the region's top edge is outside the image";
        case CODEONE_STATUS_MEMORY:
            return "out of memory";
        default:
            return "the library refused the image";
    }
}

}  // namespace

// The sequences of symbols given as (data, message, [(number, position)], index, count, gs1),
// merged as codeone::mergeSequences merges them: for each message its count, the indexes of
// its symbols, the indexes of its parts missing, and when complete the joined data, message,
// designators, text and human-readable form (None when incomplete).
py::list MergeSequences(const std::vector<py::tuple>& given) {
    std::vector<codeone::Symbol> symbols;
    for (const py::tuple& fields : given) {
        codeone::Symbol symbol;
        const std::string data = fields[0].cast<std::string>();
        const std::string message = fields[1].cast<std::string>();
        symbol.data.assign(data.begin(), data.end());
        symbol.message.assign(message.begin(), message.end());
        for (const auto& eci : fields[2].cast<std::vector<std::pair<int, int>>>())
            symbol.eci.push_back(codeone::Eci{eci.first, eci.second});
        symbol.sequence = codeone::Sequence{fields[3].cast<int>(), fields[4].cast<int>()};
        symbol.gs1 = fields[5].cast<bool>();
        if (!symbol.eci.empty()) symbol.utf8 = codeone::eciText(symbol.message, symbol.eci);
        symbols.push_back(std::move(symbol));
    }
    py::list out;
    for (const codeone::Message& message : codeone::mergeSequences(symbols)) {
        py::object joined = py::none();
        if (message.complete()) {
            const codeone::Symbol& symbol = message.symbol;
            py::list eci;
            for (const codeone::Eci& designator : symbol.eci)
                eci.append(py::make_tuple(designator.number, designator.position));
            const std::string text = cli::SymbolText(symbol);
            joined = py::make_tuple(
                Bytes(symbol.data), Bytes(symbol.message), eci, py::str(text.data(), text.size()),
                symbol.hri.empty() ? py::object(py::none()) : py::object(py::str(symbol.hri)));
        }
        out.append(py::make_tuple(message.count, py::cast(message.parts), py::cast(message.missing),
                                  joined));
    }
    return out;
}

PYBIND11_MODULE(_codeone, m) {
    m.doc() = "The Code One reader's extension; use the package codeone.";
    py::class_<codeone::Options>(m, "Options", "Options of a read, made by codeone's functions.")
        .def(py::init(&MakeOptions), py::arg("max_symbols"), py::arg("region"), py::arg("units"),
             py::arg("xdpi"), py::arg("ydpi"), py::arg("passes"), py::arg("dark"), py::arg("light"),
             py::arg("invert"));
    m.def("read_array", &ReadArray, py::arg("array"), py::arg("options"), py::arg("xdpi"),
          py::arg("ydpi"), "(status, error, symbols) of an array of bytes.");
    m.def("read_bytes", &ReadBytes, py::arg("data"), py::arg("options"), py::arg("timeout"),
          "(status, error, symbols) of an image file's bytes; timeout in seconds or None.");
    m.def("read_path", &ReadPathOutcome, py::arg("path"), py::arg("options"), py::arg("timeout"),
          "(status, error, symbols) of the image file at path; timeout in seconds or None.");
    m.def("read_file_json", &ReadFileJson, py::arg("path"), py::arg("name"), py::arg("options"),
          py::arg("timeout"), py::arg("explain"),
          "(lines, status, error, symbols): the lines codeone-read --json (--explain) writes "
          "for the file at path, named name.");
    m.def(
        "format_of",
        [](const py::bytes& head) {
            const std::string bytes = head;
            const char* format = codeone::io::format_of(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            return format ? py::object(py::str(format)) : py::object(py::none());
        },
        py::arg("head"), "The format a file's first bytes name, or None (as codeone-read -r).");
    m.def("status_message", &StatusMessage, py::arg("status"));
    m.def("merge_sequences", &MergeSequences, py::arg("symbols"));
    py::dict passes;
    for (const auto& [name, bit] : cli::kPassNames)
        passes[name] = bit;
    m.attr("PASSES") = passes;
    m.attr("ALL_PASSES") = codeone::pass::all;
    m.attr("EVERY_SYMBOL") = codeone::kEverySymbol;
    const std::uint32_t version = TeqCodeOneReadGetVersion();
    m.attr("LIBRARY_VERSION") =
        std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFFu);
    // The package's version, as codeone-read --version, CMake and pkg-config give it.
    m.attr("PACKAGE_VERSION") = CODEONE_PACKAGE_VERSION;
}
