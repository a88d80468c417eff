// Symbols zint made with Structured Append, ECI segments and GS1 element strings (and plain
// data that looks like them), read back through the C++ interface: the sequence, the ECI
// designators, the data, the message, the text, the GS1 flag and the human-readable form are
// what zint was given. The symbols are made when the tests run by
// blackbox/make_content_symbols.py, which says what each set holds.
#include <gtest/gtest.h>

#include <codeone/codeone.hpp>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "blackbox/images.h"
#include "blackbox/symbol_lines.h"
#include "json_line.h"

namespace {

using Json = nlohmann::json;

// One fixture line in two forms: the parsed JSON supplies the expected values, the encoded symbol
// the matrix to draw.
struct ContentSymbol {
    Json line;
    blackbox::EncodedSymbol encoded;  // the version, the data and the module matrix
};

// Loads the fixture on the first call and gives the same list to both tests. A file that does not
// open, or a bad line, is recorded as a failure of the test that made that first call; the good
// lines are kept.
const std::vector<ContentSymbol>& ContentSymbols() {
    static const std::vector<ContentSymbol> symbols = [] {
        std::vector<ContentSymbol> out;
        std::ifstream file(CODEONE_CONTENT_FILE);
        if (!file) ADD_FAILURE() << "cannot open " << CODEONE_CONTENT_FILE;
        std::string text;
        for (int number = 1; std::getline(file, text); ++number) {
            ContentSymbol symbol;
            // With exceptions turned off, bad JSON comes back as a discarded value, which the next
            // check catches.
            symbol.line = Json::parse(text, nullptr, false);
            if (symbol.line.is_discarded() || !blackbox::ParseSymbolLine(text, &symbol.encoded)) {
                ADD_FAILURE() << "line " << number << " does not parse";
                continue;
            }
            out.push_back(std::move(symbol));
        }
        return out;
    }();
    return symbols;
}

// High nibble first, in lower case: 0x4F gives "4f". Difference compares these strings exactly, so
// the case has to match the fixture's.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// What the symbol read as, in the fixture's terms, beside what was expected; empty when equal.
std::string Difference(const Json& expected, const codeone::Symbol& symbol) {
    Json got;
    // A count of 0 stands for no sequence, which the fixture writes as null; otherwise the pair is
    // index, then count.
    got["sequence"] = symbol.sequence.count > 0
                          ? Json::array({symbol.sequence.index, symbol.sequence.count})
                          : Json(nullptr);
    if (symbol.eci.empty()) {
        got["eci"] = nullptr;
    } else {
        got["eci"] = Json::array();
        for (const codeone::Eci& eci : symbol.eci)
            got["eci"].push_back(Json::array({eci.number, eci.position}));
    }
    got["dataHex"] = Hex(symbol.data);
    got["messageHex"] = Hex(symbol.message);
    got["text"] = cli::SymbolText(symbol);
    got["gs1"] = symbol.gs1;
    got["hri"] = symbol.hri.empty() ? Json(nullptr) : Json(symbol.hri);
    std::string difference;
    // Only the keys built above are compared, so other fields of the line, such as "args", play no
    // part. Since expected is const, indexing cannot add a missing key, and the line has to hold
    // each of these.
    for (const auto& [key, value] : got.items()) {
        if (expected[key] != value)
            difference += " " + key + " " + value.dump() + " (given " + expected[key].dump() + ")";
    }
    return difference;
}

TEST(ZintContent, FixtureHoldsEverySequencePairAndEverySet) {
    std::set<std::pair<int, int>> plain, withEci;
    std::map<std::string, int> sets;
    std::set<int> eciNumbers;
    for (const ContentSymbol& s : ContentSymbols()) {
        const Json& line = s.line;
        ++sets[line["set"].get<std::string>()];
        // Symbols with and without ECIs fill separate sets, so each group has to cover the pairs
        // by itself, and a repeated pair counts once.
        if (line["sequence"].is_array()) {
            auto pair =
                std::make_pair(line["sequence"][0].get<int>(), line["sequence"][1].get<int>());
            (line["eci"].is_array() ? withEci : plain).insert(pair);
        }
        if (line["eci"].is_array())
            for (const Json& eci : line["eci"])
                eciNumbers.insert(eci[0].get<int>());
    }
    if (CODEONE_CONTENT_STRIDE == 1) {
        // The counts 2 to 128 have as many indexes each, together 128 * 129 / 2 - 1 = 8255 pairs.
        EXPECT_EQ(plain.size(), 8255u);  // every I of every C from 2 to 128
        EXPECT_EQ(withEci.size(), 8255u);
        for (int edge : {3, 26, 899, 999999})
            EXPECT_EQ(eciNumbers.count(edge), 1u) << edge;
        EXPECT_GE(eciNumbers.size(), 200u);
    }
    // Indexing the map yields 0 for a set that never occurred, so a missing one fails here.
    for (const char* set : {"sequence", "eci", "binary", "gs1", "plain"})
        EXPECT_GT(sets[set], 0) << set;
}

TEST(ZintContent, EverySymbolReadsAsZintWasGivenIt) {
    int read = 0;
    std::vector<std::string> wrong;
    for (const ContentSymbol& s : ContentSymbols()) {
        blackbox::RenderOptions render;
        render.moduleSize = 3;
        blackbox::RenderedImage image = blackbox::RenderMatrix(s.encoded.matrix, render);
        codeone::RawImage raw;
        raw.width = image.width;
        raw.height = image.height;
        raw.bytesPerRow = image.stride;
        raw.bitsPerPixel = image.bitsPerPixel;
        // This points into image's own buffer, so image has to outlive the read.
        raw.bits = image.bits.data();
        raw.lowBitFirst = image.bitOrder != 0;
        raw.zeroIsDark = image.zeroIsDark != 0;
        const codeone::Result result = codeone::read(raw);
        std::string difference;
        // Exactly one symbol is expected per image. Any other number is reported with the status,
        // and symbols[0] is touched only when it exists.
        if (result.symbols.size() != 1) {
            difference = " status " + std::to_string(result.status) + ", " +
                         std::to_string(result.symbols.size()) + " symbols";
        } else {
            difference = Difference(s.line, result.symbols[0]);
        }
        ++read;
        // Mismatches are gathered so that one run reports them together, each with the arguments
        // recorded for its symbol; the message shows the first 20.
        if (!difference.empty()) wrong.push_back(s.line["args"].dump() + ":" + difference);
    }
    std::ostringstream shown;
    for (std::size_t i = 0; i < wrong.size() && i < 20; ++i)
        shown << wrong[i] << "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << read << " read otherwise:\n"
                               << shown.str();
    // An empty fixture would also leave wrong empty and pass the check above, so at least one read
    // is required.
    EXPECT_GT(read, 0);
}

}  // namespace
