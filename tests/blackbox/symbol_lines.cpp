/*
 * Finds the fields of a one-line JSON record by plain text search, without a JSON parser, and
 * fills an EncodedSymbol from them. LoadSymbolLines reads a file line by line and hands each line
 * to ParseSymbolLine, which takes the text fields first and the module rows last. The search tags
 * include one space after the colon, so a record written without it is not recognised.
 */
#include "blackbox/symbol_lines.h"

#include <fstream>

#include "blackbox/expected.h"

namespace blackbox {

namespace {

// The string value of "key" (no escapes occur in the fields read).
std::string StringField(const std::string& line, const std::string& key) {
    const std::string tag = "\"" + key + "\": \"";
    const size_t at = line.find(tag);
    if (at == std::string::npos) return "";
    const size_t from = at + tag.size();
    return line.substr(from, line.find('"', from) - from);
}

int32_t NumberField(const std::string& line, const std::string& key) {
    const std::string tag = "\"" + key + "\": ";
    const size_t at = line.find(tag);
    // A missing field gives -1, which ParseRows then refuses as a width or height.
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + tag.size()));
}

// The module rows: hex strings, most significant bit first, 1 dark.
bool ParseRows(const std::string& line, int32_t width, int32_t height, ModuleMatrix* matrix) {
    size_t at = line.find("\"rows\": [");
    if (at == std::string::npos || width <= 0 || height <= 0) return false;
    at = line.find('[', at);
    const size_t close = line.find(']', at);
    if (close == std::string::npos) return false;
    matrix->columns = width;
    matrix->rows = height;
    matrix->modules.clear();
    for (int32_t r = 0; r < height; ++r) {
        // When no quote is left, find returns npos and adding 1 wraps it to 0, which the check
        // below tests for.
        const size_t from = line.find('"', at) + 1;
        const size_t to = line.find('"', from);
        if (from == 0 || to == std::string::npos || to > close) return false;
        const std::string hex = line.substr(from, to - from);
        if (static_cast<int32_t>(hex.size()) * 4 < width) return false;
        for (int32_t c = 0; c < width; ++c) {
            const int32_t digit = std::stoi(hex.substr(static_cast<size_t>(c / 4), 1), nullptr, 16);
            // The high bit of a digit is its leftmost module: column 5 lies in digit 1 and is
            // shifted down by 3 - 1 = 2.
            matrix->modules.push_back(static_cast<uint8_t>((digit >> (3 - c % 4)) & 1));
        }
        at = to + 1;
    }
    return true;
}

}  // namespace

bool ParseSymbolLine(const std::string& line, EncodedSymbol* symbol) {
    symbol->encoder = StringField(line, "encoder");
    symbol->kind = StringField(line, "kind");
    symbol->set = StringField(line, "set");
    const std::string version = StringField(line, "version");
    // A single letter gives 3 for A up to 10 for H; a version of any other length gives 0.
    symbol->versionIndex = version.size() == 1 ? version[0] - 'A' + 3 : 0;
    return ParseHex(StringField(line, "dataHex"), &symbol->data) &&
           ParseRows(line, NumberField(line, "width"), NumberField(line, "height"),
                     &symbol->matrix);
}

std::vector<EncodedSymbol> LoadSymbolLines(const std::string& path, std::string* error) {
    std::vector<EncodedSymbol> out;
    std::ifstream file(path);
    if (!file) {
        *error = "cannot open " + path;
        return out;
    }
    std::string line;
    int32_t number = 0;
    while (std::getline(file, line)) {
        ++number;
        EncodedSymbol symbol;
        if (!ParseSymbolLine(line, &symbol)) {
            // Only the first bad line is reported, which needs error to be empty on entry; the
            // lines after it are still loaded.
            if (error->empty()) *error = path + ": line " + std::to_string(number) + " unreadable";
            continue;
        }
        out.push_back(std::move(symbol));
    }
    return out;
}

}  // namespace blackbox
