/*
 * Simulates camera pictures of symbols lying on a table, each with a second frame showing another
 * matrix under the same conditions. MakeFrames draws a look and a position for each frame from a
 * seed tied to its index, and DrawFrame renders them: masks for label and ink, then light and
 * glare, blur, noise and rounding to grey. Because the seeds are fixed, changing the number or
 * order of draws changes the frames, while asking for more frames leaves the earlier ones as they
 * were.
 */
#include "camera_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace benchcamera {

using benchpages::Canvas;
using benchpages::Matrix;

namespace {

// A small deterministic generator (xorshift32): the same seed draws the same frame on every
// machine and standard library.
struct Draw {
    uint32_t state;
    explicit Draw(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {
        // Zero is a fixed point of the xorshift steps: from it every draw would be 0.
        if (state == 0) state = 1;
        for (int i = 0; i < 8; ++i)
            Next();  // near seeds start far apart
    }
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double Uniform(double low, double high) {
        // The top 24 bits divided by 2^24 give a fraction from 0 up to but not including 1.
        return low + (high - low) * (Next() >> 8) * (1.0 / 16777216.0);
    }
    // About normal: the sum of four uniforms, scaled to unit deviation.
    double Normal() {
        // Each uniform on -1 to 1 has variance 1/3, so four sum to 4/3, and sqrt(3/4) brings that
        // to 1. The result never goes beyond about 3.46, so noise of 6 shifts a pixel by at most
        // 21 or so.
        double sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += Uniform(-1, 1);
        return sum * 0.8660254;  // sqrt(3/4)
    }
};

// Two passes of a box blur of radius `r` along rows and columns (close to a Gaussian).
void BoxBlur(std::vector<double>& level, int32_t width, int32_t height, int32_t r) {
    if (r <= 0) return;
    // Holds the blurred line until it is finished, since neighbours still need the unblurred
    // values.
    std::vector<double> line(static_cast<size_t>(std::max(width, height)));
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < height; ++y) {
            double* row = &level[static_cast<size_t>(y) * width];
            for (int32_t x = 0; x < width; ++x) {
                double sum = 0;
                for (int32_t k = -r; k <= r; ++k)
                    sum += row[std::clamp(x + k, 0, width - 1)];
                line[x] = sum / (2 * r + 1);
            }
            std::copy(line.begin(), line.begin() + width, row);
        }
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t y = 0; y < height; ++y) {
                double sum = 0;
                for (int32_t k = -r; k <= r; ++k)
                    sum += level[static_cast<size_t>(std::clamp(y + k, 0, height - 1)) * width + x];
                line[y] = sum / (2 * r + 1);
            }
            for (int32_t y = 0; y < height; ++y)
                level[static_cast<size_t>(y) * width + x] = line[y];
        }
    }
}

}  // namespace

Canvas DrawFrame(const Matrix& matrix, double cx, double cy, const Look& look, uint32_t seed) {
    Draw draw(seed);
    // The label: the symbol's matrix grown by a quiet zone of 6 modules, all of it paper.
    constexpr int32_t kQuiet = 6;
    Matrix label;
    label.columns = matrix.columns + 2 * kQuiet;
    label.rows = matrix.rows + 2 * kQuiet;
    // All modules are dark, so in the mask painted from this, dark means paper rather than ink.
    label.dark.assign(static_cast<size_t>(label.columns) * label.rows, 1);
    Canvas labelMask = benchpages::BlankCanvas(kFrameWidth, kFrameHeight);
    benchpages::PaintTurned(labelMask, label, cx, cy, look.module, look.degrees, look.slant,
                            look.side);
    Canvas ink = benchpages::BlankCanvas(kFrameWidth, kFrameHeight);
    benchpages::PaintTurned(ink, matrix, cx, cy, look.module, look.degrees, look.slant, look.side);

    // Light: falling off along a drawn direction, darker toward the corners.
    const double direction = draw.Uniform(0, 2 * 3.14159265358979323846);
    const double dx = std::cos(direction), dy = std::sin(direction);
    // Drawn even when there is no glare, so the noise takes the same place in the sequence either
    // way.
    const double glareX = cx + draw.Uniform(-0.3, 0.3) * matrix.columns * look.module;
    const double glareY = cy + draw.Uniform(-0.3, 0.3) * matrix.rows * look.module;
    const double glareRadius = 0.25 * matrix.columns * look.module + 20;
    std::vector<double> level(static_cast<size_t>(kFrameWidth) * kFrameHeight);
    for (int32_t y = 0; y < kFrameHeight; ++y)
        for (int32_t x = 0; x < kFrameWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * kFrameWidth + x;
            const double u = (x - kFrameWidth / 2.0) / kFrameWidth;
            // Divided by the width as well, so the darkening toward the corners is round and not
            // stretched.
            const double v = (y - kFrameHeight / 2.0) / kFrameWidth;
            const double light =
                225 * (1 - look.falloff * (0.5 + u * dx + v * dy)) * (1 - 0.6 * (u * u + v * v));
            // The table under the label is grey with a faint grain; paper under the ink.
            const double paper = labelMask.grey[i] < 128 ? 1.0 : 0.45;
            // 1 on bare paper and 0 in full ink; partly covered edge pixels fall between and give
            // soft module edges.
            const double inkShare = ink.grey[i] / 255.0;
            const double reflect =
                paper < 1 ? paper : look.inkLevel + (1 - look.inkLevel) * inkShare;
            double value = light * reflect;
            if (look.glare > 0) {
                const double gx = (x - glareX) / glareRadius, gy = (y - glareY) / glareRadius;
                // Added, not multiplied, so it lifts ink and paper alike and weakens the contrast
                // between them.
                value += look.glare * std::exp(-(gx * gx + gy * gy));
            }
            level[i] = value;
        }
    // Blur comes before noise, so the grain stays sharp from pixel to pixel.
    BoxBlur(level, kFrameWidth, kFrameHeight, look.blur);
    Canvas frame = benchpages::BlankCanvas(kFrameWidth, kFrameHeight);
    for (size_t i = 0; i < level.size(); ++i) {
        const double value = level[i] + look.noise * draw.Normal();
        // Glare can push a value past 255, so it is clamped before the cast, which would otherwise
        // wrap.
        frame.grey[i] = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
    return frame;
}

std::vector<Frame> MakeFrames(const std::vector<Symbol>& symbols, const Matrix& dataMatrix,
                              int32_t count) {
    std::vector<Frame> frames;
    // The test for an empty list also keeps the remainder below from dividing by 0.
    for (int32_t i = 0; i < count && !symbols.empty(); ++i) {
        const Symbol& symbol = symbols[static_cast<size_t>(i) % symbols.size()];
        Draw draw(1000 + static_cast<uint32_t>(i));
        Look look;
        // The symbol (with its quiet zone) spans at most 900 pixels each way when turned.
        const double span = std::hypot(symbol.matrix.columns + 12, symbol.matrix.rows + 12);
        // A symbol of 100 x 100 modules has a span of about 158.4, which caps the module at about
        // 5.68 pixels.
        look.module = std::min(draw.Uniform(2.8, 6.0), 900 / span);
        look.degrees = draw.Uniform(0, 360);
        look.slant = draw.Uniform(0, 0.3);
        look.side = static_cast<int32_t>(draw.Next() % 4);
        look.inkLevel = draw.Uniform(0.08, 0.3);
        look.falloff = draw.Uniform(0.1, 0.5);
        // Frames 2, 5, 8 and so on get glare.
        look.glare = i % 3 == 2 ? draw.Uniform(60, 120) : 0;
        look.blur = static_cast<int32_t>(draw.Next() % 2);
        look.noise = draw.Uniform(2, 6);
        const double reach = span * look.module / 2;
        const double cx = draw.Uniform(reach, kFrameWidth - reach);
        // If the label's reach is more than half the frame height, both bounds become that half
        // and the label is centred vertically.
        const double cy = draw.Uniform(std::min(reach, kFrameHeight / 2.0),
                                       std::max(kFrameHeight - reach, kFrameHeight / 2.0));
        const uint32_t seed = 5000 + static_cast<uint32_t>(i);
        char name[32];
        std::snprintf(name, sizeof name, "camera%02d", i);
        char text[128];
        // The letter starts at version index 3: 3 prints A and 5 prints C.
        std::snprintf(text, sizeof text, "%c, %.1f px, %3.0f deg, slant %.2f%s%s",
                      'A' + symbol.expected.versionIndex - 3, look.module, look.degrees, look.slant,
                      look.glare > 0 ? ", glare" : "", look.blur ? ", blur" : "");
        Frame frame{name, {}, {}, text};
        frame.page = benchpages::MakePage(name, DrawFrame(symbol.matrix, cx, cy, look, seed),
                                          benchpages::Form::Grey8Dib, 300, {symbol.expected});
        // The same look, centre and seed give this frame the same noise pixel by pixel. Its empty
        // list means that CheckRead wants no symbol found in it.
        frame.peer = benchpages::MakePage(std::string(name) + "_peer",
                                          DrawFrame(dataMatrix, cx, cy, look, seed),
                                          benchpages::Form::Grey8Dib, 300, {});
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace benchcamera
