// Test images for the finder analysis: a symbol's module matrix (plain PBM, 1 = dark) drawn
// into an 8-bit image in memory at a given module size, quiet zone and rotation, with the
// pixel reader of the ReaderState installed over it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/palette.h"
#include "image/pixel_format.h"
#include "state/reader_state.h"

namespace finderimage {

struct Matrix {
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<uint8_t> dark;  // rows * columns, row 0 at the top
    bool At(int32_t row, int32_t column) const { return dark[row * columns + column] != 0; }
};

inline Matrix LoadMatrix(const std::string& name) {
    Matrix matrix;
    std::ifstream in(std::string(CODEONE_TEST_DATA_DIR) + "/" + name);
    std::string magic;
    in >> magic >> matrix.columns >> matrix.rows;
    EXPECT_EQ(magic, "P1") << name;
    for (int32_t i = 0; i < matrix.columns * matrix.rows; ++i) {
        int value = 0;
        in >> value;
        matrix.dark.push_back(static_cast<uint8_t>(value));
    }
    EXPECT_TRUE(in) << "short matrix " << name;
    return matrix;
}

// Where module (row, column) of the upright matrix lands after turning the symbol clockwise
// by `quarterTurns` quarter turns: its module position in the turned picture.
struct ModulePlace {
    int32_t x;
    int32_t y;
};
inline ModulePlace TurnModule(const Matrix& m, int32_t row, int32_t column, int32_t quarterTurns) {
    switch (quarterTurns & 3) {
        case 1:
            return {m.rows - 1 - row, column};
        case 2:
            return {m.columns - 1 - column, m.rows - 1 - row};
        case 3:
            return {row, m.columns - 1 - column};
        default:
            return {column, row};
    }
}

struct Picture {
    std::vector<uint8_t> pixels;  // 8 bits a pixel: 0 dark, 255 light
    std::unique_ptr<ReaderState> state;
    int32_t module = 0;
    int32_t quiet = 0;  // pixels of light margin on every side
};

// Draws `matrix` with `module` pixels a module, `quietModules` of margin and the turn, and sets
// up a ReaderState over the picture (8 bits, black dark, white light).
inline Picture Draw(const Matrix& matrix, int32_t module, int32_t quietModules,
                    int32_t quarterTurns) {
    Picture picture;
    picture.module = module;
    picture.quiet = quietModules * module;
    bool across = (quarterTurns & 1) != 0;
    int32_t columns = across ? matrix.rows : matrix.columns;
    int32_t rows = across ? matrix.columns : matrix.rows;
    int32_t width = columns * module + 2 * picture.quiet;
    int32_t height = rows * module + 2 * picture.quiet;
    int32_t stride = (width + 3) / 4 * 4;
    picture.pixels.assign(static_cast<size_t>(stride) * height, 255);
    for (int32_t r = 0; r < matrix.rows; ++r)
        for (int32_t c = 0; c < matrix.columns; ++c) {
            if (!matrix.At(r, c)) continue;
            ModulePlace place = TurnModule(matrix, r, c, quarterTurns);
            for (int32_t y = 0; y < module; ++y)
                for (int32_t x = 0; x < module; ++x)
                    picture
                        .pixels[static_cast<size_t>(picture.quiet + place.y * module + y) * stride +
                                picture.quiet + place.x * module + x] = 0;
        }
    picture.state = std::make_unique<ReaderState>();
    ReaderState& s = *picture.state;
    s = ReaderState{};
    s.frame.bitsPerPixel = 8;
    s.frame.darkReference = 0;
    s.frame.lightReference = 0xFFFFFFu;
    SetUpPalette(s);
    s.frame.imageWidth = width;
    s.frame.imageHeight = height;
    s.frame.imageStride = stride;
    s.frame.imageBits = picture.pixels.data();
    SelectPixelFormat(s);
    return picture;
}

}  // namespace finderimage

namespace finderimage {

// A light picture of width x height with a ReaderState over it.
inline Picture Blank(int32_t width, int32_t height) {
    Matrix empty;
    empty.columns = width;
    empty.rows = height;
    empty.dark.assign(static_cast<size_t>(width) * height, 0);
    return Draw(empty, 1, 0, 0);
}

// Paints the half-open rectangle x0 <= x < x1, y0 <= y < y1 dark.
inline void FillDark(Picture& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t stride = picture.state->frame.imageStride;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            picture.pixels[static_cast<size_t>(y) * stride + x] = 0;
}

}  // namespace finderimage
