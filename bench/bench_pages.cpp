/*
 * Composes test pages in memory, has the library read them and checks both the symbols returned
 * and the memory each read took. A Canvas of grey bytes is blanked, painted on and perhaps
 * distorted; MakePage then packs it into a Page together with its sorted expected symbols.
 * CheckRead samples the counters, calls ReadPage, copies the records out through Results, frees
 * them through ReleaseResults and restores the bits, so one page can be read many times. The
 * replaced global operator new feeds a single counter for the whole process, so allocations of
 * other threads during a read are counted with it.
 */
#include "bench_pages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "blackbox/quad_map.h"
#include "host/host.h"

namespace {

// Atomic because operator new may run on several threads at once. It is constant-initialised, so
// it is ready before any dynamic initialiser allocates.
std::atomic<int64_t> newCalls{0};

void* CountedAllocation(std::size_t bytes) {
    // Counted before malloc runs, so a failed allocation counts too. Relaxed order is enough for a
    // tally that guards no other memory.
    newCalls.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for a size of 0, but operator new must return a real pointer, so an
    // empty request asks for one byte.
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}

// Copies bytes instead of casting the pointer, since header fields need not be aligned, such as
// the 4-byte file size at offset 2 of a BMP. The bytes go in the machine's own order, which is the
// format's order on a little-endian host. `out` must already reach past the field; nothing grows
// here.
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    std::memcpy(&out[at], &value, 2);
}
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    std::memcpy(&out[at], &value, 4);
}

}  // namespace

// Every operator new of the process is counted, so that a read can be shown to call none.
void* operator new(std::size_t bytes) {
    return CountedAllocation(bytes);
}
void* operator new[](std::size_t bytes) {
    return CountedAllocation(bytes);
}
// The memory came from malloc in CountedAllocation, so these deletes have to end in free;
// replacing one side alone would mix two allocators.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace benchpages {

int64_t NewCalls() {
    return newCalls.load();
}

// Comments are cut line by line first and the rest is parsed as one stream, so a comment may even
// stand between the two sizes. A file that can't be opened leaves the stream empty, and the magic
// then fails to match.
Matrix LoadMatrix(const std::string& file) {
    std::ifstream in(std::string(CODEONE_BENCH_DATA_DIR) + "/" + file);
    std::stringstream text;
    std::string line;
    while (std::getline(in, line))
        text << line.substr(0, line.find('#')) << '\n';
    Matrix matrix;
    std::string magic;
    text >> magic >> matrix.columns >> matrix.rows;
    if (magic != "P1" || matrix.columns <= 0 || matrix.rows <= 0) return {};
    matrix.dark.resize(static_cast<size_t>(matrix.columns) * matrix.rows);
    // Reading a char skips white space, so digits may stand apart or run together: "1 0 1" and
    // "101" give the same three modules. Anything but '1' counts as light.
    for (uint8_t& module : matrix.dark) {
        char c = '0';
        text >> c;
        module = c == '1';
    }
    // Too few digits set the stream's fail state, which lasts to the end of the loop, so one test
    // catches a truncated matrix. Surplus digits are ignored.
    if (!text) return {};
    return matrix;
}

// Orders by version, then by data bytes. CheckRead compares two lists sorted this way, so the
// order in which symbols are found doesn't matter, while a symbol read twice still does.
bool Expected::operator<(const Expected& other) const {
    return versionIndex != other.versionIndex ? versionIndex < other.versionIndex
                                              : data < other.data;
}

// Matches text instead of parsing JSON, so a record must stay on one line with one space after
// each colon. The first line with the name decides: if it lacks the key, the result is empty and
// no later line is tried.
std::string CorpusField(const std::string& file, const std::string& name, const std::string& key) {
    std::ifstream in(std::string(CODEONE_BENCH_DATA_DIR) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("\"name\": \"" + name + "\"") == std::string::npos) continue;
        std::string marker = "\"" + key + "\": ";
        size_t at = line.find(marker);
        if (at == std::string::npos) return {};
        at += marker.size();
        // A quoted value runs to the next quote, with no escapes decoded. Any other value runs to
        // the next comma or brace, so a value written as 18, gives "18".
        if (line[at] == '"') {
            ++at;
            return line.substr(at, line.find('"', at) - at);
        }
        return line.substr(at, line.find_first_of(",}", at) - at);
    }
    return {};
}

// Takes two digits at a time and drops an odd last one: "0AF" gives the single byte 10. A pair
// such as "zz" makes std::stoi throw.
std::vector<uint8_t> HexBytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

Canvas BlankCanvas(int32_t width, int32_t height) {
    Canvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.grey.assign(static_cast<size_t>(width) * height, 255);
    return canvas;
}

// Nothing is clipped here, unlike in PaintTurned, so the whole symbol must lie inside the canvas.
// Light modules leave what is underneath them.
void Paint(Canvas& canvas, const Matrix& matrix, int32_t left, int32_t top, int32_t module) {
    for (int32_t r = 0; r < matrix.rows; ++r)
        for (int32_t c = 0; c < matrix.columns; ++c) {
            if (!matrix.dark[static_cast<size_t>(r) * matrix.columns + c]) continue;
            // With top 10 and module 4, matrix row 2 fills pixel rows 18 to 21.
            for (int32_t y = top + r * module; y < top + (r + 1) * module; ++y) {
                uint8_t* row = canvas.grey.data() + static_cast<size_t>(y) * canvas.width;
                std::fill(row + left + c * module, row + left + (c + 1) * module, uint8_t{0});
            }
        }
}

// All random choices come from one sequence, so adding, dropping or reordering a call of `next`
// changes the text after it. A glyph skipped for `keep` draws no shape, so moving that box alters
// the glyphs that follow as well.
void PaintTextLines(Canvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    const int32_t keep[4], uint32_t seed) {
    uint32_t state = seed;
    auto next = [&state](uint32_t range) {
        // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus. The low bits of
        // such a generator repeat with short periods, so the lowest eight are shifted out before
        // the remainder is taken.
        state = state * 1103515245u + 12345u;
        return static_cast<int32_t>((state >> 8) % range);
    };
    // Clips to the canvas, so a stroke may reach over an edge.
    auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = std::max(y0, 0); y < std::min(y1, canvas.height); ++y) {
            uint8_t* row = canvas.grey.data() + static_cast<size_t>(y) * canvas.width;
            for (int32_t x = std::max(x0, 0); x < std::min(x1, canvas.width); ++x)
                row[x] = 0;
        }
    };
    constexpr int32_t kXHeight = 24, kAscent = 34, kDescent = 10, kStroke = 3, kPitch = 50;
    int32_t wordsLeft = 40 + next(60);  // words to the end of the paragraph
    // `base` is the line the glyphs stand on, with room kept for ascenders above and descenders
    // below. A box from 0 to 100 gets baselines 34 and 84, since 134 + 10 would pass the bottom.
    for (int32_t base = top + kAscent; base + kDescent <= bottom; base += kPitch) {
        int32_t x = left, end = right - next(120);
        if (wordsLeft <= 0) {  // a blank line between paragraphs
            wordsLeft = 40 + next(60);
            continue;
        }
        while (wordsLeft > 0) {
            const int32_t glyphs = 1 + next(9);
            // An estimate: glyph advances run from 18 to 29 pixels, and 22 stands for them. A word
            // that doesn't fit is dropped uncounted, and the next line draws a fresh length.
            if (x + glyphs * 22 > end) break;
            --wordsLeft;
            for (int32_t g = 0; g < glyphs; ++g) {
                const int32_t width = 14 + next(12);
                // The full cell from ascender to descender is tested, whatever shape is drawn
                // later. It is clear if it lies wholly left, right, above or below the box.
                const bool clear = x + width <= keep[0] || x >= keep[2] ||
                                   base + kDescent <= keep[1] || base - kAscent >= keep[3];
                if (clear) {
                    const int32_t shape = next(8);
                    const int32_t high =
                        shape == 0 || shape == 5 ? base - kAscent : base - kXHeight;
                    const int32_t low = shape == 3 ? base + kDescent : base;
                    fill(x, high, x + kStroke, low);               // the stem
                    if (shape == 1 || shape == 4 || shape == 5) {  // a bowl or an arch
                        fill(x, base - kXHeight, x + width, base - kXHeight + kStroke);
                        fill(x + width - kStroke, base - kXHeight, x + width, base);
                        if (shape != 5) fill(x, base - kStroke, x + width, base);
                    }
                    if (shape == 2 || shape == 6)
                        fill(x, base - kXHeight / 2, x + width, base - kXHeight / 2 + kStroke);
                    // Shape 3 has its descender on the stem, shape 7 on this right-hand stroke.
                    if (shape == 3 || shape == 7)
                        fill(x + width - kStroke, base - kXHeight, x + width,
                             shape == 3 ? base : base + kDescent);
                }
                // Skipped glyphs advance too, so the text resumes in its place on the far side of
                // the box.
                x += width + 4;
            }
            x += 12 + next(6);  // the space between words
        }
    }
}

// Works backwards: each sample point of the page is mapped into the symbol and takes the module it
// falls in. Painting turned modules forwards could leave gaps between them.
void PaintTurned(Canvas& canvas, const Matrix& matrix, double cx, double cy, double module,
                 double degrees, double slant, int32_t side) {
    const double c = std::cos(degrees * 3.14159265358979323846 / 180.0);
    const double s = std::sin(degrees * 3.14159265358979323846 / 180.0);
    const double halfWidth = matrix.columns * module / 2, halfHeight = matrix.rows * module / 2;
    // The circle through the symbol's corners, with a margin of two pixels, bounds it at any turn.
    // A slant pulls two corners toward their midpoint, which lies inside that circle, so the same
    // bounds still hold.
    const double reach = std::hypot(halfWidth, halfHeight) + 2;
    const int32_t x0 = std::max(0, static_cast<int32_t>(cx - reach));
    const int32_t x1 = std::min(canvas.width, static_cast<int32_t>(cx + reach) + 1);
    const int32_t y0 = std::max(0, static_cast<int32_t>(cy - reach));
    const int32_t y1 = std::min(canvas.height, static_cast<int32_t>(cy + reach) + 1);
    // A slant: the turned corners with one side shrunk about its middle, and the projective
    // map of the unit square onto them.
    quadmap::QuadMap quad{};
    if (slant > 0) {
        double q[4][2];
        // Corners run top left, top right, bottom right, bottom left, so side k joins corners k
        // and k + 1, and side 3 joins 3 and 0.
        const double cu[4] = {-halfWidth, halfWidth, halfWidth, -halfWidth};
        const double cv[4] = {-halfHeight, -halfHeight, halfHeight, halfHeight};
        for (int32_t k = 0; k < 4; ++k) {
            // The inverse of the rotation that gives u and v in the sampling loop; the signs in
            // both places have to change together.
            q[k][0] = cx + c * cu[k] + s * cv[k];
            q[k][1] = cy - s * cu[k] + c * cv[k];
        }
        const int32_t a = side & 3, b = (a + 1) & 3;
        const double mx = (q[a][0] + q[b][0]) / 2, my = (q[a][1] + q[b][1]) / 2;
        for (const int32_t k : {a, b}) {
            // With slant 0.25 a side of 100 pixels shrinks to 75 while its midpoint stays put.
            q[k][0] = mx + (1 - slant) * (q[k][0] - mx);
            q[k][1] = my + (1 - slant) * (q[k][1] - my);
        }
        quad = quadmap::OfQuad(q);
    }
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            int32_t dark = 0;
            for (int32_t sy = 0; sy < 4; ++sy)
                for (int32_t sx = 0; sx < 4; ++sx) {
                    // The sample turned back into the upright symbol (rows run downward, so a
                    // counter-clockwise turn as seen is clockwise in these coordinates).
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    const double dx = px - cx, dy = py - cy;
                    double u = c * dx - s * dy + halfWidth;
                    double v = s * dx + c * dy + halfHeight;
                    if (slant > 0) {
                        // Starting at -1 means that a sample for which Backward writes nothing
                        // fails the sign test and counts as light.
                        double qs = -1, qt = -1;
                        quadmap::Backward(quad, px, py, &qs, &qt);
                        u = qs * 2 * halfWidth;
                        v = qt * 2 * halfHeight;
                    }
                    // Must come before the casts, which cut toward zero: a column of -0.4 would
                    // become 0 and widen the symbol by a strip.
                    if (u < 0 || v < 0) continue;
                    const int32_t col = static_cast<int32_t>(u / module);
                    const int32_t row = static_cast<int32_t>(v / module);
                    if (col >= matrix.columns || row >= matrix.rows) continue;
                    dark += matrix.dark[static_cast<size_t>(row) * matrix.columns + col];
                }
            uint8_t& pixel = canvas.grey[static_cast<size_t>(y) * canvas.width + x];
            // `dark` runs from 0 to 16: 16 gives 0, and 8 gives 255 - 127 = 128. The minimum keeps
            // what is already darker, so painting never lightens a pixel.
            pixel = static_cast<uint8_t>(std::min<int32_t>(pixel, 255 - dark * 255 / 16));
        }
}

void Invert(Canvas& canvas) {
    for (uint8_t& pixel : canvas.grey)
        pixel = static_cast<uint8_t>(255 - pixel);
}

// Scales the greys already there, so it belongs after the painting. With darkest 0.4 and a width
// of 101, column 50 has light 0.7 and a grey of 200 becomes 140. A canvas one pixel wide divides
// by 1, not 0.
void Gradient(Canvas& canvas, double darkest) {
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) {
            const double light = 1.0 - (1.0 - darkest) * x / std::max(1, canvas.width - 1);
            uint8_t& pixel = canvas.grey[static_cast<size_t>(y) * canvas.width + x];
            pixel = static_cast<uint8_t>(pixel * light + 0.5);
        }
}

// The top left square is light. `cell` is a divisor and must not be 0.
void Checkerboard(Canvas& canvas, int32_t cell) {
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x)
            canvas.grey[static_cast<size_t>(y) * canvas.width + x] =
                ((x / cell + y / cell) & 1) ? 0 : 255;
}

void Stripes(Canvas& canvas, double period, double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double nx = std::sin(a), ny = std::cos(a);  // across the stripes
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) {
            // The distance across the stripes in periods, whose fraction picks the colour: at 0
            // degrees and period 8, rows 0 to 3 are dark and 4 to 7 light. floor keeps the pattern
            // regular where t is negative, which a cast would not.
            const double t = (x * nx + y * ny) / period;
            canvas.grey[static_cast<size_t>(y) * canvas.width + x] =
                t - std::floor(t) < 0.5 ? 0 : 255;
        }
}

void GreyRamp(Canvas& canvas, uint8_t top, uint8_t bottom) {
    for (int32_t y = 0; y < canvas.height; ++y) {
        const double t = canvas.height > 1 ? static_cast<double>(y) / (canvas.height - 1) : 0;
        // The difference is taken as int, so a ramp may also run from light to dark. From 0 to 200
        // over 5 rows, row 2 gets 100.
        const auto level = static_cast<uint8_t>(std::lround(top + t * (bottom - top)));
        std::fill_n(canvas.grey.begin() + static_cast<ptrdiff_t>(y) * canvas.width, canvas.width,
                    level);
    }
}

// Turns the greys already on the canvas into dots, so the picture has to be painted first. Each
// pixel depends on its own grey alone, which is why it can be overwritten in place.
void DotScreen(Canvas& canvas, double period, double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
    const double w = 2 * 3.14159265358979323846 / period;
    // The spot at sample (px, py) is (2 - cos(w u) - cos(w v)) / 4 with u = c px + s py and
    // v = c py - s px; each cosine of a sum splits into cosines and sines of px and of py alone.
    struct Terms {
        std::vector<double> cosC, sinC, cosS, sinS;  // of w c t and w s t
        // The other vectors take their size from cosC, so cosC must stay the first member
        // declared: members are initialised in that order. There are four entries a pixel, one for
        // each sample position.
        explicit Terms(int32_t pixels, double wc, double ws)
            : cosC(4 * static_cast<size_t>(pixels)),
              sinC(cosC.size()),
              cosS(cosC.size()),
              sinS(cosC.size()) {
            for (size_t i = 0; i < cosC.size(); ++i) {
                const double t = (static_cast<double>(i) + 0.5) / 4;
                cosC[i] = std::cos(wc * t);
                sinC[i] = std::sin(wc * t);
                cosS[i] = std::cos(ws * t);
                sinS[i] = std::sin(ws * t);
            }
        }
    };
    // Cosines and sines are computed once for each sample column and row; the 16 samples of a
    // pixel then need just products of them.
    const Terms across(canvas.width, w * c, w * s), down(canvas.height, w * c, w * s);
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) {
            uint8_t& pixel = canvas.grey[static_cast<size_t>(y) * canvas.width + x];
            // 0 for white, 1 for black. The spot test below is strict, so darkness 0 gives no dark
            // sample even at a dot's middle.
            const double darkness = (255 - pixel) / 255.0;
            int32_t dark = 0;
            for (int32_t sy = 0; sy < 4; ++sy) {
                const size_t j = 4 * static_cast<size_t>(y) + sy;
                for (int32_t sx = 0; sx < 4; ++sx) {
                    const size_t i = 4 * static_cast<size_t>(x) + sx;
                    const double cosU =
                        across.cosC[i] * down.cosS[j] - across.sinC[i] * down.sinS[j];
                    const double cosV =
                        down.cosC[j] * across.cosS[i] + down.sinC[j] * across.sinS[i];
                    // The spot: 0 at a dot's middle, 1 half way between dots.
                    dark += (2 - cosU - cosV) / 4 < darkness;
                }
            }
            pixel = static_cast<uint8_t>(255 - dark * 255 / 16);
        }
}

Page MakePage(const std::string& name, const Canvas& canvas, Form form, int32_t dpi,
              std::vector<Expected> expected) {
    Page page;
    page.name = name;
    page.form = form;
    page.width = canvas.width;
    page.height = canvas.height;
    page.dpi = dpi;
    // Rows are padded to whole 32-bit words, as a DIB needs: 10 pixels of 24 bits are 240 bits,
    // and (240 + 31) / 32 * 4 gives 32 bytes.
    page.stride = (canvas.width * page.BitsPerPixel() + 31) / 32 * 4;
    page.bits.assign(static_cast<size_t>(page.stride) * page.height, 0);
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* grey = canvas.grey.data() + static_cast<size_t>(y) * canvas.width;
        uint8_t* row = page.bits.data() + static_cast<size_t>(y) * page.stride;
        for (int32_t x = 0; x < page.width; ++x) {
            switch (form) {
                case Form::Bits1:
                    // The leftmost pixel is the top bit, so x = 10 sets 0x20 in byte 1. The OR
                    // relies on `bits` starting as zeros.
                    if (grey[x] < 128) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                    break;
                case Form::Grey8Dib:
                    row[x] = grey[x];
                    break;
                case Form::Bits24:
                    std::memset(row + 3 * x, grey[x], 3);
                    break;
            }
        }
    }
    page.pristine = page.bits;
    if (form == Form::Grey8Dib) {
        // Fields not written stay 0, among them the compression, where 0 means uncompressed, and
        // the fourth byte of each palette entry.
        page.dibInfo.assign(40 + 4 * 256, 0);
        PutU32(page.dibInfo, 0, 40);
        PutU32(page.dibInfo, 4, static_cast<uint32_t>(page.width));
        PutU32(page.dibInfo, 8, static_cast<uint32_t>(-page.height));  // top-down
        PutU16(page.dibInfo, 12, 1);
        PutU16(page.dibInfo, 14, 8);
        PutU32(page.dibInfo, 32, 256);
        for (int32_t i = 0; i < 256; ++i)
            std::memset(&page.dibInfo[static_cast<size_t>(40 + 4 * i)], i, 3);
    }
    // Results sorts what was read in the same way, and CheckRead compares the two lists element by
    // element.
    std::sort(expected.begin(), expected.end());
    page.expected = std::move(expected);
    return page;
}

int32_t ReadPage(Page& page, uint32_t flags, CodeOneReadOptions* options) {
    // Comes first, so that the fields set below are laid over whatever it writes.
    TeqCodeOneReadInit(options, sizeof *options);
    options->searchMask = CODEONE_SEARCH_FINDERS;
    options->maxSymbols = page.maxSymbols;
    options->optionFlags = flags;
    options->passes = page.passes;
    CodeOneImage image{};
    image.bits = page.bits.data();
    image.xResolution = page.dpi;
    image.yResolution = page.dpi;
    // The header in dibInfo carries size and depth for this form, so the image's own fields stay
    // 0.
    if (page.form == Form::Grey8Dib) return TeqCodeOneReadDIB(&image, options, page.dibInfo.data());
    image.width = page.width;
    image.height = page.height;
    image.bytesPerRow = page.stride;
    image.planes = 1;
    image.bitsPerPixel = static_cast<uint16_t>(page.BitsPerPixel());
    return TeqCodeOneRead(&image, options);
}

// Copies the data out, so the list outlives ReleaseResults. A null result pointer gives an empty
// list.
std::vector<Expected> Results(const CodeOneReadOptions& options) {
    std::vector<Expected> read;
    const auto* record = static_cast<const uint8_t*>(options.resultPointer);
    for (int32_t i = 0; record && i < options.resultCount; ++i) {
        CodeOneResult result;
        // Copied because a record at an arbitrary byte offset may not be aligned for the struct.
        std::memcpy(&result, record, sizeof result);
        // Taken from the record, not from the copy, which holds just `sizeof result` bytes.
        const uint8_t* data = record + offsetof(CodeOneResult, data);
        read.push_back({result.versionIndex, std::vector<uint8_t>(data, data + result.dataLength)});
        // Records differ in length, so each one's own size leads to the next.
        record += result.recordSize;
    }
    std::sort(read.begin(), read.end());
    return read;
}

// Safe to call twice, as the handle is cleared. The result pointer is left as it was, so Results
// must run before this, not after.
void ReleaseResults(CodeOneReadOptions& options) {
    if (!options.resultBlock) return;
    CodeOneHostUnlock(options.resultBlock);
    CodeOneHostFree(options.resultBlock);
    options.resultBlock = nullptr;
}

std::string CheckRead(Page& page, uint32_t flags, Allocations* allocations) {
    const int64_t liveBefore = HostLiveBlocks();
    CodeOneReadOptions options;
    const int64_t blocks = HostBlockAllocations();
    const int64_t bytes = HostBlockAllocatedBytes();
    const int64_t news = NewCalls();
    HostResetBlockPeak();
    const int64_t before = HostBlockPeakBytes();
    const int32_t status = ReadPage(page, flags, &options);
    // The differences are taken before Results runs, whose vectors call operator new themselves.
    // They are filled in even when the comparison below fails.
    allocations->hostBlocks = HostBlockAllocations() - blocks;
    allocations->hostBytes = HostBlockAllocatedBytes() - bytes;
    allocations->peakBytes = HostBlockPeakBytes() - before;
    allocations->newCalls = NewCalls() - news;
    const int32_t count = options.resultCount;
    std::vector<Expected> read = Results(options);
    ReleaseResults(options);
    // A read may alter the bits in place, and the next one has to start from the same page.
    page.bits = page.pristine;

    // A page with no expected symbols passes only if the read reports that it found none.
    const int32_t wanted = page.expected.empty() ? CODEONE_STATUS_NOT_FOUND : CODEONE_STATUS_OK;
    std::string error;
    if (status != wanted) {
        error = "status " + std::to_string(status) + ", expected " + std::to_string(wanted);
    } else if (read != page.expected) {
        error = std::to_string(count) + " symbols read, not the " +
                std::to_string(page.expected.size()) + " on the page";
    } else if (HostLiveBlocks() != liveBefore) {
        error = "host blocks left behind";
    }
    return error.empty() ? error : page.name + ": " + error;
}

std::vector<uint8_t> BmpFileOf(const Page& page) {
    // The pixel data starts after the 14-byte file header, the 40-byte info header and, for 8
    // bits, the palette: at 1078 or 54.
    const uint32_t headerBytes = 14 + 40 + (page.form == Form::Grey8Dib ? 4 * 256 : 0);
    const size_t imageBytes = static_cast<size_t>(page.stride) * page.height;
    std::vector<uint8_t> file(headerBytes + imageBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutU32(file, 2, static_cast<uint32_t>(file.size()));
    PutU32(file, 10, headerBytes);
    PutU32(file, 14, 40);
    PutU32(file, 18, static_cast<uint32_t>(page.width));
    PutU32(file, 22, static_cast<uint32_t>(page.height));  // bottom-up
    PutU16(file, 26, 1);
    PutU16(file, 28, static_cast<uint16_t>(page.BitsPerPixel()));
    PutU32(file, 34, static_cast<uint32_t>(imageBytes));
    // An inch is 0.0254 m, so 300 dpi gives 3000000 / 254 = 11811. Multiplying first keeps the
    // precision in integers.
    const uint32_t pixelsPerMetre = static_cast<uint32_t>(page.dpi * 10000 / 254);
    PutU32(file, 38, pixelsPerMetre);
    PutU32(file, 42, pixelsPerMetre);
    // The palette follows the two headers at 14 + 40 = 54 and is the one in dibInfo after its own
    // 40 bytes.
    if (page.form == Form::Grey8Dib) std::memcpy(&file[54], page.dibInfo.data() + 40, 4 * 256);
    // A positive height means the last row comes first, so row 0 goes to the end. Page rows
    // already have the padding a BMP needs and are copied whole.
    for (int32_t y = 0; y < page.height; ++y)
        std::memcpy(&file[headerBytes + static_cast<size_t>(page.height - 1 - y) * page.stride],
                    page.bits.data() + static_cast<size_t>(y) * page.stride,
                    static_cast<size_t>(page.stride));
    return file;
}

}  // namespace benchpages
