// Raw reads. Input: 30 bytes of options (fuzz_support.h), 35 bytes of image description, then
// the pixel bytes. The description's fields are the fuzzer's, except that the stride is
// usually given relative to the shortest row the format allows, so that strides just below,
// at and above it are all reached. The bits are a buffer exactly as long as the description
// claims (height or rows times the stride); a claim beyond 2048 x 2048 pixels of 24 bits is
// handed over as a small host block instead, which the library must refuse without reading.
// 32-bit pixels are read as the options' RGBA or BGRA.
#include <cstdint>

#include "fuzz_support.h"

namespace {

using fuzzsupport::ByteReader;

constexpr int64_t kMaxBytes = int64_t{2048} * 2048 * 3;
constexpr uint16_t kFormats[4] = {1, 4, 8, 24};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::HostCounts counts;
    ByteReader in(data, size);
    fuzzsupport::FuzzedOptions options(in);

    CodeOneImage image;
    std::memset(&image, 0, sizeof image);
    image.type = in.I32();
    image.width = in.I32();
    image.height = in.I32();
    image.rows = in.I32();
    uint8_t strideChoice = in.U8();
    int32_t strideValue = in.I32();
    image.planes = in.U16();
    uint8_t format = in.U8();
    // Bit 0x40 asks for 32 bits, which the options' RGBA or BGRA read (fuzz_support.h).
    image.bitsPerPixel = (format & 0x80)   ? static_cast<uint16_t>(format & 0x7F)
                         : (format & 0x40) ? uint16_t{32}
                                           : kFormats[format & 3];
    image.bitOrder = in.U8();
    image.zeroIsDark = in.U8();
    image.xResolution = in.I32();
    image.yResolution = in.I32();
    fuzzsupport::BitsSource source = fuzzsupport::BitsSourceOf(in.U8());

    if (strideChoice & 1) {
        image.bytesPerRow = strideValue;
    } else {
        // The shortest row of the format, give or take a little.
        int64_t shortest = (int64_t{image.width} * image.bitsPerPixel + 7) / 8;
        int64_t stride = shortest + static_cast<int8_t>(strideValue & 0xFF);
        image.bytesPerRow =
            stride > INT32_MAX || stride < INT32_MIN ? strideValue : static_cast<int32_t>(stride);
    }

    int64_t rows = image.height != 0 ? image.height : image.rows;
    int64_t claimed = 0;
    if (rows > 0 && image.bytesPerRow > 0) claimed = rows * image.bytesPerRow;
    fuzzsupport::CallerBits bits;
    if (claimed <= kMaxBytes) {
        bits.Attach(&image, source, in.Rest(), in.RestSize(), static_cast<size_t>(claimed));
    } else {
        bits.Attach(&image, fuzzsupport::BitsSource::Block, in.Rest(), in.RestSize(), 64);
    }

    const CodeOneImage imageBefore = image;
    const std::vector<uint8_t> optionsBefore = options.storage;
    int32_t status = TeqCodeOneRead(&image, options.Get());

    if (claimed > kMaxBytes) {
        fuzzsupport::Require(status != CODEONE_STATUS_OK && status != CODEONE_STATUS_NOT_FOUND,
                             "bits beyond the handle's block were read");
    }
    fuzzsupport::RequireCleanRead(image, imageBefore, options, optionsBefore, status, counts, bits);
    return 0;
}
