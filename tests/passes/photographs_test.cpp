// Symbols as cameras see them, drawn: glare over part of the symbol, a tilted camera, a lens
// out of focus, thin ink. Every pass reads each as the encoder made it.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "placed_read.h"

namespace {

using blackbox::FixtureMatrix;
using blackbox::TurnedImage;
using blackbox::TurnedOptions;
using placedread::Placed;
using placedread::ReadPlaced;

// The data the encoder was given for a fixture symbol.
std::vector<uint8_t> EncodedData(const std::string& name) {
    return blackbox::FixtureData(name);
}

struct PhotoCase {
    const char* name;
    double module;
    double degrees;
    double tilt, tiltAxis;
    double glare;        // 0 to 1
    double glareAt[2];   // shares of the symbol's width and height
    double glareRadius;  // modules
};

void ExpectEveryPassReads(const char* name, const TurnedOptions& t) {
    TurnedImage drawn = blackbox::RenderTurned(FixtureMatrix(name), t);
    int32_t status = 0;
    const std::vector<Placed> read = ReadPlaced(drawn.image.Describe(), CODEONE_PASS_ALL, &status);
    EXPECT_EQ(status, CODEONE_STATUS_OK);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].data, EncodedData(name));
}

void ExpectEveryPassReads(const PhotoCase& c) {
    TurnedOptions t;
    t.module = c.module;
    t.degrees = c.degrees;
    t.tilt = c.tilt;
    t.tiltAxis = c.tiltAxis;
    t.glare = c.glare;
    t.glareAt[0] = c.glareAt[0];
    t.glareAt[1] = c.glareAt[1];
    t.glareRadius = c.glareRadius;
    t.phaseX = 0.21;
    t.phaseY = -0.37;
    ExpectEveryPassReads(c.name, t);
}

// Glare over a part of the centre bars lifts them toward the light level, below the pattern's
// middle level there: followed against that level alone a bar ends where the glare begins, and
// the bars fit no version. They stay darker than the light rows beside them.
TEST(Photographs, GlareOverTheCentreBarsReads) {
    const PhotoCase cases[] = {
        {"s001_A_text", 4, 135, 0, 0, 0.75, {0.75, 0.45}, 3},
        {"s026_C_text", 4, 20, 0, 0, 0.8, {0.75, 0.45}, 3},
        {"s049_E_text", 4, 20, 0, 0, 0.75, {0.2, 0.45}, 3},
        {"z15_F_zint", 3, 300, 25, 30, 0.7, {0.7, 0.45}, 6},
        {"s083_G_binary", 4, 135, 0, 0, 0.75, {0.2, 0.45}, 3},
    };
    for (const PhotoCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEveryPassReads(c);
    }
}

// Out of focus, small modules spread into their neighbours further than the grid's push away
// from them undoes: the modules decided once miss more codewords than correct, and are decided
// again pushed further.
TEST(Photographs, DefocusedSmallModulesRead) {
    struct BlurCase {
        const char* name;
        double module, degrees, blur;
    };
    const BlurCase cases[] = {
        {"s001_A_text", 3, 135, 1.6},
        {"s026_C_text", 3, 135, 1.9},
        {"z15_F_zint", 3, 0, 1.6},
        {"z15_F_zint", 3.5, 135, 1.9},
    };
    for (const BlurCase& c : cases) {
        SCOPED_TRACE(c.name);
        TurnedOptions t;
        t.module = c.module;
        t.degrees = c.degrees;
        t.blur = c.blur;
        t.phaseX = 0.21;
        t.phaseY = -0.37;
        ExpectEveryPassReads(c.name, t);
    }
}

// Glare over a tilted symbol in a shadow: the bars followed against the pattern's middle level
// end where the glare begins and fit a smaller grid that does not read; followed through the
// glare they fit the symbol.
TEST(Photographs, GlareOverBarsThatFitAnotherGridReads) {
    struct GlareCase {
        double module, degrees, glare, glareAt[2], glareRadius;
    };
    const GlareCase cases[] = {
        {3, 135, 0.7, {0.8, 0.6}, 3},
        {5, 20, 0.7, {0.2, 0.6}, 5},
        {5, 135, 0.85, {0.35, 0.6}, 5},
    };
    for (const GlareCase& c : cases) {
        SCOPED_TRACE(c.module);
        SCOPED_TRACE(c.degrees);
        TurnedOptions t;
        t.module = c.module;
        t.degrees = c.degrees;
        t.tilt = 28;
        t.tiltAxis = 30;
        t.darkest = 0.6;
        t.glare = c.glare;
        t.glareAt[0] = c.glareAt[0];
        t.glareAt[1] = c.glareAt[1];
        t.glareRadius = c.glareRadius;
        t.phaseX = 0.21;
        t.phaseY = -0.37;
        ExpectEveryPassReads("s026_C_text", t);
    }
}

// A symbol of thin ink (dark modules a quarter thinner at each edge), dark on light or light
// on dark, read with every pass.
struct ThinCase {
    const char* name;
    double module, degrees;
    bool inverted;
};

void ExpectThinInkReads(const ThinCase& c) {
    SCOPED_TRACE(c.name);
    TurnedOptions t;
    t.module = c.module;
    t.degrees = c.degrees;
    t.inverted = c.inverted;
    t.thinInk = 0.25;
    t.phaseX = 0.21;
    t.phaseY = -0.37;
    ExpectEveryPassReads(c.name, t);
}

// Thin ink: the centre bars are half as wide as the gaps between them, so that the next bar
// lies further than twice a bar's width from the seed.
TEST(Photographs, ThinInkReads) {
    const ThinCase cases[] = {
        {"s001_A_text", 4, 20, false},
        {"z15_F_zint", 4, 20, true},
        {"s049_E_text", 6, 135, true},
        {"s083_G_binary", 6, 135, false},
    };
    for (const ThinCase& c : cases)
        ExpectThinInkReads(c);
}

// Thin ink on large modules: a dark module's ink sampled around its middle is thinned at its
// edges and its neighbours' light pulls it further; decided against the reference columns'
// threshold too many codewords miss, against a threshold moved toward light they correct.
TEST(Photographs, ThinInkModulesReadAgainstAThresholdMovedTowardLight) {
    const ThinCase cases[] = {
        {"s026_C_text", 6, 20, false},
        {"s049_E_text", 8, 135, true},
        {"s083_G_binary", 5, 300, true},
    };
    for (const ThinCase& c : cases)
        ExpectThinInkReads(c);
}

// Glare strong enough that the bars under it stay darker than the rows beside them by less
// than a quarter of the pattern's contrast: they are followed at a tenth of it.
TEST(Photographs, StrongGlareOverTheCentreBarsReads) {
    const PhotoCase cases[] = {
        {"s001_A_text", 3, 20, 0, 0, 0.85, {0.2, 0.45}, 3},
        {"s083_G_binary", 3, 135, 0, 0, 0.85, {0.35, 0.45}, 5},
        {"z15_F_zint", 5, 135, 0, 0, 0.85, {0.5, 0.45}, 3},
        {"s049_E_text", 5, 135, 0, 0, 0.85, {0.8, 0.45}, 5},
    };
    for (const PhotoCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEveryPassReads(c);
    }
}

}  // namespace
