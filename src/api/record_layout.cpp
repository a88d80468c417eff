// The caller's records are shared with hosts written in any language: their layout is fixed.
// On 32-bit targets it is exactly the documented one; on 64-bit targets the pointer and handle
// fields widen to 8 bytes in the same order, with natural alignment.
#include <codeone/codeone.h>

#include <cstddef>

// Checked while compiling, at no run-time cost. Any pointer size other than 4 is held to the
// second column, and a mismatch names the field, such as "CodeOneImage.bits".
#define CODEONE_LAYOUT(record, field, offset32, offset64)                                    \
    static_assert(offsetof(record, field) == (sizeof(void*) == 4 ? (offset32) : (offset64)), \
                  #record "." #field)

CODEONE_LAYOUT(CodeOneImage, type, 0, 0);
CODEONE_LAYOUT(CodeOneImage, width, 4, 4);
CODEONE_LAYOUT(CodeOneImage, height, 8, 8);
CODEONE_LAYOUT(CodeOneImage, bytesPerRow, 12, 12);
CODEONE_LAYOUT(CodeOneImage, planes, 16, 16);
CODEONE_LAYOUT(CodeOneImage, bitsPerPixel, 18, 18);
// The two 16-bit fields before it end at 20. An 8-byte pointer must start at a multiple of 8, so
// 64-bit targets skip 4 bytes to 24.
CODEONE_LAYOUT(CodeOneImage, bits, 20, 24);
CODEONE_LAYOUT(CodeOneImage, rows, 24, 32);
CODEONE_LAYOUT(CodeOneImage, xResolution, 28, 36);
CODEONE_LAYOUT(CodeOneImage, yResolution, 32, 40);
CODEONE_LAYOUT(CodeOneImage, reserved, 36, 44);
CODEONE_LAYOUT(CodeOneImage, bitsHandle, 40, 48);
CODEONE_LAYOUT(CodeOneImage, bitOrder, 44, 56);
CODEONE_LAYOUT(CodeOneImage, zeroIsDark, 45, 57);
CODEONE_LAYOUT(CodeOneImage, padding, 46, 58);
// On 64-bit targets the fields end by 60, and the pointer's alignment rounds the size up to 64.
static_assert(sizeof(CodeOneImage) == (sizeof(void*) == 4 ? 48 : 64));

// TeqCodeOneReadInit fills only as many leading bytes as the caller's size allows, so a field's
// offset decides which callers receive its default.
CODEONE_LAYOUT(CodeOneReadOptions, size, 0, 0);
CODEONE_LAYOUT(CodeOneReadOptions, unitsMode, 4, 4);
CODEONE_LAYOUT(CodeOneReadOptions, regionLeft, 8, 8);
CODEONE_LAYOUT(CodeOneReadOptions, regionTop, 12, 12);
CODEONE_LAYOUT(CodeOneReadOptions, regionWidth, 16, 16);
CODEONE_LAYOUT(CodeOneReadOptions, regionHeight, 20, 20);
CODEONE_LAYOUT(CodeOneReadOptions, searchMask, 24, 24);
CODEONE_LAYOUT(CodeOneReadOptions, optionFlags, 28, 28);
CODEONE_LAYOUT(CodeOneReadOptions, maxSymbols, 32, 32);
CODEONE_LAYOUT(CodeOneReadOptions, resultCount, 36, 36);
CODEONE_LAYOUT(CodeOneReadOptions, resultPointer, 40, 40);
CODEONE_LAYOUT(CodeOneReadOptions, resultBlock, 44, 48);
CODEONE_LAYOUT(CodeOneReadOptions, darkReference, 48, 56);
CODEONE_LAYOUT(CodeOneReadOptions, lightReference, 52, 60);
CODEONE_LAYOUT(CodeOneReadOptions, passes, 56, 64);
CODEONE_LAYOUT(CodeOneReadOptions, resultForm, 60, 68);
CODEONE_LAYOUT(CodeOneReadOptions, pixelFormat, 64, 72);
// On 64-bit targets pixelFormat ends at 76 and 4 bytes of tail padding follow, so sizeof is larger
// there than CODEONE_OPTIONS_PIXELS_SIZE.
static_assert(sizeof(CodeOneReadOptions) == (sizeof(void*) == 4 ? 68 : 80));
// Each of these sizes ends where a later group of fields begins: before darkReference, before
// passes, before pixelFormat, and right after pixelFormat.
static_assert(CODEONE_OPTIONS_BASE_SIZE == (sizeof(void*) == 4 ? 48 : 56));
static_assert(CODEONE_OPTIONS_FULL_SIZE == (sizeof(void*) == 4 ? 56 : 64));
static_assert(CODEONE_OPTIONS_LONG_SIZE == (sizeof(void*) == 4 ? 64 : 72));
static_assert(CODEONE_OPTIONS_PIXELS_SIZE == (sizeof(void*) == 4 ? 68 : 76));

// The result record has no pointer: the same on every target.
CODEONE_LAYOUT(CodeOneResult, reserved0, 0, 0);
CODEONE_LAYOUT(CodeOneResult, unitsMode, 4, 4);
CODEONE_LAYOUT(CodeOneResult, versionIndex, 8, 8);
CODEONE_LAYOUT(CodeOneResult, marginPercent, 9, 9);
CODEONE_LAYOUT(CodeOneResult, reserved1, 10, 10);
CODEONE_LAYOUT(CodeOneResult, headerValue, 12, 12);
CODEONE_LAYOUT(CodeOneResult, dataLength, 16, 16);
CODEONE_LAYOUT(CodeOneResult, boxLeft, 20, 20);
CODEONE_LAYOUT(CodeOneResult, boxTop, 24, 24);
CODEONE_LAYOUT(CodeOneResult, boxWidth, 28, 28);
CODEONE_LAYOUT(CodeOneResult, boxHeight, 32, 32);
// StoreRecord writes this field through CodeOneResult's offset in every result form, and records
// lie back to back, so it leads from one record to the next.
CODEONE_LAYOUT(CodeOneResult, recordSize, 36, 36);
CODEONE_LAYOUT(CodeOneResult, data, 40, 40);
static_assert(sizeof(CodeOneResult) == 40);

// The geometry record begins as the plain one.
CODEONE_LAYOUT(CodeOneResultGeometry, versionIndex, 8, 8);
CODEONE_LAYOUT(CodeOneResultGeometry, recordSize, 36, 36);
// Four x, y pairs of int32: corner i lies at 40 + 8 * i, so the last pair takes 64 and 68 and the
// angle follows at 72.
CODEONE_LAYOUT(CodeOneResultGeometry, corners, 40, 40);
CODEONE_LAYOUT(CodeOneResultGeometry, angle, 72, 72);
CODEONE_LAYOUT(CodeOneResultGeometry, pass, 76, 76);
CODEONE_LAYOUT(CodeOneResultGeometry, data, 80, 80);
static_assert(sizeof(CodeOneResultGeometry) == 80);

// The content record begins as the geometry one; its ECI records are two int32 values.
CODEONE_LAYOUT(CodeOneResultContent, versionIndex, 8, 8);
CODEONE_LAYOUT(CodeOneResultContent, recordSize, 36, 36);
// StoreGeometry fills content records through CodeOneResultGeometry's offsets, so corners and pass
// must not move here.
CODEONE_LAYOUT(CodeOneResultContent, corners, 40, 40);
CODEONE_LAYOUT(CodeOneResultContent, pass, 76, 76);
CODEONE_LAYOUT(CodeOneResultContent, sequenceIndex, 80, 80);
CODEONE_LAYOUT(CodeOneResultContent, sequenceCount, 84, 84);
CODEONE_LAYOUT(CodeOneResultContent, contentFlags, 88, 88);
// Offsets count from the record's start. With 5 data bytes and neither ECI nor GS1 content, the
// message is the data at 116, eciOffset is 124 and recordSize 132.
CODEONE_LAYOUT(CodeOneResultContent, messageOffset, 92, 92);
CODEONE_LAYOUT(CodeOneResultContent, messageLength, 96, 96);
CODEONE_LAYOUT(CodeOneResultContent, eciOffset, 100, 100);
CODEONE_LAYOUT(CodeOneResultContent, eciCount, 104, 104);
CODEONE_LAYOUT(CodeOneResultContent, hriOffset, 108, 108);
CODEONE_LAYOUT(CodeOneResultContent, hriLength, 112, 112);
CODEONE_LAYOUT(CodeOneResultContent, data, 116, 116);
static_assert(sizeof(CodeOneResultContent) == 116);
// StoreContent's own check compares sizes only; these lines also fix the order of the two values.
CODEONE_LAYOUT(CodeOneEci, number, 0, 0);
CODEONE_LAYOUT(CodeOneEci, position, 4, 4);
static_assert(sizeof(CodeOneEci) == 8);
