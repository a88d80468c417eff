// The finder analysis over real symbols drawn in memory: every module size and quarter turn,
// started from a long and from a short centre bar, must find the centre pattern, the version,
// the reference bars and corners within a module of the symbol's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "api/outcomes.h"
#include "finder_image.h"
#include "locate/edge_walkers.h"
#include "locate/finder.h"
#include "locate/finder_points.h"
#include "symbol/version_table.h"

namespace {

using finderimage::Draw;
using finderimage::LoadMatrix;
using finderimage::Matrix;
using finderimage::ModulePlace;
using finderimage::Picture;
using finderimage::TurnModule;

struct Symbol {
    const char* file;
    int32_t versionIndex;
};

constexpr Symbol kSymbols[] = {
    {"finder_s001_A_text.pbm", 3},
    {"finder_z12_C_zint.pbm", 5},
    {"finder_s085_H_text.pbm", 10},
};

// Rows of the upright matrix: the first long bar and the last short bar of the centre pattern.
int32_t FirstBarRow(int32_t versionIndex) {
    return VersionTable[versionIndex].upperDataRows + 1;
}
int32_t LastBarRow(int32_t versionIndex) {
    return FirstBarRow(versionIndex) + VersionTable[versionIndex].centreRows - 2;
}

// Picture position of a point given in module units of the upright matrix (column, row).
std::pair<double, double> ToPicture(const Matrix& m, const Picture& p, int32_t turns, double column,
                                    double row) {
    double x = column, y = row;
    switch (turns) {
        case 1:
            x = m.rows - row, y = column;
            break;
        case 2:
            x = m.columns - column, y = m.rows - row;
            break;
        case 3:
            x = row, y = m.columns - column;
            break;
        default:
            break;
    }
    return {p.quiet + x * p.module, p.quiet + y * p.module};
}

// The bar's first dark pixel, seen from the smaller cross coordinate, at a column of the
// matrix where the rows on both sides of the bar are light (as a scan line meets the pattern).
TracePoint BarStart(const Matrix& m, const Picture& p, int32_t turns, int32_t barRow) {
    int32_t column = m.columns / 3;
    while (m.At(barRow - 1, column) || m.At(barRow + 1, column))
        ++column;
    ModulePlace place = TurnModule(m, barRow, column, turns);
    TracePoint start{p.quiet + place.x * p.module + p.module / 2,
                     p.quiet + place.y * p.module + p.module / 2};
    ReaderState& s = *p.state;
    for (;;) {
        TracePoint before = start;
        if (turns & 1)
            --before.x;
        else
            --before.y;
        if (PixelIsDark(ViewOf(s), before.x, before.y) == 0) return start;
        start = before;
    }
}

// Tracks the bar's ends as the scan driver does and hands the candidate to the analysis.
int32_t AnalyseFrom(const Picture& p, int32_t turns, TracePoint start) {
    ReaderState& s = *p.state;
    int32_t w = p.module;
    if (turns & 1) {
        TracePoint up = TrackEdgeUp(ViewOf(s), s.locate, start.x, start.y, w, 1);
        TracePoint down = TrackEdgeDown(ViewOf(s), s.locate, start.x, start.y, w, 1);
        return StatusOf(AnalyseVerticalFinder(ViewOf(s), s.locate, up.x, up.y, down.x, down.y,
                                              start.x, start.y, w));
    }
    TracePoint left = TrackEdgeLeft(ViewOf(s), s.locate, start.x, start.y, w, 1);
    TracePoint right = TrackEdgeRight(ViewOf(s), s.locate, start.x, start.y, w, 1);
    return StatusOf(AnalyseHorizontalFinder(ViewOf(s), s.locate, left.x, left.y, right.x, right.y,
                                            start.x, start.y, w));
}

int32_t CountRecords(const BarRecord* table) {
    int32_t n = 0;
    while (n < kBarTableSize && table[n].length != 0)
        ++n;
    return n;
}

// Cross coordinate (in rows of the upright matrix) of a picture point.
double RowOf(const Matrix& m, const Picture& p, int32_t turns, TracePoint q) {
    double x = (q.x - p.quiet) / static_cast<double>(p.module);
    double y = (q.y - p.quiet) / static_cast<double>(p.module);
    switch (turns) {
        case 1:
            return m.rows - x;
        case 2:
            return m.rows - y;
        case 3:
            return x;
        default:
            return y;
    }
}

struct Case {
    Symbol symbol;
    int32_t module;
    int32_t turns;
    bool fromShortBar;
};

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(1, static_cast<char>('A' + c.symbol.versionIndex - 3)) + "_m" +
           std::to_string(c.module) + "_turn" + std::to_string(c.turns) +
           (c.fromShortBar ? "_short" : "_long");
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << "version " << static_cast<char>('A' + c.symbol.versionIndex - 3) << ", module "
         << c.module << ", turn " << c.turns << (c.fromShortBar ? ", short bar" : ", long bar");
}

class FinderOnSymbol : public testing::TestWithParam<Case> {};

TEST_P(FinderOnSymbol, LocatesPatternVersionReferencesAndCorners) {
    const Case& c = GetParam();
    Matrix m = LoadMatrix(c.symbol.file);
    ASSERT_GT(m.columns, 0);
    Picture p = Draw(m, c.module, 3, c.turns);
    ReaderState& s = *p.state;
    int32_t v = c.symbol.versionIndex;
    const VersionInfo& version = VersionTable[v];
    // A short bar next to another short bar or to the long ones (not the outermost bar, whose
    // outer side faces data modules and whose tracked ends need not run along the pattern).
    int32_t barRow = c.fromShortBar ? LastBarRow(v) - 2 : FirstBarRow(v);

    ASSERT_EQ(AnalyseFrom(p, c.turns, BarStart(m, p, c.turns, barRow)), 0);
    EXPECT_EQ(s.locate.versionIndex, v);
    EXPECT_EQ(CountRecords(s.locate.centreBars), version.centreRows / 2);
    EXPECT_EQ(s.locate.orientation, (c.turns & 1) ? 1 : 2);
    // Turned by a half or a quarter clockwise, the long bars lie at larger x or y.
    EXPECT_EQ(s.locate.barOrder, (c.turns == 1 || c.turns == 2) ? 2 : 1);
    EXPECT_NEAR(s.locate.barGap, c.module, 1);

    // Corners: the centre edge through the middle of the first long bar, the top row, the last
    // short bar and the bottom row, each from column 0 to the last column (either way round).
    double rows[4] = {FirstBarRow(v) + 0.5, 0.5, LastBarRow(v) + 0.5, m.rows - 0.5};
    double best = 1e9;
    for (int32_t swap = 0; swap < 2; ++swap) {
        double worst = 0;
        for (int32_t i = 0; i < kCornerCount; ++i) {
            double column = ((i & 1) ^ swap) ? m.columns : 0;
            auto expected = ToPicture(m, p, c.turns, column, rows[i / 2]);
            worst = std::max(worst, std::hypot(expected.first - s.locate.corners[i].x,
                                               expected.second - s.locate.corners[i].y));
        }
        best = std::min(best, worst);
    }
    EXPECT_LE(best, c.module) << "corners more than a module off";
    EXPECT_NEAR(s.locate.modulePitch, c.module, 0.5);

    // Reference bars: one record per bar (two upper ones for versions A and B), each reaching
    // from the symbol's edge to the centre pattern, the tables closed by a zero record.
    ReferenceCounts counts = ReferenceCountsFor(v);
    int32_t upperCount = counts.bars < 2 ? 2 : counts.bars;
    EXPECT_EQ(CountRecords(s.locate.upperRefs), upperCount);
    EXPECT_EQ(CountRecords(s.locate.lowerRefs), counts.bars);
    for (int32_t k = 0; k < counts.bars; ++k) {
        SCOPED_TRACE("reference bar " + std::to_string(k));
        EXPECT_NEAR(RowOf(m, p, c.turns, FirstEnd(s.locate.upperRefs[k])), 0.5, 1.0);
        EXPECT_NEAR(RowOf(m, p, c.turns, SecondEnd(s.locate.upperRefs[k])), FirstBarRow(v) + 0.5,
                    1.0);
        EXPECT_NEAR(RowOf(m, p, c.turns, FirstEnd(s.locate.lowerRefs[k])), m.rows - 0.5, 1.0);
        EXPECT_NEAR(RowOf(m, p, c.turns, SecondEnd(s.locate.lowerRefs[k])), LastBarRow(v) + 0.5,
                    1.0);
        EXPECT_EQ(s.locate.upperRefs[k].width, s.locate.barGap);
    }
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const Symbol& symbol : kSymbols)
        for (int32_t module : {3, 5, 8})
            for (int32_t turns = 0; turns < 4; ++turns)
                for (bool fromShort : {false, true})
                    cases.push_back({symbol, module, turns, fromShort});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Symbols, FinderOnSymbol, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
