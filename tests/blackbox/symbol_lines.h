// Symbols made by the encoders, one JSON line each (blackbox/make_random_symbols.py): the data
// the encoder was given, the version and the module matrix it drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blackbox/images.h"

namespace blackbox {

struct EncodedSymbol {
    std::string encoder;  // "bwipp" or "zint"
    std::string kind;     // the kind of data drawn
    std::string set;      // which part of the file made it
    int32_t versionIndex = 0;
    std::vector<uint8_t> data;
    ModuleMatrix matrix;
};

// Parses one line. On failure returns false.
bool ParseSymbolLine(const std::string& line, EncodedSymbol* symbol);

// Every line of the file; `error` names the first line that did not parse, or the file when it
// could not be opened (and the list is then empty).
std::vector<EncodedSymbol> LoadSymbolLines(const std::string& path, std::string* error);

}  // namespace blackbox
