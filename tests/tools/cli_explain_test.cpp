// --explain and the outlines of --annotate: one line a page a user can act on, the symbols
// located that did not read merged by place, and pictures that outline only symbols. The blotted
// symbols are zint's (tests/data/trace/): version B "HELLO WORLD 1234567" and version C "HELLO
// WORLD 123456789 CODE ONE TEST", 2 pixels a module with their top left module at 40,41 (B 87 x
// 85 pixels, C 127 x 109), with disks painted over them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>

#include "annotate.h"
#include "cli_runner.h"
#include "explain.h"
#include "fixtures.h"

namespace {

using namespace testfiles;

const std::string kBlottedB = RepoPath("tests/data/trace/blotted_B.bmp");
const std::string kBlottedC = RepoPath("tests/data/trace/blotted_C.bmp");

codeone::Candidate Located(int outcome, int version, codeone::Box box) {
    codeone::Candidate c;
    c.x = box.left + 10;
    c.y = box.top + box.height / 2;
    c.outcome = outcome;
    c.versionIndex = version;
    c.left = box.left;
    c.top = box.top;
    c.width = box.width;
    c.height = box.height;
    return c;
}

codeone::Candidate Dropped(int outcome, std::int32_t x, std::int32_t y) {
    codeone::Candidate c;
    c.x = x;
    c.y = y;
    c.outcome = outcome;
    return c;
}

// The box of an explain line's "located at L,T WxH".
codeone::Box LocatedBox(const std::string& line) {
    const std::size_t at = line.find("located at ");
    codeone::Box box;
    if (at == std::string::npos || std::sscanf(line.c_str() + at, "located at %d,%d %dx%d",
                                               &box.left, &box.top, &box.width, &box.height) != 4) {
        return {};
    }
    return box;
}

// A damaged symbol gives one line: its version, where it lies and why it did not read; the
// candidates that located it as another version (a blot across its centre bars) are named as
// such, not taken for another symbol.
TEST(CliExplain, ADamagedSymbolGivesOneLineNamingItsPlaceAndWhy) {
    ScratchDir dir;
    struct Case {
        std::string file;
        codeone::Box truth;
        std::string located;  // how the line begins
        std::string why;
    } cases[] = {
        {kBlottedB,
         {40, 41, 87, 85},
         "a version B symbol located at ",
         ", too damaged to correct (more than 8 of its 35 codewords wrong: its 16 check codewords "
         "correct at most 8)"},
        {kBlottedC,
         {40, 41, 127, 109},
         "a symbol located at ",
         " as version C (or A: its centre bars may be damaged), too damaged to correct (more than "
         "13 of its 70 codewords wrong: its 26 check codewords correct at most 13)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RunResult run = RunReader(dir, {"--explain", c.file});
        EXPECT_EQ(run.exit, 1);
        std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines[0], c.file + ": no symbol");
        const std::string prefix = c.file + ": explain: " + c.located;
        ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
        const codeone::Box box = LocatedBox(lines[1]);
        EXPECT_NEAR(box.left, c.truth.left, 4) << lines[1];
        EXPECT_NEAR(box.top, c.truth.top, 4) << lines[1];
        EXPECT_NEAR(box.width, c.truth.width, 4) << lines[1];
        EXPECT_NEAR(box.height, c.truth.height, 4) << lines[1];
        const std::string where = std::to_string(box.left) + "," + std::to_string(box.top) + " " +
                                  std::to_string(box.width) + "x" + std::to_string(box.height);
        EXPECT_EQ(lines[1], prefix + where + c.why);

        // JSON carries the same line; every candidate only with =all.
        nlohmann::json line =
            nlohmann::json::parse(RunReader(dir, {"--json", "--explain", c.file}).out);
        EXPECT_EQ(line["explain"], lines[1].substr(c.file.size() + 11));
        EXPECT_FALSE(line.contains("candidates"));
        run = RunReader(dir, {"--explain=all", c.file});
        line = nlohmann::json::parse(RunReader(dir, {"--json", "--explain=all", c.file}).out);
        EXPECT_EQ(Lines(run.out).size(), 2 + line["candidates"].size()) << run.out;
        EXPECT_NE(run.out.find(": located, too damaged to correct (version "), std::string::npos)
            << run.out;
    }
}

// The pictures: a symbol located that did not read is outlined in orange, once, with a legend
// below the image; candidates that located no symbol draw nothing (they drew small blue squares,
// and every located pattern its own box).
TEST(CliExplain, AnnotateOutlinesOnlySymbolsWithALegendForUnreadOnes) {
    ScratchDir dir;
    const std::string out = dir.Path("drawn");
    RunResult run = RunReader(dir, {"--explain", "--annotate", out, kBlottedC});
    EXPECT_EQ(run.exit, 1) << run.err;
    const codeone::Box box = LocatedBox(run.out);
    ASSERT_GT(box.width, 0) << run.out;

    codeone::io::Image original, annotated;
    std::string error;
    ASSERT_TRUE(codeone::io::load(ReadAll(kBlottedC), original, error)) << error;
    ASSERT_TRUE(codeone::io::load(ReadAll(out + "/blotted_C.png"), annotated, error)) << error;
    const std::int32_t width = original.width, height = original.height;
    ASSERT_EQ(annotated.width, width);
    ASSERT_EQ(annotated.height, height + cli::LegendRows(width));
    std::vector<Rgb> before = render_rgb(original), after = render_rgb(annotated);
    std::size_t outline = 0, orange = 0, changed = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const bool onOutline = ((x == box.left || x == box.left + box.width - 1) &&
                                    y >= box.top && y < box.top + box.height) ||
                                   ((y == box.top || y == box.top + box.height - 1) &&
                                    x >= box.left && x < box.left + box.width);
            outline += onOutline;
            orange += onOutline && after[i] == cli::kUnreadColour;
            changed += !onOutline && after[i] != before[i];
        }
    }
    EXPECT_GT(outline, 400u);
    EXPECT_EQ(orange, outline);
    EXPECT_EQ(changed, 0u);
    // The legend shows both colours and black letters on white.
    std::size_t legendRed = 0, legendOrange = 0, legendBlack = 0;
    for (std::size_t i = before.size(); i < after.size(); ++i) {
        legendRed += after[i] == cli::kReadColour;
        legendOrange += after[i] == cli::kUnreadColour;
        legendBlack += after[i] == (Rgb{0, 0, 0});
    }
    EXPECT_GT(legendRed, 20u);
    EXPECT_GT(legendOrange, 20u);
    EXPECT_GT(legendBlack, 100u);

    // Bars too short for a centre pattern: candidates, none located; the picture is the image.
    Picture bars{
        120, 80, std::vector<std::uint32_t>(120 * 80, 1), {Rgb{0, 0, 0}, Rgb{255, 255, 255}}};
    for (std::int32_t b = 0; b < 5; ++b)
        for (std::int32_t y = 20 + 8 * b; y < 24 + 8 * b; ++y)
            for (std::int32_t x = 40; x < 70; ++x)
                bars.index[static_cast<std::size_t>(y * 120 + x)] = 0;
    const std::string file = dir.Write("bars.pgm", MakePnm(bars, 5));
    for (const char* explain : {"--explain=all", "--quiet"}) {
        run = RunReader(dir, {explain, "--annotate", out, file});
        EXPECT_EQ(run.exit, 1) << explain;
        ASSERT_TRUE(codeone::io::load(ReadAll(out + "/bars.png"), annotated, error)) << error;
        ASSERT_TRUE(codeone::io::load(ReadAll(file), original, error)) << error;
        EXPECT_EQ(render_rgb(annotated), render_rgb(original)) << explain;
    }
}

// The line of a page, from candidates made up: the table shows each wording and how located
// patterns are merged by place and left out where a symbol was read.
TEST(CliExplain, ThePageLineMergesPlacesAndSaysHowFarTheSearchGot) {
    const codeone::Box symbol{100, 100, 120, 110};
    const codeone::Box inData{130, 120, 60, 50};  // a pattern in the symbol's data
    const codeone::Box elsewhere{400, 100, 90, 90};
    struct Case {
        const char* what;
        std::vector<codeone::Candidate> candidates;
        std::vector<codeone::Box> read;
        std::int32_t max;
        std::string line;
    } cases[] = {
        {"nothing to test", {}, {}, 1, "no symbol pattern found (no bar to test)"},
        {"bars only",
         {Dropped(CODEONE_CANDIDATE_BAR_TOO_SHORT, 5, 6),
          Dropped(CODEONE_CANDIDATE_TOO_FEW_BARS, 7, 8)},
         {},
         1,
         "no symbol pattern found (2 bars tested, none the centre bars of a symbol)"},
        {"no version",
         {Dropped(CODEONE_CANDIDATE_BAR_TOO_SHORT, 5, 6),
          Dropped(CODEONE_CANDIDATE_NO_VERSION, 70, 80)},
         {},
         1,
         "bars like a symbol's centre bars found at 70,80, but their long and short bars fit no "
         "version (a damaged centre pattern, or no Code One symbol)"},
        {"reference bars disagree: the box is no symbol's",
         {Dropped(CODEONE_CANDIDATE_NO_VERSION, 70, 80),
          Located(CODEONE_CANDIDATE_IMPLAUSIBLE, 5, inData)},
         {},
         1,
         "centre bars found at 140,145, but no symbol could be located around them: its reference "
         "bars disagree with them (damaged, blurred, cut off or seen at a slant)"},
        {"one symbol, found again and inside its data as A: named by its largest box",
         {Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 3, inData),
          Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 5, symbol),
          Located(CODEONE_CANDIDATE_KNOWN_UNREAD, 5, symbol),
          Located(CODEONE_CANDIDATE_KNOWN_UNREAD, 3, inData),
          Located(CODEONE_CANDIDATE_KNOWN_UNREAD, 3, inData)},
         {},
         1,
         "a symbol located at 100,100 120x110 as version C (or A: its centre bars may be "
         "damaged), too damaged to correct (more than 13 of its 70 codewords wrong: its 26 check "
         "codewords correct at most 13)"},
        {"blocks of version H, and a symbol whose data do not decode",
         {Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 10, symbol),
          Located(CODEONE_CANDIDATE_DECODING_FAILED, 4, elsewhere)},
         {},
         1,
         "a version H symbol located at 100,100 120x110, too damaged to correct (more than 35 of "
         "the 255 codewords of one of its 8 blocks wrong: a block's 70 check codewords correct at "
         "most 35); a version B symbol located at 400,100 90x90, corrected, but its data do not "
         "decode (damaged beyond what its check codewords tell, or drawn wrong)"},
        {"read by a pass where the plain scan located it: left out",
         {Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 5, symbol),
          Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 3, {210, 150, 40, 40})},
         {{102, 99, 118, 112}},
         1,
         "read 1 symbol, as many as were asked for"},
        {"read, and another located elsewhere",
         {Located(CODEONE_CANDIDATE_READ, 5, symbol),
          Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 6, elsewhere)},
         {symbol},
         codeone::kEverySymbol,
         "read 1 symbol; also a version D symbol located at 400,100 90x90, too damaged to correct "
         "(more than 22 of its 135 codewords wrong: its 44 check codewords correct at most 22)"},
        {"more than three located",
         {Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 3, {0, 0, 50, 50}),
          Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 3, {100, 0, 50, 50}),
          Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 3, {200, 0, 50, 50}),
          Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 3, {300, 0, 50, 50}),
          Located(CODEONE_CANDIDATE_CORRECTION_FAILED, 3, {400, 0, 50, 50})},
         {},
         1,
         "a version A symbol located at 0,0 50x50, too damaged to correct (more than 5 of its 20 "
         "codewords wrong: its 10 check codewords correct at most 5); a version A symbol located "
         "at 100,0 50x50, too damaged to correct (more than 5 of its 20 codewords wrong: its 10 "
         "check codewords correct at most 5); a version A symbol located at 200,0 50x50, too "
         "damaged to correct (more than 5 of its 20 codewords wrong: its 10 check codewords "
         "correct at most 5); and 2 more symbols located that did not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cli::ExplainPage(c.candidates, c.read, c.max), c.line);
    }
    // The merged place keeps the furthest outcome, every version and the count of candidates.
    std::vector<cli::UnreadSymbol> unread = cli::UnreadSymbols(cases[4].candidates, {});
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].candidates, 5);
    EXPECT_EQ(unread[0].versions, (1u << 3) | (1u << 5));
    EXPECT_EQ(unread[0].outcome, CODEONE_CANDIDATE_CORRECTION_FAILED);
    EXPECT_EQ(unread[0].versionIndex, 5);
    // A candidate line names the box where the pattern was located, only the version where its
    // reference bars disagreed.
    EXPECT_EQ(cli::CandidateText(cases[4].candidates[1]),
              "110,155: located, too damaged to correct (version C at 100,100 120x110)");
    EXPECT_EQ(cli::CandidateText(cases[3].candidates[1]),
              "140,145: centre bars, but the reference bars around them disagree (counted as "
              "version C)");
    EXPECT_EQ(cli::CandidateText(cases[1].candidates[0]),
              "5,6: not a centre bar: too short for its thickness");
}

}  // namespace
