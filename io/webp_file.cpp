// WebP files through libwebp, lossy and lossless, handed on as raw 24-bit images with alpha
// laid on white. The frames of an animation are pages, each composed (blended or not, its
// place cleared afterwards or not, as it says) on the canvas the frames before it left, which
// starts white and is the part of the canvas the frames cover, as a GIF's (see FrameCanvas). A
// file that ends or is damaged before its last frame gives the frames before and a page more
// that fails with the reason.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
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
    return CheckImageSize(features.width, features.height, 24, error);
}

// Decodes the first pixel of a WebP bitstream alone: libwebp checks the stream's headers and
// the sizes of its parts against the data, so that a short stream claiming a large image is
// refused before rows of the claimed size are made.
bool FirstPixelDecodes(const std::uint8_t* data, std::size_t size) {
    WebPDecoderConfig check;
    if (!WebPInitDecoderConfig(&check)) return false;
    check.options.use_cropping = 1;
    check.options.crop_width = 1;
    check.options.crop_height = 1;
    check.output.colorspace = MODE_BGR;
    const VP8StatusCode checked = WebPDecode(data, size, &check);
    WebPFreeDecBuffer(&check.output);
    return checked == VP8_STATUS_OK;
}

// The frames of an animated WebP, each a page.
class WebpAnimation : public PageSource {
public:
    explicit WebpAnimation(std::span<const std::uint8_t> file) : file_(file) {}
    ~WebpAnimation() override { WebPDemuxDelete(demux_); }
    WebpAnimation(const WebpAnimation&) = delete;
    WebpAnimation& operator=(const WebpAnimation&) = delete;

    // Finds the frames that the file holds whole and the part of the canvas they cover.
    bool Open(std::string& error) {
        const WebPData data{file_.data(), file_.size()};
        WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
        demux_ = WebPDemuxPartial(&data, &state);
        if (!demux_ || state < WEBP_DEMUX_PARSED_HEADER) return error = "bad WebP header", false;
        const std::uint32_t width = WebPDemuxGetI(demux_, WEBP_FF_CANVAS_WIDTH);
        const std::uint32_t height = WebPDemuxGetI(demux_, WEBP_FF_CANVAS_HEIGHT);
        if (!CheckImageSize(width, height, 24, error)) return false;
        place_ = FrameCanvas(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        const std::uint32_t frames = WebPDemuxGetI(demux_, WEBP_FF_FRAME_COUNT);
        WebPIterator frame;
        for (std::uint32_t n = 1; n <= frames && count_ < kMaxFrames; ++n) {
            if (!WebPDemuxGetFrame(demux_, static_cast<int>(n), &frame)) break;
            const bool complete = frame.complete;
            if (complete) {
                ++count_;
                place_.Cover(frame.x_offset, frame.y_offset, frame.width, frame.height);
                largest_ = std::max<std::uint64_t>(
                    largest_, std::uint64_t(frame.width) * std::uint64_t(frame.height));
            }
            WebPDemuxReleaseIterator(&frame);
            if (!complete) break;
        }
        // Frames cut short or missing: a page more, which fails.
        if (state != WEBP_DEMUX_DONE || static_cast<std::uint32_t>(count_) < frames) {
            broken_ = ++count_;
        }
        if (count_ == 0 || broken_ == 1) {
            return error = "WebP animation without a whole frame", false;
        }
        return place_.Place("WebP", error);
    }

    std::int32_t Count() const override { return count_; }

    bool Load(std::int32_t page, Image& image, std::string& error) override {
        const Image* shown = Show(page, image, error);
        if (shown) image = *shown;
        return shown != nullptr;
    }

    // Frames are composed in turn on the canvas, which is shown as it is: a frame before the
    // last one composed starts over.
    const Image* Show(std::int32_t page, Image&, std::string& error) override {
        if (page < 1 || page > count_) return error = "no such WebP frame", nullptr;
        if (broken_ && page >= broken_) {
            error = "WebP ends or is damaged before frame " + std::to_string(broken_);
            return nullptr;
        }
        if (page <= done_ || picture_.bits.empty()) {
            picture_ = place_.Blank("webp");
            picture_.pages = count_;
            done_ = 0;
            dispose_ = false;
        }
        while (done_ < page) {
            if (!NextFrame(error)) {
                picture_ = Image{};  // starts over on the next load
                return nullptr;
            }
        }
        picture_.page = page;
        return &picture_;
    }

    ImageMemory Memory() override {
        ImageMemory memory = ImageAndCopy(place_.width, place_.height,
                                          static_cast<std::uint64_t>(Stride(place_.width, 24)));
        // Beside the canvas (shown as the page) and the working copy: the copy of the canvas that
        // load hands on; the largest frame's RGBA pixels and libwebp's own buffers (a lossless
        // frame's ARGB pixels).
        memory.bytes += RowsBytes(place_.width, place_.height, 24) + 8 * largest_;
        return memory;
    }

private:
    // Decodes the next frame and lays it on the canvas.
    bool NextFrame(std::string& error) {
        // The frame before it is cleared to the canvas's white first when it says so.
        if (dispose_) place_.Clear(picture_, last_.x, last_.y, last_.width, last_.height);
        const int number = done_ + 1;
        WebPIterator frame;
        if (!WebPDemuxGetFrame(demux_, number, &frame)) {
            return error = "WebP frame " + std::to_string(number) + " cannot be read", false;
        }
        const std::uint8_t* data = frame.fragment.bytes;
        const std::size_t size = frame.fragment.size;
        const std::int32_t width = frame.width, height = frame.height;
        const bool blend = frame.blend_method == WEBP_MUX_BLEND;
        last_ = Place{frame.x_offset, frame.y_offset, width, height};
        dispose_ = frame.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND;
        WebPDemuxReleaseIterator(&frame);
        std::vector<std::uint8_t> rgba;
        WebPBitstreamFeatures features;
        const bool ok = WebPGetFeatures(data, size, &features) == VP8_STATUS_OK &&
                        features.width == width && features.height == height &&
                        FirstPixelDecodes(data, size);
        if (ok) rgba.resize(std::size_t(width) * height * 4);
        if (!ok || !WebPDecodeRGBAInto(data, size, rgba.data(), rgba.size(), width * 4)) {
            return error = "WebP frame " + std::to_string(number) + " cannot be decoded", false;
        }
        // Alpha laid on what lies below, or (not blended) on the canvas's white.
        for (std::int32_t y = 0; y < height; ++y) {
            const std::int64_t row = std::int64_t{last_.y} + y - place_.canvasTop;
            if (row < 0 || row >= place_.height) continue;
            std::uint8_t* out = picture_.bits.data() + std::size_t(row) * picture_.bytesPerRow;
            for (std::int32_t x = 0; x < width; ++x) {
                const std::int64_t column = std::int64_t{last_.x} + x - place_.canvasLeft;
                if (column < 0 || column >= place_.width) continue;
                const std::uint8_t* in = rgba.data() + (std::size_t(y) * width + x) * 4;
                const std::uint32_t alpha = in[3];
                std::uint8_t* pixel = out + 3 * std::size_t(column);
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t below = blend ? pixel[c] : 255;
                    pixel[c] = static_cast<std::uint8_t>(
                        (in[2 - c] * alpha + below * (255 - alpha) + 127) / 255);
                }
            }
        }
        ++done_;
        return true;
    }

    struct Place {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };
    static constexpr std::int32_t kMaxFrames = 100000;

    std::span<const std::uint8_t> file_;
    WebPDemuxer* demux_ = nullptr;
    FrameCanvas place_{0, 0};
    std::int32_t count_ = 0;
    std::int32_t broken_ = 0;    // the page a cut or damage ends the file with, or 0
    std::uint64_t largest_ = 0;  // pixels of the largest frame
    Image picture_;              // the canvas; empty before the first frame
    std::int32_t done_ = 0;      // frames composed on it
    Place last_;                 // the last frame's place
    bool dispose_ = false;       // cleared before the next frame
};

}  // namespace

std::unique_ptr<PageSource> OpenWebp(std::span<const std::uint8_t> file, std::string& error) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) == VP8_STATUS_OK &&
        features.has_animation) {
        auto source = std::make_unique<WebpAnimation>(file);
        if (!source->Open(error)) return nullptr;
        return source;
    }
    return std::make_unique<SinglePage>(file, load_webp, WebpMemory);
}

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
    // An animation's first frame.
    if (features.has_animation) return load(file, image, error);
    if (!FirstPixelDecodes(file.data(), file.size())) {
        return error = "WebP image data cannot be decoded", false;
    }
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
