// The read of a loaded image: of an image that is a part of its page (a GIF's frames on a
// larger screen), in the page's pixels. The search region is taken in the page's terms and cut
// to the image, and what the read reports is moved to where the image lies, then given in the
// read's units as the library would give it for the whole page. Its symbols carry the page's
// number.
#include <algorithm>
#include <cstdint>

#include "loaders.h"

namespace codeone::io::detail {

namespace {

// A length of the read's units in pixels, and back, as the library converts them.
std::int32_t ToPixels(std::int32_t value, Units units, std::int32_t dpi) {
    if (units == Units::hundredthsInch) return CodeOneHostMulDiv(value, dpi, 100);
    if (units == Units::millimetres) {
        const std::int64_t scaled = std::int64_t{dpi} * 10;
        return scaled > INT32_MAX
                   ? -1
                   : CodeOneHostMulDiv(value, static_cast<std::int32_t>(scaled), 254);
    }
    return value;
}

std::int32_t FromPixels(std::int32_t pixels, Units units, std::int32_t dpi) {
    if (units == Units::hundredthsInch) return CodeOneHostMulDiv(pixels, 100, dpi);
    if (units == Units::millimetres) {
        const std::int64_t scaled = std::int64_t{dpi} * 10;
        return scaled > INT32_MAX
                   ? -1
                   : CodeOneHostMulDiv(pixels, 254, static_cast<std::int32_t>(scaled));
    }
    return pixels;
}

// The end of a span from `start` of `length` (0, or beyond `limit`: up to `limit`), as the
// library cuts a region at the image's edges.
std::int64_t SpanEnd(std::int64_t start, std::int32_t length, std::int64_t limit) {
    const auto extent = static_cast<std::uint32_t>(length);
    if (extent == 0 || extent > limit - start) return limit;
    return start + extent;
}

}  // namespace

}  // namespace codeone::io::detail

namespace codeone::detail {

namespace {

Result ReadPlaced(const io::Image& image, const Options& options, std::uint32_t flags) {
    using io::detail::ReadSquared;
    const std::int64_t pageWidth = image.pageWidth ? image.pageWidth : image.width;
    const std::int64_t pageHeight = image.pageHeight ? image.pageHeight : image.height;
    if (image.left == 0 && image.top == 0 && pageWidth == image.width &&
        pageHeight == image.height) {
        return ReadSquared(image, options, flags);
    }
    const io::detail::ReadResolution dpi =
        io::detail::ResolutionOfRead(options, image.xDpi, image.yDpi);
    // Units the library does not know are pixels to it.
    const Units units =
        options.units == Units::hundredthsInch || options.units == Units::millimetres
            ? options.units
            : Units::pixels;
    // Without a resolution for its units the library refuses the read, whatever the image.
    if (units != Units::pixels && dpi.x == 0) return ReadSquared(image, options, flags);

    // The region in the page's pixels; one that starts beyond the page is refused by the
    // library as it would refuse it on the page.
    Options placed = options;
    placed.units = Units::pixels;
    const std::int32_t left = io::detail::ToPixels(options.region.left, units, dpi.x);
    const std::int32_t top = io::detail::ToPixels(options.region.top, units, dpi.y);
    if (static_cast<std::uint32_t>(left) >= pageWidth) {
        placed.region = Region{image.width, 0, 0, 0};
        return ReadSquared(image, placed, flags);
    }
    if (static_cast<std::uint32_t>(top) >= pageHeight) {
        placed.region = Region{0, image.height, 0, 0};
        return ReadSquared(image, placed, flags);
    }
    const std::int64_t right = io::detail::SpanEnd(
        left, io::detail::ToPixels(options.region.width, units, dpi.x), pageWidth);
    const std::int64_t bottom = io::detail::SpanEnd(
        top, io::detail::ToPixels(options.region.height, units, dpi.y), pageHeight);
    // The part of it on the image; the rest of the page is its white ground.
    const std::int64_t cutLeft = std::max<std::int64_t>(left, image.left);
    const std::int64_t cutTop = std::max<std::int64_t>(top, image.top);
    const std::int64_t cutRight =
        std::min<std::int64_t>(right, std::int64_t{image.left} + image.width);
    const std::int64_t cutBottom =
        std::min<std::int64_t>(bottom, std::int64_t{image.top} + image.height);
    if (cutLeft >= cutRight || cutTop >= cutBottom) {
        // Nothing of the image: a search of one pixel finds nothing, with the options checked.
        placed.region = Region{0, 0, 1, 1};
        placed.onCandidate = nullptr;
        return ReadSquared(image, placed, flags);
    }
    placed.region = Region{static_cast<std::int32_t>(cutLeft - image.left),
                           static_cast<std::int32_t>(cutTop - image.top),
                           static_cast<std::int32_t>(cutRight - cutLeft),
                           static_cast<std::int32_t>(cutBottom - cutTop)};
    if (options.onCandidate) {
        placed.onCandidate = [&options, &image](const Candidate& candidate) {
            Candidate moved = candidate;
            moved.x += image.left;
            moved.y += image.top;
            if (moved.versionIndex) {
                moved.left += image.left;
                moved.top += image.top;
            }
            options.onCandidate(moved);
        };
    }
    Result result = ReadSquared(image, placed, flags);
    for (Symbol& symbol : result.symbols) {
        symbol.box.left = io::detail::FromPixels(symbol.box.left + image.left, units, dpi.x);
        symbol.box.top = io::detail::FromPixels(symbol.box.top + image.top, units, dpi.y);
        symbol.box.width = io::detail::FromPixels(symbol.box.width, units, dpi.x);
        symbol.box.height = io::detail::FromPixels(symbol.box.height, units, dpi.y);
        for (Point& corner : symbol.corners) {
            corner.x = io::detail::FromPixels(corner.x + image.left, units, dpi.x);
            corner.y = io::detail::FromPixels(corner.y + image.top, units, dpi.y);
        }
        symbol.units = units;
    }
    return result;
}

}  // namespace

Result ReadImage(const io::Image& image, const Options& options, std::uint32_t flags) {
    Result result = ReadPlaced(image, options, flags);
    for (Symbol& symbol : result.symbols)
        symbol.page = image.page;
    return result;
}

}  // namespace codeone::detail
