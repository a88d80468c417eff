// Expected results of a black-box image, the results of a read, and their comparison.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>
#include <string>
#include <vector>

namespace blackbox {

struct ExpectedSymbol {
    int32_t versionIndex = 0;  // 3..10
    int32_t header = 0;
    std::vector<uint8_t> data;
    bool hasBox = false;
    int32_t box[4] = {0, 0, 0, 0};   // truth box of the modules in pixels
    std::string name;                // the symbol's module matrix, NAME.pbm
    std::vector<uint8_t> codewords;  // every codeword as sampling must produce it
};

struct ExpectedImage {
    std::vector<std::string> tags;
    std::vector<ExpectedSymbol> symbols;
    bool HasTag(const std::string& tag) const;
    // The N of a "module:N" tag, 0 when there is none.
    double ModuleSize() const;
};

// Parses an expected-result file:
//   tags TAG ...
//   symbol version=V header=N data=HEX box=L,T,W,H|none name=NAME codewords=HEX
bool ParseExpected(const std::string& text, ExpectedImage* image, std::string* error);
bool LoadExpected(const std::string& path, ExpectedImage* image, std::string* error);

bool ParseHex(const std::string& hex, std::vector<uint8_t>* bytes);
std::string ToHex(const std::vector<uint8_t>& bytes);

// One record of a result list.
struct ReadSymbol {
    int32_t versionIndex = 0;
    int32_t header = 0;
    std::vector<uint8_t> data;
    int32_t box[4] = {0, 0, 0, 0};
};

// The records that a read handed to `options`.
std::vector<ReadSymbol> CollectResults(const CodeOneReadOptions& options);

// Every expected symbol read once with exact version, header and data, and nothing else, in
// any order. Returns "" when that holds, else one line per missing or unexpected symbol.
std::string CompareSymbols(const std::vector<ExpectedSymbol>& expected,
                           const std::vector<ReadSymbol>& read);

// The version letter of an index 3..10, '?' otherwise.
char VersionLetter(int32_t versionIndex);

}  // namespace blackbox
