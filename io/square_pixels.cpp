// Images whose pixels are far from square, as a fax's standard resolution (204 x 98 dpi) makes
// them, are read again with their pixels made about square when the image as it is gives no
// symbol: the rows (or columns) of the lower resolution are repeated in a copy, the copy is
// read, and what that read reports in pixels is mapped back to the image's own. A module of
// such a page is twice as wide as it is tall, which no finder pattern of the reader matches.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "loaders.h"

namespace codeone::io {

PixelRepeat square_pixel_repeat(std::int32_t xDpi, std::int32_t yDpi) {
    PixelRepeat repeat;
    if (xDpi <= 0 || yDpi <= 0) return repeat;
    const std::int64_t high = std::max(xDpi, yDpi), low = std::min(xDpi, yDpi);
    // Within 3 : 2 the reader takes the pixels as they are.
    if (2 * high < 3 * low) return repeat;
    const int times =
        static_cast<int>(std::min<std::int64_t>(kMaxPixelRepeat, (2 * high + low) / (2 * low)));
    (xDpi > yDpi ? repeat.rows : repeat.columns) = times;
    return repeat;
}

namespace detail {

namespace {

// Largest copy made: a fax page is a fraction of this; larger pages are read as they are.
constexpr std::uint64_t kMaxRepeatedBytes = std::uint64_t{64} << 20;

void SetPixel(std::uint8_t* row, std::int32_t x, int bitsPerPixel, std::uint32_t value) {
    if (bitsPerPixel == 1) {
        row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (value << (7 - x % 8)));
    } else if (bitsPerPixel == 4) {
        row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (value << (x % 2 ? 0 : 4)));
    } else {
        row[x] = static_cast<std::uint8_t>(value);
    }
}

// One row of `image` with every pixel repeated `times` times, into `out` (cleared).
void RepeatColumns(const Image& image, const std::uint8_t* row, int times, std::uint8_t* out) {
    const int bits = image.bitsPerPixel;
    for (std::int32_t x = 0; x < image.width; ++x) {
        if (bits == 24) {
            for (int t = 0; t < times; ++t)
                std::memcpy(out + 3 * (std::size_t(x) * times + t), row + 3 * std::size_t(x), 3);
            continue;
        }
        const std::uint32_t value = PixelIndex(row, x, bits);
        for (int t = 0; t < times; ++t)
            SetPixel(out, x * times + t, bits, value);
    }
}

void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The copy of `image` with its rows and columns repeated; false when it would be too large.
bool Repeated(const Image& image, PixelRepeat repeat, Image& copy) {
    const std::int64_t width = std::int64_t{image.width} * repeat.columns;
    const std::int64_t height = std::int64_t{image.height} * repeat.rows;
    if (width > kMaxSide || height > kMaxSide) return false;
    const std::int32_t stride = Stride(static_cast<std::int32_t>(width), image.bitsPerPixel);
    if (std::uint64_t(stride) * std::uint64_t(height) > kMaxRepeatedBytes) return false;
    copy.form = image.form;
    copy.format = image.format;
    copy.width = static_cast<std::int32_t>(width);
    copy.height = static_cast<std::int32_t>(height);
    copy.bytesPerRow = stride;
    copy.bitsPerPixel = image.bitsPerPixel;
    copy.zeroIsDark = image.zeroIsDark;
    copy.topDown = image.topDown;
    copy.palette = image.palette;
    copy.page = image.page;
    copy.pages = image.pages;
    copy.info = image.info;
    if (copy.form == Image::Form::dib) {
        if (copy.info.size() < 12) return false;
        const std::uint32_t size = copy.info[0] | (copy.info[1] << 8);
        if (size >= 40 && copy.info.size() >= 40) {
            // Width, then the height whose sign tells the row order.
            PutLe(copy.info, 4, static_cast<std::uint32_t>(copy.width), 4);
            const std::int32_t sign = image.topDown ? -1 : 1;
            PutLe(copy.info, 8, static_cast<std::uint32_t>(sign * copy.height), 4);
            PutLe(copy.info, 20, 0, 4);  // the image's size: taken from the sides
        } else {
            PutLe(copy.info, 4, static_cast<std::uint32_t>(copy.width), 2);
            PutLe(copy.info, 6, static_cast<std::uint32_t>(copy.height), 2);
        }
    }
    copy.bits.assign(std::size_t(stride) * std::size_t(height), 0);
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.bits.data() + std::size_t(y) * image.bytesPerRow;
        std::uint8_t* out = copy.bits.data() + std::size_t(y) * repeat.rows * stride;
        if (repeat.columns == 1) {
            std::memcpy(out, row, std::size_t(std::min(stride, image.bytesPerRow)));
        } else {
            RepeatColumns(image, row, repeat.columns, out);
        }
        for (int t = 1; t < repeat.rows; ++t)
            std::memcpy(out + std::size_t(t) * stride, out, std::size_t(stride));
    }
    return true;
}

// A coordinate of the copy in the image's pixels, and a span [start, start + length).
std::int32_t Back(std::int32_t value, int times) {
    return static_cast<std::int32_t>(std::lround(static_cast<double>(value) / times));
}

void BackSpan(std::int32_t& start, std::int32_t& length, int times) {
    const std::int64_t end = std::int64_t{start} + length;
    const auto floorDiv = [times](std::int64_t v) {
        return v >= 0 ? v / times : -((-v + times - 1) / times);
    };
    const std::int64_t first = floorDiv(start);
    const std::int64_t last = -floorDiv(-end);  // rounded up
    start = static_cast<std::int32_t>(first);
    length = static_cast<std::int32_t>(last - first);
}

}  // namespace

}  // namespace detail

}  // namespace codeone::io

namespace codeone::io::detail {

Result ReadSquared(const Image& image, const Options& options, std::uint32_t flags) {
    using namespace codeone::detail;
    const io::detail::ReadResolution dpi =
        io::detail::ResolutionOfRead(options, image.xDpi, image.yDpi);
    const io::PixelRepeat repeat = io::square_pixel_repeat(dpi.x, dpi.y);
    // The image as it is first: a resolution may be given for the units alone, or be wrong,
    // and a read that finds its symbols so stays as it always was.
    Result stored = ReadAsLoaded(image, options, flags);
    if ((repeat.rows == 1 && repeat.columns == 1) || stored.status != CODEONE_STATUS_NOT_FOUND)
        return stored;
    io::Image copy;
    if (!io::detail::Repeated(image, repeat, copy)) return stored;
    Options squared = options;
    squared.xDpi = dpi.x * repeat.columns;
    squared.yDpi = dpi.y * repeat.rows;
    if (options.units == Units::pixels) {
        squared.region.left *= repeat.columns;
        squared.region.width *= repeat.columns;
        squared.region.top *= repeat.rows;
        squared.region.height *= repeat.rows;
    }
    if (options.onCandidate) {
        squared.onCandidate = [&options, repeat](const Candidate& candidate) {
            Candidate mapped = candidate;
            mapped.x = io::detail::Back(candidate.x, repeat.columns);
            mapped.y = io::detail::Back(candidate.y, repeat.rows);
            io::detail::BackSpan(mapped.left, mapped.width, repeat.columns);
            io::detail::BackSpan(mapped.top, mapped.height, repeat.rows);
            options.onCandidate(mapped);
        };
    }
    // The copy is this read's own: without passes the library paints over it instead of a copy
    // of its own (the passes look at the pixels as they were).
    const std::uint32_t inPlace = options.passes == pass::none ? CODEONE_OPTION_IN_PLACE : 0;
    Result result = ReadAsLoaded(copy, squared, flags | inPlace);
    if (result.status == CODEONE_STATUS_NOT_FOUND) return stored;
    for (Symbol& symbol : result.symbols) {
        if (symbol.units != Units::pixels) continue;
        io::detail::BackSpan(symbol.box.left, symbol.box.width, repeat.columns);
        io::detail::BackSpan(symbol.box.top, symbol.box.height, repeat.rows);
        for (Point& corner : symbol.corners) {
            corner.x = io::detail::Back(corner.x, repeat.columns);
            corner.y = io::detail::Back(corner.y, repeat.rows);
        }
    }
    return result;
}

}  // namespace codeone::io::detail
