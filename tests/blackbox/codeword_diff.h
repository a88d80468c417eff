// Where the codewords sampled from a symbol differ from its true ones, laid out as the sampled
// rows and data modules they came from: scattered marks point at module decisions, whole rows
// or columns at the row pitches or the sampled lines, everything at the location or version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace blackbox {

struct CodewordDifference {
    int32_t codewords = 0;              // codewords of the version
    int32_t differing = 0;              // codewords that differ
    int32_t modules = 0;                // data modules that differ
    int32_t tailBytes = 0;              // bytes past the codewords that are not 0
    std::vector<std::string> rows;      // per sampled row, per data module: '.' equal, 'X' differs
    std::vector<int32_t> rowCounts;     // differing modules per sampled row
    std::vector<int32_t> columnCounts;  // differing modules per data module column
};

// Compares `buffer` (bufferSize bytes, the codeword buffer after sampling) with `expected`,
// the version's codewords in buffer order.
CodewordDifference CompareCodewords(int32_t versionIndex, const uint8_t* buffer, int32_t bufferSize,
                                    const std::vector<uint8_t>& expected);

// A readable account: the counts, the rows and columns that differ, and the grid.
std::string DescribeCodewordDifference(const CodewordDifference& difference);

}  // namespace blackbox
