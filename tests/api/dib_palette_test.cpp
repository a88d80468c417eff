// The palette of a DIB: as many entries as the header's colours-used count gives (all 2, 16 or
// 256 when it is 0), each one read from the caller's block and no byte past them; the entries
// the count leaves out are black.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <codeone/codeone.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/frame.h"
#include "blackbox/images.h"
#include "test_support.h"

namespace {

using testsupport::HostBalance;

struct Colour {
    uint8_t blue, green, red;
};

constexpr Colour kBlack{0, 0, 0}, kWhite{255, 255, 255};

// Version A symbol holding "YL;b", drawn at 4 pixels per module: dark and light pixels.
blackbox::RenderedImage DrawnSymbol() {
    blackbox::RenderOptions render;
    render.bitsPerPixel = 8;
    return blackbox::RenderMatrix(blackbox::FixtureMatrix("s001_A_text"), render);
}

// The picture's rows, top row first, as DIB rows of `bitCount` bits padded to 32-bit words,
// each pixel the palette index `dark` or `light`.
std::vector<uint8_t> DibRows(const blackbox::RenderedImage& picture, uint16_t bitCount,
                             uint32_t dark, uint32_t light) {
    const size_t stride = (static_cast<size_t>(picture.width) * bitCount + 31) / 32 * 4;
    std::vector<uint8_t> rows(stride * static_cast<size_t>(picture.height), 0);
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* row = rows.data() + stride * static_cast<size_t>(y);
        for (int32_t x = 0; x < picture.width; ++x) {
            uint32_t value = blackbox::RenderedPixelIsDark(picture, x, y) ? dark : light;
            if (bitCount == 24) {
                std::memset(row + 3 * x, value ? 255 : 0, 3);
            } else if (bitCount == 8) {
                row[x] = static_cast<uint8_t>(value);
            } else if (bitCount == 4) {
                row[x / 2] |= static_cast<uint8_t>(value << (x % 2 ? 0 : 4));
            } else {
                row[x / 8] |= static_cast<uint8_t>(value << (7 - x % 8));
            }
        }
    }
    return rows;
}

// A top-down 40-byte header with the given colours-used count, then `palette`.
std::vector<uint8_t> InfoWithPalette(const blackbox::RenderedImage& picture, uint16_t bitCount,
                                     uint32_t coloursUsed, const std::vector<Colour>& palette) {
    std::vector<uint8_t> info = testsupport::DibInfo(picture.width, -picture.height, bitCount);
    info.resize(40 + 4 * palette.size());
    std::memcpy(&info[32], &coloursUsed, 4);
    for (size_t i = 0; i < palette.size(); ++i) {
        info[40 + 4 * i] = palette[i].blue;
        info[40 + 4 * i + 1] = palette[i].green;
        info[40 + 4 * i + 2] = palette[i].red;
        info[40 + 4 * i + 3] = 0;
    }
    return info;
}

// Bytes that end where an inaccessible page begins: a read past them faults in every build.
class BytesBeforeAGuardPage {
public:
    explicit BytesBeforeAGuardPage(const std::vector<uint8_t>& bytes) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        length_ = ((bytes.size() + page_ - 1) / page_ + 1) * page_;
        void* area =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) return;
        area_ = static_cast<uint8_t*>(area);
        uint8_t* guard = area_ + length_ - page_;
        if (mprotect(guard, page_, PROT_NONE) != 0) return;
        data_ = guard - bytes.size();
        std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~BytesBeforeAGuardPage() {
        if (area_) {
            EXPECT_EQ(munmap(area_, length_), 0);
        }
    }
    BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
    BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;

    const uint8_t* data() const { return data_; }

private:
    size_t page_ = 0, length_ = 0;
    uint8_t* area_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Reads the DIB and expects the drawn symbol.
void ExpectSymbol(const void* info, std::vector<uint8_t>& rows) {
    CodeOneImage image{};
    image.bits = rows.data();
    CodeOneReadOptions options = testsupport::SearchOptions();
    ASSERT_EQ(TeqCodeOneReadDIB(&image, &options, info), CODEONE_STATUS_OK);
    ASSERT_EQ(options.resultCount, 1);
    const auto* result = static_cast<const CodeOneResult*>(options.resultPointer);
    EXPECT_EQ(result->versionIndex, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->data),
                          static_cast<size_t>(result->dataLength)),
              "YL;b");
    testsupport::ReleaseResults(options);
}

struct ShortPalette {
    std::string name;
    uint16_t bitCount;
    uint32_t coloursUsed;
    std::vector<Colour> palette;  // all the entries the caller's block holds
    uint32_t dark, light;         // pixel values of the symbol's modules
};

// The caller's block ends right after the entries the header counts: header and palette are
// held exactly, in a heap block of their size (seen by the address sanitizer) and before a
// page that cannot be read.
TEST(DibPalette, HeaderAndColoursUsedEntriesAreAllThatIsRead) {
    HostBalance balance;
    const blackbox::RenderedImage picture = DrawnSymbol();
    const std::vector<ShortPalette> cases = {
        {"8 bits, 2 colours", 8, 2, {kBlack, kWhite}, 0, 1},
        {"4 bits, 3 colours", 4, 3, {kWhite, Colour{0, 0, 200}, kBlack}, 2, 0},
        {"1 bit, 1 colour", 1, 1, {kWhite}, 1, 0},
        {"8 bits, 255 colours", 8, 255, std::vector<Colour>(255, kWhite), 255, 0},
        // 24 bits have no palette: the entries a packed DIB may carry are not read.
        {"24 bits, 5 colours", 24, 5, {}, 0, 1},
    };
    for (const ShortPalette& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> info = InfoWithPalette(picture, c.bitCount, c.coloursUsed, c.palette);
        ASSERT_EQ(info.size(), 40 + 4 * c.palette.size());
        std::vector<uint8_t> rows = DibRows(picture, c.bitCount, c.dark, c.light);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[info.size()]);
        std::memcpy(exact.get(), info.data(), info.size());
        ExpectSymbol(exact.get(), rows);
        BytesBeforeAGuardPage guarded(info);
        ASSERT_NE(guarded.data(), nullptr);
        ExpectSymbol(guarded.data(), rows);
    }
}

// Entries beyond the count are black, whatever bytes follow the counted ones in the caller's
// block; a count of 0 takes every entry.
TEST(DibPalette, EntriesBeyondTheColoursUsedAreBlack) {
    HostBalance balance;
    const blackbox::RenderedImage picture = DrawnSymbol();
    struct Case {
        uint16_t bitCount;
        uint32_t dark;
    };
    for (Case c : {Case{8, 200}, Case{4, 9}}) {
        SCOPED_TRACE(c.bitCount);
        const size_t full = size_t{1} << c.bitCount;
        // Entry 0 white, and every byte after it white too.
        std::vector<uint8_t> info =
            InfoWithPalette(picture, c.bitCount, 1, std::vector<Colour>(full, kWhite));
        std::vector<uint8_t> rows = DibRows(picture, c.bitCount, c.dark, 0);
        ExpectSymbol(info.data(), rows);
        const ReaderState& state = ThreadReaderState();
        EXPECT_EQ(state.image.imageInfo.palette[0].blue, 255);
        EXPECT_EQ(state.image.imageInfo.palette[0].green, 255);
        EXPECT_EQ(state.image.imageInfo.palette[0].red, 255);
        for (size_t i = 1; i < full; ++i) {
            const PaletteEntry& entry = state.image.imageInfo.palette[i];
            EXPECT_EQ(entry.blue + entry.green + entry.red, 0) << "entry " << i;
        }

        // With the count at 0 the same block is a palette of white only: no dark pixel.
        uint32_t all = 0;
        std::memcpy(&info[32], &all, 4);
        CodeOneImage image{};
        image.bits = rows.data();
        CodeOneReadOptions options = testsupport::SearchOptions();
        EXPECT_EQ(TeqCodeOneReadDIB(&image, &options, info.data()), CODEONE_STATUS_NOT_FOUND);
        EXPECT_EQ(state.image.imageInfo.palette[c.dark].red, 255);
    }
}

}  // namespace
