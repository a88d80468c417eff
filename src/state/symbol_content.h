// What a symbol's codewords say beside its data bytes: the value of its header codewords, its
// place in a Structured Append sequence, and how its data are to be read (ECI protocol, GS1).
#pragma once

#include <cstdint>

// Bits of SymbolContent::flags; the values of CODEONE_CONTENT_* (codeone.h).
inline constexpr uint32_t kContentEci = 0x0001;  // the data are in the ECI protocol's form
inline constexpr uint32_t kContentGs1 = 0x0002;  // FNC1 in first position: GS1 element strings

struct SymbolContent {
    int32_t headerValue;    // value of the header codewords, 0 when none
    int32_t sequenceIndex;  // 1 to sequenceCount for a part of a Structured Append sequence, else 0
    int32_t sequenceCount;  // 2 to 128 for such a part, else 0
    uint32_t flags;         // kContent* bits
};
