// The version of a located symbol, its corners and pitches, and its bounding box.
#pragma once

#include <cstdint>

#include "state/reader_state.h"

// Sorts the centre bars into long and short bars (long first) and maps the two counts to a
// version. Returns 0 with versionIndex set, or 48 with versionIndex unchanged.
int32_t DecideVersion(ReaderState& state);

// Sets the eight corners, halfModule and the three pitches from the centre edge and record 0
// of upperRefs and lowerRefs. Needs a versionIndex of 3..10.
void ComputeCorners(ReaderState& state);

// False when the pitches of a located pattern cannot be those of a symbol, whose modules are
// square: modulePitch, either row pitch or barGap below one pixel, or a row pitch or barGap
// more than twice or less than half modulePitch. Reads the fields ComputeCorners and the gap
// measurement set.
bool GeometryIsPlausible(const ReaderState& state);

// Smallest and largest coordinates of the eight corners, all of them included.
struct CornerExtent {
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
};
CornerExtent ComputeCornerExtent(const ReaderState& state);

// Sets boxLeft, boxTop, boxWidth and boxHeight (pixels) to the extent of the eight corners.
void ComputeBoundingBox(ReaderState& state);

// Records the located pattern (version and corner bounds) as the one of the candidate being
// tested.
void NoteCandidateGeometry(ReaderState& state);
