// What a read, or one step of it, came to: a read, a refused request, a failure, or the reason
// a candidate was dropped. The library's functions pass outcomes; api/ alone turns them into the
// public statuses and candidate codes.
#pragma once

#include <cstdint>

enum class Outcome : int32_t {
    // Reasons a candidate gives no symbol, in the order of the stages that give them: a candidate
    // notes the furthest stage it reached, so a later reason replaces an earlier one.
    kNone,              // not tested past its run test
    kUnreadArea,        // inside a symbol located before that did not read
    kBarTooShort,       // its bar is less than 9 times as long as thick
    kEdgeTooShort,      // the bar's followed edge is too short
    kNoLengthStep,      // no step in length from long to short bars
    kTooFewBars,        // fewer than three centre bars
    kNoVersion,         // the long and short bars fit no version
    kImplausible,       // reference bars and pitches disagree
    kKnownUnread,       // located as a symbol that did not read before
    kCorrectionFailed,  // sampled; too many codewords in error
    kDecodingFailed,    // corrected; its data are no valid encodation
    kNoMemory,          // a host memory block could not be had (a candidate: for its result)
    kOk,                // read; a step: done
    // Outcomes of a read or of a step inside one.
    kNotFound,         // no symbol was read; a step: nothing found
    kEncodationError,  // codewords whose data are no valid encodation
    // Requests refused before any search.
    kNoOptions,
    kBadOptions,
    kNoImage,
    kBadWidth,
    kBadHeight,
    kBadStride,
    kBadFormat,
    kBadPlanes,
    kNoResolution,
    kBadSource,
    kNoSearch,
    kBadRegionLeft,
    kBadRegionTop,
};
