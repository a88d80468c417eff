// The module matrices the rendering fuzz targets draw: one committed matrix of each version,
// read from fuzz/matrices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace fuzzmatrices {

// One of each version, A to H.
inline const char* const kMatrixFiles[] = {
    "s001_A_text.pbm",  "s014_B_text.pbm",  "s027_C_upper.pbm", "s040_D_upper.pbm",
    "s051_E_upper.pbm", "s063_F_upper.pbm", "s075_G_upper.pbm", "s087_H_upper.pbm"};
inline constexpr size_t kMatrixCount = sizeof kMatrixFiles / sizeof kMatrixFiles[0];

struct Matrix {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> dark;  // one byte per module, 1 dark
};

// Reads a binary PBM (P4): rows of whole bytes, most significant bit first, 1 dark.
inline Matrix LoadMatrix(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream header(contents);
    std::string magic;
    Matrix matrix;
    header >> magic >> matrix.width >> matrix.height;
    if (magic != "P4" || matrix.width <= 0 || matrix.height <= 0) fuzzsupport::Fail(path.c_str());
    size_t start = static_cast<size_t>(header.tellg()) + 1;  // one whitespace byte
    size_t rowBytes = (static_cast<size_t>(matrix.width) + 7) / 8;
    if (contents.size() < start + rowBytes * static_cast<size_t>(matrix.height)) {
        fuzzsupport::Fail(path.c_str());
    }
    matrix.dark.resize(static_cast<size_t>(matrix.width) * static_cast<size_t>(matrix.height));
    for (int32_t y = 0; y < matrix.height; ++y) {
        for (int32_t x = 0; x < matrix.width; ++x) {
            auto byte = static_cast<uint8_t>(
                contents[start + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8]);
            matrix.dark[static_cast<size_t>(y) * static_cast<size_t>(matrix.width) +
                        static_cast<size_t>(x)] = (byte >> (7 - x % 8)) & 1;
        }
    }
    return matrix;
}

}  // namespace fuzzmatrices
