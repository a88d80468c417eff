/*
 * Encodes a canvas as a TIFF or JPEG file held in memory, and loads such files back with or
 * without reading their symbols. The TIFF encoder gives libtiff callbacks over a growing byte
 * vector, while the JPEG encoder lets libjpeg allocate the output and copies it out. Decode covers
 * the loading alone and DecodeAndRead adds the read, so the two can be timed against each other.
 * Without CODEONE_BENCH_HAVE_IO nothing but the header is compiled.
 */
#include "decoder_pages.h"

#ifdef CODEONE_BENCH_HAVE_IO

#include <codeone/io.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <tiffio.h>

namespace benchfiles {

namespace {

// A file growing in memory, as libtiff writes and seeks it.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    // The position of the next read or write; a seek may leave it beyond the end of `bytes`.
    uint64_t at = 0;
};

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    // Reports the end of the file, and also keeps the unsigned subtraction below from wrapping
    // when the position lies past the end.
    if (file->at >= file->bytes.size()) return 0;
    const uint64_t n =
        std::min<uint64_t>(static_cast<uint64_t>(size), file->bytes.size() - file->at);
    std::memcpy(data, file->bytes.data() + file->at, n);
    file->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const uint64_t end = file->at + static_cast<uint64_t>(size);
    // Grows only when the write passes the end, so libtiff can go back and patch earlier bytes. A
    // gap left by a seek is filled with zeros.
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->at, data, static_cast<size_t>(size));
    file->at = end;
    return size;
}

// An offset counted from the start needs no change. The file does not grow here, only at the next
// write.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (whence == SEEK_CUR) offset += file->at;
    if (whence == SEEK_END) offset += file->bytes.size();
    file->at = offset;
    return offset;
}

// The MemoryFile belongs to the caller, which still needs its bytes after the close.
int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

// 0 tells libtiff that the file cannot be mapped, so it uses ReadProc.
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace

std::vector<uint8_t> TiffG4Of(const benchpages::Canvas& canvas, int32_t dpi) {
    MemoryFile file;
    TIFF* tif = TIFFClientOpen("page.tif", "w", &file, ReadProc, WriteProc, SeekProc, CloseProc,
                               SizeProc, MapProc, UnmapProc);
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(canvas.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(canvas.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Zero is white in this scheme, which matches rows where a set bit is dark.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(canvas.height));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // TIFF rows end on a whole byte, not on a 32-bit word: 10 pixels take 2 bytes.
    std::vector<uint8_t> row(static_cast<size_t>(canvas.width + 7) / 8);
    bool ok = true;
    for (int32_t y = 0; y < canvas.height && ok; ++y) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* grey = canvas.grey.data() + static_cast<size_t>(y) * canvas.width;
        for (int32_t x = 0; x < canvas.width; ++x)
            if (grey[x] < 128) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    // Closing writes out what is still buffered, including the directory, so the bytes are
    // complete only after it. It runs after a failed row too, to release the handle.
    TIFFClose(tif);
    return ok ? file.bytes : std::vector<uint8_t>{};
}

std::vector<uint8_t> JpegOf(const benchpages::Canvas& canvas, int32_t dpi, int32_t quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer with size 0 makes libjpeg allocate the output itself; destroying the
    // compressor does not release it, hence the free at the end.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(canvas.width);
    info.image_height = static_cast<JDIMENSION>(canvas.height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set before. They also reset the
    // density, so that is set after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.density_unit = 1;  // dots per inch
    info.X_density = static_cast<UINT16>(dpi);
    info.Y_density = static_cast<UINT16>(dpi);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The cast only satisfies the interface, as the encoder does not write to its input rows.
        // Each call advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(canvas.grey.data() +
                                            static_cast<size_t>(info.next_scanline) * canvas.width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// The image is dropped on return, so only the loading is measured; `error` must not be null.
bool Decode(const std::vector<uint8_t>& file, std::string* error) {
    codeone::io::Image image;
    return codeone::io::load(std::span<const uint8_t>(file), image, *error);
}

int32_t DecodeAndRead(const std::vector<uint8_t>& file, std::vector<benchpages::Expected>* read) {
    codeone::io::Image image;
    std::string error;
    if (!codeone::io::load(std::span<const uint8_t>(file), image, error)) return -1;
    codeone::Options options;
    options.maxSymbols = 100;
    options.passes = codeone::pass::none;
    const codeone::Result result = codeone::read(image, options);
    if (read) {
        // Old entries go first, so one vector can serve repeated calls; a file that fails to load
        // leaves it untouched. Sorting gives the order of Page::expected, so the two compare
        // directly.
        read->clear();
        for (const codeone::Symbol& s : result.symbols)
            read->push_back({s.versionIndex, s.data});
        std::sort(read->begin(), read->end());
    }
    return result.status;
}

}  // namespace benchfiles

#endif  // CODEONE_BENCH_HAVE_IO
