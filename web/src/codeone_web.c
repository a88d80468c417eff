/* The module's entry points: a read of grey or RGBA pixels laid out in the module's memory, and
 * the input buffer they are copied into. Only the public C interface is used. */
#include <codeone/codeone.h>

#include <stdint.h>
#include <stdlib.h>

#define EXPORT __attribute__((used, visibility("default")))

/* The input buffer, kept from one read to the next and grown as images grow. */
static uint8_t* input;
static size_t inputCapacity;

/* The results of the last read, held until the next read or codeone_web_release. */
static CodeOneReadOptions last;

/* The request of a read, written by the caller (codeone_web_read says what it holds). */
static int32_t request[12];

EXPORT int32_t* codeone_web_request(void) {
    return request;
}

/* A buffer of at least `bytes` bytes for the pixels of the next read; null when there is no
 * memory for it (the buffer held so far is kept). */
EXPORT uint8_t* codeone_web_input(uint32_t bytes) {
    if (bytes <= inputCapacity && input) return input;
    uint8_t* grown = (uint8_t*)malloc(bytes ? bytes : 1);
    if (!grown) return NULL;
    free(input);
    input = grown;
    inputCapacity = bytes;
    return input;
}

/* Gives the input buffer back, and the results of the last read. */
EXPORT void codeone_web_release(void) {
    if (last.resultBlock) {
        CodeOneHostUnlock(last.resultBlock);
        CodeOneHostFree(last.resultBlock);
    }
    last.resultBlock = NULL;
    last.resultPointer = NULL;
    last.resultCount = 0;
    free(input);
    input = NULL;
    inputCapacity = 0;
}

/* Reads the pixels of the input buffer: the request holds, as 32-bit integers, width, height,
 * bytes per row, bits per pixel (8 or 32), pixel format (CODEONE_PIXELS_*), the most symbols,
 * the passes (CODEONE_PASS_* bits), the region's left, top, width and height, and 1 when the
 * read may paint over the buffer's pixels (0: they stay as they are). Returns the
 * read's status; the records, in the geometry form, are then codeone_web_result(0 ..
 * codeone_web_result_count() - 1). */
EXPORT int32_t codeone_web_read(void) {
    if (last.resultBlock) {
        CodeOneHostUnlock(last.resultBlock);
        CodeOneHostFree(last.resultBlock);
    }
    TeqCodeOneReadInit(&last, sizeof last);
    CodeOneImage image = {0};
    image.width = request[0];
    image.height = request[1];
    image.bytesPerRow = request[2];
    image.planes = 1;
    image.bitsPerPixel = (uint16_t)request[3];
    image.bits = input;
    last.pixelFormat = request[4];
    last.maxSymbols = request[5];
    last.passes = (uint32_t)request[6];
    last.regionLeft = request[7];
    last.regionTop = request[8];
    last.regionWidth = request[9];
    last.regionHeight = request[10];
    last.searchMask = CODEONE_SEARCH_FINDERS;
    last.resultForm = CODEONE_RESULT_FORM_GEOMETRY;
    /* A copy made for this read only is read in place, without a working copy of its own. */
    last.optionFlags = request[11] ? CODEONE_OPTION_IN_PLACE : 0;
    return TeqCodeOneRead(&image, &last);
}

EXPORT int32_t codeone_web_result_count(void) {
    return last.resultCount;
}

/* The result record `index` of the last read, or null. */
EXPORT const CodeOneResultGeometry* codeone_web_result(int32_t index) {
    if (index < 0 || index >= last.resultCount || !last.resultPointer) return NULL;
    const uint8_t* at = (const uint8_t*)last.resultPointer;
    for (int32_t i = 0; i < index; ++i)
        at += ((const CodeOneResultGeometry*)at)->recordSize;
    return (const CodeOneResultGeometry*)at;
}

EXPORT uint32_t codeone_web_version(void) {
    return TeqCodeOneReadGetVersion();
}
