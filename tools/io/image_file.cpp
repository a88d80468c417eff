// Loading of BMP and PNM files, file bytes, rendering and reading of loaded images.
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "size_checks.h"

namespace imageio {

namespace {

// Gives the bytes in a row padded to a multiple of four, the layout of DIB rows. Adding 31 before
// dividing by 32 rounds up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) /
// 32 = 8 units, so 32 bytes. The product is taken in 64 bits, and only the result is narrowed.
std::int32_t Stride(std::int32_t width, int bitsPerPixel) {
    return static_cast<std::int32_t>((std::int64_t{width} * bitsPerPixel + 31) / 32 * 4);
}

}  // namespace

// The order of the tests matters: width is narrowed to 32 bits for Stride only after both sides
// are known to be positive and within kMaxSide.
bool CheckImageSize(std::int64_t width, std::int64_t height, int bitsPerPixel, std::string& error) {
    if (width <= 0 || height <= 0) return error = "image without pixels", false;
    if (width > codeone::kMaxSide || height > codeone::kMaxSide) {
        error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large (at most 30000 on a side)";
        return false;
    }
    // Holds the bytes of the whole raster, not a count of rows. Padding counts too: a 24-bit image
    // one pixel wide costs 4 bytes a row, not 3.
    std::uint64_t rows =
        static_cast<std::uint64_t>(Stride(static_cast<std::int32_t>(width), bitsPerPixel)) *
        static_cast<std::uint64_t>(height);
    if (rows > codeone::kMaxPixelBytes) return error = "image of more than 1 GiB of pixels", false;
    return true;
}

// Compares the size a header claims with what the compressed bytes could expand to, so that a tiny
// file cannot ask for a huge raster. The width and height only serve the message.
bool CheckCompressedSize(const char* format, std::int64_t width, std::int64_t height,
                         std::uint64_t expandedBytes, std::uint64_t compressedBytes,
                         std::string& error) {
    // The slack covers the headers of the smallest streams.
    if (expandedBytes <= compressedBytes * kMaxInflation + 4096) return true;
    error = std::string(format) + " claims " + std::to_string(width) + " x " +
            std::to_string(height) + " pixels, more than its " + std::to_string(compressedBytes) +
            " bytes of compressed image data can hold";
    return false;
}

namespace {

// Reads up to `count` bytes, fewer only at the end of the input; -1 on an error.
std::int64_t ReadFully(int fd, std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // A pipe or terminal may hand over less than was asked for, so a short read is no sign of
        // the end; only a read of 0 bytes is.
        ssize_t got = ::read(fd, out + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        // Bytes already read are not reported on an error, and errno is left as read set it for
        // the caller's message.
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Closes a descriptor it owns when it goes out of scope.
struct Descriptor {
    int fd;
    // False for standard input, which stays open for the rest of the process.
    bool owned;
    ~Descriptor() {
        if (owned) ::close(fd);
    }
};

}  // namespace

// Reads a whole file, or standard input when the path is "-", holding at most `limit` bytes. On
// failure `bytes` is empty and `error` has the reason; `overLimit`, if given, becomes true only
// when the size was the reason. Empty input succeeds with empty `bytes`, and LoadImage is what
// turns it down.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::uint64_t limit, bool* overLimit) {
    bytes.clear();
    if (overLimit) *overLimit = false;
    const bool standardInput = path == "-";
    Descriptor in{standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC),
                  !standardInput};
    if (in.fd < 0) return error = std::strerror(errno), false;
    struct stat status;
    if (::fstat(in.fd, &status) != 0) return error = std::strerror(errno), false;
    if (S_ISDIR(status.st_mode)) return error = "is a directory", false;
    // Clearing alone would keep the capacity, so shrink_to_fit asks for the memory back as well.
    // Callers build the reason, errno text included, before this runs.
    auto refuse = [&](std::string reason) {
        bytes.clear();
        bytes.shrink_to_fit();
        return error = std::move(reason), false;
    };
    auto tooLarge = [&] {
        if (overLimit) *overLimit = true;
        return refuse("input larger than " + std::to_string(limit) + " bytes");
    };
    const std::string unreadable =
        standardInput ? "standard input cannot be read" : "cannot be read";

    // A regular file is read into a buffer of its size; the rest of the file, if it grew, and
    // every input without a size come in chunks, counted against the limit as they come.
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        // The size alone decides here, before any memory is taken for the file.
        if (static_cast<std::uint64_t>(status.st_size) > limit) return tooLarge();
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::int64_t got = ReadFully(in.fd, bytes.data(), bytes.size());
        if (got < 0) return refuse(unreadable + std::string(": ") + std::strerror(errno));
        // The file may have shrunk since fstat, so the buffer is cut to the bytes that really
        // came.
        bytes.resize(static_cast<std::size_t>(got));
    }
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::vector<std::vector<std::uint8_t>> chunks;
    std::uint64_t total = bytes.size();
    // Runs for regular files too: one that has not grown leaves at the first read of 0 bytes. With
    // a limit of 10 and a total of 8, 11 - 8 = 3 bytes are asked for; if all three come, the total
    // of 11 exceeds the limit and the input is refused.
    while (true) {
        // One byte more than the limit allows shows that the input is too large.
        std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(kChunk, limit + 1 - std::min<std::uint64_t>(total, limit + 1)));
        std::vector<std::uint8_t> chunk(want);
        std::int64_t got = ReadFully(in.fd, chunk.data(), want);
        if (got < 0) return refuse(unreadable + std::string(": ") + std::strerror(errno));
        if (got == 0) break;
        chunk.resize(static_cast<std::size_t>(got));
        total += chunk.size();
        chunks.push_back(std::move(chunk));
        if (total > limit) return tooLarge();
    }
    if (!chunks.empty()) {
        // The final size is known by now, so a single allocation takes the chunks and the appends
        // below do not move the bytes again.
        bytes.reserve(static_cast<std::size_t>(total));
        for (std::vector<std::uint8_t>& chunk : chunks) {
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
            // Swapping with an empty vector frees the chunk as soon as it is copied; clear() would
            // keep its memory until the end of the function.
            std::vector<std::uint8_t>().swap(chunk);
        }
    }
    return true;
}

// The leading bytes choose the loader, not the file's name. Each size test stands before the bytes
// it guards.
bool LoadImage(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error) {
    if (file.empty()) return error = "empty file", false;
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return LoadBmp(file, image, error);
    if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6') {
        return LoadPnm(file, image, error);
    }
    // Only the first four of the eight signature bytes are compared here.
    if (file.size() >= 8 && file[0] == 0x89 && std::memcmp(file.data() + 1, "PNG", 3) == 0) {
        return LoadPng(file, image, error);
    }
    return error = "not a BMP, PNM or PNG file", false;
}

// Fills a local image and moves it out at the end, so the caller's image is untouched when parsing
// fails.
bool LoadBmp(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error) {
    codeone::BmpFile bmp;
    if (!codeone::parse_bmp(file, bmp, error)) return false;
    LoadedImage loaded;
    loaded.form = LoadedImage::Form::dib;
    loaded.format = "bmp";
    loaded.width = bmp.width;
    loaded.height = bmp.height;
    loaded.bitsPerPixel = bmp.bitsPerPixel;
    loaded.bytesPerRow = Stride(bmp.width, bmp.bitsPerPixel);
    loaded.topDown = bmp.topDown;
    loaded.xDpi = bmp.xDpi;
    loaded.yDpi = bmp.yDpi;
    // Rows are copied in the order parse_bmp gives them; topDown records the direction, and
    // RenderRgb turns bottom-up rows over when it draws.
    loaded.bits.assign(bmp.bits.begin(), bmp.bits.end());
    if (bmp.bitsPerPixel <= 8) {
        // The first byte of the header is the low byte of its size. The 12-byte core header is
        // followed by 3-byte palette entries, the longer ones by 4-byte entries. With a 40-byte
        // header and 48 bytes of info, entries are read at 40 and 44; the loop's bound leaves out
        // a cut-off last entry.
        std::size_t headerSize = bmp.info[0], entry = headerSize == 12 ? 3 : 4;
        for (std::size_t at = headerSize; at + entry <= bmp.info.size(); at += entry) {
            // Entries are stored blue, green, red, hence the reversed offsets.
            loaded.palette.push_back(Rgb{bmp.info[at + 2], bmp.info[at + 1], bmp.info[at]});
        }
    }
    // Has to follow the palette loop, which still reads bmp.info.
    loaded.info = std::move(bmp.info);
    image = std::move(loaded);
    return true;
}

// Each index maps to the grey of the same value, so 8-bit grey samples can serve as palette
// indices unchanged.
std::vector<Rgb> GreyPalette() {
    std::vector<Rgb> palette;
    for (int level = 0; level < 256; ++level) {
        auto v = static_cast<std::uint8_t>(level);
        palette.push_back(Rgb{v, v, v});
    }
    return palette;
}

// Builds a 40-byte BITMAPINFOHEADER and 256 four-byte palette entries, 1064 bytes in all. Fields
// not written stay zero, which for the compression means none and for the number of colours means
// the full 256.
std::vector<std::uint8_t> EightBitDibHeader(std::int32_t width, std::int32_t height,
                                            const std::vector<Rgb>& palette) {
    std::vector<std::uint8_t> info(40 + 256 * 4, 0);
    // Writes the low byte first whatever the machine's byte order: a height of 2 is stored as -2,
    // the bytes FE FF FF FF.
    auto put = [&info](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            info[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<std::uint32_t>(width), 4);
    put(8, static_cast<std::uint32_t>(-height), 4);  // negative: rows run downward
    put(12, 1, 2);
    put(14, 8, 2);
    // A shorter palette leaves its remaining entries black, and entries past 256 are ignored.
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
        info[40 + 4 * i] = palette[i].b;
        info[41 + 4 * i] = palette[i].g;
        info[42 + 4 * i] = palette[i].r;
    }
    return info;
}

// ---- PNM -------------------------------------------------------------------------------

namespace {

// Reads the tokens of a PNM header and of its ASCII rasters.
class PnmReader {
public:
    explicit PnmReader(std::span<const std::uint8_t> file) : file_(file) {}

    // Skips white space and comments, then reads an unsigned decimal number up to `most`.
    bool Number(std::uint32_t most, std::uint32_t& value) {
        SkipSpace();
        if (at_ >= file_.size() || file_[at_] < '0' || file_[at_] > '9') return false;
        std::uint64_t number = 0;
        while (at_ < file_.size() && file_[at_] >= '0' && file_[at_] <= '9') {
            number = number * 10 + (file_[at_++] - '0');
            // Tested after every digit, so `number` is at most `most` before the next
            // multiplication and 64 bits cannot overflow however long the digits run. With `most`
            // 255, "256" goes 2, 25, 256 and fails there, leaving `value` unset.
            if (number > most) return false;
        }
        value = static_cast<std::uint32_t>(number);
        return true;
    }

    // A plain PBM pixel: '0' or '1', white space allowed but not needed between them.
    bool Bit(std::uint32_t& value) {
        // Takes one character at a time because "101" is three pixels here, where Number would see
        // one hundred and one.
        SkipSpace();
        if (at_ >= file_.size() || (file_[at_] != '0' && file_[at_] != '1')) return false;
        value = file_[at_++] - '0';
        return true;
    }

    // The single white space character that ends the header of a binary raster.
    bool EndOfHeader() {
        // Skips exactly one character: the raster's first byte may itself have the value of a
        // space or a line feed, so SkipSpace would eat pixels.
        if (at_ >= file_.size() || !IsSpace(file_[at_])) return false;
        ++at_;
        return true;
    }

    std::size_t position() const { return at_; }
    // Cannot wrap below zero: at_ advances only after a test against the file's size, and both
    // users of the reader check for the two magic bytes first.
    std::size_t remaining() const { return file_.size() - at_; }

private:
    static bool IsSpace(std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    void SkipSpace() {
        while (at_ < file_.size()) {
            if (IsSpace(file_[at_])) {
                ++at_;
            } else if (file_[at_] == '#') {
                // Stops on the line end, which the next round of the outer loop skips as white
                // space.
                while (at_ < file_.size() && file_[at_] != '\n' && file_[at_] != '\r')
                    ++at_;
            } else {
                break;
            }
        }
    }

    std::span<const std::uint8_t> file_;
    // Starts behind the "P" and the kind digit, which the callers have examined.
    std::size_t at_ = 2;
};

}  // namespace

namespace {

struct PnmHeader {
    std::uint32_t width = 0, height = 0, maxval = 1;
};

// Reads the header of a PNM file of `kind` 1 to 6 and checks its raster's size against the
// file, leaving the reader at the raster.
bool ReadPnmHeader(PnmReader& reader, int kind, PnmHeader& header, std::string& error) {
    // Kinds 1 to 3 are ASCII and 4 to 6 binary; within each group the order is bitmap, grey,
    // colour.
    const bool ascii = kind <= 3, bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6;
    // Bitmaps carry no maximum value in their header, so theirs stays 1.
    std::uint32_t width, height, maxval = 1;
    constexpr std::uint32_t kLargest = 1000000000u;
    if (!reader.Number(kLargest, width) || !reader.Number(kLargest, height) ||
        (!bitmap && !reader.Number(kLargest, maxval))) {
        return error = "truncated or bad PNM header", false;
    }
    if (maxval == 0 || maxval > 65535) {
        return error = "PNM maximum value " + std::to_string(maxval) + " outside 1 to 65535", false;
    }
    // ASCII rasters need no such step, since Number and Bit skip white space themselves.
    if (!ascii && !reader.EndOfHeader()) return error = "truncated or bad PNM header", false;
    // Bounds both sides before they are multiplied below, and rules out zero, which `2 * samples -
    // 1` relies on.
    if (!CheckImageSize(width, height, bitmap ? 1 : colour ? 24 : 8, error)) return false;

    // Raster size against the file before anything is allocated: binary samples of one or
    // two bytes, ASCII values of at least one character each (two with the separator).
    const std::uint64_t channels = colour ? 3 : 1;
    const std::uint64_t sampleBytes = maxval > 255 ? 2 : 1;
    const std::uint64_t samples = std::uint64_t{width} * height * channels;
    std::uint64_t needed;
    // For 10 x 2 pixels: kind 4 packs a row into 2 bytes and needs 4; kind 1 needs 20 digits; kind
    // 2 needs 20 digits and 19 separators, 39; kind 5 needs 20 bytes, or 40 with a maxval above
    // 255; kind 6 needs three times as many as kind 5.
    if (kind == 4) {
        needed = (std::uint64_t{width} + 7) / 8 * height;
    } else if (kind == 1) {
        needed = samples;
    } else if (ascii) {
        needed = 2 * samples - 1;
    } else {
        needed = samples * sampleBytes;
    }
    // LoadPnm indexes binary rasters without further bounds checks on the strength of this test.
    // For ASCII it is only a lower bound, so running out of text is still caught value by value.
    if (reader.remaining() < needed) {
        return error = "truncated PNM raster (" + std::to_string(needed) + " bytes needed, " +
                       std::to_string(reader.remaining()) + " present)",
               false;
    }
    header = PnmHeader{width, height, maxval};
    return true;
}

}  // namespace

bool LoadPnm(std::span<const std::uint8_t> file, LoadedImage& image, std::string& error) {
    if (file.size() < 2 || file[0] != 'P' || file[1] < '1' || file[1] > '6') {
        return error = "not a PNM file", false;
    }
    const int kind = file[1] - '0';
    const bool ascii = kind <= 3, bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6;
    PnmReader reader(file);
    PnmHeader header;
    if (!ReadPnmHeader(reader, kind, header, error)) return false;
    const std::uint32_t width = header.width, height = header.height, maxval = header.maxval;
    const int bitsPerPixel = bitmap ? 1 : colour ? 24 : 8;
    const std::uint64_t channels = colour ? 3 : 1;
    const std::uint64_t sampleBytes = maxval > 255 ? 2 : 1;

    LoadedImage loaded;
    loaded.format = bitmap ? "pbm" : colour ? "ppm" : "pgm";
    loaded.width = static_cast<std::int32_t>(width);
    loaded.height = static_cast<std::int32_t>(height);
    loaded.bitsPerPixel = bitsPerPixel;
    loaded.bytesPerRow = Stride(loaded.width, bitsPerPixel);
    // The zero fill is needed: plain PBM pixels only ever set bits, and row padding is not written
    // at all.
    loaded.bits.assign(std::size_t(loaded.bytesPerRow) * height, 0);
    // Binary samples are taken straight from the file through this offset; ASCII ones go on
    // through the reader, which keeps its own position.
    std::size_t binaryAt = reader.position();
    // The next sample scaled to 0..255; false for a value outside the file or above maxval.
    auto sample = [&](std::uint8_t& out) {
        std::uint32_t value;
        if (ascii) {
            if (!reader.Number(maxval, value)) return false;
        } else if (sampleBytes == 2) {
            // Two-byte samples have their high byte first: 01 00 is 256.
            value = (std::uint32_t{file[binaryAt]} << 8) | file[binaryAt + 1];
            binaryAt += 2;
            if (value > maxval) return false;
        } else {
            value = file[binaryAt++];
            if (value > maxval) return false;
        }
        // Adding half of maxval rounds to the nearest level: 50 of 100 gives (12750 + 50) / 100 =
        // 128. The largest product, 65535 * 255, still fits in 32 bits.
        out = static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
        return true;
    };

    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = loaded.bits.data() + std::size_t(y) * loaded.bytesPerRow;
        if (kind == 4) {
            // Binary PBM rows are padded to whole bytes, the rows here to four: 10 pixels copy 2
            // bytes into a 4-byte row. The bit order is the same, so no pixel needs handling on
            // its own.
            std::size_t rowBytes = (width + 7) / 8;
            std::memcpy(row, file.data() + binaryAt, rowBytes);
            binaryAt += rowBytes;
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            if (kind == 1) {
                std::uint32_t bit;
                if (!reader.Bit(bit)) return error = "bad or missing PBM pixel", false;
                // The leftmost pixel is the highest bit: pixel 10 is mask 0x20 in byte 1.
                if (bit) row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
                continue;
            }
            // 24-bit rows hold blue, green, red.
            std::uint8_t* pixel = colour ? row + 3 * std::size_t(x) : row + x;
            for (int c = 0; c < static_cast<int>(channels); ++c) {
                std::uint8_t value;
                if (!sample(value)) return error = "bad or missing PNM sample", false;
                // The file gives red first, so channels 0, 1, 2 land at offsets 2, 1, 0; a grey
                // sample has the one offset 0.
                pixel[colour ? 2 - c : 0] = value;
            }
        }
    }

    // Grey images become a DIB, since their samples need a palette to have a meaning. The rows
    // were filled from the top, so topDown and the negative height in the header must agree.
    // Bitmap and colour images keep the form LoadedImage starts with.
    if (bitsPerPixel == 8) {
        loaded.form = LoadedImage::Form::dib;
        loaded.topDown = true;
        loaded.palette = GreyPalette();
        loaded.info = EightBitDibHeader(loaded.width, loaded.height, loaded.palette);
    }
    image = std::move(loaded);
    return true;
}

// ---- Memory -----------------------------------------------------------------------------

namespace {

// A loaded image of `rowBytes` x `height` and the library's working copy of it.
ImageMemory ImageAndCopy(std::int32_t width, std::int32_t height, std::uint64_t rowBytes) {
    ImageMemory memory;
    memory.width = width;
    memory.height = height;
    // The factor 2 counts the loaded raster and the working copy, both with padded rows.
    memory.bytes = 2 * rowBytes * static_cast<std::uint64_t>(height);
    return memory;
}

// Tells the kinds apart as LoadImage does, but reads only headers, so the need is known before a
// raster is allocated. A BMP or PNM whose header fails gives an empty result, and its error text
// is dropped; whatever is neither goes to PngMemory.
ImageMemory LoaderMemory(std::span<const std::uint8_t> file) {
    std::string error;
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') {
        codeone::BmpFile bmp;
        if (!codeone::parse_bmp(file, bmp, error)) return {};
        return ImageAndCopy(bmp.width, bmp.height, bmp.bits.size() / bmp.height);
    }
    if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6') {
        const int kind = file[1] - '0';
        PnmReader reader(file);
        PnmHeader header;
        if (!ReadPnmHeader(reader, kind, header, error)) return {};
        const int bitsPerPixel = kind == 1 || kind == 4 ? 1 : kind == 3 || kind == 6 ? 24 : 8;
        const auto width = static_cast<std::int32_t>(header.width);
        return ImageAndCopy(width, static_cast<std::int32_t>(header.height),
                            static_cast<std::uint64_t>(Stride(width, bitsPerPixel)));
    }
    return PngMemory(file);
}

}  // namespace

ImageMemory MemoryToLoad(std::span<const std::uint8_t> file) {
    // Headers, palettes and the loaders' small buffers come on top.
    ImageMemory memory = LoaderMemory(file);
    // The 64 KiB are added even when the header could not be read, so a nonzero `bytes` does not
    // mean that the file will load.
    memory.bytes += std::uint64_t{1} << 16;
    return memory;
}

std::uint64_t MemoryToAnnotate(std::int32_t width, std::int32_t height) {
    // The picture, its row pointers, and libpng's rows and compression buffers.
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    // For 1000 x 1000 pixels: 3,000,000 for the picture, 8,000 for pointers of 8 bytes, 6,002 for
    // two rows with a leading filter byte each, and 1 MiB, together 4,062,578 bytes.
    return 3 * w * h + 8 * h + 2 * (3 * w + 1) + (std::uint64_t{1} << 20);
}

// ---- Reading and rendering ---------------------------------------------------------------

codeone::Result ReadSymbols(const LoadedImage& image, const codeone::Options& options) {
    if (image.form == LoadedImage::Form::dib) {
        return codeone::read(
            codeone::Dib{image.info.data(), image.bits.data(), image.xDpi, image.yDpi}, options);
    }
    codeone::RawImage raw;
    raw.width = image.width;
    raw.height = image.height;
    raw.bytesPerRow = image.bytesPerRow;
    raw.bitsPerPixel = image.bitsPerPixel;
    raw.bits = image.bits.data();
    raw.zeroIsDark = image.zeroIsDark;
    raw.xDpi = image.xDpi;
    raw.yDpi = image.yDpi;
    return codeone::read(raw, options);
}

std::vector<Rgb> RenderRgb(const LoadedImage& image) {
    std::vector<Rgb> picture(std::size_t(image.width) * image.height);
    const bool bottomUp = image.form == LoadedImage::Form::dib && !image.topDown;
    for (std::int32_t y = 0; y < image.height; ++y) {
        // With three bottom-up rows, output row 0 comes from stored row 2.
        std::int32_t stored = bottomUp ? image.height - 1 - y : y;
        const std::uint8_t* row = image.bits.data() + std::size_t(stored) * image.bytesPerRow;
        Rgb* out = picture.data() + std::size_t(y) * image.width;
        for (std::int32_t x = 0; x < image.width; ++x) {
            std::uint32_t index;
            switch (image.bitsPerPixel) {
                case 1:
                    index = (row[x / 8] >> (7 - x % 8)) & 1u;
                    break;
                case 4:
                    // Two pixels share a byte, the even one in the high half.
                    index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15u;
                    break;
                case 8:
                    index = row[x];
                    break;
                default:
                    // 24-bit pixels hold their colour directly, and `continue` goes on with the
                    // next pixel, past the palette lookup below.
                    out[x] = Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
                    continue;
            }
            if (image.form == LoadedImage::Form::dib) {
                // A pixel may hold an index beyond a short palette; it gets a default Rgb instead
                // of a read outside the vector.
                out[x] = index < image.palette.size() ? image.palette[index] : Rgb{};
            } else {
                // Raw 1-bit: the dark bit is set unless zeroIsDark.
                bool dark = (index != 0) != image.zeroIsDark;
                out[x] = dark ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
            }
        }
    }
    return picture;
}

void DrawBox(std::vector<Rgb>& picture, std::int32_t width, std::int32_t height,
             const codeone::Box& box, Rgb colour) {
    std::int64_t x0 = box.left, y0 = box.top;
    // Both ends are inclusive: left 5 and width 3 cover 5 to 7. The sums are made in 64 bits so
    // that a box near the 32-bit limit does not overflow.
    std::int64_t x1 = x0 + std::int64_t{box.width} - 1, y1 = y0 + std::int64_t{box.height} - 1;
    auto plot = [&](std::int64_t x, std::int64_t y) {
        // Drops single points outside the picture, so a box partly outside still shows the edges
        // that lie within. `picture` must hold width * height pixels.
        if (x >= 0 && y >= 0 && x < width && y < height) picture[y * width + x] = colour;
    };
    // Clamping the range keeps the work in proportion to the picture, however large the box. The
    // upper bound may reach `width` itself, one too far, which plot drops.
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x <= std::min<std::int64_t>(x1, width);
         ++x) {
        plot(x, y0);
        plot(x, y1);
    }
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= std::min<std::int64_t>(y1, height);
         ++y) {
        plot(x0, y);
        plot(x1, y);
    }
}

}  // namespace imageio
