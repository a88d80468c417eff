// Sampling of a located symbol: one traced line per module row into the module matrix, whose
// codewords come from the version's layout.
#include <cmath>
#include <cstring>

#include "image/digital_line.h"
#include "image/trace.h"
#include "read/sampling.h"
#include "symbol/version_table.h"

void SampleSide(const ImageView& image, const LocatedSymbol& symbol, SampleSideKind side,
                int32_t* list, ModuleMatrix* matrix) {
    const VersionInfo& version = VersionTable[symbol.versionIndex];
    const bool upper = side == SampleSideKind::kUpper;
    // The upper side's lines start from the centre edge P0-P1, the lower side's from the
    // pattern's other long edge P4-P5; both move along the side's step direction.
    TracePoint from = upper ? symbol.corners[0] : symbol.corners[4];
    TracePoint to = upper ? symbol.corners[1] : symbol.corners[5];
    const TracePoint direction = upper ? symbol.upperStep : symbol.lowerStep;
    const float pitch = upper ? symbol.upperRowPitch : symbol.lowerRowPitch;
    const int32_t rowStep = upper ? -1 : 1;
    int32_t row = upper ? version.upperDataRows - 1 : version.upperDataRows;

    DigitalLine line = StartDigitalLine(direction.x, direction.y);
    int32_t steps = 0;
    float offset = upper ? 2.0f * pitch : pitch;
    for (int32_t n = 0; n < version.upperDataRows; ++n) {
        // The nearest whole step, not the one below: at fractional row pitches a truncated
        // offset puts lines up to a pixel toward the centre pattern, onto the pixel rows that
        // two module rows share, which read dark where either row is.
        const int32_t j = static_cast<int32_t>(offset + 0.5f);
        for (; steps < j; ++steps) {
            const TracePoint move = NextDigitalMove(line);
            from.x += move.x;
            from.y += move.y;
            to.x += move.x;
            to.y += move.y;
        }
        const int32_t count =
            TraceLine(image, from.x, from.y, to.x, to.y, list, kSampleListCapacity, nullptr);
        SampleRow(symbol, list, count, MatrixRowOfDataRow(symbol.versionIndex, row), matrix);
        offset += pitch;
        row += rowStep;
    }
}

void SampleCentreRows(const ImageView& image, const LocatedSymbol& symbol, int32_t* list,
                      ModuleMatrix* matrix) {
    const VersionInfo& version = VersionTable[symbol.versionIndex];
    // The centre edge P0-P1 runs along the first centre bar, the pattern's other long edge
    // P4-P5 along the last; the pattern's first row (a gap) lies one row before the first bar.
    const int32_t spans = version.centreRows - 2;
    const TracePoint p0 = symbol.corners[0], p1 = symbol.corners[1];
    const TracePoint p4 = symbol.corners[4], p5 = symbol.corners[5];
    for (int32_t j = 0; j < version.centreRows; ++j) {
        auto along = [&](int32_t a, int32_t b) {
            const double t = static_cast<double>(j - 1) / spans;
            return static_cast<int32_t>(std::lround(a + t * (b - a)));
        };
        const int32_t count =
            TraceLine(image, along(p0.x, p4.x), along(p0.y, p4.y), along(p1.x, p5.x),
                      along(p1.y, p5.y), list, kSampleListCapacity, nullptr);
        SampleRow(symbol, list, count, version.upperDataRows + j, matrix);
    }
}

void SampleMatrix(const ImageView& image, const LocatedSymbol& symbol, int32_t* list,
                  ModuleMatrix* matrix) {
    const VersionInfo& version = VersionTable[symbol.versionIndex];
    matrix->columns = version.moduleColumns;
    matrix->rows = version.moduleRows;
    std::memset(matrix->modules, 0, sizeof matrix->modules);
    SampleSide(image, symbol, SampleSideKind::kUpper, list, matrix);
    SampleSide(image, symbol, SampleSideKind::kLower, list, matrix);
    SampleCentreRows(image, symbol, list, matrix);
}

void SampleModules(const ImageView& image, const LocatedSymbol& symbol, ReadState& read) {
    std::memset(read.dataBuffer, 0, sizeof read.dataBuffer);
    SampleMatrix(image, symbol, read.sampleList, &read.moduleMatrix);
    MatrixCodewords(read.moduleMatrix, symbol.versionIndex, read.codewordBuffer);
}
