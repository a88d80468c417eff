// Data decoding: correction of the sampled codewords, then their expansion through the Code One
// encodation modes (ASCII with digit pairs, C40, Text, Decimal, EDI, Byte) into data bytes.
#pragma once

#include <cstdint>

#include "state/read_state.h"

// Up to three bytes decoded from one C40, Text or EDI pair.
struct TripleBytes {
    uint8_t bytes[3];
    int32_t count;
};

// Corrects and decodes the symbol of versionIndex from read.codewordBuffer into
// read.dataBuffer and read.dataLength. Writes the margin once correction succeeded. Returns 0,
// or kNotFound when the version is unknown, the codewords are uncorrectable or their data is
// invalid. When the plain correction fails and `erased` flags doubtful codewords (per buffer
// index: the codewords of the least margins MatrixCodewordLeast gives), they are corrected again as
// erasures, with `spare` check codewords of each block kept back (see
// CorrectCodewordsWithErasures).
Outcome DecodeSymbolData(ReadState& read, int32_t versionIndex, int32_t* marginOut,
                         const uint8_t* erased = nullptr, int32_t spare = 0);

// Expands `dataCount` data codewords of `in` into `out` (capacity bytes, cleared first) and sets
// read.content: the header value, the Structured Append sequence and the flags of the ECI
// protocol (the data then in its form: designators \nnnnnn, literal backslashes doubled, the
// flag's own backslash dropped) and of GS1 (FNC1 in first position, which writes nothing; every
// later FNC1 writes the separator 29). Returns kOk with *lengthOut the bytes written, or
// kEncodationError with *lengthOut 0.
Outcome DecodeCodewords(ReadState& read, uint8_t* out, const uint8_t* in, int32_t capacity,
                        int32_t dataCount, int32_t* lengthOut);

// The characters of pair value `pairValue` = 256 c + d in C40, Text or EDI mode. Shift values
// and byte 235 (the upper shift) are left to the caller. Returns kOk or kEncodationError; then the
// bytes before the invalid value are in `out`. firstPair resets the mode's character set to basic
// first.
Outcome DecodeC40Triple(uint8_t& shift, uint32_t pairValue, bool firstPair, TripleBytes* out);
Outcome DecodeTextTriple(uint8_t& shift, uint32_t pairValue, bool firstPair, TripleBytes* out);
Outcome DecodeEdiTriple(uint32_t pairValue, TripleBytes* out);
