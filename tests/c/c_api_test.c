/* The public header compiled as C and linked against the shared library: the exported names
 * are there, and a read through them reports what the library promises. */
#include <codeone/codeone.h>

#include <stdio.h>
#include <string.h>

#include "check.h"

int main(void) {
    CodeOneReadOptions options;
    CodeOneImage image;
    unsigned char bits[4 * 16];

    CHECK(TeqCodeOneReadGetVersion() == 131097u);
    CHECK(TeqCodeOneReadInit(&options, sizeof options) == CODEONE_STATUS_OK);
    CHECK(options.size == sizeof options && options.size >= CODEONE_OPTIONS_PIXELS_SIZE);
    CHECK(options.passes == 0 && options.resultForm == CODEONE_RESULT_FORM_PLAIN);
    CHECK(options.pixelFormat == CODEONE_PIXELS_STANDARD);

    memset(bits, 0, sizeof bits);
    memset(&image, 0, sizeof image);
    image.width = 32;
    image.height = 16;
    /* At one bit per pixel, 32 pixels fill 4 bytes, and 16 such rows fill the 64 bytes of bits. */
    image.bytesPerRow = 4;
    image.planes = 1;
    image.bitsPerPixel = 1;
    image.bits = bits;
    /* The options are still as Init left them, with no search chosen, and that has a status of its
       own, distinct from finding nothing. */
    CHECK(TeqCodeOneRead(&image, &options) == CODEONE_STATUS_NO_SEARCH);
    options.searchMask = CODEONE_SEARCH_FINDERS;
    CHECK(TeqCodeOneRead(&image, &options) == CODEONE_STATUS_NOT_FOUND);
    /* A read that finds nothing must leave no result memory behind for the caller to release. */
    CHECK(options.resultCount == 0 && options.resultPointer == NULL && options.resultBlock == NULL);

    CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, 8);
    CHECK(block != NULL && CodeOneHostSize(block) == 8);
    CHECK(CodeOneHostFree(block) == NULL);
    /* 3 * 1 / 2 is 1.5, so the expected 2 shows that the quotient is rounded and not cut off. */
    CHECK(CodeOneHostMulDiv(3, 1, 2) == 2);

    if (failures == 0) printf("c api: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
