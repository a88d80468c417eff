// The fitted grids on their own: a committed module matrix drawn through a projective map the
// input chooses (turn, slant, module size, polarity), damaged by the input, or grey levels
// taken from the input as they are; then a seed bar the input places (near the first long bar,
// or anywhere, any length and width, as a bar or a gap). Every located grid is sampled and its
// codewords taken; the sampled matrix must have the version's sides and every agreement must
// be a share.
//
// Input: 15 bytes of choices, then the damage (or the levels) from the rest.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox/quad_map.h"
#include "fuzz_matrices.h"
#include "fuzz_support.h"
#include "passes/grid_reader.h"
#include "state/read_state.h"
#include "symbol/fixed_pattern.h"
#include "symbol/module_matrix.h"
#include "symbol/version_table.h"

namespace {

// The fit's working memory (as a read's passes have it).
GridState& GridWork() {
    static auto* work = new GridState();
    return *work;
}

using fuzzsupport::ByteReader;
using fuzzsupport::Require;

using fuzzmatrices::kMatrixCount;
using fuzzmatrices::kMatrixFiles;
using fuzzmatrices::LoadMatrix;
using fuzzmatrices::Matrix;
constexpr int32_t kMaxSide = 720;

Matrix matrices[kMatrixCount];

// The matrix drawn through the map of its outer corners onto `q` (top left, top right, bottom
// right, bottom left), one sample a pixel; light modules `light`, dark ones `dark`.
void Draw(const Matrix& m, const double (&q)[4][2], uint8_t dark, uint8_t light, int32_t width,
          int32_t height, std::vector<uint8_t>* levels) {
    const quadmap::QuadMap quad = quadmap::OfQuad(q);
    if (!quad.valid) return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            double s = -1, t = -1;
            uint8_t& out = (*levels)[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                     static_cast<size_t>(x)];
            out = light;
            if (!quadmap::Backward(quad, x + 0.5, y + 0.5, &s, &t)) continue;
            if (!(s >= 0 && s < 1 && t >= 0 && t < 1)) continue;
            const auto column = static_cast<int32_t>(s * m.width);
            const auto row = static_cast<int32_t>(t * m.height);
            if (m.dark[static_cast<size_t>(row) * static_cast<size_t>(m.width) +
                       static_cast<size_t>(column)]) {
                out = dark;
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (size_t i = 0; i < kMatrixCount; ++i)
        matrices[i] = LoadMatrix(std::string(CODEONE_FUZZ_MATRIX_DIR) + "/" + kMatrixFiles[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    const uint8_t mode = in.U8();
    const Matrix& m = matrices[in.U8() % kMatrixCount];
    const double module = 1.5 + in.U8() % 64 / 8.0;  // 1.5 to 9.4 pixels
    const double degrees = in.U16() % 3600 / 10.0;
    const double slant = in.U8() % 64 / 200.0;  // up to 0.315
    const int32_t side = in.U8() % 4;
    const uint8_t seedChoice = in.U8();
    const double seedAlong = in.I8() / 64.0, seedAcross = in.I8() / 16.0;
    const double seedTurn = in.I8() / 8.0;
    const double seedLength = in.U8() / 64.0, seedWidth = in.U8() / 16.0;
    const uint8_t dark = in.U8(), light = in.U8();

    const double half = std::hypot(m.width, m.height) * module / 2;
    const int32_t sideLength = static_cast<int32_t>(std::min<double>(kMaxSide, 2 * half + 8));
    const int32_t width = sideLength, height = sideLength;
    std::vector<uint8_t> levels(static_cast<size_t>(width) * static_cast<size_t>(height), light);
    // The symbol's corners: the turned square with one side shrunk about its middle.
    const double c = std::cos(degrees * 3.14159265358979 / 180);
    const double s = std::sin(degrees * 3.14159265358979 / 180);
    const double hw = m.width * module / 2, hh = m.height * module / 2;
    const double cu[4] = {-hw, hw, hw, -hw}, cv[4] = {-hh, -hh, hh, hh};
    double q[4][2];
    for (int32_t k = 0; k < 4; ++k) {
        q[k][0] = width / 2.0 + c * cu[k] + s * cv[k];
        q[k][1] = height / 2.0 - s * cu[k] + c * cv[k];
    }
    const int32_t a = side, b = (side + 1) % 4;
    const double mx = (q[a][0] + q[b][0]) / 2, my = (q[a][1] + q[b][1]) / 2;
    for (const int32_t k : {a, b}) {
        q[k][0] = mx + (1 - slant) * (q[k][0] - mx);
        q[k][1] = my + (1 - slant) * (q[k][1] - my);
    }
    if (mode & 1) {
        // The levels as the input gives them, repeated.
        const uint8_t* rest = in.Rest();
        const size_t count = in.RestSize();
        for (size_t i = 0; count > 0 && i < levels.size(); ++i)
            levels[i] = rest[i % count];
    } else {
        Draw(m, q, dark, light, width, height, &levels);
        // Damage: each 4 bytes a run of flipped pixels.
        const uint8_t* rest = in.Rest();
        for (size_t i = 0; i + 4 <= in.RestSize() && i < 4 * 256; i += 4) {
            const size_t at = (static_cast<size_t>(rest[i]) << 16 |
                               static_cast<size_t>(rest[i + 1]) << 8 | rest[i + 2]) %
                              levels.size();
            for (size_t k = at; k < levels.size() && k < at + 1 + rest[i + 3] % 32; ++k)
                levels[k] = static_cast<uint8_t>(255 - levels[k]);
        }
    }

    // The seed: the first long bar's middle moved and turned as the input says.
    const VersionInfo* version = nullptr;
    for (int32_t index = kFirstVersionIndex; index <= kLastVersionIndex; ++index)
        if (VersionTable[index].moduleColumns == m.width &&
            VersionTable[index].moduleRows == m.height)
            version = &VersionTable[index];
    Require(version != nullptr, "fixture matrix of a version");
    const double t = (CentreBarRow(*version, 0) + 0.5) / version->moduleRows;
    const double lx = q[0][0] + t * (q[3][0] - q[0][0]), ly = q[0][1] + t * (q[3][1] - q[0][1]);
    const double rx = q[1][0] + t * (q[2][0] - q[1][0]), ry = q[1][1] + t * (q[2][1] - q[1][1]);
    GridSeed seed{};
    seed.x = (lx + rx) / 2 + seedAlong * (rx - lx) / 2 - seedAcross * module * s;
    seed.y = (ly + ry) / 2 + seedAlong * (ry - ly) / 2 - seedAcross * module * c;
    seed.degrees = std::atan2(-(ry - ly), rx - lx) * 180 / 3.14159265358979 + seedTurn;
    seed.length = std::hypot(rx - lx, ry - ly) * (seedChoice & 1 ? seedLength : 1.0);
    seed.width = seedChoice & 2 ? seedWidth : module;
    seed.gap = (seedChoice & 4) != 0;
    if (seedChoice & 8) {
        seed.x = seedAlong * width;
        seed.y = seedAcross * height;
    }

    const GreyPatch patch{levels.data(), width, height, width, 0, 0, (mode & 2) != 0};
    GridSymbol found[kMaxGridCandidates];
    const int32_t count = LocateGridSymbols(GridWork(), patch, seed, found);
    Require(count >= 0 && count <= kMaxGridCandidates, "candidate count");
    static ModuleMatrix matrix;
    static uint8_t codewords[kCodewordBufferSize];
    for (int32_t k = 0; k < count; ++k) {
        Require(IsReadableVersion(found[k].versionIndex), "a version A to H");
        SampleGridSymbol(GridWork(), patch, &found[k], &matrix);
        const VersionInfo& v = VersionTable[found[k].versionIndex];
        Require(matrix.columns == v.moduleColumns && matrix.rows == v.moduleRows, "matrix sides");
        Require(found[k].fixedAgreement >= 0 && found[k].fixedAgreement <= 1, "agreement share");
        MatrixCodewords(matrix, found[k].versionIndex, codewords);
    }
    return 0;
}
