// Data decoding: codewords in; bytes, header value and status out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/outcomes.h"
#include "read/decode.h"
#include "state/reader_state.h"
#include "symbol/version_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Short names that keep each table row on one line. kInvalid covers more than malformed codewords:
// the rows whose output does not fit the capacity expect the same status.
constexpr Outcome kValid = Outcome::kOk;
constexpr Outcome kInvalid = Outcome::kEncodationError;

// One row of the table that EdgeCases runs. On a kInvalid row only the status, the zero length and
// the untouched guard are checked, so its data and header fields are placeholders.
struct DecodeCase {
    const char* what;
    // Passed whole to the decoder: the size of this vector is the codeword count, so a row without
    // trailing pads behaves like a symbol whose data codewords end right there.
    Bytes codewords;
    Bytes data;  // expected bytes on success
    // 0 when the codewords hold no header, 1 for a leading 233. With a, b, 233 the value is b *
    // 256 + a: 5, 6 give 6 * 256 + 5 = 1541. The x, 233 rows fit ((x - 1) % 15 + 2) * 256 + (x -
    // 1) / 15 + 1: x = 31 gives 2 * 256 + 3 = 515, and x = 66 gives 7 * 256 + 5.
    int32_t header;
    Outcome status;
    // Output bytes the decoder may write. It stands last so that rows can leave it out; the
    // capacity rows set it to just enough or just too little.
    int32_t capacity = kDataBufferSize;
};

// Takes the length from strlen, so the text ends at its first zero byte. Expected data that
// contains a zero has to be given as a byte list, as allBytes and longRunData are.
Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

// Builds the rows for EdgeCases. In the C40, Text and EDI rows two codewords form one pair, first
// * 256 + second = 1600 a + 40 b + c + 1, with a, b and c the three values. So 89, 233 is 23017,
// values 14, 15, 16, "ABC"; and 129, 129 is 33153, values 20, 28, 32, "GOS", which is how pads
// read when no unlatch comes before them.
std::vector<DecodeCase> Cases() {
    Bytes allAscii, allBytes;
    // In ASCII a codeword c stands for the byte c - 1, so 1 to 128 cover the bytes 0 to 127.
    // Codeword 0 stands for nothing and has its own error row.
    for (int32_t c = 1; c <= 128; ++c) {
        allAscii.push_back(static_cast<uint8_t>(c));
        allBytes.push_back(static_cast<uint8_t>(c - 1));
    }
    // After the latch 231, a first length codeword of 250 needs a second one: 250 * (250 - 249) +
    // 0 = 250 bytes. Shorter runs such as 231, 3 carry the length in one codeword.
    Bytes longRun = {231, 250, 0};  // 250 * (250 - 249) + 0 bytes
    // Multiples of 7 modulo 256 do not repeat within 250 steps, so a byte that is lost or moved
    // shows up. The run also holds values that mean something in ASCII, such as 129 at i = 55 (385
    // - 256), which must come out as plain data.
    for (int32_t i = 0; i < 250; ++i)
        longRun.push_back(static_cast<uint8_t>(i * 7));
    // Skips the latch and the two length codewords; the rest is expected back unchanged.
    Bytes longRunData(longRun.begin() + 3, longRun.end());
    // Codeword 130 is the digit pair "00", so every codeword writes two bytes. The row with
    // capacity 2958 reuses these codewords and is one pair short of room.
    Bytes fullH(VersionTable[10].dataCodewords, 130);  // 2960 digits
    Bytes fullHDigits(2960, '0');

    // Decimal rows pack ten-bit groups, each holding its number plus one. In 236, 0, 64, 47, 129
    // after five letters, the bits give 1 and 2, so "000" and "001"; 1111 is left, and the 129 is
    // the tenth codeword, where version A's data ends, so it is a pad. In 236, 0, 64, 32, 129 the
    // 129 is not at such a place, so its bits join the queue: 0000100000 is 32, giving "031". A
    // row moved by one codeword can therefore change its meaning.
    return {
        // ASCII, pads and digit pairs.
        {"ascii 1..128", allAscii, allBytes, 0, kValid},
        {"pads anywhere", {129, 66, 129, 67, 129, 129}, Text("AB"), 0, kValid},
        {"digit pair 00", {130}, Text("00"), 0, kValid},
        {"digit pair 99", {229}, Text("99"), 0, kValid},
        {"233 and 234 write nothing", {66, 67, 68, 233, 234, 69}, Text("ABCD"), 0, kValid},
        {"group separator", {66, 232}, {65, 29}, 0, kValid},
        // Upper shift.
        {"single shift", {235, 66}, {193}, 0, kValid},
        {"lock", {235, 235, 66, 67}, {193, 194}, 0, kValid},
        {"single shift on a digit pair", {235, 130}, {176, 48}, 0, kValid},
        {"lock on a digit pair", {235, 235, 130}, {176, 176}, 0, kValid},
        {"third shift exempts one", {235, 235, 235, 66, 67}, {65, 194}, 0, kValid},
        {"fourth shift ends the lock", {235, 235, 235, 235, 66}, {65}, 0, kValid},
        {"group separator uses up the shift", {235, 232, 66}, {29, 65}, 0, kValid},
        {"pad uses up the shift", {235, 129, 66}, {65}, 0, kValid},
        // Header.
        {"header 233", {233, 66}, Text("A"), 1, kValid},
        {"header x, 233", {31, 233, 66}, Text("A"), 515, kValid},
        {"header a, b, 233", {5, 6, 233, 66}, Text("A"), 1541, kValid},
        {"no header past 128", {5, 129, 233, 66}, {4, 65}, 0, kValid},
        {"header alone", {233}, {}, 1, kValid},
        {"c40 latch then 233 is data", {230, 233, 0, 255}, Text("X73"), 0, kValid},
        {"text latch then 233 is data", {239, 233, 0, 255}, Text("x73"), 0, kValid},
        {"decimal latch then 233 is data", {254, 233, 127, 252, 66}, Text("953382A"), 0, kValid},
        {"byte latch then 233 is data", {231, 1, 233}, {233}, 0, kValid},
        {"edi latch then 233 is data", {238, 233, 0, 255}, Text("X73"), 0, kValid},
        {"header after an ascii codeword", {66, 233, 66}, Text("A"), 7 * 256 + 5, kValid},
        // C40 and Text.
        {"c40 letters", {230, 89, 233, 255}, Text("ABC"), 0, kValid},
        {"c40 upper shift value", {230, 10, 255, 255}, {193}, 0, kValid},
        {"c40 shift 2 value 27", {230, 10, 124, 255}, {232, 32}, 0, kValid},
        {"c40 shift 2 value 31", {230, 11, 28, 255}, {129, 32}, 0, kValid},
        {"c40 under a lock", {235, 235, 230, 10, 124, 255}, {104, 160}, 0, kValid},
        {"c40 shift carries to the next pair",
         {230, 89, 179, 6, 188, 255},
         Text("AAa  "),
         0,
         kValid},
        {"c40 latch resets the shift",
         {230, 89, 179, 255, 230, 6, 188, 255},
         Text("AA$ "),
         0,
         kValid},
        {"c40 pads without the unlatch are pairs",
         {230, 89, 233, 129, 129},
         Text("ABCGOS"),
         0,
         kValid},
        {"c40 pair ending in 255 at the end", {230, 89, 233, 51, 255}, Text("ABC48Q"), 0, kValid},
        {"text letters", {239, 89, 233, 255}, Text("abc"), 0, kValid},
        {"text shift 3", {239, 12, 172, 255}, Text("A "), 0, kValid},
        {"text then ascii", {239, 89, 233, 255, 66}, Text("abcA"), 0, kValid},
        // EDI.
        {"edi", {238, 0, 1, 255}, {13, 13, 13}, 0, kValid},
        {"edi is not shifted, the lock stays",
         {235, 235, 238, 0, 1, 255, 66},
         {13, 13, 13, 193},
         0,
         kValid},
        // A last single codeword after pairs is read as ASCII.
        {"c40 last codeword", {230, 89, 233, 66}, Text("ABCA"), 0, kValid},
        {"text last codeword", {239, 89, 233, 66}, Text("abcA"), 0, kValid},
        {"edi last codeword", {238, 0, 1, 66}, {13, 13, 13, 65}, 0, kValid},
        {"c40 last codeword clears a single shift", {230, 19, 7, 66}, {32, 65}, 0, kValid},
        {"edi last codeword keeps the lock",
         {235, 235, 238, 0, 1, 66},
         {13, 13, 13, 193},
         0,
         kValid},
        {"c40 last pad", {230, 89, 233, 129}, Text("ABC"), 0, kValid},
        {"edi pads without the unlatch are pairs",
         {238, 0, 1, 129, 129},
         Text("\r\r\rGOS"),
         0,
         kValid},
        // Away from where a version's data codewords end, a codeword before the unlatch and pads
        // is the first of a pair.
        {"c40 codeword and unlatch before the pads",
         {230, 89, 233, 51, 255, 129},
         Text("ABC48Q"),
         0,
         kValid},
        {"text codeword before the pads", {239, 89, 233, 111, 129, 129}, Text("abcdtk"), 0, kValid},
        {"c40 last codeword 0", {230, 89, 233, 0}, {}, 0, kInvalid},
        // Decimal.
        {"decimal end value 15", {236, 0, 126, 143, 255}, Text("000999"), 0, kValid},
        {"decimal single digit", {236, 0, 64, 32, 15, 244}, Text("0000010023"), 0, kValid},
        {"decimal latch with four bits", {241, 0, 255, 252, 66}, Text("063254A"), 0, kValid},
        {"decimal value 0", {236, 0, 0, 252, 255, 240}, Text("-01014830"), 0, kValid},
        {"decimal value 1001", {236, 250, 64, 255, 192}, Text("100014"), 0, kValid},
        {"decimal bits left at the end", {236, 0}, {}, 0, kValid},
        {"decimal marker right after a group", {236, 0, 127, 66}, Text("000A"), 0, kValid},
        // Pads where version A's data codewords end (10) end a queue that encoders write.
        {"decimal ones before the pads",
         {66, 66, 66, 66, 66, 236, 0, 64, 47, 129},
         Text("AAAAA000001"),
         0,
         kValid},
        {"decimal digit and 01 before the pads",
         {66, 66, 66, 66, 66, 66, 236, 0, 73, 129},
         Text("AAAAAA0001"),
         0,
         kValid},
        {"decimal 1111 and 01 before the pads",
         {66, 66, 66, 66, 66, 66, 66, 236, 0, 125, 129, 129},
         Text("AAAAAAA000"),
         0,
         kValid},
        {"decimal 01 before the pads",
         {66, 66, 66, 66, 66, 66, 66, 66, 241, 5, 129},
         Text("AAAAAAAA064"),
         0,
         kValid},
        {"decimal unknown queue before the pads is no ending",
         {66, 66, 66, 66, 66, 66, 66, 236, 64, 129},
         {},
         0,
         kInvalid},
        // Away from a version's end they are digits, as the last codewords of a full symbol.
        {"decimal pads away from a version's end are digits",
         {236, 0, 64, 32, 129},
         Text("000001031"),
         0,
         kValid},
        {"decimal digit and 01 at the end", {236, 0, 73}, Text("0001"), 0, kValid},
        {"decimal four-bit digit at the end", {236, 0, 64, 19}, Text("0000002"), 0, kValid},
        {"decimal four-bit digit before the pads",
         {66, 66, 66, 66, 66, 236, 0, 64, 19, 129},
         Text("AAAAA0000002"),
         0,
         kValid},
        {"decimal ascii digit at a group boundary",
         {241, 0, 1, 50, 129},
         Text("0630001"),
         0,
         kValid},
        {"decimal ascii pair at a group boundary", {241, 0, 1, 142}, Text("06300012"), 0, kValid},
        {"decimal eight bits before the pads", {236, 66, 129}, {}, 0, kInvalid},
        // Byte.
        {"byte short run", {231, 3, 10, 20, 30}, {10, 20, 30}, 0, kValid},
        {"byte run of the rest", {231, 0, 1, 2, 3}, {1, 2, 3}, 0, kValid},
        {"byte run of the rest takes pads away from a version's end",
         {231, 0, 1, 2, 3, 129, 129},
         {1, 2, 3, 129, 129},
         0,
         kValid},
        {"byte long run", longRun, longRunData, 0, kValid},
        {"byte long length without its second codeword", {231, 250}, {}, 0, kValid},
        {"byte then ascii, never shifted", {235, 235, 231, 1, 66, 66}, {66, 193}, 0, kValid},
        {"byte long run past the codewords", {231, 250, 2, 9, 8}, {}, 0, kInvalid},
        {"byte run past the codewords", {231, 5, 1, 2}, {}, 0, kInvalid},
        // Encodation errors.
        {"ascii 0", {66, 0, 66}, {}, 0, kInvalid},
        {"ascii 237", {237}, {}, 0, kInvalid},
        {"c40 basic value 40", {230, 250, 1, 255}, {}, 0, kInvalid},
        {"c40 shift value 32", {230, 11, 68, 255}, {}, 0, kInvalid},
        {"c40 pair value 0", {230, 0, 0, 255}, {}, 0, kInvalid},
        {"text basic value 40", {239, 250, 1, 255}, {}, 0, kInvalid},
        {"edi value 40", {238, 250, 1, 255}, {}, 0, kInvalid},
        // Capacity.
        {"digit pairs of a whole version H", fullH, fullHDigits, 0, kValid},
        {"more data than the buffer", fullH, {}, 0, kInvalid, 2958},
        {"capacity exactly used", {66, 67}, Text("AB"), 0, kValid, 2},
        {"capacity used with codewords left", {66, 67, 68}, {}, 0, kInvalid, 2},
        {"capacity used with only pads left", {66, 67, 129, 129}, Text("AB"), 0, kValid, 2},
        {"capacity used inside c40 with pads left", {230, 89, 233, 129}, Text("ABC"), 0, kValid, 3},
        {"capacity used with a digit queued", {236, 0, 64, 19, 129}, {}, 0, kInvalid, 6},
        {"digit pair past the capacity", {66, 130}, {}, 0, kInvalid, 2},
        {"decimal group past the capacity", {236, 0, 64}, {}, 0, kInvalid, 2},
        {"c40 pair past the capacity", {230, 89, 233}, {}, 0, kInvalid, 2},
        {"edi pair past the capacity", {238, 0, 1}, {}, 0, kInvalid, 2},
        {"byte run past the capacity", {231, 3, 1, 2, 3}, {}, 0, kInvalid, 2},
        {"byte run of the rest cut at the capacity", {231, 0, 1, 2, 3}, {}, 0, kInvalid, 2},
    };
}

TEST(ReadDecode, EdgeCases) {
    // One state serves all the rows, so anything a row leaves behind in it that changes a later
    // result makes that later row fail.
    auto state = std::make_unique<ReaderState>();
    // The temporary vector lives until the loop ends, so the reference c stays valid for the whole
    // body.
    for (const DecodeCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        // A guard past the capacity shows any write beyond it.
        Bytes out(static_cast<size_t>(c.capacity) + 16, 0xCC);
        // A value no row expects. A row with header 0 passes only if the decoder writes the 0
        // itself.
        state->read.content.headerValue = -5;
        // Starts at -1 so that a failing call has to store the 0 checked below, not merely leave
        // the variable alone.
        int32_t length = -1;
        // The capacity comes before the codeword count. Both are int32_t, so swapping them would
        // compile without complaint.
        Outcome status = DecodeCodewords(state->read, out.data(), c.codewords.data(), c.capacity,
                                         static_cast<int32_t>(c.codewords.size()), &length);
        EXPECT_EQ(status, c.status);
        // Runs before the status decides anything, so refused rows are also held to the capacity:
        // a decoder may not spill over first and report the error afterwards.
        for (size_t i = static_cast<size_t>(c.capacity); i < out.size(); ++i) {
            ASSERT_EQ(out[i], 0xCC) << "written past the capacity at " << i;
        }
        // Branches on the expected status, not the returned one. A refused row makes no promise
        // about the header value or about bytes already written within the capacity.
        if (c.status != kValid) {
            // A failure reports no partial data: 66, 0, 66 decodes one good character before the
            // bad codeword, yet the length must be 0.
            EXPECT_EQ(length, 0);
            continue;
        }
        EXPECT_EQ(state->read.content.headerValue, c.header);
        // Has to be an ASSERT and come first: the next line builds a range from length, which
        // would run outside the buffer if length were negative or too large.
        ASSERT_EQ(length, static_cast<int32_t>(c.data.size()));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.data);
        // The buffer was filled with 0xCC, so zeros here mean that the decoder cleared the unused
        // part up to the capacity itself.
        for (int32_t i = length; i < c.capacity; ++i)
            ASSERT_EQ(out[i], 0) << i;
    }
}

// Data codewords as two encoders wrote them, each ending a mode its own way, then pads up to the
// version's data codewords: every ending reads as the data the encoder was given.
struct EncodedData {
    // The prefix names the encoder that wrote the codewords, or says "both" when the two agree;
    // the rest tells how the mode ends.
    const char* what;
    // Index into VersionTable, where 3 is version A and 10 is version H. It decides how many pads
    // the test appends, and so whether the mode ends at the end of the symbol or ahead of pads.
    int32_t versionIndex;
    // The trailing pads may be left out, since the test appends them. A 129 listed here can be
    // data, as in the rows whose last pair is 129, 129.
    Bytes codewords;
    Bytes data;
};

// Reads two digits per byte, so "f0f1" gives 240, 241. A lone last digit is dropped. Testing
// hex[i] before hex[i + 1] keeps the loop from reading past the terminator.
Bytes Hex(const char* hex) {
    Bytes out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        // strtoul needs a terminated string; without the closing 0 it would read on beyond the two
        // digits.
        const char pair[3] = {hex[i], hex[i + 1], 0};
        out.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
    }
    return out;
}

// Joins the text to itself the given number of times; zero or fewer times gives an empty result.
Bytes Repeated(const char* text, int32_t times) {
    Bytes out;
    for (int32_t i = 0; i < times; ++i) {
        const Bytes one = Text(text);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Pads each row to its version's size, decodes it and compares the result with the encoder's
// input. An ending misread by a single codeword shows as extra, missing or changed characters.
TEST(ReadDecode, EndingsOfBothEncodersReadExactly) {
    // Sixteen codewords make eight pairs of 129, 129. With the latch and the pair for "ABC" that
    // is 3 + 16 = 19 codewords, which fills version index 4 and leaves no room for pads.
    const Bytes gos16(16, 129);
    Bytes abcGos = {230, 89, 233};
    abcGos.insert(abcGos.end(), gos16.begin(), gos16.end());
    Bytes abcGosData = Text("ABC");
    // Each 129, 129 pair gives the three letters "GOS", so the eight pairs must add 24 characters
    // after "ABC".
    const Bytes gos8 = Repeated("GOS", 8);
    abcGosData.insert(abcGosData.end(), gos8.begin(), gos8.end());
    // Several rows end a mode where a smaller version's data codewords would end, although the
    // symbol is larger. The same ten byte-run codewords appear with index 3, where they fill the
    // symbol, and with index 4, where nine pads follow. Both must give the same eight bytes, so a
    // run of length 0 has to stop at version A's end of 10 and not swallow the pads.
    const EncodedData cases[] = {
        // C40, Text and EDI: a last pair may hold 129; encoders unlatch before pads.
        {"both: c40 full, last pair 54 129",
         4,
         {230, 89, 233, 109, 36, 128, 95, 147, 154, 166, 213, 186, 16, 205, 75, 224, 134, 54, 129},
         Text("ABCDEFGHIJKLMNOPQRSTUVWX4OS")},
        {"zint: c40 full, last pair 129 129",
         4,
         {230, 89, 233, 109, 36, 128, 95, 147, 154, 166, 213, 186, 16, 205, 75, 224, 134, 129, 129},
         Text("ABCDEFGHIJKLMNOPQRSTUVWXGOS")},
        {"both: c40 full, every pair after the first 129 129", 4, abcGos, abcGosData},
        {"zint: text full, last pair 129 129",
         4,
         {239, 89, 233, 109, 36, 128, 95, 147, 154, 166, 213, 186, 16, 205, 75, 224, 134, 129, 129},
         Text("abcdefghijklmnopqrstuvwxgos")},
        {"bwipp: edi full, last pair 129 129",
         3,
         {222, 238, 52, 235, 129, 62, 13, 233, 129, 129},
         Text("924EMGN1>5\rGOS")},
        {"both: c40 pairs 129 129, unlatch, pads",
         3,
         {230, 89, 233, 129, 129, 255},
         Text("ABCGOS")},
        {"bwipp: c40 pair of two characters and a shift, symbol full",
         4,
         {230, 210, 110, 102, 111, 114, 204, 155, 217, 199, 91, 124, 215, 116, 125, 142, 143, 117,
          129},
         Text("TMPCBIEANKXCRVUFYYELGISAES")},
        {"zint: c40 last character alone, symbol full",
         3,
         {230, 121, 215, 133, 151, 129, 248, 134, 125, 84},
         Text("FFQHAYGRRHGOS")},
        {"zint: c40 last character and unlatch where version A ends, then pads",
         4,
         {230, 193, 51, 199, 15, 216, 13, 183, 145, 69, 255},
         Text("QWERTYUIOPASD")},
        {"zint: edi last character where version A ends, then pads",
         4,
         {72, 53, 43, 185, 238, 6, 107, 196, 253, 84},
         Text("G4*55**>RGOS")},
        // Byte: length 0 for a run that fills the symbol, or (zint) a smaller version.
        {"both: byte run of length 0 fills the symbol, last byte 0x81",
         3,
         {231, 0, 240, 241, 242, 243, 244, 245, 246, 129},
         Hex("f0f1f2f3f4f5f681")},
        {"zint: byte run of length 0 fills version A, then pads",
         4,
         {231, 0, 240, 241, 242, 243, 244, 245, 246, 129},
         Hex("f0f1f2f3f4f5f681")},
        {"zint: byte run of length 0 fills version B, then pads",
         5,
         {231, 0, 146, 248, 219, 172, 129, 209, 228, 242, 169, 170, 187, 204, 221, 238, 255, 129,
          129},
         Hex("92f8dbac81d1e4f2a9aabbccddeeff8181")},
        // Decimal.
        {"zint: last group ends in 129, then pads",
         4,
         {247, 176, 172, 241, 123, 28, 65, 253, 85, 186, 155, 29, 136, 182, 44, 60, 213, 129},
         Text("491171964944783508341936710391727706820384")},
        {"zint: group, then 01, then pads",
         7,
         {249, 208, 40,  223, 31,  94,  70,  54,  62,  97,  117, 135, 64,  238, 50,  193,
          41,  100, 83,  74,  1,   136, 177, 139, 178, 9,   128, 1,   169, 51,  125, 147,
          122, 84,  145, 95,  124, 147, 97,  108, 151, 88,  150, 241, 42,  84,  156, 181,
          196, 108, 45,  118, 128, 245, 95,  57,  212, 28,  93,  138, 132, 21,  199, 153,
          41,  25,  185, 148, 86,  25,  79,  70,  136, 104, 223, 253, 103, 145, 52,  108,
          194, 97,  121, 12,  126, 34,  27,  132, 236, 2,   114, 221},
         Text("627039891500912565248534352831951811073355332159097176557799607000675822867889"
              "337276990146388712469149963676294180784705860639980498628027373167260454611656"
              "621403343403976647418510856912208715151376048993133899943038182")},

        {"bwipp: marker right after a group, last digit in ascii",
         5,
         {245, 86, 201, 226, 40, 104, 66, 36, 177, 63, 49},
         Text("3407129036455275477070")},
        {"zint: single digit and 01, symbol full",
         3,
         {245, 86, 201, 226, 40, 104, 66, 36, 177, 5},
         Text("3407129036455275477070")},
        {"zint: group ends a codeword, then pads",
         7,
         {249, 18, 74, 59, 173, 166, 227, 40, 23, 42, 3, 131, 231, 91, 104, 25, 133, 121},
         Text("579585237729439807091671223998364640608376")},
        {"zint: four 1 bits, then pads",
         4,
         {245, 209, 250, 148, 211, 243, 4, 9, 46, 143, 63},
         Text("371505594318192008185242")},
        {"zint: 1111 and 01, then pads",
         4,
         {241, 197, 105, 137, 66, 41, 208, 14, 245, 253},
         Text("112360548033627013982")},
        {"zint: ascii digit at a group boundary, then pads",
         6,
         {246, 202, 134, 126, 51, 79, 32, 189, 238, 39, 18, 192, 50, 92, 154, 152, 169, 130, 54},
         Text("4336455038199671889516241750493694245533855")},
        {"zint: ascii digit at a group boundary, symbol full",
         4,
         {240, 71, 157, 217, 249, 86, 149, 226, 156, 73, 52, 102, 6, 140, 186, 119, 213, 10, 50},
         Text("0169248709164204816241462805175619345002651")},
        {"zint: single digit and 01, then pads",
         8,
         {240, 185, 180, 125, 11, 96, 61, 75, 49, 133},
         Text("0454354991810143301970")},
        {"zint: ascii pair at a group boundary, then pads",
         8,
         {240, 178, 103, 82, 208, 221, 93, 139, 99, 57, 210, 142, 179, 124, 244, 15, 68, 170, 227},
         Text("04361433026885439439592416269049883197616997")},
        {"zint: ascii pair at a group boundary, symbol full",
         4,
         {240, 120, 157, 126, 158, 152, 76, 185, 219, 10, 246, 16, 40, 218, 164, 10, 96, 48, 205},
         Text("02915650548853018487517438703987357566304775")},
        // zint ends a run of 3n + 1 digits that reaches where a version's data codewords end
        // with the last digit alone and no marker, and goes on in ASCII.
        {"zint: last digit and 01 where version A ends, then ascii",
         4,
         {250, 185, 1, 184, 175, 52, 138, 159, 55, 97, 34},
         Text("6852567377542896702207!")},
        {"zint: last digit and 01 where version A ends, then ascii; pads within one of A's end",
         4,
         {241, 34, 190, 3, 34, 119, 236, 217, 64, 69, 34},
         Text("0717010115505062162560!")},
        {"zint: last digit and 01 where version A ends, then an upper-shifted byte",
         4,
         {248, 143, 134, 118, 69, 137, 43, 72, 1, 85, 235, 24},
         Hex("3534363930313437323038373538353833393030343497")},
        {"zint: last digit alone where version B ends, then ascii",
         5,
         {121, 122, 123, 243, 107, 176, 232, 219, 10, 141,
          42,  25,  47,  80,  242, 38,  169, 251, 49, 34},
         Text("xyz2179439304316742970997560595496789460!")},
        {"zint: last digit alone where version C ends, after text, then an upper-shifted byte",
         6,
         {239, 221, 42,  112, 2,   23,  141, 233, 131, 146, 134, 116, 214, 159, 111, 128,
          186, 98,  103, 173, 252, 133, 148, 179, 92,  248, 58,  143, 7,   204, 255, 19,
          182, 255, 255, 13,  241, 201, 137, 44,  66,  48,  51,  81,  235, 37},
         Hex("76626464777420716f7861656a6470656e706c6761676a746270716e74666861766f6e767a6f6c6976"
             "6173727920323139363234393638303531343537383335353932303433a4")},
        // Runs that go on past such a place read as before.
        {"zint: digits run on past where version A ends, 1111 one codeword later, then pads",
         4,
         {251, 195, 163, 220, 134, 188, 250, 148, 145, 41, 47},
         Text("751930881106829659579657")},
        {"zint: digits run on past where version A ends, marker one codeword later, then pads",
         4,
         {241, 34, 190, 3, 34, 119, 236, 217, 64, 69, 47, 201},
         Text("0717010115505062162560811")},
        {"zint: ascii letter at a group boundary, symbol full",
         4,
         {114, 94, 76, 81, 100, 250, 44, 154, 27, 0, 26, 217, 241, 92, 113, 52, 155, 183, 81},
         Text("q]KPc650153107000693496368786293950P")},
        {"zint: 233 right after the latch is data",
         5,
         {254, 233, 238, 209, 55,  148, 133, 126, 51, 74,
          211, 44,  135, 126, 237, 145, 128, 241, 85, 189},
         Text("953493835888288381204172202134506728095240341")},
    };
    auto state = std::make_unique<ReaderState>();
    for (const EncodedData& c : cases) {
        SCOPED_TRACE(c.what);
        // The decoder gets the size of the whole data area and not the length of the row, just as
        // for a symbol that was read.
        const int32_t dataCount = VersionTable[c.versionIndex].dataCodewords;
        // Without this check a row longer than its version would be cut by the resize below, and
        // the test would compare something other than what the row says.
        ASSERT_LE(static_cast<int32_t>(c.codewords.size()), dataCount);
        Bytes codewords = c.codewords;
        // Appends pads up to the full size. A row that already fills its version is unchanged.
        codewords.resize(static_cast<size_t>(dataCount), 129);
        Bytes out(kDataBufferSize);
        int32_t length = -1;
        // ASSERT, because after a failure the comparison below would add nothing but a second,
        // misleading message.
        ASSERT_EQ(StatusOf(DecodeCodewords(state->read, out.data(), codewords.data(),
                                           kDataBufferSize, dataCount, &length)),
                  0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.data);
        // None of these rows carries a header. It matters most for the row starting 254, 233: that
        // 233 follows a latch, so it is data and must not set a header value.
        EXPECT_EQ(state->read.content.headerValue, 0);
    }
}

// Only the data codewords are read: a header test never looks past them.
TEST(ReadDecode, HeaderLooksOnlyAtDataCodewords) {
    auto state = std::make_unique<ReaderState>();
    // If the decoder looked at the second codeword, 66, 233 would count as a header and give 7 *
    // 256 + 5, as it does in the EdgeCases row that starts the same way.
    const uint8_t codewords[] = {66, 233, 233};
    uint8_t out[8];
    int32_t length = 0;
    // The capacity is sizeof out, 8, and the codeword count is 1, so both 233s lie beyond the data
    // although they are present in memory.
    EXPECT_EQ(StatusOf(DecodeCodewords(state->read, out, codewords, sizeof out, 1, &length)), 0);
    EXPECT_EQ(state->read.content.headerValue, 0);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(out[0], 65);
}

// Decimal groups against the formatted text of v - 1.
TEST(ReadDecode, DecimalGroupsMatchFormattedText) {
    // Each ten-bit group is split over two codewords: the upper eight bits, then the lower two at
    // the top of the next one, whose other six bits are all 1 and form the end marker. For v = 1
    // the codewords are 0 and 127, and the text is "000".
    auto state = std::make_unique<ReaderState>();
    // A group whose first six bits are all 1 reads as the end marker, so v stops at 1007.
    for (int32_t v = 0; v < 1008; ++v) {
        // Two pads first, so that no header step sees a 233; the marker after the group ends
        // the mode, and the last codeword is an ASCII pad.
        const uint8_t codewords[] = {129,
                                     129,
                                     236,
                                     static_cast<uint8_t>(v >> 2),
                                     static_cast<uint8_t>(((v & 3) << 6) | 0x3F),
                                     129};
        uint8_t out[8];
        int32_t length = 0;
        // The count 6 takes in both leading pads, the latch, the group's two codewords and the
        // closing pad. The pads write nothing, so only the group can produce output.
        ASSERT_EQ(StatusOf(DecodeCodewords(state->read, out, codewords, sizeof out, 6, &length)), 0)
            << v;
        char text[16];
        // The values beyond 1 to 1000 are pinned down as well: v = 0 formats as "-01", and v =
        // 1001 as "1000".
        std::snprintf(text, sizeof text, "%03d", v - 1);
        // A group writes exactly three characters, so longer text is cut: "1000" is compared as
        // "100". The length takes part in the comparison, so a stray extra digit fails too.
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), length), std::string(text, 3)) << v;
    }
}

// The shift is kept by the caller and passed in with each pair, so a shift that ends one pair can
// act on the first value of the next. The two pairs are 22963 = 1600 * 14 + 40 * 14 + 2 + 1 and
// 1724 = 1600 * 1 + 40 * 3 + 3 + 1.
TEST(ReadDecode, TriplesKeepTheirShiftAcrossPairs) {
    // One shift variable for each mode, both starting in the basic set, 0. The last check relies
    // on their being separate.
    uint8_t c40 = 0, text = 0;
    TripleBytes triple;
    // Values 14, 14, 2: two letters, then shift 3 for the next pair.
    ASSERT_EQ(StatusOf(DecodeC40Triple(c40, 22963, true, &triple)), 0);
    // The third value only selects a set and writes no byte, so count is 2 although three values
    // were read.
    EXPECT_EQ(triple.count, 2);
    EXPECT_EQ(c40, 3);
    // Values 1, 3, 3 under shift 3: 'a' (96 + 1), then two spaces.
    ASSERT_EQ(StatusOf(DecodeC40Triple(c40, 1724, false, &triple)), 0);
    // Here all three values write a byte. The ASSERT guards the look at bytes[0], which would mean
    // nothing if count were 0.
    ASSERT_EQ(triple.count, 3);
    EXPECT_EQ(triple.bytes[0], 'a');
    // The shift covers one value only: it is used up by the first, and the two spaces already come
    // from the basic set.
    EXPECT_EQ(c40, 0);
    // The same values in Text: shift 3 gives the capital.
    ASSERT_EQ(StatusOf(DecodeTextTriple(text, 22963, true, &triple)), 0);
    // The value 14 that gave 'A' in C40 gives 'a' here, since the basic set of Text holds the
    // small letters.
    EXPECT_EQ(triple.bytes[0], 'a');
    ASSERT_EQ(StatusOf(DecodeTextTriple(text, 1724, false, &triple)), 0);
    EXPECT_EQ(triple.bytes[0], 'A');
    // The C40 set is not touched by Text pairs.
    EXPECT_EQ(c40, 0);
}

// A pair can fail at its second or third value. The bytes from the values before it stay in the
// triple, so count tells how many are good, and the shift must not leak into what is decoded next.
TEST(ReadDecode, TripleErrorKeepsEarlierBytesAndReturnsToBasic) {
    uint8_t c40 = 0;
    TripleBytes triple;
    // Values 14, 2, 33: 'A', shift 3, then 33 which no shift set has.
    const uint32_t pair = 1600 * 14 + 40 * 2 + 33 + 1;
    // The pair is 22400 + 80 + 33 + 1 = 22514. It is the third value that fails, after one byte
    // has been written and the shift has been set.
    EXPECT_EQ(DecodeC40Triple(c40, pair, true, &triple), Outcome::kEncodationError);
    ASSERT_EQ(triple.count, 1);
    EXPECT_EQ(triple.bytes[0], 'A');
    // Shift 3 was set by the second value and then met the bad one; a refused pair still has to
    // leave the basic set behind.
    EXPECT_EQ(c40, 0);
    // EDI: only the first value can reach 40; values 39, 1, 2 are the last valid pair.
    EXPECT_EQ(DecodeEdiTriple(1600 * 40 + 1, &triple), Outcome::kEncodationError);
    // 1600 * 40 + 1 splits into 40, 0, 0, so the first value is refused before a byte is written,
    // and count must be 0 and not what the C40 call left in the same triple.
    EXPECT_EQ(triple.count, 0);
    // Because one is added when a pair is packed, the smallest pair is 1, for the values 0, 0, 0.
    // A pair of 0 stands for no values at all.
    EXPECT_EQ(DecodeEdiTriple(0, &triple), Outcome::kEncodationError);
    EXPECT_EQ(StatusOf(DecodeEdiTriple(1600 * 39 + 40 * 1 + 2 + 1, &triple)), 0);
    ASSERT_EQ(triple.count, 3);
    // The bytes come in the order of the values: 39 is 'Z', 1 is '*' and 2 is '>'.
    EXPECT_EQ(triple.bytes[0], 'Z');
    EXPECT_EQ(triple.bytes[1], '*');
    EXPECT_EQ(triple.bytes[2], '>');
}

// With an index that has no readable version, DecodeSymbolData must report the failure, empty the
// result and leave the caller's margin as it was.
TEST(ReadDecode, SymbolWithUnknownVersionIsUnreadable) {
    auto state = std::make_unique<ReaderState>();
    // Takes in a negative index, zero, and the two neighbours of the range 3 to 10 that holds
    // versions A to H, where a bound that is off by one would show.
    for (int32_t index : {-1, 0, 2, 11}) {
        state->locate.versionIndex = index;
        // A leftover length, as from an earlier symbol. If it survived the refusal, a caller could
        // take the old data for the new symbol's.
        state->read.dataLength = 9;
        int32_t margin = -7;
        EXPECT_EQ(StatusOf(DecodeSymbolData(state->read, state->locate.versionIndex, &margin)), 48);
        EXPECT_EQ(state->read.dataLength, 0);
        // The margin is an output of successful reads only, so the value set before the call must
        // still be there.
        EXPECT_EQ(margin, -7);
    }
}

}  // namespace
