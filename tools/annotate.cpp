// Annotated pictures of codeone-read, written through libpng. libpng reports errors by
// longjmp; the writer's objects are kept in a context owned by the caller. A build without
// PNG support (CODEONE_CLI_PNG_LEFT_OUT, the reason) refuses to write them.
#include "annotate.h"

#if !defined(CODEONE_CLI_PNG_LEFT_OUT)
#include <png.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace cli {

// Draws a one-pixel outline clipped to the picture, so a box may lie partly or wholly outside.
// `picture` must hold width * height pixels, row by row.
void DrawBox(std::vector<Rgb>& picture, std::int32_t width, std::int32_t height,
             const codeone::Box& box, Rgb colour) {
    // Corners are kept in 64 bits so that left + width cannot overflow. The far corner is
    // inclusive: left 10 and width 5 end at column 14.
    std::int64_t x0 = box.left, y0 = box.top;
    std::int64_t x1 = x0 + std::int64_t{box.width} - 1, y1 = y0 + std::int64_t{box.height} - 1;
    auto plot = [&](std::int64_t x, std::int64_t y) {
        if (x >= 0 && y >= 0 && x < width && y < height) picture[y * width + x] = colour;
    };
    // Clamping the range keeps the loop short for a box far larger than the picture; `plot` still
    // rejects x == width and edge rows outside.
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x <= std::min<std::int64_t>(x1, width);
         ++x) {
        plot(x, y0);
        plot(x, y1);
    }
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= std::min<std::int64_t>(y1, height);
         ++y) {
        plot(x0, y);
        plot(x1, y);
    }
}

namespace {

// The letters of the legend, 5 x 7 pixels, each row's bits from the left.
struct Glyph {
    char letter;
    // Bit 0x10 is the leftmost dot and 0x01 the rightmost, so 0x11 sets both outer dots.
    std::uint8_t rows[7];
};
// Holds just the letters the two labels use. A character without an entry, such as the space,
// draws nothing but still takes its width, so a new label may need new glyphs here.
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x06, 0x04, 0x08}},
};

// Pixels per dot of the legend's letters: one up to 600 pixels wide, then one more a 600.
std::int32_t LegendScale(std::int32_t width) {
    // Integer division: 599 gives 1, 600 gives 2, 1300 gives 3. A negative width counts as 0, so
    // the scale is at least 1.
    return 1 + std::max(0, width) / 600;
}

}  // namespace

std::int32_t LegendRows(std::int32_t width) {
    // Eleven dots: two blank, seven of lettering, two blank.
    return 11 * LegendScale(width);
}

// Grows `picture` and `height` together, so later calls must use the new height. The legend spans
// 155 dots; a narrower picture loses its right end.
void AppendLegend(std::vector<Rgb>& picture, std::int32_t width, std::int32_t& height) {
    const std::int32_t scale = LegendScale(width), rows = LegendRows(width);
    picture.resize(picture.size() + std::size_t(width) * rows, Rgb{255, 255, 255});
    // Must be taken before `height` grows, while it still names the first added row.
    const std::int32_t top = height + 2 * scale;  // the letters' first row
    height += rows;
    auto dot = [&](std::int32_t x, std::int32_t y, Rgb colour) {
        for (std::int32_t dy = 0; dy < scale; ++dy)
            for (std::int32_t dx = 0; dx < scale; ++dx) {
                const std::int32_t px = x * scale + dx, py = top + y * scale + dy;
                // Without the check on px, a narrow picture's text would wrap into the next row.
                if (px >= 0 && px < width && py < height) {
                    picture[std::size_t(py) * width + px] = colour;
                }
            }
    };
    std::int32_t x = 2;  // in dots
    for (const auto& [colour, label] :
         {std::pair<Rgb, const char*>{kReadColour, "READ"},
          std::pair<Rgb, const char*>{kUnreadColour, "LOCATED, NOT READ"}}) {
        for (std::int32_t i = 0; i < 7; ++i) {  // the colour's outline, 7 x 7 dots
            dot(x + i, 0, colour);
            dot(x + i, 6, colour);
            dot(x, i, colour);
            dot(x + 6, i, colour);
        }
        // Seven dots of outline and three blank; each letter below then takes five and one blank.
        x += 10;
        for (const char* c = label; *c; ++c, x += 6) {
            for (const Glyph& glyph : kGlyphs) {
                if (glyph.letter != *c) continue;
                for (std::int32_t y = 0; y < 7; ++y)
                    for (std::int32_t k = 0; k < 5; ++k)
                        if (glyph.rows[y] & (0x10 >> k)) dot(x + k, y, Rgb{0, 0, 0});
            }
        }
        x += 8;
    }
}

std::uint64_t MemoryToAnnotate(std::int32_t width, std::int32_t height) {
    // The picture with its legend, its row pointers, and libpng's rows and compression buffers.
    const auto w = static_cast<std::uint64_t>(width);
    const auto h =
        static_cast<std::uint64_t>(height) + static_cast<std::uint64_t>(LegendRows(width));
    // For 1000 x 1000 the legend adds 22 rows: 3066000 + 8176 + 6002 + 1048576 = 4128754 bytes.
    return 3 * w * h + 8 * h + 2 * (3 * w + 1) + (std::uint64_t{1} << 20);
}

#if defined(CODEONE_CLI_PNG_LEFT_OUT)
bool WritePng(const std::string&, std::int32_t, std::int32_t, const std::vector<Rgb>&,
              std::string& error) {
    return error = "PNG support was not built (" CODEONE_CLI_PNG_LEFT_OUT ")", false;
}
#else
namespace {

// Lives in WritePng's frame, outside the function that calls setjmp, so its members keep their
// values and are still destroyed after a longjmp.
struct PngWriter {
    std::FILE* file = nullptr;
    std::string error;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rowPointers;
};

// Keeps the first message and must not return, as libpng requires of an error handler; control
// resumes at the setjmp in EncodePng.
void OnWriteError(png_structp png, png_const_charp message) {
    auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
    if (writer->error.empty()) writer->error = message;
    png_longjmp(png, 1);
}

// Given to libpng so that its default handler does not print warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

bool EncodePng(PngWriter& w, std::int32_t width, std::int32_t height) {
    // Must precede the other libpng calls here, since an error in them jumps back to this line. No
    // local here needs a destructor, which the jump would skip.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_write_image(w.png, w.rowPointers.data());
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

bool WritePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::vector<Rgb>& picture, std::string& error) {
    static_assert(sizeof(Rgb) == 3, "pictures are packed red, green, blue bytes");
    // The size check keeps every row pointer set below inside `picture`.
    if (width <= 0 || height <= 0 || picture.size() != std::size_t(width) * height) {
        return error = "picture without pixels", false;
    }
    PngWriter w;
    w.file = std::fopen(path.c_str(), "wb");
    if (!w.file) return error = std::strerror(errno), false;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, OnWriteError, OnWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    // libpng takes the rows as non-const pointers but only reads them.
    auto* first = reinterpret_cast<png_bytep>(const_cast<Rgb*>(picture.data()));
    for (std::int32_t y = 0; y < height; ++y) {
        w.rowPointers.push_back(first + std::size_t(y) * width * 3);
    }
    // Either object may be null when its creation failed; EncodePng is then skipped, and the
    // destroy call accepts nulls.
    bool written = w.png && w.info && EncodePng(w, width, height);
    png_destroy_write_struct(&w.png, &w.info);
    // Closing flushes buffered bytes, so a full disk may show only here; the result counts as much
    // as libpng's.
    bool closed = std::fclose(w.file) == 0;
    if (!written || !closed) {
        error = w.error.empty() ? "cannot be written" : w.error;
        return false;
    }
    return true;
}
#endif

}  // namespace cli
