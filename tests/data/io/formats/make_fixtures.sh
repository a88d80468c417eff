#!/usr/bin/env bash
# Makes the format fixtures from the test symbols with Debian's tools (ImageMagick, libtiff's
# tools, libjpeg-turbo's cjpeg and jpegtran, libwebp's cwebp and img2webp). Run from this
# directory; the files are committed, so the tests need none of these tools.
set -euo pipefail
images=../../images
a=$images/s001_A_text_bmp1_m4.bmp      # CodeOne-A, data YL;b
b=$images/z01_B_structapp_bmp1w_m4.bmp # CodeOne-B
c=$images/s005_A_lower_bmp8_m4.bmp     # CodeOne-A, data ixdcu
im=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# TIFF: a two-page G4 fax file at 200 dpi, a G3 page, an 8-bit grey LZW page in tiles, a
# 16-bit grey page, a palette page, an RGB page in deflate strips at 300 dpi and a 4-bit one.
$im "$a" -monochrome -density 200 -units PixelsPerInch "$tmp/a1.tif"
$im "$b" -monochrome -density 200 -units PixelsPerInch "$tmp/b1.tif"
tiffcp -c g4 "$tmp/a1.tif" "$tmp/b1.tif" two_pages_g4.tif
tiffcp -c g3 "$tmp/a1.tif" page_g3.tif
# A fax page of standard resolution (204 x 98 dpi): half as many rows, modules twice as wide as
# they are tall.
$im "$a" -resize 100x48% -threshold 50% -type bilevel -density 204x98 -units PixelsPerInch \
    "$tmp/fax.tif"
tiffcp -c g3 "$tmp/fax.tif" fax_standard.tif
$im "$c" -colorspace Gray -depth 8 -compress LZW -define tiff:tile-geometry=32x32 grey_tiles.tif
$im "$c" -colorspace Gray -depth 16 grey16.tif
$im "$b" -type Palette -colors 3 -depth 8 palette.tif
$im "$a" -type TrueColor -depth 8 -compress Zip -density 300 -units PixelsPerInch -define tiff:rows-per-strip=16 rgb_deflate.tif

# BMP as ImageMagick writes pixels with alpha (32 bits in colour masks, a 124-byte header) and
# 16-bit 5-6-5 pixels.
$im "$c" -type TrueColorAlpha -channel A -fx 0.85 +channel argb32.bmp
$im "$a" -type TrueColor -define bmp:subtype=RGB565 rgb565.bmp

# JPEG: grey, grey arithmetic-coded, grey progressive with a JFIF density, and CMYK (Adobe,
# inverted).
$im "$a" -colorspace Gray "$tmp/a.pgm"
cjpeg -grayscale -quality 92 "$tmp/a.pgm" > grey.jpg
jpegtran -arithmetic grey.jpg > arith.jpg
$im "$c" -type TrueColor "$tmp/c.ppm"
cjpeg -quality 92 -progressive "$tmp/c.ppm" > "$tmp/c.jpg"
$im "$tmp/c.jpg" -quality 92 -density 150 -units PixelsPerInch grey_150dpi.jpg
$im "$b" -colorspace CMYK -quality 92 cmyk.jpg

# GIF: two frames; WebP: lossless, lossy and two frames; PDF: two pages (the G4 file's, through tiff2pdf:
# ImageMagick's policy does not let it write PDF).
$im "$a" "$b" -background white -gravity northwest -extent 120x120 -type Palette two_frames.gif
$im "$c" "$tmp/c.png"
cwebp -quiet -lossless "$tmp/c.png" -o lossless.webp
$im "$a" "$tmp/a.png"
cwebp -quiet -q 90 "$tmp/a.png" -o lossy.webp
# An animated WebP of the two frames, the second laid on the first as img2webp finds best.
$im "$a" -background white -gravity northwest -extent 120x120 "$tmp/a120.png"
$im "$b" -background white -gravity northwest -extent 120x120 "$tmp/b120.png"
img2webp -lossless "$tmp/a120.png" "$tmp/b120.png" -o two_frames.webp
tiff2pdf -o two_pages.pdf two_pages_g4.tif
