// Malformed records of every kind, through every reader, and what a read may do with them: it
// returns the row's status, changes no byte of the caller's records outside the three out
// fields (nor the bytes after a record, nor the header, palette or bits), and returns with no
// host block or lock of its own left behind: the only new block and lock are those of a result
// list that it hands over.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "test_support.h"

namespace {

using testsupport::CoreInfo;
using testsupport::DibInfo;

// Selects the entry point that Call::Run calls. Init takes no image at all, only the options
// record and the size in Call::initSize.
enum class Reader { Raw, Dib, Bitmap, Init };

// At 8 bits a pixel a row is 40 bytes and the image 1200 bytes. Rows that change the bit count
// keep the 40-byte stride unless they set their own, so it holds exactly 320 pixels of 1 bit, 80
// of 4 bits or 10 of 32 bits, and 13 of 24 bits with a byte to spare. Widths such as 321 and 81
// are therefore one pixel too many.
constexpr int32_t kWidth = 40, kHeight = 30;
// The out fields are treated as one span of bytes, from the start of resultCount to the end of
// resultBlock. The test compares all bytes before and after that span, so a field placed between
// those two in the record would escape the comparison.
constexpr size_t kOutBegin = offsetof(CodeOneReadOptions, resultCount);
constexpr size_t kOutEnd = offsetof(CodeOneReadOptions, resultBlock) + sizeof(CodeOneHostMemory);
constexpr size_t kGuardBytes = 16;  // after the options record: never written

// Bytes of a DIB header and its palette: all that a reader may look at. The palette has the
// entries of the 40-byte header's colours-used count, or all of its bit count when that is 0;
// a count beyond the bit count's palette leaves none to read.
size_t InfoExtent(const std::vector<uint8_t>& info) {
    // The fields are copied out with memcpy because they lie at byte offsets in a plain byte
    // vector.
    uint32_t headerSize;
    std::memcpy(&headerSize, info.data(), 4);
    // With any other size the layout is unknown, so only the size field itself counts as readable.
    if (headerSize != 40 && headerSize != 12) return 4;
    uint16_t bitCount;
    std::memcpy(&bitCount, &info[headerSize == 40 ? 14 : 10], 2);
    // Only 1, 4 and 8 bits have a palette, of 2, 16 and 256 entries; other bit counts give 0. An
    // 8-bit image with the 40-byte header and no colours-used count extends to 40 + 256 * 4 = 1064
    // bytes, with the 12-byte header to 12 + 256 * 3 = 780.
    size_t entries = (bitCount == 1 || bitCount == 4 || bitCount == 8) ? size_t{1} << bitCount : 0;
    if (headerSize == 40 && entries > 0) {
        uint32_t coloursUsed;
        std::memcpy(&coloursUsed, &info[32], 4);
        // A count of 257 at 8 bits leaves the extent at the 40 header bytes, so a reader that
        // trusted the count would run off the end at once. A count of 16 at 8 bits would give 40 +
        // 16 * 4 = 104.
        if (coloursUsed > entries) {
            entries = 0;
        } else if (coloursUsed != 0) {
            entries = coloursUsed;
        }
    }
    return headerSize + entries * (headerSize == 40 ? 4 : 3);
}

// One read with all the caller's records, good until a row spoils them.
struct Call {
    // The constructor builds a call with well-formed records, a row's spoil function then changes
    // it, Run makes the read and Release gives back the host objects. The image points into this
    // object's own bits vector, so a copy of a Call would still read the first one's pixels; pass
    // it by reference. There is no destructor that frees host objects, so Release has to be
    // called.
    Reader reader;
    std::vector<uint8_t> bits = std::vector<uint8_t>(kWidth * kHeight, 0xFF);
    CodeOneImage image;
    std::vector<uint8_t> optionBytes;  // the record, then guard bytes
    std::vector<uint8_t> info;         // exactly as long as header and palette
    CodeOneHostBitmap bitmap = nullptr;
    // A valid size by default, so that the row with null options differs from a good call in the
    // pointer alone.
    uint32_t initSize = CODEONE_OPTIONS_FULL_SIZE;
    bool nullImage = false, nullOptions = false, nullInfo = false;
    std::vector<CodeOneHostMemory> blocks;  // made by the row, freed after the read
    int32_t callerLocks = 0;                // locks the row holds on its blocks

    explicit Call(Reader r) : reader(r) {
        // Every byte of the records, padding included, starts as a pattern a write would change.
        std::memset(&image, 0xC3, sizeof image);
        // Fields are assigned one at a time over the pattern, so that the padding between them
        // keeps it. Zero in rows, the resolutions and bitsHandle means that a row which needs one
        // of them has to set it.
        image.type = 0;
        image.width = kWidth;
        image.height = kHeight;
        image.bytesPerRow = kWidth;
        image.planes = 1;
        image.bitsPerPixel = 8;
        image.bits = bits.data();
        image.rows = 0;
        image.xResolution = 0;
        image.yResolution = 0;
        image.reserved = 0;
        image.bitsHandle = nullptr;
        image.bitOrder = 0;
        image.zeroIsDark = 0;
        // The record is kept inside a longer byte vector so that a write past its end lands in the
        // guard bytes and shows in a comparison instead of hitting unrelated memory.
        optionBytes.assign(sizeof(CodeOneReadOptions) + kGuardBytes, 0xE7);
        CodeOneReadOptions defaults = testsupport::SearchOptions();
        std::memcpy(optionBytes.data(), &defaults, sizeof defaults);
        // Has to follow the memcpy, which covers the whole record and would overwrite the marks.
        testsupport::MarkOutFields(options());
        SetInfo(DibInfo(kWidth, kHeight, 8));
        // Only the bitmap reader needs a host bitmap from the start. A row of another reader may
        // put one in the same member, and Release deletes it just the same.
        if (reader == Reader::Bitmap) {
            bitmap = CodeOneHostCreateBitmap(kWidth, kHeight, 1, 8, bits.data());
        }
    }

    // A view into optionBytes, not a copy: what a row sets through it is what the reader gets and
    // what the test compares. The reference holds only while optionBytes is not resized, and
    // nothing resizes it after the constructor.
    CodeOneReadOptions& options() {
        return *reinterpret_cast<CodeOneReadOptions*>(optionBytes.data());
    }

    // A block of its own that ends where the header and palette end, so that the address
    // sanitizer sees a read past them.
    void SetInfo(const std::vector<uint8_t>& header) {
        // The header passed in must be at least InfoExtent bytes long, since the range is cut from
        // it without a check. A header whose size field is 16 shrinks to 4 bytes, and one with too
        // large a colours-used count to 40.
        const auto end = header.begin() + static_cast<std::ptrdiff_t>(InfoExtent(header));
        info = std::vector<uint8_t>(header.begin(), end);
    }

    // A host block holding the bits in place of the image's pointer.
    CodeOneHostMemory BitsInBlock(size_t bytes) {
        // The block starts as zeros, unlike the 0xFF of the bits vector. Its size is the caller's
        // choice, so a row can make it smaller than the image needs, and the returned handle lets
        // a row free or lock it before the read.
        CodeOneHostMemory block =
            CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, bytes);
        blocks.push_back(block);
        // The pointer is cleared so that the handle is the only source of pixels left.
        image.bits = nullptr;
        image.bitsHandle = block;
        return block;
    }

    int32_t Run() {
        // The null flags act only here, on the arguments. The records themselves stay in place, so
        // the test can still compare them after a read that was given null.
        const CodeOneImage* imagePointer = nullImage ? nullptr : &image;
        CodeOneReadOptions* optionsPointer = nullOptions ? nullptr : &options();
        switch (reader) {
            case Reader::Raw:
                return TeqCodeOneRead(imagePointer, optionsPointer);
            case Reader::Dib:
                return TeqCodeOneReadDIB(imagePointer, optionsPointer,
                                         nullInfo ? nullptr : info.data());
            case Reader::Bitmap:
                return TeqCodeOneReadBitmap(imagePointer, optionsPointer, bitmap);
            case Reader::Init:
                return TeqCodeOneReadInit(optionsPointer, initSize);
        }
        // Reached only for a value outside the enum. No row expects -1, so it would show as a
        // wrong status.
        return -1;
    }

    void Release() {
        for (CodeOneHostMemory block : blocks) {
            // Locks are undone before the block is freed. The count applies to each block in the
            // list, so a row that locks should have just one block or lock all of them equally
            // often.
            for (int32_t i = 0; i < callerLocks; ++i)
                CodeOneHostUnlock(block);
            CodeOneHostFree(block);  // a block the row freed already is unknown: no effect
        }
        // Rows may leave a handle here that they deleted already, made up, or took from a memory
        // block freed just above. A row that sets the member to null skips the call.
        if (bitmap) CodeOneHostDeleteBitmap(bitmap);
    }
};

// One row of the table: spoil gets a fresh, well-formed Call and breaks it before the test takes
// its snapshots, and name is what a failure is traced by.
struct BadInput {
    std::string name;
    Reader reader;
    int32_t expected;
    // Has to be given for each row, as it does not follow from the status: 25 comes without a
    // write for a DIB of 2 bits and with one for a DIB of 32 bits. It decides both how the out
    // fields are checked and whether a result list can be counted as handed over.
    bool writesBack;  // false: the out fields keep what they held
    std::function<void(Call&)> spoil;
};

// A 40-byte header whose colours-used count (offset 32) is `count`.
std::vector<uint8_t> ColoursUsed(uint16_t bitCount, uint32_t count) {
    std::vector<uint8_t> info = DibInfo(kWidth, kHeight, bitCount);
    std::memcpy(&info[32], &count, 4);
    return info;
}

// Only the size field is changed in an 8-bit header that is otherwise good. For sizes other than
// 40 and 12, SetInfo then cuts it down to that one field.
std::vector<uint8_t> HeaderOfSize(uint32_t size) {
    std::vector<uint8_t> info = DibInfo(kWidth, kHeight, 8);
    std::memcpy(info.data(), &size, 4);
    return info;
}

// Builds the table: first the rows written out by hand, then families made in loops. Each row
// starts from the same good call, so it has to set everything that leads to its status and keep
// other faults out; a wide image, for example, also needs a long stride, or the stride would be
// refused instead.
std::vector<BadInput> BadInputs() {
    const Reader R = Reader::Raw, D = Reader::Dib, B = Reader::Bitmap, I = Reader::Init;
    std::vector<BadInput> rows = {
        // Null pointers.
        {"raw: null image", R, 20, false, [](Call& c) { c.nullImage = true; }},
        {"raw: null options", R, 10, false, [](Call& c) { c.nullOptions = true; }},
        {"raw: null bits, null handle", R, 92, true, [](Call& c) { c.image.bits = nullptr; }},
        {"DIB: null image", D, 20, false, [](Call& c) { c.nullImage = true; }},
        {"DIB: null options", D, 10, false, [](Call& c) { c.nullOptions = true; }},
        {"DIB: null header", D, 32, false, [](Call& c) { c.nullInfo = true; }},
        {"DIB: null bits, null handle", D, 92, true, [](Call& c) { c.image.bits = nullptr; }},
        {"bitmap: null image", B, 20, false, [](Call& c) { c.nullImage = true; }},
        {"bitmap: null options", B, 10, false, [](Call& c) { c.nullOptions = true; }},
        {"bitmap: null handle", B, 32, false,
         [](Call& c) {
             // The constructor's bitmap is deleted before its handle is overwritten, because
             // Release could no longer find it and it would stay live in the host.
             CodeOneHostDeleteBitmap(c.bitmap);
             c.bitmap = nullptr;
         }},
        {"init: null options", I, 10, false, [](Call& c) { c.nullOptions = true; }},

        // Zero and negative sizes.
        {"raw: width 0", R, 21, true, [](Call& c) { c.image.width = 0; }},
        {"raw: width INT_MIN", R, 21, true, [](Call& c) { c.image.width = INT32_MIN; }},
        {"raw: height and rows 0", R, 22, true, [](Call& c) { c.image.height = 0; }},
        {"raw: height -1", R, 22, true, [](Call& c) { c.image.height = -1; }},
        {"raw: height 0, rows INT_MIN", R, 22, true,
         [](Call& c) { c.image.height = 0, c.image.rows = INT32_MIN; }},
        {"raw: bytes per row 0", R, 23, true, [](Call& c) { c.image.bytesPerRow = 0; }},
        {"raw: bytes per row INT_MIN", R, 23, true,
         [](Call& c) { c.image.bytesPerRow = INT32_MIN; }},
        {"DIB: width 0", D, 21, true, [](Call& c) { c.SetInfo(DibInfo(0, kHeight, 8)); }},
        {"DIB: height 0", D, 22, true, [](Call& c) { c.SetInfo(DibInfo(kWidth, 0, 8)); }},
        {"DIB: 12-byte header, width 0", D, 21, true,
         [](Call& c) { c.SetInfo(CoreInfo(0, kHeight, 8)); }},
        {"init: size 0", I, 10, false, [](Call& c) { c.initSize = 0; }},
        {"init: size 3", I, 10, false, [](Call& c) { c.initSize = 3; }},

        // Strides too small.
        {"raw: 8 bits, one byte short", R, 23, true, [](Call& c) { c.image.bytesPerRow = 39; }},
        {"raw: 4 bits, odd width one nibble over", R, 23, true,
         [](Call& c) { c.image.bitsPerPixel = 4, c.image.width = 81; }},
        {"raw: 24 bits in an 8-bit stride", R, 23, true,
         [](Call& c) { c.image.bitsPerPixel = 24; }},
        {"raw: 1 bit, one pixel over", R, 23, true,
         [](Call& c) { c.image.bitsPerPixel = 1, c.image.width = 321; }},

        // Overflowing dimensions.
        {"raw: 24-bit row beyond 32 bits", R, 23, true,
         [](Call& c) {
             // The row needs 3 * 2^30 = 3221225472 bytes, more than the largest stride of
             // 2147483647. Counted in 32 bits, 24 * 2^30 bits would wrap to exactly 0 and any
             // stride would seem long enough.
             c.image.bitsPerPixel = 24, c.image.width = 1 << 30, c.image.bytesPerRow = INT32_MAX;
         }},
        {"raw: largest image in a small block", R, 92, true,
         [](Call& c) {
             c.image.width = CODEONE_MAX_IMAGE_SIDE, c.image.height = CODEONE_MAX_IMAGE_SIDE;
             c.image.bytesPerRow = INT32_MAX;
             // The pixels come through a handle because a block has a size to compare with, which
             // a bare pointer has not. The image claims INT32_MAX bytes for each of its rows
             // against 1200 in the block, so the size needed must be worked out in more than 32
             // bits to be found too large.
             c.BitsInBlock(kWidth * kHeight);
         }},
        // Sides beyond the largest are refused before a pixel is read: the scans' coordinates
        // would overflow 32 bits (a crash at widths 2147483641 and up).
        {"raw: width one above the largest side", R, 21, true,
         [](Call& c) {
             // The longest possible stride leaves the width as the only thing to refuse: with 40
             // bytes per row the stride would be wrong too.
             c.image.width = CODEONE_MAX_IMAGE_SIDE + 1, c.image.bytesPerRow = INT32_MAX;
         }},
        {"raw: height one above the largest side", R, 22, true,
         [](Call& c) { c.image.height = CODEONE_MAX_IMAGE_SIDE + 1; }},
        {"raw: rows one above the largest side", R, 22, true,
         [](Call& c) { c.image.height = 0, c.image.rows = CODEONE_MAX_IMAGE_SIDE + 1; }},
        {"raw: 1 bit, 8 x INT_MAX", R, 22, true,
         [](Call& c) {
             // Eight pixels of 1 bit fit one byte exactly, so the stride is right and the whole
             // image is 2147483647 bytes, which still fits 32 bits. Only the height is out of
             // range.
             c.image.bitsPerPixel = 1, c.image.width = 8, c.image.bytesPerRow = 1;
             c.image.height = INT32_MAX;
         }},
        {"DIB: width one above the largest side", D, 21, true,
         [](Call& c) { c.SetInfo(DibInfo(CODEONE_MAX_IMAGE_SIDE + 1, kHeight, 8)); }},
        {"DIB: bottom-up height one above the largest side", D, 22, true,
         [](Call& c) { c.SetInfo(DibInfo(kWidth, CODEONE_MAX_IMAGE_SIDE + 1, 8)); }},
        {"DIB: top-down height one above the largest side", D, 22, true,
         [](Call& c) { c.SetInfo(DibInfo(kWidth, -(CODEONE_MAX_IMAGE_SIDE + 1), 8)); }},
        {"DIB: 24-bit row beyond 32 bits", D, 92, false,
         [](Call& c) { c.SetInfo(DibInfo(INT32_MAX, kHeight, 24)); }},
        {"DIB: height INT_MIN", D, 32, false,
         [](Call& c) { c.SetInfo(DibInfo(kWidth, INT32_MIN, 8)); }},
        {"DIB: width INT_MIN", D, 32, false,
         [](Call& c) { c.SetInfo(DibInfo(INT32_MIN, kHeight, 8)); }},

        // Regions outside the image.
        {"raw: left at the width", R, 44, true, [](Call& c) { c.options().regionLeft = kWidth; }},
        {"raw: left INT_MIN", R, 44, true, [](Call& c) { c.options().regionLeft = INT32_MIN; }},
        {"raw: top at the height", R, 45, true, [](Call& c) { c.options().regionTop = kHeight; }},
        {"raw: top -1", R, 45, true, [](Call& c) { c.options().regionTop = -1; }},
        {"raw: inches overflowing the conversion", R, 44, true,
         [](Call& c) {
             // INT32_MAX * 300 is 644245094100, and its low 32 bits read as -300, so a product
             // kept in 32 bits would lose the true position. The status is the same 44 as for a
             // left edge at the width.
             c.options().unitsMode = 1, c.image.xResolution = 300;
             c.options().regionLeft = INT32_MAX;
         }},
        {"raw: millimetres beyond the bottom", R, 45, true,
         [](Call& c) {
             // 254 dots per inch are 10 pixels per millimetre, so a top of 3 lands on row 30, the
             // first one below an image of rows 0 to 29. Only the horizontal resolution is set,
             // and it serves for this vertical distance as well.
             c.options().unitsMode = 2, c.image.xResolution = 254;
             c.options().regionTop = 3;
         }},
        {"raw: negative region width is cut at the edge", R, 48, true,
         [](Call& c) { c.options().regionWidth = -5, c.options().regionHeight = INT32_MIN; }},
        {"DIB: left beyond the width", D, 44, true, [](Call& c) { c.options().regionLeft = 1000; }},
        {"bitmap: top beyond the height", B, 45, true,
         [](Call& c) { c.options().regionTop = 1000; }},

        // Units without resolution.
        {"raw: inches without resolution", R, 27, true, [](Call& c) { c.options().unitsMode = 1; }},
        {"raw: millimetres with only a vertical resolution", R, 27, true,
         [](Call& c) { c.options().unitsMode = 2, c.image.yResolution = 300; }},
        {"DIB: inches without resolution", D, 27, true, [](Call& c) { c.options().unitsMode = 1; }},
        {"bitmap: millimetres without resolution", B, 27, true,
         [](Call& c) { c.options().unitsMode = 2; }},

        // Unknown and freed handles.
        {"raw: unknown bits handle", R, 92, true,
         [](Call& c) {
             c.image.bits = nullptr;
             // An arbitrary number the host never gave out, so the reader has to find out that it
             // names no block.
             c.image.bitsHandle = reinterpret_cast<CodeOneHostMemory>(uintptr_t{0x7770});
         }},
        {"raw: freed bits handle", R, 92, true,
         [](Call& c) { CodeOneHostFree(c.BitsInBlock(kWidth * kHeight)); }},
        {"raw: bitmap handle as bits handle", R, 92, true,
         [](Call& c) {
             c.image.bits = nullptr;
             // The handle is a live one but of the wrong kind. It is kept in c.bitmap so that
             // Release deletes it, although the raw reader does not use that member.
             c.bitmap = CodeOneHostCreateBitmap(kWidth, kHeight, 1, 8, nullptr);
             c.image.bitsHandle = reinterpret_cast<CodeOneHostMemory>(c.bitmap);
         }},
        {"raw: bits handle one byte short", R, 92, true,
         [](Call& c) { c.BitsInBlock(kWidth * kHeight - 1); }},
        {"raw: bits handle the caller holds locked", R, 48, true,
         [](Call& c) {
             // A lock held by the caller does not stop the read. The test counts locks after this
             // step, so the read has to leave exactly this one in place, neither adding to it nor
             // undoing it.
             CodeOneHostLock(c.BitsInBlock(kWidth * kHeight));
             // Tells Release to undo the lock before it frees the block.
             c.callerLocks = 1;
         }},
        {"DIB: freed bits handle", D, 92, true,
         [](Call& c) { CodeOneHostFree(c.BitsInBlock(kWidth * kHeight)); }},
        {"bitmap: deleted bitmap", B, 32, false,
         [](Call& c) { CodeOneHostDeleteBitmap(c.bitmap); }},
        {"bitmap: unknown handle", B, 32, false,
         [](Call& c) {
             CodeOneHostDeleteBitmap(c.bitmap);
             c.bitmap = reinterpret_cast<CodeOneHostBitmap>(uintptr_t{0x7770});
         }},
        {"bitmap: memory block as bitmap", B, 32, false,
         [](Call& c) {
             CodeOneHostDeleteBitmap(c.bitmap);
             CodeOneHostMemory block = CodeOneHostAlloc(CODEONE_HOST_MOVABLE, 64);
             // Listed so that Release frees it as the memory block it is, whatever the bitmap
             // member says.
             c.blocks.push_back(block);
             c.bitmap = reinterpret_cast<CodeOneHostBitmap>(block);
         }},

        // Formats the readers do not take.
        {"raw: planes 0", R, 26, true, [](Call& c) { c.image.planes = 0; }},
        {"raw: 32 bits per pixel", R, 25, true,
         [](Call& c) { c.image.bitsPerPixel = 32, c.image.bytesPerRow = 4 * kWidth; }},
        {"DIB: 2 bits per pixel", D, 25, false,
         [](Call& c) { c.SetInfo(DibInfo(kWidth, kHeight, 2)); }},
        {"DIB: 12-byte header, 16 bits", D, 25, false,
         [](Call& c) { c.SetInfo(CoreInfo(kWidth, kHeight, 16)); }},
        {"DIB: 32 bits", D, 25, true, [](Call& c) { c.SetInfo(DibInfo(kWidth, kHeight, 32)); }},
        {"DIB: planes 2", D, 26, true,
         [](Call& c) { c.SetInfo(DibInfo(kWidth, kHeight, 8, 0, 2)); }},

        // Palettes longer than the bit count allows, given as the header alone.
        {"DIB: 8 bits, 257 colours used", D, 32, false,
         [](Call& c) { c.SetInfo(ColoursUsed(8, 257)); }},
        {"DIB: 4 bits, 17 colours used", D, 32, false,
         [](Call& c) { c.SetInfo(ColoursUsed(4, 17)); }},
        {"DIB: 1 bit, 3 colours used", D, 32, false,
         [](Call& c) { c.SetInfo(ColoursUsed(1, 3)); }},
        {"DIB: 8 bits, 0xFFFFFFFF colours used", D, 32, false,
         [](Call& c) { c.SetInfo(ColoursUsed(8, 0xFFFFFFFFu)); }},

        // Values a long or pixels record does not define are refused; a record too short to
        // hold the field never reads it.
        {"raw: passes bit 31", R, 11, true,
         [](Call& c) { c.options().passes = 0x80000000u; }},
        {"raw: passes beyond every pass", R, 11, true,
         [](Call& c) { c.options().passes = 0xFFFFFFE0u; }},
        {"raw: every pass and one more bit", R, 11, true,
         [](Call& c) { c.options().passes = CODEONE_PASS_ALL | 0x20u; }},
        {"raw: result form 3", R, 11, true, [](Call& c) { c.options().resultForm = 3; }},
        {"raw: result form -1", R, 11, true, [](Call& c) { c.options().resultForm = -1; }},
        {"raw: result form INT_MAX", R, 11, true,
         [](Call& c) { c.options().resultForm = INT32_MAX; }},
        {"raw: result form content", R, 48, true,
         [](Call& c) { c.options().resultForm = CODEONE_RESULT_FORM_CONTENT; }},
        {"raw: pixel format 4", R, 11, true, [](Call& c) { c.options().pixelFormat = 4; }},
        {"raw: RGBA pixels of 8 bits", R, 25, true,
         [](Call& c) { c.options().pixelFormat = CODEONE_PIXELS_RGBA; }},
        {"raw: RGBA pixels of 32 bits", R, 48, true,
         [](Call& c) {
             // 10 pixels of 4 bytes fill the 40-byte row exactly, so the stride and the bits
             // vector suit the new bit count.
             c.image.bitsPerPixel = 32, c.image.width = kWidth / 4;
             c.options().pixelFormat = CODEONE_PIXELS_RGBA;
         }},
        {"raw: BGRA pixels, a long record", R, 25, true,
         [](Call& c) {
             c.image.bitsPerPixel = 32, c.image.width = kWidth / 4;
             // The shorter size ends the record before pixelFormat, so the BGRA set below goes
             // unread and the 32 bits are refused as they are without a format.
             c.options().size = CODEONE_OPTIONS_LONG_SIZE;
             c.options().pixelFormat = CODEONE_PIXELS_BGRA;
         }},
        {"DIB: RGBA pixels", D, 25, true,
         [](Call& c) { c.options().pixelFormat = CODEONE_PIXELS_RGBA; }},
        {"raw: pixel format -1", R, 11, true, [](Call& c) { c.options().pixelFormat = -1; }},
        {"raw: grey pixels of 24 bits", R, 25, true,
         [](Call& c) {
             // 40 / 3 gives 13 pixels, 39 bytes that fit the row, so the refusal comes from the
             // pairing of format and bit count and not from the stride.
             c.image.bitsPerPixel = 24, c.image.width = kWidth / 3;
             c.options().pixelFormat = CODEONE_PIXELS_GREY;
         }},
        {"raw: grey pixels of 1 bit", R, 25, true,
         [](Call& c) {
             c.image.bitsPerPixel = 1;
             c.options().pixelFormat = CODEONE_PIXELS_GREY;
         }},
        {"raw: grey pixels of 8 bits", R, 48, true,
         [](Call& c) { c.options().pixelFormat = CODEONE_PIXELS_GREY; }},
        {"bitmap: grey pixels of 8 bits", B, 48, true,
         [](Call& c) { c.options().pixelFormat = CODEONE_PIXELS_GREY; }},
        {"bitmap: result form 7", B, 11, true, [](Call& c) { c.options().resultForm = 7; }},
        {"DIB: grey pixels", D, 25, true,
         [](Call& c) { c.options().pixelFormat = CODEONE_PIXELS_GREY; }},
        {"DIB: passes bit 5", D, 11, true, [](Call& c) { c.options().passes = 0x20u; }},
        {"raw: long record, pixel format not read", R, 48, true,
         [](Call& c) {
             // The field holds a value that would be refused with 11 if it were read, so the 48 of
             // an accepted call shows that the size was heeded. The two rows below do the same for
             // shorter records.
             c.options().size = CODEONE_OPTIONS_LONG_SIZE;
             c.options().pixelFormat = 0x5A5A5A5A;
         }},
        {"raw: full record, passes and result form not read", R, 48, true,
         [](Call& c) {
             c.options().size = CODEONE_OPTIONS_FULL_SIZE;
             c.options().passes = 0xFFFFFFFFu, c.options().resultForm = -1;
             c.options().pixelFormat = -1;
         }},
        {"raw: base record, nothing after it read", R, 48, true,
         [](Call& c) {
             c.options().size = CODEONE_OPTIONS_BASE_SIZE;
             c.options().passes = 0xFFFFFFFFu, c.options().resultForm = 2;
         }},

        // Negative resolutions are none.
        {"raw: millimetres at -300 dpi", R, 27, true,
         [](Call& c) { c.options().unitsMode = 2, c.image.xResolution = -300; }},
        {"raw: inches at INT_MIN dpi, vertical 300", R, 27, true,
         [](Call& c) {
             // A good vertical resolution does not stand in for an unusable horizontal one: the
             // status is the same as with no resolution.
             c.options().unitsMode = 1, c.image.xResolution = INT32_MIN;
             c.image.yResolution = 300;
         }},
        {"DIB: inches at -1 dpi", D, 27, true,
         [](Call& c) { c.options().unitsMode = 1, c.image.xResolution = -1; }},
        {"bitmap: millimetres at -300 dpi", B, 27, true,
         [](Call& c) { c.options().unitsMode = 2, c.image.xResolution = -300; }},
    };

    // Widths at the 32-bit edge in every bit count, rows as long as they need.
    for (uint16_t bits : {1, 4, 8}) {
        // The counter has 64 bits because an int32_t could not go past INT32_MAX to end the loop.
        // It runs over the seven widths from 2147483641 to 2147483647.
        for (int64_t w = INT32_MAX - 6; w <= INT32_MAX; ++w) {
            const auto width = static_cast<int32_t>(w);
            rows.push_back(
                {"raw: " + std::to_string(bits) + " bits, width " + std::to_string(width), R, 21,
                 true, [bits, width](Call& c) {
                     // The values are captured by copy, since the function runs long after the
                     // loop variables are gone. At 8 bits the widest image needs exactly INT32_MAX
                     // bytes per row, so the stride is long enough in each of these rows; 24 bits
                     // could not join them, as no stride would hold such a row.
                     c.image.bitsPerPixel = bits, c.image.width = width;
                     c.image.bytesPerRow = INT32_MAX;
                 }});
        }
    }

    // Compressed bits: run-length, bit fields, JPEG and PNG.
    for (uint32_t compression : {1u, 2u, 3u, 4u, 5u}) {
        // Apart from the compression the header is the good 8-bit one, so that field alone
        // accounts for the refusal.
        rows.push_back(
            {"DIB: compression " + std::to_string(compression), D, 32, false,
             [compression](Call& c) { c.SetInfo(DibInfo(kWidth, kHeight, 8, compression)); }});
    }
    // Headers of other sizes, each given as just its size field: nothing past it may be read.
    for (uint32_t size : {0u, 4u, 11u, 13u, 16u, 39u, 41u, 64u, 108u, 124u, 0xFFFFFFFFu}) {
        // The sizes include the neighbours of both known headers, 11 and 13 around 12, and 39 and
        // 41 around 40, so a reader that took "at least 40" for good would fail here.
        rows.push_back({"DIB: header size " + std::to_string(size), D, 32, false,
                        [size](Call& c) { c.SetInfo(HeaderOfSize(size)); }});
    }
    return rows;
}

TEST(BadInput, EachRowGivesItsStatusAndChangesNothingButTheOutFields) {
    for (const BadInput& row : BadInputs()) {
        SCOPED_TRACE(row.name);
        // Declared before the call, so it outlives it and spans all that the row does in the host,
        // from the constructor's bitmap to Release.
        testsupport::HostBalance balance;
        Call call(row.reader);
        row.spoil(call);
        // The snapshots are taken after spoil, so they hold the row's own changes and any later
        // difference is the reader's doing.
        const CodeOneImage imageBefore = call.image;
        const std::vector<uint8_t> optionsBefore = call.optionBytes;
        const std::vector<uint8_t> infoBefore = call.info;
        const std::vector<uint8_t> bitsBefore = call.bits;
        const CodeOneReadOptions outBefore = call.options();
        // Counted after spoil as well, so that blocks and locks the row made or gave up are part
        // of the starting point.
        const int64_t blocksBefore = HostLiveBlocks(), locksBefore = HostLiveLocks();

        // A failed expectation here does not leave the test, so the row's host objects are still
        // released below and the next row starts from a clean count.
        EXPECT_EQ(call.Run(), row.expected);

        // On return the read holds nothing but the result list it hands over, if any.
        int64_t handedOver = call.options().resultBlock && row.writesBack ? 1 : 0;
        // A result list counts as one block and one lock, as it is handed over still locked. When
        // the row writes nothing back, resultBlock holds whatever was there before the read and
        // says nothing about a list, hence the condition on writesBack.
        EXPECT_EQ(HostLiveBlocks(), blocksBefore + handedOver);
        EXPECT_EQ(HostLiveLocks(), locksBefore + handedOver);

        // Compared as raw bytes, so a write into the padding shows too.
        EXPECT_EQ(std::memcmp(&call.image, &imageBefore, sizeof imageBefore), 0)
            << "image description changed";
        EXPECT_EQ(call.info, infoBefore) << "header or palette changed";
        EXPECT_EQ(call.bits, bitsBefore) << "caller's bits changed";
        EXPECT_EQ(std::memcmp(call.optionBytes.data(), optionsBefore.data(), kOutBegin), 0)
            << "options changed before the out fields";
        // Covers the rest of the record after the out fields and the guard bytes behind it, also
        // for rows whose size field declares a shorter record.
        EXPECT_EQ(std::memcmp(call.optionBytes.data() + kOutEnd, optionsBefore.data() + kOutEnd,
                              optionsBefore.size() - kOutEnd),
                  0)
            << "options or the bytes after them changed";
        testsupport::ExpectOutFields(call.options(), outBefore, row.writesBack);

        // Comes after the checks, which still need the out fields and the live counts as the read
        // left them.
        testsupport::ReleaseResults(call.options());
        call.Release();
    }
}

}  // namespace
