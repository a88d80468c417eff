/*
 * Reads the text that states what an image should yield, copies what a read returned, and reports
 * the difference between the two. LoadExpected passes a file's text to ParseExpected, which hands
 * each symbol line to ParseSymbol. CollectResults flattens the library's record list into
 * ReadSymbol values, and CompareSymbols pairs these with the expected ones. Parse failures travel
 * up as false plus a message in the caller's error string, which must not be null.
 */
#include "blackbox/expected.h"

#include <fstream>
#include <sstream>

namespace blackbox {

namespace {

// Returns false so that a caller can store the reason and leave in one statement.
bool Fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

std::string Describe(int32_t versionIndex, int32_t header, const std::vector<uint8_t>& data) {
    std::ostringstream out;
    out << "version " << VersionLetter(versionIndex) << " header " << header << " data "
        << ToHex(data);
    return out.str();
}

// Takes the rest of a line whose first word is already consumed. Fields are split at white space,
// so a value cannot contain a blank, and at the first '=', so it may contain further ones.
bool ParseSymbol(std::istringstream& fields, ExpectedSymbol* symbol, std::string* error) {
    bool haveVersion = false, haveData = false;
    for (std::string field; fields >> field;) {
        size_t eq = field.find('=');
        if (eq == std::string::npos) return Fail(error, "field without value: " + field);
        std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key == "version") {
            if (value.size() != 1 || value[0] < 'A' || value[0] > 'H') {
                return Fail(error, "bad version " + value);
            }
            // Letters A..H map to indexes 3..10: 'C' gives 2 + 3 = 5. VersionLetter is the inverse
            // and must change with it.
            symbol->versionIndex = value[0] - 'A' + 3;
            haveVersion = true;
        } else if (key == "header") {
            symbol->header = std::stoi(value);
        } else if (key == "data") {
            if (!ParseHex(value, &symbol->data)) return Fail(error, "bad data hex");
            haveData = true;
        } else if (key == "box") {
            // "none" leaves hasBox false, the same as a line with no box field.
            if (value == "none") continue;
            char c1, c2, c3;
            std::istringstream box(value);
            if (!(box >> symbol->box[0] >> c1 >> symbol->box[1] >> c2 >> symbol->box[2] >> c3 >>
                  symbol->box[3])) {
                return Fail(error, "bad box " + value);
            }
            symbol->hasBox = true;
        } else if (key == "name") {
            symbol->name = value;
        } else if (key == "codewords") {
            if (!ParseHex(value, &symbol->codewords)) return Fail(error, "bad codeword hex");
        } else {
            return Fail(error, "unknown field " + key);
        }
    }
    // The other fields are optional and keep their defaults. "data=" with nothing after it counts
    // as present and expects empty data.
    if (!haveVersion || !haveData) return Fail(error, "symbol without version or data");
    return true;
}

}  // namespace

bool ExpectedImage::HasTag(const std::string& tag) const {
    for (const std::string& t : tags) {
        if (t == tag) return true;
    }
    return false;
}

double ExpectedImage::ModuleSize() const {
    for (const std::string& t : tags) {
        // rfind with position 0 tests for a prefix, and 7 is the length of "module:". The first
        // such tag decides: "module:2.5" gives 2.5.
        if (t.rfind("module:", 0) == 0) return std::stod(t.substr(7));
    }
    return 0;
}

// Accepts both letter cases; an empty string gives no bytes and succeeds. An odd length fails
// before the output is touched, but a bad digit leaves the bytes decoded so far, so use the output
// only on success.
bool ParseHex(const std::string& hex, std::vector<uint8_t>* bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            char c = hex[j];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        bytes->push_back(static_cast<uint8_t>(value));
    }
    return true;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// Builds the result in a local and moves it out at the end, so a failure leaves the caller's image
// unchanged. Several tags lines add up.
bool ParseExpected(const std::string& text, ExpectedImage* image, std::string* error) {
    ExpectedImage out;
    std::istringstream lines(text);
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        std::istringstream fields(line);
        std::string kind;
        // Blank and comment lines are skipped after being counted, so the numbers in messages
        // match the file.
        if (!(fields >> kind) || kind[0] == '#') continue;
        if (kind == "tags") {
            for (std::string tag; fields >> tag;)
                out.tags.push_back(tag);
        } else if (kind == "symbol") {
            ExpectedSymbol symbol;
            if (!ParseSymbol(fields, &symbol, error)) {
                *error = "line " + std::to_string(lineNumber) + ": " + *error;
                return false;
            }
            out.symbols.push_back(std::move(symbol));
        } else {
            return Fail(error, "line " + std::to_string(lineNumber) + ": unknown line " + kind);
        }
    }
    *image = std::move(out);
    return true;
}

bool LoadExpected(const std::string& path, ExpectedImage* image, std::string* error) {
    std::ifstream in(path);
    if (!in) return Fail(error, "cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return ParseExpected(text.str(), image, error);
}

std::vector<ReadSymbol> CollectResults(const CodeOneReadOptions& options) {
    std::vector<ReadSymbol> symbols;
    const uint8_t* record = static_cast<const uint8_t*>(options.resultPointer);
    // A null pointer yields an empty list, whatever the count says.
    for (int32_t i = 0; record != nullptr && i < options.resultCount; ++i) {
        const CodeOneResult* result = reinterpret_cast<const CodeOneResult*>(record);
        ReadSymbol symbol;
        symbol.versionIndex = result->versionIndex;
        symbol.header = result->headerValue;
        // The bytes are copied, so the symbol does not depend on the record's data afterwards.
        symbol.data.assign(result->data, result->data + result->dataLength);
        symbol.box[0] = result->boxLeft;
        symbol.box[1] = result->boxTop;
        symbol.box[2] = result->boxWidth;
        symbol.box[3] = result->boxHeight;
        symbols.push_back(std::move(symbol));
        // Records are stepped by their own stated size, not by sizeof, so their lengths may vary.
        record += result->recordSize;
    }
    return symbols;
}

std::string CompareSymbols(const std::vector<ExpectedSymbol>& expected,
                           const std::vector<ReadSymbol>& read) {
    // Each read symbol can satisfy only one expected symbol: two equal expected ones and a single
    // read leave one "missing" line. Taking the first free match is enough, since matches are
    // equal in everything compared. Boxes are not compared here.
    std::vector<bool> used(read.size(), false);
    std::string report;
    for (const ExpectedSymbol& e : expected) {
        bool found = false;
        for (size_t i = 0; i < read.size() && !found; ++i) {
            if (!used[i] && read[i].versionIndex == e.versionIndex && read[i].header == e.header &&
                read[i].data == e.data) {
                used[i] = found = true;
            }
        }
        if (!found) report += "missing: " + Describe(e.versionIndex, e.header, e.data) + "\n";
    }
    for (size_t i = 0; i < read.size(); ++i) {
        if (!used[i]) {
            report +=
                "unexpected: " + Describe(read[i].versionIndex, read[i].header, read[i].data) +
                "\n";
        }
    }
    return report;
}

char VersionLetter(int32_t versionIndex) {
    return versionIndex >= 3 && versionIndex <= 10 ? static_cast<char>('A' + versionIndex - 3)
                                                   : '?';
}

}  // namespace blackbox
