// TIFF pages in every layout libtiff writes: strips and tiles of many sizes, uncompressed and
// compressed, 1, 8 and 16-bit samples, grey, palette and RGB. Each file is written by libtiff
// from a known picture and must load as that picture, whatever its layout.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "test_files.h"

namespace {

using namespace testfiles;

// A known picture is turned into a TIFF by libtiff, loaded by the code under test and compared
// pixel by pixel with what went in. In the broad test, a form sets the layout, MakeTiff packs rows
// and cuts them into strips or tiles, Samples supplies the numbers and Expected gives the colours
// due back. Samples and Expected must agree: a change in how a form is sampled needs the matching
// change in what is expected. The two later tests write their files by hand, because one alters a
// directory entry afterwards and the other cuts a file of three pages short.
struct TiffForm {
    int bits = 8;  // per sample: 1, 8 or 16
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t tile = 0;  // tile side; 0: strips
    // Read only when tile is 0; forms with tiles carry a value here that has no effect.
    std::uint32_t rowsPerStrip = 16;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
};

std::string Shown(const TiffForm& form) {
    // Photometric, compression, predictor and planar print as their numeric tag values. Only the
    // layout in effect is named, tiles or strips, so the text is enough to rebuild a failing form.
    return std::to_string(form.bits) + " bits, photometric " + std::to_string(form.photometric) +
           ", compression " + std::to_string(form.compression) +
           (form.tile ? ", tiles of " + std::to_string(form.tile)
                      : ", strips of " + std::to_string(form.rowsPerStrip)) +
           ", predictor " + std::to_string(form.predictor) + ", planar " +
           std::to_string(form.planar);
}

// A 16-bit sample for the 8-bit level `v`: v * 257 off by a little, which rounds back to v.
std::uint16_t Wide(std::uint8_t v, std::uint32_t noise) {
    // The offset runs from -120 to 120, less than half of 257, so only rounding to the nearest
    // level brings v back. For v = 100 the sample lies between 25580 and 25820; 25580 / 257 rounds
    // to 100, while its high byte alone is 99. The clamp matters at the ends: v = 0 could go below
    // 0 and v = 255 above 65535.
    const int off = static_cast<int>(noise % 241) - 120;
    return static_cast<std::uint16_t>(std::clamp(v * 257 + off, 0, 65535));
}

// The samples of pixel `i` of the picture in the form's photometric interpretation.
std::vector<std::uint32_t> Samples(const Picture& picture, std::size_t i, const TiffForm& form) {
    const std::uint32_t index = picture.index[i];
    const Rgb c = picture.palette[index];
    // The product wraps at 32 bits, which spreads neighbouring pixels over different offsets. It
    // depends on the pixel number alone, so a failing file comes out the same on each run.
    const std::uint32_t noise = static_cast<std::uint32_t>(i) * 2654435761u >> 7;
    auto level = [&](std::uint8_t v) -> std::uint32_t {
        if (form.bits == 16) return Wide(v, noise);
        // Any red above 0 becomes 1, so a bilevel form can only give its picture back when the
        // reds are 0 or 255.
        if (form.bits == 1) return v ? 1 : 0;
        // Exact only for multiples of 17: 34 gives 2 and 255 gives 15, while 40 would also give 2
        // and lose its remainder.
        if (form.bits == 4) return v / 17u;
        return v;
    };
    switch (form.photometric) {
        case PHOTOMETRIC_PALETTE:
            // The index goes out as it is, without level, since the colours travel in the colour
            // map. It must be below 1 << bits to fit its sample.
            return {index};
        case PHOTOMETRIC_RGB:
            return {level(c.r), level(c.g), level(c.b)};
        case PHOTOMETRIC_MINISWHITE: {
            // The highest sample value, 1, 15, 255 or 65535 by depth. Subtracting from it turns
            // the scale round: at 8 bits a level of 40 is stored as 215.
            const std::uint32_t white = (1u << form.bits) - 1;
            return {white - level(c.r)};
        }
        default:
            // Grey forms keep the red channel alone; Expected copies red into green and blue for
            // the same reason.
            return {level(c.r)};
    }
}

// The picture as a TIFF of `form`, written by libtiff.
Bytes MakeTiff(const ScratchDir& dir, const Picture& picture, const TiffForm& form) {
    // The name is the same for each form, so each call overwrites the file before it; callers keep
    // the returned bytes, not the path.
    const std::string path = dir.Path("written.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // The comma records the failure and still returns a value: an ASSERT cannot be used here, as
    // it returns nothing from a function that must give Bytes.
    if (!tif) return ADD_FAILURE() << "libtiff cannot write " << path, Bytes{};
    const std::uint16_t samples = form.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    const bool separate = form.planar == PLANARCONFIG_SEPARATE;
    // TIFFSetField takes variable arguments and cannot convert them, so each value is cast to the
    // type libtiff reads for that tag.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(form.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, form.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, form.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, form.planar);
    // The predictor tag belongs to the LZW and Deflate codecs, so libtiff knows it only once the
    // compression has been set; this line must stay below that one.
    if (form.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, form.predictor);
    if (form.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> map[3];
        // libtiff reads 1 << bits entries from each of the three arrays, whatever the palette's
        // size. A palette of 200 colours at 8 bits is therefore filled up to 256 with default
        // colours. Multiplying by 257 stretches 0 to 255 exactly over 0 to 65535.
        for (std::size_t i = 0; i < (std::size_t{1} << form.bits); ++i) {
            const Rgb c = i < picture.palette.size() ? picture.palette[i] : Rgb{};
            map[0].push_back(static_cast<std::uint16_t>(c.r * 257));
            map[1].push_back(static_cast<std::uint16_t>(c.g * 257));
            map[2].push_back(static_cast<std::uint16_t>(c.b * 257));
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    if (form.tile) {
        // Setting the tile tags is what makes the image tiled; libtiff then takes its data through
        // TIFFWriteTile and not by scanline.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, form.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, form.tile);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, form.rowsPerStrip);
    }
    // Each plane's rows, packed as the file holds them.
    const int planes = separate ? samples : 1;
    const int perPixel = separate ? 1 : samples;
    // Bits rounded up to whole bytes: 150 pixels take 19 bytes at 1 bit, 75 at 4 bits and 900 as
    // 16-bit RGB in one plane.
    const std::size_t rowBytes = (std::size_t(picture.width) * perPixel * form.bits + 7) / 8;
    // Rows lie plane after plane, so row y of plane p is at p * height + y. They must start as
    // zeros, because 1-bit and 4-bit samples are ORed in.
    std::vector<Bytes> rows(std::size_t(planes) * picture.height, Bytes(rowBytes, 0));
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::vector<std::uint32_t> s =
                Samples(picture, std::size_t(y) * picture.width + x, form);
            for (int k = 0; k < samples; ++k) {
                Bytes& row = rows[std::size_t(separate ? k : 0) * picture.height + y];
                // The sample's place in its row, counted in samples. For pixel 2 and green it is 7
                // when the colours are interleaved and 2 when green has a plane of its own.
                const std::size_t at = std::size_t(x) * perPixel + (separate ? 0 : k);
                if (form.bits == 1) {
                    // The leftmost pixel is the highest bit: sample 10 sets 0x20 in byte 1.
                    if (s[k]) row[at / 8] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
                } else if (form.bits == 4) {
                    // Two samples share a byte, the even one in the high half: sample 3 goes into
                    // the low half of byte 1.
                    row[at / 2] |= static_cast<std::uint8_t>(s[k] << (at % 2 ? 0 : 4));
                } else if (form.bits == 8) {
                    row[at] = static_cast<std::uint8_t>(s[k]);
                } else {
                    const auto v = static_cast<std::uint16_t>(s[k]);
                    std::memcpy(row.data() + 2 * at, &v, 2);  // libtiff writes native order
                }
            }
        }
    }
    // Cleared by the first write that fails. No further data is written then, but the file is
    // still closed before the failure is reported.
    bool ok = true;
    if (!form.tile) {
        // Planes outside, rows inside: compressed strips can only be written from their first row
        // on, in order.
        for (int p = 0; p < planes && ok; ++p) {
            for (std::int32_t y = 0; y < picture.height && ok; ++y) {
                ok = TIFFWriteScanline(tif, rows[std::size_t(p) * picture.height + y].data(),
                                       static_cast<std::uint32_t>(y),
                                       static_cast<std::uint16_t>(p)) == 1;
            }
        }
    } else {
        // Bytes in one row of a tile: 2 for 16 pixels at 1 bit, 288 for 48 pixels of interleaved
        // 16-bit RGB.
        const std::size_t tileRow = (std::size_t(form.tile) * perPixel * form.bits + 7) / 8;
        Bytes tile(tileRow * form.tile);
        for (int p = 0; p < planes && ok; ++p) {
            for (std::uint32_t top = 0; top < std::uint32_t(picture.height); top += form.tile) {
                for (std::uint32_t left = 0; left < std::uint32_t(picture.width);
                     left += form.tile) {
                    // Tiles at the right and bottom edges are filled only in part; without this
                    // their padding would hold pixels of the tile before.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = 0;
                         y < form.tile && top + y < std::uint32_t(picture.height); ++y) {
                        const Bytes& row = rows[std::size_t(p) * picture.height + top + y];
                        // Exact even at 1 bit, as left is a multiple of the tile side and the
                        // sides in use are multiples of 16: left = 48 gives byte 6.
                        const std::size_t from = std::size_t(left) * perPixel * form.bits / 8;
                        // The last tile across stops at the row's end. With 150 grey pixels of 8
                        // bits and tiles of 64, the third starts at 128 and takes 22 bytes.
                        const std::size_t take = std::min(tileRow, row.size() - from);
                        std::memcpy(tile.data() + y * tileRow, row.data() + from, take);
                    }
                    // The test of ok comes first, so the loops run on after a failure without
                    // writing. TIFFWriteTile returns -1 on error, hence the comparison with 0.
                    ok = ok && TIFFWriteTile(tif, tile.data(), left, top, 0,
                                             static_cast<std::uint16_t>(p)) > 0;
                }
            }
        }
    }
    // Closing writes out what is still buffered and the directory, so it has to come before the
    // file is read back.
    TIFFClose(tif);
    EXPECT_TRUE(ok) << "libtiff could not write " << Shown(form);
    return ReadAll(path);
}

// The picture as the loader should give it: grey forms show the red channel.
std::vector<Rgb> Expected(const Picture& picture, const TiffForm& form) {
    std::vector<Rgb> colours = picture.Colours();
    if (form.photometric == PHOTOMETRIC_MINISBLACK || form.photometric == PHOTOMETRIC_MINISWHITE) {
        for (Rgb& c : colours)
            c.g = c.b = c.r;
    }
    return colours;
}

// Every layout of every form gives the picture: tiles of 16 to 256 pixels (the image's sides
// not multiples of them, and smaller than the largest), strips of 1, 16 and all rows.
TEST(TiffLoader, TilesAndStripsOfEveryFormGiveThePicture) {
    ScratchDir dir;
    // A width of 150 is not a multiple of 8 either, so the last byte of a bilevel row holds 6
    // pixels.
    const Picture grey = Greyed(MakePicture(150, 90, 200, 11));
    const Picture two = MakePicture(150, 90, 2, 5);
    const Picture colour = MakePicture(150, 90, 200, 3);
    // Sixteen levels that 4 bits hold exactly.
    Picture sixteen = MakePicture(150, 90, 16, 9);
    for (std::size_t i = 0; i < sixteen.palette.size(); ++i) {
        // Runs from 0 to 255 in steps of 17, which Samples divides away again. The same picture
        // serves as grey and as palette at 4 bits.
        const auto v = static_cast<std::uint8_t>(17 * i);
        sixteen.palette[i] = Rgb{v, v, v};
    }
    struct Kind {
        int bits;
        std::uint16_t photometric;
        const Picture* picture;
    };
    // Each picture's palette has to fit its depth: 2 colours at 1 bit, 16 at 4 bits, 200 at 8 bits
    // with a colour map.
    const Kind kinds[] = {
        {1, PHOTOMETRIC_MINISBLACK, &two},
        {1, PHOTOMETRIC_MINISWHITE, &two},
        {8, PHOTOMETRIC_MINISBLACK, &grey},
        {8, PHOTOMETRIC_MINISWHITE, &grey},
        {16, PHOTOMETRIC_MINISBLACK, &grey},
        {16, PHOTOMETRIC_MINISWHITE, &grey},
        {8, PHOTOMETRIC_PALETTE, &colour},
        {8, PHOTOMETRIC_RGB, &colour},
        {16, PHOTOMETRIC_RGB, &colour},
        // Through libtiff's RGBA interface.
        {4, PHOTOMETRIC_MINISBLACK, &sixteen},
        {4, PHOTOMETRIC_PALETTE, &sixteen},
    };
    const std::uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW,
                                          COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS};
    int files = 0;
    for (const Kind& kind : kinds) {
        for (std::uint16_t compression : compressions) {
            std::vector<TiffForm> forms;
            // libtiff writes only tile sides that are multiples of 16. With 48, the last tile
            // holds 6 of the 150 columns and 42 of the 90 rows.
            for (std::uint32_t tile : {16u, 32u, 48u, 64u, 128u, 256u}) {
                forms.push_back(TiffForm{kind.bits, kind.photometric, compression, tile});
            }
            // With 16 rows a strip, the sixth strip is short and holds 10 rows; with 90 the image
            // is a single strip.
            for (std::uint32_t rows : {1u, 16u, 90u}) {
                forms.push_back(TiffForm{kind.bits, kind.photometric, compression, 0, rows});
            }
            // Differences predicted from the pixel before, and separate planes of colour.
            if (kind.bits >= 8 && kind.photometric != PHOTOMETRIC_PALETTE &&
                (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)) {
                // Only samples of 8 and 16 bits come here, as libtiff's horizontal predictor does
                // not take 1 or 4 bits. In tiles the differences start afresh in each tile's row,
                // not in each row of the image.
                forms.push_back(TiffForm{kind.bits, kind.photometric, compression, 32, 16,
                                         PREDICTOR_HORIZONTAL});
                forms.push_back(TiffForm{kind.bits, kind.photometric, compression, 0, 16,
                                         PREDICTOR_HORIZONTAL});
            }
            if (kind.photometric == PHOTOMETRIC_RGB) {
                // Limited to RGB, since with one sample a pixel there is only one plane to write.
                forms.push_back(TiffForm{kind.bits, kind.photometric, compression, 64, 16,
                                         PREDICTOR_NONE, PLANARCONFIG_SEPARATE});
                forms.push_back(TiffForm{kind.bits, kind.photometric, compression, 0, 16,
                                         PREDICTOR_NONE, PLANARCONFIG_SEPARATE});
            }
            for (const TiffForm& form : forms) {
                SCOPED_TRACE(Shown(form));
                const Bytes file = MakeTiff(dir, *kind.picture, form);
                ++files;
                codeone::io::Image image;
                std::string error;
                if (!codeone::io::load(file, image, error)) {
                    // Recorded without ending the test, so the remaining forms still run; the
                    // trace above tells which form failed.
                    ADD_FAILURE() << error;
                    continue;
                }
                EXPECT_EQ(image.width, kind.picture->width);
                EXPECT_EQ(image.height, kind.picture->height);
                // 16-bit samples are expected reduced to 8, so grey loads as 8 bits a pixel and
                // RGB as 24. Grey of 4 bits comes as 8, but a palette of 4 bits as 24, its colours
                // already looked up.
                EXPECT_EQ(image.bitsPerPixel, kind.bits == 1                        ? 1
                                              : kind.photometric == PHOTOMETRIC_RGB ? 24
                                              : kind.photometric == PHOTOMETRIC_PALETTE
                                                  ? (kind.bits == 8 ? 8 : 24)
                                                  : 8);
                const std::vector<Rgb> picture = codeone::io::render_rgb(image);
                const std::vector<Rgb> expected = Expected(*kind.picture, form);
                // Must come before the loop, which uses one index for both vectors.
                if (picture.size() != expected.size()) {
                    ADD_FAILURE() << "picture of " << picture.size() << " pixels";
                    continue;
                }
                // Mismatches are counted and reported once, with the place of the first: pixel 305
                // of a picture 150 wide is x 5, y 2.
                std::size_t wrong = 0, first = 0;
                for (std::size_t i = 0; i < picture.size(); ++i) {
                    if (picture[i] == expected[i]) continue;
                    if (wrong++ == 0) first = i;
                }
                EXPECT_EQ(wrong, 0u)
                    << "first at x " << first % image.width << ", y " << first / image.width;
                // What loading foresees covers the image and its working copy.
                EXPECT_GE(codeone::io::memory_to_load(file).bytes, 2 * image.bits.size());
            }
        }
    }
    // Eleven kinds in four compressions with nine layouts give 396 files; predictors add 24 and
    // separate planes 16, 436 in all. The limit catches a loop that silently writes fewer.
    EXPECT_GT(files, 400);  // every form was written
}

}  // namespace

// Tiles of a width that is not a multiple of 8 pixels (libtiff writes none, and reads them
// with a warning): a bilevel tile's rows then start within a byte of the image's. Written as
// tiles of 16 across whose rows hold 12 pixels, the same bytes a row, then the tag changed.
TEST(TiffLoader, BilevelTilesOfTwelvePixelsAcrossGiveThePicture) {
    ScratchDir dir;
    // 24 pixels need two tiles across whether a tile is 16 or 12 wide, so the tile count and the
    // offsets in the file stay right after the width is changed.
    const Picture two = MakePicture(24, 20, 2, 17);
    const std::string path = dir.Path("twelve.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 24u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 20u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
    for (std::uint32_t top = 0; top < 20; top += 16) {
        for (std::uint32_t column = 0; column < 2; ++column) {
            // Two bytes a row for 16 rows. The last 4 bits of each row stay 0 and become padding
            // once the width reads 12.
            Bytes tile(2 * 16, 0);
            for (std::uint32_t y = 0; y < 16 && top + y < 20; ++y) {
                for (std::uint32_t x = 0; x < 12; ++x) {
                    // Picture columns advance by 12 a tile: the second tile begins with pixel 12,
                    // which belongs in the middle of byte 1 of the image's row.
                    if (two.index[(top + y) * 24 + 12 * column + x]) {
                        tile[2 * y + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                    }
                }
            }
            // libtiff finds the tile from a coordinate in the width it was told, 16. Passing 12
            // for the second column would write the first tile again.
            ASSERT_GT(TIFFWriteTile(tif, tile.data(), 16 * column, top, 0, 0), 0);
        }
    }
    TIFFClose(tif);
    Bytes file = ReadAll(path);
    ASSERT_EQ(file[0], 'I');  // little-endian, as this machine writes
    // Bytes 4 to 7 of the header hold the directory's offset. The copy reads it correctly because
    // the check above has shown the file to be in little-endian order.
    std::uint32_t ifd = 0;
    std::memcpy(&ifd, file.data() + 4, 4);
    std::uint16_t entries = 0;
    std::memcpy(&entries, file.data() + ifd, 2);
    bool patched = false;
    for (std::uint16_t i = 0; i < entries; ++i) {
        // A directory is a 2-byte count followed by entries of 12 bytes: tag, type, count, and the
        // value at byte 8.
        const std::size_t at = ifd + 2 + 12 * std::size_t(i);
        if (file[at] == (TIFFTAG_TILEWIDTH & 0xFF) && file[at + 1] == (TIFFTAG_TILEWIDTH >> 8)) {
            // The value is 2 bytes wide as a SHORT and otherwise 4, as a LONG, so the entry's own
            // type decides how many are replaced.
            PutLe(file, at + 8, 12, file[at + 2] == TIFF_SHORT ? 2 : 4);
            patched = true;
        }
    }
    // Without the change the file would load as plain tiles of 16 and the test would not reach the
    // case it is for.
    ASSERT_TRUE(patched);
    codeone::io::Image image;
    std::string error;
    ASSERT_TRUE(codeone::io::load(file, image, error)) << error;
    EXPECT_EQ(image.bitsPerPixel, 1);
    EXPECT_EQ(codeone::io::render_rgb(image), two.Colours());
}

namespace {

// Every cut of a three-page G4 file that keeps its second page's directory: the first two pages
// load as in the whole file, and the third is counted, loaded whole or failing with a reason;
// the reader reports the page that failed and exits with 2. No page is lost unsaid.
TEST(TiffLoader, EveryCutAfterTheSecondPageReportsTheThird) {
    ScratchDir dir;
    const std::string path = dir.Path("three.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    std::vector<Picture> pictures;
    for (std::uint32_t page = 0; page < 3; ++page) {
        // Widths of 64, 72 and 80 and different seeds make the pages unlike each other, so a page
        // given in place of another is noticed.
        const Picture picture = MakePicture(64 + 8 * page, 40, 2, 3 + page);
        pictures.push_back(picture);
        // All tags are set anew for each page, as TIFFWriteDirectory finishes one directory and
        // begins an empty one.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // One strip holds the whole page. Group 4 codes each row against the row above, so the
        // rows must be written in order.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(picture.height));
        for (std::int32_t y = 0; y < picture.height; ++y) {
            Bytes row((picture.width + 7) / 8, 0);
            for (std::int32_t x = 0; x < picture.width; ++x) {
                if (picture.index[std::size_t(y) * picture.width + x]) {
                    row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0), 1);
        }
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
    const Bytes whole = ReadAll(path);
    // Where the second page's directory ends: its entries and its link.
    ASSERT_EQ(whole[0], 'I');
    auto le = [&whole](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint32_t{whole[at + i]} << (8 * i);
        return value;
    };
    // The header points to the first directory, and the 4 bytes after a directory's last entry
    // point to the next one.
    const std::uint32_t first = le(4, 4);
    const std::uint32_t second = le(first + 2 + 12 * le(first, 2), 4);
    // The count, the entries and the link: a directory of 10 entries takes 2 + 120 + 4 = 126
    // bytes. Keeping the link is what lets a shortened file still tell of a third page, even when
    // that page's directory is gone.
    const std::size_t keep = second + 2 + 12 * std::size_t(le(second, 2)) + 4;
    for (std::size_t length = keep; length < whole.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(whole.size()));
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        std::vector<std::string> errors;
        std::string error;
        // The call has to succeed even if a page fails: the failure reaches the callback as a null
        // image with a reason, not as the result of load_pages.
        ASSERT_TRUE(codeone::io::load_pages(
            file, {},
            [&](std::int32_t page, std::int32_t pages, const codeone::io::Image* image,
                const std::string& reason) {
                EXPECT_EQ(pages, 3);
                // One entry a page, in the order of the calls; an empty string stands for a page
                // that loaded.
                errors.push_back(image ? "" : reason);
                if (image) {
                    // Pages are numbered from 1, the vector from 0. A third page that loads must
                    // be complete; a partly decoded one fails here.
                    EXPECT_EQ(codeone::io::render_rgb(*image), pictures[page - 1].Colours());
                } else {
                    EXPECT_FALSE(reason.empty());
                }
                return true;
            },
            error))
            << error;
        // Fatal, because the lines below index all three entries.
        ASSERT_EQ(errors.size(), 3u);
        EXPECT_EQ(errors[0], "");
        EXPECT_EQ(errors[1], "");
        // The reader itself is run only for the shortest cut and for the one that lacks a single
        // byte; the cuts between are checked through the library alone.
        if (length == keep || length == whole.size() - 1) {
            const std::string cut = dir.Write("cut.tif", file);
            RunResult run = RunReader(dir, {"--fast", cut});
            // With every page loaded and no symbol found the exit code is 1; a page that failed
            // raises it to 2.
            EXPECT_EQ(run.exit, errors[2].empty() ? 1 : 2) << run.err;
            // A failed page has no line in the output; it appears only in the error stream, with
            // the same reason the callback was given.
            std::string out = cut + "[1]: no symbol\n" + cut + "[2]: no symbol\n";
            if (errors[2].empty()) out += cut + "[3]: no symbol\n";
            EXPECT_EQ(run.out, out);
            EXPECT_EQ(run.err,
                      errors[2].empty() ? "" : "codeone-read: " + cut + "[3]: " + errors[2] + "\n");
        }
    }
}

}  // namespace
