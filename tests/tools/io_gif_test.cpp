// GIF files written by giflib in the test: a file damaged before its trailer gives the frames
// before the damage and fails on the next page, wherever the damage lies; a screen far larger
// than its frames costs no more than the frames, and what is read on it is reported in the
// screen's pixels.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "test_files.h"

namespace {

using namespace testfiles;

struct GifFrame {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices;  // row after row
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
};

int Append(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A GIF89a of a `width` x `height` screen with a grey palette of 256 levels and `frames`,
// each after a graphics control block; where each frame's blocks start in the file.
Bytes WriteGif(std::int32_t width, std::int32_t height, const std::vector<GifFrame>& frames,
               std::vector<std::size_t>* starts = nullptr) {
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, Append, &error);
    if (!gif) return ADD_FAILURE() << "giflib: " << error, Bytes{};
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> levels(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<GifByteType>(i);
        levels[i] = GifColorType{v, v, v};
    }
    ColorMapObject* map = GifMakeMapObject(256, levels.data());
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 255, map) == GIF_OK;
    for (const GifFrame& frame : frames) {
        if (starts) starts->push_back(file.size());
        GraphicsControlBlock control{};
        control.DisposalMode = frame.disposal;
        control.TransparentColor = frame.transparent;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
        ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false,
                                    nullptr) == GIF_OK;
        for (std::int32_t y = 0; y < frame.height && ok; ++y) {
            ok = EGifPutLine(
                     gif,
                     const_cast<GifPixelType*>(frame.indices.data() + std::size_t(y) * frame.width),
                     frame.width) == GIF_OK;
        }
    }
    if (starts) starts->push_back(file.size());  // the trailer
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    EXPECT_TRUE(ok) << "giflib could not write the test GIF";
    return file;
}

// A frame covering the whole screen of a pattern of its own.
GifFrame Pattern(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    GifFrame frame{0, 0, width, height, {}};
    const Picture picture = MakePicture(width, height, 200, seed);
    for (std::uint32_t index : picture.index)
        frame.indices.push_back(static_cast<std::uint8_t>(index));
    return frame;
}

struct Loaded {
    std::vector<Bytes> pictures;  // of the pages that loaded, their pixels
    std::vector<std::string> errors;
    std::int32_t pages = 0;
};

Loaded LoadPages(const Bytes& file) {
    Loaded out;
    std::string error;
    EXPECT_TRUE(codeone::io::load_pages(
        file, {},
        [&](std::int32_t, std::int32_t pages, const codeone::io::Image* image,
            const std::string& reason) {
            out.pages = pages;
            out.pictures.push_back(image ? image->bits : Bytes{});
            out.errors.push_back(image ? "" : reason);
            return true;
        },
        error))
        << error;
    return out;
}

// Damage anywhere in a file of five frames, before its trailer: every frame before it loads as
// in the whole file, and the page where the damage lies (the next one when the file ends
// between frames) fails with the reason; nothing is lost without saying so.
TEST(GifLoader, DamageBeforeTheTrailerFailsThePageItLiesIn) {
    std::vector<GifFrame> frames;
    for (std::uint32_t i = 0; i < 5; ++i)
        frames.push_back(Pattern(40, 30, i + 1));
    std::vector<std::size_t> starts;
    const Bytes whole = WriteGif(40, 30, frames, &starts);
    const Loaded good = LoadPages(whole);
    ASSERT_EQ(good.pages, 5);
    for (const std::string& error : good.errors)
        ASSERT_EQ(error, "");

    struct Case {
        std::string name;
        Bytes file;
        std::int32_t failing;  // the page that fails; the pages before it load
        std::string reason;
    };
    std::vector<Case> cases;
    auto cut = [&whole](std::size_t length) {
        return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    };
    for (std::int32_t frame = 1; frame <= 5; ++frame) {
        const std::size_t start = starts[frame - 1], end = starts[frame];
        const std::string n = std::to_string(frame);
        // The control block is 8 bytes, the image descriptor 10; the data follows.
        cases.push_back(
            {"cut in frame " + n + "'s control block", cut(start + 4), frame, "bad GIF"});
        cases.push_back({"cut in frame " + n + "'s descriptor", cut(start + 12), frame, "bad GIF"});
        cases.push_back(
            {"cut in frame " + n + "'s data", cut((start + end) / 2), frame, "bad GIF"});
        cases.push_back(
            {"cut after frame " + n, cut(end), frame + 1, "GIF ends without its trailer"});
        Bytes wrong = whole;
        wrong[start] = 0x99;  // no record begins so
        cases.push_back({"a wrong record before frame " + n, wrong, frame, "bad GIF"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = LoadPages(c.file);
        EXPECT_EQ(loaded.pages, c.failing);
        if (loaded.errors.size() != std::size_t(c.failing)) {
            ADD_FAILURE() << loaded.errors.size() << " pages visited";
            continue;
        }
        for (std::int32_t page = 1; page < c.failing; ++page) {
            EXPECT_EQ(loaded.errors[page - 1], "") << "page " << page;
            EXPECT_EQ(loaded.pictures[page - 1], good.pictures[page - 1]) << "page " << page;
        }
        EXPECT_EQ(loaded.errors.back().rfind(c.reason, 0), 0u) << loaded.errors.back();
    }
}

// The reader names the page that failed and exits with 2, after the pages before it; a file
// cut in its second frame's descriptor is still a file of pages.
TEST(GifLoader, TheReaderReportsTheDamagedPage) {
    ScratchDir dir;
    std::vector<GifFrame> frames = {Pattern(40, 30, 1), Pattern(40, 30, 2), Pattern(40, 30, 3)};
    std::vector<std::size_t> starts;
    const Bytes whole = WriteGif(40, 30, frames, &starts);
    const std::string path = dir.Write(
        "cut.gif",
        Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(starts[1] + 12)));
    RunResult run = RunReader(dir, {"--fast", path});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, path + "[1]: no symbol\n");
    EXPECT_EQ(run.err.rfind("codeone-read: " + path + "[2]: bad GIF", 0), 0u) << run.err;
    run = RunReader(dir, {"--fast", "--json", path});
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(nlohmann::json::parse(lines[0])["page"], 1);
    const nlohmann::json second = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(second["page"], 2);
    EXPECT_TRUE(second["status"].is_null());
}

}  // namespace

namespace {

// A screen of 18918 x 18918 pixels (1 GiB of rows) whose frames cover a few pixels: the canvas
// is what the frames cover and a margin, wherever they lie, and the pages' images say where it
// lies on the screen. The reader reads such files within a small address space.
TEST(GifLoader, AScreenFarLargerThanItsFramesCostsWhatTheFramesCover) {
    constexpr std::int32_t kScreen = 18918;
    auto dot = [](std::int32_t left, std::int32_t top, int disposal) {
        return GifFrame{left, top, 1, 1, {0}, disposal};
    };
    struct Case {
        std::string name;
        std::vector<GifFrame> frames;
        std::int32_t left, top, width, height;  // the canvas on the screen
    };
    const Case cases[] = {
        {"a dot at the top left", {dot(0, 0, DISPOSAL_UNSPECIFIED)}, 0, 0, 65, 65},
        {"a dot at the bottom right",
         {dot(kScreen - 1, kScreen - 1, DISPOSAL_UNSPECIFIED)},
         kScreen - 65,
         kScreen - 65,
         65,
         65},
        {"dots restoring what was before them",
         {dot(100, 100, DISPOSE_PREVIOUS), dot(9000, 200, DISPOSE_PREVIOUS),
          dot(100, 300, DISPOSE_PREVIOUS)},
         36,
         36,
         9000 + 65 - 36,
         300 + 65 - 36},
        {"dots cleared after them",
         {dot(100, 100, DISPOSE_BACKGROUND), dot(9000, 200, DISPOSE_BACKGROUND),
          dot(100, 300, DISPOSE_BACKGROUND)},
         36,
         36,
         9000 + 65 - 36,
         300 + 65 - 36},
        {"a frame reaching beyond the screen",
         {GifFrame{kScreen - 10, 5000, 40, 2, std::vector<std::uint8_t>(80, 0)}},
         kScreen - 74,
         5000 - 64,
         74,
         2 + 128},
    };
    ScratchDir dir;
    RunSetup small;
    small.addressSpaceKb = 600 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = WriteGif(kScreen, kScreen, c.frames);
        std::string error;
        std::int32_t visited = 0;
        ASSERT_TRUE(codeone::io::load_pages(
            file, {},
            [&](std::int32_t page, std::int32_t pages, const codeone::io::Image* image,
                const std::string& reason) {
                ++visited;
                EXPECT_EQ(pages, static_cast<std::int32_t>(c.frames.size()));
                if (!image) return ADD_FAILURE() << reason, true;
                EXPECT_EQ(image->left, c.left);
                EXPECT_EQ(image->top, c.top);
                EXPECT_EQ(image->width, c.width);
                EXPECT_EQ(image->height, c.height);
                EXPECT_EQ(image->pageWidth, kScreen);
                EXPECT_EQ(image->pageHeight, kScreen);
                // The frame's dot where it lies, black on white; the rest white.
                const GifFrame& frame = c.frames[page - 1];
                const std::vector<Rgb> picture = codeone::io::render_rgb(*image);
                std::size_t black = 0;
                for (const Rgb& pixel : picture)
                    black += pixel == Rgb{0, 0, 0};
                const std::int64_t inside =
                    std::int64_t{std::min(frame.width, kScreen - frame.left)} * frame.height;
                EXPECT_EQ(black, static_cast<std::size_t>(inside));
                const std::size_t at = std::size_t(frame.top - c.top) * image->width +
                                       std::size_t(frame.left - c.left);
                EXPECT_EQ(picture[at], (Rgb{0, 0, 0}));
                return true;
            },
            error))
            << error;
        EXPECT_EQ(visited, static_cast<std::int32_t>(c.frames.size()));
        EXPECT_LT(codeone::io::memory_to_load(file).bytes, std::uint64_t{64} << 20);
        const std::string path = dir.Write("dots.gif", file);
        RunResult run = RunReader(dir, {"--jobs", "1", "--fast", path}, small);
        EXPECT_EQ(run.exit, 1) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

// Frames far apart on a large screen, whose canvas they would cover a tiny part of, are refused
// before it is made; a large canvas that they cover enough of is made.
TEST(GifLoader, FramesFarApartThatCannotFillTheirCanvasAreRefused) {
    auto dot = [](std::int32_t left, std::int32_t top) { return GifFrame{left, top, 1, 1, {0}}; };
    const Bytes apart = WriteGif(18918, 18918, {dot(0, 0), dot(18917, 18917)});
    codeone::io::Image image;
    std::string error;
    EXPECT_FALSE(codeone::io::load(apart, image, error));
    EXPECT_EQ(error,
              "GIF claims a canvas of 18918 x 18918 pixels, more than its frames of 2 pixels can "
              "fill");
    EXPECT_EQ(codeone::io::page_count(apart, error), 0);
    // One frame in 64 of the canvas: 5000 x 5000 pixels with two frames of 400 x 500.
    const GifFrame block{0, 0, 400, 500, std::vector<std::uint8_t>(400 * 500, 0)};
    GifFrame other = block;
    other.left = 4600;
    other.top = 4500;
    const Bytes filled = WriteGif(5000, 5000, {block, other});
    ASSERT_TRUE(codeone::io::load(filled, image, error)) << error;
    EXPECT_EQ(image.width, 5000);
    EXPECT_EQ(image.height, 5000);
}

// A picture of the test symbol s001 (CodeOne-A, YL;b) in 8-bit grey levels.
struct Grey {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> levels;
};

Grey Symbol() {
    codeone::io::Image image;
    std::string error;
    EXPECT_TRUE(codeone::io::load(std::filesystem::path(std::string(CODEONE_TOOLS_TEST_DATA) +
                                                        "/../images/s001_A_text_bmp1_m4.bmp"),
                                  image, error))
        << error;
    Grey grey{image.width, image.height, {}};
    for (const Rgb& pixel : codeone::io::render_rgb(image))
        grey.levels.push_back(pixel.r);
    return grey;
}

std::string Shown(const codeone::Result& result) {
    std::string text = "status " + std::to_string(result.status);
    for (const codeone::Symbol& s : result.symbols) {
        text += std::string(" ") + s.version + " " + std::string(s.text()) + " box " +
                std::to_string(s.box.left) + "," + std::to_string(s.box.top) + " " +
                std::to_string(s.box.width) + "x" + std::to_string(s.box.height) + " units " +
                std::to_string(static_cast<int>(s.units)) + " corners";
        for (const codeone::Point& p : s.corners)
            text += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    }
    return text;
}

// A symbol in a frame far inside a large screen is read where it lies on the screen, with the
// search region, the units and the candidates in the screen's terms: as the same picture read
// whole.
TEST(GifLoader, WhatIsReadOnTheCanvasIsInTheScreensTerms) {
    const Grey symbol = Symbol();
    constexpr std::int32_t kWidth = 1500, kHeight = 1200, kLeft = 700, kTop = 600;
    GifFrame frame{kLeft, kTop, symbol.width, symbol.height, symbol.levels};
    const Bytes gif = WriteGif(kWidth, kHeight, {frame});
    // The whole screen as an 8-bit BMP of grey levels.
    Picture page{
        kWidth, kHeight, std::vector<std::uint32_t>(std::size_t(kWidth) * kHeight, 255), {}};
    for (int level = 0; level < 256; ++level) {
        const auto v = static_cast<std::uint8_t>(level);
        page.palette.push_back(Rgb{v, v, v});
    }
    for (std::int32_t y = 0; y < symbol.height; ++y) {
        for (std::int32_t x = 0; x < symbol.width; ++x) {
            page.index[std::size_t(kTop + y) * kWidth + kLeft + x] =
                symbol.levels[std::size_t(y) * symbol.width + x];
        }
    }
    const Bytes bmp = MakeBmp(page, BmpForm{8, 40, false, 0, 0});
    codeone::io::Image canvas, whole;
    std::string error;
    ASSERT_TRUE(codeone::io::load(gif, canvas, error)) << error;
    ASSERT_TRUE(codeone::io::load(bmp, whole, error)) << error;
    ASSERT_LT(canvas.width, 400);
    ASSERT_EQ(canvas.left, kLeft - 64);

    struct Case {
        std::string name;
        codeone::Units units;
        codeone::Region region;
    };
    const Case cases[] = {
        {"the whole screen", codeone::Units::pixels, {}},
        {"a region around the symbol", codeone::Units::pixels, {650, 550, 300, 300}},
        {"a region reaching the edges", codeone::Units::pixels, {100, 100, 0, 0}},
        {"a region holding part of the canvas", codeone::Units::pixels, {0, 0, 720, 620}},
        {"a region beside the canvas", codeone::Units::pixels, {0, 0, 500, 1200}},
        {"a region starting beyond the screen", codeone::Units::pixels, {1500, 0, 10, 10}},
        {"a region starting below the screen", codeone::Units::pixels, {0, 1200, 10, 10}},
        {"millimetres", codeone::Units::millimetres, {50, 40, 40, 40}},
        {"hundredths of an inch", codeone::Units::hundredthsInch, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codeone::Options options;
        options.maxSymbols = codeone::kEverySymbol;
        options.units = c.units;
        options.region = c.region;
        if (c.units != codeone::Units::pixels) options.xDpi = options.yDpi = 300;
        std::vector<codeone::Candidate> candidates;
        options.onCandidate = [&candidates](const codeone::Candidate& candidate) {
            candidates.push_back(candidate);
        };
        const codeone::Result onCanvas = codeone::read(canvas, options);
        options.onCandidate = nullptr;
        const codeone::Result onPage = codeone::read(whole, options);
        EXPECT_EQ(Shown(onCanvas), Shown(onPage));
        // Candidates are met on the canvas, given where they lie on the screen.
        for (const codeone::Candidate& candidate : candidates) {
            EXPECT_GE(candidate.x, canvas.left);
            EXPECT_LT(candidate.x, canvas.left + canvas.width);
            EXPECT_GE(candidate.y, canvas.top);
            EXPECT_LT(candidate.y, canvas.top + canvas.height);
        }
    }
    // The reader gives the screen's box, and draws it on the canvas where the symbol lies.
    ScratchDir dir;
    const std::string out = dir.Path("annotated");
    RunResult run = RunReader(dir, {"--json", "--annotate", out, dir.Write("far.gif", gif)});
    ASSERT_EQ(run.exit, 0) << run.err;
    const nlohmann::json line = nlohmann::json::parse(run.out);
    EXPECT_EQ(line["symbols"][0]["text"], "YL;b");
    const std::int32_t boxLeft = line["symbols"][0]["box"][0],
                       boxTop = line["symbols"][0]["box"][1];
    EXPECT_EQ(boxLeft, kLeft + 16);
    EXPECT_EQ(boxTop, kTop + 17);
    codeone::io::Image annotated;
    ASSERT_TRUE(codeone::io::load(ReadAll(out + "/far.png"), annotated, error)) << error;
    ASSERT_EQ(annotated.width, canvas.width);
    const std::vector<Rgb> drawn = codeone::io::render_rgb(annotated);
    EXPECT_EQ(drawn[std::size_t(boxTop - canvas.top) * canvas.width + (boxLeft - canvas.left)],
              (Rgb{255, 0, 0}));
}

}  // namespace
