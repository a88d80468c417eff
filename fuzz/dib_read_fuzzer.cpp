// Device-independent bitmap reads. Input: 30 bytes of options (fuzz_support.h), 10 bytes of
// image fields (bits source, bit order, resolutions), then the bitmap itself: a 40- or 12-byte
// header, its palette and the bits. The palette of a 40-byte header has as many entries as its
// colours-used count (all of the bit count's when 0, none when the count exceeds them). The
// header and palette are copied into a buffer exactly as long as the header implies (missing
// bytes zero) and the bits into one as long as its rows imply, so the sanitizer catches any
// read beyond them. Pictures wider or
// taller than 2048 pixels get no bits at all: the library must refuse them without reading.
#include <climits>
#include <cstdint>

#include "fuzz_support.h"

namespace {

using fuzzsupport::ByteReader;

constexpr int64_t kMaxSide = 2048;

uint32_t Load(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value |= uint32_t{offset + i < bytes.size() ? bytes[offset + i] : uint8_t{0}} << (8 * i);
    }
    return value;
}

struct DibShape {
    size_t infoBytes = 4;  // header and palette
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bitCount = 0;
};

// The extent of header and palette and the picture's size, as the header gives them.
DibShape ShapeOf(const uint8_t* data, size_t size) {
    std::vector<uint8_t> head(data, data + (size < 36 ? size : 36));
    DibShape shape;
    uint32_t headerSize = Load(head, 0, 4);
    size_t entryBytes = 0;
    if (headerSize == 40) {
        int64_t width = static_cast<int32_t>(Load(head, 4, 4));
        int64_t height = static_cast<int32_t>(Load(head, 8, 4));
        shape.width = width < 0 ? -width : width;
        shape.height = height < 0 ? -height : height;
        shape.bitCount = Load(head, 14, 2);
        entryBytes = 4;
    } else if (headerSize == 12) {
        shape.width = Load(head, 4, 2);
        shape.height = Load(head, 6, 2);
        shape.bitCount = Load(head, 10, 2);
        entryBytes = 3;
    } else {
        return shape;
    }
    size_t entries = 0;
    if (shape.bitCount == 1 || shape.bitCount == 4 || shape.bitCount == 8) {
        entries = size_t{1} << shape.bitCount;
        uint32_t coloursUsed = headerSize == 40 ? Load(head, 32, 4) : 0;
        if (coloursUsed > entries) {
            entries = 0;  // refused before any entry is read
        } else if (coloursUsed != 0) {
            entries = coloursUsed;
        }
    }
    shape.infoBytes = headerSize + entries * entryBytes;
    return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::HostCounts counts;
    ByteReader in(data, size);
    fuzzsupport::FuzzedOptions options(in);
    fuzzsupport::BitsSource source = fuzzsupport::BitsSourceOf(in.U8());
    CodeOneImage image;
    std::memset(&image, 0x5A, sizeof image);  // fields the DIB reader must not use
    image.bitOrder = in.U8();
    image.xResolution = in.I32();
    image.yResolution = in.I32();

    DibShape shape = ShapeOf(in.Rest(), in.RestSize());
    std::vector<uint8_t> info(shape.infoBytes, 0);
    size_t infoCopied = in.RestSize() < info.size() ? in.RestSize() : info.size();
    std::memcpy(info.data(), in.Rest(), infoCopied);
    const uint8_t* pixels = in.Rest() + infoCopied;
    size_t pixelCount = in.RestSize() - infoCopied;

    fuzzsupport::CallerBits bits;
    bool known = shape.bitCount == 1 || shape.bitCount == 4 || shape.bitCount == 8 ||
                 shape.bitCount == 16 || shape.bitCount == 24 || shape.bitCount == 32;
    if (known && shape.width <= kMaxSide && shape.height <= kMaxSide) {
        int64_t rowBytes = (shape.width * shape.bitCount + 31) / 32 * 4;
        bits.Attach(&image, source, pixels, pixelCount,
                    static_cast<size_t>(rowBytes * shape.height));
    } else {
        bits.Attach(&image, fuzzsupport::BitsSource::None, pixels, 0, 0);
    }

    const CodeOneImage imageBefore = image;
    const std::vector<uint8_t> infoBefore = info;
    const std::vector<uint8_t> optionsBefore = options.storage;
    int32_t status = TeqCodeOneReadDIB(&image, options.Get(), info.data());

    fuzzsupport::Require(info == infoBefore, "header or palette changed");
    fuzzsupport::RequireCleanRead(image, imageBefore, options, optionsBefore, status, counts, bits);
    return 0;
}
