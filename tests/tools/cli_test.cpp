// The built codeone-read, run as a script would run it: options, output formats, exit
// statuses, standard input, bad files and parallel reading.
#include <gtest/gtest.h>
#include <sched.h>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "fixtures.h"

namespace {

using namespace testfiles;

// One blank file of every format the reader loads.
std::vector<std::string> WriteBlankFiles(const ScratchDir& dir) {
    // Tests pick these files by index (0 and 1 are one-plane BMPs, 3 is the 24-bit BMP, 7 the PPM,
    // 9 the PNG with alpha) and one cuts the list to its first eight, so a new file belongs at the
    // end.
    Picture mono = MakePicture(40, 30, 2), colour = MakePicture(40, 30, 12);
    return {
        dir.Write("one.bmp", MakeBmp(mono, BmpForm{1, 40, false, 0, 0})),
        dir.Write("core.bmp", MakeBmp(mono, BmpForm{8, 12, false, 0, 0})),
        dir.Write("four.bmp", MakeBmp(colour, BmpForm{4, 40, true, 0, 0})),
        dir.Write("true.bmp", MakeBmp(colour, BmpForm{24, 40, false, 0, 0})),
        dir.Write("plain.pbm", MakePnm(mono, 1)),
        dir.Write("raw.pbm", MakePnm(mono, 4)),
        dir.Write("grey.pgm", MakePnm(Greyed(colour), 5, 65535)),
        dir.Write("colour.ppm", MakePnm(colour, 3)),
        dir.Write("grey.png",
                  MakePng(Greyed(colour), PngForm{PNG_COLOR_TYPE_GRAY, 8, false, 0, {}})),
        dir.Write("colour.png", MakePng(colour, PngForm{PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0,
                                                        std::vector<std::uint8_t>(12, 128)})),
    };
}

TEST(Cli, HelpNamesEveryOption) {
    ScratchDir dir;
    RunResult run = RunReader(dir, {"--help"});
    EXPECT_EQ(run.exit, 0);
    for (const char* option :
         {"--max",      "--region", "--units",         "--dpi",        "--dark",
          "--light",    "--invert", "--json",          "--jobs",       "--memory-limit",
          "--annotate", "--quiet",  "--explain",       "--help",       "--version",
          "FILE",       "--raw",    "--raw-separator", "--files-from", "--recursive",
          "--summary",  "--timeout"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

// The default number of jobs is the count of cores the process may run on, as its affinity mask
// (taskset, a cpuset) allows, which the child inherits from the test; --help names it.
TEST(Cli, DefaultJobsFollowTheAffinityMask) {
    ScratchDir dir;
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
    std::vector<std::size_t> counts{1, allowed.size()};
    if (allowed.size() > 2) counts.push_back(2);
    for (std::size_t count : counts) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < count; ++i)
            CPU_SET(allowed[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        RunResult run = RunReader(dir, {"--help"});
        ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
        EXPECT_EQ(run.exit, 0);
        EXPECT_NE(run.out.find("files read in parallel (default " + std::to_string(count) + ":"),
                  std::string::npos)
            << count << " cores:\n"
            << run.out;
    }
}

// The package's version, which CMake, pkg-config and the libraries' file names carry too.
TEST(Cli, VersionIsThePackages) {
    ScratchDir dir;
    RunResult run = RunReader(dir, {"--version"});
    EXPECT_EQ(run.exit, 0);
    // The three pieces are joined by the compiler, so CODEONE_PACKAGE_VERSION has to be defined as
    // a string literal, not as a bare number.
    EXPECT_EQ(run.out, "codeone-read " CODEONE_PACKAGE_VERSION "\n");
}

TEST(Cli, UsageErrorsExitWithTwo) {
    ScratchDir dir;
    std::string file = WriteBlankFiles(dir)[0];
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--max"},
        {"--max", "-1", file},
        {"--max", "many", file},
        {"--region", "1,2,3", file},
        {"--region", "1,2,3,4,5", file},
        {"--region", "1,-2,3,4", file},
        {"--region", "a,b,c,d", file},
        {"--units", "cm", file},
        {"--dpi", "0", file},
        {"--dpi", "300,300,300", file},
        {"--dpi", "x", file},
        {"--dpi", "9999999999", file},
        {"--timeout", "0", file},
        {"--timeout", "-1", file},
        {"--timeout", "soon", file},
        {"--timeout", "2s", file},
        {"--timeout", "nan", file},
        {"--region", "4294967296,0,0,0", file},
        {"--dark", "12345", file},
        {"--light", "GG0000", file},
        {"--light", "#FFFFFF", file},
        {"--jobs", "0", file},
        {"--memory-limit", "0", file},
        {"--memory-limit", "12Q", file},
        {"--memory-limit", "1.5G", file},
        {"--memory-limit", "-1", file},
        {"--memory-limit", "18446744073709551616", file},
        {"--memory-limit", "16777216T", file},
        {"--no-such-option", file},
        {"--annotate", file, file},  // a file where a directory is wanted
    };
    for (const auto& args : cases) {
        RunResult run = RunReader(dir, args);
        std::string shown = Shown(args);
        EXPECT_EQ(run.exit, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_EQ(run.err.rfind("codeone-read: ", 0), 0u) << shown << ": " << run.err;
    }
}

TEST(Cli, FilesWithoutSymbolsSayNoSymbolInInputOrder) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    RunResult run = RunReader(dir, files);
    // Status 1 means that the files were read and nothing was found; 2 is kept for errors, and the
    // empty standard error confirms that there were none.
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = Lines(run.out);
    // This has to be an ASSERT: the loop below indexes lines by the position in files and would
    // run past the end if a line were missing.
    ASSERT_EQ(lines.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(lines[i], files[i] + ": no symbol");

    // With --quiet the "no symbol" lines go away but the exit status stays 1, so a script can
    // still tell the result.
    run = RunReader(dir, {"--quiet", files[0], files[4]});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
}

// Checks one JSON line of a loaded file without symbols, field by field and in order.
void ExpectNoSymbolJson(const std::string& line, const std::string& file, int status) {
    // ordered_json keeps the keys as they stand in the text, while plain nlohmann::json sorts them
    // by name. The order check on the keys below depends on this type.
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
    // An ASSERT in this helper leaves only the helper, not the test that called it; the caller
    // goes on to its next line or case.
    ASSERT_TRUE(object.is_object()) << line;
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "status", "error", "symbols"}));
    EXPECT_EQ(object["file"], file);
    EXPECT_EQ(object["status"], status);
    // A search that found nothing has no error; a refused request names its reason.
    if (status == CODEONE_STATUS_NOT_FOUND) {
        EXPECT_TRUE(object["error"].is_null()) << line;
    } else {
        // The type is asserted first because get<std::string>() throws on a value that is not a
        // string, which would end the whole test instead of reporting this one line.
        ASSERT_TRUE(object["error"].is_string()) << line;
        EXPECT_NE(
            object["error"].get<std::string>().find("(status " + std::to_string(status) + ")"),
            std::string::npos)
            << line;
    }
    EXPECT_TRUE(object["symbols"].is_array());
    EXPECT_TRUE(object["symbols"].empty());
}

TEST(Cli, JsonGivesOneObjectPerFileInInputOrder) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    // The two letters are a valid BMP signature, so the file is taken for a BMP and fails on its
    // missing header rather than as an unknown format.
    std::string bad = dir.Write("bad.bmp", Bytes{'B', 'M', 0, 0});
    // The bad file goes between good ones, not at the end: its report must stand at index 3, with
    // the files after it still reported in their places.
    files.insert(files.begin() + 3, bad);
    RunResult run = RunReader(dir, [&] {
        std::vector<std::string> args{"--json", "--max", "0"};
        args.insert(args.end(), files.begin(), files.end());
        return args;
    }());
    // One file that fails to load is enough for status 2, although the other ten were searched
    // normally and would give 1 by themselves.
    EXPECT_EQ(run.exit, 2);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == bad) continue;
        // Failures inside ExpectNoSymbolJson carry the helper's own line numbers; the trace adds
        // the file they belong to.
        SCOPED_TRACE(files[i]);
        ExpectNoSymbolJson(lines[i], files[i], CODEONE_STATUS_NOT_FOUND);
    }
    nlohmann::json failed = nlohmann::json::parse(lines[3]);
    EXPECT_EQ(failed["file"], bad);
    // A file that never loaded has no library status, hence null rather than a number. This is how
    // a consumer tells a load error from a request the library refused.
    EXPECT_TRUE(failed["status"].is_null());
    EXPECT_EQ(failed["error"], "truncated BMP header");
    EXPECT_TRUE(failed["symbols"].is_array() && failed["symbols"].empty());
    // Comparing the whole of standard error also proves that the good files wrote nothing there
    // and that the message came once.
    EXPECT_EQ(run.err, "codeone-read: " + bad + ": truncated BMP header\n");
}

TEST(Cli, StandardInputIsReadForDash) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    // A BMP, a PGM and a PNG: standard input has no file name, so the format has to be recognised
    // from the bytes.
    for (const std::string& file : {files[0], files[6], files[9]}) {
        RunResult run = RunReader(dir, {"-"}, file);
        EXPECT_EQ(run.exit, 1) << file;
        EXPECT_EQ(run.out, "-: no symbol\n") << file;
    }
    // Standard input may be mixed with named files and is reported in its place in the argument
    // order, under the name "-".
    RunResult run = RunReader(dir, {"--json", files[1], "-"}, files[2]);
    EXPECT_EQ(run.exit, 1);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    ExpectNoSymbolJson(lines[0], files[1], CODEONE_STATUS_NOT_FOUND);
    ExpectNoSymbolJson(lines[1], "-", CODEONE_STATUS_NOT_FOUND);

    // Standard input can be read once: a second - is a usage error, not a second report.
    run = RunReader(dir, {"-", files[1], "-"}, files[2]);
    EXPECT_EQ(run.exit, 2);
    // Even files[1], which is readable, gets no report: the repeated - is refused before anything
    // is printed.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("more than once"), std::string::npos) << run.err;

    std::string text = dir.Write("text.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
    run = RunReader(dir, {"-"}, text);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.err, "codeone-read: -: not a BMP, PNM, PNG, TIFF, JPEG, GIF, WebP or PDF file\n");
}

TEST(Cli, BadFilesExitWithTwoAndNameTheFile) {
    ScratchDir dir;
    // With 256 colours the palette takes 256 * 4 = 1024 bytes after the 14 + 40 bytes of headers.
    // The damaged copies below are cut at offsets counted from this layout.
    Bytes bmp = MakeBmp(MakePicture(40, 30, 256), BmpForm{8, 40, false, 0, 0});
    // Thirty bytes hold the 14-byte file header but only part of the 40-byte one that follows.
    Bytes truncatedBits = bmp, truncatedHeader(bmp.begin(), bmp.begin() + 30), palette = bmp;
    truncatedBits.resize(bmp.size() - 10);
    // Keeps both headers and 50 of the 256 palette entries, 254 bytes in all, so the file ends
    // inside the palette.
    palette.resize(14 + 40 + 50 * 4);
    Bytes huge = bmp;
    // Offset 18 is the width field, four bytes into the second header. It gets 2147483647, the
    // largest signed 32-bit value, while the rest of the file stays valid.
    PutLe(huge, 18, 0x7FFFFFFF, 4);
    Bytes png = MakePng(MakePicture(40, 30, 12), PngForm{});
    png.resize(png.size() / 2);
    // The header promises 40 * 30 * 3 = 3600 bytes of raster and three follow.
    std::string pnm = "P6 40 30 255\nxyz";
    // 69 bytes of PNG claiming 30000 x 29500 grey and alpha pixels (1.77 GB of rows), then
    // zeros up to 3.27 MB.
    Bytes zeros = PngWithData(30000, 29500, PNG_COLOR_TYPE_GRAY_ALPHA, CutZeroStream());
    // Pins the size given above, so that a change to the PNG builder cannot silently turn this
    // into a different case.
    EXPECT_EQ(zeros.size(), 69u);
    // The padding makes the file's size useless as a test. Deflate expands by at most about 1032
    // to 1, so 3.27 MB could hold the claimed 1.77 GB, while the 12 bytes of real image data can
    // hold only some 12 KB. The reader must count the compressed data, not the file.
    zeros.resize(3270000, 0);
    struct Bad {
        std::string name;
        Bytes file;
        std::string reason;
    } cases[] = {
        {"magic.bmp", Bytes{'G', 'I', 'F', '8', '8', 'a'},
         "not a BMP, PNM, PNG, TIFF, JPEG, GIF, WebP or PDF file"},
        {"header.bmp", truncatedHeader, "truncated BMP header"},
        {"bits.bmp", truncatedBits, "truncated BMP bits"},
        {"palette.bmp", palette, "palette of 256 colours beyond the end of the file"},
        {"huge.bmp", huge, "too large"},
        {"empty.png", Bytes{}, "empty file"},
        {"half.png", png, "truncated PNG data"},
        {"short.ppm", Bytes(pnm.begin(), pnm.end()), "truncated PNM raster"},
        {"zeros.png", zeros,
         "PNG claims 30000 x 29500 pixels, more than its 12 bytes of compressed image data can "
         "hold"},
    };
    // Each is refused within little memory.
    RunSetup small;
    // 400 MiB of address space is far below the 1.77 GB that the rows of zeros.png would take. A
    // reader that allocated them before checking the claim would fail in another way and miss the
    // expected message.
    small.addressSpaceKb = 400 * 1024;
    for (const Bad& c : cases) {
        std::string file = dir.Write(c.name, c.file);
        RunResult run = RunReader(dir, {file}, small);
        EXPECT_EQ(run.exit, 2) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err.rfind("codeone-read: " + file + ": ", 0), 0u) << run.err;
        // The reason is searched for separately from the prefix because some entries, such as "too
        // large", are only part of the message.
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    std::string missing = dir.Path("missing.bmp");
    // An empty name makes dir.Path give the scratch directory itself, so the loop covers a path
    // that does not exist and one that exists but is no regular file.
    for (const std::string& file : {missing, dir.Path("")}) {
        RunResult run = RunReader(dir, {file});
        EXPECT_EQ(run.exit, 2) << file;
        EXPECT_EQ(run.err.rfind("codeone-read: " + file + ": ", 0), 0u) << run.err;
    }
    EXPECT_NE(RunReader(dir, {dir.Path("")}).err.find("is a directory"), std::string::npos);
}

TEST(Cli, UnitsRegionAndResolutionReachTheLibrary) {
    ScratchDir dir;
    Picture picture = MakePicture(40, 30, 2);
    std::string pbm = dir.Write("a.pbm", MakePnm(picture, 4));  // no resolution
    // Resolution is stored in pixels per metre in both BMP and PNG: 11811 * 0.0254 is 300 dpi to
    // within rounding.
    std::string bmp = dir.Write("a.bmp", MakeBmp(picture, BmpForm{1, 40, false, 0, 11811}));
    std::string png =
        dir.Write("a.png", MakePng(picture, PngForm{PNG_COLOR_TYPE_GRAY, 1, false, 11811, {}}));
    // Regions are tried on both sides of the edge of a 40 x 30 picture. At 300 dpi 3 mm are 35
    // pixels, inside the width, and 4 mm are 47, outside. With --dpi 100,50 the second number is
    // the vertical one: 58 hundredths of an inch at 50 dpi are row 29, the last, and 60 are row
    // 30, just past it.
    struct Case {
        std::vector<std::string> args;
        std::string file;
        int status;
    } cases[] = {
        {{"--units", "mm"}, pbm, CODEONE_STATUS_NO_RESOLUTION},
        {{"--units", "in100"}, pbm, CODEONE_STATUS_NO_RESOLUTION},
        {{"--units", "mm", "--dpi", "300"}, pbm, CODEONE_STATUS_NOT_FOUND},
        {{"--units", "mm"}, bmp, CODEONE_STATUS_NOT_FOUND},
        {{"--units", "in100"}, png, CODEONE_STATUS_NOT_FOUND},
        {{"--region", "40,0,0,0"}, pbm, CODEONE_STATUS_BAD_REGION_LEFT},
        {{"--region", "39,29,0,0"}, pbm, CODEONE_STATUS_NOT_FOUND},
        {{"--region", "0,30,0,0"}, bmp, CODEONE_STATUS_BAD_REGION_TOP},
        // 300 dpi from the file: 4 mm are 47 pixels, beyond the 40-pixel width.
        {{"--units", "mm", "--region", "4,0,0,0"}, bmp, CODEONE_STATUS_BAD_REGION_LEFT},
        {{"--units", "mm", "--region", "3,0,0,0"}, bmp, CODEONE_STATUS_NOT_FOUND},
        // The given resolution wins over the file's: 4 mm at 200 dpi are 31 pixels.
        {{"--units", "mm", "--dpi", "200", "--region", "4,0,0,0"}, bmp, CODEONE_STATUS_NOT_FOUND},
        {{"--units", "in100", "--dpi", "100,50", "--region", "0,58,0,0"},
         png,
         CODEONE_STATUS_NOT_FOUND},
        {{"--units", "in100", "--dpi", "100,50", "--region", "0,60,0,0"},
         png,
         CODEONE_STATUS_BAD_REGION_TOP},
        {{"--dark", "102030", "--light", "F0E0D0", "--invert", "--max", "0"},
         png,
         CODEONE_STATUS_NOT_FOUND},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        // The file goes last and --json right before it; the text run further down removes --json
        // by that position.
        args.push_back(c.file);
        RunResult run = RunReader(dir, args);
        std::string shown = Shown(args);
        // A request the library refuses exits with 2, a search that finds nothing with 1.
        EXPECT_EQ(run.exit, c.status == CODEONE_STATUS_NOT_FOUND ? 1 : 2) << shown;
        ASSERT_EQ(Lines(run.out).size(), 1u) << shown;
        // The whole output can be passed as the line because exactly one was asserted, and the
        // JSON parser skips the newline at its end.
        ExpectNoSymbolJson(run.out, c.file, c.status);
        bool explained =
            run.err.find("(status " + std::to_string(c.status) + ")") != std::string::npos;
        EXPECT_EQ(explained, c.status != CODEONE_STATUS_NOT_FOUND) << shown << run.err;
        // In text, a refused request is an error line, never "no symbol".
        args.erase(args.end() - 2);
        // The second from the end is --json, so this repeats the same request in text form. From
        // here on run holds the text run, and the expected line is built from its standard error.
        run = RunReader(dir, args);
        // "codeone-read: " is 14 characters long, so the search starts behind it and finds the ":
        // " that follows the file name; two further on the reason begins, with its newline at the
        // end. The line "codeone-read: a.pbm: REASON" thus becomes "a.pbm: error: REASON". This
        // needs a path without ": " in it.
        const std::string expected =
            c.status == CODEONE_STATUS_NOT_FOUND
                ? c.file + ": no symbol\n"
                : c.file + ": error: " + run.err.substr(run.err.find(": ", 14) + 2);
        EXPECT_EQ(run.out, expected) << shown;
        // The expected line was copied from standard error, so this separate check makes sure that
        // the copied text really ends with the status number.
        if (c.status != CODEONE_STATUS_NOT_FOUND) {
            EXPECT_NE(run.out.find("(status " + std::to_string(c.status) + ")\n"),
                      std::string::npos)
                << run.out;
        }
    }
}

TEST(Cli, ParallelReadingGivesTheSameOutputAsOneJob) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    // Of the eight files kept, two are replaced below, one by a BMP of two bytes and one by a path
    // never written, which leaves six good ones among the failures.
    files.resize(8);
    files[2] = dir.Write("bad1.bmp", Bytes{'B', 'M'});
    files[5] = dir.Path("missing.png");
    for (bool json : {false, true}) {
        RunResult one = RunWithJobs(
            dir, json ? std::vector<std::string>{"--json"} : std::vector<std::string>{}, files);
        EXPECT_EQ(one.exit, 2);
        // JSON has an object for a file that failed too, so 8 lines; in text such a file appears
        // on standard error only, which leaves 6.
        EXPECT_EQ(Lines(one.out).size(), json ? 8u : 6u);
    }
}

TEST(Cli, AnnotateWritesEachPictureAsPng) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    // Neither level of this path exists yet, so the run also shows that missing parent directories
    // are created.
    std::string out = dir.Path("annotated/deeper");
    RunResult run = RunReader(dir, {"--annotate", out, files[3], files[7], "-"}, files[9]);
    EXPECT_EQ(run.exit, 1);
    // The picture takes the input's base name with the extension replaced, and standard input
    // becomes stdin.png. That keeps files[9], itself called colour.png, from colliding with the
    // result of colour.ppm.
    const std::pair<std::string, std::string> written[] = {
        {files[3], "true.png"}, {files[7], "colour.png"}, {files[9], "stdin.png"}};
    for (const auto& [source, name] : written) {
        codeone::io::Image original, annotated;
        std::string error;
        ASSERT_TRUE(codeone::io::load(ReadAll(source), original, error)) << error;
        ASSERT_TRUE(codeone::io::load(ReadAll(out + "/" + name), annotated, error))
            << name << ": " << error;
        EXPECT_EQ(annotated.format, "png");
        // No symbol was read, so no box was drawn.
        EXPECT_EQ(render_rgb(annotated), render_rgb(original)) << name;
    }
}

// Standard input, devices and pipes have no size to check before reading: they are refused
// while being read, once past the limit (half of what --memory-limit leaves, since they are
// read in pieces and then joined); one within it is read as a file is.
TEST(Cli, InputsWithoutAKnownSizeAreRefusedOncePastTheLimit) {
    ScratchDir dir;
    std::string blank = WriteBlankFiles(dir)[1];
    std::string pipe = dir.Path("pipe");
    auto input = [](const std::string& file) {
        RunSetup setup;
        setup.input = file;
        return setup;
    };
    // A pipe with a writer (dd of `operands`), which gives up after a while if the reader
    // never opens the pipe.
    auto piped = [&pipe](const std::string& operands) {
        RunSetup setup;
        // Opening a FIFO for writing blocks until someone opens it for reading, so dd must run in
        // the background or the reader would never start. The text ends in "&& " because the
        // reader's command follows it. dd's own statistics are discarded, since standard error is
        // compared exactly.
        setup.before = "mkfifo " + Quoted(pipe) + " && { timeout 30 dd " + operands +
                       " of=" + Quoted(pipe) + " 2> /dev/null & } && ";
        return setup;
    };
    // The limit used is 64K = 65536 bytes, and half of it is 32768. No input is held yet that
    // would lower what is left.
    const std::string over =
        ": input larger than 32768 bytes, half of what the memory limit leaves: an input of "
        "unknown size is read in pieces, then joined (--memory-limit)\n";
    // /dev/zero never ends, so those cases finish only if reading stops at the limit. The pipe of
    // 100000 bytes does end, but lies beyond 32768. The blank images are far below half of 1M and
    // must be read normally.
    struct Case {
        const char* name;
        std::string file;
        RunSetup setup;
        std::string limit;
        int exit;
        std::string out, err;
    } cases[] = {
        {"device", "/dev/zero", RunSetup{}, "64K", 2, "", "codeone-read: /dev/zero" + over},
        {"standard input", "-", input("/dev/zero"), "64K", 2, "", "codeone-read: -" + over},
        {"pipe of 100000 bytes", pipe, piped("if=/dev/zero bs=100000 count=1 iflag=fullblock"),
         "64K", 2, "", "codeone-read: " + pipe + over},
        {"pipe of a blank image", pipe, piped("if=" + Quoted(blank)), "1M", 1,
         pipe + ": no symbol\n", ""},
        {"standard input of a blank image", "-", input(blank), "1M", 1, "-: no symbol\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mkfifo fails on a path that exists, so the pipe of the case before has to go. Removing a
        // path that is not there is no error, which covers the first case.
        std::filesystem::remove(pipe);
        RunResult run = RunReader(dir, {"--memory-limit", c.limit, c.file}, c.setup);
        EXPECT_EQ(run.exit, c.exit);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// Output that cannot be written (a full device, standard output closed), in text and JSON,
// gives one message and exit status 2; a run with nothing to write does not fail.
TEST(Cli, WriteErrorsGiveOneMessageAndExitWithTwo) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    // Writes to /dev/full fail with "No space left on device", and writes to a closed descriptor
    // with "Bad file descriptor": two different failures that must take the same route to status
    // 2.
    RunSetup full, closed;
    full.output = "/dev/full";
    closed.outputClosed = true;
    const std::string noSpace =
        "codeone-read: cannot write standard output: No space left on "
        "device\n";
    const std::string badDescriptor =
        "codeone-read: cannot write standard output: Bad file "
        "descriptor\n";
    // The cases with several files matter most: each report could fail to be written, yet the
    // exact comparison of standard error allows a single message.
    struct Case {
        std::vector<std::string> args;
        RunSetup setup;
        int exit;
        std::string err;
    } cases[] = {
        {{files[0]}, full, 2, noSpace},
        {{"--json", files[0]}, full, 2, noSpace},
        {{files[0], files[4], files[8]}, full, 2, noSpace},
        {{"--jobs", "1", "--json", files[0], files[1], files[2]}, full, 2, noSpace},
        {{files[0]}, closed, 2, badDescriptor},
        {{"--json", files[0], files[9]}, closed, 2, badDescriptor},
        {{"--help"}, full, 2, noSpace},
        {{"--version"}, closed, 2, badDescriptor},
        // Nothing to write: no symbol is found and --quiet prints only data.
        {{"--quiet", files[0]}, full, 1, ""},
        {{"--quiet", files[0]}, closed, 1, ""},
    };
    for (const Case& c : cases) {
        RunResult run = RunReader(dir, c.args, c.setup);
        EXPECT_EQ(run.exit, c.exit) << Shown(c.args);
        EXPECT_EQ(run.err, c.err) << Shown(c.args);
    }
}

// What a file needs of --memory-limit: its bytes, then its image and the library's copy.
TEST(Cli, MemoryLimitRefusesAFileThatCannotFitAndReadsTheOthersInTurn) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    const std::string& file = files[3];  // 24 bits, 40 x 30
    Bytes bytes = ReadAll(file);
    // memory_to_load gives the part for the picture; the file's own bytes are added because they
    // are held at the same time. The sum is the smallest limit that works, so it is tried exactly
    // and one byte lower.
    const std::uint64_t need = bytes.size() + codeone::io::memory_to_load(bytes).bytes;
    const std::string limit = std::to_string(need), less = std::to_string(need - 1);
    // At 1K the file's bytes alone exceed the limit, so the message says "at least" and gives just
    // their number. One byte below the need, the bytes fit and the message can give the full sum.
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string out, err;
    } cases[] = {
        {{"--memory-limit", "1K", file},
         2,
         "",
         "codeone-read: " + file + ": needs at least " + std::to_string(bytes.size()) +
             " bytes of memory, more than the memory limit of 1024 bytes (--memory-limit)\n"},
        {{"--memory-limit", less, file},
         2,
         "",
         "codeone-read: " + file + ": needs " + limit +
             " bytes of memory, more than the memory limit of " + less +
             " bytes (--memory-limit)\n"},
        {{"--memory-limit", limit, file}, 1, file + ": no symbol\n", ""},
        {{"--memory-limit", "1G", file}, 1, file + ": no symbol\n", ""},
    };
    for (const Case& c : cases) {
        RunResult run = RunReader(dir, c.args);
        EXPECT_EQ(run.exit, c.exit) << Shown(c.args);
        EXPECT_EQ(run.out, c.out) << Shown(c.args);
        EXPECT_EQ(run.err, c.err) << Shown(c.args);
    }

    // The JSON error carries the same reason as the text message, without the program's name and
    // the file, which has its own field.
    RunResult json = RunReader(dir, {"--json", "--memory-limit", less, file});
    EXPECT_EQ(json.exit, 2);
    ASSERT_EQ(Lines(json.out).size(), 1u);
    nlohmann::json line = nlohmann::json::parse(json.out);
    EXPECT_TRUE(line["status"].is_null());
    EXPECT_EQ(line["error"], "needs " + limit + " bytes of memory, more than the memory limit of " +
                                 less + " bytes (--memory-limit)");

    // Standard input is held for the whole run, so its image has what is left.
    const std::uint64_t stdinLimit = 2 * bytes.size();
    // Twice the file's size leaves exactly one file size for the image once the input is held. The
    // image needs more, as it is counted with the library's copy, and the message gives the
    // image's need alone, not the sum.
    RunResult in = RunReader(dir, {"--memory-limit", std::to_string(stdinLimit), "-"}, file);
    EXPECT_EQ(in.exit, 2);
    EXPECT_EQ(in.err,
              "codeone-read: -: needs " + std::to_string(codeone::io::memory_to_load(bytes).bytes) +
                  " bytes of memory, more than the memory limit of " + std::to_string(stdinLimit) +
                  " bytes less the " + std::to_string(bytes.size()) +
                  " bytes of standard input (--memory-limit)\n");

    // A limit that holds the largest of the files, and not two of them, has the jobs read one
    // after another: the same output as without a limit.
    std::uint64_t largest = 0;
    for (const std::string& f : files) {
        Bytes b = ReadAll(f);
        largest = std::max<std::uint64_t>(largest, b.size() + codeone::io::memory_to_load(b).bytes);
    }
    RunResult unlimited = RunReader(dir, files);
    // No single file may be refused at this limit, since it equals the need of the largest. A job
    // that finds too little left has to wait instead of failing, which the empty standard error
    // below confirms.
    RunResult inTurn = RunWithJobs(dir, {"--memory-limit", std::to_string(largest)}, files);
    EXPECT_EQ(inTurn.exit, 1);
    EXPECT_EQ(inTurn.out, unlimited.out);
    EXPECT_EQ(inTurn.err, "");
}

// --explain prints one line a page on what it gave; --explain=all adds every candidate the scan
// tested with why it stopped (and what it was located as), in text and in JSON; a picture of
// bars too short for a centre pattern names that reason.
TEST(Cli, ExplainNamesEachCandidatesReason) {
    ScratchDir dir;
    const std::string symbol = RepoPath("samples/s001_A_text_bmp1_m4.bmp");
    RunResult run = RunReader(dir, {"--explain", symbol});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, symbol + ": CodeOne-A: YL;b\n" + symbol +
                           ": explain: read 1 symbol, as many as were asked for\n");
    run = RunReader(dir, {"--explain=all", symbol});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(
        run.out.rfind(symbol + ": CodeOne-A: YL;b\n" + symbol + ": explain: read 1 symbol", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find(symbol + ": candidate 30,48: read (version A at 16,17 71x61)\n"),
              std::string::npos)
        << run.out;

    run = RunReader(dir, {"--explain=all", "--json", symbol});
    EXPECT_EQ(run.exit, 0);
    nlohmann::json line = nlohmann::json::parse(run.out);
    EXPECT_EQ(line["explain"], "read 1 symbol, as many as were asked for");
    ASSERT_FALSE(line["candidates"].empty());
    EXPECT_EQ(line["candidates"][0]["outcome"], "read");
    EXPECT_EQ(line["candidates"][0]["reason"], "read");
    EXPECT_EQ(line["candidates"][0]["versionIndex"], 3);
    line = nlohmann::json::parse(RunReader(dir, {"--explain", "--json", symbol}).out);
    EXPECT_EQ(line["explain"], "read 1 symbol, as many as were asked for");
    EXPECT_FALSE(line.contains("candidates"));
    line = nlohmann::json::parse(RunReader(dir, {"--json", symbol}).out);
    EXPECT_FALSE(line.contains("candidates"));
    EXPECT_FALSE(line.contains("explain"));

    // Five bars 4 pixels thick and 30 long, 4 apart: candidates, each too short.
    Picture bars{
        120, 80, std::vector<std::uint32_t>(120 * 80, 1), {Rgb{0, 0, 0}, Rgb{255, 255, 255}}};
    for (int32_t b = 0; b < 5; ++b)
        for (int32_t y = 20 + 8 * b; y < 24 + 8 * b; ++y)
            for (int32_t x = 40; x < 70; ++x)
                bars.index[static_cast<size_t>(y * 120 + x)] = 0;
    const std::string file = dir.Write("bars.pgm", MakePnm(bars, 5));
    run = RunReader(dir, {"--explain=all", file});
    EXPECT_EQ(run.exit, 1);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], file + ": no symbol");
    EXPECT_EQ(lines[1], file + ": explain: no symbol pattern found (" +
                            std::to_string(lines.size() - 2) +
                            " bars tested, none the centre bars of a symbol)");
    EXPECT_NE(run.out.find(": not a centre bar: too short for its thickness\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("read"), std::string::npos) << run.out;
    // Without =all the one line alone.
    run = RunReader(dir, {"--explain", file});
    EXPECT_EQ(run.out, lines[0] + "\n" + lines[1] + "\n");
    for (const char* bad : {"--explain=some", "--explain=false"}) {
        run = RunReader(dir, {bad, file});
        EXPECT_EQ(run.exit, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
    }
}

// A PDF of `count` blank A4 pages.
Bytes BlankPdf(int count) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    auto object = [&](int number, const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < count; ++i)
        kids += std::to_string(3 + i) + " 0 R ";
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    for (int i = 0; i < count; ++i)
        object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(count + 3) + "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t offset : offsets) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(count + 3) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return Bytes(pdf.begin(), pdf.end());
}

// --timeout: once a file's time has run out, the page it has come to is an error, as a refused
// request is, and its later pages are not read; the pages before keep their lines. 2000 blank
// pages take far more than half a second (several milliseconds a page), the first far less.
TEST(Cli, TimeoutStopsAFileBetweenPages) {
    CODEONE_SKIP_UNLESS_READ("pdf", "tiff");
    ScratchDir dir;
    const std::string pdf = dir.Write("blank.pdf", BlankPdf(2000));
    RunResult run = RunReader(dir, {"--timeout", "0.5", pdf});
    EXPECT_EQ(run.exit, 2);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    ASSERT_LT(lines.size(), 2000u);
    const std::size_t last = lines.size();
    for (std::size_t page = 1; page < last; ++page)
        EXPECT_EQ(lines[page - 1], pdf + "[" + std::to_string(page) + "]: no symbol");
    const std::string label = pdf + "[" + std::to_string(last) + "]";
    EXPECT_EQ(lines.back(), label + ": error: timed out after 0.5 s");
    EXPECT_EQ(run.err, "codeone-read: " + label + ": timed out after 0.5 s\n");

    run = RunReader(dir, {"--timeout", "0.5", "--json", pdf});
    EXPECT_EQ(run.exit, 2);
    lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    nlohmann::json timedOut = nlohmann::json::parse(lines.back());
    EXPECT_EQ(timedOut["page"], lines.size());
    EXPECT_TRUE(timedOut["status"].is_null());
    EXPECT_EQ(timedOut["error"], "timed out after 0.5 s");

    // Time enough: every page, as without a limit; a limit no decoding can meet: no page read,
    // and the files after it are still read.
    const std::string pages = std::string(CODEONE_TOOLS_TEST_DATA) + "/formats/two_pages_g4.tif";
    const std::string symbol = RepoPath("samples/s013_B_text_png_m4.png");
    RunResult unlimited = RunReader(dir, {pages, symbol});
    EXPECT_EQ(unlimited.exit, 0);
    run = RunReader(dir, {"--timeout", "1000", pages, symbol});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, unlimited.out);
    run = RunReader(dir, {"--timeout", "1e-6", "--quiet", pages, symbol});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, pages + "[1]: error: timed out after 1e-06 s\n" + symbol +
                           ": error: timed out after 1e-06 s\n");
}

// poppler and its libraries are loaded on the first PDF only: a run over other files never
// maps them (the dynamic loader's trace names every library it loads), a run over a PDF does.
TEST(Cli, PopplerIsLoadedForPdfFilesOnly) {
    CODEONE_SKIP_UNLESS_READ("pdf", "tiff");
    ScratchDir dir;
    const std::string data = CODEONE_TOOLS_TEST_DATA;
    RunSetup setup;
    setup.before = "LD_DEBUG=files ";
    RunResult run = RunReader(dir, {data + "/formats/two_pages_g4.tif"}, setup);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.err.find("libcodeone_io.so"), std::string::npos) << "no loader trace";
    EXPECT_EQ(run.err.find("libpoppler"), std::string::npos);
    run = RunReader(dir, {data + "/formats/two_pages.pdf"}, setup);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.err.find("libcodeone_io_pdf-"), std::string::npos);
    EXPECT_NE(run.err.find("libpoppler"), std::string::npos);
}

}  // namespace
