// Output of codeone-read that never misleads, and batches: escapes in text and JSON, --raw,
// unique annotated pictures, --files-from, directories with -r and the summary. The symbols
// are zint's (tests/data/io/zint_*.png): "ab\x0D" written with a backslash, "ab" and a carriage
// return, and UTF-8 text holding U+0085, U+2028 and U+2029.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_runner.h"

namespace {

using namespace testfiles;

// CODEONE_TOOLS_TEST_DATA is a macro that must expand to a string. `name` may hold subdirectories,
// as in formats/two_pages.pdf.
std::string Data(const std::string& name) {
    return std::string(CODEONE_TOOLS_TEST_DATA) + "/" + name;
}

const std::string kBackslash = Data("zint_backslash.png");
const std::string kReturn = Data("zint_cr.png");
const std::string kSeparators = Data("zint_separators.png");

TEST(CliOutput, TextTellsEveryByteApart) {
    ScratchDir dir;
    RunResult run = RunReader(dir, {kBackslash, kReturn});
    EXPECT_EQ(run.exit, 0);
    // A backslash in the data is printed doubled. The six characters ab\x0D therefore come out as
    // ab\\x0D, while the carriage return comes out as ab\x0D. If the backslash were left single,
    // the two lines would show the same text. The C++ literals double each backslash once more.
    EXPECT_EQ(run.out,
              kBackslash + ": CodeOne-A: ab\\\\x0D\n" + kReturn + ": CodeOne-A: ab\\x0D\n");
    // With --quiet the path and version prefix are gone. UTF-8 is escaped byte by byte, so U+0085
    // shows as \xC2\x85.
    run = RunReader(dir, {"--quiet", kSeparators});
    EXPECT_EQ(run.out, "x\\xC2\\x85y\\xE2\\x80\\xA8z\\xE2\\x80\\xA9\n");
}

TEST(CliOutput, JsonEscapesC1AndLineSeparators) {
    ScratchDir dir;
    RunResult run = RunReader(dir, {"--json", kSeparators, kBackslash});
    EXPECT_EQ(run.exit, 0);
    // Two lines by any splitter: no raw C1 control, U+2028 or U+2029 in the output.
    for (const char* raw : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        EXPECT_EQ(run.out.find(raw), std::string::npos);
    // JSON escapes by code point, unlike the text output. Parsing the line below must give the
    // UTF-8 bytes back.
    EXPECT_NE(run.out.find("x\\u0085y\\u2028z\\u2029"), std::string::npos) << run.out;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    nlohmann::json first = nlohmann::json::parse(lines[0]),
                   second = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(first["symbols"][0]["text"], "x\xC2\x85y\xE2\x80\xA8z\xE2\x80\xA9");
    EXPECT_EQ(second["symbols"][0]["text"], "ab\\x0D");
}

// Each symbol's data, then a newline (as zbarimg writes them) or the --raw-separator given,
// nothing for ''.
// A file name that is not UTF-8 shows U+FFFD in "file" and keeps its bytes in "fileHex"; a
// name that is UTF-8 has no "fileHex".
TEST(CliOutput, JsonKeepsTheBytesOfANameThatIsNotUtf8) {
    ScratchDir dir;
    const std::string latin1 = dir.Path("caf\xE9.png"), utf8 = dir.Path("caf\xC3\xA9.png");
    std::filesystem::copy_file(kReturn, latin1);
    std::filesystem::copy_file(kReturn, utf8);
    RunResult run = RunReader(dir, {"--json", latin1, utf8, dir.Path("gone\xFF.png")});
    EXPECT_EQ(run.exit, 2);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    auto hex = [](const std::string& text) {
        std::string digits;
        char two[3];
        for (unsigned char c : text) {
            std::snprintf(two, sizeof two, "%02x", c);
            digits += two;
        }
        return digits;
    };
    nlohmann::json first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["file"], dir.Path("caf\xEF\xBF\xBD.png"));
    EXPECT_EQ(first["fileHex"], hex(latin1));
    EXPECT_EQ(first["symbols"][0]["text"], "ab\r");
    nlohmann::json second = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(second["file"], utf8);
    EXPECT_FALSE(second.contains("fileHex"));
    // A file that cannot be opened too.
    nlohmann::json third = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(third["fileHex"], hex(dir.Path("gone\xFF.png")));
    EXPECT_FALSE(third["error"].is_null());
}

TEST(CliOutput, RawWritesTheDataBytesUnchanged) {
    ScratchDir dir;
    RunResult run = RunReader(dir, {"--raw", kBackslash, kReturn, kSeparators});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, std::string("ab\\x0D\nab\r\nx\xC2\x85y\xE2\x80\xA8z\xE2\x80\xA9\n"));
    run = RunReader(dir, {"--raw", "--raw-separator", "", kBackslash, kReturn, kSeparators});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, std::string("ab\\x0Dab\rx\xC2\x85y\xE2\x80\xA8z\xE2\x80\xA9"));
    run = RunReader(dir, {"--raw", "--raw-separator", "\\0", kReturn, kBackslash});
    EXPECT_EQ(run.out, std::string("ab\r\0ab\\x0D\0", 11));
    // A file without a symbol adds nothing, but still counts.
    const std::string blank = dir.Write("blank.pbm", Bytes{'P', '1', ' ', '1', ' ', '1', ' ', '0'});
    run = RunReader(dir, {"--raw", "--raw-separator", "|", kReturn, blank, kReturn});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "ab\r|ab\r|");
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--raw", "--json", kReturn},
          std::vector<std::string>{"--raw-separator", ",", kReturn},
          std::vector<std::string>{"--raw-separator", "", kReturn},
          std::vector<std::string>{"--raw", "--raw-separator", "\\q", kReturn}}) {
        run = RunReader(dir, bad);
        EXPECT_EQ(run.exit, 2) << Shown(bad);
        EXPECT_EQ(run.out, "") << Shown(bad);
    }
}

TEST(CliOutput, AnnotatedPicturesNeverOverwriteEachOther) {
    CODEONE_SKIP_UNLESS_READ("tiff");
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path("one"));
    std::filesystem::create_directories(dir.Path("two"));
    std::filesystem::copy_file(kBackslash, dir.Path("one/same.png"));
    std::filesystem::copy_file(kReturn, dir.Path("two/same.png"));
    const std::string pages = Data("formats/two_pages_g4.tif");
    const std::string out = dir.Path("out");
    RunResult run = RunReader(dir, {"--jobs", "3", "--annotate", out, dir.Path("one/same.png"),
                                    dir.Path("two/same.png"), pages});
    EXPECT_EQ(run.exit, 0) << run.err;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"same-2.png", "same.png", "two_pages_g4-page1.png",
                                                 "two_pages_g4-page2.png"}));
    // Each picture is its own input's: the first file's symbol reads from same.png.
    codeone::Result first = codeone::read(std::filesystem::path(out + "/same.png"));
    codeone::Result second = codeone::read(std::filesystem::path(out + "/same-2.png"));
    ASSERT_EQ(first.symbols.size(), 1u);
    ASSERT_EQ(second.symbols.size(), 1u);
    EXPECT_EQ(first.symbols[0].text(), "ab\\x0D");
    EXPECT_EQ(second.symbols[0].text(), "ab\r");
}

TEST(CliBatch, FilesFromKeepsTheirOrderAndAFailureLosesNothing) {
    ScratchDir dir;
    const std::string missing = dir.Path("missing.png");
    // The list mixes line ends on purpose: the missing file's line ends in CR LF and an empty line
    // follows it. The CR must not become part of the name, and the empty line must not count as a
    // file.
    const std::string list = dir.Write("list.txt", [&] {
        std::string text = kReturn + "\n" + missing + "\r\n\n" + kBackslash + "\n";
        return Bytes(text.begin(), text.end());
    }());
    for (const char* jobs : {"1", "4"}) {
        RunResult run = RunReader(dir, {"--jobs", jobs, kSeparators, "--files-from", list});
        EXPECT_EQ(run.exit, 2);
        EXPECT_EQ(run.out,
                  kSeparators + ": CodeOne-B: x\\xC2\\x85y\\xE2\\x80\\xA8z\\xE2\\x80\\xA9\n" +
                      kReturn + ": CodeOne-A: ab\\x0D\n" + kBackslash + ": CodeOne-A: ab\\\\x0D\n");
        // rfind from position 0 tests for a prefix. A CR kept in the name would stand before the
        // colon and break the match.
        EXPECT_EQ(run.err.rfind("codeone-read: " + missing + ": ", 0), 0u) << run.err;
    }
    // The list from standard input; then standard input cannot be an image as well.
    RunResult run = RunReader(dir, {"--quiet", "--files-from", "-"}, list);
    EXPECT_EQ(run.out, "ab\\x0D\nab\\\\x0D\n");
    run = RunReader(dir, {"--files-from", "-", "-"}, list);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
}

TEST(CliBatch, DirectoriesAreReadRecursivelyByContent) {
    CODEONE_SKIP_UNLESS_READ("pdf");
    ScratchDir dir;
    const std::string root = dir.Path("tree");
    std::filesystem::create_directories(root + "/b/c");
    std::filesystem::copy_file(kReturn, root + "/b/c/image.dat");  // named oddly: read by content
    std::filesystem::copy_file(kBackslash, root + "/a.png");
    std::filesystem::copy_file(Data("formats/two_pages.pdf"), root + "/b/pages.pdf");
    dir.Write("tree/notes.txt", Bytes{'h', 'i', '\n'});
    dir.Write("tree/b/empty", Bytes{});
    RunResult run = RunReader(dir, {"--jobs", "2", "-r", "--summary", root});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, root + "/a.png: CodeOne-A: ab\\\\x0D\n" + root +
                           "/b/c/image.dat: CodeOne-A: ab\\x0D\n" + root +
                           "/b/pages.pdf[1]: CodeOne-A: YL;b\n" + root +
                           "/b/pages.pdf[2]: CodeOne-B [2/3]: h\\x1D-\\x1B\\xF1a\\xFFK\\xCA\n");
    EXPECT_NE(run.err.find("3 of 3 files, 4 symbols, 0 without a symbol, 0 errors, 2 skipped"),
              std::string::npos)
        << run.err;
    // Without -r a directory is an error naming it.
    run = RunReader(dir, {root, kReturn});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, kReturn + ": CodeOne-A: ab\\x0D\n");
    EXPECT_NE(run.err.find(root + ": is a directory"), std::string::npos) << run.err;
}

// A file named as an image that holds none (empty, text, cut short) is an error that names it,
// as it is in a list of files; a file of another name that is no image is skipped.
TEST(CliBatch, DirectoriesNameFilesNamedAsImagesThatAreNone) {
    ScratchDir dir;
    const std::string root = dir.Path("tree");
    std::filesystem::create_directories(root + "/sub");
    std::filesystem::copy_file(kReturn, root + "/good.png");
    dir.Write("tree/empty.png", Bytes{});
    dir.Write("tree/sub/notreally.JPG", Bytes{'h', 'i', '\n'});
    dir.Write("tree/notes.txt", Bytes{'h', 'i', '\n'});
    RunResult run = RunWithJobs(dir, {"-r"}, {root});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, root + "/good.png: CodeOne-A: ab\\x0D\n");
    EXPECT_NE(run.err.find("codeone-read: " + root + "/empty.png: empty file\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("codeone-read: " + root + "/sub/notreally.JPG: not a BMP, PNM, PNG"),
              std::string::npos)
        << run.err;
    run = RunReader(dir, {"-r", "--summary", root});
    EXPECT_NE(run.err.find("3 of 3 files, 1 symbols, 0 without a symbol, 2 errors, 1 skipped"),
              std::string::npos)
        << run.err;
    // In JSON each has its line, with the reason.
    run = RunReader(dir, {"-r", "--json", root});
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(nlohmann::json::parse(lines[0])["error"], "empty file");
    EXPECT_EQ(nlohmann::json::parse(lines[2])["file"], root + "/sub/notreally.JPG");
    EXPECT_TRUE(nlohmann::json::parse(lines[2])["status"].is_null());
}

// A directory that holds no image file is said to, and counts as an input without a symbol.
TEST(CliBatch, ADirectoryWithoutImagesIsNamedAndExitsWithOne) {
    ScratchDir dir;
    const std::string empty = dir.Path("empty"), notes = dir.Path("notes");
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(notes + "/deeper");
    dir.Write("notes/a.txt", Bytes{'h', 'i', '\n'});
    dir.Write("notes/deeper/b", Bytes{'h', 'o', '\n'});
    for (const char* form : {"--quiet", "--json"}) {
        RunResult run = RunReader(dir, {"-r", form, empty});
        EXPECT_EQ(run.exit, 1) << form;
        EXPECT_EQ(run.out, "") << form;
        EXPECT_EQ(run.err, "codeone-read: " + empty + ": no image file found\n") << form;
    }
    RunResult run = RunReader(dir, {"-r", kReturn, notes});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, kReturn + ": CodeOne-A: ab\\x0D\n");
    EXPECT_EQ(run.err,
              "codeone-read: " + notes + ": no image file found (2 files skipped: not images)\n");
}

TEST(CliBatch, SummaryCountsFilesSymbolsEmptyAndErrors) {
    ScratchDir dir;
    const std::string blank = dir.Write("blank.pbm", Bytes{'P', '1', ' ', '1', ' ', '1', ' ', '0'});
    const std::string bad = dir.Write("bad.bmp", Bytes{'B', 'M'});
    RunResult run = RunReader(dir, {"--summary", kReturn, blank, bad, kBackslash});
    // The broken file's status 2 outranks the 1 that the blank picture alone would give.
    EXPECT_EQ(run.exit, 2);
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    // Only the start of the line is compared, since what follows varies with the time taken. The
    // summary must be the last line.
    EXPECT_EQ(lines.back().rfind(
                  "codeone-read: 4 of 4 files, 2 symbols, 1 without a symbol, 1 error, ", 0),
              0u)
        << run.err;
    EXPECT_NE(lines.back().find(" files/s"), std::string::npos);
    // Off a terminal and without --summary, no such line.
    run = RunReader(dir, {kReturn, blank});
    EXPECT_EQ(run.err, "");
}

}  // namespace
