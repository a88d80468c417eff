// Pages of the whole-read benchmarks: corpus module matrices painted onto blank pages in memory
// (1-bit raw, 8-bit grey DIB or 24-bit raw), read through the exported functions, with a check
// of what a read returns and of what it allocates.
#pragma once

#include <codeone/codeone.h>

#include <cstdint>
#include <string>
#include <vector>

namespace benchpages {

// A module matrix: row-major, 1 for a dark module.
struct Matrix {
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<uint8_t> dark;
};

// Reads a plain PBM (P1) of bench/data; '#' comments are skipped. Empty on failure.
Matrix LoadMatrix(const std::string& file);

// A symbol a page must read: its version and data bytes.
struct Expected {
    int32_t versionIndex = 0;
    std::vector<uint8_t> data;
    bool operator<(const Expected& other) const;
    bool operator==(const Expected& other) const = default;
};

// The string field `key` of the line of a bench/data JSON-lines file whose name is `name`.
std::string CorpusField(const std::string& file, const std::string& name, const std::string& key);
std::vector<uint8_t> HexBytes(const std::string& hex);

// A grey picture being composed: 0 dark, 255 light.
struct Canvas {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> grey;
};

Canvas BlankCanvas(int32_t width, int32_t height);
// Paints `matrix` with its top left module at (left, top), `module` pixels a module.
void Paint(Canvas& canvas, const Matrix& matrix, int32_t left, int32_t top, int32_t module);

// Paints `matrix` centred on (cx, cy), `module` pixels a module (fractions allowed), turned by
// `degrees` counter-clockwise, each pixel the mean of 4 x 4 samples (as a scanner sees it).
// With `slant`, one side of the unturned symbol (`side`: 0 top, 1 right, 2 bottom, 3 left) is
// that share shorter, as a camera at a slant sees it: the symbol is its matrix through the
// projective map onto the quadrilateral.
void PaintTurned(Canvas& canvas, const Matrix& matrix, double cx, double cy, double module,
                 double degrees, double slant = 0, int32_t side = 0);

// Lines of text-like words in dark strokes over the box [left, right) x [top, bottom), as a
// typed page scanned at 300 dpi shows them: glyphs of stems, bars, bowls, ascenders and
// descenders (about 11 pt: x-height 24 px, strokes 3 px, lines 50 px apart), words of 1 to 9
// glyphs, ragged line ends, a short last line of each paragraph. Nothing is painted within
// the box `keep` (left, top, right, bottom), which holds a symbol. The same seed paints the
// same page.
void PaintTextLines(Canvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    const int32_t keep[4], uint32_t seed);

// Light and dark exchanged.
void Invert(Canvas& canvas);

// Light falling from full at the left edge to `darkest` (0..1) of it at the right edge.
void Gradient(Canvas& canvas, double darkest);

// Squares of `cell` pixels, dark and light in turn, over the whole canvas.
void Checkerboard(Canvas& canvas, int32_t cell);

// Dark stripes of `period` pixels (half of it dark) running along `degrees` (0: along the
// rows), over the whole canvas.
void Stripes(Canvas& canvas, double period, double degrees);

// Grey falling from `top` at the first row to `bottom` at the last, over the whole canvas.
void GreyRamp(Canvas& canvas, uint8_t top, uint8_t bottom);

// The canvas's greys printed through a halftone screen of round dots on a grid of `period`
// pixels turned by `degrees`, as an offset print shows them: each pixel the mean of 4 x 4
// samples, a sample dark where the screen's spot lies below its darkness.
void DotScreen(Canvas& canvas, double period, double degrees);

enum class Form { Bits1, Grey8Dib, Bits24 };

struct Page {
    std::string name;
    Form form = Form::Grey8Dib;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t dpi = 300;
    std::vector<uint8_t> bits;       // rows top to bottom; what a read sees
    std::vector<uint8_t> pristine;   // the same bits, to restore a page read in place
    std::vector<uint8_t> dibInfo;    // 8 bits: 40-byte top-down header and grey palette
    std::vector<Expected> expected;  // sorted
    uint32_t passes = 0;             // CODEONE_PASS_* of the read
    int32_t maxSymbols = 100;        // 100: the whole page is searched
    int16_t BitsPerPixel() const {
        return form == Form::Bits1 ? 1 : form == Form::Grey8Dib ? 8 : 24;
    }
};

// The canvas in the given form: 1 bit a set bit dark, 8 bits grey levels, 24 bits grey pixels.
Page MakePage(const std::string& name, const Canvas& canvas, Form form, int32_t dpi,
              std::vector<Expected> expected);

// One read of the page with the library's defaults, every symbol wanted, `flags` as optionFlags.
int32_t ReadPage(Page& page, uint32_t flags, CodeOneReadOptions* options);

// The symbols in the result block of a read.
std::vector<Expected> Results(const CodeOneReadOptions& options);
void ReleaseResults(CodeOneReadOptions& options);

// What one read allocated: host memory blocks (allocations and reallocations) with their bytes,
// the most bytes of host blocks live at once during the read beyond those live before it, and
// calls of the global operator new.
struct Allocations {
    int64_t hostBlocks = 0;
    int64_t hostBytes = 0;
    int64_t peakBytes = 0;
    int64_t newCalls = 0;
};

// Reads the page once, restores it, and compares the symbols read with the expected ones.
// Returns "" when they match (and fills `allocations`), else what went wrong.
std::string CheckRead(Page& page, uint32_t flags, Allocations* allocations);

// Calls of the global operator new in the whole process so far.
int64_t NewCalls();

// A BMP file holding the page (8 or 24 bits, bottom-up as a scanner writes it).
std::vector<uint8_t> BmpFileOf(const Page& page);

}  // namespace benchpages
