// The black-box suite: every image of tests/data/images read through the DIB reader and
// checked against the expected-result file beside it, and corpus matrices rendered in memory
// in every raw form. The reading tests are disabled until symbol location is in place; run
// them with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "api/frame.h"
#include "blackbox/expected.h"
#include "blackbox/images.h"
#include "symbol/module_matrix.h"
#include "symbol/version_table.h"
#include "test_support.h"

namespace {

using namespace blackbox;
using blackbox::ModuleMatrix;

const std::filesystem::path kImages = std::filesystem::path(CODEONE_TEST_DATA_DIR) / "images";

std::vector<std::filesystem::path> Fixtures(const std::string& extension) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kImages)) {
        if (entry.path().extension() == extension) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Fixture {
    BmpFile bmp;
    ExpectedImage expected;
};

void LoadFixture(const std::filesystem::path& file, Fixture* fixture) {
    std::string error;
    ASSERT_TRUE(LoadBmp(file.string(), &fixture->bmp, &error)) << file << ": " << error;
    std::filesystem::path results = file;
    results.replace_extension(".txt");
    ASSERT_TRUE(LoadExpected(results.string(), &fixture->expected, &error))
        << results << ": " << error;
}

// The fixture set itself: every image has its expected results, each symbol's codewords are
// as many as its version holds and its matrix is beside it, and the DIB reader accepts the
// image (nothing read yet is fine; a refused header is not).
TEST(BlackBoxFixtures, EveryImageHasExpectedResultsAndIsAccepted) {
    std::vector<std::filesystem::path> files = Fixtures(".bmp");
    ASSERT_GE(files.size(), 40u);
    for (const auto& file : files) {
        Fixture f;
        ASSERT_NO_FATAL_FAILURE(LoadFixture(file, &f));
        ASSERT_FALSE(f.expected.symbols.empty()) << file;
        for (const ExpectedSymbol& s : f.expected.symbols) {
            const VersionInfo& v = VersionTable[s.versionIndex];
            EXPECT_EQ(static_cast<int32_t>(s.codewords.size()), v.eccCodewords + v.dataCodewords)
                << file;
            ModuleMatrix matrix;
            std::string error;
            ASSERT_TRUE(
                LoadPlainPbm((kImages / "matrices" / (s.name + ".pbm")).string(), &matrix, &error))
                << file << ": " << error;
            EXPECT_EQ(matrix.columns, v.moduleColumns) << file;
            EXPECT_EQ(matrix.rows, v.moduleRows) << file;
        }
        testsupport::HostBalance balance;
        CodeOneReadOptions options = testsupport::SearchOptions();
        int32_t status = ReadBmp(f.bmp, &options);
        EXPECT_TRUE(status == CODEONE_STATUS_OK || status == CODEONE_STATUS_NOT_FOUND)
            << file << ": status " << status;
        testsupport::ReleaseResults(options);
    }
}

// A read box lies within one module of the truth box, compared in the units of the read.
void ExpectBoxNear(const int32_t read[4], const int32_t truth[4], int32_t tolerance,
                   const std::string& what) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(read[i] - truth[i]), tolerance)
            << what << ": box field " << i << " read " << read[i] << " truth " << truth[i];
    }
}

// Converts a pixel box as the result list does for hundredths of an inch (units 1) and
// millimetres (units 2).
void ConvertBox(const int32_t pixels[4], int32_t units, int32_t dpiX, int32_t dpiY,
                int32_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        int32_t dpi = i % 2 == 0 ? dpiX : dpiY;
        out[i] = units == 1 ? CodeOneHostMulDiv(pixels[i], 100, dpi)
                            : CodeOneHostMulDiv(pixels[i], 254, 10 * dpi);
    }
}

// Every symbol of every fixture image is sampled into the encoder's module matrix, the whole
// of it (data, gaps and centre pattern), and the version's layout takes from that matrix the
// symbol's codewords.
TEST(BlackBox, SampledMatricesAreTheEncodersMatrices) {
    int32_t compared = 0;
    for (const auto& file : Fixtures(".bmp")) {
        Fixture f;
        ASSERT_NO_FATAL_FAILURE(LoadFixture(file, &f));
        for (size_t k = 1; k <= f.expected.symbols.size(); ++k) {
            CodeOneReadOptions options = testsupport::SearchOptions();
            options.maxSymbols = static_cast<int32_t>(k);
            ASSERT_EQ(ReadBmp(f.bmp, &options), CODEONE_STATUS_OK) << file;
            std::vector<ReadSymbol> read = CollectResults(options);
            testsupport::ReleaseResults(options);
            ASSERT_EQ(read.size(), k) << file;
            // With k symbols asked for, the k-th read is the last one sampled.
            auto it =
                std::find_if(f.expected.symbols.begin(), f.expected.symbols.end(),
                             [&](const ExpectedSymbol& e) { return e.data == read[k - 1].data; });
            ASSERT_NE(it, f.expected.symbols.end()) << file;
            ModuleMatrix truth;
            std::string error;
            ASSERT_TRUE(
                LoadPlainPbm((kImages / "matrices" / (it->name + ".pbm")).string(), &truth, &error))
                << error;
            const ::ModuleMatrix& sampled = ThreadReaderState().read.moduleMatrix;
            ASSERT_EQ(sampled.columns, truth.columns) << file;
            ASSERT_EQ(sampled.rows, truth.rows) << file;
            std::string differences;
            for (int32_t r = 0; r < truth.rows; ++r)
                for (int32_t c = 0; c < truth.columns; ++c)
                    if (sampled.At(c, r) != truth.At(c, r))
                        differences += " (" + std::to_string(c) + "," + std::to_string(r) + ")";
            EXPECT_EQ(differences, "") << file << " " << it->name;

            ::ModuleMatrix encoded{};
            encoded.columns = truth.columns;
            encoded.rows = truth.rows;
            std::copy(truth.modules.begin(), truth.modules.end(), encoded.modules);
            uint8_t codewords[kCodewordBufferSize];
            MatrixCodewords(encoded, it->versionIndex, codewords);
            EXPECT_EQ(std::vector<uint8_t>(codewords, codewords + it->codewords.size()),
                      it->codewords)
                << it->name;
            ++compared;
        }
    }
    EXPECT_GE(compared, 50);
}

TEST(BlackBox, EveryFixtureReads) {
    for (const auto& file : Fixtures(".bmp")) {
        Fixture f;
        ASSERT_NO_FATAL_FAILURE(LoadFixture(file, &f));
        testsupport::HostBalance balance;
        CodeOneReadOptions options = testsupport::SearchOptions();
        options.maxSymbols = 100;
        int32_t status = ReadBmp(f.bmp, &options);
        EXPECT_EQ(status, CODEONE_STATUS_OK) << file;
        std::vector<ReadSymbol> read = CollectResults(options);
        testsupport::ReleaseResults(options);
        EXPECT_EQ(CompareSymbols(f.expected.symbols, read), "") << file;

        // Boxes of upright single-symbol images, in pixels and in both other units.
        if (!f.expected.HasTag("upright") || f.expected.symbols.size() != 1 || read.size() != 1 ||
            !f.expected.symbols[0].hasBox) {
            continue;
        }
        const int32_t* truth = f.expected.symbols[0].box;
        int32_t module = static_cast<int32_t>(std::ceil(f.expected.ModuleSize()));
        ExpectBoxNear(read[0].box, truth, module, file.string() + " pixels");
        int32_t dpiX = f.bmp.xResolution > 0 ? f.bmp.xResolution : 300;
        int32_t dpiY = f.bmp.yResolution > 0 ? f.bmp.yResolution : dpiX;
        for (int32_t units : {1, 2}) {
            CodeOneReadOptions converted = testsupport::SearchOptions();
            converted.unitsMode = units;
            ReadBmp(f.bmp, &converted);
            std::vector<ReadSymbol> again = CollectResults(converted);
            testsupport::ReleaseResults(converted);
            ASSERT_EQ(again.size(), 1u) << file << " units " << units;
            int32_t truthUnits[4];
            ConvertBox(truth, units, dpiX, dpiY, truthUnits);
            const int32_t moduleBox[4] = {module, module, module, module};
            int32_t moduleUnits[4];
            ConvertBox(moduleBox, units, dpiX, dpiY, moduleUnits);
            ExpectBoxNear(again[0].box, truthUnits, std::max(moduleUnits[0], moduleUnits[1]) + 1,
                          file.string() + " units " + std::to_string(units));
        }
    }
}

// Every matrix of the fixture set rendered in each raw form, rotation and an odd offset, at the
// module size of the parameter.
// Every symbol of the fixtures with its module matrix.
struct MatrixFixture {
    ExpectedSymbol symbol;
    ModuleMatrix matrix;
};

void LoadMatrixFixtures(std::vector<MatrixFixture>* fixtures) {
    for (const auto& file : Fixtures(".txt")) {
        ExpectedImage expected;
        std::string error;
        ASSERT_TRUE(LoadExpected(file.string(), &expected, &error)) << error;
        for (const ExpectedSymbol& s : expected.symbols) {
            MatrixFixture f{s, {}};
            ASSERT_TRUE(LoadPlainPbm((kImages / "matrices" / (s.name + ".pbm")).string(), &f.matrix,
                                     &error))
                << error;
            fixtures->push_back(f);
        }
    }
}

// Reads a rendered image with the search options of the suite and `passes`.
std::vector<ReadSymbol> ReadRendered(RenderedImage& image, int32_t* status, uint32_t passes = 0) {
    CodeOneImage description = image.Describe();
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.passes = passes;
    *status = TeqCodeOneRead(&description, &options);
    std::vector<ReadSymbol> read = CollectResults(options);
    testsupport::ReleaseResults(options);
    return read;
}

class RenderedMatrices : public testing::TestWithParam<int32_t> {};

TEST_P(RenderedMatrices, Read) {
    struct Form {
        int16_t bitsPerPixel;
        uint8_t bitOrder, zeroIsDark;
    };
    const Form forms[] = {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1},
                          {4, 0, 0}, {4, 1, 0}, {8, 0, 0}, {24, 0, 0}};
    std::vector<MatrixFixture> fixtures;
    ASSERT_NO_FATAL_FAILURE(LoadMatrixFixtures(&fixtures));
    for (const MatrixFixture& fixture : fixtures) {
        const ExpectedSymbol& s = fixture.symbol;
        const ModuleMatrix& matrix = fixture.matrix;
        for (const Form& form : forms) {
            for (int32_t rotation : {0, 90, 180, 270}) {
                RenderOptions render;
                render.moduleSize = GetParam();
                render.bitsPerPixel = form.bitsPerPixel;
                render.bitOrder = form.bitOrder;
                render.zeroIsDark = form.zeroIsDark;
                render.rotation = rotation;
                render.offsetX = 7;
                render.offsetY = 5;
                RenderedImage image = RenderMatrix(matrix, render);
                int32_t status = 0;
                std::vector<ReadSymbol> read = ReadRendered(image, &status);
                EXPECT_EQ(status, CODEONE_STATUS_OK);
                EXPECT_EQ(CompareSymbols({s}, read), "")
                    << s.name << " module " << GetParam() << ", " << form.bitsPerPixel
                    << " bits, order " << int{form.bitOrder} << ", zeroIsDark "
                    << int{form.zeroIsDark} << ", rotation " << rotation;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlackBox, RenderedMatrices, testing::Values(3, 4, 5, 6),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return "Module" + std::to_string(info.param);
                         });

// Symbols drawn at fractional module sizes, where module runs alternate between two pixel
// widths; with dark gain (how PostScript fills the modules) every dark run is also up to a
// pixel wider and every light run narrower, as in the files the bwipp encoder draws. Dark gain
// at 3.3 pixels a module is covered by the encoder's own files among the fixtures.
struct FractionalForm {
    double pitch;
    bool darkGain;
};

void PrintTo(const FractionalForm& form, std::ostream* out) {
    *out << form.pitch << (form.darkGain ? " with dark gain" : "");
}

class FractionalRenderings : public testing::TestWithParam<FractionalForm> {};

TEST_P(FractionalRenderings, Read) {
    const FractionalForm form = GetParam();
    std::vector<MatrixFixture> fixtures;
    ASSERT_NO_FATAL_FAILURE(LoadMatrixFixtures(&fixtures));
    for (const MatrixFixture& fixture : fixtures) {
        const ExpectedSymbol& s = fixture.symbol;
        const ModuleMatrix& matrix = fixture.matrix;
        for (int32_t rotation : {0, 90, 180, 270}) {
            for (double phase : {0.0, 0.5}) {
                RenderOptions render;
                render.modulePitch = form.pitch;
                render.darkGain = form.darkGain;
                render.phase = phase;
                render.rotation = rotation;
                render.offsetX = 3;
                render.offsetY = 6;
                RenderedImage image = RenderMatrix(matrix, render);
                int32_t status = 0;
                std::vector<ReadSymbol> read = ReadRendered(image, &status);
                EXPECT_EQ(status, CODEONE_STATUS_OK);
                EXPECT_EQ(CompareSymbols({s}, read), "")
                    << s.name << " pitch " << form.pitch << (form.darkGain ? " gain" : "")
                    << ", phase " << phase << ", rotation " << rotation;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlackBox, FractionalRenderings,
                         testing::Values(FractionalForm{3.3, false}, FractionalForm{4.5, false},
                                         FractionalForm{4.5, true}, FractionalForm{5.7, true}),
                         [](const testing::TestParamInfo<FractionalForm>& info) {
                             std::string name =
                                 "Pitch" + std::to_string(static_cast<int>(info.param.pitch * 10));
                             return info.param.darkGain ? name + "DarkGain" : name;
                         });

// Dark gain at 2.6 pixels a module, as the bwipp encoder's renderer draws at its default module
// size on a 93.6 dpi page: a light module between dark ones keeps only 1 or 2 of its pixels, so
// every edge found lies up to a pixel toward the light side and a grid fitted on them samples
// modules beside the reference columns off their middles. The grid's fit measures the growth
// on the gaps of the centre pattern and fits again on the edges moved back: the larger versions
// of both encoders read with every pass, at any quarter turn and two sub-pixel phases.
TEST(DarkGainRenderings, SmallModulesReadWithEveryPass) {
    std::vector<MatrixFixture> fixtures;
    ASSERT_NO_FATAL_FAILURE(LoadMatrixFixtures(&fixtures));
    int32_t tried = 0;
    for (const MatrixFixture& fixture : fixtures) {
        const ExpectedSymbol& s = fixture.symbol;
        if (s.versionIndex < 7) continue;  // versions E to H
        for (int32_t rotation : {0, 90, 180, 270}) {
            for (double phase : {0.2, 0.4}) {
                RenderOptions render;
                render.modulePitch = 2.6;
                render.darkGain = true;
                render.phase = phase;
                render.rotation = rotation;
                render.offsetX = 3;
                render.offsetY = 6;
                render.bitsPerPixel = 8;
                RenderedImage image = RenderMatrix(fixture.matrix, render);
                int32_t status = 0;
                std::vector<ReadSymbol> read = ReadRendered(image, &status, CODEONE_PASS_ALL);
                EXPECT_EQ(status, CODEONE_STATUS_OK);
                EXPECT_EQ(CompareSymbols({s}, read), "")
                    << s.name << ", phase " << phase << ", rotation " << rotation;
                ++tried;
            }
        }
    }
    EXPECT_GE(tried, 80);
}

}  // namespace
