// The built codeone-read over pages of Structured Append parts zint made
// (data/io/sequences, made by blackbox/make_sequence_pages.py): parts named in text output,
// --merge joining the parts of a page or of several files into one message, an incomplete
// sequence reported with the parts it lacks, and --utf8 printing the converted text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "fixtures.h"

namespace {

using namespace testfiles;
using Json = nlohmann::ordered_json;

std::string Page(const std::string& name) {
    return RepoPath("tests/data/io/sequences/" + name);
}

std::vector<Json> JsonLines(const RunResult& run) {
    std::vector<Json> objects;
    for (const std::string& line : Lines(run.out))
        objects.push_back(Json::parse(line));
    return objects;
}

const char kPart1[] = "Part1 of the message;";
const char kPart2[] = "Part2 of the message;";
const char kPart3[] = "Part3 of the message;";

TEST(CliSequences, TextNamesEachPartAndMergePrintsTheWholeMessage) {
    ScratchDir dir;
    const std::string page = Page("parts_312.pbm");
    RunResult run = RunReader(dir, {"--max", "0", page});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  page + ": CodeOne-B [3/3]: " + kPart3,
                                  page + ": CodeOne-B [1/3]: " + kPart1,
                                  page + ": CodeOne-B [2/3]: " + kPart2,
                              }));
    run = RunReader(dir, {"--max", "0", "--merge", page});
    EXPECT_EQ(run.exit, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[3], page + ": CodeOne [1-3/3]: " + kPart1 + kPart2 + kPart3);
}

TEST(CliSequences, JsonMergeJoinsThePartsOfAPageInTheirOrder) {
    ScratchDir dir;
    const std::string page = Page("parts_312.pbm");
    RunResult run = RunReader(dir, {"--json", "--max", "0", "--merge", page});
    EXPECT_EQ(run.exit, 0) << run.err;
    std::vector<Json> lines = JsonLines(run);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    ASSERT_EQ(lines[0]["symbols"].size(), 3u);
    EXPECT_EQ(lines[0]["symbols"][0]["sequence"], (Json{{"index", 3}, {"count", 3}}));
    const Json& merged = lines[1]["merged"];
    EXPECT_EQ(merged["count"], 3);
    EXPECT_EQ(merged["complete"], true);
    EXPECT_EQ(merged["missing"], Json::array());
    EXPECT_EQ(merged["text"], std::string(kPart1) + kPart2 + kPart3);
    EXPECT_EQ(merged["length"], 63);
    ASSERT_EQ(merged["parts"].size(), 3u);
    // Part 1 was the page's second symbol, part 2 its third, part 3 its first.
    const int symbolOfPart[] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(merged["parts"][k]["index"], k + 1);
        EXPECT_EQ(merged["parts"][k]["file"], page);
        EXPECT_EQ(merged["parts"][k]["symbol"], symbolOfPart[k]);
    }
    EXPECT_FALSE(merged.contains("sequence"));
}

TEST(CliSequences, AnIncompleteSequenceSaysWhichPartsAreMissing) {
    ScratchDir dir;
    const std::string page = Page("parts_31.pbm");
    RunResult run = RunReader(dir, {"--json", "--max", "0", "--merge", page});
    EXPECT_EQ(run.exit, 0) << run.err;
    std::vector<Json> lines = JsonLines(run);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const Json& merged = lines[1]["merged"];
    EXPECT_EQ(merged["complete"], false);
    EXPECT_EQ(merged["missing"], Json::array({2}));
    EXPECT_EQ(merged["parts"].size(), 2u);
    // No message is made of the parts that were found.
    EXPECT_FALSE(merged.contains("text"));
    EXPECT_FALSE(merged.contains("dataHex"));
    run = RunReader(dir, {"--max", "0", "--merge", page});
    std::vector<std::string> text = Lines(run.out);
    ASSERT_EQ(text.size(), 3u) << run.out;
    EXPECT_EQ(text[2], page + ": CodeOne [1,3/3]: incomplete, missing 2");
}

// Across files, in input order: the message is printed after the file that completes it, and
// a part read in another file completes the sequence the earlier file left incomplete.
TEST(CliSequences, MergeJoinsPartsAcrossFilesInInputOrder) {
    ScratchDir dir;
    const std::string first = Page("eci_1.pbm"), second = Page("eci_2.pbm");
    RunResult run = RunReader(dir, {"--merge", "--utf8", second, first});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  second + ": CodeOne-C [2/2]: sch\xC3\xB6ne Welt",
                                  first + ": CodeOne-B [1/2]: Gr\xC3\xBC\xC3\x9F"
                                          "e, ",
                                  first + ": CodeOne [1-2/2]: Gr\xC3\xBC\xC3\x9F"
                                          "e, sch\xC3\xB6ne Welt",
                              }));
    run = RunReader(dir, {"--json", "--merge", first, second});
    std::vector<Json> lines = JsonLines(run);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    const Json& merged = lines[2]["merged"];
    EXPECT_EQ(merged["complete"], true);
    EXPECT_EQ(merged["text"],
              "Gr\xC3\xBC\xC3\x9F"
              "e, sch\xC3\xB6ne Welt");
    EXPECT_EQ(merged["eci"],
              Json::parse(R"([{"number":26,"position":0},{"number":26,"position":9}])"));
    EXPECT_EQ(merged["messageHex"], "4772c3bcc39f652c20736368c3b66e652057656c74");
    EXPECT_EQ(merged["parts"][0]["file"], first);
    EXPECT_EQ(merged["parts"][1]["file"], second);
    // Without --merge nothing is joined; without --utf8 the data are escaped as documented.
    run = RunReader(dir, {first, second});
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  first + ": CodeOne-B [1/2]: \\\\000026Gr\\xC3\\xBC\\xC3\\x9F"
                                          "e, ",
                                  second + ": CodeOne-C [2/2]: \\\\000026sch\\xC3\\xB6ne Welt",
                              }));
}

TEST(CliSequences, MergeAndUtf8RefuseRaw) {
    ScratchDir dir;
    for (const char* option : {"--merge", "--utf8"}) {
        RunResult run = RunReader(dir, {"--raw", option, Page("eci_1.pbm")});
        EXPECT_EQ(run.exit, 2) << option;
        EXPECT_NE(run.err.find("cannot be combined"), std::string::npos) << run.err;
    }
}

}  // namespace

namespace {

// --utf8 prints UTF-8 characters as they are and escapes the backslash, controls (C0, DEL and
// C1) and bytes of no character; the default escapes every byte outside printable ASCII.
TEST(CliSequences, Utf8PrintsCharactersAndEscapesControlsAndStrayBytes) {
    ScratchDir dir;
    const std::string page = Page("mixed.pbm");
    RunResult run = RunReader(dir, {"--utf8", page});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, page + ": CodeOne-B: A\\x01\xC3\xA9\\xFF\\\\\\x7F\\xC2\\x85\n");
    run = RunReader(dir, {"--utf8", "--quiet", page});
    EXPECT_EQ(run.out, "A\\x01\xC3\xA9\\xFF\\\\\\x7F\\xC2\\x85\n");
    run = RunReader(dir, {page});
    EXPECT_EQ(run.out, page + ": CodeOne-B: A\\x01\\xC3\\xA9\\xFF\\\\\\x7F\\xC2\\x85\n");
}

}  // namespace

namespace {

std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// The fields of what the data mean follow "pass", only those the symbol has.
TEST(CliSequences, JsonSymbolsCarryTheirSequenceEciAndGs1Fields) {
    ScratchDir dir;
    const std::vector<std::string> common{"version", "versionIndex", "length", "dataHex",
                                          "text",    "margin",       "header", "box",
                                          "units",   "corners",      "angle",  "pass"};
    RunResult run = RunReader(dir, {"--json", Page("eci_1.pbm"), Page("gs1.pbm")});
    EXPECT_EQ(run.exit, 0) << run.err;
    std::vector<Json> lines = JsonLines(run);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    const Json& eci = lines[0]["symbols"][0];
    std::vector<std::string> keys = common;
    keys.insert(keys.end(), {"sequence", "eci", "message", "messageHex"});
    EXPECT_EQ(Keys(eci), keys);
    EXPECT_EQ(eci["dataHex"], "5c3030303032364772c3bcc39f652c20");  // \000026Grüße,
    EXPECT_EQ(eci["eci"], Json::parse(R"([{"number":26,"position":0}])"));
    EXPECT_EQ(eci["messageHex"], "4772c3bcc39f652c20");
    EXPECT_EQ(eci["text"],
              "Gr\xC3\xBC\xC3\x9F"
              "e, ");
    EXPECT_EQ(eci["sequence"], (Json{{"index", 1}, {"count", 2}}));
    const Json& gs1 = lines[1]["symbols"][0];
    keys = common;
    keys.insert(keys.end(), {"gs1", "hri"});
    EXPECT_EQ(Keys(gs1), keys);
    EXPECT_EQ(gs1["gs1"], true);
    EXPECT_EQ(gs1["hri"], "(01)09501101530003(10)AB12(21)XYZ");
    EXPECT_EQ(gs1["text"],
              "010950110153000310AB12\x1D"
              "21XYZ");
}

}  // namespace
