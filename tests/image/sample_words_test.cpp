// The vector forms of the byte classes: every form this build and processor have gives, on
// random rows and class tables of every kind (one dark range from 0 or to 255, a range inside,
// a range of the low nibbles, a range round 255 to 0, none, every byte, any table), the bits
// and transition lists the class table gives byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "image/row_scanners.h"
#include "image/sample_words.h"
#include "image/transition_list.h"

namespace {

const SampleForm kForms[] = {SampleForm::kSse2, SampleForm::kAvx2, SampleForm::kSimd128};

const char* FormName(SampleForm form) {
    switch (form) {
        case SampleForm::kSse2:
            return "SSE2";
        case SampleForm::kAvx2:
            return "AVX2";
        case SampleForm::kSimd128:
            return "SIMD128";
        default:
            return "none";
    }
}

struct Table {
    const char* kind;
    std::vector<uint8_t> dark;  // 256 entries
    ByteRule rule;              // the rule PrepareByteClasses must find
};

// Tables of each kind, with the rule each must be given.
std::vector<Table> Tables(std::mt19937* random) {
    std::vector<Table> tables;
    auto range = [](int32_t low, int32_t high, uint8_t mask) {
        std::vector<uint8_t> dark(256);
        for (int32_t v = 0; v < 256; ++v) {
            const int32_t m = v & mask;
            dark[v] = low <= high ? (m >= low && m <= high) : (m >= low || m <= high);
        }
        return dark;
    };
    tables.push_back({"at most 127", range(0, 127, 0xFF), ByteRule::kAtMost});
    tables.push_back({"at most 0", range(0, 0, 0xFF), ByteRule::kAtMost});
    tables.push_back({"every byte", range(0, 255, 0xFF), ByteRule::kAtMost});
    tables.push_back({"at least 128", range(128, 255, 0xFF), ByteRule::kAtLeast});
    tables.push_back({"at least 255", range(255, 255, 0xFF), ByteRule::kAtLeast});
    tables.push_back({"40 to 200", range(40, 200, 0xFF), ByteRule::kRange});
    tables.push_back({"250 round to 5", range(250, 5, 0xFF), ByteRule::kRange});
    tables.push_back({"low nibble 3 to 9", range(3, 9, 0x0F), ByteRule::kRange});
    tables.push_back({"low nibble 14 round to 1", range(14, 1, 0x0F), ByteRule::kRange});
    tables.push_back({"high nibble 2 to 5", range(32, 95, 0xFF), ByteRule::kRange});
    tables.push_back({"none", std::vector<uint8_t>(256, 0), ByteRule::kLookup});
    std::vector<uint8_t> two = range(10, 20, 0xFF);
    for (int32_t v = 100; v < 110; ++v)
        two[v] = 1;
    tables.push_back({"two ranges", two, ByteRule::kLookup});
    for (int32_t k = 0; k < 3; ++k) {
        std::vector<uint8_t> any(256);
        for (uint8_t& d : any)
            d = (*random)() % 2;
        tables.push_back({"random", any, ByteRule::kLookup});
    }
    return tables;
}

// A row of random bytes, mostly in runs of one value.
std::vector<uint8_t> RandomRow(int32_t bytes, std::mt19937* random) {
    std::vector<uint8_t> row(static_cast<size_t>(bytes));
    for (int32_t i = 0; i < bytes;) {
        const uint8_t value = static_cast<uint8_t>((*random)());
        const int32_t run = 1 + static_cast<int32_t>((*random)() % 12);
        for (int32_t k = 0; k < run && i < bytes; ++k, ++i)
            row[static_cast<size_t>(i)] =
                (*random)() % 8 == 0 ? static_cast<uint8_t>((*random)()) : value;
    }
    return row;
}

TEST(SampleWords, TablesGetTheirRules) {
    std::mt19937 random(7);
    for (const Table& t : Tables(&random)) {
        ByteClasses classes;
        PrepareByteClasses(t.dark.data(), &classes);
        EXPECT_EQ(static_cast<int>(classes.rule), static_cast<int>(t.rule)) << t.kind;
        for (int32_t v = 0; v < 256; ++v)
            EXPECT_EQ((classes.darkBits[v >> 3] >> (v & 7)) & 1, t.dark[v]) << t.kind << " " << v;
    }
}

// Each form's words against the table read byte by byte: the changed words in order, their
// changed bits, the words kept for the next row; rows read in place, so a byte past a word would
// be read past the buffer (the address sanitizer sees it).
TEST(SampleWords, ChangedWordsEqualTheTableByteByByte) {
    std::mt19937 random(20260311);
    int32_t compared = 0;
    for (SampleForm form : kForms) {
        if (!SampleFormAvailable(form)) continue;
        for (const Table& t : Tables(&random)) {
            ByteClasses classes;
            PrepareByteClasses(t.dark.data(), &classes);
            if (!SampleFormTakes(form, classes)) {
                // Only SSE2 leaves tables without a range to the bytes one by one.
                EXPECT_EQ(form, SampleForm::kSse2) << t.kind;
                EXPECT_EQ(classes.rule, ByteRule::kLookup) << t.kind;
                continue;
            }
            for (int32_t trial = 0; trial < 20; ++trial) {
                SCOPED_TRACE(testing::Message()
                             << FormName(form) << ", " << t.kind << ", trial " << trial);
                const int32_t step = 1 + static_cast<int32_t>(random() % 80);
                const int32_t columns = 1 + static_cast<int32_t>(random() % 60);
                const int32_t first = static_cast<int32_t>(random() % 50);
                const int32_t span = first + (columns - 1) * step + 1;
                // Words over 64 bytes from a sampled byte, the last one short, as the pre-pass
                // lays them out.
                std::vector<ScanState::PrepassWord> words;
                for (int32_t c = 0; c < columns; ++c) {
                    const int32_t byte = first + c * step;
                    if (words.empty() || byte >= words.back().byte + 64) {
                        const int32_t left = span - byte;
                        words.push_back({byte, left < 64 ? left : 64, c, 0});
                    }
                    words.back().mask |= uint64_t{1} << (byte - words.back().byte);
                }
                const int32_t count = static_cast<int32_t>(words.size());
                std::vector<uint64_t> previous(words.size(), 0), expected(words.size(), 0);
                for (int32_t y = 0; y < 6; ++y) {
                    // A row of exactly the span: nothing past the last sampled byte exists.
                    std::vector<uint8_t> row = RandomRow(span, &random);
                    if (y == 3) row.assign(row.size(), row[0]);  // rows of one value too
                    std::vector<int32_t> changedWords(words.size(), -1);
                    std::vector<uint64_t> changedBits(words.size(), 0);
                    const int32_t n = ChangedSampleWords(form, row.data(), words.data(), count,
                                                         classes, previous.data(),
                                                         changedWords.data(), changedBits.data());
                    std::vector<int32_t> wantWords;
                    std::vector<uint64_t> wantBits;
                    for (int32_t w = 0; w < count; ++w) {
                        uint64_t bits = 0;
                        for (int32_t j = 0; j < words[w].bytes; ++j)
                            if ((words[w].mask >> j) & 1)
                                bits |=
                                    uint64_t{t.dark[row[static_cast<size_t>(words[w].byte + j)]]}
                                    << j;
                        if (bits != expected[w]) {
                            wantWords.push_back(w);
                            wantBits.push_back(bits ^ expected[w]);
                            expected[w] = bits;
                        }
                    }
                    ASSERT_EQ(n, static_cast<int32_t>(wantWords.size())) << "row " << y;
                    for (int32_t k = 0; k < n; ++k) {
                        EXPECT_EQ(changedWords[k], wantWords[k]) << "row " << y;
                        EXPECT_EQ(changedBits[k], wantBits[k]) << "row " << y;
                    }
                    EXPECT_EQ(previous, expected) << "row " << y;
                    ++compared;
                }
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no vector form in this build or on this processor";
}

// Each form's row scan against the 8-bit row scanner's rule, at every capacity from none to
// more than the row needs and rows of 0 to 300 bytes.
TEST(SampleWords, RowScansEqualTheTableByteByByte) {
    std::mt19937 random(20260312);
    int32_t compared = 0;
    for (SampleForm form : kForms) {
        if (!SampleFormAvailable(form)) continue;
        for (const Table& t : Tables(&random)) {
            ByteClasses classes;
            PrepareByteClasses(t.dark.data(), &classes);
            if (!SampleFormTakes(form, classes)) continue;
            for (int32_t trial = 0; trial < 40; ++trial) {
                const int32_t count = static_cast<int32_t>(random() % 301);
                const int32_t capacity =
                    trial % 4 == 0 ? static_cast<int32_t>(random() % 40) : count + 5;
                SCOPED_TRACE(testing::Message() << FormName(form) << ", " << t.kind << ", " << count
                                                << " bytes, capacity " << capacity);
                const std::vector<uint8_t> row = RandomRow(count, &random);
                std::vector<int32_t> want(static_cast<size_t>(capacity) + 8, -7),
                    got(static_cast<size_t>(capacity) + 8, -7);
                const int32_t n =
                    transitions::ScanPixels(want.data(), capacity, count, [&](int32_t i) {
                        return static_cast<int32_t>(t.dark[row[static_cast<size_t>(i)]]);
                    });
                const int32_t m =
                    ScanByteRow(form, classes, row.data(), got.data(), capacity, count);
                ASSERT_EQ(m, n);
                EXPECT_EQ(got, want);  // the same entries, and nothing written past them
                ++compared;
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no vector form in this build or on this processor";
}

}  // namespace
