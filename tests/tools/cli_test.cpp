// The built codeone-read, run as a script would run it: options, output formats, exit
// statuses, standard input, bad files and parallel reading.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_runner.h"

namespace {

using namespace testfiles;

// One blank file of every format the reader loads.
std::vector<std::string> WriteBlankFiles(const ScratchDir& dir) {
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
         {"--max", "--region", "--units", "--dpi", "--dark", "--light", "--invert", "--json",
          "--jobs", "--annotate", "--quiet", "--help", "--version", "FILE"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(Cli, VersionIsTheLibrarys) {
    ScratchDir dir;
    RunResult run = RunReader(dir, {"--version"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, "codeone-read 2.24\n");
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
        {"--region", "4294967296,0,0,0", file},
        {"--dark", "12345", file},
        {"--light", "GG0000", file},
        {"--light", "#FFFFFF", file},
        {"--jobs", "0", file},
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
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(lines[i], files[i] + ": no symbol");

    run = RunReader(dir, {"--quiet", files[0], files[4]});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
}

// Checks one JSON line of a loaded file without symbols, field by field and in order.
void ExpectNoSymbolJson(const std::string& line, const std::string& file, int status) {
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
    ASSERT_TRUE(object.is_object()) << line;
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "status", "error", "symbols"}));
    EXPECT_EQ(object["file"], file);
    EXPECT_EQ(object["status"], status);
    EXPECT_TRUE(object["error"].is_null());
    EXPECT_TRUE(object["symbols"].is_array());
    EXPECT_TRUE(object["symbols"].empty());
}

TEST(Cli, JsonGivesOneObjectPerFileInInputOrder) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    std::string bad = dir.Write("bad.bmp", Bytes{'B', 'M', 0, 0});
    files.insert(files.begin() + 3, bad);
    RunResult run = RunReader(dir, [&] {
        std::vector<std::string> args{"--json", "--max", "0"};
        args.insert(args.end(), files.begin(), files.end());
        return args;
    }());
    EXPECT_EQ(run.exit, 2);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i] == bad) continue;
        SCOPED_TRACE(files[i]);
        ExpectNoSymbolJson(lines[i], files[i], CODEONE_STATUS_NOT_FOUND);
    }
    nlohmann::json failed = nlohmann::json::parse(lines[3]);
    EXPECT_EQ(failed["file"], bad);
    EXPECT_TRUE(failed["status"].is_null());
    EXPECT_EQ(failed["error"], "truncated BMP header");
    EXPECT_TRUE(failed["symbols"].is_array() && failed["symbols"].empty());
    EXPECT_EQ(run.err, "codeone-read: " + bad + ": truncated BMP header\n");
}

TEST(Cli, StandardInputIsReadForDash) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    for (const std::string& file : {files[0], files[6], files[9]}) {
        RunResult run = RunReader(dir, {"-"}, file);
        EXPECT_EQ(run.exit, 1) << file;
        EXPECT_EQ(run.out, "-: no symbol\n") << file;
    }
    RunResult run = RunReader(dir, {"--json", "-", files[1], "-"}, files[2]);
    EXPECT_EQ(run.exit, 1);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    ExpectNoSymbolJson(lines[0], "-", CODEONE_STATUS_NOT_FOUND);
    ExpectNoSymbolJson(lines[1], files[1], CODEONE_STATUS_NOT_FOUND);
    ExpectNoSymbolJson(lines[2], "-", CODEONE_STATUS_NOT_FOUND);

    std::string text = dir.Write("text.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
    run = RunReader(dir, {"-"}, text);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.err, "codeone-read: -: not a BMP, PNM or PNG file\n");
}

TEST(Cli, BadFilesExitWithTwoAndNameTheFile) {
    ScratchDir dir;
    Bytes bmp = MakeBmp(MakePicture(40, 30, 256), BmpForm{8, 40, false, 0, 0});
    Bytes truncatedBits = bmp, truncatedHeader(bmp.begin(), bmp.begin() + 30), palette = bmp;
    truncatedBits.resize(bmp.size() - 10);
    palette.resize(14 + 40 + 50 * 4);
    Bytes huge = bmp;
    PutLe(huge, 18, 0x7FFFFFFF, 4);
    Bytes png = MakePng(MakePicture(40, 30, 12), PngForm{});
    png.resize(png.size() / 2);
    std::string pnm = "P6 40 30 255\nxyz";
    struct Bad {
        std::string name;
        Bytes file;
        std::string reason;
    } cases[] = {
        {"magic.bmp", Bytes{'G', 'I', 'F', '8', '9', 'a'}, "not a BMP, PNM or PNG file"},
        {"header.bmp", truncatedHeader, "truncated BMP header"},
        {"bits.bmp", truncatedBits, "truncated BMP bits"},
        {"palette.bmp", palette, "palette of 256 colours beyond the end of the file"},
        {"huge.bmp", huge, "too large"},
        {"empty.png", Bytes{}, "empty file"},
        {"half.png", png, "truncated PNG data"},
        {"short.ppm", Bytes(pnm.begin(), pnm.end()), "truncated PNM raster"},
    };
    for (const Bad& c : cases) {
        std::string file = dir.Write(c.name, c.file);
        RunResult run = RunReader(dir, {file});
        EXPECT_EQ(run.exit, 2) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err.rfind("codeone-read: " + file + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    std::string missing = dir.Path("missing.bmp");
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
    std::string bmp = dir.Write("a.bmp", MakeBmp(picture, BmpForm{1, 40, false, 0, 11811}));
    std::string png =
        dir.Write("a.png", MakePng(picture, PngForm{PNG_COLOR_TYPE_GRAY, 1, false, 11811, {}}));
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
        args.push_back(c.file);
        RunResult run = RunReader(dir, args);
        std::string shown = Shown(args);
        EXPECT_EQ(run.exit, 1) << shown;
        ASSERT_EQ(Lines(run.out).size(), 1u) << shown;
        ExpectNoSymbolJson(run.out, c.file, c.status);
        bool explained =
            run.err.find("(status " + std::to_string(c.status) + ")") != std::string::npos;
        EXPECT_EQ(explained, c.status != CODEONE_STATUS_NOT_FOUND) << shown << run.err;
    }
}

TEST(Cli, ParallelReadingGivesTheSameOutputAsOneJob) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    files.resize(8);
    files[2] = dir.Write("bad1.bmp", Bytes{'B', 'M'});
    files[5] = dir.Path("missing.png");
    for (bool json : {false, true}) {
        RunResult one = RunWithJobs(
            dir, json ? std::vector<std::string>{"--json"} : std::vector<std::string>{}, files);
        EXPECT_EQ(one.exit, 2);
        EXPECT_EQ(Lines(one.out).size(), json ? 8u : 6u);
    }
}

TEST(Cli, AnnotateWritesEachPictureAsPng) {
    ScratchDir dir;
    std::vector<std::string> files = WriteBlankFiles(dir);
    std::string out = dir.Path("annotated/deeper");
    RunResult run = RunReader(dir, {"--annotate", out, files[3], files[7], "-"}, files[9]);
    EXPECT_EQ(run.exit, 1);
    const std::pair<std::string, std::string> written[] = {
        {files[3], "true.png"}, {files[7], "colour.png"}, {files[9], "stdin.png"}};
    for (const auto& [source, name] : written) {
        imageio::LoadedImage original, annotated;
        std::string error;
        ASSERT_TRUE(imageio::LoadImage(ReadAll(source), original, error)) << error;
        ASSERT_TRUE(imageio::LoadImage(ReadAll(out + "/" + name), annotated, error))
            << name << ": " << error;
        EXPECT_EQ(annotated.format, "png");
        // No symbol was read, so no box was drawn.
        EXPECT_EQ(RenderRgb(annotated), RenderRgb(original)) << name;
    }
}

}  // namespace
