// The JSON line of codeone-read --json and its pieces.
#include "json_line.h"

#include "explain.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace cli {

// Names come in the order of kPassNames, whatever order the passes ran in. Bits outside the table
// add no name, so a value made of such bits alone also gives "plain".
std::string PassNames(std::uint32_t bits) {
    std::string names;
    for (const auto& [name, bit] : kPassNames) {
        if (!(bits & bit)) continue;
        if (!names.empty()) names += ',';
        names += name;
    }
    return names.empty() ? "plain" : names;
}

// --passes LIST: names from kPassNames, "all" and "none", separated by commas.
bool ParsePasses(const std::string& list, std::uint32_t* bits) {
    *bits = 0;
    std::size_t from = 0;
    // The test is <= so that an empty name at the end is looked at too. "inverted," leaves from at
    // 9, the list's size; the name is then empty and the list is refused. An empty list is refused
    // in the same way.
    while (from <= list.size()) {
        std::size_t to = list.find(',', from);
        if (to == std::string::npos) to = list.size();
        const std::string name = list.substr(from, to - from);
        // "none" is accepted but sets no bit and clears none: "none,rotated" means rotated, and
        // "all,none" still means all.
        bool known = name == "all" || name == "none";
        if (name == "all") *bits |= codeone::pass::all;
        for (const auto& [passName, bit] : kPassNames) {
            if (name == passName) {
                *bits |= bit;
                known = true;
            }
        }
        // On failure *bits keeps what the names before the unknown one set, so it has meaning only
        // when true is returned.
        if (!known) return false;
        // Steps past the comma. After the last name to is the list's size, so from becomes one
        // more and the loop ends.
        from = to + 1;
    }
    return true;
}

// Two digits for each byte, the high half first: 0x4F gives "4f".
std::string Hex(const std::vector<std::uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : data) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool IsUtf8(const std::vector<std::uint8_t>& data) {
    return codeone::detail::IsUtf8(data.data(), data.size());
}

// The result is valid UTF-8 either way, but the two ways cannot be told apart from it; the
// hexadecimal fields beside the text keep the exact bytes.
std::string Text(const std::vector<std::uint8_t>& data) {
    if (IsUtf8(data)) return std::string(data.begin(), data.end());
    std::string text;
    for (std::uint8_t byte : data) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            // Latin-1 bytes equal their code points, so those from 0x80 up take two UTF-8 bytes,
            // the top two bits in the first and the low six in the second. 0xE9 becomes 0xC0 | 3 =
            // 0xC3 and 0x80 | 0x29 = 0xA9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// A utf8 that is present is used even when it is empty; Text is the way out when there is none.
std::string SymbolText(const codeone::Symbol& symbol) {
    return symbol.utf8 ? *symbol.utf8 : Text(symbol.message);
}

namespace {

// The fields of what a symbol's data mean, those it has: its sequence, its ECI designators and
// message, GS1 and the human-readable form.
void AddContent(nlohmann::ordered_json& entry, const codeone::Symbol& symbol) {
    // A count of 0 marks a symbol outside any sequence.
    if (symbol.sequence.count > 0) {
        entry["sequence"] = {{"index", symbol.sequence.index}, {"count", symbol.sequence.count}};
    }
    // The message fields are also written when the message differs from the data without any
    // designator; "eci" is then an empty array.
    if (!symbol.eci.empty() || symbol.message != symbol.data) {
        nlohmann::ordered_json ecis = nlohmann::ordered_json::array();
        for (const codeone::Eci& eci : symbol.eci)
            ecis.push_back({{"number", eci.number}, {"position", eci.position}});
        entry["eci"] = std::move(ecis);
        entry["message"] = Text(symbol.message);
        entry["messageHex"] = Hex(symbol.message);
    }
    if (symbol.gs1) {
        entry["gs1"] = true;
        // A GS1 symbol without a human-readable form gets an explicit null. Both arms are wrapped
        // as JSON values because the conditional needs one common type.
        entry["hri"] = symbol.hri.empty() ? nlohmann::ordered_json(nullptr)
                                          : nlohmann::ordered_json(symbol.hri);
    }
}

std::string Dumped(const nlohmann::ordered_json& line) {
    // Indent -1 puts everything on one line, and false leaves non-ASCII characters as UTF-8, which
    // is why LineSafe must follow. The replace handler writes U+FFFD for invalid UTF-8, where the
    // default would throw.
    return LineSafe(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) +
           "\n";
}

}  // namespace

// The ordered JSON type keeps fields in the order they are set, so reordering these assignments
// changes the bytes of the line.
std::string MergedLine(const codeone::Message& message, const std::vector<PartPlace>& places) {
    nlohmann::ordered_json merged;
    merged["count"] = message.count;
    merged["complete"] = message.complete();
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    for (const PartPlace& place : places) {
        nlohmann::ordered_json part;
        part["index"] = place.index;
        part["file"] = place.file;
        if (place.pages > 1) part["page"] = place.page;
        part["symbol"] = place.symbol;
        parts.push_back(std::move(part));
    }
    merged["parts"] = std::move(parts);
    merged["missing"] = message.missing;
    // An incomplete sequence ends with its parts and the missing ones: it has no joined message to
    // show.
    if (message.complete()) {
        const codeone::Symbol& symbol = message.symbol;
        merged["length"] = symbol.data.size();
        merged["dataHex"] = Hex(symbol.data);
        merged["text"] = SymbolText(symbol);
        AddContent(merged, symbol);
        // AddContent may have written a "sequence", which would repeat what "count" and "parts"
        // tell. Erasing an absent key does nothing.
        merged.erase("sequence");
    }
    nlohmann::ordered_json line;
    line["merged"] = std::move(merged);
    return Dumped(line);
}

std::string StatusMessage(std::int32_t status) {
    switch (status) {
        case CODEONE_STATUS_NO_RESOLUTION:
            return "the image has no resolution for inch or millimetre units (give --dpi)";
        case CODEONE_STATUS_BAD_REGION_LEFT:
            return "the region's left edge is outside the image";
        case CODEONE_STATUS_BAD_REGION_TOP:
            return "the region's top edge is outside the image";
        case CODEONE_STATUS_MEMORY:
            return "out of memory";
        default:
            return "the library refused the image";
    }
}

// Finding no symbol is not a refusal. The empty string matters to JsonLine, which writes an empty
// error as null.
std::string Refusal(std::int32_t status) {
    if (status == CODEONE_STATUS_OK || status == CODEONE_STATUS_NOT_FOUND) return {};
    return StatusMessage(status) + " (status " + std::to_string(status) + ")";
}

// A JSON text with every C1 control, DEL and the line and paragraph separators U+2028 and
// U+2029 written as \uXXXX: line splitters of common languages break on them. They can only
// stand inside strings, where the escape means the same character.
std::string LineSafe(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    char escape[8];
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        // Past the end these are 0, which no test below accepts, so a sequence cut off at the end
        // is copied as it stands.
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        const auto third = i + 2 < json.size() ? static_cast<unsigned char>(json[i + 2]) : 0;
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            ++i;
        } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
            // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9. Two more are skipped here,
            // the third by the loop's own step.
            out += third == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Fields that do not apply are left out, except "status" and "error", which become null, and
// "symbols", which stays an empty array. With a null result the line still names the file and can
// carry an error.
std::string JsonLine(const std::string& file, std::int32_t page, std::int32_t pages,
                     const codeone::Result* result, const std::string& error,
                     const std::vector<codeone::Candidate>* candidates,
                     const std::string* explain) {
    nlohmann::ordered_json line;
    // A name that is not UTF-8 has its bytes replaced by U+FFFD in "file": "fileHex" keeps them.
    line["file"] = file;
    const std::vector<std::uint8_t> name(file.begin(), file.end());
    // Tested on the name's raw bytes, since Dumped replaces the invalid ones later.
    if (!IsUtf8(name)) line["fileHex"] = Hex(name);
    if (pages > 1) line["page"] = page;
    line["status"] = result ? nlohmann::ordered_json(result->status) : nullptr;
    line["error"] = error.empty() ? nullptr : nlohmann::ordered_json(error);
    line["symbols"] = nlohmann::ordered_json::array();
    if (result) {
        for (const codeone::Symbol& symbol : result->symbols) {
            nlohmann::ordered_json entry;
            entry["version"] = std::string(1, symbol.version);
            entry["versionIndex"] = symbol.versionIndex;
            entry["length"] = symbol.data.size();
            entry["dataHex"] = Hex(symbol.data);
            entry["text"] = SymbolText(symbol);
            entry["margin"] = symbol.margin;
            entry["header"] = symbol.header;
            entry["box"] = {symbol.box.left, symbol.box.top, symbol.box.width, symbol.box.height};
            entry["units"] = static_cast<int>(symbol.units);
            nlohmann::ordered_json corners = nlohmann::ordered_json::array();
            for (const codeone::Point& p : symbol.corners)
                corners.push_back({p.x, p.y});
            entry["corners"] = std::move(corners);
            // Rounded to two decimals: 12.3456 becomes 1234.56, then 1235, then 12.35.
            entry["angle"] = std::round(symbol.angle * 100.0) / 100.0;
            entry["pass"] = PassNames(symbol.pass);
            AddContent(entry, symbol);
            line["symbols"].push_back(std::move(entry));
        }
    }
    if (explain) line["explain"] = *explain;
    // The pointer decides whether the field appears: an empty list gives an empty array, a null
    // pointer no field.
    if (candidates) {
        line["candidates"] = nlohmann::ordered_json::array();
        for (const codeone::Candidate& c : *candidates) {
            nlohmann::ordered_json entry;
            entry["x"] = c.x;
            entry["y"] = c.y;
            // The candidate's own reason goes out as "outcome"; "reason" holds the plain words
            // made from its outcome number.
            entry["outcome"] = c.reason;
            entry["reason"] = CandidateReason(c.outcome);
            entry["versionIndex"] = c.versionIndex;
            entry["box"] = {c.left, c.top, c.width, c.height};
            line["candidates"].push_back(std::move(entry));
        }
    }
    return Dumped(line);
}

}  // namespace cli
