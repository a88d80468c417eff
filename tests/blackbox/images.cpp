/*
 * Reads BMP and plain PBM fixtures into memory, and draws symbol images from module matrices with
 * known placement. The loaders read a whole file and hand it to a parser, which fills its output
 * on success and otherwise writes a reason and returns false. A parsed BMP goes to the reader
 * through ReadBmp, while a drawn image describes itself through Describe. RenderMatrix draws
 * upright or quarter-turned symbols at several pixel depths, and RenderTurned draws 24-bit grey
 * ones at free angles with distortions, lighting and blur. The two functions that tell whether a
 * pixel is dark share PixelValue with each other, so bit order is decoded in one place.
 */
#include "blackbox/images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "blackbox/expected.h"
#include "blackbox/quad_map.h"

namespace blackbox {

namespace {

// Little-endian, whatever the host. The caller must have checked that four bytes exist at `at`.
// The top byte is widened to unsigned first, because shifting a value of 128 or more left by 24
// would not fit a signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Returns false so that a parser can store its reason and leave in a single return statement.
bool Fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Rounds to the nearest whole dpi, one inch being 0.0254 m. For 11811 pixels per metre: 11811 *
// 254 + 5000 = 3004994, divided by 10000 gives 300. The product is taken in 64 bits because a
// large header value times 254 does not fit in 32.
int32_t DotsPerInch(uint32_t pelsPerMetre) {
    return static_cast<int32_t>((static_cast<int64_t>(pelsPerMetre) * 254 + 5000) / 10000);
}

// Colour of pixel (x, y) of a rendered or BMP row: palette index or 24-bit value.
uint32_t PixelValue(const uint8_t* row, int32_t x, int32_t bitsPerPixel, uint8_t bitOrder) {
    switch (bitsPerPixel) {
        case 1:
            // Bit order 0 puts the leftmost pixel in the top bit: x = 10 is in byte 1, shifted
            // right by 7 - 2 = 5. With the other order the shift is 2.
            return bitOrder ? (row[x / 8] >> (x % 8)) & 1 : (row[x / 8] >> (7 - x % 8)) & 1;
        case 4: {
            // Even pixels sit in the high nibble under bit order 0 and in the low nibble
            // otherwise.
            bool high = (x % 2 == 0) == (bitOrder == 0);
            return high ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        }
        case 8:
            return row[x];
        default:
            // The first byte of the pixel ends up lowest, so callers take blue from the low eight
            // bits and red from the high ones.
            return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    }
}

// Compares the mean of the channels with 128 without dividing. Grey 127 sums to 381 and is dark;
// grey 128 sums to 384 and is light.
bool NearerBlack(uint32_t blue, uint32_t green, uint32_t red) {
    return blue + green + red < 3 * 128;
}

}  // namespace

bool ParseBmp(std::vector<uint8_t> bytes, BmpFile* bmp, std::string* error) {
    // 14 bytes of file header plus the 12 of the smallest information header. This covers the
    // fixed-offset reads up to byte 25; the longer header has its own size check below.
    if (bytes.size() < 14 + 12) return Fail(error, "shorter than the headers");
    if (bytes[0] != 'B' || bytes[1] != 'M') return Fail(error, "no BM signature");
    // Filled locally and moved to *bmp at the end, so a rejected file leaves the caller's object
    // as it was.
    BmpFile out;
    out.bitsOffset = Le32(bytes, 10);
    uint32_t headerSize = Le32(bytes, 14);
    int64_t height;
    // The short header has 16-bit dimensions at other offsets and no compression or resolution
    // fields, so the resolutions keep their initial values here.
    if (headerSize == 12) {
        out.coreHeader = true;
        out.width = Le16(bytes, 18);
        height = static_cast<int16_t>(Le16(bytes, 20));
        out.bitCount = Le16(bytes, 24);
    } else if (headerSize >= 40 && bytes.size() >= 14 + 40) {
        out.width = static_cast<int32_t>(Le32(bytes, 18));
        height = static_cast<int32_t>(Le32(bytes, 22));
        out.bitCount = Le16(bytes, 28);
        // The pixel functions address rows by a fixed stride, which works for uncompressed data
        // alone.
        if (Le32(bytes, 30) != 0) return Fail(error, "compressed");
        out.xResolution = DotsPerInch(Le32(bytes, 38));
        out.yResolution = DotsPerInch(Le32(bytes, 42));
    } else {
        return Fail(error, "unknown information header size");
    }
    if (out.bitCount != 1 && out.bitCount != 4 && out.bitCount != 8 && out.bitCount != 24) {
        return Fail(error, "unsupported bit count");
    }
    if (out.width <= 0 || height == 0) return Fail(error, "empty image");
    // A negative height marks rows stored from the top down. The sign is kept in topDown, and the
    // height itself becomes positive for the size arithmetic.
    out.topDown = height < 0;
    out.height = static_cast<int32_t>(height < 0 ? -height : height);
    // Rows are padded to whole 32-bit words. At 24 bits, 10 pixels need 240 bits: (240 + 31) / 32
    // = 8 words, or 32 bytes.
    out.stride = ((out.width * out.bitCount + 31) / 32) * 4;
    out.paletteOffset = static_cast<int32_t>(14 + headerSize);
    uint64_t end = out.bitsOffset + static_cast<uint64_t>(out.stride) * out.height;
    // The pixel data may start right after the information header, as in a 24-bit file without
    // palette, but not inside it. The end is computed in 64 bits so that stride times height
    // cannot wrap and slip under the file size.
    if (out.bitsOffset < static_cast<uint32_t>(out.paletteOffset) || end > bytes.size()) {
        return Fail(error, "bits outside the file");
    }
    out.bytes = std::move(bytes);
    *bmp = std::move(out);
    return true;
}

bool LoadBmp(const std::string& path, BmpFile* bmp, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) return Fail(error, "cannot read " + path);
    return ParseBmp(std::move(bytes), bmp, error);
}

// Passes pointers into bmp.bytes, starting the header at byte 14, just past the file header.
// Width, height and depth are not set in the image description; they are in that header. A missing
// horizontal resolution falls back to defaultDpi, and a missing vertical one to whatever the
// horizontal became.
int32_t ReadBmp(const BmpFile& bmp, CodeOneReadOptions* options, int32_t defaultDpi) {
    CodeOneImage image{};
    image.bits = const_cast<uint8_t*>(bmp.bytes.data() + bmp.bitsOffset);
    image.xResolution = bmp.xResolution > 0 ? bmp.xResolution : defaultDpi;
    image.yResolution = bmp.yResolution > 0 ? bmp.yResolution : image.xResolution;
    image.bitOrder = 0;  // BMP rows put the first pixel in the high bits
    return TeqCodeOneReadDIB(&image, options, bmp.bytes.data() + 14);
}

int32_t BmpPixelIsDark(const BmpFile& bmp, int32_t x, int32_t y) {
    // Here y counts from the top of the picture. In a bottom-up file of 10 rows, y = 0 is stored
    // row 9.
    int32_t fileRow = bmp.topDown ? y : bmp.height - 1 - y;
    const uint8_t* row =
        bmp.bytes.data() + bmp.bitsOffset + static_cast<size_t>(fileRow) * bmp.stride;
    uint32_t value = PixelValue(row, x, bmp.bitCount, 0);
    if (bmp.bitCount == 24) return NearerBlack(value & 0xFF, value >> 8 & 0xFF, value >> 16);
    // Palette entries take three bytes after the short header and four after the longer one, with
    // blue, green and red first in both.
    const uint8_t* entry = bmp.bytes.data() + bmp.paletteOffset + value * (bmp.coreHeader ? 3 : 4);
    return NearerBlack(entry[0], entry[1], entry[2]);
}

bool ParsePlainPbm(const std::string& text, ModuleMatrix* matrix, std::string* error) {
    std::string clean;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Drops everything from a # to the end of the line. Without a # find gives npos, and
        // substr then keeps the whole line. The newline is put back so that numbers on
        // neighbouring lines do not run together.
        clean += line.substr(0, line.find('#'));
        clean += '\n';
    }
    std::istringstream in(clean);
    std::string magic;
    ModuleMatrix out;
    if (!(in >> magic) || magic != "P1") return Fail(error, "not a plain PBM");
    if (!(in >> out.columns >> out.rows) || out.columns <= 0 || out.rows <= 0) {
        return Fail(error, "bad size");
    }
    out.modules.resize(static_cast<size_t>(out.columns) * out.rows);
    // Takes modules one character at a time, because plain PBM allows digits with no space between
    // them: "0101" is four modules. Other characters are skipped, and whatever follows the last
    // needed module is ignored.
    for (uint8_t& m : out.modules) {
        char c;
        do {
            if (!in.get(c)) return Fail(error, "too few modules");
        } while (c != '0' && c != '1');
        m = c == '1';
    }
    *matrix = std::move(out);
    return true;
}

bool LoadPlainPbm(const std::string& path, ModuleMatrix* matrix, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) return Fail(error, "cannot read " + path);
    return ParsePlainPbm(std::string(bytes.begin(), bytes.end()), matrix, error);
}

// A load failure is recorded as a non-fatal test failure, so the caller still gets a matrix back
// and keeps running.
ModuleMatrix FixtureMatrix(const std::string& name) {
    ModuleMatrix matrix;
    std::string error;
    EXPECT_TRUE(LoadPlainPbm(
        std::string(CODEONE_TEST_DATA_DIR) + "/images/matrices/" + name + ".pbm", &matrix, &error))
        << error;
    return matrix;
}

std::vector<uint8_t> FixtureData(const std::string& name) {
    std::ifstream file(std::string(CODEONE_TEST_DATA_DIR) + "/read_symbols.jsonl");
    std::string line;
    // The closing quote is part of the key, so a name does not match a longer one that starts with
    // it. The search is textual and depends on exactly one space after the colon.
    const std::string key = "\"name\": \"" + name + "\"";
    while (std::getline(file, line)) {
        if (line.find(key) == std::string::npos) continue;
        const size_t at = line.find("\"dataHex\": \"");
        EXPECT_NE(at, std::string::npos);
        // 12 is the length of the searched text up to and including the value's opening quote, so
        // the hex digits begin there and run to the next quote.
        const size_t begin = at + 12, end = line.find('"', begin);
        std::vector<uint8_t> data;
        EXPECT_TRUE(ParseHex(line.substr(begin, end - begin), &data));
        return data;
    }
    ADD_FAILURE() << "no symbol " << name;
    return {};
}

// The result points into this object's pixels, so the object must outlive it and its bits must not
// be reallocated meanwhile. The resolution is a fixed 300 dpi whatever the module size.
CodeOneImage RenderedImage::Describe() {
    CodeOneImage image{};
    image.width = width;
    image.height = height;
    image.bytesPerRow = stride;
    image.planes = 1;
    image.bitsPerPixel = static_cast<uint16_t>(bitsPerPixel);
    image.bits = bits.data();
    image.xResolution = 300;
    image.yResolution = 300;
    image.bitOrder = bitOrder;
    image.zeroIsDark = zeroIsDark;
    return image;
}

namespace {

// The modules first..last along one axis that pixel x of the symbol shows: one module, or with
// dark gain every module that covers part of the pixel.
struct ModuleSpan {
    int32_t first;
    int32_t last;
};

// With pitch 2.5 and phase 0, pixel 2 covers 2 to 3. Dark gain gives first = floor(0.8) = 0 and
// last = ceil(1.2) - 1 = 1, so both modules count; without it the centre 2.5 falls in module 1
// alone. A pitch of zero or less selects whole-pixel modules, where phase and dark gain play no
// part.
ModuleSpan ModulesOfPixel(const RenderOptions& render, int32_t x, int32_t modules) {
    ModuleSpan span;
    if (render.modulePitch <= 0) {
        span.first = span.last = x / render.moduleSize;
    } else if (render.darkGain) {
        span.first = static_cast<int32_t>(std::floor((x - render.phase) / render.modulePitch));
        span.last =
            static_cast<int32_t>(std::ceil((x + 1 - render.phase) / render.modulePitch)) - 1;
    } else {
        span.first = span.last =
            static_cast<int32_t>(std::floor((x + 0.5 - render.phase) / render.modulePitch));
    }
    // Clamping each end separately leaves first greater than last for a pixel wholly outside the
    // modules. The loops in RenderMatrix then run zero times and the pixel stays light.
    span.first = std::max(span.first, 0);
    span.last = std::min(span.last, modules - 1);
    return span;
}

// Pixels that `modules` modules take along one axis, their first starting at the phase.
int32_t SymbolPixels(const RenderOptions& render, int32_t modules) {
    if (render.modulePitch <= 0) return modules * render.moduleSize;
    // Rounded up so that a partly covered last pixel belongs to the symbol: 22 modules of 2.5 from
    // phase 0.5 end at 55.5 and take 56 pixels.
    return static_cast<int32_t>(std::ceil(render.phase + modules * render.modulePitch));
}

}  // namespace

RenderedImage RenderMatrix(const ModuleMatrix& matrix, const RenderOptions& render) {
    // A quarter turn swaps the sides, so all sizes below are those of the symbol as drawn, not of
    // the matrix.
    bool turned = render.rotation == 90 || render.rotation == 270;
    int32_t columns = turned ? matrix.rows : matrix.columns;
    int32_t rows = turned ? matrix.columns : matrix.rows;
    const int32_t quiet =
        render.modulePitch > 0
            ? static_cast<int32_t>(std::lround(render.quietZone * render.modulePitch))
            : render.quietZone * render.moduleSize;
    const int32_t symbolWidth = SymbolPixels(render, columns);
    const int32_t symbolHeight = SymbolPixels(render, rows);
    RenderedImage image;
    image.bitsPerPixel = render.bitsPerPixel;
    image.bitOrder = render.bitOrder;
    image.zeroIsDark = render.zeroIsDark;
    // The offset is added on the left and top only, on top of the quiet zone, which shifts the
    // symbol off the middle. The box holds left, top, width and height of the modules without the
    // quiet zone.
    image.width = render.offsetX + 2 * quiet + symbolWidth;
    image.height = render.offsetY + 2 * quiet + symbolHeight;
    // Rows are rounded up to whole bytes, not to words as in a BMP; strideSlack adds further
    // bytes, which lets a test use a stride that differs from the row's own length.
    image.stride = (image.width * render.bitsPerPixel + 7) / 8 + render.strideSlack;
    image.box[0] = render.offsetX + quiet;
    image.box[1] = render.offsetY + quiet;
    image.box[2] = symbolWidth;
    image.box[3] = symbolHeight;

    // Light everywhere first.
    uint8_t lightByte = render.bitsPerPixel == 1 ? (render.zeroIsDark ? 0xFF : 0x00) : 0xFF;
    image.bits.assign(static_cast<size_t>(image.stride) * image.height, lightByte);
    for (int32_t y = 0; y < symbolHeight; ++y) {
        uint8_t* row = image.bits.data() + static_cast<size_t>(image.box[1] + y) * image.stride;
        const ModuleSpan rowSpan = ModulesOfPixel(render, y, rows);
        for (int32_t x = 0; x < symbolWidth; ++x) {
            const ModuleSpan columnSpan = ModulesOfPixel(render, x, columns);
            bool dark = false;
            // One dark module in the span is enough to make the pixel dark, which is how dark gain
            // widens dark shapes at the cost of light ones.
            for (int32_t r = rowSpan.first; r <= rowSpan.last && !dark; ++r) {
                for (int32_t c = columnSpan.first; c <= columnSpan.last && !dark; ++c) {
                    int32_t column, matrixRow;  // module (c, r) of the turned symbol in the matrix
                    // Looks up where each drawn module comes from. At 90 the drawn top left corner
                    // is the matrix's bottom left, a clockwise turn; at 270 it is the top right.
                    // Other values, not just 0, draw the matrix unturned.
                    switch (render.rotation) {
                        case 90:
                            column = r, matrixRow = matrix.rows - 1 - c;
                            break;
                        case 180:
                            column = matrix.columns - 1 - c, matrixRow = matrix.rows - 1 - r;
                            break;
                        case 270:
                            column = matrix.columns - 1 - r, matrixRow = c;
                            break;
                        default:
                            column = c, matrixRow = r;
                            break;
                    }
                    dark = matrix.At(column, matrixRow) != 0;
                }
            }
            // Light pixels were set by the initial fill, so the code below needs to write dark
            // ones alone.
            if (!dark) continue;
            int32_t px = image.box[0] + x;
            switch (render.bitsPerPixel) {
                case 1: {
                    // Pixel 3 is mask 0x08 with the low bit first and 0x10 with the high bit
                    // first, matching PixelValue.
                    uint8_t bit = render.bitOrder ? static_cast<uint8_t>(1 << (px % 8))
                                                  : static_cast<uint8_t>(0x80 >> (px % 8));
                    row[px / 8] = static_cast<uint8_t>(render.zeroIsDark ? row[px / 8] & ~bit
                                                                         : row[px / 8] | bit);
                    break;
                }
                case 4: {
                    bool high = (px % 2 == 0) == (render.bitOrder == 0);
                    // Clears the pixel's own nibble to 0 and keeps its neighbour's.
                    row[px / 2] &= high ? 0x0F : 0xF0;
                    break;
                }
                case 8:
                    row[px] = 0;
                    break;
                default:
                    std::memset(row + 3 * px, 0, 3);
                    break;
            }
        }
    }
    return image;
}

int32_t RenderedPixelIsDark(const RenderedImage& image, int32_t x, int32_t y) {
    const uint8_t* row = image.bits.data() + static_cast<size_t>(y) * image.stride;
    uint32_t value = PixelValue(row, x, image.bitsPerPixel, image.bitOrder);
    switch (image.bitsPerPixel) {
        case 1:
            // The exclusive or flips the bit when zero means dark, so 1 always comes back for a
            // dark pixel.
            return static_cast<int32_t>(value ^ (image.zeroIsDark ? 1u : 0u));
        case 4:
            return value < 8;
        case 8:
            return value < 128;
        default:
            return NearerBlack(value & 0xFF, value >> 8 & 0xFF, value >> 16);
    }
}

namespace {

// Blurs a 24-bit grey image by a Gaussian of `sigma` pixels, along the rows then the columns
// (the edges' pixels repeated beyond them).
void BlurGrey(double sigma, RenderedImage* image) {
    // Weights beyond three sigma are negligible: sigma 1 gives a reach of 3 and 7 weights.
    // Dividing them by their total keeps the level of a flat area unchanged.
    const int32_t reach = static_cast<int32_t>(std::ceil(3 * sigma));
    std::vector<double> weights(2 * reach + 1);
    double total = 0;
    for (int32_t k = -reach; k <= reach; ++k)
        total += weights[k + reach] = std::exp(-k * k / (2 * sigma * sigma));
    for (double& w : weights)
        w /= total;
    const int32_t width = image->width, height = image->height;
    std::vector<double> grey(static_cast<size_t>(width) * height), pass(grey.size());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            grey[static_cast<size_t>(y) * width + x] =
                image->bits[static_cast<size_t>(y) * image->stride + 3 * x];
    for (int32_t axis = 0; axis < 2; ++axis) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                double sum = 0;
                for (int32_t k = -reach; k <= reach; ++k) {
                    const int32_t sx = axis == 0 ? std::clamp(x + k, 0, width - 1) : x;
                    const int32_t sy = axis == 1 ? std::clamp(y + k, 0, height - 1) : y;
                    sum += weights[k + reach] * grey[static_cast<size_t>(sy) * width + sx];
                }
                pass[static_cast<size_t>(y) * width + x] = sum;
            }
        }
        // The second pass must read the output of the first. Values stay in doubles between the
        // passes, so rounding happens once, at the end.
        grey.swap(pass);
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image->bits.data() + static_cast<size_t>(y) * image->stride;
        for (int32_t x = 0; x < width; ++x) {
            const double level = grey[static_cast<size_t>(y) * width + x];
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] =
                static_cast<uint8_t>(std::clamp(level, 0.0, 255.0) + 0.5);
        }
    }
}

}  // namespace

TurnedImage RenderTurned(const ModuleMatrix& matrix, const TurnedOptions& turned) {
    const double radians = turned.degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double halfWidth = matrix.columns * turned.module / 2;
    const double halfHeight = matrix.rows * turned.module / 2;
    // Bounds of the turned symbol (a shear widens it), then the quiet zone around them.
    const double shearedWidth = halfWidth + std::fabs(turned.shear) * halfHeight;
    // Half the width and height of the upright rectangle around the turned symbol. At 90 degrees c
    // is 0 and s is 1, so the two halves trade places.
    double extentX = std::fabs(c) * shearedWidth + std::fabs(s) * halfHeight;
    double extentY = std::fabs(s) * shearedWidth + std::fabs(c) * halfHeight;
    // A point of the unsheared symbol, from its middle in pixels, seen through the shear and
    // the tilted camera, before the turn.
    const double tiltRadians = turned.tilt * 3.14159265358979323846 / 180.0;
    const double axisRadians = turned.tiltAxis * 3.14159265358979323846 / 180.0;
    // Direction of the tilt axis in the image plane. The sine is negated because rows run down
    // while angles count counter-clockwise.
    const double kx = std::cos(axisRadians), ky = -std::sin(axisRadians);
    // The viewing distance is counted in lengths of the symbol's longer side, so the strength of
    // the perspective does not depend on module size.
    const double distance = turned.viewDistance * 2 * std::max(halfWidth, halfHeight);
    auto seen = [&](double du, double dv, double* x, double* y) {
        du += turned.shear * dv;
        if (turned.tilt != 0) {
            // The part of the point along the axis keeps its length, and the part across it
            // shrinks by the cosine: at 60 degrees, a point 10 pixels across the axis lands at 5.
            // Then the scale shrinks points with positive depth z and enlarges those with negative
            // z. Points on the axis have z = 0 and do not move.
            const double along = kx * du + ky * dv, ct = std::cos(tiltRadians);
            const double z = (kx * dv - ky * du) * std::sin(tiltRadians);
            const double scale = distance / (distance + z);
            du = (du * ct + kx * along * (1 - ct)) * scale;
            dv = (dv * ct + ky * along * (1 - ct)) * scale;
        }
        *x = du;
        *y = dv;
    };
    // Perspective makes the outline lopsided about the middle, so the bounds are taken from the
    // four projected corners instead, using the largest distance on either side.
    if (turned.tilt != 0) {
        extentX = extentY = 0;
        for (const double du : {-halfWidth, halfWidth})
            for (const double dv : {-halfHeight, halfHeight}) {
                double x, y;
                seen(du, dv, &x, &y);
                extentX = std::max(extentX, std::fabs(c * x + s * y));
                extentY = std::max(extentY, std::fabs(-s * x + c * y));
            }
    }
    const double quiet = turned.quietZone * turned.module;
    TurnedImage out;
    RenderedImage& image = out.image;
    image.width = static_cast<int32_t>(std::ceil(2 * (extentX + quiet)));
    image.height = static_cast<int32_t>(std::ceil(2 * (extentY + quiet)));
    image.bitsPerPixel = 24;
    // Rounds the row up to a multiple of four bytes: 10 pixels make 30 bytes, and 33 / 4 * 4 = 32.
    image.stride = (image.width * 3 + 3) / 4 * 4;
    image.bits.assign(static_cast<size_t>(image.stride) * image.height, 0);
    const double cx = image.width / 2.0 + turned.phaseX, cy = image.height / 2.0 + turned.phaseY;
    // Matrix point (u, v) (module units times the module size, from the top left corner) lies
    // at cx + c (u - hw) + s (v - hh), cy - s (u - hw) + c (v - hh): turned counter-clockwise
    // as seen with rows running down.
    const double cornerUV[4][2] = {
        {0, 0}, {2 * halfWidth, 0}, {2 * halfWidth, 2 * halfHeight}, {0, 2 * halfHeight}};
    // Corners go top left, top right, bottom right, bottom left of the matrix, and keep that order
    // after the turn, so corner 0 still tells which way round the symbol lies.
    for (int32_t k = 0; k < 4; ++k) {
        double du, dv;
        seen(cornerUV[k][0] - halfWidth, cornerUV[k][1] - halfHeight, &du, &dv);
        out.corners[k][0] = cx + c * du + s * dv;
        out.corners[k][1] = cy - s * du + c * dv;
    }
    // A slant: the chosen side shrunk about its middle, and the map of the unit square onto
    // the quadrilateral (its closed form), inverted for the samples.
    const bool slanted = turned.slant > 0 || turned.shear != 0 || turned.tilt != 0;
    quadmap::QuadMap quad{};
    if (turned.slant > 0) {
        // Side a runs from corner a to the next one: 0 is top, 1 right, 2 bottom, 3 left. The mask
        // wraps side 3 back to corner 0. A slant of 0.2 pulls both ends in to 0.8 of their
        // distance from the side's middle.
        const int32_t a = turned.slantSide & 3, b = (a + 1) & 3;
        const double mx = (out.corners[a][0] + out.corners[b][0]) / 2;
        const double my = (out.corners[a][1] + out.corners[b][1]) / 2;
        for (const int32_t k : {a, b}) {
            out.corners[k][0] = mx + (1 - turned.slant) * (out.corners[k][0] - mx);
            out.corners[k][1] = my + (1 - turned.slant) * (out.corners[k][1] - my);
        }
    }
    // Must follow the slant, since the map is built from the final corners. Shear and tilt need it
    // too, because the plain inverse turn used otherwise knows nothing of them.
    if (slanted) quad = quadmap::OfQuad(out.corners);
    double glareX = 0, glareY = 0;
    if (turned.glare > 0) {
        // The glare's centre is given in fractions of the symbol's sides and carried through the
        // same distortion, so it stays on the same spot of the symbol.
        quadmap::Forward(quadmap::OfQuad(out.corners), turned.glareAt[0], turned.glareAt[1],
                         &glareX, &glareY);
    }
    // Twice the squared radius in pixels, the divisor of a Gaussian: radius 2 with 5-pixel modules
    // gives 2 * 100 = 200.
    const double glareSpread = 2 * std::pow(turned.glareRadius * turned.module, 2);
    // A point of the module grid is printed when the modules a `thinInk` away from it each way
    // are all dark: the printed shapes shrink by that much at their edges.
    auto thinned = [&](double u, double v) -> int32_t {
        // Coordinates are in modules. With thinInk 0.1, u = 0.05 probes -0.05, which floor puts in
        // column -1, so the edge prints light; a plain cast would give column 0. Between two dark
        // modules both probes hit dark, so no gap opens. With 0 all four probes coincide and this
        // is a simple lookup.
        const double t = turned.thinInk;
        const double us[2] = {u - t, u + t}, vs[2] = {v - t, v + t};
        for (const double a : us)
            for (const double b : vs) {
                const int32_t column = static_cast<int32_t>(std::floor(a));
                const int32_t line = static_cast<int32_t>(std::floor(b));
                if (column < 0 || line < 0 || column >= matrix.columns || line >= matrix.rows ||
                    !matrix.At(column, line)) {
                    return 0;
                }
            }
        return 1;
    };
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.bits.data() + static_cast<size_t>(y) * image.stride;
        for (int32_t x = 0; x < image.width; ++x) {
            int32_t darkSamples = 0;
            for (int32_t sy = 0; sy < 4; ++sy)
                for (int32_t sx = 0; sx < 4; ++sx) {
                    // Sixteen samples per pixel, at 0.125, 0.375, 0.625 and 0.875 each way, give
                    // edges in-between greys.
                    const double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
                    // The inverse of the turn used for the corners, moved so that (0, 0) is the
                    // matrix's top left.
                    double u = c * dx - s * dy + halfWidth;
                    double v = s * dx + c * dy + halfHeight;
                    if (slanted) {
                        // Starting from -1 means that a sample for which no position is written
                        // counts as outside the symbol.
                        double qs = -1, qt = -1;
                        quadmap::Backward(quad, x + (sx + 0.5) / 4, y + (sy + 0.5) / 4, &qs, &qt);
                        u = qs * 2 * halfWidth;
                        v = qt * 2 * halfHeight;
                    }
                    if (u < 0 || v < 0) continue;
                    const int32_t column = static_cast<int32_t>(u / turned.module);
                    const int32_t line = static_cast<int32_t>(v / turned.module);
                    if (column >= matrix.columns || line >= matrix.rows) continue;
                    darkSamples += thinned(u / turned.module, v / turned.module);
                }
            // Swaps dark and light over the whole picture, the quiet zone included.
            if (turned.inverted) darkSamples = 16 - darkSamples;
            // Mixes the two levels by the dark share: light 255, dark 0 and 4 dark samples give
            // 191.25.
            double level = turned.light + (turned.dark - turned.light) * darkSamples / 16.0;
            // Dims evenly from the full level at the left edge to `darkest` times it at the right.
            // The max avoids dividing by zero in an image one pixel wide.
            level *= 1.0 - (1.0 - turned.darkest) * x / std::max(1, image.width - 1);
            if (turned.glare > 0) {
                const double d2 = std::pow(x + 0.5 - glareX, 2) + std::pow(y + 0.5 - glareY, 2);
                // Lifts the level toward white by a share that fades with distance, so it cannot
                // pass 255 for a glare of up to 1. A glare of 0.5 turns 100 into 177.5 at its
                // centre.
                level += (255 - level) * turned.glare * std::exp(-d2 / glareSpread);
            }
            const uint8_t grey = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0) + 0.5);
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey;
        }
    }
    // Comes last so that it softens the finished picture, with its shading and glare. The corners
    // in the result are not affected.
    if (turned.blur > 0) BlurGrey(turned.blur, &image);
    return out;
}

}  // namespace blackbox
