// The version of a located symbol, its corners and pitches, and its bounding box.
#pragma once

#include <cstdint>

#include "image/image_view.h"

// Sorts the centre bars into long and short bars (long first) and maps the two counts to a
// version. Returns kOk with versionIndex set, or kNotFound with versionIndex unchanged.
Outcome DecideVersion(LocateState& locate);

// Sets the eight corners, halfModule and the three pitches from the centre edge and record 0
// of upperRefs and lowerRefs. Needs a versionIndex of 3..10.
void ComputeCorners(LocateState& locate);

// False when the pitches of a located pattern cannot be those of a symbol, whose modules are
// square: modulePitch, either row pitch or barGap below one pixel, or a row pitch or barGap
// more than twice or less than half modulePitch. Reads the fields ComputeCorners and the gap
// measurement set.
bool GeometryIsPlausible(const LocateState& locate);

// Smallest and largest coordinates of the eight corners, all of them included.
struct CornerExtent {
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
};
CornerExtent ComputeCornerExtent(const LocateState& locate);

// Sets boxLeft, boxTop, boxWidth and boxHeight (pixels) to the extent of the eight corners.
void ComputeBoundingBox(LocateState& locate);

// The outer corners of the located symbol, from P2, P3, P7 and P6 (the outer rows of both
// sides), in the order of its module matrix and in continuous coordinates (pixel (x, y) covers
// x to x + 1 and y to y + 1); the angle of its top edge and the current pass.
SymbolPlace PlaceOfSymbol(const ImageView& image, const LocateState& locate);

// The angle in degrees, 0 to 360 counter-clockwise as an image with row 0 on top is seen, of
// the direction from (x0, y0) to (x1, y1).
double EdgeAngle(double x0, double y0, double x1, double y1);

// How much a reading of a candidate's bars tells of the pattern it found, in rising order: its
// pitches disagree; it settled with fewer bars than were collected (a smaller version, when the
// whole pattern did not read); it is the pattern as collected; it is the symbol read.
enum CandidateRank : int32_t {
    kRankImplausible = 0,
    kRankFewerBars = 1,
    kRankLocated = 2,
    kRankRead = 3,
};

// Records the located pattern (version and corner bounds) as the one of the candidate being
// tested, unless a reading of a higher `rank` (CandidateRank) was recorded for it, or one of the
// same rank before: the record names what the candidate was located as, not the last reading
// tried after it failed.
void NoteCandidateGeometry(LocateState& locate, int32_t rank);
