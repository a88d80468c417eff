// Why a read gave what it gave, in words a user can act on: the reasons of single candidates,
// the located patterns that did not read (merged by place) and one line for a page. Shared by
// codeone-read --explain and the Python module.
#ifndef CODEONE_TOOLS_EXPLAIN_H
#define CODEONE_TOOLS_EXPLAIN_H

#include <codeone/codeone.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// A candidate's outcome (CODEONE_CANDIDATE_*) in plain words.
std::string CandidateReason(int outcome);

// A candidate's line of --explain=all after "FILE: candidate ": where the scan met it, its
// reason, and the version and box (pixels) it was located as.
std::string CandidateText(const codeone::Candidate& candidate);

// A symbol's box in pixels: its box in the result's units turned back at the resolution given.
codeone::Box BoxInPixels(const codeone::Symbol& symbol, std::int32_t xDpi, std::int32_t yDpi);

// A symbol that was located and sampled but did not read, or located again after it: the
// candidates located on overlapping boxes, merged (symbols lie apart, with their quiet zones
// between them; patterns in a symbol's data or along its edges overlap it).
struct UnreadSymbol {
    codeone::Box box;             // pixels: the largest box its candidates were located as
    int versionIndex = 0;         // the version of that box, 3 to 10
    std::uint32_t versions = 0;   // bit v: some candidate was located as version index v
    int outcome = 0;              // the furthest any of them reached (CODEONE_CANDIDATE_*)
    std::int32_t candidates = 0;  // how many
};

// The symbols located that did not read, in the order the scan met them, leaving out those that
// overlap a symbol read (`read`: the boxes of the symbols read, in pixels): a pass may have read
// what the plain scan could not, and patterns found in a read symbol's data are no symbol.
std::vector<UnreadSymbol> UnreadSymbols(const std::vector<codeone::Candidate>& candidates,
                                        const std::vector<codeone::Box>& read);

// One line for a page (without the file's name): what was read, which symbols were located and
// why they did not read (too damaged to correct: more codewords wrong than the check codewords
// correct; corrected, but not decodable), or how far the search got when nothing was located.
// `read` as for UnreadSymbols; `maxSymbols` the most symbols the read asked for.
std::string ExplainPage(const std::vector<codeone::Candidate>& candidates,
                        const std::vector<codeone::Box>& read, std::int32_t maxSymbols);

}  // namespace cli

#endif  // CODEONE_TOOLS_EXPLAIN_H
