// WebP files through libwebp, lossy and lossless (still images; an animation is refused),
// handed on as raw 24-bit images with alpha laid on white.
#include <webp/decode.h>

#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

namespace {

// The sides and features of a WebP file from its header, checked against the size limits.
bool ReadWebpHeader(std::span<const std::uint8_t> file, WebPBitstreamFeatures& features,
                    std::string& error) {
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) {
        return error = "bad WebP header", false;
    }
    if (features.has_animation) return error = "animated WebP not supported", false;
    return CheckImageSize(features.width, features.height, 24, error);
}

}  // namespace

ImageMemory WebpMemory(std::span<const std::uint8_t> file) {
    WebPBitstreamFeatures features;
    std::string error;
    if (!ReadWebpHeader(file, features, error)) return {};
    ImageMemory memory = ImageAndCopy(features.width, features.height,
                                      static_cast<std::uint64_t>(Stride(features.width, 24)));
    // The decoded RGBA pixels of an image with alpha, and libwebp's own buffers (a lossless
    // image's ARGB pixels).
    const std::uint64_t pixels = std::uint64_t(features.width) * features.height;
    memory.bytes += (features.has_alpha ? 4 * pixels : 0) + 4 * pixels;
    return memory;
}

}  // namespace detail

bool load_webp(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    using namespace detail;
    if (FormatOf(file) != Format::webp) return error = "not a WebP file", false;
    WebPBitstreamFeatures features;
    if (!ReadWebpHeader(file, features, error)) return false;
    // The first pixel decoded alone has libwebp check the stream's headers and the sizes of its
    // parts against the data: a short file claiming a large image is refused before rows of
    // the claimed size are made and cleared.
    WebPDecoderConfig check;
    if (!WebPInitDecoderConfig(&check)) return error = "WebP decoder unavailable", false;
    check.options.use_cropping = 1;
    check.options.crop_width = 1;
    check.options.crop_height = 1;
    check.output.colorspace = MODE_BGR;
    const VP8StatusCode checked = WebPDecode(file.data(), file.size(), &check);
    WebPFreeDecBuffer(&check.output);
    if (checked != VP8_STATUS_OK) return error = "WebP image data cannot be decoded", false;
    if (!features.has_alpha) {
        // Decoded straight into the image's rows.
        Image loaded = BlankImage("webp", features.width, features.height, 24);
        if (!WebPDecodeBGRInto(file.data(), file.size(), loaded.bits.data(), loaded.bits.size(),
                               loaded.bytesPerRow)) {
            return error = "WebP image data cannot be decoded", false;
        }
        image = std::move(loaded);
        return true;
    }
    const std::size_t pixels = std::size_t(features.width) * features.height;
    std::vector<std::uint8_t> rgba(pixels * 4);
    if (!WebPDecodeRGBAInto(file.data(), file.size(), rgba.data(), rgba.size(),
                            features.width * 4)) {
        return error = "WebP image data cannot be decoded", false;
    }
    Image loaded = BlankImage("webp", features.width, features.height, 24);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t x = i % features.width, y = i / features.width;
        const std::uint8_t* in = rgba.data() + 4 * i;
        std::uint8_t* out = loaded.bits.data() + y * loaded.bytesPerRow + 3 * x;
        const std::uint32_t alpha = in[3];
        for (int c = 0; c < 3; ++c) {
            out[c] =
                static_cast<std::uint8_t>((in[2 - c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    image = std::move(loaded);
    return true;
}

}  // namespace codeone::io
