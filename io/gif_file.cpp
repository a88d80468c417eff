// GIF files through giflib: every frame, each composed on the canvas the frames before it
// left (their disposal honoured), handed on as a raw 24-bit image. Transparent pixels show what
// lies below; the canvas starts white. The canvas is the part of the logical screen the frames
// cover (with a margin), not the whole screen, which a few bytes can claim at 30000 x 30000
// pixels: the image says where it lies on the screen, and a read reports in the screen's
// pixels. Frames far apart that would need a large canvas of which they cover a small part are
// refused. A file damaged before its trailer gives its frames before the damage and one page
// more that fails with the reason.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

namespace {

struct GifStream {
    std::span<const std::uint8_t> file;
    std::size_t at = 0;
};

int ReadGif(GifFileType* gif, GifByteType* out, int count) {
    auto* stream = static_cast<GifStream*>(gif->UserData);
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)),
                                                   stream->file.size() - stream->at);
    std::memcpy(out, stream->file.data() + stream->at, take);
    stream->at += take;
    return static_cast<int>(take);
}

std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return std::string("bad GIF: ") + (text ? text : "cannot be decoded");
}

// Whether `carried` bytes of LZW codes can fill a frame of `width` x `height` pixels: a code
// of at least 3 bits gives at most 4096 pixels (the longest string of a full table).
bool FrameDataHolds(std::int64_t width, std::int64_t height, std::uint64_t carried) {
    if (width <= 0 || height <= 0) return true;  // refused when loaded, with its own reason
    constexpr std::uint64_t kPixelsPerByte = 4096 * 8 / 3 + 1;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <=
           carried * kPixelsPerByte + 4096;
}

// Closes the decoder when it goes out of scope.
struct GifHandle {
    GifFileType* gif = nullptr;
    GifHandle() = default;
    GifHandle(const GifHandle&) = delete;
    GifHandle& operator=(const GifHandle&) = delete;
    ~GifHandle() { Reset(); }
    void Reset() {
        if (gif) DGifCloseFile(gif, nullptr);
        gif = nullptr;
    }
};

// A frame's place, colours and how it is disposed of.
struct Frame {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int transparent = NO_TRANSPARENT_COLOR;
    int disposal = DISPOSAL_UNSPECIFIED;
};

class GifSource : public PageSource {
public:
    explicit GifSource(std::span<const std::uint8_t> file) : file_(file) {}

    // Counts the frames, skipping their data undecoded, checks the screen's size and finds the
    // part of it the frames cover.
    bool Open(std::string& error) {
        GifStream stream{file_};
        GifHandle handle;
        if (!Start(stream, handle, error)) return false;
        width_ = handle.gif->SWidth;
        height_ = handle.gif->SHeight;
        if (!CheckImageSize(width_, height_, 24, error)) return false;
        place_ = FrameCanvas(width_, height_);
        // Damage before the trailer: a page more, which fails with the reason.
        auto broken = [&](const std::string& reason) {
            broken_ = ++count_;
            brokenReason_ = reason;
        };
        while (true) {
            GifRecordType type;
            if (DGifGetRecordType(handle.gif, &type) == GIF_ERROR) {
                broken(stream.at == file_.size() ? std::string(kEndsEarly)
                                                 : GifError(handle.gif->Error));
                break;
            }
            if (type == TERMINATE_RECORD_TYPE) break;
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(handle.gif) == GIF_ERROR) {
                    broken(GifError(handle.gif->Error));
                    break;
                }
                const GifImageDesc& desc = handle.gif->Image;
                const std::int64_t frameWidth = desc.Width;
                const std::int64_t frameHeight = desc.Height;
                place_.Cover(desc.Left, desc.Top, frameWidth, frameHeight);
                int size;
                GifByteType* block;
                if (DGifGetCode(handle.gif, &size, &block) == GIF_ERROR) {
                    broken(GifError(handle.gif->Error));
                    break;
                }
                bool complete = true;
                std::uint64_t carried = 0;  // bytes of LZW codes
                while (block) {
                    carried += block[0];
                    if (DGifGetCodeNext(handle.gif, &block) == GIF_ERROR) {
                        complete = false;
                        break;
                    }
                }
                // A frame whose data ends early still counts: loading it gives the reason.
                ++count_;
                if (!overclaimed_ && !FrameDataHolds(frameWidth, frameHeight, carried)) {
                    overclaimed_ = count_;
                    claim_ = "GIF claims " + std::to_string(frameWidth) + " x " +
                             std::to_string(frameHeight) + " pixels in frame " +
                             std::to_string(count_) + ", more than its " + std::to_string(carried) +
                             " bytes of image data can hold";
                }
                if (!complete) break;
            } else if (type == EXTENSION_RECORD_TYPE) {
                int code;
                GifByteType* block;
                bool read = DGifGetExtension(handle.gif, &code, &block) != GIF_ERROR;
                while (read && block)
                    read = DGifGetExtensionNext(handle.gif, &block) != GIF_ERROR;
                if (!read) {
                    broken(GifError(handle.gif->Error));
                    break;
                }
            }
        }
        if (count_ == 0) return error = "GIF without frames", false;
        return place_.Place("GIF", error);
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
        auto fail = [&error](const std::string& reason) -> const Image* {
            error = reason;
            return nullptr;
        };
        if (page < 1 || page > count_) return fail("no such GIF frame");
        // Refused before the canvas is made: the frame (and those composed on it) cannot load.
        if (overclaimed_ && page >= overclaimed_) return fail(claim_);
        if (broken_ && page >= broken_) return fail(brokenReason_);
        if (!handle_.gif || page <= done_) {
            handle_.Reset();
            stream_ = GifStream{file_};
            done_ = 0;
            last_ = Frame{};
            if (!Start(stream_, handle_, error)) return nullptr;
            picture_ = place_.Blank("gif");
            picture_.pages = count_;
        }
        while (done_ < page) {
            if (!NextFrame(error)) {
                handle_.Reset();
                done_ = count_;  // starts over on the next load
                return nullptr;
            }
        }
        picture_.page = page;
        return &picture_;
    }

    ImageMemory Memory() override {
        ImageMemory memory = ImageAndCopy(place_.width, place_.height,
                                          static_cast<std::uint64_t>(Stride(place_.width, 24)));
        // Beside the canvas (shown as the page) and the working copy: a saved canvas, or the copy
        // of the canvas that load hands on; a frame's row of indices.
        memory.bytes += RowsBytes(place_.width, place_.height, 24) + 65536;
        return memory;
    }

private:
    bool Start(GifStream& stream, GifHandle& handle, std::string& error) {
        int code = 0;
        handle.gif = DGifOpen(&stream, ReadGif, &code);
        if (!handle.gif) return error = GifError(code), false;
        return true;
    }

    // Decodes the next frame onto the canvas, once the frame before it is disposed of.
    bool NextFrame(std::string& error) {
        ApplyDisposal();
        GifFileType* gif = handle_.gif;
        Frame frame;
        while (true) {
            GifRecordType type;
            if (DGifGetRecordType(gif, &type) == GIF_ERROR)
                return error = GifError(gif->Error), false;
            if (type == TERMINATE_RECORD_TYPE) return error = "GIF ends before its frame", false;
            if (type == EXTENSION_RECORD_TYPE) {
                int code;
                GifByteType* block;
                if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                    return error = GifError(gif->Error), false;
                }
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                    GraphicsControlBlock control;
                    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                        frame.transparent = control.TransparentColor;
                        frame.disposal = control.DisposalMode;
                    }
                }
                while (block) {
                    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                        return error = GifError(gif->Error), false;
                    }
                }
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE) continue;
            if (DGifGetImageDesc(gif) == GIF_ERROR) return error = GifError(gif->Error), false;
            break;
        }
        const GifImageDesc& desc = gif->Image;
        frame.left = desc.Left;
        frame.top = desc.Top;
        frame.width = desc.Width;
        frame.height = desc.Height;
        frame.interlaced = desc.Interlace;
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colours) return error = "GIF frame without colours", false;
        if (frame.width <= 0 || frame.height <= 0) return error = "GIF frame without pixels", false;
        if (frame.transparent >= colours->ColorCount) frame.transparent = NO_TRANSPARENT_COLOR;

        if (frame.disposal == DISPOSE_PREVIOUS) saved_ = picture_.bits;
        // Each index's colour, blue, green and red; indices beyond the colours and the
        // transparent one leave what lies below.
        std::uint8_t colour[256][3] = {};
        bool shows[256] = {};
        for (int i = 0; i < colours->ColorCount && i < 256; ++i) {
            colour[i][0] = colours->Colors[i].Blue;
            colour[i][1] = colours->Colors[i].Green;
            colour[i][2] = colours->Colors[i].Red;
            shows[i] = i != frame.transparent;
        }
        // The frame's columns on the canvas; its parts beyond the screen lie beyond it.
        const std::int32_t first = frame.left - place_.canvasLeft;
        const std::int32_t from = std::max(0, -first);
        const std::int32_t to = std::min<std::int32_t>(frame.width, place_.width - first);
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width));
        // Rows in the order they come: interlaced frames in their four passes.
        static const int start[] = {0, 4, 2, 1, 0}, step[] = {8, 8, 4, 2, 1};
        for (int pass = frame.interlaced ? 0 : 4; pass < 5; pass += frame.interlaced ? 1 : 5) {
            for (int y = start[pass]; y < frame.height; y += step[pass]) {
                if (DGifGetLine(gif, line.data(), frame.width) == GIF_ERROR) {
                    return error = GifError(gif->Error), false;
                }
                const std::int32_t row = frame.top + y - place_.canvasTop;
                if (row < 0 || row >= place_.height) continue;
                std::uint8_t* out = picture_.bits.data() + std::size_t(row) * picture_.bytesPerRow;
                for (std::int32_t x = from; x < to; ++x) {
                    const GifPixelType index = line[static_cast<std::size_t>(x)];
                    if (shows[index])
                        std::memcpy(out + 3 * std::size_t(first + x), colour[index], 3);
                }
            }
        }
        last_ = frame;
        ++done_;
        return true;
    }

    void ApplyDisposal() {
        if (last_.disposal == DISPOSE_PREVIOUS && saved_.size() == picture_.bits.size()) {
            picture_.bits.swap(saved_);
        } else if (last_.disposal == DISPOSE_BACKGROUND) {
            place_.Clear(picture_, last_.left, last_.top, last_.width, last_.height);
        }
        last_ = Frame{};
    }

    static constexpr char kEndsEarly[] =
        "GIF ends without its trailer: later frames may be missing";

    std::span<const std::uint8_t> file_;
    std::int32_t width_ = 0, height_ = 0, count_ = 0;  // the screen and its frames
    FrameCanvas place_{0, 0};                          // where the canvas lies on the screen
    std::int32_t broken_ = 0;                          // the page damage ends the file with, or 0
    std::string brokenReason_;
    GifStream stream_;
    GifHandle handle_;
    std::int32_t done_ = 0;         // frames composed on the canvas
    std::int32_t overclaimed_ = 0;  // the first frame its data cannot fill, or 0
    std::string claim_;             // what is wrong with it
    Image picture_;
    std::vector<std::uint8_t> saved_;
    Frame last_;
};

}  // namespace

std::unique_ptr<PageSource> OpenGif(std::span<const std::uint8_t> file, std::string& error) {
    auto source = std::make_unique<GifSource>(file);
    if (!source->Open(error)) return nullptr;
    return source;
}

}  // namespace detail

bool load_gif(std::span<const std::uint8_t> file, Image& image, std::string& error,
              const LoadOptions& options) {
    if (detail::FormatOf(file) != detail::Format::gif) return error = "not a GIF file", false;
    return load(file, image, error, options);
}

}  // namespace codeone::io
