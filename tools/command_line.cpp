// The command line of codeone-read: its options, checked and turned into the settings of a run.
#include "command_line.h"

#include <sched.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "json_line.h"

namespace cli {

namespace {

// Splits "a,b,..." into exactly `least` to `most` integers within [low, high].
bool ParseList(const std::string& text, std::size_t least, std::size_t most, long long low,
               long long high, std::vector<std::int32_t>& values) {
    // Settle passes the same vector for --region and then --dpi, so it is emptied first. "300,600"
    // is cut at index 3: the first turn stores 300 and moves `at` to 4, the second finds no comma,
    // stores 600 and ends the loop. On a false return the vector may hold the numbers read so far.
    values.clear();
    std::size_t at = 0;
    while (true) {
        std::size_t comma = text.find(',', at);
        std::string part =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // These tests keep std::stoll from throwing: the part has at least one digit, and ten
        // digits at most reach 9999999999, which fits a long long. They also refuse signs and
        // spaces, so "-5" and "1, 2" fail here and not at the range test.
        if (part.empty() || part.size() > 10 ||
            part.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        long long value = std::stoll(part);
        // The cast below loses nothing as long as `high` fits 32 bits, as it does for both calls
        // in Settle.
        if (value < low || value > high) return false;
        values.push_back(static_cast<std::int32_t>(value));
        if (comma == std::string::npos) break;
        // After a trailing comma `at` equals the text's size, where substr still gives an empty
        // string, so "5," fails the empty test on the next turn, as "1,,2" does.
        at = comma + 1;
    }
    return values.size() >= least && values.size() <= most;
}

// Takes six hex digits in either case, with no # or 0x before them, so std::stoul cannot throw and
// the result is at most 0xFFFFFF. "FF8000" gives 0xFF8000, the first pair in the highest of the
// three bytes. On failure `colour` is left as it was.
bool ParseColour(const std::string& text, std::uint32_t& colour) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    colour = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

// The status of a run that wrote its help or version, unless that output failed.
int ChecksOutput(int status) {
    // The help text may still be in a buffer, so a full disk or closed pipe may show only when it
    // is flushed. std::cout goes first, since it can pass its bytes on to stdout's buffer, which
    // fflush then empties. Callers set errno to 0 before writing, so a non-zero value belongs to
    // this output; a stream that failed without setting it is reported as EIO.
    std::cout.flush();
    if (!std::cout) return WriteFailed(errno ? errno : EIO);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return WriteFailed(errno ? errno : EIO);
    return status;
}

// --raw-separator: the text with \n, \r, \t, \0, \\ and \xHH read as the bytes they name.
bool ParseSeparator(const std::string& text, std::string& bytes) {
    // The caller's string already holds the default newline. Clearing it lets an empty
    // --raw-separator mean no separator at all.
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // Steps from the backslash to the character that selects the escape. A backslash that ends
        // the text has none and is refused.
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
                // Appended as a single char, so the zero byte is stored and counted in the
                // string's size. Appended as a C string it would add nothing.
                bytes += '\0';
                break;
            case '\\':
                bytes += '\\';
                break;
            case 'x': {
                // `i` is at the x, so both digits must lie at i + 1 and i + 2. For \x41 alone, i
                // is 1 and the size 4: 3 is below 4 and it passes, while \x4 has size 3 and is
                // refused.
                if (i + 2 >= text.size()) return false;
                const std::string hex = text.substr(i + 1, 2);
                // std::stoi alone would accept a sign or a leading space, and would stop quietly
                // at the 4 of "4g".
                if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                    return false;
                }
                bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
                // Skips the two digits; the loop's own step then passes the last of them.
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// The cores this process may run on: those of its affinity mask (taskset, cgroup cpusets), else
// every core the system has.
unsigned UsableCores() {
    // The mask's size is not known beforehand, so room for 1024 CPUs is tried first and doubled
    // while the kernel says it is too small, up to 1048576. Any other failure, or no memory for
    // the set, leaves the loop for the system's core count.
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const int got = sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
        if (errno != EINVAL) break;  // EINVAL: the kernel's mask is larger
    }
    // hardware_concurrency may return 0 when it cannot tell, and the result becomes the default
    // number of jobs, which must be at least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// The options as the command line gives them, before they are checked.
struct Given {
    // The parser writes into these fields by reference. For most of the strings, empty means that
    // the option was not given, and Settle then skips it.
    int maxSymbols = 1;
    std::string region, units = "px", dpi, dark, light, annotate, memoryLimit;
    std::string rawSeparator, timeout, explain, passes = "all";
    bool invert = false, json = false, quiet = false, raw = false, fast = false;
    bool utf8 = false, merge = false;
    // Kept so that Settle can ask whether the option was given: its text cannot tell, because an
    // empty separator is a valid choice.
    CLI::Option* separatorOption = nullptr;
};

// The options, their help and the help's footer; `cores` is the default of --jobs.
void AddOptions(CLI::App& app, Given& given, Arguments& arguments, unsigned cores) {
    // The version is the package's, as CMake, pkg-config and the shared libraries' file names
    // give it (the library's interface number, TeqCodeOneReadGetVersion, is its own).
    app.add_option("FILE", arguments.files,
                   "image files or, with -r, directories; - reads standard input");
    app.add_option("--files-from", arguments.filesFrom,
                   "read the paths of the files from this file, one a line (- for standard "
                   "input)");
    app.add_flag("-r,--recursive", arguments.recursive,
                 "read the image files in directories and their subdirectories (by content; a "
                 "file named as an image that holds none is an error, other files that are not "
                 "images are skipped and counted)");
    app.add_option("--max", given.maxSymbols,
                   "symbols per image, 0 for all that are found (default 1)")
        ->check(CLI::Range(0, 0x7FFFFFFF));
    app.add_option("--region", given.region,
                   "search region L,T,W,H in --units (W or H 0: to the edge)");
    app.add_option("--units", given.units, "units of --region and of the boxes: px, in100 or mm")
        ->check(CLI::IsMember({"px", "in100", "mm"}));
    app.add_option("--dpi", given.dpi,
                   "resolution X[,Y] in dots per inch, instead of the file's; PDF pages are "
                   "rendered at it (default 300)");
    app.add_option("--dark", given.dark, "dark reference colour RRGGBB");
    app.add_option("--light", given.light, "light reference colour RRGGBB");
    app.add_flag("--invert", given.invert, "read light symbols on a dark ground");
    app.add_flag("--json", given.json, "one JSON object per file (per page of a file of several)");
    app.add_flag("--raw", given.raw,
                 "write each symbol's data bytes unchanged, each followed by a newline (or by "
                 "--raw-separator)");
    given.separatorOption = app.add_option(
        "--raw-separator", given.rawSeparator,
        "with --raw, written after each symbol's data instead of a newline; '' for nothing "
        "(\\n, \\r, \\t, \\0, \\\\ and \\xHH are read as the bytes they name)");
    // Added before --passes, whose excludes() needs this pointer. Giving both options is then a
    // parse error, so Settle never has to choose between them.
    auto* fastFlag =
        app.add_flag("--fast", given.fast, "read with the plain scan only (no passes)");
    app.add_option("--passes", given.passes,
                   "passes after the plain scan, comma-separated: inverted, threshold, rotated, "
                   "enlarged, perspective, all or none (default all)")
        ->excludes(fastFlag);
    // The default in the help is only text; ParseArguments puts the same number in arguments.jobs
    // before parsing.
    app.add_option("--jobs", arguments.jobs,
                   "files read in parallel (default " + std::to_string(cores) +
                       ": the cores this process may run on)")
        ->check(CLI::Range(1, 1024));
    app.add_option("--timeout", given.timeout,
                   "seconds a file may take (from when its bytes are read): checked before each "
                   "page is read, a page whose read has begun is read to its end, the pages left "
                   "are not read and the file is an error: FILE[N]: error: timed out after "
                   "SECONDS s (default: no limit)");
    app.add_option("--memory-limit", given.memoryLimit,
                   "memory the jobs may hold together: bytes, or a number with K, M, G or T "
                   "(default: half the physical memory)");
    app.add_option("--annotate", given.annotate,
                   "write DIR/NAME.png with each symbol read outlined in red, each symbol located "
                   "that did not read in orange (then with a legend below the image)");
    app.add_flag("--quiet", given.quiet, "print only the data");
    app.add_flag("--utf8", given.utf8,
                 "print the text as UTF-8 (the message of ECI symbols converted): valid UTF-8 as "
                 "it is, only controls and bytes of no character as \\xHH");
    app.add_flag("--merge", given.merge,
                 "join the parts of each Structured Append sequence read in the run (in one "
                 "image or across files, in input order): FILE: CodeOne [1-N/N]: DATA after the "
                 "file that completes it; sequences left incomplete are reported at the end, "
                 "FILE: CodeOne [I,J/N]: incomplete, missing K; with --json a line "
                 "{\"merged\": ...} each");
    app.add_flag("--summary", arguments.summary,
                 "print the counts of the run on standard error at the end (always done on a "
                 "terminal)");
    // A flag bound to a string receives "true" when it stands alone and the text after =
    // otherwise. Settle tells the two forms apart by that.
    app.add_flag("--explain", given.explain,
                 "also print one line a page on what was found and why it did not read "
                 "(FILE: explain: ...); --explain=all also every candidate the scan tested");
    app.set_version_flag("--version", "codeone-read " CODEONE_PACKAGE_VERSION,
                         "print the version and exit");
    app.footer(
        "Output: one line per symbol, FILE: CodeOne-V: DATA (the backslash as \\\\, bytes\n"
        "outside printable ASCII as \\xHH; CodeOne-V [I/N] for part I of a Structured Append\n"
        "sequence of N), FILE: no symbol, or FILE: error: REASON (status N) for a request the\n"
        "library refused. Page N of a file of several is FILE[N].\n"
        "A file whose image would not fit in what --memory-limit leaves waits for other files\n"
        "to be done; one that needs more than the whole limit is refused.\n"
        "Exit status: 0 every file gave a symbol, 1 some file gave none (or a directory of -r\n"
        "held no image file), 2 usage error, a file that could not be loaded or needs more\n"
        "memory than the limit, a request the library refused (status other than 0 and 48),\n"
        "or output that could not be written.");
}

// The settings of the options given, checked; the exit status of a usage error.
std::optional<int> Settle(const Given& given, Arguments& arguments) {
    // The checks run in order and the first that fails ends the run with its message, so only one
    // error is reported. `arguments` may then be partly filled.
    Settings& settings = arguments.settings;
    settings.json = given.json;
    settings.quiet = given.quiet;
    if (given.explain == "all") {
        settings.explain = Explain::all;
    } else if (given.explain == "true") {
        settings.explain = Explain::summary;
    } else if (!given.explain.empty()) {
        return UsageError("--explain takes no value or =all, got '" + given.explain + "'");
    }
    settings.raw = given.raw;
    settings.utf8 = given.utf8;
    settings.merge = given.merge;
    settings.annotateDir = given.annotate;
    settings.read.maxSymbols = given.maxSymbols == 0 ? codeone::kEverySymbol : given.maxSymbols;
    settings.read.invert = given.invert;
    // With --fast the pass list is not parsed: given.passes still holds its default "all", which
    // would turn every pass on.
    if (given.fast) {
        settings.read.passes = codeone::pass::none;
    } else if (!ParsePasses(given.passes, &settings.read.passes)) {
        return UsageError(
            "--passes: expected a comma-separated list of inverted, threshold, "
            "rotated, enlarged, perspective, all or none, got '" +
            given.passes + "'");
    }
    // The parser has already refused anything but px, in100 and mm, so the last branch stands for
    // px alone.
    settings.read.units = given.units == "in100" ? codeone::Units::hundredthsInch
                          : given.units == "mm"  ? codeone::Units::millimetres
                                                 : codeone::Units::pixels;
    if (given.raw && given.json) return UsageError("--raw and --json cannot be combined");
    if (given.raw && given.merge) return UsageError("--raw and --merge cannot be combined");
    if (given.raw && given.utf8) return UsageError("--raw and --utf8 cannot be combined");
    // Needs settings.explain settled above, as it compares the converted value and not the
    // option's text.
    if (given.raw && settings.explain != Explain::none)
        return UsageError("--raw and --explain cannot be combined");
    std::string& separator = arguments.separator;
    separator = "\n";
    if (given.separatorOption->count() && !given.raw)
        return UsageError("--raw-separator needs --raw");
    // Reached with a separator given only when --raw is too, since the test above has returned
    // otherwise.
    if (given.separatorOption->count() && !ParseSeparator(given.rawSeparator, separator)) {
        return UsageError(
            "--raw-separator: a backslash must start \\n, \\r, \\t, \\0, \\\\ or \\xHH");
    }
    std::vector<std::int32_t> values;
    if (!given.region.empty()) {
        // Exactly four numbers are required. Zero is allowed because a width or height of 0 means
        // to the edge, as in "10,20,0,0". The region is not compared with any image here.
        if (!ParseList(given.region, 4, 4, 0, 0x7FFFFFFF, values)) {
            return UsageError("--region wants four non-negative numbers L,T,W,H");
        }
        settings.read.region = codeone::Region{values[0], values[1], values[2], values[3]};
    }
    if (!given.dpi.empty()) {
        if (!ParseList(given.dpi, 1, 2, 1, 1000000, values)) {
            return UsageError("--dpi wants X or X,Y, each from 1 to 1000000");
        }
        // One number serves both axes: "300" gives 300 by 300, "300,600" gives 300 across and 600
        // down. The rendering resolution is set to match, so PDF pages are drawn at the resolution
        // the reader is told.
        settings.read.xDpi = values[0];
        settings.read.yDpi = values.size() > 1 ? values[1] : values[0];
        settings.load.renderXDpi = settings.read.xDpi;
        settings.load.renderYDpi = settings.read.yDpi;
    }
    std::uint32_t colour;
    if (!given.dark.empty()) {
        if (!ParseColour(given.dark, colour)) return UsageError("--dark wants a colour RRGGBB");
        settings.read.dark = colour;
    }
    if (!given.light.empty()) {
        if (!ParseColour(given.light, colour)) return UsageError("--light wants a colour RRGGBB");
        settings.read.light = colour;
    }
    if (!given.timeout.empty()) {
        char* end = nullptr;
        const double seconds = std::strtod(given.timeout.c_str(), &end);
        // Refuses text with no number, text left over as in "30s", and values out of range.
        // Writing the test as !(seconds > 0) also catches NaN, for which every comparison is
        // false; infinity fails the upper limit.
        if (end == given.timeout.c_str() || *end != '\0' || !(seconds > 0) || seconds > 1e9) {
            return UsageError("--timeout wants a number of seconds above 0, such as 30 or 2.5");
        }
        settings.timeout = seconds;
        char text[32];
        // %g gives a short form for messages, so "30.0" becomes "30" and "2.50" becomes "2.5". It
        // keeps six significant digits, which fits the 32 bytes easily.
        std::snprintf(text, sizeof text, "%g", seconds);
        settings.timeoutText = text;
    }
    // The default is worked out first and replaced if --memory-limit is given. With 16 GiB of
    // physical memory it is 8 GiB; when the size comes back as 0 it is 2 GiB.
    std::uint64_t limit = cli::PhysicalMemory() / 2;
    if (limit == 0) limit = std::uint64_t{2} << 30;  // physical memory unknown
    if (!given.memoryLimit.empty()) {
        std::optional<std::uint64_t> size = cli::ParseMemorySize(given.memoryLimit);
        if (!size) return UsageError("--memory-limit wants a size such as 4096, 512K, 64M or 2G");
        limit = *size;
    }
    if (!given.annotate.empty()) {
        std::error_code code;
        // The error code overload does not throw when creation fails, and its result is not used:
        // the directory test below decides, which also accepts one that already existed. This
        // comes after all the option checks, so a refused command line creates no directory.
        std::filesystem::create_directories(given.annotate, code);
        if (!std::filesystem::is_directory(given.annotate)) {
            return UsageError("--annotate: " + given.annotate + " is not a directory");
        }
    }
    settings.memoryLimit = limit;
    return std::nullopt;
}

}  // namespace

int UsageError(const std::string& message) {
    // The message may quote the user's own text, so it is passed as an argument of %s; a percent
    // sign in it is printed as it stands.
    std::fprintf(stderr, "codeone-read: %s\nRun with --help for more information.\n",
                 message.c_str());
    return kExitUsage;
}

int WriteFailed(int error) {
    std::fprintf(stderr, "codeone-read: cannot write standard output: %s\n", std::strerror(error));
    return kExitUsage;
}

std::optional<int> ParseArguments(int argc, char** argv, Arguments& arguments) {
    CLI::App app{
        "Reads Code One symbols (versions A to H) from BMP, PNM, PNG, TIFF, JPEG, GIF, "
        "WebP and PDF files.",
        "codeone-read"};
    // Capped at the upper limit that --jobs accepts, so a machine with 2048 usable cores starts
    // with 1024 jobs.
    const unsigned cores = std::min(UsableCores(), 1024u);
    arguments.jobs = static_cast<int>(cores);
    Given given;
    AddOptions(app, given, arguments, cores);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Clears any earlier error, so that ChecksOutput reports only one that came from writing
        // the help.
        errno = 0;
        int status = app.exit(e);
        return ChecksOutput(status);
    } catch (const CLI::CallForVersion& e) {
        errno = 0;
        int status = app.exit(e);
        return ChecksOutput(status);
    } catch (const CLI::ParseError& e) {
        // This handler must come last: the help and version requests are also kinds of ParseError
        // and would be taken for usage errors here. Each real parse error ends with kExitUsage,
        // not with the library's own exit code.
        return UsageError(e.what());
    }

    // Runs while `app` still exists, which it needs because given.separatorOption points to an
    // option that `app` owns. An empty result tells the caller to go on with the run.
    return Settle(given, arguments);
}

}  // namespace cli
