/*
 * Lays the XOR of two codeword buffers out as a grid of modules, so a byte error shows where in
 * the symbol it arose. CompareCodewords builds the counts and the marked grid from the version's
 * layout; DescribeCodewordDifference only formats that result and needs no version itself.
 */
#include "blackbox/codeword_diff.h"

#include <sstream>

#include "symbol/version_table.h"

namespace blackbox {

CodewordDifference CompareCodewords(int32_t versionIndex, const uint8_t* buffer, int32_t bufferSize,
                                    const std::vector<uint8_t>& expected) {
    CodewordDifference d;
    // An index outside 3..10 yields the empty difference, described as 0 of 0 codewords; the check
    // has to precede the table lookup.
    if (versionIndex < 3 || versionIndex > 10) return d;
    const VersionInfo& v = VersionTable[versionIndex];
    const int32_t perRow = 4 * v.codewordsPerRowPair;
    d.codewords = v.codewordsPerRowPair * v.dataRows / 2;
    // Bytes past the end of either buffer read as 0, so a short buffer differs only where the
    // other has set bits.
    auto byteAt = [&](const uint8_t* bytes, int32_t size, int32_t i) -> uint8_t {
        return i < size ? bytes[i] : 0;
    };
    const int32_t expectedSize = static_cast<int32_t>(expected.size());
    for (int32_t c = 0; c < d.codewords; ++c) {
        d.differing += byteAt(buffer, bufferSize, c) != byteAt(expected.data(), expectedSize, c);
    }
    for (int32_t i = d.codewords; i < bufferSize; ++i)
        d.tailBytes += buffer[i] != 0;
    d.columnCounts.assign(perRow, 0);
    for (int32_t row = 0; row < v.dataRows; ++row) {
        std::string marks(perRow, '.');
        int32_t count = 0;
        for (int32_t m = 0; m < perRow; ++m) {
            // A codeword covers four modules across and two rows down, its high four bits in the
            // even row. With 4 codewords per row pair, row 3 and m 6 give c = 4 * 1 + 1 = 5 and
            // bit = 3 - 2 = 1.
            int32_t c = v.codewordsPerRowPair * (row / 2) + m / 4;
            int32_t bit = (row % 2 == 0 ? 7 : 3) - m % 4;
            uint8_t x = byteAt(buffer, bufferSize, c) ^ byteAt(expected.data(), expectedSize, c);
            if ((x >> bit) & 1) {
                marks[m] = 'X';
                ++count;
                ++d.columnCounts[m];
            }
        }
        d.modules += count;
        d.rows.push_back(marks);
        d.rowCounts.push_back(count);
    }
    return d;
}

namespace {

// A labelled line of the places whose count reaches `least`, with their counts unless
// `placesOnly`.
void ListCounts(std::ostringstream& out, const char* label, const std::vector<int32_t>& counts,
                int32_t least, bool placesOnly) {
    out << label;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] < least) continue;
        out << " " << i;
        if (!placesOnly) out << ":" << counts[i];
    }
    out << "\n";
}

}  // namespace

std::string DescribeCodewordDifference(const CodewordDifference& d) {
    std::ostringstream out;
    out << d.differing << " of " << d.codewords << " codewords differ, " << d.modules
        << " data modules";
    if (d.tailBytes > 0) out << "; " << d.tailBytes << " bytes past the codewords are set";
    out << "\n";
    // Past this return there is at least one row and one column, so the "whole" thresholds below
    // cannot be 0.
    if (d.modules == 0) return out.str();
    const int32_t rows = static_cast<int32_t>(d.rows.size());
    const int32_t columns = static_cast<int32_t>(d.columnCounts.size());
    ListCounts(out, "rows with differences (row: modules):", d.rowCounts, 1, false);
    ListCounts(out, "whole rows:", d.rowCounts, columns, true);
    ListCounts(out, "data columns with differences (column: modules):", d.columnCounts, 1, false);
    ListCounts(out, "whole columns:", d.columnCounts, rows, true);
    for (int32_t r = 0; r < rows; ++r) {
        out << (r < 10 ? "  " : r < 100 ? " " : "") << r << " " << d.rows[r] << "\n";
    }
    return out.str();
}
}  // namespace blackbox
