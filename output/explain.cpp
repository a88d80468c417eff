// Why a read gave what it gave, in plain words.
#include "explain.h"

#include <algorithm>
#include <climits>

namespace cli {

namespace {

// Version indexes 3 to 10 are the letters A to H: 3 gives 'A' + 0, 10 gives 'A' + 7 = 'H'. The
// range is not tested here, so callers must have ruled out other indexes first.
char VersionLetter(int versionIndex) {
    return static_cast<char>('A' + versionIndex - 3);
}

// The outcomes with which a symbol's box is known but no result came of it. CODEONE_CANDIDATE_READ
// is left out, so UnreadSymbols passes over candidates that read.
bool Located(int outcome) {
    return outcome == CODEONE_CANDIDATE_KNOWN_UNREAD ||
           outcome == CODEONE_CANDIDATE_CORRECTION_FAILED ||
           outcome == CODEONE_CANDIDATE_DECODING_FAILED || outcome == CODEONE_CANDIDATE_NO_MEMORY;
}

// A box {10, 20, 30, 40} becomes "10,20 30x40": left and top, then width by height.
std::string BoxText(const codeone::Box& box) {
    return std::to_string(box.left) + "," + std::to_string(box.top) + " " +
           std::to_string(box.width) + "x" + std::to_string(box.height);
}

// Whether two boxes overlap. Symbols lie apart, with their quiet zones between them: patterns
// located on overlapping boxes are one symbol, or patterns in its data or along its edges.
bool Overlap(const codeone::Box& a, const codeone::Box& b) {
    // The sums are taken in 64 bits, since left + width can exceed 32. The comparisons are strict,
    // so boxes that merely touch do not overlap: left 0, width 10 against left 10 fails on 10 <
    // 10.
    return std::int64_t{a.left} < std::int64_t{b.left} + b.width &&
           std::int64_t{b.left} < std::int64_t{a.left} + a.width &&
           std::int64_t{a.top} < std::int64_t{b.top} + b.height &&
           std::int64_t{b.top} < std::int64_t{a.top} + a.height;
}

// One factor is widened before multiplying; 100000 x 100000 would not fit in 32 bits.
std::int64_t Area(const codeone::Box& box) {
    return std::int64_t{box.width} * box.height;
}

// The codewords of a version's Reed-Solomon block and how many of them are check codewords,
// and the blocks; by version index 3 (A) to 10 (H).
struct Blocks {
    // The first two are per block, not per symbol: a version with several blocks has count times
    // as many codewords.
    int codewords, check, count;
};
// Looked up as kBlocks[versionIndex - 3], so the order of the rows must stay A to H.
constexpr Blocks kBlocks[8] = {{20, 10, 1},  {35, 16, 1},  {70, 26, 1},  {135, 44, 1},
                               {252, 70, 1}, {255, 70, 2}, {253, 70, 4}, {255, 70, 8}};

// Builds one clause: where the symbol lies and as which version, then why it gave nothing. It has
// no closing punctuation because ExplainPage joins several with "; ". The version index must be 3
// to 10, as UnreadSymbols ensures, for it indexes kBlocks unchecked.
std::string UnreadText(const UnreadSymbol& symbol) {
    // Candidates of one symbol located as several versions followed its centre bars apart: a
    // blot that cuts a long bar short, or hides bars, changes the count the version is told by.
    const char letter = VersionLetter(symbol.versionIndex);
    // The versions besides the chosen one: with bits 3 and 5 set (0x28) and version index 5, 0x08
    // remains, which is A.
    const std::uint32_t others = symbol.versions & ~(1u << symbol.versionIndex);
    std::string text;
    if (others) {
        std::string letters;
        for (int v = 3; v <= 10; ++v) {
            if (!(others & (1u << v))) continue;
            // Each letter brings its separator in front: ", " for the first and while higher bits
            // remain, " or " before the last of several. A, B and D give ", A, B or D", and
            // substr(2) below drops the leading comma and space.
            letters += (others >> (v + 1)) || letters.empty() ? ", " : " or ";
            letters += VersionLetter(v);
        }
        text = "a symbol located at " + BoxText(symbol.box) + " as version " + letter + " (or " +
               letters.substr(2) + ": its centre bars may be damaged), ";
    } else {
        text =
            std::string("a version ") + letter + " symbol located at " + BoxText(symbol.box) + ", ";
    }
    const Blocks& b = kBlocks[symbol.versionIndex - 3];
    switch (symbol.outcome) {
        // A place that got no further than being located again as a known unread symbol is told in
        // the same words as a failed correction.
        case CODEONE_CANDIDATE_CORRECTION_FAILED:
        case CODEONE_CANDIDATE_KNOWN_UNREAD:
            // Reed-Solomon spends two check codewords on each wrong codeword whose place is
            // unknown, hence check / 2. Version A has 10 check codewords, so more than 5 of its 20
            // wrong are too many.
            text += "too damaged to correct (more than " + std::to_string(b.check / 2) + " of ";
            // With several blocks the limit holds for each block alone, and one block beyond it is
            // enough to lose the symbol. Version F reads "more than 35 of the 255 codewords of one
            // of its 2 blocks wrong".
            text += b.count == 1
                        ? "its " + std::to_string(b.codewords) + " codewords wrong: its "
                        : "the " + std::to_string(b.codewords) + " codewords of one of its " +
                              std::to_string(b.count) + " blocks wrong: a block's ";
            text += std::to_string(b.check) + " check codewords correct at most " +
                    std::to_string(b.check / 2) + ")";
            break;
        case CODEONE_CANDIDATE_DECODING_FAILED:
            text +=
                "corrected, but its data do not decode (damaged beyond what its check "
                "codewords tell, or drawn wrong)";
            break;
        // Located admits four outcomes and three are handled above, so CODEONE_CANDIDATE_NO_MEMORY
        // ends here.
        default:
            text += "read, but there was no memory for its result";
            break;
    }
    return text;
}

// What the search found when it located no symbol.
std::string NothingLocated(const std::vector<codeone::Candidate>& candidates) {
    // Outcomes are compared as numbers, a higher one being further along. The strict comparison
    // keeps the first candidate among equals, so the position told is the earliest in the list.
    const codeone::Candidate* furthest = nullptr;
    for (const codeone::Candidate& c : candidates) {
        if (!furthest || c.outcome > furthest->outcome) furthest = &c;
    }
    const std::string at =
        furthest ? std::to_string(furthest->x) + "," + std::to_string(furthest->y) : "";
    if (furthest && furthest->outcome == CODEONE_CANDIDATE_IMPLAUSIBLE) {
        return "centre bars found at " + at +
               ", but no symbol could be located around them: its reference bars disagree with "
               "them (damaged, blurred, cut off or seen at a slant)";
    }
    if (furthest && furthest->outcome == CODEONE_CANDIDATE_NO_VERSION) {
        return "bars like a symbol's centre bars found at " + at +
               ", but their long and short bars fit no version (a damaged centre pattern, or "
               "no Code One symbol)";
    }
    // Without a single candidate there is no count worth telling, so this case has its own words.
    if (candidates.empty()) return "no symbol pattern found (no bar to test)";
    return "no symbol pattern found (" + std::to_string(candidates.size()) +
           (candidates.size() == 1 ? " bar" : " bars") +
           " tested, none the centre bars of a symbol)";
}

}  // namespace

// Shared by CandidateText and JsonLine, so that both give the same words for an outcome.
std::string CandidateReason(int outcome) {
    switch (outcome) {
        case CODEONE_CANDIDATE_UNREAD_AREA:
            return "skipped: inside a symbol located before that did not read";
        case CODEONE_CANDIDATE_BAR_TOO_SHORT:
            return "not a centre bar: too short for its thickness";
        case CODEONE_CANDIDATE_EDGE_TOO_SHORT:
            return "not a centre bar: its edge is too short";
        case CODEONE_CANDIDATE_NO_LENGTH_STEP:
            return "no centre pattern: the bars beside it do not step from long to short";
        case CODEONE_CANDIDATE_TOO_FEW_BARS:
            return "no centre pattern: fewer than three bars";
        case CODEONE_CANDIDATE_NO_VERSION:
            return "centre bars whose long and short bars fit no version";
        case CODEONE_CANDIDATE_IMPLAUSIBLE:
            return "centre bars, but the reference bars around them disagree";
        case CODEONE_CANDIDATE_KNOWN_UNREAD:
            return "a symbol located before that did not read, located again";
        case CODEONE_CANDIDATE_CORRECTION_FAILED:
            return "located, too damaged to correct";
        case CODEONE_CANDIDATE_DECODING_FAILED:
            return "located and corrected, but its data do not decode";
        case CODEONE_CANDIDATE_NO_MEMORY:
            return "read, but there was no memory for its result";
        case CODEONE_CANDIDATE_READ:
            return "read";
        default:
            // An outcome without words here still shows its number.
            return "outcome " + std::to_string(outcome);
    }
}

// A full line looks like "12,34: read (version A at 10,20 30x40)": the scan position first, the
// box last.
std::string CandidateText(const codeone::Candidate& c) {
    std::string text =
        std::to_string(c.x) + "," + std::to_string(c.y) + ": " + CandidateReason(c.outcome);
    // Candidates that got no version stop here, before VersionLetter would turn their index into a
    // meaningless character.
    if (c.versionIndex < 3 || c.versionIndex > 10) return text;
    const std::string version = std::string("version ") + VersionLetter(c.versionIndex);
    // Bars whose reference bars disagree were counted, not located: their box is no symbol's.
    if (c.outcome == CODEONE_CANDIDATE_IMPLAUSIBLE) return text + " (counted as " + version + ")";
    return text + " (" + version + " at " + BoxText({c.left, c.top, c.width, c.height}) + ")";
}

// Left and width scale by xDpi, top and height by yDpi, each rounded by itself. The right edge can
// therefore differ by a pixel from a converted right edge: in hundredths of an inch at 50 dpi,
// left 1 and width 1 both become 1, ending at 2, while 2 converts to 1.
codeone::Box BoxInPixels(const codeone::Symbol& symbol, std::int32_t xDpi, std::int32_t yDpi) {
    // value * dpi / per, rounded half away from zero (as CodeOneHostMulDiv rounds), without
    // linking the library for it.
    auto scaled = [](std::int32_t value, std::int64_t dpi, std::int64_t per) {
        const std::int64_t product = std::int64_t{value} * dpi;
        // Division truncates towards zero, so half the divisor is added with the product's sign.
        // 150 at 201 dpi per 100 is 30150 + 50 = 30200, giving 302 for 301.5; -150 gives -302.
        const std::int64_t rounded = (product < 0 ? product - per / 2 : product + per / 2) / per;
        // Clamped before narrowing, so a huge value stops at the limit of 32 bits instead of
        // wrapping.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded, INT32_MIN, INT32_MAX));
    };
    auto convert = [&symbol, &scaled](std::int32_t value, std::int32_t dpi) {
        if (symbol.units == codeone::Units::hundredthsInch) return scaled(value, dpi, 100);
        // An inch is 25.4 mm; scaling both sides by 10 keeps the arithmetic in integers. 254 mm at
        // 300 dpi is 254 * 3000 / 254 = 3000 pixels.
        if (symbol.units == codeone::Units::millimetres) return scaled(value, 10 * dpi, 254);
        // Other units pass through unchanged, whatever the resolution.
        return value;
    };
    const codeone::Box& box = symbol.box;
    return codeone::Box{convert(box.left, xDpi), convert(box.top, yDpi), convert(box.width, xDpi),
                        convert(box.height, yDpi)};
}

// Works in two steps: candidates are first gathered into places by overlap, then each place is
// reduced to one box and version. Places keep the order in which their first candidate came. A
// candidate overlapping two places joins the earlier one.
std::vector<UnreadSymbol> UnreadSymbols(const std::vector<codeone::Candidate>& candidates,
                                        const std::vector<codeone::Box>& read) {
    // Each place gathers the boxes its candidates were located as, with their counts.
    struct Place {
        // Gathers versions, outcome and candidate count; its box and version index are set in the
        // second step.
        UnreadSymbol symbol;
        std::vector<std::pair<UnreadSymbol, std::int32_t>> boxes;  // box and version, count
    };
    std::vector<Place> places;
    for (const codeone::Candidate& c : candidates) {
        // The version test also keeps the shift by versionIndex below and the later lookup in
        // kBlocks within range.
        if (!Located(c.outcome) || c.versionIndex < 3 || c.versionIndex > 10) continue;
        const codeone::Box box{c.left, c.top, c.width, c.height};
        if (box.width <= 0 || box.height <= 0) continue;
        if (std::any_of(read.begin(), read.end(),
                        [&box](const codeone::Box& r) { return Overlap(box, r); })) {
            continue;
        }
        // Tested against every box of a place, not just its first, so a place can grow along a
        // chain: spans 0-10, 8-20 and 18-30, met in that order, form one place although the first
        // and last do not touch.
        auto place = std::find_if(places.begin(), places.end(), [&box](const Place& p) {
            return std::any_of(p.boxes.begin(), p.boxes.end(),
                               [&box](const auto& b) { return Overlap(box, b.first.box); });
        });
        // Inserting may move the vector's storage, so the iterator is taken from insert. The
        // reference s below stays valid because places does not grow again in this round.
        if (place == places.end()) place = places.insert(places.end(), Place{});
        UnreadSymbol& s = place->symbol;
        s.versions |= 1u << c.versionIndex;
        s.outcome = std::max(s.outcome, c.outcome);
        ++s.candidates;
        // A box counts as the same only with equal version and equal edges. Repeats raise its
        // count, which breaks ties between boxes of equal area.
        auto same = std::find_if(place->boxes.begin(), place->boxes.end(), [&](const auto& b) {
            return b.first.versionIndex == c.versionIndex && b.first.box.left == box.left &&
                   b.first.box.top == box.top && b.first.box.width == box.width &&
                   b.first.box.height == box.height;
        });
        if (same == place->boxes.end()) {
            UnreadSymbol first;
            first.box = box;
            first.versionIndex = c.versionIndex;
            place->boxes.emplace_back(first, 1);
        } else {
            ++same->second;
        }
    }
    std::vector<UnreadSymbol> symbols;
    for (const Place& place : places) {
        // The largest box (the others are patterns in the symbol's data or along its edges),
        // then the one most candidates were located as, then the first.
        const auto most = std::max_element(
            place.boxes.begin(), place.boxes.end(), [](const auto& a, const auto& b) {
                // A 100x100 box seen once beats a 40x40 box seen five times. The iterator can be
                // dereferenced without a test, since each place receives a box in the round that
                // creates it.
                const std::int64_t areaA = Area(a.first.box), areaB = Area(b.first.box);
                return areaA != areaB ? areaA < areaB : a.second < b.second;
            });
        UnreadSymbol s = place.symbol;
        s.box = most->first.box;
        s.versionIndex = most->first.versionIndex;
        symbols.push_back(s);
    }
    return symbols;
}

// Four cases: symbols read and none unread, both, unread ones alone, and neither, which
// NothingLocated explains.
std::string ExplainPage(const std::vector<codeone::Candidate>& candidates,
                        const std::vector<codeone::Box>& read, std::int32_t maxSymbols) {
    const std::vector<UnreadSymbol> unread = UnreadSymbols(candidates, read);
    std::string text;
    if (!read.empty()) {
        text = "read " + std::to_string(read.size()) + (read.size() == 1 ? " symbol" : " symbols");
        // The size is compared as a signed 64-bit number; against an unsigned size a negative
        // maxSymbols would turn into a huge one.
        if (static_cast<std::int64_t>(read.size()) >= maxSymbols) {
            text += ", as many as were asked for";
        }
        if (unread.empty()) return text;
        text += "; also ";
    } else if (unread.empty()) {
        return NothingLocated(candidates);
    }
    // The first three unread symbols are explained in full and the rest counted: five give three
    // clauses, then "; and 2 more symbols located that did not read".
    constexpr std::size_t kNamed = 3;
    for (std::size_t i = 0; i < unread.size() && i < kNamed; ++i) {
        if (i > 0) text += "; ";
        text += UnreadText(unread[i]);
    }
    if (unread.size() > kNamed) {
        const std::size_t more = unread.size() - kNamed;
        text += "; and " + std::to_string(more) + (more == 1 ? " more symbol" : " more symbols") +
                " located that did not read";
    }
    return text;
}

}  // namespace cli
