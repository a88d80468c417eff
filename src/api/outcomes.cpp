/*
 * Translates the internal Outcome of a read, or of one candidate symbol, into the integer codes of
 * the public interface. Both functions are pure switches without state, so they can be called in
 * any order and from any thread. The two mappings overlap only in success and lack of memory:
 * refusals of the request have a status but no candidate code, while reasons for dropping a
 * candidate have a code of their own but share one status.
 */
#include "api/outcomes.h"

// Has no default label, so a compiler that warns about unhandled enumerators can point at an
// Outcome added without a status.
int32_t StatusOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::kOk:
            return CODEONE_STATUS_OK;
        case Outcome::kNoMemory:
            return CODEONE_STATUS_MEMORY;
        case Outcome::kNoOptions:
            return CODEONE_STATUS_NO_OPTIONS;
        case Outcome::kBadOptions:
            return CODEONE_STATUS_BAD_OPTIONS;
        case Outcome::kNoImage:
            return CODEONE_STATUS_NO_IMAGE;
        case Outcome::kBadWidth:
            return CODEONE_STATUS_BAD_WIDTH;
        case Outcome::kBadHeight:
            return CODEONE_STATUS_BAD_HEIGHT;
        case Outcome::kBadStride:
            return CODEONE_STATUS_BAD_STRIDE;
        case Outcome::kBadFormat:
            return CODEONE_STATUS_BAD_FORMAT;
        case Outcome::kBadPlanes:
            return CODEONE_STATUS_BAD_PLANES;
        case Outcome::kNoResolution:
            return CODEONE_STATUS_NO_RESOLUTION;
        case Outcome::kBadSource:
            return CODEONE_STATUS_BAD_SOURCE;
        case Outcome::kNoSearch:
            return CODEONE_STATUS_NO_SEARCH;
        case Outcome::kBadRegionLeft:
            return CODEONE_STATUS_BAD_REGION_LEFT;
        case Outcome::kBadRegionTop:
            return CODEONE_STATUS_BAD_REGION_TOP;
        // A failed candidate does not refuse the image. FileStatus in the Python module takes any
        // status but OK and NOT_FOUND as a refusal, so kTooFewBars, for example, must end here.
        case Outcome::kNone:
        case Outcome::kUnreadArea:
        case Outcome::kBarTooShort:
        case Outcome::kEdgeTooShort:
        case Outcome::kNoLengthStep:
        case Outcome::kTooFewBars:
        case Outcome::kNoVersion:
        case Outcome::kImplausible:
        case Outcome::kKnownUnread:
        case Outcome::kCorrectionFailed:
        case Outcome::kDecodingFailed:
        case Outcome::kNotFound:
        case Outcome::kEncodationError:
            return CODEONE_STATUS_NOT_FOUND;
    }
    // Reached only by a value that has no case above; it keeps every path returning a status.
    return CODEONE_STATUS_NOT_FOUND;
}

// Keeps apart the reasons that StatusOf folds into NOT_FOUND.
int32_t CandidateCodeOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::kUnreadArea:
            return CODEONE_CANDIDATE_UNREAD_AREA;
        case Outcome::kBarTooShort:
            return CODEONE_CANDIDATE_BAR_TOO_SHORT;
        case Outcome::kEdgeTooShort:
            return CODEONE_CANDIDATE_EDGE_TOO_SHORT;
        case Outcome::kNoLengthStep:
            return CODEONE_CANDIDATE_NO_LENGTH_STEP;
        case Outcome::kTooFewBars:
            return CODEONE_CANDIDATE_TOO_FEW_BARS;
        case Outcome::kNoVersion:
            return CODEONE_CANDIDATE_NO_VERSION;
        case Outcome::kImplausible:
            return CODEONE_CANDIDATE_IMPLAUSIBLE;
        case Outcome::kKnownUnread:
            return CODEONE_CANDIDATE_KNOWN_UNREAD;
        case Outcome::kCorrectionFailed:
            return CODEONE_CANDIDATE_CORRECTION_FAILED;
        case Outcome::kDecodingFailed:
            return CODEONE_CANDIDATE_DECODING_FAILED;
        case Outcome::kNoMemory:
            return CODEONE_CANDIDATE_NO_MEMORY;
        case Outcome::kOk:
            return CODEONE_CANDIDATE_READ;
        // 0 means no candidate code, as for kNone or a refusal such as kBadWidth.
        default:
            return 0;
    }
}
