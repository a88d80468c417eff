// Animated WebP files built in the test from frames libwebp encodes: every frame is a page,
// composed as libwebp's animation decoder composes it (blended or not, cleared after or not)
// and laid on white; a canvas far larger than its frames costs what the frames cover; a file
// cut anywhere gives the frames before the cut and fails on the next page.
#include <gtest/gtest.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "test_files.h"

namespace {

using namespace testfiles;

struct WebpFrame {
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // x and y even
    std::vector<std::uint8_t> rgba;
    bool blend = true;     // laid on what lies below by its alpha, else replacing it
    bool dispose = false;  // its place cleared after it is shown
    bool lossy = false;    // lossy, without alpha
};

void Put24(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 3; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutChunk(Bytes& out, const char* fourcc, const Bytes& payload) {
    out.insert(out.end(), fourcc, fourcc + 4);
    PutLe(out, out.size(), static_cast<std::uint32_t>(payload.size()), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2) out.push_back(0);
}

// The frame's bitstream chunks as libwebp writes them in a still file (after its 12-byte RIFF
// header).
Bytes FrameChunks(const WebpFrame& frame) {
    std::uint8_t* encoded = nullptr;
    std::size_t size = 0;
    if (frame.lossy) {
        Bytes rgb;
        for (std::size_t i = 0; i < frame.rgba.size(); i += 4)
            rgb.insert(rgb.end(), frame.rgba.begin() + i, frame.rgba.begin() + i + 3);
        size = WebPEncodeRGB(rgb.data(), frame.width, frame.height, frame.width * 3, 90, &encoded);
    } else {
        size = WebPEncodeLosslessRGBA(frame.rgba.data(), frame.width, frame.height, frame.width * 4,
                                      &encoded);
    }
    EXPECT_GT(size, 12u) << "libwebp could not encode the frame";
    Bytes chunks(encoded + 12, encoded + size);
    WebPFree(encoded);
    return chunks;
}

// An animated WebP of a `width` x `height` canvas.
Bytes Animation(std::int32_t width, std::int32_t height, const std::vector<WebpFrame>& frames) {
    Bytes body = {'W', 'E', 'B', 'P'};
    Bytes header = {0x12, 0, 0, 0};  // animation and alpha
    Put24(header, static_cast<std::uint32_t>(width - 1));
    Put24(header, static_cast<std::uint32_t>(height - 1));
    PutChunk(body, "VP8X", header);
    PutChunk(body, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
    for (const WebpFrame& frame : frames) {
        Bytes anmf;
        Put24(anmf, static_cast<std::uint32_t>(frame.x / 2));
        Put24(anmf, static_cast<std::uint32_t>(frame.y / 2));
        Put24(anmf, static_cast<std::uint32_t>(frame.width - 1));
        Put24(anmf, static_cast<std::uint32_t>(frame.height - 1));
        Put24(anmf, 100);
        anmf.push_back(static_cast<std::uint8_t>((frame.blend ? 0 : 2) | (frame.dispose ? 1 : 0)));
        const Bytes chunks = FrameChunks(frame);
        anmf.insert(anmf.end(), chunks.begin(), chunks.end());
        PutChunk(body, "ANMF", anmf);
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    PutLe(file, 4, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A frame of a pattern of its own, with alpha of every level when `alpha`.
WebpFrame Pattern(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  std::uint32_t seed, bool alpha) {
    WebpFrame frame{x, y, width, height, {}};
    std::uint32_t state = seed;
    for (std::int32_t i = 0; i < width * height; ++i) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t r = state >> 8;
        frame.rgba.push_back(static_cast<std::uint8_t>(r));
        frame.rgba.push_back(static_cast<std::uint8_t>(r >> 8));
        frame.rgba.push_back(static_cast<std::uint8_t>(r >> 16));
        // Whole, none and partial cover.
        const std::uint8_t a = static_cast<std::uint8_t>((r >> 3) % 3 == 0   ? 255
                                                         : (r >> 3) % 3 == 1 ? 0
                                                                             : r >> 11);
        frame.rgba.push_back(alpha ? a : 255);
    }
    return frame;
}

// Every frame as libwebp's animation decoder gives the canvas, laid on white.
std::vector<std::vector<Rgb>> Reference(const Bytes& file) {
    std::vector<std::vector<Rgb>> pages;
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return ADD_FAILURE() << "libwebp cannot decode the animation", pages;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) break;
        std::vector<Rgb> page;
        for (std::size_t i = 0; i < std::size_t(info.canvas_width) * info.canvas_height; ++i) {
            const std::uint8_t* p = canvas + 4 * i;
            page.push_back(Rgb{OnWhite(p[0], p[3]), OnWhite(p[1], p[3]), OnWhite(p[2], p[3])});
        }
        pages.push_back(page);
    }
    WebPAnimDecoderDelete(decoder);
    return pages;
}

// The largest difference of a channel between a loaded page, placed on its canvas, and the
// reference's canvas of `width` pixels across.
int LargestDifference(const codeone::io::Image& image, const std::vector<Rgb>& reference,
                      std::int32_t width) {
    const std::vector<Rgb> picture = codeone::io::render_rgb(image);
    int largest = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const std::int32_t x = static_cast<std::int32_t>(i % width) - image.left;
        const std::int32_t y = static_cast<std::int32_t>(i / width) - image.top;
        const Rgb got = x >= 0 && y >= 0 && x < image.width && y < image.height
                            ? picture[std::size_t(y) * image.width + x]
                            : Rgb{255, 255, 255};
        const Rgb want = reference[i];
        largest = std::max({largest, std::abs(got.r - want.r), std::abs(got.g - want.g),
                            std::abs(got.b - want.b)});
    }
    return largest;
}

std::vector<WebpFrame> Frames() {
    std::vector<WebpFrame> frames = {
        Pattern(0, 0, 60, 50, 1, false),  Pattern(10, 6, 30, 20, 2, true),  // blended
        Pattern(20, 20, 30, 24, 3, true), Pattern(4, 30, 40, 16, 4, true),
        Pattern(30, 0, 30, 50, 5, false),
    };
    frames[2].blend = false;   // replaces what lies below, alpha laid on white
    frames[2].dispose = true;  // and is cleared after it is shown
    frames[3].lossy = true;
    return frames;
}

// Every frame is a page, composed as libwebp's animation decoder composes it.
TEST(WebpLoader, EveryFrameOfAnAnimationIsAPageComposedOnTheOnesBefore) {
    const Bytes file = Animation(60, 50, Frames());
    const std::vector<std::vector<Rgb>> reference = Reference(file);
    ASSERT_EQ(reference.size(), 5u);
    std::string error;
    EXPECT_EQ(codeone::io::page_count(file, error), 5) << error;
    std::int32_t visited = 0;
    ASSERT_TRUE(codeone::io::load_pages(
        file, {},
        [&](std::int32_t page, std::int32_t pages, const codeone::io::Image* image,
            const std::string& reason) {
            ++visited;
            EXPECT_EQ(pages, 5);
            if (!image) return ADD_FAILURE() << reason, true;
            EXPECT_EQ(image->format, "webp");
            EXPECT_EQ(image->page, page);
            EXPECT_EQ(image->bitsPerPixel, 24);
            EXPECT_LE(LargestDifference(*image, reference[page - 1], 60), 2) << "page " << page;
            return true;
        },
        error))
        << error;
    EXPECT_EQ(visited, 5);
    // A page by its number, after a later one (the composing starts over).
    codeone::io::Image image;
    codeone::io::LoadOptions third;
    third.page = 3;
    ASSERT_TRUE(codeone::io::load(file, image, error, third)) << error;
    EXPECT_LE(LargestDifference(image, reference[2], 60), 2);
    ASSERT_TRUE(codeone::io::load_webp(file, image, error)) << error;
    EXPECT_LE(LargestDifference(image, reference[0], 60), 2);
    EXPECT_GE(codeone::io::memory_to_load(file).bytes, 2 * image.bits.size());
}

// A cut anywhere after the first frame: the frames before it load as in the whole file and the
// next page fails; nothing is lost unsaid. A cut before it refuses the file.
TEST(WebpLoader, EveryCutGivesTheFramesBeforeItAndFailsTheNext) {
    const Bytes whole = Animation(60, 50, Frames());
    std::vector<std::vector<std::uint8_t>> pages;
    std::string error;
    ASSERT_TRUE(codeone::io::load_pages(
        whole, {},
        [&](std::int32_t, std::int32_t, const codeone::io::Image* image, const std::string&) {
            pages.push_back(image ? image->bits : Bytes{});
            return true;
        },
        error));
    ASSERT_EQ(pages.size(), 5u);
    // The end of the first frame's chunk.
    std::size_t firstEnd = 0;
    for (std::size_t at = 12; at + 8 <= whole.size() && !firstEnd; at += 2) {
        if (std::memcmp(whole.data() + at, "ANMF", 4) == 0) {
            firstEnd = at + 8 + (whole[at + 4] | whole[at + 5] << 8 | whole[at + 6] << 16);
        }
    }
    ASSERT_GT(firstEnd, 0u);
    for (std::size_t length = 12; length < whole.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length));
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        std::vector<std::string> errors;
        std::vector<Bytes> loaded;
        if (!codeone::io::load_pages(
                file, {},
                [&](std::int32_t, std::int32_t, const codeone::io::Image* image,
                    const std::string& reason) {
                    loaded.push_back(image ? image->bits : Bytes{});
                    errors.push_back(image ? "" : reason);
                    return true;
                },
                error)) {
            EXPECT_FALSE(error.empty());
            EXPECT_LT(length, firstEnd);
            continue;
        }
        ASSERT_FALSE(errors.empty());
        ASSERT_LE(errors.size(), 5u);
        // Too short to be told for an animation: a single image that cannot be loaded.
        if (errors.size() == 1 && !errors[0].empty()) {
            EXPECT_LT(length, firstEnd);
            continue;
        }
        EXPECT_GE(length, firstEnd);
        for (std::size_t i = 0; i + 1 < errors.size(); ++i) {
            EXPECT_EQ(errors[i], "") << "page " << i + 1;
            EXPECT_EQ(loaded[i], pages[i]) << "page " << i + 1;
        }
        EXPECT_EQ(errors.back().rfind("WebP ends or is damaged before frame", 0), 0u)
            << errors.back();
    }
}

// A canvas of 16384 x 16384 pixels with frames of a pixel: the pages are what the frames cover,
// placed on the canvas, and the reader reads them within a small address space.
TEST(WebpLoader, ACanvasFarLargerThanItsFramesCostsWhatTheFramesCover) {
    WebpFrame dot = Pattern(16000, 20, 1, 1, 7, false);
    WebpFrame other = Pattern(15990, 100, 2, 2, 8, false);
    const Bytes file = Animation(16384, 16384, {dot, other});
    codeone::io::Image image;
    std::string error;
    ASSERT_TRUE(codeone::io::load(file, image, error)) << error;
    EXPECT_EQ(image.left, 15990 - 64);
    EXPECT_EQ(image.top, 0);
    EXPECT_EQ(image.width, 16001 + 64 - (15990 - 64));
    EXPECT_EQ(image.height, 102 + 64);
    EXPECT_EQ(image.pageWidth, 16384);
    EXPECT_LT(codeone::io::memory_to_load(file).bytes, std::uint64_t{4} << 20);
    ScratchDir dir;
    RunSetup small;
    small.addressSpaceKb = 600 * 1024;
    RunResult run = RunReader(dir, {"--jobs", "1", dir.Write("dots.webp", file)}, small);
    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_EQ(run.err, "");
    // Frames far apart on it are refused before it is made.
    const Bytes apart = Animation(
        16384, 16384, {Pattern(0, 0, 1, 1, 1, false), Pattern(16382, 16382, 2, 2, 2, false)});
    EXPECT_FALSE(codeone::io::load(apart, image, error));
    EXPECT_EQ(error,
              "WebP claims a canvas of 16384 x 16384 pixels, more than its frames of 5 pixels can "
              "fill");
}

}  // namespace
