// The built codeone-read over corpus fixtures that hold symbols: every file format, text and
// JSON output against the corpus truth, exit statuses, and the options that steer a read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

#include "cli_runner.h"
#include "fixtures.h"

namespace {

using namespace testfiles;
using Json = nlohmann::ordered_json;

// One corpus fixture of every file format the reader loads.
const std::vector<std::pair<std::string, std::string>>& FormatFixtures() {
    // Built once on the first call and returned by reference, so the tests may index it
    // repeatedly. The first string only labels failures; the second is the path from the
    // repository root, which is also the key Truth takes. ParallelReadingOfSymbolsMatchesOneJob
    // picks entries modulo 12, so a change in the number of entries has to be carried over there.
    static const std::vector<std::pair<std::string, std::string>> fixtures = {
        {"bmp1", "tests/data/images/s001_A_text_bmp1_m4.bmp"},
        {"bmp1w", "tests/data/images/z01_B_structapp_bmp1w_m4.bmp"},
        {"bmp1core", "tests/data/images/s003_A_upper_bmp1core_m4.bmp"},
        {"bmp4", "tests/data/images/s004_A_upper_bmp4_m4.bmp"},
        {"bmp8", "tests/data/images/s005_A_lower_bmp8_m4.bmp"},
        {"bmp8td", "tests/data/images/s006_A_lower_bmp8td_m4.bmp"},
        {"bmp8core", "tests/data/images/s009_A_edi_bmp8core_m4.bmp"},
        {"bmp24", "tests/data/images/s007_A_digit_bmp24_m4.bmp"},
        {"bmp24td", "tests/data/images/s008_A_digit_bmp24td_m4.bmp"},
        {"pbm", "tests/data/io/corpus_edi.pbm"},
        {"pgm", "tests/data/io/corpus_binary.pgm"},
        {"png", "samples/s013_B_text_png_m4.png"},
    };
    return fixtures;
}

// Tests count on this page holding four symbols with different data, and on its first truth symbol
// lying at 60,60,54,48.
const char kPage[] = "samples/page00_gray.png";
// Its symbol has header 513, that is 2 * 256 + 1: part 1 of 2, shown as [1/2] in text output.
const char kStructured[] = "tests/data/images/z00_A_structapp_bmp1_m4.bmp";
const char kColour[] = "tests/data/images/s003_A_upper_colour.bmp";

// Each output line must be a whole JSON document: parse throws on anything else, which fails the
// calling test. The objects keep their keys in printed order, which ExpectSymbolIsTruth depends
// on.
std::vector<Json> JsonLines(const RunResult& run) {
    std::vector<Json> objects;
    for (const std::string& line : Lines(run.out))
        objects.push_back(Json::parse(line));
    return objects;
}

// The bytes are kept as they are, zeros included, because the string is built from a range and not
// from a C string.
std::string DataString(const std::string& hex) {
    std::vector<std::uint8_t> bytes = FromHex(hex);
    return std::string(bytes.begin(), bytes.end());
}

// Checks one JSON symbol against its truth, field by field and in order; the box in pixels
// lies within one module of the truth box.
void ExpectSymbolIsTruth(const Json& symbol, const TruthSymbol& truth) {
    // The order found here is the printed order only because Json is ordered_json; plain
    // nlohmann::json would sort the keys and the comparison below would fail.
    std::vector<std::string> keys;
    for (const auto& item : symbol.items())
        keys.push_back(item.key());
    // The list is exact, so a symbol that also carries ECI or GS1 fields fails here; the fixtures
    // passed to this helper must have none.
    std::vector<std::string> expectedKeys{"version", "versionIndex", "length", "dataHex",
                                          "text",    "margin",       "header", "box",
                                          "units",   "corners",      "angle",  "pass"};
    // A Structured Append part (header count * 256 + index) adds its sequence, nothing else.
    if (truth.header != 0) expectedKeys.push_back("sequence");
    EXPECT_EQ(keys, expectedKeys);
    // Header 513 gives index 513 % 256 = 1 and count 513 / 256 = 2. With header 0 the field must
    // be absent, which the key comparison above has already checked.
    if (truth.header != 0) {
        EXPECT_EQ(symbol["sequence"]["index"], truth.header % 256);
        EXPECT_EQ(symbol["sequence"]["count"], truth.header / 256);
    }
    EXPECT_EQ(symbol["version"], std::string(1, truth.version));
    // Version A has index 3, B 4 and C 5.
    EXPECT_EQ(symbol["versionIndex"], truth.version - 'A' + 3);
    // Two hex digits stand for one byte.
    EXPECT_EQ(symbol["length"], truth.dataHex.size() / 2);
    EXPECT_EQ(symbol["dataHex"], truth.dataHex);
    std::string data = DataString(truth.dataHex);
    // Where char is signed, a byte from 0x80 up is negative, so data holding one skip the text
    // comparison: their text is a conversion and not the bytes themselves.
    // JsonTextIsUtf8WhenValidElseLatin1 compares such texts with written-out values.
    bool ascii = std::all_of(data.begin(), data.end(), [](char c) { return c >= 0; });
    if (ascii) {
        EXPECT_EQ(symbol["text"], data);
    }
    EXPECT_EQ(symbol["margin"], 100);  // a clean symbol keeps its whole correction
    EXPECT_EQ(symbol["header"], truth.header);
    // Unit 0 is pixels. The box comparison below needs it, so this helper suits only runs that
    // leave --units alone or set it to px.
    EXPECT_EQ(symbol["units"], 0);
    // A failed ASSERT leaves this helper only; the calling test goes on with its next statement.
    ASSERT_TRUE(truth.hasBox);
    ASSERT_EQ(symbol["box"].size(), 4u);
    // The four numbers are left, top, width and height. Each may differ from the truth by the
    // width of one module, so the size is held as tightly as the position.
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(symbol["box"][i].get<int>() - truth.box[i]), ModulePixels(truth))
            << "box " << i << " " << symbol["box"].dump();
    }
}

// Checks the symbols of one JSON line against the truth, in any order and nothing extra.
void ExpectSymbolsAreTruth(const Json& line, const std::vector<TruthSymbol>& truth) {
    EXPECT_EQ(line["status"], CODEONE_STATUS_OK);
    EXPECT_TRUE(line["error"].is_null());
    // Equal counts, together with each symbol matching a different truth entry below, make the
    // match one to one: nothing is missing, extra or doubled.
    ASSERT_EQ(line["symbols"].size(), truth.size()) << line.dump();
    std::set<std::size_t> matched;
    for (const Json& symbol : line["symbols"]) {
        // Data alone identify a symbol, so the symbols of one fixture must all differ in their
        // data. With two alike, the search would return the first entry both times and the second
        // symbol would be reported as "twice".
        auto it = std::find_if(truth.begin(), truth.end(), [&](const TruthSymbol& t) {
            return symbol["dataHex"] == t.dataHex;
        });
        // Has to stop here, as the end iterator must not be dereferenced below.
        ASSERT_NE(it, truth.end()) << "unexpected " << symbol.dump();
        // The set holds positions in truth; insert returns false in second when the position was
        // taken by an earlier symbol.
        EXPECT_TRUE(matched.insert(it - truth.begin()).second) << "twice " << symbol.dump();
        ExpectSymbolIsTruth(symbol, *it);
    }
}

// Reads every fixture alone, where content and messages are checked in full, and then all of them
// in one run, where only the number and order of the lines are checked.
TEST(CliSymbols, EveryFormatReadsItsCorpusSymbol) {
    ScratchDir dir;
    std::vector<std::string> files;
    for (const auto& [format, name] : FormatFixtures()) {
        SCOPED_TRACE(format);
        std::string file = RepoPath(name);
        files.push_back(file);
        RunResult run = RunReader(dir, {"--json", file});
        EXPECT_EQ(run.exit, 0) << run.err;
        // A successful read leaves standard error empty, without warnings or progress.
        EXPECT_EQ(run.err, "");
        std::vector<Json> lines = JsonLines(run);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["file"], file);
        ExpectSymbolsAreTruth(lines[0], Truth(name));
    }
    // All at once: one line per file in input order, exit 0.
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), files.begin(), files.end());
    RunResult run = RunReader(dir, args);
    EXPECT_EQ(run.exit, 0);
    std::vector<Json> lines = JsonLines(run);
    // Must hold before the loop, which indexes lines by the position of the file.
    ASSERT_EQ(lines.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(lines[i]["file"], files[i]);
}

TEST(CliSymbols, TextLinesEscapeBytesOutsidePrintableAscii) {
    ScratchDir dir;
    const std::string ascii = RepoPath("tests/data/images/s001_A_text_bmp1_m4.bmp");
    const std::string binary = RepoPath("tests/data/io/corpus_binary.pgm");  // d9 2e 5f c1 69
    const std::string structured = RepoPath(kStructured);                    // 64 8d 33 09
    RunResult run = RunReader(dir, {ascii, binary, structured});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.err, "");
    // Of d9 2e 5f c1 69 the middle bytes 2e and 5f are the printable "." and "_" and the last is
    // "i", so only d9 and c1 are escaped. A tab, 09, is escaped too, though it is ASCII.
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  ascii + ": CodeOne-A: YL;b",
                                  binary + ": CodeOne-A: \\xD9._\\xC1i",
                                  structured + ": CodeOne-A [1/2]: d\\x8D3\\x09",
                              }));
    // With --quiet the file name, the version and the [1/2] of a part all go, and the data stay
    // escaped.
    run = RunReader(dir, {"--quiet", ascii, binary, structured});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, "YL;b\n\\xD9._\\xC1i\nd\\x8D3\\x09\n");
    // Standard input reads like a file.
    run = RunReader(dir, {"-"}, RepoPath("samples/s013_B_text_png_m4.png"));
    // The line names the input by its argument, "-".
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, "-: CodeOne-B: Zw/UBFCc/\n");
}

TEST(CliSymbols, ExitStatusTellsWhetherEveryFileGaveASymbol) {
    ScratchDir dir;
    const std::string good = RepoPath("tests/data/io/corpus_edi.pbm");
    const std::string other = RepoPath("samples/s013_B_text_png_m4.png");
    // A well-formed picture without a symbol: it counts as read, and gives status 1.
    const std::string blank = dir.Write("blank.bmp", MakeBmp(MakePicture(60, 50, 2), BmpForm{1}));
    // Three bytes, far short of a BMP header: the file cannot be loaded, and gives status 2.
    const std::string broken = dir.Write("broken.bmp", Bytes{'B', 'M', 1});
    // The worst file decides the status whatever its place: an unreadable file gives 2, otherwise
    // a file without a symbol gives 1, otherwise the status is 0. The last case shows that 2 wins
    // over 1.
    struct Case {
        std::vector<std::string> files;
        int exit;
    } cases[] = {
        {{good}, 0},          {{good, other}, 0},        {{good, blank}, 1},
        {{blank, other}, 1},  {{good, blank, other}, 1}, {{good, broken}, 2},
        {{blank, broken}, 2},
    };
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            std::vector<std::string> args = c.files;
            if (json) args.insert(args.begin(), "--json");
            RunResult run = RunReader(dir, args);
            EXPECT_EQ(run.exit, c.exit) << Shown(args);
            // The bracket counts as 1 or 0. In text an unreadable file has no line on standard
            // output, while JSON gives it one: {good, broken} prints 2 - 1 = 1 line of text and 2
            // - 0 = 2 of JSON. This holds because each case with status 2 has exactly one broken
            // file; a case with two would need another count.
            EXPECT_EQ(Lines(run.out).size(), c.files.size() - (!json && c.exit == 2))
                << Shown(args);
        }
    }
    RunResult run = RunReader(dir, {good, blank});
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{good + ": CodeOne-A: 23ZJEY 2YFM", blank + ": no symbol"}));
}

TEST(CliSymbols, JsonTextIsUtf8WhenValidElseLatin1) {
    ScratchDir dir;
    // The last case is invalid UTF-8 because d9 calls for a continuation byte and 2e is none. The
    // whole text is then taken as Latin-1, each byte becoming the character of that number: d9 is
    // U+00D9, written C3 99, and c1 is U+00C1, written C3 81.
    struct Case {
        std::string file, dataHex, text;
        std::int32_t header;
    } cases[] = {
        // zint encoded the UTF-8 bytes of "café €" as they stand.
        {"tests/data/io/zint_utf8.bmp", "636166c3a920e282ac", "caf\xC3\xA9 \xE2\x82\xAC", 0},
        // 0x8D is no UTF-8 sequence: U+008D in UTF-8.
        {kStructured, "648d3309",
         "d\xC2\x8D"
         "3\t",
         513},
        {"tests/data/io/corpus_binary.pgm", "d92e5fc169", "\xC3\x99._\xC3\x81i", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RunResult run = RunReader(dir, {"--json", RepoPath(c.file)});
        EXPECT_EQ(run.exit, 0);
        std::vector<Json> lines = JsonLines(run);
        ASSERT_EQ(lines.size(), 1u);
        ExpectSymbolsAreTruth(lines[0], Truth(c.file));
        ASSERT_EQ(lines[0]["symbols"].size(), 1u);
        EXPECT_EQ(lines[0]["symbols"][0]["dataHex"], c.dataHex);
        // ExpectSymbolsAreTruth leaves out the text of data that are not ASCII, so this line is
        // what checks the conversion.
        EXPECT_EQ(lines[0]["symbols"][0]["text"], c.text);
        EXPECT_EQ(lines[0]["symbols"][0]["header"], c.header);
    }
}

TEST(CliSymbols, MaxLimitsTheSymbolsReadFromAPage) {
    ScratchDir dir;
    std::vector<TruthSymbol> truth = Truth(kPage);
    // The expected counts below are written for four symbols; another number on the page would
    // make them meaningless.
    ASSERT_EQ(truth.size(), 4u);
    // 0 lifts the limit, and a limit above the number of symbols, 9 here, is no error.
    for (const auto& [max, count] :
         std::vector<std::pair<std::string, std::size_t>>{{"1", 1}, {"2", 2}, {"0", 4}, {"9", 4}}) {
        SCOPED_TRACE("--max " + max);
        RunResult run = RunReader(dir, {"--json", "--max", max, RepoPath(kPage)});
        EXPECT_EQ(run.exit, 0);
        std::vector<Json> lines = JsonLines(run);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0]["symbols"].size(), count);
        // Below four the test does not fix which symbols are read, so the full comparison is made
        // only when all are expected.
        if (count == 4) ExpectSymbolsAreTruth(lines[0], truth);
        // Any subset read is of the page's symbols, each once.
        std::set<std::string> seen;
        for (const Json& symbol : lines[0]["symbols"]) {
            // Inserting fails for a symbol seen before, so a limit of 2 cannot be met by the same
            // symbol twice.
            EXPECT_TRUE(seen.insert(symbol["dataHex"]).second);
            EXPECT_TRUE(std::any_of(truth.begin(), truth.end(), [&](const TruthSymbol& t) {
                return t.dataHex == symbol["dataHex"];
            }));
        }
    }
    // The default is one symbol.
    EXPECT_EQ(Lines(RunReader(dir, {RepoPath(kPage)}).out).size(), 1u);
}

TEST(CliSymbols, RegionPicksOneSymbolOfAPage) {
    ScratchDir dir;
    for (const TruthSymbol& symbol : Truth(kPage)) {
        SCOPED_TRACE(std::string(1, symbol.version) + " at " + std::to_string(symbol.box[0]));
        // The truth box grown by two modules on every side.
        std::int32_t grow = 2 * ModulePixels(symbol);
        // The region is left, top, width, height. The corner moves out by grow, so the size must
        // gain twice that to reach the far side: with a grow of 4, a box of 60,60,54,48 becomes
        // 56,56,62,56.
        std::string region = std::to_string(symbol.box[0] - grow) + "," +
                             std::to_string(symbol.box[1] - grow) + "," +
                             std::to_string(symbol.box[2] + 2 * grow) + "," +
                             std::to_string(symbol.box[3] + 2 * grow);
        // Without --max 0 the default of one symbol would hide a neighbour that the region wrongly
        // let in.
        RunResult run =
            RunReader(dir, {"--json", "--max", "0", "--region", region, RepoPath(kPage)});
        EXPECT_EQ(run.exit, 0);
        std::vector<Json> lines = JsonLines(run);
        ASSERT_EQ(lines.size(), 1u);
        ExpectSymbolsAreTruth(lines[0], {symbol});
    }
}

// Boxes read in each unit, converted back, agree with the pixel box to one unit.
TEST(CliSymbols, BoxesInInchesAndMillimetresFollowPixelsAndResolution) {
    ScratchDir dir;
    // One --dpi value holds for both axes and a pair is x then y. The second case reads the same
    // file as the first, so it shows that --dpi replaces the resolution stored in the file.
    struct Case {
        std::string file;
        std::vector<std::string> extra;
        double xDpi, yDpi;
    } cases[] = {
        {"tests/data/images/s001_A_text_bmp1_m4.bmp", {}, 300, 300},  // 11811 px/m in the file
        {"tests/data/images/s001_A_text_bmp1_m4.bmp", {"--dpi", "100"}, 100, 100},
        {kPage, {"--dpi", "254,127"}, 254, 127},
        {"tests/data/io/corpus_edi.pbm", {"--dpi", "600,200"}, 600, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + Shown(c.extra));
        // Holds the symbols of the three runs one after the other: all in pixels, then all in
        // hundredths of an inch, then all in millimetres.
        std::vector<Json> boxes;
        for (const char* units : {"px", "in100", "mm"}) {
            std::vector<std::string> args{"--json", "--max", "0", "--units", units};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            args.push_back(RepoPath(c.file));
            RunResult run = RunReader(dir, args);
            EXPECT_EQ(run.exit, 0) << units << run.err;
            std::vector<Json> lines = JsonLines(run);
            ASSERT_EQ(lines.size(), 1u);
            ASSERT_FALSE(lines[0]["symbols"].empty());
            for (const Json& symbol : lines[0]["symbols"])
                boxes.push_back(symbol);
        }
        // With n symbols a run, symbol i in unit u sits at u * n + i. On the four-symbol page, the
        // second symbol (i = 1) is at 1, 5 and 9.
        std::size_t count = boxes.size() / 3;
        for (std::size_t i = 0; i < count; ++i) {
            const Json& px = boxes[i];
            EXPECT_EQ(px["units"], 0);
            for (std::size_t u = 1; u <= 2; ++u) {
                const Json& other = boxes[u * count + i];
                EXPECT_EQ(other["units"], u);
                // Pairing by position is right only if each run lists the symbols in the same
                // order; equal data confirm it before the boxes are compared.
                EXPECT_EQ(other["dataHex"], px["dataHex"]);
                // Units to the inch: 100 hundredths, or 25.4 millimetres.
                double perInch = u == 1 ? 100 : 25.4;
                for (int k = 0; k < 4; ++k) {
                    // Even positions are left and width, which follow the horizontal resolution;
                    // odd ones are top and height, which follow the vertical one. The cases with
                    // unequal resolutions would show a mix-up of the two.
                    double dpi = k % 2 == 0 ? c.xDpi : c.yDpi;
                    // A left of 60 pixels at 254 dpi is 60 * 25.4 / 254 = 6 mm, and a top of 60
                    // pixels at 127 dpi is 60 * 25.4 / 127 = 12 mm.
                    double expected = px["box"][k].get<double>() * perInch / dpi;
                    EXPECT_LE(std::fabs(other["box"][k].get<double>() - expected), 1.0)
                        << "units " << u << " box " << k << ": " << other["box"].dump() << " from "
                        << px["box"].dump();
                }
            }
        }
    }
    // A region in millimetres: 254 by 127 dpi are 10 by 5 pixels a millimetre, so 5,11,8,12
    // are the pixels 50,55,80,60 around the first symbol of the page (60,60,54,48).
    RunResult run = RunReader(dir, {"--json", "--max", "0", "--units", "mm", "--dpi", "254,127",
                                    "--region", "5,11,8,12", RepoPath(kPage)});
    EXPECT_EQ(run.exit, 0);
    std::vector<Json> lines = JsonLines(run);
    ASSERT_EQ(lines.size(), 1u);
    // As --max 0 sets no limit, a single symbol shows that the region was converted from
    // millimetres; taken as pixels, 5,11,8,12 would end well before the symbol at 60,60.
    ASSERT_EQ(lines[0]["symbols"].size(), 1u);
    EXPECT_EQ(lines[0]["symbols"][0]["dataHex"], Truth(kPage)[0].dataHex);
    EXPECT_EQ(lines[0]["symbols"][0]["units"], 2);
}

TEST(CliSymbols, ColourReferencesSteerTheRead) {
    ScratchDir dir;
    // Dark blue 141E78 on pale yellow FAF0B4.
    struct Case {
        // The references need not be the picture's own colours: black and mid grey read it too.
        // Naming the light colour as dark, or the dark one as light, makes the read fail even when
        // only one is given. Swapped references and --invert cancel each other, so the last case
        // reads again.
        std::vector<std::string> args;
        bool reads;
    } cases[] = {
        {{}, true},
        {{"--dark", "141E78", "--light", "FAF0B4"}, true},
        {{"--dark", "000000", "--light", "808080"}, true},
        {{"--dark", "FAF0B4", "--light", "141E78"}, false},
        {{"--light", "141E78"}, false},
        {{"--dark", "FAF0B4"}, false},
        {{"--invert"}, false},
        {{"--dark", "FAF0B4", "--light", "141E78", "--invert"}, true},
    };
    std::vector<TruthSymbol> truth = Truth(kColour);
    for (const Case& c : cases) {
        // The plain scan alone: the passes would read light on dark as well.
        std::vector<std::string> args = c.args;
        args.push_back("--fast");
        args.push_back("--json");
        args.push_back(RepoPath(kColour));
        RunResult run = RunReader(dir, args);
        // A failed read here is status 1, no symbol, and not 2: the colours are valid options, and
        // the file still gets its JSON line.
        EXPECT_EQ(run.exit, c.reads ? 0 : 1) << Shown(args);
        std::vector<Json> lines = JsonLines(run);
        ASSERT_EQ(lines.size(), 1u);
        if (c.reads) {
            ExpectSymbolsAreTruth(lines[0], truth);
        } else {
            EXPECT_EQ(lines[0]["status"], CODEONE_STATUS_NOT_FOUND) << Shown(args);
        }
    }
}

// Light-on-dark copies of corpus fixtures: pixel bits (or samples) turned over after the
// header, or for a paletted BMP its palette turned over.
Bytes InvertedTail(Bytes file, std::size_t from) {
    // Works on its own copy, so the caller's bytes stay as they were. Turning over all bits flips
    // each pixel of a 1-bit picture and makes a sample v into 255 - v, e.g. 0x14 into 0xEB. The
    // cast is needed because ~ works on int.
    for (std::size_t i = from; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(~file[i]);
    return file;
}

std::size_t BmpBitsOffset(const Bytes& file) {
    // The offset of the pixels is stored at byte 10 with the lowest byte first: 3E 00 00 00 is 62.
    // The top byte is widened before its shift, as in a 32-bit int it could run into the sign bit.
    // The file must have at least 14 bytes.
    return file[10] | (file[11] << 8) | (file[12] << 16) | (std::size_t{file[13]} << 24);
}

// Changes the colours and leaves the pixels, which are indices into the palette, alone. Turning
// the indices over instead would point them at other entries, which need not be the opposite
// colours.
Bytes InvertedPalette(Bytes file) {
    // The palette starts after the 14-byte file header and a 40-byte info header, at 54, and is
    // taken to run up to the pixels; a BMP with a longer info header would have header fields
    // turned over.
    for (std::size_t i = 14 + 40; i < BmpBitsOffset(file); ++i) {
        // Entries are blue, green, red and a reserved byte: 54, 55 and 56 are turned over, 57 is
        // kept.
        if ((i - 54) % 4 != 3) file[i] = static_cast<std::uint8_t>(~file[i]);
    }
    return file;
}

TEST(CliSymbols, InvertReadsLightSymbolsOnDarkGround) {
    ScratchDir dir;
    struct Case {
        std::string name, source;
        Bytes inverted;
    };
    const std::string pbm = "tests/data/io/corpus_edi.pbm", pgm = "tests/data/io/corpus_binary.pgm";
    const std::string bmp1 = "tests/data/images/s001_A_text_bmp1_m4.bmp";
    const std::string bmp8 = "tests/data/images/s005_A_lower_bmp8_m4.bmp";
    const std::string bmp24 = "tests/data/images/s007_A_digit_bmp24_m4.bmp";
    Bytes pbmFile = ReadAll(RepoPath(pbm)), pgmFile = ReadAll(RepoPath(pgm));
    Bytes bmp1File = ReadAll(RepoPath(bmp1)), bmp24File = ReadAll(RepoPath(bmp24));
    // For the PBM and PGM the start of the pixels is counted back from the end of the file, 13 *
    // 96 = 1248 and 104 * 96 = 9984 bytes, so nothing may follow the pixels in these fixtures. The
    // BMP files state their own offset.
    const Case cases[] = {
        // 104 x 96 pixels: 13 bytes a row in the PBM, one byte a pixel in the PGM.
        {"raw1.pbm", pbm, InvertedTail(pbmFile, pbmFile.size() - 13 * 96)},
        {"grey8.pgm", pgm, InvertedTail(pgmFile, pgmFile.size() - 104 * 96)},
        {"dib1.bmp", bmp1, InvertedTail(bmp1File, BmpBitsOffset(bmp1File))},
        {"dib8.bmp", bmp8, InvertedPalette(ReadAll(RepoPath(bmp8)))},
        {"dib24.bmp", bmp24, InvertedTail(bmp24File, BmpBitsOffset(bmp24File))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir.Write(c.name, c.inverted);
        RunResult run = RunReader(dir, {"--json", "--fast", file});
        // Shows first that the plain scan alone cannot read the copy, so the successes below are
        // owed to the passes and to --invert.
        EXPECT_EQ(run.exit, 1);
        // at throws if no line was printed, which fails the test instead of reading past the end.
        EXPECT_EQ(JsonLines(run).at(0)["status"], CODEONE_STATUS_NOT_FOUND);
        // The passes (the default) find it light on dark by themselves.
        run = RunReader(dir, {"--json", file});
        EXPECT_EQ(run.exit, 0) << run.err;
        ASSERT_EQ(JsonLines(run).size(), 1u);
        // Only the colours were changed, so the truth of the original file holds for the copy,
        // boxes included.
        ExpectSymbolsAreTruth(JsonLines(run)[0], Truth(c.source));
        // Read light on dark: by the inverted scan or by a grid fitted from its light bars.
        const std::string pass = JsonLines(run)[0]["symbols"][0]["pass"];
        EXPECT_TRUE(pass == "inverted" || pass == "inverted,perspective") << pass;
        run = RunReader(dir, {"--json", "--invert", file});
        EXPECT_EQ(run.exit, 0) << run.err;
        std::vector<Json> lines = JsonLines(run);
        ASSERT_EQ(lines.size(), 1u);
        ExpectSymbolsAreTruth(lines[0], Truth(c.source));
        // The dark-on-light original no longer reads when inverted.
        EXPECT_EQ(RunReader(dir, {"--fast", "--invert", RepoPath(c.source)}).exit, 1);
    }
}

// A symbol seen at a slant (one side 18 % shorter, turned 25 degrees): beyond the plain scan
// and the windows; the perspective pass reads it alone and among every pass, and --passes
// knows its name.
TEST(CliSymbols, PerspectivePassReadsASlantedSymbol) {
    ScratchDir dir;
    const std::string name = "tests/data/io/slanted_C.png";
    const std::string file = RepoPath(name);
    // These two failing runs give the later success its meaning: if another pass learnt to read
    // the picture, the test would no longer show what the perspective pass adds.
    EXPECT_EQ(RunReader(dir, {"--json", "--fast", file}).exit, 1);
    EXPECT_EQ(
        RunReader(dir, {"--json", "--passes", "inverted,threshold,rotated,enlarged", file}).exit,
        1);
    for (const std::string& passes : {std::string("perspective"), std::string("all")}) {
        SCOPED_TRACE(passes);
        RunResult run = RunReader(dir, {"--json", "--passes", passes, file});
        EXPECT_EQ(run.exit, 0) << run.err;
        std::vector<Json> lines = JsonLines(run);
        ASSERT_EQ(lines.size(), 1u);
        ExpectSymbolsAreTruth(lines[0], Truth(name));
        const std::string pass = lines[0]["symbols"][0]["pass"];
        // Looks for the name within the field, since a symbol can be credited to several passes
        // joined by commas, as in "inverted,perspective".
        EXPECT_NE(pass.find("perspective"), std::string::npos) << pass;
    }
    // An unknown pass name is a usage error, status 2, and the message lists a name that is
    // accepted.
    RunResult refused = RunReader(dir, {"--passes", "slanted", file});
    EXPECT_EQ(refused.exit, 2);
    EXPECT_NE(refused.err.find("perspective"), std::string::npos) << refused.err;
}

TEST(CliSymbols, AnnotateOutlinesEachSymbolInRed) {
    ScratchDir dir;
    std::string out = dir.Path("drawn");
    RunResult run = RunReader(dir, {"--json", "--max", "0", "--annotate", out, RepoPath(kPage)});
    EXPECT_EQ(run.exit, 0) << run.err;
    std::vector<Json> lines = JsonLines(run);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0]["symbols"].size(), 4u);

    // Both pictures are loaded through the library's own loader, so the test compares decoded
    // pixels and not file bytes. The annotated one has the input's name with .png, inside the
    // directory given.
    codeone::io::Image original, annotated;
    std::string error;
    ASSERT_TRUE(codeone::io::load(ReadAll(RepoPath(kPage)), original, error)) << error;
    ASSERT_TRUE(codeone::io::load(ReadAll(out + "/page00_gray.png"), annotated, error)) << error;
    // Equal sizes let one index address the same pixel in the mask and in both pictures below.
    ASSERT_EQ(annotated.width, original.width);
    ASSERT_EQ(annotated.height, original.height);
    const std::int32_t width = original.width;
    // One flag a pixel, row by row. It is filled from the boxes the reader printed, not from the
    // truth, so the drawing is held to the reported box exactly.
    std::vector<bool> outline(static_cast<std::size_t>(width) * original.height, false);
    for (const Json& symbol : lines[0]["symbols"]) {
        std::int32_t left = symbol["box"][0], top = symbol["box"][1];
        // The last column and row belong to the box, hence the - 1: a box of 60,60,54,48 covers
        // columns 60 to 113 and rows 60 to 107.
        std::int32_t right = left + symbol["box"][2].get<std::int32_t>() - 1;
        std::int32_t bottom = top + symbol["box"][3].get<std::int32_t>() - 1;
        for (std::int32_t x = left; x <= right; ++x)
            outline[top * width + x] = outline[bottom * width + x] = true;
        // The corners are marked a second time, which does no harm: a flag is counted once, where
        // adding up side lengths would count them twice.
        for (std::int32_t y = top; y <= bottom; ++y)
            outline[y * width + left] = outline[y * width + right] = true;
    }
    // Both are turned into RGB so that pixels compare alike even if the two files store them
    // differently.
    std::vector<Rgb> before = render_rgb(original), after = render_rgb(annotated);
    std::size_t red = 0, kept = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        if (outline[i]) {
            // Adds 1 when the comparison is true.
            red += after[i] == (Rgb{255, 0, 0});
        } else {
            kept += after[i] == before[i];
        }
    }
    std::size_t outlined = std::count(outline.begin(), outline.end(), true);
    // Keeps the test from passing on next to nothing, as the equalities below would also hold for
    // an empty outline. A box of 54 by 48 alone has 2 * (54 + 48) - 4 = 200 outline pixels.
    EXPECT_GT(outlined, 4 * 100u);
    // Equal counts mean that every pixel of the outline is pure red; the next line says the same
    // of all other pixels being unchanged, so a thicker line or a label would fail.
    EXPECT_EQ(red, outlined);
    EXPECT_EQ(kept, outline.size() - outlined);
}

TEST(CliSymbols, ParallelReadingOfSymbolsMatchesOneJob) {
    ScratchDir dir;
    std::vector<std::string> files;
    // Steps of 5 modulo 12 give entries 0, 5, 10, 3, 8, 1 and 6: seven different files with the
    // formats mixed, as 5 and 12 share no factor.
    for (std::size_t i = 0; i < 7; ++i)
        files.push_back(RepoPath(FormatFixtures()[i * 5 % 12].second));
    files.push_back(RepoPath(kPage));
    ASSERT_EQ(files.size(), 8u);
    for (bool json : {false, true}) {
        // RunWithJobs does the comparison with 2 and 8 jobs itself; the checks below only make
        // sure that the one-job run it returns was a full read.
        RunResult one = RunWithJobs(dir,
                                    json ? std::vector<std::string>{"--max", "0", "--json"}
                                         : std::vector<std::string>{"--max", "0"},
                                    files);
        EXPECT_EQ(one.exit, 0);
        // JSON has one line a file, 8. Text has one a symbol: 7 files with one each and 4 from the
        // page, 11.
        EXPECT_EQ(Lines(one.out).size(), json ? 8u : 11u);  // the page holds four symbols
    }
}

}  // namespace
