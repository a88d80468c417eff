// Sampling of a located symbol: one traced line per data row, each packed into codewords.
#include <cstring>

#include "image/digital_line.h"
#include "image/trace.h"
#include "read/sampling.h"
#include "symbol/version_table.h"

void SampleSide(ReaderState& state, SampleSideKind side) {
    const VersionInfo& version = VersionTable[state.versionIndex];
    const bool upper = side == SampleSideKind::kUpper;
    // The upper side's lines start from the centre edge P0-P1, the lower side's from the
    // pattern's other long edge P4-P5; both move along the far-minus-near direction of the
    // side's first reference bar.
    TracePoint from = upper ? state.corners[0] : state.corners[4];
    TracePoint to = upper ? state.corners[1] : state.corners[5];
    const BarRecord& bar = upper ? state.upperRefs[0] : state.lowerRefs[0];
    const float pitch = upper ? state.upperRowPitch : state.lowerRowPitch;
    const int32_t rowStep = upper ? -1 : 1;
    int32_t row = upper ? version.upperDataRows - 1 : version.upperDataRows;

    DigitalLine line = StartDigitalLine(bar.x1 - bar.x2, bar.y1 - bar.y2);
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
        const int32_t count = TraceLine(state, from.x, from.y, to.x, to.y, state.sampleList,
                                        kSampleListCapacity, nullptr);
        PackRow(state, row, state.sampleList, count,
                upper ? SymbolSide::kUpper : SymbolSide::kLower);
        offset += pitch;
        row += rowStep;
    }
}

void SampleModules(ReaderState& state) {
    std::memset(state.codewordBuffer, 0, sizeof state.codewordBuffer);
    std::memset(state.dataBuffer, 0, sizeof state.dataBuffer);
    SampleSide(state, SampleSideKind::kUpper);
    SampleSide(state, SampleSideKind::kLower);
}
