// Test images of the black-box suite: BMP files read into memory and handed to the DIB reader,
// and module matrices (plain PBM) rendered into raw images of any form.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>
#include <string>
#include <vector>

namespace blackbox {

// A whole BMP file in memory: the file header, then the information header (40 or 12 bytes)
// with its palette, then the bits at `bitsOffset`.
struct BmpFile {
    std::vector<uint8_t> bytes;
    uint32_t bitsOffset = 0;
    bool coreHeader = false;  // 12-byte header, 3-byte palette entries
    int32_t width = 0;
    int32_t height = 0;  // rows, positive
    bool topDown = false;
    int32_t bitCount = 0;
    int32_t stride = 0;         // bytes per row in the file
    int32_t paletteOffset = 0;  // of the first palette entry in `bytes`
    int32_t xResolution = 0;    // dots per inch, 0 when the file gives none
    int32_t yResolution = 0;
};

// Checks the headers and that the bits lie inside the file. On failure returns false and says
// why in `error`.
bool ParseBmp(std::vector<uint8_t> bytes, BmpFile* bmp, std::string* error);
bool LoadBmp(const std::string& path, BmpFile* bmp, std::string* error);

// Reads the file's image through TeqCodeOneReadDIB: header, palette and bits as they stand.
// Resolutions 0 in the file are given as `defaultDpi`.
int32_t ReadBmp(const BmpFile& bmp, CodeOneReadOptions* options, int32_t defaultDpi = 300);

// 1 when pixel (x, y) of the picture (row 0 at the top) has a palette or pixel colour nearer
// black than white.
int32_t BmpPixelIsDark(const BmpFile& bmp, int32_t x, int32_t y);

// A module matrix: row-major, 1 for a dark module.
struct ModuleMatrix {
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<uint8_t> modules;
    int32_t At(int32_t column, int32_t row) const { return modules[row * columns + column]; }
};

// Reads a plain PBM (P1): magic, width, height, then one 0 or 1 per module; '#' comments.
bool ParsePlainPbm(const std::string& text, ModuleMatrix* matrix, std::string* error);
bool LoadPlainPbm(const std::string& path, ModuleMatrix* matrix, std::string* error);

// The fixture matrix data/images/matrices/NAME.pbm; a failed load fails the test.
ModuleMatrix FixtureMatrix(const std::string& name);
// The data the encoder was given for the fixture symbol `name` (tests/data/read_symbols.jsonl).
std::vector<uint8_t> FixtureData(const std::string& name);

// How a matrix becomes an image.
struct RenderOptions {
    int32_t moduleSize = 4;  // pixels per module
    // Pixels per module when not a whole number (0: moduleSize). Module k then spans
    // [phase + k * modulePitch, phase + (k + 1) * modulePitch) along each axis of the symbol.
    double modulePitch = 0;
    double phase = 0;
    // With a fractional pitch, every pixel that a dark module covers in part is dark, as
    // PostScript fills shapes: dark runs grow and light runs shrink by up to a pixel. Without
    // it a pixel takes the module that covers its centre.
    bool darkGain = false;
    int16_t bitsPerPixel = 1;  // 1, 4, 8 or 24
    uint8_t bitOrder = 0;      // 1 bit / 4 bits: 1 puts the first pixel in the low bits
    uint8_t zeroIsDark = 0;    // 1 bit: 1 makes a clear bit dark
    int32_t rotation = 0;      // 0, 90, 180 or 270 degrees clockwise
    int32_t quietZone = 4;     // light modules around the symbol
    int32_t offsetX = 0;       // further light pixels on the left
    int32_t offsetY = 0;       // further light pixels above
    int32_t strideSlack = 0;   // unused bytes at the end of every row
};

// A rendered raw image: dark modules 0 in palette formats (black), light 15, 255 or white.
struct RenderedImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int16_t bitsPerPixel = 1;
    uint8_t bitOrder = 0;
    uint8_t zeroIsDark = 0;
    std::vector<uint8_t> bits;
    int32_t box[4] = {0, 0, 0, 0};  // the symbol's modules: left, top, width, height

    // The raw image description of the bits, for TeqCodeOneRead.
    CodeOneImage Describe();
};

RenderedImage RenderMatrix(const ModuleMatrix& matrix, const RenderOptions& render);

// How a matrix is drawn as a photo or a scan sees it: turned by any angle, modules of any size,
// each pixel the mean of 4 x 4 samples, as 24-bit grey pixels.
struct TurnedOptions {
    double module = 4;      // pixels per module
    double degrees = 0;     // counter-clockwise as the image is seen (row 0 on top)
    int32_t quietZone = 4;  // light modules around the turned symbol's bounds
    bool inverted = false;  // light modules on a dark ground
    double darkest = 1.0;   // light falls from full at the left edge to this share at the right
    int32_t dark = 0;       // levels of dark and light modules
    int32_t light = 255;
    double phaseX = 0, phaseY = 0;  // sub-pixel shift of the symbol
    // Seen at a slant: one side of the unturned symbol (0 top, 1 right, 2 bottom, 3 left)
    // shorter by this share, shrunk about its middle; the symbol is then its matrix through
    // the projective map onto that quadrilateral.
    double slant = 0;
    int32_t slantSide = 0;
    // Sheared before the slant: each row of the unturned symbol shifted along the rows by this
    // many modules for every row it lies below the middle (a camera tilted about an axis
    // oblique to the rows).
    double shear = 0;
    // Seen by a camera tilted by `tilt` degrees about an axis in the symbol's plane through its
    // middle, `tiltAxis` degrees from its rows (counter-clockwise), from `viewDistance` times
    // the symbol's longer side: the far side smaller, the module at the middle `module`.
    double tilt = 0;
    double tiltAxis = 0;
    double viewDistance = 1.6;
    // Glare: the levels lifted toward white by `glare` (0 to 1) at the point `glareAt` of the
    // symbol (shares of its width and height from its top left corner), falling off as a
    // Gaussian of `glareRadius` modules.
    double glare = 0;
    double glareAt[2] = {0.5, 0.5};
    double glareRadius = 4;
    // A lens out of focus: the drawing blurred by a Gaussian of this sigma in pixels.
    double blur = 0;
    // Thin ink: the printed modules' shapes (the light ones when `inverted`) shrunk at their
    // edges by this share of a module.
    double thinInk = 0;
};

struct TurnedImage {
    RenderedImage image;
    double corners[4][2];  // the outer corners: top left, top right, bottom right, bottom left
};

TurnedImage RenderTurned(const ModuleMatrix& matrix, const TurnedOptions& turned);

// 1 when pixel (x, y) of a rendered image is dark, read back by its format.
int32_t RenderedPixelIsDark(const RenderedImage& image, int32_t x, int32_t y);

}  // namespace blackbox
