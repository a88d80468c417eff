// Annotated pictures of codeone-read, written through libpng. libpng reports errors by
// longjmp; the writer's objects are kept in a context owned by the caller.
#include "annotate.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace cli {

// Draws box outlines into an RGB picture, estimates the memory an annotated picture takes and
// writes the picture as a PNG file. WritePng owns the file and the libpng structures, and fills
// the row pointers before EncodePng makes the libpng calls that can fail. An error there goes
// through OnWriteError, which keeps the message and jumps back into EncodePng, so WritePng still
// does all the releasing.
void DrawBox(std::vector<Rgb>& picture, std::int32_t width, std::int32_t height,
             const codeone::Box& box, Rgb colour) {
    std::int64_t x0 = box.left, y0 = box.top;
    // The far corner is inclusive: left 10 and width 5 give x1 = 14. The sums are made in 64 bits
    // so that they cannot overflow 32.
    std::int64_t x1 = x0 + std::int64_t{box.width} - 1, y1 = y0 + std::int64_t{box.height} - 1;
    auto plot = [&](std::int64_t x, std::int64_t y) {
        if (x >= 0 && y >= 0 && x < width && y < height) picture[y * width + x] = colour;
    };
    // Clamping keeps the loop short for a box much larger than the picture; plot drops whatever
    // still lies outside.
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

std::uint64_t MemoryToAnnotate(std::int32_t width, std::int32_t height) {
    // The picture, its row pointers, and libpng's rows and compression buffers.
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    // The operands are already 64 bits wide, so the products do not overflow as int. For 1000 x
    // 1000 the sum is 3000000 + 8000 + 6002 + 1048576 = 4062578.
    return 3 * w * h + 8 * h + 2 * (3 * w + 1) + (std::uint64_t{1} << 20);
}

namespace {

// Lives in WritePng's frame, which the jump does not unwind, so its string and vector are still
// destroyed normally.
struct PngWriter {
    std::FILE* file = nullptr;
    std::string error;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rowPointers;
};

void OnWriteError(png_structp png, png_const_charp message) {
    auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
    if (writer->error.empty()) writer->error = message;
    // libpng requires that an error handler does not return.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

bool EncodePng(PngWriter& w, std::int32_t width, std::int32_t height) {
    // Returns 0 when first called; an error in a call below arrives here a second time with 1.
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
    // The order of the tests keeps EncodePng from running with a null structure.
    bool written = w.png && w.info && EncodePng(w, width, height);
    png_destroy_write_struct(&w.png, &w.info);
    // Closing flushes buffered data, so a full disk may show only here.
    bool closed = std::fclose(w.file) == 0;
    if (!written || !closed) {
        error = w.error.empty() ? "cannot be written" : w.error;
        return false;
    }
    return true;
}

}  // namespace cli
