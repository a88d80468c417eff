// Near-miss symbols for the locator. A committed module matrix is rendered into a picture
// (module size, margin, quarter turn and pixel format chosen by the input), then damaged by
// the input's operations: runs of pixels flipped, bands of rows shifted sideways, dark bars cut
// short and single pixels set. The picture goes to TeqCodeOneRead with the finder search on.
//
// Input: 8 bytes of rendering choices (matrix, module size, margin, turn, format, symbols,
// flags, spare), then up to 64 operations of 4 bytes each.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "fuzz_matrices.h"
#include "fuzz_support.h"

namespace {

using fuzzsupport::ByteReader;

using fuzzmatrices::kMatrixCount;
using fuzzmatrices::kMatrixFiles;
using fuzzmatrices::LoadMatrix;
using fuzzmatrices::Matrix;
// Together with the 8 choice bytes this lets at most 8 + 64 * 4 = 264 input bytes take effect;
// anything after them is ignored.
constexpr size_t kMaxOperations = 64;

// Filled once by LLVMFuzzerInitialize and only read afterwards, so one input cannot affect the
// next through it.
Matrix matrices[kMatrixCount];

// A grey picture: 0 dark, 255 light.
struct Picture {
    // Rows are stored one after another without padding, so `grey` holds exactly width * height
    // bytes. Encode adds whatever row padding a format needs.
    int32_t width;
    int32_t height;
    std::vector<uint8_t> grey;

    // There is no range check: callers must keep x below width and y below height. With a width of
    // 10, (3, 2) is byte 23.
    uint8_t& At(int32_t x, int32_t y) {
        return grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// Builds the picture by walking the turned grid and looking up, for each cell, the matrix module
// that lands there. Turns count clockwise: with turn 1 the matrix's top left module ends up at the
// top right. Every pixel is either 0 or 255, and the flips and writes in Damage keep it that way.
Picture Render(const Matrix& matrix, int32_t module, int32_t margin, int32_t turn) {
    // Odd turns swap the sides, so the picture's columns then come from the matrix's height.
    bool sideways = turn % 2 == 1;
    int32_t columns = sideways ? matrix.height : matrix.width;
    int32_t lines = sideways ? matrix.width : matrix.height;
    // The margin lies on both sides: 16 columns of 3 pixels with a margin of 5 give 16 * 3 + 10 =
    // 58 pixels.
    Picture picture{columns * module + 2 * margin, lines * module + 2 * margin, {}};
    picture.grey.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height),
                        255);
    for (int32_t row = 0; row < lines; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            // The module of the unturned matrix that lands at (column, row).
            int32_t mx = column, my = row;
            switch (turn) {
                case 1:
                    mx = row, my = matrix.height - 1 - column;
                    break;
                case 2:
                    mx = matrix.width - 1 - column, my = matrix.height - 1 - row;
                    break;
                case 3:
                    mx = matrix.width - 1 - row, my = column;
                    break;
                default:
                    break;
            }
            if (!matrix.dark[static_cast<size_t>(my) * static_cast<size_t>(matrix.width) +
                             static_cast<size_t>(mx)]) {
                continue;
            }
            for (int32_t dy = 0; dy < module; ++dy) {
                for (int32_t dx = 0; dx < module; ++dx) {
                    picture.At(margin + column * module + dx, margin + row * module + dy) = 0;
                }
            }
        }
    }
    return picture;
}

// Scales a byte to a coordinate below `limit`.
int32_t Scale(uint8_t value, int32_t limit) {
    return static_cast<int32_t>(int64_t{value} * limit / 256);
}

// The low two bits of `kind` choose the operation and bit 2 the direction, so 6 is a cut (6 % 4 =
// 2) running down a column. The bytes a and b are scaled to the picture, which keeps the starting
// pixel inside it whatever its size.
void Damage(Picture& picture, uint8_t kind, uint8_t a, uint8_t b, uint8_t c) {
    bool vertical = (kind & 4) != 0;
    int32_t along = vertical ? picture.height : picture.width;
    int32_t across = vertical ? picture.width : picture.height;
    // Lets each operation be written once for both directions: `position` runs along the line,
    // `line` picks the row or, when vertical, the column.
    auto pixel = [&](int32_t position, int32_t line) -> uint8_t& {
        return vertical ? picture.At(line, position) : picture.At(position, line);
    };
    int32_t line = Scale(a, across);
    int32_t start = Scale(b, along);
    switch (kind % 4) {
        case 0:  // flip a run of pixels
            // Flips 1 to 64 pixels, ending early at the picture's edge.
            for (int32_t p = start; p < along && p < start + 1 + c % 64; ++p) {
                pixel(p, line) = static_cast<uint8_t>(255 - pixel(p, line));
            }
            break;
        case 1: {  // shift a band of lines sideways, light coming in
            // Reading c as signed gives shifts of -7 to 7 in either direction: 253 is -3 and moves
            // the line back by 3 pixels.
            int32_t shift = static_cast<int8_t>(c) % 8;
            int32_t band = 1 + b % 16;
            for (int32_t l = line; l < across && l < line + band; ++l) {
                // The line is rewritten in place, so its old pixels must be copied first;
                // otherwise a positive shift would read pixels already overwritten.
                std::vector<uint8_t> copy(static_cast<size_t>(along));
                for (int32_t p = 0; p < along; ++p)
                    copy[static_cast<size_t>(p)] = pixel(p, l);
                for (int32_t p = 0; p < along; ++p) {
                    int32_t from = p - shift;
                    pixel(p, l) = from >= 0 && from < along ? copy[static_cast<size_t>(from)] : 255;
                }
            }
            break;
        }
        case 2: {  // cut the first dark run from `start` short at its end
            int32_t p = start;
            // A start inside a dark run counts as that run's beginning. If no dark pixel follows,
            // p and end both reach `along` and nothing is cut.
            while (p < along && pixel(p, line) != 0)
                ++p;
            int32_t end = p;
            while (end < along && pixel(end, line) == 0)
                ++end;
            // Clears 1 to 16 pixels from the end backwards, but never beyond the run's start: a
            // run from 10 up to 20 with c = 2 loses pixels 19, 18 and 17.
            for (int32_t q = end - 1; q >= p && q >= end - (1 + c % 16); --q)
                pixel(q, line) = 255;
            break;
        }
        default:  // one pixel
            pixel(start, line) = (c & 1) ? 0 : 255;
            break;
    }
}

// The picture in the pixel format the input chose; returns the stride.
int32_t Encode(const Picture& picture, uint8_t format, std::vector<uint8_t>& bits,
               CodeOneImage& image) {
    image.width = picture.width;
    image.height = picture.height;
    image.planes = 1;
    // Bit 0 of `format` picks 8 or 1 bits per pixel; bits 1 and 2 matter only for 1-bit pictures,
    // where they set bit order and polarity.
    if ((format & 1) == 0) {
        // Rows are padded to a multiple of 4 bytes, so a width of 21 gives a stride of 24, and the
        // stride can differ from the width. The padding stays light.
        int32_t stride = (picture.width + 3) / 4 * 4;
        bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(picture.height), 255);
        for (int32_t y = 0; y < picture.height; ++y) {
            std::memcpy(&bits[static_cast<size_t>(y) * static_cast<size_t>(stride)],
                        &picture.grey[static_cast<size_t>(y) * static_cast<size_t>(picture.width)],
                        static_cast<size_t>(picture.width));
        }
        image.bitsPerPixel = 8;
        return stride;
    }
    uint8_t bitOrder = (format >> 1) & 1;
    uint8_t zeroIsDark = (format >> 2) & 1;
    int32_t stride = (picture.width + 7) / 8;
    bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(picture.height), 0);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            bool dark = picture.grey[static_cast<size_t>(y) * static_cast<size_t>(picture.width) +
                                     static_cast<size_t>(x)] < 128;
            // A bit is set exactly when darkness and polarity differ: dark pixels when a set bit
            // is dark, light pixels when a clear bit is.
            if (dark == (zeroIsDark != 0)) continue;  // a clear bit
            // Pixel 2 of a byte goes to bit 2 when the low bit comes first, otherwise to bit 5.
            int32_t shift = bitOrder ? x % 8 : 7 - x % 8;
            bits[static_cast<size_t>(y) * static_cast<size_t>(stride) +
                 static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(1u << shift);
        }
    }
    image.bitsPerPixel = 1;
    image.bitOrder = bitOrder;
    image.zeroIsDark = zeroIsDark;
    return stride;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* directory = std::getenv("CODEONE_FUZZ_MATRIX_DIR");
    // The environment variable takes precedence over the directory compiled in.
    std::string base = directory ? directory : CODEONE_FUZZ_MATRIX_DIR;
    for (size_t i = 0; i < kMatrixCount; ++i)
        matrices[i] = LoadMatrix(base + "/" + kMatrixFiles[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::HostCounts counts;
    ByteReader in(data, size);
    const Matrix& matrix = matrices[in.U8() % kMatrixCount];
    // Modules of 1 to 8 pixels include sizes below the 3 pixels the plain scan is documented to
    // need.
    int32_t module = 1 + in.U8() % 8;
    int32_t margin = in.U8() % 32;
    int32_t turn = in.U8() % 4;
    uint8_t format = in.U8();
    // 0 is kept as a possible value because the library treats it as 1.
    int32_t maxSymbols = in.U8() % 4;
    uint8_t flags = in.U8();
    // The spare byte must be consumed so that the operations begin at byte 8.
    in.U8();

    Picture picture = Render(matrix, module, margin, turn);
    for (size_t i = 0; i < kMaxOperations && in.RestSize() > 0; ++i) {
        uint8_t kind = in.U8(), a = in.U8(), b = in.U8(), c = in.U8();
        Damage(picture, kind, a, b, c);
    }

    CodeOneImage image{};
    std::vector<uint8_t> bits;
    // The bits pointer is taken only after Encode, since filling the vector allocates its storage.
    image.bytesPerRow = Encode(picture, format, bits, image);
    image.bits = bits.data();
    const std::vector<uint8_t> bitsBefore = bits;

    CodeOneReadOptions options;
    // Init leaves the passes off and the result form plain, so only the plain scan runs here.
    TeqCodeOneReadInit(&options, sizeof options);
    options.searchMask = CODEONE_SEARCH_FINDERS;
    options.maxSymbols = maxSymbols;
    options.optionFlags = (flags & 1) ? CODEONE_OPTION_IN_PLACE : 0;
    // The three out fields start with recognisable non-empty values, so a read that failed to
    // write them back would leave these behind instead of passing for an empty result.
    options.resultCount = fuzzsupport::kMarkedCount;
    options.resultPointer = &options;
    options.resultBlock = fuzzsupport::MarkedBlock();
    int32_t status = TeqCodeOneRead(&image, &options);

    fuzzsupport::CheckAndReleaseResults(&options, status);
    // Only an in-place read may paint over the caller's bits, so the comparison is skipped when
    // that option is set.
    if (!(flags & 1)) fuzzsupport::Require(bits == bitsBefore, "caller's bits changed");
    counts.RequireBalanced();
    return 0;
}
