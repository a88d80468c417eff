// Every status of the read functions, each from a record that is bad in one way only, with the
// out fields each leaves: untouched before validation, the empty result list from it on.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "test_support.h"

namespace {

using testsupport::HostBalance;
using testsupport::MarkOutFields;
using testsupport::RawImage;
using testsupport::SearchOptions;

// A good raw image: 40 x 30 pixels of 8 bits, all light.
struct RawCase {
    // Must stay the first member: members are initialised in declaration order, and the image
    // below is built from these bytes. Copying a RawCase would leave the copy's image on the
    // original's bits, so every case builds its own.
    std::vector<uint8_t> bits = std::vector<uint8_t>(40 * 30, 0xFF);
    CodeOneImage image = RawImage(bits, 40, 30, 40, 8);
    CodeOneReadOptions options = SearchOptions();
};

using testsupport::CoreInfo;
using testsupport::DibInfo;

// One row of the table. `run` performs the whole call on the options it is given, including the
// making and releasing of any host objects, and returns the status; the test then compares that
// with `expected` and the out fields with `writesBack`.
struct StatusCase {
    std::string name;
    int32_t expected;
    bool writesBack;  // false: the out fields keep what they held before the call
    std::function<int32_t(CodeOneReadOptions&)> run;
};

// Shared by all DIB cases and larger than any image they really read: 40 x 30 pixels take 4,800
// bytes even at 32 bits. Cases with extreme sizes must be refused before the bits are used.
std::vector<uint8_t> dibBits(64 * 1024, 0xFF);

// Only the bits are set in the image; size, planes and depth come from the header bytes in `info`,
// so a case is made bad by changing the header alone.
int32_t ReadDib(CodeOneReadOptions& options, const std::vector<uint8_t>& info) {
    CodeOneImage image{};
    image.bits = dibBits.data();
    return TeqCodeOneReadDIB(&image, &options, info.data());
}

// Reads a bitmap made for the case and deletes it afterwards.
int32_t ReadBitmap(CodeOneReadOptions& options, int32_t width, int32_t height, uint32_t planes,
                   uint32_t bitsPerPixel, int32_t xResolution = 0) {
    CodeOneHostBitmap bitmap =
        CodeOneHostCreateBitmap(width, height, planes, bitsPerPixel, nullptr);
    // Everything but the resolution stays zero. A width of 0 here does no harm, because the
    // dimensions are taken from the bitmap.
    CodeOneImage image{};
    image.xResolution = xResolution;
    // The status is kept in a variable so that the bitmap is deleted on failure as well as on
    // success.
    int32_t status = TeqCodeOneReadBitmap(&image, &options, bitmap);
    CodeOneHostDeleteBitmap(bitmap);
    return status;
}

std::vector<StatusCase> StatusCases() {
    // Turns a change to a good RawCase into a `run` function. `change` is captured by value
    // because the returned function is called long after this lambda has finished.
    auto raw = [](std::function<void(RawCase&)> change) {
        return [change](CodeOneReadOptions& options) {
            RawCase c;
            // The marked options replace the fresh ones before the change is applied, so a read
            // that returns without writing leaves the marks in place to be found.
            c.options = options;
            change(c);
            int32_t status = TeqCodeOneRead(&c.image, &c.options);
            // Only the three out fields travel back. What a case did to the search mask, units or
            // region stays in the local copy, so the test's comparison of the read fields with
            // their earlier values still holds.
            options.resultCount = c.options.resultCount;
            options.resultPointer = c.options.resultPointer;
            options.resultBlock = c.options.resultBlock;
            return status;
        };
    };
    // Status 48 means the record passed every check and the search found nothing, so it marks the
    // good side of a limit. The rows need whole bytes: 320 one-bit pixels fit in 40 bytes, 321
    // need 41, and 14 pixels of 24 bits need 42. Records with two or more faults pin the order of
    // the checks: width before row size and planes, planes before bits per pixel, search mask
    // before units.
    return {
        {"raw read of a good image finds nothing", 48, true, raw([](RawCase&) {})},
        {"null image", 20, false,
         [](CodeOneReadOptions& options) { return TeqCodeOneRead(nullptr, &options); }},
        {"width 0", 21, true, raw([](RawCase& c) { c.image.width = 0; })},
        {"negative width", 21, true, raw([](RawCase& c) { c.image.width = -40; })},
        {"height and rows 0", 22, true, raw([](RawCase& c) { c.image.height = 0; })},
        {"height 0 takes rows", 48, true,
         raw([](RawCase& c) { c.image.height = 0, c.image.rows = 30; })},
        {"negative height", 22, true, raw([](RawCase& c) { c.image.height = -30; })},
        {"negative rows", 22, true, raw([](RawCase& c) { c.image.height = 0, c.image.rows = -1; })},
        {"bytes per row 0", 23, true, raw([](RawCase& c) { c.image.bytesPerRow = 0; })},
        {"negative bytes per row", 23, true, raw([](RawCase& c) { c.image.bytesPerRow = -40; })},
        {"rows shorter than their pixels", 23, true,
         raw([](RawCase& c) { c.image.bytesPerRow = 39; })},
        {"24-bit rows shorter than their pixels", 23, true,
         raw([](RawCase& c) { c.image.width = 14, c.image.bitsPerPixel = 24; })},
        {"1-bit row of 320 pixels in 40 bytes", 48, true,
         raw([](RawCase& c) { c.image.width = 320, c.image.bitsPerPixel = 1; })},
        {"1-bit row of 321 pixels in 40 bytes", 23, true,
         raw([](RawCase& c) { c.image.width = 321, c.image.bitsPerPixel = 1; })},
        {"planes 2", 26, true, raw([](RawCase& c) { c.image.planes = 2; })},
        {"planes checked before bits per pixel", 26, true,
         raw([](RawCase& c) { c.image.planes = 0, c.image.bitsPerPixel = 7; })},
        {"16 bits per pixel", 25, true, raw([](RawCase& c) { c.image.bitsPerPixel = 16; })},
        {"0 bits per pixel", 25, true, raw([](RawCase& c) { c.image.bitsPerPixel = 0; })},
        {"width checked first", 21, true,
         raw([](RawCase& c) { c.image.width = 0, c.image.planes = 3, c.image.bytesPerRow = 0; })},
        {"hundredths of an inch without resolution", 27, true,
         raw([](RawCase& c) { c.options.unitsMode = 1; })},
        {"millimetres without resolution", 27, true,
         raw([](RawCase& c) { c.options.unitsMode = 2, c.image.yResolution = 300; })},
        {"unknown units read as pixels", 48, true,
         raw([](RawCase& c) { c.options.unitsMode = 5; })},
        {"search mask 0", 41, true, raw([](RawCase& c) { c.options.searchMask = 0; })},
        {"search mask checked before units", 41, true,
         raw([](RawCase& c) { c.options.searchMask = 0, c.options.unitsMode = 1; })},
        {"left edge at the image width", 44, true,
         raw([](RawCase& c) { c.options.regionLeft = 40; })},
        {"negative left edge", 44, true, raw([](RawCase& c) { c.options.regionLeft = -1; })},
        {"top edge at the image height", 45, true,
         raw([](RawCase& c) { c.options.regionTop = 30; })},
        {"left edge converted outside", 44, true, raw([](RawCase& c) {
             // The region is converted to pixels before it is compared with the image: 14
             // hundredths of an inch at 300 dpi are 42 pixels, beyond the width of 40, although 14
             // itself would be inside.
             c.options.unitsMode = 1, c.image.xResolution = 300, c.options.regionLeft = 14;
         })},
        {"no bits and no handle", 92, true, raw([](RawCase& c) { c.image.bits = nullptr; })},
        {"no bits and an unknown handle", 92, true, raw([](RawCase& c) {
             c.image.bits = nullptr;
             // A value that no allocation returned. The read must answer with a status and not
             // follow it as a pointer.
             c.image.bitsHandle = reinterpret_cast<CodeOneHostMemory>(uintptr_t{0x1230});
         })},
        {"bits handle smaller than the image", 92, true,
         [](CodeOneReadOptions& options) {
             // Written out instead of using `raw`, because the handle has to be freed after the
             // read. The test's options go straight into the call, so nothing needs copying back.
             RawCase c;
             c.image.bits = nullptr;
             // One byte short: 30 rows of 40 bytes need 1,200 and the block has 1,199. The size of
             // the block is thus checked against the image before any copying.
             c.image.bitsHandle = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 40 * 30 - 1);
             int32_t status = TeqCodeOneRead(&c.image, &options);
             CodeOneHostFree(c.image.bitsHandle);
             return status;
         }},
        {"bits handle holding the image", 48, true,
         [](CodeOneReadOptions& options) {
             RawCase c;
             c.image.bits = nullptr;
             // Exactly 1,200 bytes, the smallest block that is accepted; with the case above it
             // fixes the limit from both sides.
             c.image.bitsHandle = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 40 * 30);
             int32_t status = TeqCodeOneRead(&c.image, &options);
             // The handle still belongs to the caller after the read, so the case frees it.
             CodeOneHostFree(c.image.bitsHandle);
             return status;
         }},
        {"image too large to copy", 92, true, raw([](RawCase& c) {
             // Each side is at its limit and the row size is positive, so validation passes and
             // the refusal comes from the copy, with the out fields already emptied. Only 1,200
             // bytes lie behind the pointer, so the size must be refused before a row is read.
             c.image.width = CODEONE_MAX_IMAGE_SIDE, c.image.height = CODEONE_MAX_IMAGE_SIDE;
             c.image.bytesPerRow = INT32_MAX;
         })},

        {"bitmap: good", 48, true,
         [](CodeOneReadOptions& o) { return ReadBitmap(o, 40, 30, 1, 1); }},
        {"bitmap: null image", 20, false,
         [](CodeOneReadOptions& o) {
             // A valid bitmap, so the null image is the only thing wrong.
             CodeOneHostBitmap bitmap = CodeOneHostCreateBitmap(8, 8, 1, 1, nullptr);
             int32_t status = TeqCodeOneReadBitmap(nullptr, &o, bitmap);
             CodeOneHostDeleteBitmap(bitmap);
             return status;
         }},
        {"bitmap: null handle", 32, false,
         [](CodeOneReadOptions& o) {
             CodeOneImage image{};
             return TeqCodeOneReadBitmap(&image, &o, nullptr);
         }},
        {"bitmap: deleted handle", 32, false,
         [](CodeOneReadOptions& o) {
             // The handle value is kept after the bitmap is deleted; a stale handle gets the same
             // 32 as a null one.
             CodeOneHostBitmap bitmap = CodeOneHostCreateBitmap(8, 8, 1, 1, nullptr);
             CodeOneHostDeleteBitmap(bitmap);
             CodeOneImage image{};
             return TeqCodeOneReadBitmap(&image, &o, bitmap);
         }},
        {"bitmap: a memory block as bitmap", 32, false,
         [](CodeOneReadOptions& o) {
             // A live host handle of the wrong kind: being known to the host is not enough, it
             // must be a bitmap. It is freed as the memory block it is.
             CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 64);
             CodeOneImage image{};
             int32_t status =
                 TeqCodeOneReadBitmap(&image, &o, reinterpret_cast<CodeOneHostBitmap>(block));
             CodeOneHostFree(block);
             return status;
         }},
        {"bitmap: bits cannot be fetched", 32, false,
         [](CodeOneReadOptions& o) {
             // The bitmap is valid here and only fetching its bits fails. That happens before
             // validation, so the status is 32 and the out fields keep their marks.
             HostFailAfter(HostOperation::BitmapBits, 0);
             return ReadBitmap(o, 40, 30, 1, 1);
         }},
        {"bitmap: two planes", 26, true,
         [](CodeOneReadOptions& o) { return ReadBitmap(o, 40, 30, 2, 1); }},
        {"bitmap: 16 bits per pixel", 25, true,
         [](CodeOneReadOptions& o) { return ReadBitmap(o, 40, 30, 1, 16); }},
        {"bitmap: inches without resolution", 27, true,
         [](CodeOneReadOptions& o) {
             o.unitsMode = 1;
             return ReadBitmap(o, 40, 30, 1, 8);
         }},
        {"bitmap: inches with the image's resolution", 48, true,
         [](CodeOneReadOptions& o) {
             // The same request as the case before, but with 300 dpi passed through the image
             // record, which is enough to make the units acceptable.
             o.unitsMode = 1;
             return ReadBitmap(o, 40, 30, 1, 8, 300);
         }},

        {"DIB: good 8 bits", 48, true,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(40, 30, 8)); }},
        {"DIB: good 12-byte header", 48, true,
         [](CodeOneReadOptions& o) { return ReadDib(o, CoreInfo(40, 30, 4)); }},
        {"DIB: null image", 20, false,
         [](CodeOneReadOptions& o) {
             std::vector<uint8_t> info = DibInfo(8, 8, 8);
             return TeqCodeOneReadDIB(nullptr, &o, info.data());
         }},
        {"DIB: null header", 32, false,
         [](CodeOneReadOptions& o) {
             CodeOneImage image{};
             image.bits = dibBits.data();
             return TeqCodeOneReadDIB(&image, &o, nullptr);
         }},
        {"DIB: header size 108", 32, false,
         [](CodeOneReadOptions& o) {
             std::vector<uint8_t> info = DibInfo(40, 30, 8);
             // Overwrites the lowest byte of the header's size field, which comes first in the
             // header. The other fields stay good, so the size alone causes the refusal.
             info[0] = 108;
             return ReadDib(o, info);
         }},
        {"DIB: compressed bits", 32, false,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(40, 30, 8, 1)); }},
        {"DIB: width INT_MIN", 32, false,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(INT32_MIN, 30, 8)); }},
        {"DIB: height INT_MIN", 32, false,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(40, INT32_MIN, 8)); }},
        {"DIB: 2 bits per pixel", 25, false,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(40, 30, 2)); }},
        {"DIB: 12-byte header with 32 bits", 25, false,
         [](CodeOneReadOptions& o) { return ReadDib(o, CoreInfo(40, 30, 32)); }},
        {"DIB: 16 bits per pixel reaches validation", 25, true,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(40, 30, 16)); }},
        {"DIB: width 0", 21, true,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(0, 30, 8)); }},
        {"DIB: height 0", 22, true,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(40, 0, 8)); }},
        {"DIB: planes 0", 26, true,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(40, 30, 8, 0, 0)); }},
        {"DIB: row size beyond 32 bits", 92, false,
         [](CodeOneReadOptions& o) { return ReadDib(o, DibInfo(INT32_MAX, 30, 24)); }},
        {"DIB: no bits and no handle", 92, true,
         [](CodeOneReadOptions& o) {
             // A good header over an image with neither bits nor handle. It passes validation
             // first, so this 92 empties the out fields, unlike the 92 for an oversized row, which
             // comes earlier and leaves them alone.
             std::vector<uint8_t> info = DibInfo(40, 30, 8);
             CodeOneImage image{};
             return TeqCodeOneReadDIB(&image, &o, info.data());
         }},
    };
}

TEST(Status, EachBadRecordGivesItsStatusAndLeavesTheOutFieldsAsDocumented) {
    for (const StatusCase& c : StatusCases()) {
        SCOPED_TRACE(c.name);
        // Created inside the loop, so each case is balanced by itself and a leak is reported under
        // the name of the case that caused it.
        HostBalance balance;
        CodeOneReadOptions options = SearchOptions();
        MarkOutFields(options);
        // Copied after marking, so for cases that do not write back the comparison is against the
        // marks themselves.
        const CodeOneReadOptions before = options;
        EXPECT_EQ(c.run(options), c.expected);
        testsupport::ExpectOutFields(options, before, c.writesBack);
        // The read fields are never written.
        EXPECT_EQ(options.size, before.size);
        EXPECT_EQ(options.regionLeft, before.regionLeft);
        EXPECT_EQ(options.regionWidth, before.regionWidth);
        EXPECT_EQ(options.lightReference, before.lightReference);
    }
}

TEST(Status, NullOptionsAreRefusedWithoutWritingAnything) {
    HostBalance balance;
    // Image, bitmap and header are all good in the calls below, so the missing options are the
    // only reason for the refusal.
    RawCase c;
    EXPECT_EQ(TeqCodeOneRead(&c.image, nullptr), CODEONE_STATUS_NO_OPTIONS);
    CodeOneHostBitmap bitmap = CodeOneHostCreateBitmap(8, 8, 1, 1, nullptr);
    EXPECT_EQ(TeqCodeOneReadBitmap(&c.image, nullptr, bitmap), CODEONE_STATUS_NO_OPTIONS);
    CodeOneHostDeleteBitmap(bitmap);
    std::vector<uint8_t> info = DibInfo(40, 30, 8);
    EXPECT_EQ(TeqCodeOneReadDIB(&c.image, nullptr, info.data()), CODEONE_STATUS_NO_OPTIONS);
    EXPECT_EQ(TeqCodeOneReadInit(nullptr, 56), CODEONE_STATUS_NO_OPTIONS);
}

TEST(Status, CallersBitsHandleIsUnlockedWhateverTheOutcome) {
    HostBalance balance;
    // Two outcomes on either side of validation: mask 0 is refused with 41, mask 1 runs the whole
    // search and ends with 48.
    for (int32_t searchMask : {0, 1}) {
        RawCase c;
        // With no direct bits the read has to go through the handle, which is the path under test.
        c.image.bits = nullptr;
        c.image.bitsHandle = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 40 * 30);
        c.options.searchMask = searchMask;
        int32_t status = TeqCodeOneRead(&c.image, &c.options);
        EXPECT_EQ(status, searchMask ? 48 : 41);
        EXPECT_EQ(CodeOneHostUnlock(c.image.bitsHandle), 0) << "left locked";
        EXPECT_EQ(CodeOneHostFree(c.image.bitsHandle), nullptr);
    }
}

}  // namespace
