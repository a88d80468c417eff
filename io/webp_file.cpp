// WebP files through libwebp, lossy and lossless (still images; an animation is refused),
// handed on as raw 24-bit images with alpha laid on white.
#include <webp/decode.h>

#include <cstring>
#include <memory>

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
    // The pixels libwebp decodes (BGR, or RGBA with alpha) before they are laid into the
    // image's rows, and libwebp's own buffers (a lossless image's ARGB pixels).
    const std::uint64_t pixels = std::uint64_t(features.width) * features.height;
    memory.bytes += (features.has_alpha ? 4 * pixels : 3 * pixels) + 4 * pixels;
    return memory;
}

}  // namespace detail

bool load_webp(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    using namespace detail;
    if (FormatOf(file) != Format::webp) return error = "not a WebP file", false;
    WebPBitstreamFeatures features;
    if (!ReadWebpHeader(file, features, error)) return false;
    // libwebp has the decoded pixels after it has checked the stream's headers and parts, and
    // writes them row by row: a short file claiming a large image fails before any of it is
    // had. The image's rows are made only for pixels decoded.
    int width = 0, height = 0;
    std::unique_ptr<std::uint8_t, void (*)(void*)> decoded(
        features.has_alpha ? WebPDecodeRGBA(file.data(), file.size(), &width, &height)
                           : WebPDecodeBGR(file.data(), file.size(), &width, &height),
        WebPFree);
    if (!decoded || width != features.width || height != features.height) {
        return error = "WebP image data cannot be decoded", false;
    }
    Image loaded = BlankImage("webp", features.width, features.height, 24);
    const std::size_t columns = static_cast<std::size_t>(width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        std::uint8_t* out = loaded.bits.data() + y * loaded.bytesPerRow;
        if (!features.has_alpha) {
            std::memcpy(out, decoded.get() + y * 3 * columns, 3 * columns);
            continue;
        }
        // Alpha laid on white.
        const std::uint8_t* in = decoded.get() + y * 4 * columns;
        for (std::size_t x = 0; x < columns; ++x, in += 4, out += 3) {
            const std::uint32_t alpha = in[3];
            for (int c = 0; c < 3; ++c) {
                out[c] = static_cast<std::uint8_t>((in[2 - c] * alpha + 255 * (255 - alpha) + 127) /
                                                   255);
            }
        }
    }
    image = std::move(loaded);
    return true;
}

}  // namespace codeone::io
