#include "read/decode.h"

#include <array>
#include <cstring>

#include "read/reed_solomon.h"
#include "symbol/version_table.h"

namespace {

using BasicSet = std::array<uint8_t, 40>;  // values 0..2 switch sets and have no byte
using ShiftSet = std::array<uint8_t, 32>;

// Space, digits, then 26 letters from `firstLetter`, after the three set switches.
constexpr BasicSet MakeBasicSet(uint8_t firstLetter) {
    BasicSet set{};
    set[3] = ' ';
    for (int32_t v = 4; v <= 13; ++v)
        set[v] = static_cast<uint8_t>('0' + v - 4);
    for (int32_t v = 14; v <= 39; ++v)
        set[v] = static_cast<uint8_t>(firstLetter + v - 14);
    return set;
}

constexpr BasicSet C40BasicSet = MakeBasicSet('A');
constexpr BasicSet TextBasicSet = MakeBasicSet('a');

constexpr BasicSet MakeEdiSet() {
    BasicSet set = MakeBasicSet('A');
    set[0] = 13;
    set[1] = '*';
    set[2] = '>';
    return set;
}
constexpr BasicSet EdiSet = MakeEdiSet();

constexpr ShiftSet MakeShiftSet(int32_t kind) {
    ShiftSet set{};
    for (int32_t v = 0; v < 32; ++v) {
        if (kind == 1) {
            set[v] = static_cast<uint8_t>(v);
        } else if (kind == 2) {
            // Punctuation in three runs, then 232..235 and 129, which are written as bytes.
            if (v <= 14) {
                set[v] = static_cast<uint8_t>(33 + v);
            } else if (v <= 21) {
                set[v] = static_cast<uint8_t>(58 + v - 15);
            } else if (v <= 26) {
                set[v] = static_cast<uint8_t>(91 + v - 22);
            } else if (v <= 30) {
                set[v] = static_cast<uint8_t>(232 + v - 27);
            } else {
                set[v] = 129;
            }
        } else if (kind == 3) {
            set[v] = static_cast<uint8_t>(96 + v);
        } else {
            // Text's shift 3: grave accent, capitals, then braces, bar, tilde and 127.
            set[v] = static_cast<uint8_t>(v == 0 ? 96 : v <= 26 ? 'A' + v - 1 : 123 + v - 27);
        }
    }
    return set;
}

constexpr ShiftSet Shift1Set = MakeShiftSet(1);
constexpr ShiftSet Shift2Set = MakeShiftSet(2);
constexpr ShiftSet C40Shift3Set = MakeShiftSet(3);
constexpr ShiftSet TextShift3Set = MakeShiftSet(4);

static_assert(Shift2Set[14] == '/' && Shift2Set[15] == ':' && Shift2Set[21] == '@' &&
              Shift2Set[22] == '[' && Shift2Set[26] == '_' && Shift2Set[30] == 235);
static_assert(TextShift3Set[26] == 'Z' && TextShift3Set[27] == '{' && TextShift3Set[31] == 127);
static_assert(C40BasicSet[39] == 'Z' && TextBasicSet[39] == 'z' && EdiSet[13] == '9');

constexpr uint8_t kBasic = 0;
constexpr uint8_t kUpperShiftByte = 235;
// Shift 2, value 27: the byte of the FNC1 codeword, which encoders write there for FNC1 (a byte
// 232 of the data they write with the upper shift).
constexpr uint8_t kFnc1Byte = 232;

// Splits pair value V into its three values: W = V - 1 (unsigned) = 1600 t1 + 40 t2 + t3.
void SplitPair(uint32_t pairValue, uint32_t values[3]) {
    uint32_t w = pairValue - 1u;
    values[0] = w / 1600u;
    values[1] = (w % 1600u) / 40u;
    values[2] = w % 40u;
}

// C40 and Text: basic values 0..2 select a shift set for the next value, which then returns to
// basic. The set in force carries over to the next pair.
Outcome DecodeCharacterTriple(uint8_t& shift, const BasicSet& basic, const ShiftSet& shift3,
                              uint32_t pairValue, bool firstPair, TripleBytes* out) {
    if (firstPair) shift = kBasic;
    out->count = 0;
    uint32_t values[3];
    SplitPair(pairValue, values);
    for (uint32_t v : values) {
        if (shift == kBasic) {
            if (v >= basic.size()) return Outcome::kEncodationError;
            if (v < 3) {
                shift = static_cast<uint8_t>(v + 1);
                continue;
            }
            out->bytes[out->count++] = basic[v];
            continue;
        }
        if (v >= 32) {
            shift = kBasic;
            return Outcome::kEncodationError;
        }
        const ShiftSet& set = shift == 1 ? Shift1Set : shift == 2 ? Shift2Set : shift3;
        out->bytes[out->count++] = set[v];
        shift = kBasic;
    }
    return Outcome::kOk;
}

enum class Mode { kAscii, kC40, kText, kDecimal, kEdi, kByte };

constexpr int32_t kMaxDecimalCandidates = 16;

// State of one DecodeCodewords call.
struct Decoder {
    ReadState& read;
    uint8_t* out;
    int32_t capacity;
    int32_t written;  // capacity - written is the capacity left
    const uint8_t* in;
    int32_t next;  // index of the next data codeword
    int32_t left;  // data codewords still to decode
    int32_t end;   // index after the last data codeword that is not a pad (129)
    Mode mode;
    int32_t upperShift;  // bit 0: shift the next character; bit 1: shift every character
    uint32_t bits;       // Decimal queue, the oldest bit highest of bitCount
    int32_t bitCount;
    bool firstPair;
    Outcome error;
    uint8_t c40Shift = 0;   // character set in force in C40 (0 basic, 1..3 shift 1..3)
    uint8_t textShift = 0;  // the same in Text
    bool gs1 = false;       // FNC1 in first position: every later FNC1 is a separator
    int32_t first = 0;      // index of the first data codeword, after the header
    // Boundaries where a Decimal run may have ended without its marker (see DecodeDecimal);
    // those from runCandidate on belong to the run being read.
    int32_t candidates[kMaxDecimalCandidates] = {};
    int32_t candidateCount = 0;
    int32_t runCandidate = 0;
    int32_t endRunAt = -1;      // the boundary at which a Decimal run is ended so, or -1
    bool runWentWrong = false;  // a run with such a boundary ran on into what no digits are
    int32_t padsAsDigits = 0;   // trailing pads read as digits
};

constexpr uint8_t kGroupSeparator = 29;

uint8_t TakeCodeword(Decoder& d) {
    --d.left;
    return d.in[d.next++];
}

// Whether `count` more bytes fit; records the error when not, so nothing is written past the
// capacity.
bool Fits(Decoder& d, int32_t count) {
    if (count <= d.capacity - d.written) return true;
    d.error = Outcome::kEncodationError;
    return false;
}

void PutByte(Decoder& d, uint8_t byte) {
    if (d.written < d.capacity) d.out[d.written++] = byte;
}

// A character of ASCII, C40 or Text mode: shifted by 128 when exactly one bit of the upper
// shift is set; a single shift is used up by it.
void PutCharacter(Decoder& d, uint8_t byte) {
    if (d.upperShift == 1 || d.upperShift == 2) byte = static_cast<uint8_t>(byte + 128);
    d.upperShift &= 2;
    PutByte(d, byte);
}

void DecodeAscii(Decoder& d, uint8_t c) {
    if (c == 235) {
        d.upperShift = (d.upperShift + 1) % 4;
        return;
    }
    if (c >= 1 && c <= 128) {
        if (Fits(d, 1)) PutCharacter(d, static_cast<uint8_t>(c - 1));
        return;
    }
    if (c >= 130 && c <= 229) {
        if (!Fits(d, 2)) return;
        PutCharacter(d, static_cast<uint8_t>('0' + (c - 130) / 10));
        PutCharacter(d, static_cast<uint8_t>('0' + (c - 130) % 10));
        return;
    }
    // Every other codeword clears a pending single shift without using it.
    d.upperShift &= 2;
    if (c == 0 || c == 237) {
        d.error = Outcome::kEncodationError;
    } else if (c == 230) {
        d.mode = Mode::kC40;
        d.firstPair = true;
    } else if (c == 231) {
        d.mode = Mode::kByte;
    } else if (c == 232) {
        if (Fits(d, 1)) PutByte(d, kGroupSeparator);
    } else if (c == 236 || c >= 240) {
        // 236 is FNC1 with the latch: in a GS1 symbol a separator, except in first position
        // (where it says the symbol is GS1, see ReadLeadingCodewords).
        if (c == 236 && d.gs1 && d.next - 1 != d.first) {
            if (!Fits(d, 1)) return;
            PutByte(d, kGroupSeparator);
        }
        d.mode = Mode::kDecimal;
        d.runCandidate = d.candidateCount;
        d.bits = c == 236 ? 0u : c & 0x0Fu;
        d.bitCount = c == 236 ? 0 : 4;
    } else if (c == 238) {
        d.mode = Mode::kEdi;
    } else if (c == 239) {
        d.mode = Mode::kText;
        d.firstPair = true;
    }
    // 129 (pad), 233 and 234 write nothing.
}

// Whether `index` is where the data codewords of a version end.
bool IsVersionEnd(int32_t index) {
    for (int32_t v = kFirstVersionIndex; v <= kLastVersionIndex; ++v) {
        if (index == VersionTable[v].dataCodewords) return true;
    }
    return false;
}

// Whether codeword index `index` lies within one codeword of where a version's data codewords
// end.
bool NearVersionEnd(int32_t index) {
    for (int32_t v = kFirstVersionIndex; v <= kLastVersionIndex; ++v) {
        const int32_t end = VersionTable[v].dataCodewords;
        if (index >= end - 1 && index <= end + 1) return true;
    }
    return false;
}

// In C40, Text and EDI mode every codeword up to the unlatch 255 belongs to a pair, pads (129)
// included: encoders unlatch before padding, and a last pair of an exactly filled symbol may hold
// 129. The last character may be written alone in ASCII instead, without the unlatch, where one
// codeword is left: at the end of the data codewords, or (one encoder does this) at the end of a
// smaller version's data codewords, followed there by nothing but pads, or by the unlatch and
// pads. Returns true when `c` was read so.
bool ReadLastAsAscii(Decoder& d, uint8_t c, bool clearSingleShift) {
    const bool single = d.left == 0;
    // C40 and Text: the character, the unlatch, then pads; EDI: the character, then pads. A
    // last codeword has none after it to look at.
    const bool unlatchFirst = d.mode != Mode::kEdi;
    const bool atSmallerEnd = !single && c != 129 && IsVersionEnd(d.next) &&
                              (!unlatchFirst || d.in[d.next] == 255) &&
                              d.end <= d.next + (unlatchFirst ? 1 : 0);
    if (!single && !atSmallerEnd) return false;
    d.mode = Mode::kAscii;
    if (clearSingleShift) d.upperShift &= 2;
    DecodeAscii(d, c);
    if (atSmallerEnd && unlatchFirst) TakeCodeword(d);
    return true;
}

void DecodeC40OrText(Decoder& d, uint8_t c) {
    if (c == 255) {
        d.mode = Mode::kAscii;
        d.upperShift &= 2;
        return;
    }
    if (ReadLastAsAscii(d, c, true)) return;
    uint32_t pairValue = 256u * c + TakeCodeword(d);
    TripleBytes triple;
    Outcome status = d.mode == Mode::kC40
                         ? DecodeC40Triple(d.c40Shift, pairValue, d.firstPair, &triple)
                         : DecodeTextTriple(d.textShift, pairValue, d.firstPair, &triple);
    d.firstPair = false;
    int32_t characters = 0;
    for (int32_t i = 0; i < triple.count; ++i)
        characters += triple.bytes[i] != kUpperShiftByte;
    if (!Fits(d, characters)) return;
    for (int32_t i = 0; i < triple.count; ++i) {
        if (triple.bytes[i] == kUpperShiftByte) {
            d.upperShift = (d.upperShift + 1) % 4;
        } else if (triple.bytes[i] == kFnc1Byte && d.gs1) {
            // FNC1 (shift 2, value 27) of a GS1 symbol: the separator, never shifted; it uses up
            // a pending single shift as the ASCII codeword does.
            d.upperShift &= 2;
            PutByte(d, kGroupSeparator);
        } else {
            PutCharacter(d, triple.bytes[i]);
        }
    }
    if (status != Outcome::kOk) d.error = status;
}

void DecodeEdi(Decoder& d, uint8_t c) {
    if (c == 255) {
        d.mode = Mode::kAscii;
        return;
    }
    if (ReadLastAsAscii(d, c, false)) return;
    TripleBytes triple;
    Outcome status = DecodeEdiTriple(256u * c + TakeCodeword(d), &triple);
    if (!Fits(d, triple.count)) return;
    for (int32_t i = 0; i < triple.count; ++i)
        PutByte(d, triple.bytes[i]);
    if (status != Outcome::kOk) d.error = status;
}

// Writes the first `count` characters of `value` formatted as "%03d" (count 3) or "%01d"
// (count 1, value 0..9).
void PutDigits(Decoder& d, int32_t value, int32_t count) {
    if (!Fits(d, count)) return;
    if (count == 1) {
        PutByte(d, static_cast<uint8_t>('0' + value));
        return;
    }
    char text[3];
    if (value < 0) {  // only -1, from the group value 0
        text[0] = '-';
        text[1] = '0';
        text[2] = static_cast<char>('0' - value);
    } else {
        int32_t shown = value >= 1000 ? value / 10 : value;  // four digits: the first three
        text[0] = static_cast<char>('0' + shown / 100);
        text[1] = static_cast<char>('0' + shown / 10 % 10);
        text[2] = static_cast<char>('0' + shown % 10);
    }
    for (char ch : text)
        PutByte(d, static_cast<uint8_t>(ch));
}

// Whether the Decimal queue begins with the end marker, six 1 bits.
bool DecimalMarkerAtHead(const Decoder& d) {
    return d.bitCount >= 6 && ((d.bits >> (d.bitCount - 6)) & 0x3Fu) == 0x3Fu;
}

// Ends Decimal mode at the marker: a 4-bit single digit may follow it in the same codeword.
void EndDecimal(Decoder& d) {
    int32_t rest = d.bitCount - 6;
    if (rest == 4 || rest == 6) {
        int32_t value = static_cast<int32_t>((d.bits >> (rest - 4)) & 0x0Fu);
        if (value >= 1 && value <= 10) PutDigits(d, value - 1, 1);
    }
    d.bits = 0;
    d.bitCount = 0;
    d.mode = Mode::kAscii;
    d.runCandidate = d.candidateCount;
}

// Whether codeword `c` is an ASCII digit or digit pair.
bool IsAsciiDigits(uint8_t c) {
    return (c >= '0' + 1 && c <= '9' + 1) || (c >= 130 && c <= 229);
}

// Whether codeword `c` is an ASCII character or digit pair.
bool IsAsciiCharacter(uint8_t c) {
    return c <= 128 ? c >= 1 : IsAsciiDigits(c);
}

// Whether the Decimal queue holds only fill: at most four 1 bits.
bool QueueIsFill(const Decoder& d) {
    return d.bitCount <= 4 && d.bits == (1u << d.bitCount) - 1u;
}

// Whether nothing is waiting to be written: no digit queued in Decimal mode.
bool NothingPending(const Decoder& d) {
    return d.mode != Mode::kDecimal || QueueIsFill(d);
}

// What the queue means where the data end without an end marker. Encoders fill the rest of the
// last codeword with 1 bits or with the bits 01, or write a 4-bit single digit there (1111 for
// none), alone or followed by 01. Returns the digit's value 1..10, 0 for no digit, or -1 for any
// other queue: its meaning is unknown.
int32_t DecimalTail(const Decoder& d) {
    if (QueueIsFill(d) || (d.bitCount == 2 && d.bits == 1u)) return 0;
    uint32_t value;
    if (d.bitCount == 4) {
        value = d.bits;
    } else if (d.bitCount == 6 && (d.bits & 3u) == 1u) {
        value = d.bits >> 2;
    } else {
        return -1;
    }
    if (value == 15) return 0;
    return value >= 1 && value <= 10 ? static_cast<int32_t>(value) : -1;
}

// Writes the digit of the queue where the data end without a marker. Returns false when the
// queue has no known meaning.
bool ReadDecimalTail(Decoder& d) {
    const int32_t value = DecimalTail(d);
    if (value > 0) PutDigits(d, value - 1, 1);
    return value >= 0;
}

// Decimal: 10-bit groups of three digits, ended by six 1 bits that may be followed by a 4-bit
// single digit. At most one group is taken per codeword, so the queue stays within 16 bits.
// Six 1 bits can never begin a group (values stop at 1000, 111111xxxx is 1008 or more), so a
// marker left at the head right after a group ends the mode there: the next codeword is ASCII.
// Where only pads (129) are left, one encoder may have ended the digits without the marker, which
// it does only within one codeword of where some version's data codewords end: there the pads
// end the mode when the queue is an ending encoders write. Otherwise they are digits (an exactly
// filled symbol's last codewords may be 129), and the queue must then end well.
//
// The same encoder also ends a run of 3n + 1 digits that reaches exactly where some version's
// data codewords end with the last digit alone (4 bits, or 4 bits and 01) and no marker, and
// goes on in ASCII when more data follow. The queue there looks like the head of the next group
// of a run that goes on, so the run is read on and such a boundary is noted; a run that then
// takes a pad its encoder never writes into digits, or ends the data codewords with a queue no
// encoder leaves, marks the reading for another try with the run ended at the boundary
// (DecodeCodewords).
void DecodeDecimal(Decoder& d, uint8_t c) {
    const bool amongTrailingPads = d.next - 1 >= d.end;
    const bool runHasCandidate = d.runCandidate < d.candidateCount;
    const bool padsEndRun = amongTrailingPads && NearVersionEnd(d.next - 1) && DecimalTail(d) >= 0;
    // A run that went on past a noted boundary ends at pads only as its encoder ends one: near
    // a version's end, where at most one codeword of 129 may be its own last group's; and one
    // codeword past the boundary's own version only without a last digit (a last digit there
    // would have ended the run at the boundary).
    if (amongTrailingPads && !padsEndRun) ++d.padsAsDigits;
    if (amongTrailingPads && runHasCandidate &&
        (d.padsAsDigits > 1 ||
         (padsEndRun && d.next - 1 == d.candidates[d.candidateCount - 1] + 1 &&
          DecimalTail(d) > 0)))
        d.runWentWrong = true;
    if (padsEndRun) {
        d.mode = Mode::kAscii;
        ReadDecimalTail(d);
        d.next += d.left;
        d.left = 0;
        return;
    }
    // A last digit or digit pair written in ASCII without the marker, at a group boundary; in
    // the last codeword of a full symbol any last character (eight bits of a run's own can only
    // be the marker there, or fill of 1 bits).
    if (d.bitCount == 0 && d.next == d.end &&
        (IsAsciiDigits(c) || (d.left == 0 && IsAsciiCharacter(c)))) {
        d.mode = Mode::kAscii;
        DecodeAscii(d, c);
        return;
    }
    d.bits = (d.bits << 8) | c;
    d.bitCount += 8;
    if (DecimalMarkerAtHead(d)) {
        EndDecimal(d);
        return;
    }
    if (d.bitCount >= 10) {
        d.bitCount -= 10;
        int32_t value = static_cast<int32_t>((d.bits >> d.bitCount) & 0x3FFu);
        d.bits &= (1u << d.bitCount) - 1u;
        PutDigits(d, value - 1, 3);
        if (DecimalMarkerAtHead(d)) {
            EndDecimal(d);
            return;
        }
    }
    // A version's data codewords end here and more data follow: a last digit may end the run.
    if (IsVersionEnd(d.next) && d.next < d.end) {
        const int32_t digit = DecimalTail(d);
        if (digit > 0 && d.next == d.endRunAt) {
            PutDigits(d, digit - 1, 1);
            d.bits = 0;
            d.bitCount = 0;
            d.mode = Mode::kAscii;
            return;
        }
        if (digit > 0 && d.candidateCount < kMaxDecimalCandidates)
            d.candidates[d.candidateCount++] = d.next;
    }
    // The data codewords end here: a single digit may be left in the queue.
    if (d.left == 0) {
        if (runHasCandidate && !amongTrailingPads && DecimalTail(d) < 0) d.runWentWrong = true;
        if (!ReadDecimalTail(d) && amongTrailingPads) d.error = Outcome::kEncodationError;
    }
}

// The codewords a Byte run of length 0 takes: the rest of the data codewords. One encoder also
// writes length 0 for a run that would exactly fill a smaller version and then pads the rest of
// the symbol, so a run followed only by pads ends where the data codewords of the smallest such
// version end. (A run whose own last bytes are 0x81 past that place reads shorter; no encoder
// tells the two apart.)
int32_t ByteRunOfTheRest(const Decoder& d) {
    const int32_t stop = d.next + d.left;
    for (int32_t v = kFirstVersionIndex; v <= kLastVersionIndex; ++v) {
        const int32_t boundary = VersionTable[v].dataCodewords;
        if (boundary > d.next && boundary < stop && boundary >= d.end) return boundary - d.next;
    }
    return stop - d.next;
}

// Byte: one run of codewords copied unchanged, its length in one or two codewords (0: all
// that are left, see ByteRunOfTheRest, up to the capacity), then back to ASCII.
void DecodeByte(Decoder& d, uint8_t lengthCodeword) {
    d.mode = Mode::kAscii;
    int32_t run;
    if (lengthCodeword == 0) {
        const int32_t rest = ByteRunOfTheRest(d);
        run = rest < d.capacity - d.written ? rest : d.capacity - d.written;
    } else if (lengthCodeword <= 249) {
        run = lengthCodeword;
    } else {
        if (d.left == 0) return;
        run = 250 * (lengthCodeword - 249) + TakeCodeword(d);
    }
    if (run > d.left) {
        d.error = Outcome::kEncodationError;
        return;
    }
    if (!Fits(d, run)) return;
    std::memcpy(d.out + d.written, d.in + d.next, static_cast<size_t>(run));
    d.written += run;
    d.next += run;
    d.left -= run;
}

// Whether ASCII codeword `c` latches into a mode whose next codewords carry data (C40, Byte,
// Decimal, EDI, Text): a 233 right after it is data, not a header.
bool LatchesIntoData(uint8_t c) {
    return c == 230 || c == 231 || c == 236 || c == 238 || c == 239 || c >= 240;
}

// The sequence of a header value count * 256 + index, when it is one: 1 <= index <= count,
// 2 <= count <= 128.
void SetSequence(SymbolContent& content) {
    const int32_t index = content.headerValue & 0xFF, count = content.headerValue >> 8;
    if (index < 1 || index > count || count < 2 || count > 128) return;
    content.sequenceIndex = index;
    content.sequenceCount = count;
}

// The header value of a first header codeword x (233 second): x = (index - 1) * 15 + count - 1.
int32_t ShortHeaderValue(int32_t x) {
    return ((x % 15) + 1) * 256 + x / 15 + 1;
}

// How the ECI protocol is flagged: not at all, by the pad 129 in first position followed by a
// backslash as the first data byte (dropped with it), or by 129 and a backslash codeword that
// were taken before the header.
enum class EciFlag { kNone, kBackslashFirst, kTaken };

// The codewords before the data: the ECI flag and the header, read as encoders write them.
// Header codewords: 233 first, second (with a coded first codeword) or third (after two
// codewords 1..128). A symbol whose data use the ECI protocol begins with the pad 129 (a pad
// never begins data otherwise) and its data with a backslash of the flag's own; with a header,
// the flag and that backslash lie around it: 129 233 x 93 for a first part of at most 15
// (x = count - 1 below 15), 129 93 233 index count for a first part of more (the later parts
// of both carry no flag). 129 233 with another third codeword, or no backslash after it, is the
// header of part 9 of 10 (x = 129). Sets read.content's header and sequence. Returns the number
// of codewords taken.
int32_t ReadLeadingCodewords(ReadState& read, const uint8_t* in, int32_t dataCount, EciFlag* flag) {
    SymbolContent& content = read.content;
    *flag = EciFlag::kNone;
    auto inRange = [](uint8_t c) { return c >= 1 && c <= 128; };
    if (dataCount >= 1 && in[0] == 129) {
        if (dataCount >= 4 && in[1] == 233 && in[2] >= 1 && in[2] <= 14 && in[3] == '\\' + 1) {
            *flag = EciFlag::kBackslashFirst;
            content.headerValue = ShortHeaderValue(in[2]);
            SetSequence(content);
            return 3;
        }
        if (dataCount >= 5 && in[1] == '\\' + 1 && in[2] == 233 && inRange(in[3]) &&
            inRange(in[4])) {
            *flag = EciFlag::kTaken;
            content.headerValue = in[3] + 256 * in[4];
            SetSequence(content);
            return 5;
        }
        if (dataCount < 2 || in[1] != 233) {
            *flag = EciFlag::kBackslashFirst;
            return 1;
        }
    }
    if (dataCount >= 1 && in[0] == 233) {
        content.headerValue = 1;
        return 1;
    }
    if (dataCount >= 2 && in[1] == 233 && !LatchesIntoData(in[0])) {
        content.headerValue = ShortHeaderValue(in[0]);
        SetSequence(content);
        return 2;
    }
    if (dataCount >= 3 && in[2] == 233 && inRange(in[0]) && inRange(in[1])) {
        content.headerValue = in[0] + 256 * in[1];
        SetSequence(content);
        return 3;
    }
    return 0;
}

// Whether `data` begin with an ECI designator: a backslash and six digits.
bool BeginsWithDesignator(const uint8_t* data, int32_t length) {
    if (length < 7 || data[0] != '\\') return false;
    for (int32_t i = 1; i < 7; ++i) {
        if (data[i] < '0' || data[i] > '9') return false;
    }
    return true;
}

}  // namespace

Outcome DecodeC40Triple(uint8_t& shift, uint32_t pairValue, bool firstPair, TripleBytes* out) {
    return DecodeCharacterTriple(shift, C40BasicSet, C40Shift3Set, pairValue, firstPair, out);
}

Outcome DecodeTextTriple(uint8_t& shift, uint32_t pairValue, bool firstPair, TripleBytes* out) {
    return DecodeCharacterTriple(shift, TextBasicSet, TextShift3Set, pairValue, firstPair, out);
}

Outcome DecodeEdiTriple(uint32_t pairValue, TripleBytes* out) {
    out->count = 0;
    uint32_t values[3];
    SplitPair(pairValue, values);
    for (uint32_t v : values) {
        if (v >= EdiSet.size()) return Outcome::kEncodationError;
        out->bytes[out->count++] = EdiSet[v];
    }
    return Outcome::kOk;
}

namespace {

// What one reading tells of its Decimal runs: the boundaries it noted, and whether a run went
// wrong after one.
struct DecimalNotes {
    int32_t candidates[kMaxDecimalCandidates];
    int32_t candidateCount;
    bool runWentWrong;
};

// One reading of the data codewords from `start`, pads from `end` on (`gs1`: FNC1 in first
// position, at `first`); `endRunAt` is the boundary where a Decimal run is ended by its last
// digit (-1: none).
Outcome ReadOnce(ReadState& read, uint8_t* out, const uint8_t* in, int32_t capacity,
                 int32_t dataCount, int32_t start, int32_t end, bool gs1, int32_t first,
                 int32_t endRunAt, int32_t* lengthOut, DecimalNotes* notes) {
    if (capacity > 0) std::memset(out, 0, static_cast<size_t>(capacity));
    *lengthOut = 0;
    Decoder d{read, out,          capacity, 0, in, start, dataCount - start,
              end,  Mode::kAscii, 0,        0, 0,  false, Outcome::kOk};
    d.gs1 = gs1;
    d.first = first;
    d.endRunAt = endRunAt;
    while (d.left > 0) {
        if (d.capacity - d.written <= 0 || d.error != Outcome::kOk) break;
        uint8_t c = TakeCodeword(d);
        switch (d.mode) {
            case Mode::kAscii:
                DecodeAscii(d, c);
                break;
            case Mode::kC40:
            case Mode::kText:
                DecodeC40OrText(d, c);
                break;
            case Mode::kEdi:
                DecodeEdi(d, c);
                break;
            case Mode::kDecimal:
                DecodeDecimal(d, c);
                break;
            case Mode::kByte:
                DecodeByte(d, c);
                break;
        }
    }
    std::memcpy(notes->candidates, d.candidates, sizeof d.candidates);
    notes->candidateCount = d.candidateCount;
    notes->runWentWrong = d.runWentWrong;
    // Codewords left are an error unless they are the pads that end the data: data that fill
    // the capacity exactly are whole.
    if (d.left != 0 && (d.next < d.end || !NothingPending(d))) return Outcome::kEncodationError;
    if (d.error != Outcome::kOk) return d.error;
    *lengthOut = d.written;
    return Outcome::kOk;
}

// Reads the data codewords once more, the Decimal run ended at one of the boundaries `first`
// noted (the latest first), when the first reading went wrong after one; kOk when one of those
// readings goes right.
Outcome ReadAgainEndingARun(ReadState& read, uint8_t* out, const uint8_t* in, int32_t capacity,
                            int32_t dataCount, int32_t start, int32_t end, bool gs1,
                            int32_t firstData, const DecimalNotes& first, int32_t* lengthOut) {
    for (int32_t i = first.candidateCount - 1; i >= 0; --i) {
        DecimalNotes again;
        if (ReadOnce(read, out, in, capacity, dataCount, start, end, gs1, firstData,
                     first.candidates[i], lengthOut, &again) == Outcome::kOk &&
            !again.runWentWrong)
            return Outcome::kOk;
    }
    return Outcome::kNotFound;
}

}  // namespace

Outcome DecodeCodewords(ReadState& read, uint8_t* out, const uint8_t* in, int32_t capacity,
                        int32_t dataCount, int32_t* lengthOut) {
    // How a Decimal run ends is decided on the whole data (a reading cut short by the capacity
    // would look like one that went wrong): a smaller capacity takes the whole reading when it
    // fits, else fails.
    if (capacity < kDataBufferSize) {
        if (capacity > 0) std::memset(out, 0, static_cast<size_t>(capacity));
        *lengthOut = 0;
        uint8_t whole[kDataBufferSize];
        int32_t length = 0;
        const Outcome status =
            DecodeCodewords(read, whole, in, kDataBufferSize, dataCount, &length);
        if (status != Outcome::kOk) return status;
        if (length > capacity) return Outcome::kEncodationError;
        if (length > 0) std::memcpy(out, whole, static_cast<size_t>(length));
        *lengthOut = length;
        return Outcome::kOk;
    }
    read.content = SymbolContent{};
    EciFlag flag = EciFlag::kNone;
    int32_t start = ReadLeadingCodewords(read, in, dataCount, &flag);
    // FNC1 in first position, as the first data codeword (nothing written) or with the latch
    // to Decimal (236): GS1 element strings, whose later FNC1 are separators.
    const bool gs1 =
        flag == EciFlag::kNone && start < dataCount && (in[start] == 232 || in[start] == 236);
    if (gs1) read.content.flags |= kContentGs1;
    const int32_t firstData = start;
    if (gs1 && in[start] == 232) ++start;
    int32_t end = dataCount;
    while (end > start && in[end - 1] == 129)
        --end;
    DecimalNotes first;
    Outcome status = ReadOnce(read, out, in, capacity, dataCount, start, end, gs1, firstData, -1,
                              lengthOut, &first);
    // A Decimal run that went on past a boundary where it could have ended went wrong, or the
    // reading failed: the run is ended at such a boundary instead, where the reading then goes
    // right; else the first reading stands.
    if ((status != Outcome::kOk || first.runWentWrong) && first.candidateCount > 0) {
        status = ReadAgainEndingARun(read, out, in, capacity, dataCount, start, end, gs1, firstData,
                                     first, lengthOut);
        if (status != Outcome::kOk) {
            status = ReadOnce(read, out, in, capacity, dataCount, start, end, gs1, firstData, -1,
                              lengthOut, &first);
        }
    }
    if (status != Outcome::kOk) return status;
    int32_t written = *lengthOut;
    // The flag's backslash is no byte of the data. Without it the 129 was a pad.
    if (flag == EciFlag::kBackslashFirst && written > 0 && out[0] == '\\') {
        std::memmove(out, out + 1, static_cast<size_t>(written - 1));
        out[--written] = 0;
    } else if (flag == EciFlag::kBackslashFirst) {
        flag = EciFlag::kNone;
    }
    // Later parts of a sequence carry no flag: their data begin with the ECI in force.
    if (flag != EciFlag::kNone ||
        (read.content.sequenceIndex > 1 && BeginsWithDesignator(out, written))) {
        read.content.flags |= kContentEci;
    }
    *lengthOut = written;
    return Outcome::kOk;
}

Outcome DecodeSymbolData(ReadState& read, int32_t versionIndex, int32_t* marginOut,
                         const uint8_t* erased, int32_t spare) {
    read.dataLength = 0;
    read.readFailure = Outcome::kNone;
    if (!IsReadableVersion(versionIndex)) return Outcome::kNotFound;
    const VersionInfo& version = VersionTable[versionIndex];
    int32_t corrected = CorrectCodewords(read, version.rsConfig);
    // Errors beyond the plain decoder's reach may still correct when the doubtful codewords'
    // places are known; each erasure costs half an error.
    if (corrected < 0 && erased) {
        corrected = CorrectCodewordsWithErasures(read, version.rsConfig, erased, spare);
    }
    if (corrected < 0) {
        read.readFailure = Outcome::kCorrectionFailed;
        return Outcome::kNotFound;
    }
    *marginOut = EccMarginPercent(version.eccCodewords, corrected);
    Outcome status = DecodeCodewords(read, read.dataBuffer, read.codewordBuffer, kDataBufferSize,
                                     version.dataCodewords, &read.dataLength);
    if (status == Outcome::kOk) return Outcome::kOk;
    read.readFailure = Outcome::kDecodingFailed;
    return Outcome::kNotFound;
}
