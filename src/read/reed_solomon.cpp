#include "read/reed_solomon.h"

#include <algorithm>
#include <cstring>

#include "symbol/version_table.h"

namespace {

// alpha is primitive: its 255 powers are the 255 non-zero elements, each once.
constexpr bool PowersAreDistinct() {
    std::array<bool, 256> seen{};
    for (uint8_t power : GfExp) {
        if (power == 0 || seen[power]) return false;
        seen[power] = true;
    }
    return true;
}
static_assert(PowersAreDistinct(), "2 must be a primitive element of GF(256) mod 0x12D");

// The blocks of every version add up to its data and error-correction codewords, and every
// block fits the work areas.
constexpr bool BlockTableMatchesVersions() {
    for (int32_t config = 1; config <= kRsConfigCount; ++config) {
        const RsBlockInfo& block = RsBlockTable[config - 1];
        const VersionInfo& version = VersionTable[kFirstVersionIndex + config - 1];
        if (version.rsConfig != config) return false;
        if (block.dataPerBlock * block.blocks != version.dataCodewords) return false;
        if (block.eccPerBlock * block.blocks != version.eccCodewords) return false;
        if (block.dataPerBlock + block.eccPerBlock > kMaxBlockLength) return false;
        if (block.eccPerBlock % 2 != 0 || block.eccPerBlock > kMaxSyndromes) return false;
    }
    return true;
}
static_assert(BlockTableMatchesVersions(), "block table disagrees with the version table");

using Matrix = uint8_t[kMaxCorrectable][kMaxCorrectable + 1];

// Work areas of one block's correction, on the stack of the call.
struct RsWork {
    int16_t logs[kMaxBlockLength];  // exponent of each received codeword, -1 for a zero one
    uint8_t syndromes[kMaxSyndromes];
    Matrix matrix;                           // locator, then value system
    uint8_t solution[kMaxCorrectable];       // locator coefficients, then error values
    int16_t rootExponents[kMaxCorrectable];  // j of each root, modulo 255
    int16_t rootPositions[kMaxCorrectable];  // block position n - j of each root
};

// Gaussian elimination of m rows by m + 1 columns (the last carried along). Returns the number
// of pivots found; a column without a pivot leaves the pivot row where it is.
int32_t Eliminate(Matrix& matrix, int32_t m) {
    int32_t r = 0;
    for (int32_t c = 0; c < m; ++c) {
        if (matrix[r][c] == 0) {
            int32_t k = r + 1;
            while (k < m && matrix[k][c] == 0)
                ++k;
            if (k == m) continue;
            for (int32_t j = c; j <= m; ++j) {
                uint8_t swap = matrix[r][j];
                matrix[r][j] = matrix[k][j];
                matrix[k][j] = swap;
            }
        }
        for (int32_t i = r + 1; i < m; ++i) {
            if (matrix[i][c] == 0) continue;
            uint8_t g = GfDivide(matrix[i][c], matrix[r][c]);
            matrix[i][c] = 0;
            for (int32_t j = c + 1; j <= m; ++j)
                matrix[i][j] ^= GfMultiply(g, matrix[r][j]);
        }
        ++r;
    }
    return r;
}

// Solves the upper triangle of rows 0..v-1 with right-hand column v into `solution`.
void BackSubstitute(const Matrix& matrix, int32_t v, uint8_t* solution) {
    for (int32_t i = v - 1; i >= 0; --i) {
        uint8_t sum = matrix[i][v];
        for (int32_t j = i + 1; j < v; ++j)
            sum ^= GfMultiply(matrix[i][j], solution[j]);
        solution[i] = GfDivide(sum, matrix[i][i]);
    }
}

// Syndromes S_j = sum r_k alpha^(j (n - k)), j = 0..2t-1, kept in the logarithm domain: each
// codeword's exponent advances by n - k per syndrome, so no multiplication is needed.
void ComputeSyndromes(const ReadState& read, RsWork& work, int32_t block, int32_t blocks, int32_t n,
                      int32_t syndromes) {
    const uint8_t* buffer = read.codewordBuffer;
    for (int32_t k = 0; k < n; ++k) {
        uint8_t codeword = buffer[k * blocks + block];
        work.logs[k] = codeword == 0 ? int16_t{-1} : static_cast<int16_t>(GfLog[codeword]);
    }
    for (int32_t j = 0; j < syndromes; ++j) {
        uint8_t sum = 0;
        for (int32_t k = 0; k < n; ++k) {
            int32_t exponent = work.logs[k];
            if (exponent < 0) continue;
            sum ^= GfExp[exponent];
            exponent += n - k;
            if (exponent >= 255) exponent -= 255;
            work.logs[k] = static_cast<int16_t>(exponent);
        }
        work.syndromes[j] = sum;
    }
}

// Finds the first nu roots alpha^(-j), j = 1..n, of 1 + sum L_k x^k with L_k = solution[nu - k].
// Returns false when fewer than nu are found.
bool FindRoots(RsWork& work, int32_t n, int32_t nu) {
    int16_t exponents[kMaxCorrectable + 1];  // of L_k, -1 for a zero coefficient
    for (int32_t k = 1; k <= nu; ++k) {
        uint8_t coefficient = work.solution[nu - k];
        exponents[k] = coefficient == 0 ? int16_t{-1} : static_cast<int16_t>(GfLog[coefficient]);
    }
    int32_t found = 0;
    for (int32_t j = 1; j <= n && found < nu; ++j) {
        uint8_t sum = 1;
        for (int32_t k = 1; k <= nu; ++k) {
            int32_t exponent = exponents[k];
            if (exponent < 0) continue;
            exponent -= k;
            if (exponent < 0) exponent += 255;
            exponents[k] = static_cast<int16_t>(exponent);
            sum ^= GfExp[exponent];
        }
        if (sum != 0) continue;
        // alpha^255 = alpha^0: a root at j = 255 (only when n = 255) is the first codeword.
        work.rootExponents[found] = static_cast<int16_t>(j % 255);
        work.rootPositions[found] = static_cast<int16_t>(n - j);
        ++found;
    }
    return found == nu;
}

bool AllZero(const uint8_t* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] != 0) return false;
    }
    return true;
}

// Corrects block `block`; returns the number of errors corrected, or -1 with the block
// unchanged.
int32_t CorrectBlock(ReadState& read, RsWork& work, int32_t block, int32_t blocks, int32_t n,
                     int32_t t) {
    ComputeSyndromes(read, work, block, blocks, n, 2 * t);
    const uint8_t* syndromes = work.syndromes;

    // Locator system: rows S_i .. S_(i+t-1) with right-hand side S_(i+t).
    Matrix& matrix = work.matrix;
    for (int32_t i = 0; i < t; ++i) {
        for (int32_t c = 0; c <= t; ++c)
            matrix[i][c] = syndromes[i + c];
    }
    int32_t nu = Eliminate(matrix, t);
    // A block is accepted only as a codeword: syndromes that give no locator (all but the last
    // zero) mean an error pattern this decoder cannot place, not an error-free block.
    if (nu == 0) return AllZero(syndromes, 2 * t) ? 0 : -1;
    if (matrix[0][0] == 0) return -1;
    BackSubstitute(matrix, nu, work.solution);
    if (!FindRoots(work, n, nu)) return -1;

    // Value system: sum Y_k alpha^(i j_k) = S_i for i = 0..nu-1.
    for (int32_t k = 0; k < nu; ++k) {
        int32_t step = work.rootExponents[k];
        int32_t exponent = 0;
        for (int32_t i = 0; i < nu; ++i) {
            matrix[i][k] = GfExp[exponent];
            exponent = (exponent + step) % 255;
        }
    }
    for (int32_t i = 0; i < nu; ++i)
        matrix[i][nu] = syndromes[i];
    if (Eliminate(matrix, nu) != nu) return -1;
    BackSubstitute(matrix, nu, work.solution);

    for (int32_t k = 0; k < nu; ++k) {
        read.codewordBuffer[work.rootPositions[k] * blocks + block] ^= work.solution[k];
    }
    return nu;
}

// Polynomials over GF(256), lowest coefficient first, of degree below kMaxSyndromes + 1.
struct Poly {
    uint8_t c[kMaxSyndromes + 1];
    int32_t degree;  // -1 for the zero polynomial
};

// p(x) with x = alpha^exponent.
uint8_t Evaluate(const Poly& p, int32_t exponent) {
    uint8_t sum = 0;
    for (int32_t i = p.degree; i >= 0; --i) {
        sum = GfMultiply(sum, GfExp[((exponent % 255) + 255) % 255]) ^ p.c[i];
    }
    return sum;
}

// The product a * b, cut below degree `limit` (the whole product for limit above its degree).
Poly Multiply(const Poly& a, const Poly& b, int32_t limit) {
    Poly out{};
    out.degree = -1;
    if (a.degree < 0 || b.degree < 0) return out;
    const int32_t top = std::min(a.degree + b.degree, limit - 1);
    for (int32_t i = 0; i <= a.degree; ++i) {
        if (a.c[i] == 0) continue;
        for (int32_t j = 0; j <= b.degree && i + j <= top; ++j)
            out.c[i + j] ^= GfMultiply(a.c[i], b.c[j]);
    }
    out.degree = top;
    while (out.degree >= 0 && out.c[out.degree] == 0)
        --out.degree;
    return out;
}

// Berlekamp-Massey over syndromes T_0 .. T_(count-1): the shortest connection polynomial.
Poly BerlekampMassey(const uint8_t* t, int32_t count) {
    Poly lambda{}, previous{};
    lambda.c[0] = 1;
    lambda.degree = 0;
    previous.c[0] = 1;
    previous.degree = 0;
    int32_t length = 0, shift = 1;
    uint8_t lastDiscrepancy = 1;
    for (int32_t r = 0; r < count; ++r) {
        uint8_t discrepancy = t[r];
        for (int32_t i = 1; i <= length && i <= lambda.degree; ++i)
            discrepancy ^= GfMultiply(lambda.c[i], t[r - i]);
        if (discrepancy == 0) {
            ++shift;
            continue;
        }
        const uint8_t factor = GfDivide(discrepancy, lastDiscrepancy);
        Poly next = lambda;
        for (int32_t i = 0; i <= previous.degree && i + shift <= kMaxSyndromes; ++i)
            next.c[i + shift] ^= GfMultiply(factor, previous.c[i]);
        next.degree = std::max(lambda.degree, std::min(previous.degree + shift, kMaxSyndromes));
        while (next.degree > 0 && next.c[next.degree] == 0)
            --next.degree;
        if (2 * length <= r) {
            previous = lambda;
            length = r + 1 - length;
            lastDiscrepancy = discrepancy;
            shift = 1;
        } else {
            ++shift;
        }
        lambda = next;
    }
    return lambda;
}

// Corrects block `block` with its codewords `erased` (flags by block position) taken as
// erasures: errors e and erasures f are corrected when 2 e + f <= 2 t - spare. Returns the
// number of codewords changed, or -1 with the block unchanged.
int32_t CorrectBlockWithErasures(ReadState& read, RsWork& work, int32_t block, int32_t blocks,
                                 int32_t n, int32_t t, const uint8_t* erased, int32_t spare) {
    const int32_t syndromes = 2 * t;
    ComputeSyndromes(read, work, block, blocks, n, syndromes);
    if (AllZero(work.syndromes, syndromes)) return 0;
    // The erasure locator: the product of (1 - X x) over the erased positions, X = alpha^(n - k).
    Poly gamma{};
    gamma.c[0] = 1;
    gamma.degree = 0;
    int32_t f = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (!erased[k]) continue;
        if (++f > syndromes - spare) return -1;
        Poly factor{};
        factor.c[0] = 1;
        factor.c[1] = GfExp[(n - k) % 255];
        factor.degree = 1;
        gamma = Multiply(gamma, factor, syndromes + 1);
    }
    Poly s{};
    for (int32_t j = 0; j < syndromes; ++j)
        s.c[j] = work.syndromes[j];
    s.degree = syndromes - 1;
    while (s.degree >= 0 && s.c[s.degree] == 0)
        --s.degree;
    // The syndromes of the errors alone (Forney's), then their locator.
    const Poly xi = Multiply(gamma, s, syndromes);
    uint8_t modified[kMaxSyndromes];
    const int32_t count = syndromes - f;
    for (int32_t j = 0; j < count; ++j)
        modified[j] = j + f <= xi.degree ? xi.c[j + f] : 0;
    const Poly lambda = BerlekampMassey(modified, count);
    if (2 * lambda.degree + f > syndromes - spare) return -1;
    const Poly psi = Multiply(lambda, gamma, syndromes + 1);
    const Poly omega = Multiply(s, psi, syndromes);
    // The roots X^-1 of the errata locator among the block's positions, and their values.
    int32_t roots = 0;
    int16_t positions[kMaxSyndromes];
    uint8_t values[kMaxSyndromes];
    for (int32_t k = 0; k < n && roots <= psi.degree; ++k) {
        const int32_t x = n - k;  // X = alpha^x
        if (Evaluate(psi, -x) != 0) continue;
        // psi'(X^-1): the odd coefficients (characteristic 2).
        uint8_t derivative = 0;
        for (int32_t i = 1; i <= psi.degree; i += 2)
            derivative ^= GfMultiply(psi.c[i], GfExp[(((-x * (i - 1)) % 255) + 255) % 255]);
        if (derivative == 0 || roots >= kMaxSyndromes) return -1;
        positions[roots] = static_cast<int16_t>(k);
        values[roots] = GfMultiply(GfExp[x % 255], GfDivide(Evaluate(omega, -x), derivative));
        ++roots;
    }
    if (roots != psi.degree) return -1;
    int32_t changed = 0;
    for (int32_t r = 0; r < roots; ++r) {
        read.codewordBuffer[positions[r] * blocks + block] ^= values[r];
        changed += values[r] != 0;
    }
    // Accepted only as a codeword.
    ComputeSyndromes(read, work, block, blocks, n, syndromes);
    if (!AllZero(work.syndromes, syndromes)) {
        for (int32_t r = 0; r < roots; ++r)
            read.codewordBuffer[positions[r] * blocks + block] ^= values[r];
        return -1;
    }
    return changed;
}

}  // namespace

int32_t CorrectCodewords(ReadState& read, int32_t rsConfig) {
    if (rsConfig < 1 || rsConfig > kRsConfigCount) return -1;
    const RsBlockInfo& info = RsBlockTable[rsConfig - 1];
    const int32_t n = info.dataPerBlock + info.eccPerBlock;
    const int32_t t = info.eccPerBlock / 2;
    RsWork work{};

    int32_t total = 0;
    for (int32_t block = 0; block < info.blocks; ++block) {
        int32_t corrected = CorrectBlock(read, work, block, info.blocks, n, t);
        if (corrected < 0) return -1;
        total += corrected;
    }
    return total;
}

int32_t EccMarginPercent(int32_t eccTotal, int32_t corrected) {
    if (corrected < 0) return 0;
    int32_t left = eccTotal - corrected;
    if (left <= 0) return left;
    return 100 * left / eccTotal;
}

int32_t CorrectCodewordsWithErasures(ReadState& read, int32_t rsConfig, const uint8_t* erased,
                                     int32_t spare) {
    if (rsConfig < 1 || rsConfig > kRsConfigCount) return -1;
    const RsBlockInfo& info = RsBlockTable[rsConfig - 1];
    const int32_t n = info.dataPerBlock + info.eccPerBlock;
    const int32_t t = info.eccPerBlock / 2;
    RsWork work{};
    uint8_t blockErased[kMaxBlockLength];
    // Blocks are corrected into a copy: the buffer changes only when every block corrects.
    uint8_t original[kCodewordBufferSize];
    std::memcpy(original, read.codewordBuffer, sizeof original);
    int32_t total = 0;
    for (int32_t block = 0; block < info.blocks; ++block) {
        for (int32_t k = 0; k < n; ++k)
            blockErased[k] = erased ? erased[k * info.blocks + block] : 0;
        const int32_t corrected =
            CorrectBlockWithErasures(read, work, block, info.blocks, n, t, blockErased, spare);
        if (corrected < 0) {
            std::memcpy(read.codewordBuffer, original, sizeof original);
            return -1;
        }
        total += corrected;
    }
    return total;
}
