// Test pictures of dark and light pixels, stored as a working image of any format with the
// library's own colour set-up and pixel reader, and a plain model of what a trace lists.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include "image/palette.h"
#include "image/pixel_format.h"
#include "state/reader_state.h"

// Points compare and print in test messages.
inline bool operator==(TracePoint a, TracePoint b) {
    return a.x == b.x && a.y == b.y;
}
inline std::ostream& operator<<(std::ostream& out, TracePoint p) {
    return out << '(' << p.x << ", " << p.y << ')';
}

namespace tracetest {

struct Picture {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> dark;  // row by row, 1 for dark

    Picture(int32_t w, int32_t h) : width(w), height(h), dark(static_cast<size_t>(w) * h, 0) {}

    bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < width && y >= 0 && y < height; }
    bool At(int32_t x, int32_t y) const {
        return Inside(x, y) && dark[static_cast<size_t>(y) * width + x] != 0;
    }
    void Set(int32_t x, int32_t y, bool isDark = true) {
        if (Inside(x, y)) dark[static_cast<size_t>(y) * width + x] = isDark ? 1 : 0;
    }
    // Dark over columns x0 .. x1 - 1 and rows y0 .. y1 - 1.
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool isDark = true) {
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x)
                Set(x, y, isDark);
        }
    }
};

// A rectangle of columns x0 .. x1 - 1 and rows y0 .. y1 - 1, painted dark or light.
struct Rect {
    int32_t x0, y0, x1, y1;
    bool dark = true;
};

// A light picture with the rectangles painted over it in order.
inline Picture PictureOf(int32_t width, int32_t height, const std::vector<Rect>& rects) {
    Picture picture(width, height);
    for (const Rect& r : rects)
        picture.Fill(r.x0, r.y0, r.x1, r.y1, r.dark);
    return picture;
}

struct Format {
    int16_t bitsPerPixel;
    uint8_t bitOrder;
    uint8_t zeroIsDark;
    bool bottomUp;  // rows stored last row first, reached through a negative stride
};

inline const Format kFormats[] = {
    {1, 0, 0, false}, {1, 1, 0, false}, {1, 0, 1, true}, {1, 1, 1, false},  {4, 0, 0, false},
    {4, 1, 0, true},  {8, 0, 0, false}, {8, 0, 0, true}, {24, 0, 0, false},
};

// A reader state over a picture. The state is large, so it lives on the heap.
struct Image {
    std::unique_ptr<ReaderState> state = std::make_unique<ReaderState>();
    std::vector<uint8_t> bits;
};

// Several dark and light values per format, so that the colour tables are exercised and not
// just two values; the padding after each row's last pixel holds a changing byte pattern.
inline Image MakeImage(const Picture& picture, Format format) {
    Image image;
    ReaderState& state = *image.state;
    int32_t rowBytes = (picture.width * format.bitsPerPixel + 7) / 8;
    int32_t stride = (rowBytes + 3) / 4 * 4 + 4;
    image.bits.resize(static_cast<size_t>(stride) * picture.height);
    for (size_t i = 0; i < image.bits.size(); ++i)
        image.bits[i] = static_cast<uint8_t>(i * 37 + 11);
    static const uint8_t kDarkNibbles[] = {0, 1, 4};
    static const uint8_t kLightNibbles[] = {15, 7, 14};
    static const uint8_t kDarkIndices[] = {0, 1, 32};
    static const uint8_t kLightIndices[] = {255, 254, 223};
    for (int32_t y = 0; y < picture.height; ++y) {
        int32_t memoryRow = format.bottomUp ? picture.height - 1 - y : y;
        uint8_t* row = image.bits.data() + static_cast<size_t>(memoryRow) * stride;
        for (int32_t x = 0; x < picture.width; ++x) {
            bool dark = picture.At(x, y);
            int32_t pick = (x + 2 * y) % 3;
            switch (format.bitsPerPixel) {
                case 1: {
                    uint8_t mask = format.bitOrder ? static_cast<uint8_t>(1u << (x & 7))
                                                   : static_cast<uint8_t>(0x80u >> (x & 7));
                    bool set = dark != (format.zeroIsDark != 0);
                    row[x >> 3] = set ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
                    break;
                }
                case 4: {
                    uint8_t value = dark ? kDarkNibbles[pick] : kLightNibbles[pick];
                    bool high = ((x & 1) == 0) == (format.bitOrder == 0);
                    uint8_t& byte = row[x >> 1];
                    byte = high ? static_cast<uint8_t>((byte & 0x0F) | (value << 4))
                                : static_cast<uint8_t>((byte & 0xF0) | value);
                    break;
                }
                case 8:
                    row[x] = dark ? kDarkIndices[pick] : kLightIndices[pick];
                    break;
                default: {
                    uint8_t level = dark ? static_cast<uint8_t>(10 * pick)
                                         : static_cast<uint8_t>(255 - 20 * pick);
                    row[3 * x] = level;
                    row[3 * x + 1] = static_cast<uint8_t>(dark ? 20 : 250);
                    row[3 * x + 2] = level;
                    break;
                }
            }
        }
    }
    state.frame.imageWidth = picture.width;
    state.frame.imageHeight = picture.height;
    state.frame.imageStride = format.bottomUp ? -stride : stride;
    state.frame.imageBits =
        image.bits.data() +
        (format.bottomUp ? static_cast<size_t>(picture.height - 1) * stride : 0);
    state.frame.bitsPerPixel = format.bitsPerPixel;
    state.frame.bitOrder = format.bitOrder;
    state.frame.zeroIsDark = format.zeroIsDark;
    state.frame.darkReference = 0x000000;
    state.frame.lightReference = 0xFFFFFF;
    SetUpPalette(state);
    SelectPixelFormat(state);
    return image;
}

// What a trace lists, worked out plainly from the picture: the pixels the trace examines, in
// order, with the point recorded for each, the common rule of run starts, the closing length
// and point, and the first capacity - 5 run starts of a line that has more. Empty: nothing.
struct ModelTrace {
    std::vector<int32_t> list;
    std::vector<TracePoint> points;
};

inline ModelTrace ModelLine(const Picture& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            int32_t capacity) {
    std::vector<bool> colours;
    std::vector<TracePoint> where;
    auto examine = [&](int32_t x, int32_t y, TracePoint recorded) {
        colours.push_back(picture.At(x, y));
        where.push_back(recorded);
    };
    int32_t length;
    if (x0 != x1 && y0 != y1) {
        int32_t dx = x1 - x0, dy = y1 - y0;
        int32_t ux = dx < 0 ? -1 : 1, uy = dy < 0 ? -1 : 1;
        bool xMajor = std::abs(dx) >= std::abs(dy);
        int32_t major = xMajor ? std::abs(dx) : std::abs(dy);
        int32_t minor = xMajor ? std::abs(dy) : std::abs(dx);
        int32_t error = 2 * minor - major;
        int32_t x = x0, y = y0;
        for (int32_t i = 0; i < major; ++i) {
            examine(x, y, TracePoint{x, y});
            if (error < 0) {
                (xMajor ? x : y) += xMajor ? ux : uy;
                error += 2 * minor;
            } else {
                x += ux;
                y += uy;
                error += 2 * minor - 2 * major;
            }
        }
        length = major;
    } else if (!picture.Inside(x0, y0) || (x0 == x1 && y0 == y1)) {
        return ModelTrace{};
    } else if (y0 == y1 && x1 > x0) {
        for (int32_t x = x0; x < std::min(x1, picture.width); ++x)
            examine(x, y0, {x, y0});
        length = x1 - x0;
    } else if (y0 == y1) {
        for (int32_t x = x0 - 1; x >= std::max(x1, 0); --x)
            examine(x, y0, {x + 1, y0});
        length = x0 - x1;
    } else if (y1 > y0) {
        for (int32_t y = y0; y < std::min(y1, picture.height); ++y)
            examine(x0, y, {x0, y});
        length = y1 - y0;
    } else {
        for (int32_t y = y0; y > std::max(y1, 0); --y)
            examine(x0, y, {x0, y});
        length = y0 - y1;
    }
    if (capacity < 5) return ModelTrace{};
    ModelTrace model{{0}, {TracePoint{x0, y0}}};
    bool current = false;
    for (size_t i = 0; i < colours.size(); ++i) {
        if (colours[i] == current) continue;
        if (static_cast<int32_t>(model.list.size()) > capacity - 5) break;
        model.list.push_back(static_cast<int32_t>(i));
        model.points.push_back(where[i]);
        current = colours[i];
    }
    for (int32_t c = 0; c < 4; ++c) {
        model.list.push_back(length);
        model.points.push_back(TracePoint{x1, y1});
    }
    return model;
}

}  // namespace tracetest
