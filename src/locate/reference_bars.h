// Reference bars: how far the symbol reaches on both sides of its centre pattern. Works on the
// centre edge (record 0 of centreBars) and fills upperRefs, lowerRefs and edgeSwap.
#pragma once

#include <cstdint>

#include "image/image_view.h"

// Settles the centre edge, finds the n reference bars on the upper side (each made of b
// blocks) and the matching bars on the lower side, and re-measures the centre edge's ends.
// Needs the centre bars, barGap, barOrder, orientation and versionIndex of a finder analysis.
void MeasureReferenceBars(const ImageView& image, LocateState& locate, int32_t n, int32_t b);

// Pixel walkers along the digital line from `from` toward `to`. Points outside the image are
// light; "leaves" means a step onto a point outside the image.

// k steps from start (none when k <= 0); stops at the first point that leaves the image.
TracePoint StepAlong(const ImageView& image, TracePoint from, TracePoint to, TracePoint start,
                     int32_t k);

// The first of at most 2n points (start, then one step each, backward when the start is light)
// whose colour differs from the start's; the start when none does or a step leaves.
TracePoint SeekColourChange(const ImageView& image, TracePoint from, TracePoint to, int32_t n,
                            TracePoint start);

// The next dark structure about e modules of h pixels away, centred across the centre edge;
// the start when none is met.
TracePoint LocateDark(const ImageView& image, LocateState& locate, TracePoint from, TracePoint to,
                      TracePoint start, int32_t h, int32_t e);

// Backs up along the centre edge to the nearest dark point within 4h steps and moves half a
// module forward from it; the start when there is none.
TracePoint CentreOnBar(const ImageView& image, LocateState& locate, TracePoint start, int32_t h);

// Start of the lower-side search for the upper reference record `upper`.
TracePoint SecondSideStart(const ImageView& image, LocateState& locate, const BarRecord& upper,
                           int32_t h);

// The point perpendicular to c1-c2 at c1, on the upper side, at the segment's length.
TracePoint OuterPoint(const LocateState& locate, TracePoint c1, TracePoint c2);

// The last point of the start's colour before the colour changes or the walk leaves the image.
TracePoint WalkToLastSame(const ImageView& image, TracePoint from, TracePoint to, TracePoint start);

// The first point of the other colour; the start when a step leaves the image first.
TracePoint WalkToChange(const ImageView& image, TracePoint from, TracePoint to, TracePoint start);
