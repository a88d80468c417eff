// What the data of a symbol mean beside their bytes: the message of data in the ECI protocol's
// form (designators taken out, literal backslashes single), and the human-readable form of GS1
// element strings, built with the table of GS1 Application Identifiers.
#pragma once

#include <cstdint>

// An ECI designator of a message: its number (0 to 999999) and the byte of the message where
// the text it governs begins.
struct EciMark {
    int32_t number;
    int32_t position;
};

struct MessageCounts {
    int32_t messageLength;
    int32_t eciCount;
};

// Splits `length` bytes of data in the ECI protocol's form into the message and its designators:
// a backslash and six digits is a designator, two backslashes are one of the message, and any
// other backslash stays as it is. `message` (at least `length` bytes) and `marks` (room for at
// least length / 7 EciMark records, written byte by byte, so at any alignment) may be null to
// count only. No allocation.
MessageCounts SplitEciData(const uint8_t* data, int32_t length, uint8_t* message, void* marks);

// The human-readable form of GS1 element strings, "(01)09501101530003(10)AB12": each element an
// Application Identifier of the table and its data, of the length the identifier fixes for
// those whose length is predefined (00, 01, 02, 03, 11 to 17, 20, 31xx to 36xx, 41x), else up to
// the separator 29 or the end. Writes at most `capacity` bytes (no terminating zero) and returns
// the length of the whole form, or -1 when the message is not such element strings: an
// identifier not in the table, data of another length than it allows, digits it wants that are
// not digits, or bytes outside printable ASCII (space included). No allocation.
int32_t Gs1HumanReadable(const uint8_t* message, int32_t length, char* hri, int32_t capacity);
