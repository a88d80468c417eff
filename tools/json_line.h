// The JSON line of one file, as codeone-read --json writes it, and the pieces it is made of:
// pass names, hexadecimal data and data as text. Shared by codeone-read and the Python module,
// so that both write the same bytes.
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
    {"inverted", codeone::pass::inverted},
    {"threshold", codeone::pass::threshold},
    {"rotated", codeone::pass::rotated},
    {"enlarged", codeone::pass::enlarged},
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

// One file's line, ending in a newline: its result, or (result null) the reason it could not be
// loaded; with `candidates`, those of the read.
std::string JsonLine(const std::string& file, const codeone::Result* result,
                     const std::string& error,
                     const std::vector<codeone::Candidate>* candidates = nullptr);

}  // namespace cli

#endif  // CODEONE_TOOLS_JSON_LINE_H
