// The JSON line of one file or page, as codeone-read --json writes it, and the pieces it is made
// of: pass names, hexadecimal data, data as text, the reasons of refused requests and the escapes
// that keep a line one line. Shared by codeone-read and the Python module, so that both write
// the same bytes.
#ifndef CODEONE_TOOLS_JSON_LINE_H
#define CODEONE_TOOLS_JSON_LINE_H

#include <codeone/codeone.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The passes after the plain scan, as --passes names them.
inline constexpr std::pair<const char*, std::uint32_t> kPassNames[] = {
    {"inverted", codeone::pass::inverted},       {"threshold", codeone::pass::threshold},
    {"rotated", codeone::pass::rotated},         {"enlarged", codeone::pass::enlarged},
    {"perspective", codeone::pass::perspective},
};

// The passes a symbol was read by, joined by commas; "plain" for the plain scan.
std::string PassNames(std::uint32_t bits);

// A list of names from kPassNames, "all" and "none", separated by commas, into pass bits.
bool ParsePasses(const std::string& list, std::uint32_t* bits);

// The data as lower-case hexadecimal digits.
std::string Hex(const std::vector<std::uint8_t>& data);

bool IsUtf8(const std::vector<std::uint8_t>& data);

// The data as UTF-8 when it is valid UTF-8, else each byte as its Latin-1 character.
std::string Text(const std::vector<std::uint8_t>& data);

// The text of a symbol: its message as UTF-8 when its ECI designators name character sets that
// are converted (codeone::Symbol::utf8), else its message as Text gives it (for a symbol
// without ECI its data).
std::string SymbolText(const codeone::Symbol& symbol);

// A part of a merged sequence and where it was read: its index in the sequence, its file, its
// page (of `pages`) and its place among the page's symbols (from 0).
struct PartPlace {
    int index = 0;
    std::string file;
    std::int32_t page = 1, pages = 1;
    std::size_t symbol = 0;
};

// The line of a sequence merged across a run (codeone-read --merge), ending in a newline:
// {"merged": {"count", "complete", "parts": [{"index", "file", "page", "symbol"}], "missing",
// and for a complete sequence the joined message's "length", "dataHex", "text" and the content
// fields of a symbol}}. `places` are those of message.parts, in the same order.
std::string MergedLine(const codeone::Message& message, const std::vector<PartPlace>& places);

// A short explanation of a library status other than 0 and 48, in the command line's words.
std::string StatusMessage(std::int32_t status);

// Why the library refused a request, "MESSAGE (status N)", as the "error" of the page's line;
// empty for statuses 0 and 48 (a symbol read, none found).
std::string Refusal(std::int32_t status);

// A JSON text with every C1 control, DEL and the line and paragraph separators U+2028 and
// U+2029 written as \uXXXX.
std::string LineSafe(const std::string& json);

// One file's or page's line, ending in a newline: the file (with "fileHex", its bytes in
// hexadecimal, when the name is not valid UTF-8 and "file" shows U+FFFD for the bytes it cannot
// give), its page (`page` of `pages`) when it has several, the library's status (null when result
// is null: the file or page was not loaded), the reason for a failure (null when `error` is empty),
// the symbols, with `explain` the page's line of ExplainPage (explain.h) as "explain" and with
// `candidates` those of the read, each with its outcome's name and its reason in plain words.
std::string JsonLine(const std::string& file, std::int32_t page, std::int32_t pages,
                     const codeone::Result* result, const std::string& error,
                     const std::vector<codeone::Candidate>* candidates = nullptr,
                     const std::string* explain = nullptr);

}  // namespace cli

#endif  // CODEONE_TOOLS_JSON_LINE_H
