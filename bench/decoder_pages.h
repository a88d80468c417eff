// Image files of a page made in memory (a TIFF G4 page with libtiff, a JPEG page with
// libjpeg), for timing the loaders of codeone_io beside the reads of what they load. Built only
// with codeone_io (CODEONE_BENCH_HAVE_IO).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_pages.h"

namespace benchfiles {

// The canvas as a 1-bit TIFF, black 1, one strip, CCITT group 4; empty on failure.
std::vector<uint8_t> TiffG4Of(const benchpages::Canvas& canvas, int32_t dpi);

// The canvas as a baseline grey JPEG of the given quality; empty on failure.
std::vector<uint8_t> JpegOf(const benchpages::Canvas& canvas, int32_t dpi, int32_t quality);

// Loads the file with codeone::io; false with the reason in *error when it cannot.
bool Decode(const std::vector<uint8_t>& file, std::string* error);

// Loads the file and reads every symbol of the image (plain scan, as the C interface reads),
// into *read when given; returns the read's status, or -1 when the file does not load.
int32_t DecodeAndRead(const std::vector<uint8_t>& file, std::vector<benchpages::Expected>* read);

}  // namespace benchfiles
