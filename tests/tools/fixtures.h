// Corpus fixtures of the tools' tests and their truth: tests/data/io/truth.jsonl holds, for
// each fixture (named by its path in the repository), the symbols the encoder put there, as in
// the corpus's images.jsonl: version, dataHex, header and the truth box of the modules.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace testfiles {

// A path in the repository.
inline std::string RepoPath(const std::string& relative) {
    return std::string(CODEONE_TOOLS_TEST_DATA) + "/../../../" + relative;
}

struct TruthSymbol {
    char version = '?';
    std::string dataHex;
    std::int32_t header = 0;
    bool hasBox = false;
    std::int32_t box[4] = {0, 0, 0, 0};
};

// The truth of one fixture; a fixture missing from the file fails the test that asks.
inline std::vector<TruthSymbol> Truth(const std::string& relative) {
    std::ifstream in(RepoPath("tests/data/io/truth.jsonl"));
    for (std::string line; std::getline(in, line);) {
        nlohmann::json image = nlohmann::json::parse(line);
        if (image["file"] != relative) continue;
        std::vector<TruthSymbol> symbols;
        for (const nlohmann::json& s : image["symbols"]) {
            TruthSymbol symbol;
            symbol.version = s["version"].get<std::string>().at(0);
            symbol.dataHex = s["dataHex"];
            symbol.header = s["header"];
            symbol.hasBox = !s["box"].is_null();
            for (int i = 0; i < 4 && symbol.hasBox; ++i)
                symbol.box[i] = s["box"][i];
            symbols.push_back(symbol);
        }
        return symbols;
    }
    ADD_FAILURE() << "no truth for " << relative;
    return {};
}

// Pixels per module of a symbol with a truth box: its width over the version's module columns.
inline std::int32_t ModulePixels(const TruthSymbol& symbol) {
    static const std::int32_t columns[] = {18, 22, 32, 42, 54, 76, 98, 134};
    return symbol.box[2] / columns[symbol.version - 'A'];
}

inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace testfiles
