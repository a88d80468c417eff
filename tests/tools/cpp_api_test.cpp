// The C++ interface: options reach the library's record, results are copied out of the result
// block and the block is freed, and BMP, PNM and PNG files (through codeone_io) reach the
// library in the form their loader hands on.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <codeone/codeone.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

#include "fixtures.h"
#include "host/host.h"
#include "test_files.h"

namespace {

using namespace testfiles;

TEST(CppOptions, RecordCarriesTheOptions) {
    codeone::Options options;
    options.region = codeone::Region{1, 2, 3, 4};
    options.units = codeone::Units::millimetres;
    options.maxSymbols = 7;
    CodeOneReadOptions record = codeone::detail::MakeOptions(options);
    EXPECT_EQ(record.size, sizeof(CodeOneReadOptions));
    EXPECT_EQ(record.pixelFormat, CODEONE_PIXELS_STANDARD);
    EXPECT_EQ(record.passes, static_cast<std::uint32_t>(CODEONE_PASS_ALL));
    EXPECT_EQ(record.resultForm, CODEONE_RESULT_FORM_CONTENT);
    EXPECT_EQ(record.searchMask, CODEONE_SEARCH_FINDERS);
    EXPECT_EQ(record.unitsMode, CODEONE_UNITS_MILLIMETRES);
    EXPECT_EQ(record.regionLeft, 1);
    EXPECT_EQ(record.regionTop, 2);
    EXPECT_EQ(record.regionWidth, 3);
    EXPECT_EQ(record.regionHeight, 4);
    EXPECT_EQ(record.maxSymbols, 7);
    EXPECT_EQ(record.optionFlags, 0u);  // neither in place nor with references
}

// maxSymbols reaches the record as it stands, so it means what it means in C: 0 or less one
// symbol, kEverySymbol every symbol found.
TEST(CppOptions, MaxSymbolsMeansWhatItMeansInC) {
    EXPECT_EQ(codeone::kEverySymbol, std::numeric_limits<std::int32_t>::max());
    for (std::int32_t asked : {0, -3, 1, 2, codeone::kEverySymbol}) {
        codeone::Options options;
        options.maxSymbols = asked;
        EXPECT_EQ(codeone::detail::MakeOptions(options).maxSymbols, asked);
    }

    // The four-symbol page: read through C with each count, and through C++ with the same.
    Bytes page = ReadAll(RepoPath("tests/data/images/page00.bmp"));
    const std::size_t all = Truth("tests/data/images/page00.bmp").size();
    ASSERT_GT(all, 2u);
    const struct {
        std::int32_t asked;
        std::size_t symbols;
    } cases[] = {{0, 1}, {-1, 1}, {2, 2}, {codeone::kEverySymbol, all}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        codeone::Options options;
        options.maxSymbols = c.asked;
        codeone::Result cpp = codeone::read(std::span<const std::uint8_t>(page), options);
        EXPECT_EQ(cpp.status, CODEONE_STATUS_OK);
        EXPECT_EQ(cpp.symbols.size(), c.symbols);

        CodeOneReadOptions record;
        TeqCodeOneReadInit(&record, sizeof record);
        record.searchMask = CODEONE_SEARCH_FINDERS;
        record.maxSymbols = c.asked;
        const std::uint32_t bitsOffset = page[10] | page[11] << 8 | page[12] << 16 | page[13] << 24;
        CodeOneImage image{};
        image.bits = page.data() + bitsOffset;
        EXPECT_EQ(TeqCodeOneReadDIB(&image, &record, page.data() + 14), CODEONE_STATUS_OK);
        EXPECT_EQ(record.resultCount, static_cast<std::int32_t>(c.symbols));
        if (record.resultBlock) {
            CodeOneHostUnlock(record.resultBlock);
            CodeOneHostFree(record.resultBlock);
        }
    }
}

TEST(CppOptions, ReferencesInTheHostLayoutAndSwappedWhenInverted) {
    struct Case {
        std::optional<std::uint32_t> dark, light;
        bool invert;
        std::uint32_t darkReference, lightReference;
    } cases[] = {
        {0x102030u, std::nullopt, false, 0x302010u, 0xFFFFFFu},
        {std::nullopt, 0xA0B0C0u, false, 0x000000u, 0xC0B0A0u},
        {0x102030u, 0xA0B0C0u, false, 0x302010u, 0xC0B0A0u},
        {std::nullopt, std::nullopt, true, 0xFFFFFFu, 0x000000u},
        {0x102030u, 0xA0B0C0u, true, 0xC0B0A0u, 0x302010u},
    };
    for (const Case& c : cases) {
        codeone::Options options;
        options.dark = c.dark;
        options.light = c.light;
        options.invert = c.invert;
        CodeOneReadOptions record = codeone::detail::MakeOptions(options);
        EXPECT_EQ(record.optionFlags, std::uint32_t{CODEONE_OPTION_USE_REFERENCES});
        EXPECT_EQ(record.darkReference, c.darkReference);
        EXPECT_EQ(record.lightReference, c.lightReference);
    }
}

// A result block as the library hands it over: records of `lengths` data bytes, locked once.
CodeOneReadOptions HandedOver(const std::vector<std::int32_t>& lengths) {
    std::size_t total = 0;
    for (std::int32_t length : lengths)
        total += (length + 51) & ~3;
    CodeOneReadOptions record{};
    record.resultBlock = CodeOneHostAlloc(CODEONE_HOST_MOVABLE | CODEONE_HOST_ZEROINIT, total);
    auto* bytes = static_cast<std::uint8_t*>(CodeOneHostLock(record.resultBlock));
    record.resultPointer = bytes;
    std::size_t at = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        CodeOneResult head{};
        head.unitsMode = static_cast<std::int32_t>(i % 3);
        head.versionIndex = static_cast<std::uint8_t>(3 + i);
        head.marginPercent = static_cast<std::uint8_t>(40 + i);
        head.headerValue = static_cast<std::int32_t>(513 * i);
        head.dataLength = lengths[i];
        head.boxLeft = 10 + static_cast<std::int32_t>(i);
        head.boxTop = 20;
        head.boxWidth = 30;
        head.boxHeight = 40;
        head.recordSize = (lengths[i] + 51) & ~3;
        std::memcpy(bytes + at, &head, sizeof head);
        for (std::int32_t k = 0; k < lengths[i]; ++k)
            bytes[at + 40 + k] = 'a' + (k + i) % 26;
        at += head.recordSize;
    }
    record.resultCount = static_cast<std::int32_t>(lengths.size());
    return record;
}

TEST(CppResults, RecordsAreCopiedAndTheBlockFreed) {
    std::int64_t blocks = HostLiveBlocks(), locks = HostLiveLocks();
    codeone::Result result;
    codeone::detail::CollectSymbols(HandedOver({5, 0, 12}), result);
    EXPECT_EQ(HostLiveBlocks(), blocks);
    EXPECT_EQ(HostLiveLocks(), locks);
    ASSERT_EQ(result.symbols.size(), 3u);
    const char* texts[] = {"abcde", "", "cdefghijklmn"};
    for (std::size_t i = 0; i < 3; ++i) {
        const codeone::Symbol& symbol = result.symbols[i];
        EXPECT_EQ(symbol.versionIndex, static_cast<int>(3 + i));
        EXPECT_EQ(symbol.version, static_cast<char>('A' + i));
        EXPECT_EQ(symbol.margin, static_cast<int>(40 + i));
        EXPECT_EQ(symbol.header, static_cast<std::int32_t>(513 * i));
        EXPECT_EQ(symbol.text(), texts[i]);
        EXPECT_EQ(symbol.units, static_cast<codeone::Units>(i % 3));
        EXPECT_EQ(symbol.box.left, static_cast<std::int32_t>(10 + i));
        EXPECT_EQ(symbol.box.height, 40);
    }
}

TEST(CppResults, ARecordReachingPastTheBlockEndsTheCopy) {
    std::int64_t blocks = HostLiveBlocks();
    CodeOneReadOptions record = HandedOver({4, 8});
    auto* second = static_cast<std::uint8_t*>(record.resultPointer) + 52;
    std::int32_t tooLong = 1000;
    std::memcpy(second + offsetof(CodeOneResult, dataLength), &tooLong, 4);
    codeone::Result result;
    codeone::detail::CollectSymbols(record, result);
    EXPECT_EQ(HostLiveBlocks(), blocks);
    ASSERT_EQ(result.symbols.size(), 1u);
    EXPECT_EQ(result.symbols[0].text(), "abcd");
}

TEST(CppRead, RawImagesReachTheLibrary) {
    std::vector<std::uint8_t> bits(8 * 40, 0);
    codeone::RawImage raw{
        .width = 60, .height = 40, .bytesPerRow = 8, .bitsPerPixel = 1, .bits = bits.data()};
    codeone::Options options;
    EXPECT_EQ(codeone::read(raw, options).status, CODEONE_STATUS_NOT_FOUND);
    options.region.left = 60;
    EXPECT_EQ(codeone::read(raw, options).status, CODEONE_STATUS_BAD_REGION_LEFT);
    options.region.left = 2;
    options.units = codeone::Units::hundredthsInch;
    EXPECT_EQ(codeone::read(raw, options).status, CODEONE_STATUS_NO_RESOLUTION);
    raw.xDpi = 2000;  // 2 hundredths of an inch are 40 pixels
    EXPECT_EQ(codeone::read(raw, options).status, CODEONE_STATUS_NOT_FOUND);
    options.region.top = 2;
    EXPECT_EQ(codeone::read(raw, options).status, CODEONE_STATUS_BAD_REGION_TOP);
    raw.yDpi = 1000;  // the image's own vertical resolution: 20 pixels
    EXPECT_EQ(codeone::read(raw, options).status, CODEONE_STATUS_NOT_FOUND);
    options.xDpi = 3000;  // the options' resolution wins: 60 pixels from the left
    EXPECT_EQ(codeone::read(raw, options).status, CODEONE_STATUS_BAD_REGION_LEFT);
    raw.bitsPerPixel = 16;
    EXPECT_EQ(codeone::read(raw, codeone::Options{}).status, CODEONE_STATUS_BAD_FORMAT);
}

TEST(CppRead, BmpFilesInMemoryAndOnDisk) {
    ScratchDir dir;
    Bytes bmp = MakeBmp(MakePicture(33, 20, 16), BmpForm{4, 40, false, 6, 3780});
    codeone::Result result = codeone::read(std::span<const std::uint8_t>(bmp));
    EXPECT_EQ(result.status, CODEONE_STATUS_NOT_FOUND);
    EXPECT_EQ(result.error, "");
    // 96 dpi from the file: 30 hundredths of an inch are 29 pixels, 35 are 34 (outside).
    codeone::Options options;
    options.units = codeone::Units::hundredthsInch;
    options.region.left = 30;
    EXPECT_EQ(codeone::read(std::span<const std::uint8_t>(bmp), options).status,
              CODEONE_STATUS_NOT_FOUND);
    options.region.left = 35;
    EXPECT_EQ(codeone::read(std::span<const std::uint8_t>(bmp), options).status,
              CODEONE_STATUS_BAD_REGION_LEFT);

    std::filesystem::path file = dir.Write("a.bmp", bmp);
    EXPECT_EQ(codeone::read(file).status, CODEONE_STATUS_NOT_FOUND);
    Bytes cut(bmp.begin(), bmp.end() - 1);
    result = codeone::read(std::filesystem::path(dir.Write("cut.bmp", cut)));
    EXPECT_EQ(result.status, codeone::kNotLoaded);
    EXPECT_NE(result.error.find("truncated BMP bits"), std::string::npos);
    result = codeone::read(std::filesystem::path(dir.Path("")));
    EXPECT_EQ(result.status, codeone::kNotLoaded);
    EXPECT_EQ(result.error, "is a directory");
    result = codeone::read(std::filesystem::path(dir.Path("none.bmp")));
    EXPECT_EQ(result.status, codeone::kNotLoaded);
    EXPECT_EQ(result.error, "cannot be opened");
}

// The symbol read against its truth: version, data, header, a clean margin and the box within
// one module.
void ExpectSymbolIsTruth(const codeone::Symbol& symbol, const TruthSymbol& truth) {
    EXPECT_EQ(symbol.version, truth.version);
    EXPECT_EQ(symbol.versionIndex, truth.version - 'A' + 3);
    EXPECT_EQ(symbol.data, FromHex(truth.dataHex));
    EXPECT_EQ(symbol.text(), std::string(symbol.data.begin(), symbol.data.end()));
    EXPECT_EQ(symbol.header, truth.header);
    EXPECT_EQ(symbol.margin, 100);
    EXPECT_EQ(symbol.units, codeone::Units::pixels);
    const std::int32_t box[] = {symbol.box.left, symbol.box.top, symbol.box.width,
                                symbol.box.height};
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(std::abs(box[i] - truth.box[i]), ModulePixels(truth)) << "box " << i;
}

TEST(CppRead, CorpusSymbolsFromFilesBytesAndRawBits) {
    const std::int64_t blocks = HostLiveBlocks(), locks = HostLiveLocks();
    const std::string single = "tests/data/images/s001_A_text_bmp1_m4.bmp";
    codeone::Result result = codeone::read(std::filesystem::path(RepoPath(single)));
    EXPECT_EQ(result.status, CODEONE_STATUS_OK);
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(result.symbols.size(), 1u);
    ExpectSymbolIsTruth(result.symbols[0], Truth(single)[0]);
    EXPECT_EQ(result.symbols[0].text(), "YL;b");

    // A structured-append symbol from BMP bytes in memory.
    const std::string structured = "tests/data/images/z00_A_structapp_bmp1_m4.bmp";
    Bytes bmp = ReadAll(RepoPath(structured));
    result = codeone::read(std::span<const std::uint8_t>(bmp));
    EXPECT_EQ(result.status, CODEONE_STATUS_OK);
    ASSERT_EQ(result.symbols.size(), 1u);
    ExpectSymbolIsTruth(result.symbols[0], Truth(structured)[0]);
    EXPECT_EQ(result.symbols[0].header, 513);

    // Every symbol of a page.
    const std::string page = "tests/data/images/page00.bmp";
    codeone::Options every;
    every.maxSymbols = codeone::kEverySymbol;
    result = codeone::read(std::filesystem::path(RepoPath(page)), every);
    EXPECT_EQ(result.status, CODEONE_STATUS_OK);
    std::vector<TruthSymbol> truth = Truth(page);
    ASSERT_EQ(result.symbols.size(), truth.size());
    for (const TruthSymbol& expected : truth) {
        auto it = std::find_if(
            result.symbols.begin(), result.symbols.end(),
            [&](const codeone::Symbol& s) { return s.data == FromHex(expected.dataHex); });
        ASSERT_NE(it, result.symbols.end()) << expected.dataHex;
        ExpectSymbolIsTruth(*it, expected);
    }

    // The raw bits of a binary PBM (104 x 96, 13 bytes a row, set bits dark), as they stand
    // and turned over to light on dark.
    const std::string pbm = "tests/data/io/corpus_edi.pbm";
    Bytes file = ReadAll(RepoPath(pbm));
    Bytes bits(file.end() - 13 * 96, file.end());
    codeone::RawImage raw{
        .width = 104, .height = 96, .bytesPerRow = 13, .bitsPerPixel = 1, .bits = bits.data()};
    result = codeone::read(raw);
    EXPECT_EQ(result.status, CODEONE_STATUS_OK);
    ASSERT_EQ(result.symbols.size(), 1u);
    ExpectSymbolIsTruth(result.symbols[0], Truth(pbm)[0]);
    for (std::uint8_t& byte : bits)
        byte = static_cast<std::uint8_t>(~byte);
    codeone::Options plain;
    plain.passes = codeone::pass::none;
    EXPECT_EQ(codeone::read(raw, plain).status, CODEONE_STATUS_NOT_FOUND);
    // The inverted pass, on by default, reads it as it stands.
    result = codeone::read(raw);
    ASSERT_EQ(result.symbols.size(), 1u);
    ExpectSymbolIsTruth(result.symbols[0], Truth(pbm)[0]);
    // Read light on dark, by the inverted scan or a grid fitted from its light bars.
    EXPECT_EQ(result.symbols[0].pass & ~codeone::pass::perspective, codeone::pass::inverted);
    codeone::Options inverted;
    inverted.invert = true;
    result = codeone::read(raw, inverted);
    ASSERT_EQ(result.symbols.size(), 1u);
    ExpectSymbolIsTruth(result.symbols[0], Truth(pbm)[0]);
    raw.zeroIsDark = true;  // the same bits described as clear-is-dark read without inverting
    result = codeone::read(raw);
    ASSERT_EQ(result.symbols.size(), 1u);
    EXPECT_EQ(result.symbols[0].text(), "23ZJEY 2YFM");

    EXPECT_EQ(HostLiveBlocks(), blocks);
    EXPECT_EQ(HostLiveLocks(), locks);
}

// A read in place gives what read(bytes) gives. Without passes it paints over the pixel rows
// of a file read where it lies; with them (which look at the pixels as the file has them: a
// slanted symbol's corners are fitted on them) it leaves every file's bytes. It leaves the
// bytes of a file it loads first. A bottom-up BMP laid out top row first by read_file_into
// reads the same.
TEST(CppRead, InPlaceReadsAsReadDoes) {
    const std::int64_t blocks = HostLiveBlocks(), locks = HostLiveLocks();
    const struct {
        const char* file;
        bool painted;  // without passes
    } cases[] = {
        {"tests/data/images/page00.bmp", true},
        {"tests/data/images/s001_A_text_bmp1_m4.bmp", true},
        {"tests/data/io/skewed_C.bmp", true},
        {"tests/data/io/corpus_edi.pbm", true},
        {"samples/s013_B_text_png_m4.png", false},
    };
    for (const auto& c : cases)
        for (const std::uint32_t passes : {codeone::pass::all, codeone::pass::none}) {
            SCOPED_TRACE(std::string(c.file) + (passes ? " every pass" : " no pass"));
            codeone::Options every;
            every.maxSymbols = codeone::kEverySymbol;
            every.passes = passes;
            const Bytes file = ReadAll(RepoPath(c.file));
            const codeone::Result expected =
                codeone::read(std::span<const std::uint8_t>(file), every);
            ASSERT_EQ(expected.status, CODEONE_STATUS_OK);
            Bytes bytes = file;
            Bytes laidOut(file.size());
            std::string error;
            ASSERT_TRUE(codeone::io::read_file_into(RepoPath(c.file), laidOut, error)) << error;
            for (Bytes* in : {&bytes, &laidOut}) {
                const Bytes before = *in;
                const codeone::Result result = codeone::read_in_place(*in, every);
                EXPECT_EQ(result.status, expected.status);
                EXPECT_EQ(result.error, "");
                ASSERT_EQ(result.symbols.size(), expected.symbols.size());
                for (std::size_t i = 0; i < result.symbols.size(); ++i) {
                    const codeone::Symbol &got = result.symbols[i], &want = expected.symbols[i];
                    EXPECT_EQ(got.data, want.data);
                    EXPECT_EQ(got.version, want.version);
                    EXPECT_EQ(std::vector<std::int32_t>(
                                  {got.box.left, got.box.top, got.box.width, got.box.height}),
                              std::vector<std::int32_t>(
                                  {want.box.left, want.box.top, want.box.width, want.box.height}));
                    for (int k = 0; k < 4; ++k) {
                        EXPECT_EQ(got.corners[k].x, want.corners[k].x);
                        EXPECT_EQ(got.corners[k].y, want.corners[k].y);
                    }
                }
                EXPECT_EQ(*in != before, c.painted && passes == codeone::pass::none);
            }
        }
    EXPECT_EQ(HostLiveBlocks(), blocks);
    EXPECT_EQ(HostLiveLocks(), locks);
}

// The picture of an image file, its colours as a palette.
Picture PictureOf(const Bytes& file) {
    codeone::io::Image image;
    std::string error;
    EXPECT_TRUE(codeone::io::load(file, image, error)) << error;
    Picture picture{image.width, image.height, {}, {}};
    for (const Rgb& colour : codeone::io::render_rgb(image)) {
        auto known = std::find(picture.palette.begin(), picture.palette.end(), colour);
        picture.index.push_back(static_cast<std::uint32_t>(known - picture.palette.begin()));
        if (known == picture.palette.end()) picture.palette.push_back(colour);
    }
    return picture;
}

// The same picture with dark and light turned over.
Picture Inverted(Picture picture) {
    for (Rgb& c : picture.palette) {
        c = Rgb{static_cast<std::uint8_t>(255 - c.r), static_cast<std::uint8_t>(255 - c.g),
                static_cast<std::uint8_t>(255 - c.b)};
    }
    return picture;
}

// PNG and PNM files through the file overloads, from a path and from bytes, in each form the
// loaders hand on: 8-bit DIBs (grey PNG, PGM), raw 1-bit (PBM) and raw 24-bit (PPM, RGB PNG).
TEST(CppRead, PngAndPnmFilesFromPathsAndBytes) {
    const std::int64_t blocks = HostLiveBlocks(), locks = HostLiveLocks();
    ScratchDir dir;
    const std::string png = "samples/s013_B_text_png_m4.png";
    const std::string pbm = "tests/data/io/corpus_edi.pbm";
    const std::string pgm = "tests/data/io/corpus_binary.pgm";
    const Picture pngPicture = PictureOf(ReadAll(RepoPath(png)));
    const Picture pbmPicture = PictureOf(ReadAll(RepoPath(pbm)));
    const Picture pgmPicture = PictureOf(ReadAll(RepoPath(pgm)));
    ASSERT_EQ(pbmPicture.palette.size(), 2u);
    ASSERT_EQ(pbmPicture.palette[0], (Rgb{255, 255, 255}));  // MakePnm writes index 0 dark
    Picture pbmDarkFirst = pbmPicture;
    std::swap(pbmDarkFirst.palette[0], pbmDarkFirst.palette[1]);
    for (std::uint32_t& i : pbmDarkFirst.index)
        i = 1 - i;
    const struct {
        const char* name;
        std::string path;   // a file of the repository, or one written here
        std::string truth;  // the fixture whose symbol it holds
        const char* format;
        codeone::io::Image::Form form;
    } cases[] = {
        {"grey PNG", RepoPath(png), png, "png", codeone::io::Image::Form::dib},
        {"RGB PNG", dir.Write("rgb.png", MakePng(pngPicture, PngForm{})), png, "png",
         codeone::io::Image::Form::raw},
        {"binary PBM", RepoPath(pbm), pbm, "pbm", codeone::io::Image::Form::raw},
        {"plain PBM", dir.Write("plain.pbm", MakePnm(pbmDarkFirst, 1)), pbm, "pbm",
         codeone::io::Image::Form::raw},
        {"binary PGM", RepoPath(pgm), pgm, "pgm", codeone::io::Image::Form::dib},
        {"binary PPM", dir.Write("colour.ppm", MakePnm(pgmPicture, 6)), pgm, "ppm",
         codeone::io::Image::Form::raw},
        {"plain PPM, 16 bits", dir.Write("plain.ppm", MakePnm(pngPicture, 3, 65535)), png, "ppm",
         codeone::io::Image::Form::raw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = ReadAll(c.path);
        codeone::io::Image image;
        std::string error;
        ASSERT_TRUE(codeone::io::load(std::filesystem::path(c.path), image, error)) << error;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.form, c.form);

        const std::vector<TruthSymbol> truth = Truth(c.truth);
        ASSERT_EQ(truth.size(), 1u);
        codeone::Result fromPath = codeone::read(std::filesystem::path(c.path));
        EXPECT_EQ(fromPath.status, CODEONE_STATUS_OK);
        EXPECT_EQ(fromPath.error, "");
        ASSERT_EQ(fromPath.symbols.size(), 1u);
        ExpectSymbolIsTruth(fromPath.symbols[0], truth[0]);
        codeone::Result fromBytes = codeone::read(std::span<const std::uint8_t>(bytes));
        EXPECT_EQ(fromBytes.status, CODEONE_STATUS_OK);
        ASSERT_EQ(fromBytes.symbols.size(), 1u);
        ExpectSymbolIsTruth(fromBytes.symbols[0], truth[0]);

        // The options reach the read: a region that starts at the right edge is refused.
        codeone::Options outside;
        outside.region.left = image.width;
        EXPECT_EQ(codeone::read(std::filesystem::path(c.path), outside).status,
                  CODEONE_STATUS_BAD_REGION_LEFT);
        EXPECT_EQ(codeone::read(std::span<const std::uint8_t>(bytes), outside).status,
                  CODEONE_STATUS_BAD_REGION_LEFT);
    }

    // Light symbols on a dark ground, in a PGM and an RGB PNG: read only when inverted.
    codeone::Options inverted;
    inverted.invert = true;
    for (const auto& [file, truth] : {std::pair{MakePnm(Inverted(pgmPicture), 5), pgm},
                                      std::pair{MakePng(Inverted(pngPicture), PngForm{}), png}}) {
        SCOPED_TRACE(truth);
        codeone::Options plain;
        plain.passes = codeone::pass::none;
        EXPECT_EQ(codeone::read(std::span<const std::uint8_t>(file), plain).status,
                  CODEONE_STATUS_NOT_FOUND);
        codeone::Result result = codeone::read(std::span<const std::uint8_t>(file), inverted);
        ASSERT_EQ(result.symbols.size(), 1u);
        ExpectSymbolIsTruth(result.symbols[0], Truth(truth)[0]);
    }

    // A PNG's own resolution (pHYs) serves for units other than pixels: 300 dpi, the box in
    // hundredths of an inch.
    codeone::Options inches;
    inches.units = codeone::Units::hundredthsInch;
    const std::string bare = dir.Write("bare.png", MakePng(pngPicture, PngForm{}));
    EXPECT_EQ(codeone::read(std::filesystem::path(bare), inches).status,
              CODEONE_STATUS_NO_RESOLUTION);
    PngForm at300;
    at300.pixelsPerMetre = 11811;
    codeone::Result result = codeone::read(
        std::filesystem::path(dir.Write("300.png", MakePng(pngPicture, at300))), inches);
    EXPECT_EQ(result.status, CODEONE_STATUS_OK);
    ASSERT_EQ(result.symbols.size(), 1u);
    EXPECT_EQ(result.symbols[0].units, codeone::Units::hundredthsInch);
    const TruthSymbol truth = Truth(png)[0];
    EXPECT_NEAR(result.symbols[0].box.width, truth.box[2] * 100 / 300, 2);

    EXPECT_EQ(HostLiveBlocks(), blocks);
    EXPECT_EQ(HostLiveLocks(), locks);
}

// A 1-bit DIB whose header says it carries one palette entry, its header and palette ending
// where an inaccessible page begins: the inverted read copies no byte past them.
TEST(CppRead, InvertedDibWithOnePaletteEntryReadsNothingPastIt) {
    const std::string pbm = "tests/data/io/corpus_edi.pbm";
    Bytes file = ReadAll(RepoPath(pbm));
    Bytes rows(16 * 96, 0);
    for (std::size_t y = 0; y < 96; ++y)
        for (std::size_t x = 0; x < 13; ++x)
            rows[16 * y + x] = static_cast<std::uint8_t>(~file[file.size() - 13 * 96 + 13 * y + x]);
    Bytes info(44, 0);
    const std::int32_t header[] = {40, 104, -96};
    std::memcpy(info.data(), header, sizeof header);
    info[12] = 1;                          // planes
    info[14] = 1;                          // bits per pixel
    info[32] = 1;                          // colours used
    info[40] = info[41] = info[42] = 255;  // entry 0 white: set bits are dark

    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* area =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    auto* guard = static_cast<std::uint8_t*>(area) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    std::memcpy(guard - info.size(), info.data(), info.size());

    codeone::Options inverted;
    inverted.invert = true;
    codeone::Result result =
        codeone::read(codeone::Dib{guard - info.size(), rows.data()}, inverted);
    EXPECT_EQ(result.status, CODEONE_STATUS_OK);
    ASSERT_EQ(result.symbols.size(), 1u);
    ExpectSymbolIsTruth(result.symbols[0], Truth(pbm)[0]);
    EXPECT_EQ(munmap(area, 2 * page), 0);
}

// Options::onCandidate sees every candidate of the read, the one that gave the symbol among
// them with its version and box; a read without it is the same read.
TEST(CppRead, CandidatesReachTheCallback) {
    const std::string bmp = "samples/s001_A_text_bmp1_m4.bmp";
    std::vector<codeone::Candidate> seen;
    codeone::Options options;
    options.onCandidate = [&seen](const codeone::Candidate& c) { seen.push_back(c); };
    codeone::Result traced = codeone::read(std::filesystem::path(RepoPath(bmp)), options);
    codeone::Result plain = codeone::read(std::filesystem::path(RepoPath(bmp)));
    ASSERT_EQ(traced.symbols.size(), 1u);
    ASSERT_EQ(plain.symbols.size(), 1u);
    EXPECT_EQ(traced.symbols[0].data, plain.symbols[0].data);
    ASSERT_FALSE(seen.empty());
    const auto read = std::find_if(seen.begin(), seen.end(),
                                   [](const codeone::Candidate& c) { return c.read(); });
    ASSERT_NE(read, seen.end());
    EXPECT_STREQ(read->reason, "read");
    EXPECT_EQ(read->versionIndex, 3);
    EXPECT_EQ(read->left, traced.symbols[0].box.left);
    EXPECT_EQ(read->width, traced.symbols[0].box.width);
}

// 8-bit raw images are indices of the fixed colour palette unless they say they are grey
// levels: a grey picture of dark 60 and light 180 reads only as grey.
TEST(CppRead, RawImagesSayWhenTheyAreGrey) {
    const std::string pgm = "tests/data/io/corpus_binary.pgm";
    codeone::io::Image image;
    std::string error;
    ASSERT_TRUE(codeone::io::load(std::filesystem::path(RepoPath(pgm)), image, error)) << error;
    ASSERT_EQ(image.bitsPerPixel, 8);
    Bytes bits = image.bits;
    for (std::uint8_t& b : bits)
        b = b < 128 ? 60 : 180;
    codeone::RawImage raw{.width = image.width,
                          .height = image.height,
                          .bytesPerRow = image.bytesPerRow,
                          .bitsPerPixel = 8,
                          .bits = bits.data()};
    EXPECT_EQ(raw.format, codeone::PixelFormat::standard);
    EXPECT_EQ(codeone::read(raw).status, CODEONE_STATUS_NOT_FOUND);
    raw.format = codeone::PixelFormat::grey;
    codeone::Result result = codeone::read(raw);
    ASSERT_EQ(result.status, CODEONE_STATUS_OK);
    ASSERT_EQ(result.symbols.size(), 1u);
    ExpectSymbolIsTruth(result.symbols[0], Truth(pgm)[0]);
    raw.bitsPerPixel = 24;
    raw.width /= 3;
    EXPECT_EQ(codeone::read(raw).status, CODEONE_STATUS_BAD_FORMAT);
}

// 32-bit raw images are RGBA or BGRA pixels, alpha laid over white: a grey picture drawn in
// red, green, blue and alpha (half transparent light, opaque dark) reads in both orders, and
// 32 bits without the format are refused.
TEST(CppRead, RawImagesOfRgbaAndBgraPixels) {
    const std::string pgm = "tests/data/io/corpus_binary.pgm";
    codeone::io::Image image;
    std::string error;
    ASSERT_TRUE(codeone::io::load(std::filesystem::path(RepoPath(pgm)), image, error)) << error;
    ASSERT_EQ(image.bitsPerPixel, 8);
    for (codeone::PixelFormat format : {codeone::PixelFormat::rgba, codeone::PixelFormat::bgra}) {
        Bytes bits(static_cast<std::size_t>(image.width) * image.height * 4);
        for (std::int32_t y = 0; y < image.height; ++y)
            for (std::int32_t x = 0; x < image.width; ++x) {
                const bool dark =
                    image.bits[static_cast<std::size_t>(y) * image.bytesPerRow + x] < 128;
                std::uint8_t* p = &bits[(static_cast<std::size_t>(y) * image.width + x) * 4];
                // Dark: opaque dark blue; light: yellow at half alpha, near white over white.
                const std::uint8_t red = dark ? 20 : 230, green = dark ? 30 : 220,
                                   blue = dark ? 120 : 40;
                p[0] = format == codeone::PixelFormat::rgba ? red : blue;
                p[1] = green;
                p[2] = format == codeone::PixelFormat::rgba ? blue : red;
                p[3] = dark ? 255 : 128;
            }
        codeone::RawImage raw{.width = image.width,
                              .height = image.height,
                              .bytesPerRow = 4 * image.width,
                              .bitsPerPixel = 32,
                              .bits = bits.data(),
                              .format = format};
        codeone::Result result = codeone::read(raw);
        ASSERT_EQ(result.status, CODEONE_STATUS_OK);
        ASSERT_EQ(result.symbols.size(), 1u);
        ExpectSymbolIsTruth(result.symbols[0], Truth(pgm)[0]);
        raw.format = codeone::PixelFormat::standard;
        EXPECT_EQ(codeone::read(raw).status, CODEONE_STATUS_BAD_FORMAT);
    }
}

// Everything a read gives through the C++ interface, candidates included.
struct Reading {
    codeone::Result result;
    std::vector<codeone::Candidate> candidates;
};

bool SameReading(const Reading& a, const Reading& b) {
    if (a.result.status != b.result.status || a.result.symbols.size() != b.result.symbols.size() ||
        a.candidates.size() != b.candidates.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.result.symbols.size(); ++i) {
        const codeone::Symbol &x = a.result.symbols[i], &y = b.result.symbols[i];
        if (x.data != y.data || x.versionIndex != y.versionIndex || x.margin != y.margin ||
            x.box.left != y.box.left || x.box.top != y.box.top || x.box.width != y.box.width ||
            x.box.height != y.box.height || x.angle != y.angle || x.pass != y.pass) {
            return false;
        }
        for (int k = 0; k < 4; ++k)
            if (x.corners[k].x != y.corners[k].x || x.corners[k].y != y.corners[k].y) return false;
    }
    for (std::size_t i = 0; i < a.candidates.size(); ++i) {
        const codeone::Candidate &x = a.candidates[i], &y = b.candidates[i];
        if (x.x != y.x || x.y != y.y || x.outcome != y.outcome || x.versionIndex != y.versionIndex)
            return false;
    }
    return true;
}

template <typename Read>
Reading ReadWith(codeone::Options options, Read read) {
    Reading reading;
    options.onCandidate = [&reading](const codeone::Candidate& c) {
        reading.candidates.push_back(c);
    };
    reading.result = read(options);
    return reading;
}

// Grey images of every loader (PNG, PGM, JPEG, TIFF, PDF) are read as raw grey levels, and a
// binary PGM in place too; each gives what its DIB of the grey palette gives, symbols and
// candidates alike, with every pass and with the plain scan.
TEST(CppRead, LoadedGreyImagesReadAsTheirGreyDib) {
    const char* files[] = {
        "tests/data/io/slanted_C.png",          "tests/data/io/corpus_binary.pgm",
        "tests/data/io/formats/grey.jpg",       "tests/data/io/formats/grey16.tif",
        "tests/data/io/formats/grey_tiles.tif", "tests/data/io/formats/two_pages.pdf"};
    int32_t read = 0, filesRead = 0;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const Bytes bytes = ReadAll(RepoPath(file));
        // A format left out of this build (its library was not found) is not read.
        if (!codeone::io::reads_format(codeone::io::format_of(bytes))) continue;
        ++filesRead;
        codeone::io::Image image;
        std::string error;
        ASSERT_TRUE(codeone::io::load(std::span<const std::uint8_t>(bytes), image, error)) << error;
        ASSERT_TRUE(codeone::detail::IsGreyDib(image));
        for (std::uint32_t passes : {codeone::pass::all, codeone::pass::none}) {
            codeone::Options options;
            options.maxSymbols = codeone::kEverySymbol;
            options.passes = passes;
            const Reading asDib = ReadWith(options, [&](const codeone::Options& o) {
                return codeone::detail::ReadDib(
                    codeone::Dib{image.info.data(), image.bits.data(), image.xDpi, image.yDpi}, o,
                    0);
            });
            const Reading loaded = ReadWith(
                options, [&](const codeone::Options& o) { return codeone::read(image, o); });
            const Reading fromBytes = ReadWith(options, [&](const codeone::Options& o) {
                return codeone::read(std::span<const std::uint8_t>(bytes), o);
            });
            // The file's bytes are read page by page: each page as its DIB.
            Reading everyPage;
            everyPage.result.status = CODEONE_STATUS_NOT_FOUND;
            ASSERT_TRUE(codeone::io::load_pages(
                bytes, {},
                [&](std::int32_t, std::int32_t, const codeone::io::Image* page,
                    const std::string& reason) {
                    EXPECT_TRUE(page) << reason;
                    if (!page) return false;
                    Reading one = ReadWith(options, [&](const codeone::Options& o) {
                        return codeone::detail::ReadDib(
                            codeone::Dib{page->info.data(), page->bits.data(), page->xDpi,
                                         page->yDpi},
                            o, 0);
                    });
                    if (one.result.status == CODEONE_STATUS_OK) {
                        everyPage.result.status = CODEONE_STATUS_OK;
                    }
                    for (codeone::Symbol& symbol : one.result.symbols)
                        everyPage.result.symbols.push_back(std::move(symbol));
                    everyPage.candidates.insert(everyPage.candidates.end(), one.candidates.begin(),
                                                one.candidates.end());
                    return true;
                },
                error))
                << error;
            EXPECT_TRUE(SameReading(loaded, asDib)) << "passes " << passes;
            EXPECT_TRUE(SameReading(fromBytes, everyPage)) << "passes " << passes;
            read += static_cast<int32_t>(asDib.result.symbols.size());
        }
    }
    EXPECT_GE(read, filesRead);
    // A palette that is not the grey ramp, or rows upward, stay a DIB's.
    codeone::io::Image image;
    std::string error;
    ASSERT_TRUE(codeone::io::load(std::filesystem::path(RepoPath(files[0])), image, error));
    image.info[40 + 4 * 7] ^= 1;
    EXPECT_FALSE(codeone::detail::IsGreyDib(image));
    image.info[40 + 4 * 7] ^= 1;
    image.topDown = false;
    EXPECT_FALSE(codeone::detail::IsGreyDib(image));
}

}  // namespace

// The message of ECI symbols as UTF-8: each stretch in the character set of the designator
// before it (ISO 8859-1 before the first); nothing when a number names no set converted or a
// stretch holds bytes of no character of its set.
TEST(CppContent, EciTextConvertsEachStretchInItsCharacterSet) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        Bytes message;
        std::vector<codeone::Eci> eci;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {{'G', 'r', 0xFC, 0xDF, 'e'},
         {{3, 0}},
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {{'G', 'r', 0xC3, 0xBC}, {{26, 0}}, "Gr\xC3\xBC"},
        {{0xC3, 0x28}, {{26, 0}}, std::nullopt},             // no UTF-8
        {{0xA1}, {{4, 0}}, "\xC4\x84"},                      // ISO 8859-2: A with ogonek
        {{0xB0}, {{7, 0}}, "\xD0\x90"},                      // ISO 8859-5: Cyrillic A
        {{0xA4}, {{17, 0}}, "\xE2\x82\xAC"},                 // ISO 8859-15: the euro sign
        {{0x80}, {{23, 0}}, "\xE2\x82\xAC"},                 // Windows-1252: the euro sign
        {{0x93, 0xFA}, {{20, 0}}, "\xE6\x97\xA5"},           // Shift JIS
        {{0x00, 0x41, 0x03, 0xA9}, {{25, 0}}, "A\xCE\xA9"},  // UTF-16BE
        {{0xD6, 0xD0}, {{29, 0}}, "\xE4\xB8\xAD"},           // GB 2312
        {{0xE9, 'A', 0xC3, 0xA9, 0xE9},
         {{26, 1}, {3, 4}},
         "\xC3\xA9"
         "A\xC3\xA9\xC3\xA9"},
        {{1, 2, 3}, {{899, 0}}, std::nullopt},  // binary: no character set
        {{'A'}, {{999999, 0}}, std::nullopt},
        {{'A', 'B'}, {{3, 3}}, std::nullopt},  // a designator past the message's end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codeone::eciText(c.message, c.eci), c.text)
            << "ECI " << c.eci.front().number << " at " << c.eci.front().position;
    }
}

namespace {

codeone::Symbol Part(int index, int count, std::string data) {
    codeone::Symbol symbol;
    symbol.sequence = codeone::Sequence{index, count};
    symbol.data.assign(data.begin(), data.end());
    symbol.message = symbol.data;
    return symbol;
}

}  // namespace

// Parts join the earliest sequence of their count that lacks their index, in the order of
// their indexes; symbols of no sequence stand alone; a sequence lacking parts says which and
// carries no data.
TEST(CppContent, MergeSequencesJoinsPartsAndNamesTheMissing) {
    const std::vector<codeone::Symbol> symbols = {
        Part(1, 2, "a1"), Part(0, 0, "alone"), Part(2, 3, "c2"),
        Part(2, 2, "a2"), Part(1, 3, "c1"),    Part(1, 2, "f1"),
    };
    const std::vector<codeone::Message> messages = codeone::mergeSequences(symbols);
    ASSERT_EQ(messages.size(), 4u);
    auto text = [](const codeone::Message& m) {
        return std::string(m.symbol.data.begin(), m.symbol.data.end());
    };
    EXPECT_EQ(messages[0].parts, (std::vector<std::size_t>{0, 3}));
    EXPECT_TRUE(messages[0].complete());
    EXPECT_EQ(text(messages[0]), "a1a2");
    EXPECT_EQ(messages[0].symbol.sequence, (codeone::Sequence{0, 2}));
    EXPECT_EQ(messages[1].parts, (std::vector<std::size_t>{1}));
    EXPECT_EQ(messages[1].count, 0);
    EXPECT_EQ(text(messages[1]), "alone");
    EXPECT_EQ(messages[2].parts, (std::vector<std::size_t>{4, 2}));
    EXPECT_EQ(messages[2].missing, (std::vector<int>{3}));
    EXPECT_TRUE(messages[2].symbol.data.empty());
    EXPECT_EQ(messages[3].parts, (std::vector<std::size_t>{5}));
    EXPECT_EQ(messages[3].missing, (std::vector<int>{2}));
}

// The designators of the parts keep their places in the joined message, whose text converts
// each stretch in its own character set.
TEST(CppContent, MergedPartsKeepTheirDesignators) {
    codeone::Symbol first = Part(1, 2, "");
    first.data = {'\\', '0', '0', '0', '0', '2', '6', 0xC3, 0xA9};
    first.message = {0xC3, 0xA9};
    first.eci = {{26, 0}};
    codeone::Symbol second = Part(2, 2, "");
    second.data = {'\\', '0', '0', '0', '0', '0', '3', 0xE9};
    second.message = {0xE9};
    second.eci = {{3, 0}};
    const std::vector<codeone::Message> messages = codeone::mergeSequences({second, first});
    ASSERT_EQ(messages.size(), 1u);
    const codeone::Symbol& joined = messages[0].symbol;
    EXPECT_EQ(joined.message, (std::vector<std::uint8_t>{0xC3, 0xA9, 0xE9}));
    EXPECT_EQ(joined.eci, (std::vector<codeone::Eci>{{26, 0}, {3, 2}}));
    EXPECT_EQ(joined.text(), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(joined.data.size(), first.data.size() + second.data.size());
}
