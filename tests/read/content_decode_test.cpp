// What the codewords say beside the data bytes: Structured Append, the ECI protocol and GS1, as
// zint 2.11.1 writes them (the codewords below are its symbols' data codewords, the pads after
// them left out), and how the data read then.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "read/decode.h"
#include "state/reader_state.h"
#include "symbol/version_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ContentCase {
    const char* given;  // what zint was given
    int32_t versionIndex;
    Bytes codewords;  // data codewords up to the pads
    std::string data;
    int32_t header;
    int32_t index, count;
    uint32_t flags;
};

void PrintTo(const ContentCase& c, std::ostream* os) {
    *os << c.given;
}

constexpr uint32_t kEci = kContentEci, kGs1 = kContentGs1;
constexpr int32_t A = 3, B = 4, C = 5;

const ContentCase kCases[] = {
    // Structured Append with ECI: the flag 129 and its backslash lie around the header.
    {"--structapp=1,3 --eci=26 Grüße",
     B,
     {129, 233, 2, 93, 93, 130, 130, 156, 231, 7, 71, 114, 195, 188, 195, 159, 101},
     "\\000026Gr\xC3\xBC\xC3\x9F"
     "e",
     769,
     1,
     3,
     kEci},
    {"--structapp=1,16 --eci=26 Grüße",
     B,
     {129, 93, 233, 1, 16, 93, 130, 130, 156, 231, 7, 71, 114, 195, 188, 195, 159, 101},
     "\\000026Gr\xC3\xBC\xC3\x9F"
     "e",
     4097,
     1,
     16,
     kEci},
    // Later parts carry no flag: their data begin with the designator.
    {"--structapp=2,3 --eci=3 Gruse",
     B,
     {17, 233, 93, 130, 130, 133, 72, 115, 118, 116, 102},
     "\\000003Gruse",
     770,
     2,
     3,
     kEci},
    {"--structapp=128,128 --eci=899 AB",
     A,
     {128, 128, 233, 93, 130, 138, 229, 66, 67},
     "\\000899AB",
     32896,
     128,
     128,
     kEci},
    // Part 9 of 10 begins with 129 too (x = 129), with ECI or without.
    {"--structapp=9,10 AB", A, {129, 233, 66, 67}, "AB", 2569, 9, 10, 0},
    {"--structapp=9,10 --eci=3 AB",
     A,
     {129, 233, 93, 130, 130, 133, 66, 67},
     "\\000003AB",
     2569,
     9,
     10,
     kEci},
    {"--structapp=2,16 (no ECI)", A, {2, 16, 233, 66, 67}, "AB", 4098, 2, 16, 0},
    // ECI without Structured Append: the flag's backslash is no byte of the data.
    {"--eci=26 Grüße",
     B,
     {129, 93, 93, 130, 130, 156, 231, 7, 71, 114, 195, 188, 195, 159, 101},
     "\\000026Gr\xC3\xBC\xC3\x9F"
     "e",
     0,
     0,
     0,
     kEci},
    {"--eci=3 A\\B",
     A,
     {129, 93, 93, 130, 130, 133, 66, 93, 93, 67},
     "\\000003A\\\\B",
     0,
     0,
     0,
     kEci},
    {"--eci=999999 A", A, {129, 93, 93, 229, 229, 229, 66}, "\\999999A", 0, 0, 0, kEci},
    {"Ab --seg1=26,Cd",
     A,
     {129, 93, 66, 99, 93, 130, 130, 156, 68, 101},
     "Ab\\000026Cd",
     0,
     0,
     0,
     kEci},
    // Without the flag a designator is text, except at the start of a later part.
    {"\\000026x", A, {93, 130, 130, 156, 121}, "\\000026x", 0, 0, 0, 0},
    {"--structapp=2,3 \\000026x",
     A,
     {17, 233, 93, 130, 130, 156, 121},
     "\\000026x",
     770,
     2,
     3,
     kEci},
    // A leading pad without the backslash stays a pad.
    {"129 A B (no encoder's)", A, {129, 66, 67}, "AB", 0, 0, 0, 0},
    // GS1: FNC1 in first position, 232 or with the Decimal latch (236); later FNC1 (232, 236,
    // C40 shift 2 value 27) are separators.
    {"--gs1 [10]ABC", A, {232, 140, 66, 67, 68}, "10ABC", 0, 0, 0, kGs1},
    {"--gs1 [01]09501101530003[10]AB12[21]XYZ",
     B,
     {236, 2, 251, 113, 188, 154, 0, 83, 127, 253, 66, 67, 142, 232, 151, 89, 90, 91},
     "0109501101530003"
     "10AB12\x1D"
     "21XYZ",
     0,
     0,
     0,
     kGs1},
    {"--gs1 [10]ABCDEFGHIJKL[21]KLMNOPQRSTU",
     C,
     {232, 140, 230, 89, 233, 109, 36,  128, 95,  147, 154,
      10,  127, 35,  26, 166, 213, 186, 16,  205, 75,  255},
     "10ABCDEFGHIJKL\x1D"
     "21KLMNOPQRSTU",
     0,
     0,
     0,
     kGs1},
    {"--gs1 [01]09501101530003[10]123456789012[21]123456",
     C,
     {236, 2,   251, 113, 188, 154, 0,  83,  113, 241, 201,
      197, 128, 223, 253, 236, 53,  14, 191, 217, 55},
     "0109501101530003"
     "10123456789012\x1D"
     "21123456",
     0,
     0,
     0,
     kGs1},
    // BWIPP, parsefnc "^FNC1^FNC1123456789012".
    {"bwipp ^FNC1^FNC1123456789012",
     A,
     {232, 236, 31, 28, 156, 88, 13, 253},
     "\x1D"
     "123456789012",
     0,
     0,
     0,
     kGs1},
};

class ContentDecode : public testing::TestWithParam<ContentCase> {};

TEST_P(ContentDecode, ReadsWhatTheEncoderWasGiven) {
    const ContentCase& c = GetParam();
    auto state = std::make_unique<ReaderState>();
    Bytes codewords = c.codewords;
    codewords.resize(static_cast<size_t>(VersionTable[c.versionIndex].dataCodewords), 129);
    Bytes out(kDataBufferSize);
    int32_t length = -1;
    ASSERT_EQ(DecodeCodewords(state->read, out.data(), codewords.data(), kDataBufferSize,
                              static_cast<int32_t>(codewords.size()), &length),
              Outcome::kOk);
    EXPECT_EQ(std::string(out.begin(), out.begin() + length), c.data);
    const SymbolContent& content = state->read.content;
    EXPECT_EQ(content.headerValue, c.header);
    EXPECT_EQ(content.sequenceIndex, c.index);
    EXPECT_EQ(content.sequenceCount, c.count);
    EXPECT_EQ(content.flags, c.flags);
}

INSTANTIATE_TEST_SUITE_P(Zint, ContentDecode, testing::ValuesIn(kCases));

// A later decode starts afresh: nothing of an ECI or GS1 symbol stays.
TEST(ContentDecodeState, EachDecodeSetsItsOwnContent) {
    auto state = std::make_unique<ReaderState>();
    Bytes out(kDataBufferSize);
    int32_t length = 0;
    const Bytes eci = {129, 233, 2, 93, 93, 130, 130, 156, 66, 129};
    ASSERT_EQ(DecodeCodewords(state->read, out.data(), eci.data(), kDataBufferSize, 10, &length),
              Outcome::kOk);
    ASSERT_EQ(state->read.content.flags, kContentEci);
    const Bytes plain = {66, 67, 129, 129, 129, 129, 129, 129, 129, 129};
    ASSERT_EQ(DecodeCodewords(state->read, out.data(), plain.data(), kDataBufferSize, 10, &length),
              Outcome::kOk);
    EXPECT_EQ(state->read.content.flags, 0u);
    EXPECT_EQ(state->read.content.headerValue, 0);
    EXPECT_EQ(state->read.content.sequenceIndex, 0);
    EXPECT_EQ(state->read.content.sequenceCount, 0);
    EXPECT_EQ(std::string(out.begin(), out.begin() + length), "AB");
}

// Outside GS1 the codewords read as before: shift 2 value 27 is the byte 232, 236 a latch alone.
TEST(ContentDecodeState, Fnc1OutsideGs1ReadsAsBefore) {
    auto state = std::make_unique<ReaderState>();
    Bytes out(kDataBufferSize);
    int32_t length = 0;
    const Bytes c40 = {66, 230, 10, 124, 255, 236, 0, 126, 143, 255};
    ASSERT_EQ(DecodeCodewords(state->read, out.data(), c40.data(), kDataBufferSize,
                              static_cast<int32_t>(c40.size()), &length),
              Outcome::kOk);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length),
              (Bytes{'A', 232, ' ', '0', '0', '0', '9', '9', '9'}));
    EXPECT_EQ(state->read.content.flags, 0u);
}

}  // namespace
