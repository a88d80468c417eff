// A reader of its own grid: from one bar of a symbol's centre pattern it finds the pattern's
// bars on grey levels, decides the version by their count and lengths, and fits a projective
// map from the module grid to the image along the centre bars, the reference columns and the
// symbol's outer rows, growing outward from the pattern. Symbols at any angle and seen at a
// slant (rows fanning out, the module pitch changing across the symbol) sample through it.
#pragma once

#include <cstdint>

#include "passes/projective.h"
#include "state/pass_state.h"
#include "state/read_state.h"

// Grey levels of a part of the image: 0 the dark reference, 255 the light one.
struct GreyPatch {
    const uint8_t* levels;
    int32_t width, height, stride;
    int32_t left, top;  // the image pixel of the patch's first one
    bool inverted;      // light modules on a dark ground
};

// A bar measured in the image, in continuous coordinates (pixel i covers i to i + 1).
struct GridSeed {
    double x, y;     // its middle
    double degrees;  // direction of its length, counter-clockwise as the image is seen
    double length;
    double width;
    // The bar is a gap of the pattern (its other polarity): the pattern's bars lie beside it.
    bool gap = false;
    // Above 0, the bars are followed through glare or shadow, as far as they stay darker than
    // the light rows beside them by this share of the pattern's contrast, not only where they
    // are darker than the pattern's middle level.
    double glare = 0;
};

struct GridSymbol {
    int32_t versionIndex;
    Projective map;         // module grid (u along the columns, v down the rows) to the image
    double fixedAgreement;  // share of the fixed modules sampled as they are drawn
};

// Up to this many fits of one seed's bars are offered: half of them readings (versions, which
// side is upper), the other half the same readings fitted again for grown or shrunk dark modules.
inline constexpr int32_t kMaxGridCandidates = 8;

// Locates the symbols whose centre pattern may hold the seed bar, the likeliest first, in `work`
// (the fit's constraints and the profile across the bars); returns how many were fitted, each with
// its version and map (its agreement is set by sampling). The fits on the edges as found come
// first; then those of the same readings with every edge moved back by how far the dark modules
// measure grown (ink spread, a renderer darkening every pixel a module touches) or shrunk, when
// that is a tenth of a pixel or more.
int32_t LocateGridSymbols(GridState& work, const GreyPatch& patch, const GridSeed& seed,
                          GridSymbol (&out)[kMaxGridCandidates]);

// Ways of deciding a located symbol's modules: look 0 as below; when its codewords do not
// correct, the others push each module further from its neighbours (heavier blur) or move the
// threshold a little toward dark or light (ink spread or thin).
inline constexpr int32_t kGridLooks = 5;

// Samples every module of a located symbol into `matrix` (the version's dimensions), against a
// threshold taken from the reference columns of its row, the way of `look` (0 to kGridLooks - 1);
// sets the symbol's fixedAgreement and each module's margin (work.moduleMargin).
void SampleGridSymbol(GridState& work, const GreyPatch& patch, GridSymbol* symbol,
                      ModuleMatrix* matrix, int32_t look = 0);
