// The one mapping of the library's outcomes to the numbers callers see.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include "api/outcomes.h"

namespace {

// One row of the mapping. Many outcomes share a status: kNoVersion and kDecodingFailed both give
// "not found", and only the candidate code tells them apart.
struct OutcomeCase {
    Outcome outcome;
    int32_t status;
    int32_t candidate;  // 0: not a candidate's reason
};

// Rows must stand in the enum's order, because a test below compares each row's index with its
// outcome's value. A new outcome needs its row at the matching position, and a candidate's row
// also needs a code above those of the candidate rows before it.
constexpr OutcomeCase kCases[] = {
    {Outcome::kNone, CODEONE_STATUS_NOT_FOUND, 0},
    {Outcome::kUnreadArea, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_UNREAD_AREA},
    {Outcome::kBarTooShort, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_BAR_TOO_SHORT},
    {Outcome::kEdgeTooShort, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_EDGE_TOO_SHORT},
    {Outcome::kNoLengthStep, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_NO_LENGTH_STEP},
    {Outcome::kTooFewBars, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_TOO_FEW_BARS},
    {Outcome::kNoVersion, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_NO_VERSION},
    {Outcome::kImplausible, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_IMPLAUSIBLE},
    {Outcome::kKnownUnread, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_KNOWN_UNREAD},
    {Outcome::kCorrectionFailed, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_CORRECTION_FAILED},
    {Outcome::kDecodingFailed, CODEONE_STATUS_NOT_FOUND, CODEONE_CANDIDATE_DECODING_FAILED},
    {Outcome::kNoMemory, CODEONE_STATUS_MEMORY, CODEONE_CANDIDATE_NO_MEMORY},
    {Outcome::kOk, CODEONE_STATUS_OK, CODEONE_CANDIDATE_READ},
    {Outcome::kNotFound, CODEONE_STATUS_NOT_FOUND, 0},
    {Outcome::kEncodationError, CODEONE_STATUS_NOT_FOUND, 0},
    {Outcome::kNoOptions, CODEONE_STATUS_NO_OPTIONS, 0},
    {Outcome::kBadOptions, CODEONE_STATUS_BAD_OPTIONS, 0},
    {Outcome::kNoImage, CODEONE_STATUS_NO_IMAGE, 0},
    {Outcome::kBadWidth, CODEONE_STATUS_BAD_WIDTH, 0},
    {Outcome::kBadHeight, CODEONE_STATUS_BAD_HEIGHT, 0},
    {Outcome::kBadStride, CODEONE_STATUS_BAD_STRIDE, 0},
    {Outcome::kBadFormat, CODEONE_STATUS_BAD_FORMAT, 0},
    {Outcome::kBadPlanes, CODEONE_STATUS_BAD_PLANES, 0},
    {Outcome::kNoResolution, CODEONE_STATUS_NO_RESOLUTION, 0},
    {Outcome::kBadSource, CODEONE_STATUS_BAD_SOURCE, 0},
    {Outcome::kNoSearch, CODEONE_STATUS_NO_SEARCH, 0},
    {Outcome::kBadRegionLeft, CODEONE_STATUS_BAD_REGION_LEFT, 0},
    {Outcome::kBadRegionTop, CODEONE_STATUS_BAD_REGION_TOP, 0},
};

TEST(Outcomes, EachMapsToItsStatusAndCandidateCode) {
    for (const OutcomeCase& c : kCases) {
        // The outcome is printed as a number, since a scoped enum has no stream output of its own.
        EXPECT_EQ(StatusOf(c.outcome), c.status) << static_cast<int32_t>(c.outcome);
        EXPECT_EQ(CandidateCodeOf(c.outcome), c.candidate) << static_cast<int32_t>(c.outcome);
    }
    // The table holds every outcome, once each, in the enum's order.
    for (size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(static_cast<size_t>(kCases[i].outcome), i);
    // Ties the table's length to the last enumerator: kBadRegionTop is 27 and there are 28 rows.
    // When an outcome is appended to the enum, this line has to name the new last one.
    EXPECT_EQ(static_cast<int32_t>(Outcome::kBadRegionTop) + 1,
              static_cast<int32_t>(std::size(kCases)));
}

// A candidate keeps the furthest stage it reached by comparing outcomes: the candidates'
// outcomes must run in the order of their public codes, a read the furthest.
TEST(Outcomes, CandidateReasonsRunInStageOrder) {
    // Starting from 0 means the first candidate code must be positive, which keeps 0 free to mean
    // "no candidate".
    int32_t last = 0;
    for (const OutcomeCase& c : kCases) {
        // Rows without a code, such as kNone at the start and the request errors after kOk, take
        // no part in the order.
        if (c.candidate == 0) continue;
        // Strictly greater, so two outcomes sharing one code fail here too.
        EXPECT_GT(c.candidate, last) << static_cast<int32_t>(c.outcome);
        last = c.candidate;
    }
    // The last code seen must be that of a successful read, so no failure, not even kNoMemory just
    // before it, can outrank a read.
    EXPECT_EQ(last, CODEONE_CANDIDATE_READ);
}

}  // namespace
