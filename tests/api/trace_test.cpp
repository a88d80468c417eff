// Traced reads: every candidate the scan tested, how far it got and what it was located as.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "blackbox/images.h"
#include "test_support.h"

namespace {

// An 8-bit light page with dark rectangles (x0, y0, x1, y1, half-open).
struct Page {
    int32_t width, height;
    std::vector<uint8_t> bits;
    Page(int32_t w, int32_t h) : width(w), height(h), bits(static_cast<size_t>(w) * h, 255) {}
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            std::fill(bits.begin() + y * width + x0, bits.begin() + y * width + x1, 0);
    }
    CodeOneImage Describe() { return testsupport::RawImage(bits, width, height, width, 8); }
};

// Horizontal bars 4 pixels thick with gaps of 4, from y = 40, each from x = 40 on.
Page Bars(const std::vector<int32_t>& lengths) {
    Page page(400, 200);
    for (size_t i = 0; i < lengths.size(); ++i) {
        const int32_t y = 40 + 8 * static_cast<int32_t>(i);
        page.Fill(40, y, 40 + lengths[i], y + 4);
    }
    return page;
}

struct Traced {
    int32_t status = -1;
    int32_t count = -1;
    std::vector<CodeOneCandidate> candidates;
};

Traced ReadTraced(CodeOneImage image, int32_t capacity = 256) {
    Traced t;
    t.candidates.resize(static_cast<size_t>(capacity));
    TeqCodeOneTraceNextRead(t.candidates.data(), capacity, &t.count);
    CodeOneReadOptions options = testsupport::SearchOptions();
    t.status = TeqCodeOneRead(&image, &options);
    testsupport::ReleaseResults(options);
    t.candidates.resize(static_cast<size_t>(std::min(t.count, capacity)));
    return t;
}

int32_t FurthestOutcome(const Traced& t) {
    int32_t furthest = 0;
    for (const CodeOneCandidate& c : t.candidates)
        furthest = std::max(furthest, c.outcome);
    return furthest;
}

// Each crafted image gets the reason that stops it, at the furthest candidate.
TEST(Trace, EachCraftedImageNamesItsReason) {
    blackbox::RenderOptions render;
    render.bitsPerPixel = 8;
    blackbox::ModuleMatrix damaged = blackbox::FixtureMatrix("s001_A_text");
    for (int32_t r = 0; r < 4; ++r)  // more codewords in error than correction repairs
        for (int32_t c = 0; c < damaged.columns; ++c)
            damaged.modules[r * damaged.columns + c] ^= 1;
    blackbox::RenderedImage clean =
        blackbox::RenderMatrix(blackbox::FixtureMatrix("s001_A_text"), render);
    blackbox::RenderedImage broken = blackbox::RenderMatrix(damaged, render);
    Page blank(300, 200);
    Page shortBars = Bars({30, 30, 30, 30, 30});
    Page equalBars = Bars({200, 200, 200, 200, 200});
    Page fourLong = Bars({200, 200, 200, 200, 180, 180});

    struct Case {
        const char* what;
        CodeOneImage image;
        int32_t status;
        int32_t outcome;  // the furthest; 0 when no candidate was tested
    } cases[] = {
        {"blank page", blank.Describe(), CODEONE_STATUS_NOT_FOUND, 0},
        {"bars shorter than 9 widths", shortBars.Describe(), CODEONE_STATUS_NOT_FOUND,
         CODEONE_CANDIDATE_BAR_TOO_SHORT},
        {"bars of one length", equalBars.Describe(), CODEONE_STATUS_NOT_FOUND,
         CODEONE_CANDIDATE_NO_LENGTH_STEP},
        {"four long bars and two short", fourLong.Describe(), CODEONE_STATUS_NOT_FOUND,
         CODEONE_CANDIDATE_NO_VERSION},
        {"symbol damaged beyond correction", broken.Describe(), CODEONE_STATUS_NOT_FOUND,
         CODEONE_CANDIDATE_CORRECTION_FAILED},
        {"clean symbol", clean.Describe(), CODEONE_STATUS_OK, CODEONE_CANDIDATE_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Traced t = ReadTraced(c.image);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(FurthestOutcome(t), c.outcome);
        if (c.outcome == 0) {
            EXPECT_EQ(t.count, 0);
        }
        for (const CodeOneCandidate& k : t.candidates) {
            EXPECT_GE(k.outcome, CODEONE_CANDIDATE_UNREAD_AREA);
            EXPECT_LE(k.outcome, CODEONE_CANDIDATE_READ);
            EXPECT_STRNE(TeqCodeOneCandidateOutcomeName(k.outcome), "?");
            // Located candidates carry their version and box; the others none.
            const bool located = k.outcome >= CODEONE_CANDIDATE_IMPLAUSIBLE;
            EXPECT_EQ(k.versionIndex != 0, located) << k.outcome;
            if (k.outcome == CODEONE_CANDIDATE_READ) {
                EXPECT_EQ(k.versionIndex, 3);
                EXPECT_NEAR(k.boxLeft, clean.box[0], 4);
                EXPECT_NEAR(k.boxTop, clean.box[1], 4);
                EXPECT_NEAR(k.boxWidth, clean.box[2], 4);
                EXPECT_NEAR(k.boxHeight, clean.box[3], 4);
            }
        }
    }
}

// A version B symbol (zint's, 2 pixels a module at 40,41, 87 x 85 pixels) with a blot across its
// centre bars and more: the candidates locate its pattern, which fails correction, and then try
// it with fewer centre bars, which fit version A, and fail again. Each names the pattern as it
// was located, version B and its box, not the last reading tried.
TEST(Trace, AFailedSymbolIsNamedAsItWasLocated) {
    blackbox::BmpFile bmp;
    std::string error;
    ASSERT_TRUE(blackbox::LoadBmp(std::string(CODEONE_TEST_DATA_DIR) + "/trace/blotted_B.bmp", &bmp,
                                  &error))
        << error;
    std::vector<CodeOneCandidate> candidates(256);
    int32_t count = 0;
    TeqCodeOneTraceNextRead(candidates.data(), 256, &count);
    CodeOneReadOptions options = testsupport::SearchOptions();
    EXPECT_EQ(blackbox::ReadBmp(bmp, &options), CODEONE_STATUS_NOT_FOUND);
    testsupport::ReleaseResults(options);
    ASSERT_LE(count, 256);
    int32_t located = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CodeOneCandidate& k = candidates[static_cast<size_t>(i)];
        if (k.outcome < CODEONE_CANDIDATE_KNOWN_UNREAD) continue;
        ++located;
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        EXPECT_EQ(k.outcome, CODEONE_CANDIDATE_CORRECTION_FAILED);
        EXPECT_EQ(k.versionIndex, 4);
        EXPECT_NEAR(k.boxLeft, 40, 2);
        EXPECT_NEAR(k.boxTop, 41, 2);
        EXPECT_NEAR(k.boxWidth, 87, 2);
        EXPECT_NEAR(k.boxHeight, 85, 2);
    }
    EXPECT_GT(located, 1);
}

// Only the next read is traced; the count may pass the capacity, the records never do; a read
// refused before its scan counts none.
TEST(Trace, OnlyTheNextReadWithinItsCapacity) {
    Page bars = Bars({30, 30, 30, 30, 30});
    Traced all = ReadTraced(bars.Describe());
    ASSERT_GT(all.count, 2);

    std::vector<CodeOneCandidate> two(3);
    two[2].outcome = -7;  // a guard past the capacity
    int32_t count = -1;
    TeqCodeOneTraceNextRead(two.data(), 2, &count);
    CodeOneImage image = bars.Describe();
    CodeOneReadOptions options = testsupport::SearchOptions();
    TeqCodeOneRead(&image, &options);
    EXPECT_EQ(count, all.count);
    EXPECT_EQ(two[2].outcome, -7);
    EXPECT_EQ(two[0].x, all.candidates[0].x);

    count = -1;
    TeqCodeOneRead(&image, &options);  // not traced: count stays
    EXPECT_EQ(count, -1);

    TeqCodeOneTraceNextRead(two.data(), 2, &count);
    EXPECT_EQ(TeqCodeOneRead(nullptr, &options), CODEONE_STATUS_NO_IMAGE);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(TeqCodeOneCandidateOutcomeName(99), "?");
}

// A trace without records still counts every candidate the read tested, as many as a trace
// with room for them all: no buffer, a null one with a capacity, and a capacity of 0. The
// light-on-dark scan of the passes counts too.
TEST(Trace, CountWithoutRecordsIsTheCountWithThem) {
    Page bars = Bars({30, 30, 30, 30, 30});
    for (uint32_t passes : {0u, uint32_t{CODEONE_PASS_INVERTED}}) {
        SCOPED_TRACE(passes);
        CodeOneImage image = bars.Describe();
        std::vector<CodeOneCandidate> room(4096);
        int32_t counted = -1;
        TeqCodeOneTraceNextRead(room.data(), static_cast<int32_t>(room.size()), &counted);
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.passes = passes;
        EXPECT_EQ(TeqCodeOneRead(&image, &options), CODEONE_STATUS_NOT_FOUND);
        ASSERT_GT(counted, 2);
        ASSERT_LT(counted, static_cast<int32_t>(room.size()));

        struct Bare {
            const char* what;
            CodeOneCandidate* candidates;
            int32_t capacity;
        } bare[] = {{"null, capacity 0", nullptr, 0},
                    {"null, capacity 4096", nullptr, 4096},
                    {"a buffer, capacity 0", room.data(), 0},
                    {"a buffer, capacity -1", room.data(), -1}};
        for (const Bare& b : bare) {
            SCOPED_TRACE(b.what);
            room[0].outcome = -7;
            int32_t count = -1;
            TeqCodeOneTraceNextRead(b.candidates, b.capacity, &count);
            EXPECT_EQ(TeqCodeOneRead(&image, &options), CODEONE_STATUS_NOT_FOUND);
            EXPECT_EQ(count, counted);
            EXPECT_EQ(room[0].outcome, -7) << "a record written without capacity";
        }
    }
}

}  // namespace
