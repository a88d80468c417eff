// JPEG files through libjpeg (libjpeg-turbo): grey images are handed on as 8-bit DIBs, colour
// ones (YCbCr, RGB, CMYK and YCCK) as raw 24-bit images. The resolution comes from the JFIF
// header, else from the EXIF block. libjpeg reports errors by longjmp; the objects that live
// across the jump are kept in a context owned by the caller.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

#include <csetjmp>
#include <cstring>

#include "loaders.h"

namespace codeone::io {

namespace detail {

namespace {

struct JpegContext {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump;
    std::string error;
    bool created = false;
    bool truncated = false;
};

void OnError(j_common_ptr common) {
    auto* context = reinterpret_cast<JpegContext*>(common);  // info is the first member
    char message[JMSG_LENGTH_MAX];
    (*common->err->format_message)(common, message);
    if (context->error.empty()) context->error = std::string("bad JPEG: ") + message;
    std::longjmp(context->jump, 1);
}

void OnMessage(j_common_ptr common, int level) {
    // A warning that the data ended early, at the end of the file or at a marker within it:
    // the rest of the image would be made up.
    auto* context = reinterpret_cast<JpegContext*>(common);
    const int code = common->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) context->truncated = true;
}

// True when the Huffman-coded scan's data has ended (at a marker other than a restart) while
// rows that cannot have been decoded yet remain: every block takes at least two bits, so valid
// data lasts until the decoder is at most a few rows of blocks ahead of the rows handed out.
// Only a file of one scan is decoded as its rows are asked for. Arithmetic-coded data is not
// judged so: its encoder leaves out the zero bytes at the end of the data, which the decoder
// supplies, and a run of blocks the decoder foresees well (white rows) takes no byte at all,
// so that valid data often ends long before the rows; a file cut short is still refused, as
// the decoder meets the end of the file instead of a marker.
bool EndedEarly(const jpeg_decompress_struct& info) {
    if (info.arith_code) return false;
    const int marker = info.unread_marker;
    if (marker == 0 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7)) return false;
    if (jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info))) return false;
    const JDIMENSION ahead = 4 * DCTSIZE * static_cast<JDIMENSION>(info.max_v_samp_factor);
    return info.output_height - info.output_scanline > ahead;
}

std::uint32_t Load(const std::uint8_t* at, bool bigEndian, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t{at[bigEndian ? i : bytes - 1 - i]} << (8 * (bytes - 1 - i));
    return value;
}

// The resolution in an EXIF block's first directory: XResolution, YResolution and their unit.
void ExifResolution(const std::uint8_t* data, std::size_t size, std::int32_t& xDpi,
                    std::int32_t& yDpi) {
    if (size < 6 + 8 || std::memcmp(data, "Exif\0\0", 6) != 0) return;
    const std::uint8_t* tiff = data + 6;
    const std::size_t length = size - 6;
    const bool big = tiff[0] == 'M';
    if (!(tiff[0] == 'I' && tiff[1] == 'I') && !(tiff[0] == 'M' && tiff[1] == 'M')) return;
    const std::uint32_t ifd = Load(tiff + 4, big, 4);
    if (ifd > length || length - ifd < 2) return;
    const std::uint32_t entries = Load(tiff + ifd, big, 2);
    double x = 0, y = 0;
    std::uint32_t unit = 2;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + std::size_t{i} * 12;
        if (at + 12 > length) return;
        const std::uint32_t tag = Load(tiff + at, big, 2), type = Load(tiff + at + 2, big, 2);
        const std::uint32_t value = Load(tiff + at + 8, big, 4);
        if ((tag == 0x011A || tag == 0x011B) && type == 5 && value <= length &&
            length - value >= 8) {
            const std::uint32_t numerator = Load(tiff + value, big, 4);
            const std::uint32_t denominator = Load(tiff + value + 4, big, 4);
            double ratio = denominator ? double(numerator) / denominator : 0;
            (tag == 0x011A ? x : y) = ratio;
        } else if (tag == 0x0128 && type == 3) {
            unit = Load(tiff + at + 8, big, 2);
        }
    }
    const double scale = unit == 3 ? 2.54 : unit == 2 ? 1 : 0;
    auto dpi = [scale](double value) {
        double result = value * scale;
        return result >= 1 && result <= 1e6 ? static_cast<std::int32_t>(result + 0.5) : 0;
    };
    xDpi = dpi(x);
    yDpi = dpi(y ? y : x);
}

// Reads the header and checks the claim; holds no object with a destructor.
bool ReadHeader(JpegContext& c, std::span<const std::uint8_t> file) {
    if (setjmp(c.jump)) return false;
    c.info.err = jpeg_std_error(&c.errors);
    c.errors.error_exit = OnError;
    c.errors.emit_message = OnMessage;
    jpeg_create_decompress(&c.info);
    c.created = true;
    jpeg_mem_src(&c.info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&c.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&c.info, TRUE);
    return true;
}

// False, with the reason, for a header the size limits or the file's data refuse: a
// Huffman-coded image takes at least one bit for each 8 x 8 block of each component.
bool CheckJpegClaim(const jpeg_decompress_struct& info, std::size_t fileBytes, std::string& error) {
    const bool grey = info.out_color_space == JCS_GRAYSCALE;
    if (!CheckImageSize(info.image_width, info.image_height, grey ? 8 : 24, error)) return false;
    if (info.arith_code) return true;
    std::uint64_t blocks = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& component = info.comp_info[i];
        blocks += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
    }
    if (blocks <= std::uint64_t{fileBytes} * 8 + 4096) return true;
    error = "JPEG claims " + std::to_string(info.image_width) + " x " +
            std::to_string(info.image_height) + " pixels, more than its " +
            std::to_string(fileBytes) + " bytes can hold";
    return false;
}

bool SetUp(JpegContext& c, std::span<const std::uint8_t> file) {
    if (!ReadHeader(c, file)) return false;
    if (setjmp(c.jump)) return false;
    switch (c.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            c.info.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            c.info.out_color_space = JCS_CMYK;
            break;
        default:
            c.info.out_color_space = JCS_EXT_BGR;
    }
    jpeg_calc_output_dimensions(&c.info);
    return CheckJpegClaim(c.info, file.size(), c.error);
}

// Decodes into `image` (already sized); CMYK rows pass through `cmyk`.
bool Decode(JpegContext& c, Image& image, std::vector<std::uint8_t>& cmyk) {
    if (setjmp(c.jump)) return false;
    jpeg_start_decompress(&c.info);
    // Adobe writes CMYK inverted: 0 is full ink.
    const bool inverted = c.info.saw_Adobe_marker;
    while (c.info.output_scanline < c.info.output_height) {
        std::uint8_t* row =
            image.bits.data() + std::size_t(c.info.output_scanline) * image.bytesPerRow;
        JSAMPROW rows[1] = {c.info.out_color_space == JCS_CMYK ? cmyk.data() : row};
        jpeg_read_scanlines(&c.info, rows, 1);
        // Rows made up from missing data are not worth decoding: the file is refused.
        if (c.truncated || EndedEarly(c.info)) return c.error = "truncated JPEG data", false;
        if (c.info.out_color_space != JCS_CMYK) continue;
        for (std::size_t x = 0; x < c.info.output_width; ++x) {
            std::uint32_t k = cmyk[4 * x + 3];
            std::uint32_t ink[3] = {cmyk[4 * x], cmyk[4 * x + 1], cmyk[4 * x + 2]};
            if (!inverted) {
                k = 255 - k;
                for (std::uint32_t& v : ink)
                    v = 255 - v;
            }
            // Inverted ink times inverted black: the light each channel lets through.
            row[3 * x] = static_cast<std::uint8_t>(ink[2] * k / 255);
            row[3 * x + 1] = static_cast<std::uint8_t>(ink[1] * k / 255);
            row[3 * x + 2] = static_cast<std::uint8_t>(ink[0] * k / 255);
        }
    }
    jpeg_finish_decompress(&c.info);
    return !c.truncated || (c.error = "truncated JPEG data", false);
}

void Resolution(const jpeg_decompress_struct& info, Image& image) {
    if (info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2) &&
        info.X_density > 0) {
        const double scale = info.density_unit == 2 ? 2.54 : 1;
        image.xDpi = static_cast<std::int32_t>(info.X_density * scale + 0.5);
        image.yDpi = static_cast<std::int32_t>(
            (info.Y_density ? info.Y_density : info.X_density) * scale + 0.5);
        return;
    }
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            ExifResolution(marker->data, marker->data_length, image.xDpi, image.yDpi);
            if (image.xDpi) return;
        }
    }
}

}  // namespace

ImageMemory JpegMemory(std::span<const std::uint8_t> file) {
    ImageMemory memory;
    JpegContext c;
    if (SetUp(c, file)) {
        const bool grey = c.info.out_color_space == JCS_GRAYSCALE;
        const auto width = static_cast<std::int32_t>(c.info.output_width);
        const auto height = static_cast<std::int32_t>(c.info.output_height);
        memory =
            ImageAndCopy(width, height, static_cast<std::uint64_t>(Stride(width, grey ? 8 : 24)));
        // libjpeg's buffers: a row of MCUs of every component, or the whole image's
        // coefficients for a progressive file.
        std::uint64_t coefficients = 0;
        for (int i = 0; i < c.info.num_components; ++i) {
            coefficients += std::uint64_t{c.info.comp_info[i].width_in_blocks} *
                            c.info.comp_info[i].height_in_blocks * 128;
        }
        memory.bytes +=
            c.info.progressive_mode ? coefficients : static_cast<std::uint64_t>(width) * 4 * 64;
    }
    if (c.created) jpeg_destroy_decompress(&c.info);
    return memory;
}

bool LoadJpegInto(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    if (FormatOf(file) != Format::jpeg) return error = "not a JPEG file", false;
    JpegContext c;
    bool ok = SetUp(c, file);
    Image loaded;
    std::vector<std::uint8_t> cmyk;
    if (ok) {
        // Every row is decoded whole: the rows are made in those of `image`.
        const bool grey = c.info.out_color_space == JCS_GRAYSCALE;
        loaded = RecycledImage("jpeg", static_cast<std::int32_t>(c.info.output_width),
                               static_cast<std::int32_t>(c.info.output_height), grey ? 8 : 24, {},
                               std::move(image.bits));
        if (c.info.out_color_space == JCS_CMYK) cmyk.resize(std::size_t{c.info.output_width} * 4);
        ok = Decode(c, loaded, cmyk);
        if (ok) Resolution(c.info, loaded);
    }
    if (c.created) jpeg_destroy_decompress(&c.info);
    if (!ok) return error = c.error.empty() ? "JPEG cannot be decoded" : c.error, false;
    image = std::move(loaded);
    return true;
}

}  // namespace detail

bool load_jpeg(std::span<const std::uint8_t> file, Image& image, std::string& error) {
    Image loaded;
    if (!detail::LoadJpegInto(file, loaded, error)) return false;
    image = std::move(loaded);
    return true;
}

}  // namespace codeone::io
