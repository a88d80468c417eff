// codeone.hpp: a C++ interface over codeone.h.
//
// Each codeone::read overload runs one read and returns a Result that owns copies of the
// symbols read; the library's result block is freed before read returns, so no caller ever
// sees a host handle. A Result whose status is kNotLoaded carries the reason in `error` (a BMP
// that could not be taken apart); otherwise `status` is the library's status (0 when at least
// one symbol was read, 48 when none was, others as in codeone.h).
//
//   codeone::Options options;
//   options.maxSymbols = codeone::kEverySymbol;
//   codeone::Result result = codeone::read(std::filesystem::path("label.bmp"), options);
//   for (const codeone::Symbol& symbol : result.symbols)
//       std::cout << symbol.version << ": " << symbol.text() << '\n';
#ifndef CODEONE_CODEONE_HPP
#define CODEONE_CODEONE_HPP

#include <codeone/codeone.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace codeone {

// Units of the search region and of the result boxes.
enum class Units : std::int32_t { pixels = 0, hundredthsInch = 1, millimetres = 2 };

// Search region in the read's units; a width or height of 0 reaches the image's edge.
struct Region {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

// Options::maxSymbols for every symbol that is found. Otherwise maxSymbols counts as in the C
// record: the read stops after that many symbols, and 0 or less reads one. (Earlier versions
// of this header took 0 for every symbol, unlike the C record; kEverySymbol says that now.)
inline constexpr std::int32_t kEverySymbol = std::numeric_limits<std::int32_t>::max();

struct Options {
    Region region;
    Units units = Units::pixels;
    std::int32_t xDpi = 0;               // resolution; 0 takes the image's own
    std::int32_t yDpi = 0;               // 0: as xDpi
    std::int32_t maxSymbols = 1;         // kEverySymbol: every one found; 0 or less: one
    std::optional<std::uint32_t> dark;   // reference colours as 0xRRGGBB; either one given
    std::optional<std::uint32_t> light;  // switches the references on, the other as default
    bool invert = false;  // light symbols on a dark ground: references and 1-bit polarity swapped
};

struct Box {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

struct Symbol {
    char version = '?';    // 'A' to 'H'
    int versionIndex = 0;  // 3 to 10
    std::vector<std::uint8_t> data;
    int margin = 0;           // error-correction margin in percent
    std::int32_t header = 0;  // value of the header codewords, 0 when none
    Box box;
    Units units = Units::pixels;  // of the box

    std::string_view text() const {
        return {reinterpret_cast<const char*>(data.data()), data.size()};
    }
};

// Status of a Result whose image could not be taken apart.
inline constexpr std::int32_t kNotLoaded = -1;

struct Result {
    std::int32_t status = kNotLoaded;
    std::string error;
    std::vector<Symbol> symbols;
};

// Raw bits, rows running downward from `bits`.
struct RawImage {
    std::int32_t width = 0, height = 0, bytesPerRow = 0;
    int bitsPerPixel = 0;  // 1, 4, 8 or 24 (24: blue, green, red)
    const void* bits = nullptr;
    bool lowBitFirst = false;  // 1 and 4 bits: the first pixel in the low bit or nibble
    bool zeroIsDark = false;   // 1 bit: a clear bit is dark
    std::int32_t xDpi = 0, yDpi = 0;
};

// A device-independent bitmap: a 40- or 12-byte header followed by its full palette, and the
// bits it describes.
struct Dib {
    const void* info = nullptr;
    const void* bits = nullptr;
    std::int32_t xDpi = 0, yDpi = 0;
};

// Largest image the readers of files take: sides and bytes of pixel rows.
inline constexpr std::int64_t kMaxSide = 30000;
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;

// A BMP file taken apart: `info` is the header (a 12- or 40-byte one; longer headers are cut
// to 40) with the palette padded to its full count, `bits` the pixel rows in the file.
struct BmpFile {
    std::vector<std::uint8_t> info;
    std::span<const std::uint8_t> bits;
    std::int32_t width = 0, height = 0;
    int bitsPerPixel = 0;
    bool topDown = false;
    std::int32_t xDpi = 0, yDpi = 0;
};

namespace detail {

inline std::uint32_t LoadLe(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + i];
    return value;
}

// Dots per inch from pixels per metre, rounded; 0 for a value that is not positive.
inline std::int32_t DpiFromPixelsPerMetre(std::int64_t perMetre) {
    if (perMetre <= 0 || perMetre > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>((perMetre * 254 + 5000) / 10000);
}

// 0xRRGGBB into the host layout of the options record (red in bits 0-7).
inline std::uint32_t HostColour(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

// Frees the result block of a read when it goes out of scope.
class ResultBlock {
public:
    explicit ResultBlock(CodeOneHostMemory block) : block_(block) {}
    ResultBlock(const ResultBlock&) = delete;
    ResultBlock& operator=(const ResultBlock&) = delete;
    ~ResultBlock() {
        if (!block_) return;
        CodeOneHostUnlock(block_);
        CodeOneHostFree(block_);
    }
    std::size_t size() const { return block_ ? CodeOneHostSize(block_) : 0; }

private:
    CodeOneHostMemory block_;
};

// Options::invert, light symbols on a dark ground, in one place: whatever tells dark from light
// in a read is turned over. The colour references swap (black and white when none are given),
// and a 1-bit image's dark bit is the other one: raw bits through zeroIsDark, a DIB through
// its first palette entry, whose whiteness decides which bit is dark (pure white: set bits
// are dark); that entry is turned over in a copy of the header, the caller's stays as it is.
class Inversion {
public:
    explicit Inversion(bool on) : on_(on) {}
    Inversion(const Inversion&) = delete;
    Inversion& operator=(const Inversion&) = delete;

    void Apply(CodeOneReadOptions& record) const {
        if (!on_) return;
        if (!(record.optionFlags & CODEONE_OPTION_USE_REFERENCES)) {
            record.optionFlags |= CODEONE_OPTION_USE_REFERENCES;
            record.darkReference = HostColour(0x000000u);
            record.lightReference = HostColour(0xFFFFFFu);
        }
        std::swap(record.darkReference, record.lightReference);
    }

    void Apply(CodeOneImage& raw) const {
        if (on_) raw.zeroIsDark = raw.zeroIsDark ? 0 : 1;
    }

    // The header a DIB read takes: `info` itself, or the turned-over copy held here.
    const void* Apply(const void* info) {
        if (!on_ || !info) return info;
        const auto* header = static_cast<const std::uint8_t*>(info);
        std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) | (header[3] << 24);
        std::size_t bitCountAt = size == 40 ? 14 : size == 12 ? 10 : 0;
        if (!bitCountAt || header[bitCountAt] != 1 || header[bitCountAt + 1] != 0) return info;
        std::size_t entry = size == 40 ? 4 : 3;
        // Only the entries the header says it carries are read: one when colours-used is 1.
        std::size_t entries =
            size == 40 && header[32] == 1 && header[33] == 0 && header[34] == 0 && header[35] == 0
                ? 1
                : 2;
        std::memcpy(copy_, header, size + entries * entry);
        std::uint8_t* first = copy_ + size;
        bool white = first[0] == 255 && first[1] == 255 && first[2] == 255;
        std::memset(first, white ? 0 : 255, 3);
        return copy_;
    }

private:
    bool on_;
    std::uint8_t copy_[40 + 2 * 4];
};

inline CodeOneReadOptions MakeOptions(const Options& options) {
    CodeOneReadOptions record;
    TeqCodeOneReadInit(&record, sizeof record);
    record.searchMask = CODEONE_SEARCH_FINDERS;
    record.unitsMode = static_cast<std::int32_t>(options.units);
    record.regionLeft = options.region.left;
    record.regionTop = options.region.top;
    record.regionWidth = options.region.width;
    record.regionHeight = options.region.height;
    record.maxSymbols = options.maxSymbols;
    if (options.dark || options.light) {
        record.optionFlags |= CODEONE_OPTION_USE_REFERENCES;
        record.darkReference = HostColour(options.dark.value_or(0x000000u));
        record.lightReference = HostColour(options.light.value_or(0xFFFFFFu));
    }
    Inversion(options.invert).Apply(record);
    return record;
}

// Copies the records of the result block into `result`, each checked against the block's size.
inline void CollectSymbols(const CodeOneReadOptions& record, Result& result) {
    ResultBlock block(record.resultBlock);
    if (!record.resultPointer || record.resultCount <= 0) return;
    const auto* base = static_cast<const std::uint8_t*>(record.resultPointer);
    const std::size_t fixed = offsetof(CodeOneResult, data);
    std::size_t available = block.size(), at = 0;
    for (std::int32_t i = 0; i < record.resultCount; ++i) {
        if (available - at < fixed) break;
        CodeOneResult head;
        std::memcpy(&head, base + at, fixed);
        std::size_t size = static_cast<std::size_t>(head.recordSize);
        if (head.dataLength < 0 || head.recordSize < 0 || size > available - at ||
            static_cast<std::size_t>(head.dataLength) > size - fixed) {
            break;
        }
        Symbol symbol;
        symbol.versionIndex = head.versionIndex;
        symbol.version = head.versionIndex >= 3 && head.versionIndex <= 10
                             ? static_cast<char>('A' + head.versionIndex - 3)
                             : '?';
        const std::uint8_t* data = base + at + fixed;
        symbol.data.assign(data, data + head.dataLength);
        symbol.margin = head.marginPercent;
        symbol.header = head.headerValue;
        symbol.box = Box{head.boxLeft, head.boxTop, head.boxWidth, head.boxHeight};
        symbol.units = static_cast<Units>(head.unitsMode);
        result.symbols.push_back(std::move(symbol));
        at += size;
    }
}

inline void SetResolution(CodeOneImage& image, const Options& options, std::int32_t xDpi,
                          std::int32_t yDpi) {
    image.xResolution = options.xDpi ? options.xDpi : xDpi;
    image.yResolution = options.xDpi ? options.yDpi : yDpi;
}

}  // namespace detail

// Takes a BMP file apart. Returns false with the reason in `error` for a file that is not a
// BMP the library reads, or whose header, palette or bits are shorter than they claim.
inline bool parse_bmp(std::span<const std::uint8_t> file, BmpFile& out, std::string& error) {
    using detail::LoadLe;
    const std::size_t length = file.size();
    if (length == 0) return error = "empty file", false;
    if (length < 2 || file[0] != 'B' || file[1] != 'M') return error = "not a BMP file", false;
    if (length < 18) return error = "truncated BMP header", false;
    const std::uint64_t bitsOffset = LoadLe(file, 10, 4);
    const std::uint32_t headerSize = LoadLe(file, 14, 4);
    if (headerSize != 12 && headerSize != 40 && headerSize != 108 && headerSize != 124) {
        return error = "unsupported BMP header of " + std::to_string(headerSize) + " bytes", false;
    }
    if (length < 14 + std::uint64_t{headerSize}) return error = "truncated BMP header", false;

    std::int64_t width, height;
    std::uint32_t planes, bitCount, colours = 0;
    bool core = headerSize == 12;
    if (core) {
        width = LoadLe(file, 18, 2);
        height = LoadLe(file, 20, 2);
        planes = LoadLe(file, 22, 2);
        bitCount = LoadLe(file, 24, 2);
    } else {
        width = static_cast<std::int32_t>(LoadLe(file, 18, 4));
        height = static_cast<std::int32_t>(LoadLe(file, 22, 4));
        planes = LoadLe(file, 26, 2);
        bitCount = LoadLe(file, 28, 2);
        if (LoadLe(file, 30, 4) != 0) return error = "compressed BMP not supported", false;
        out.xDpi = detail::DpiFromPixelsPerMetre(static_cast<std::int32_t>(LoadLe(file, 38, 4)));
        out.yDpi = detail::DpiFromPixelsPerMetre(static_cast<std::int32_t>(LoadLe(file, 42, 4)));
        colours = LoadLe(file, 46, 4);
    }
    out.topDown = height < 0;
    if (height < 0) height = -height;
    if (planes != 1) return error = "BMP with " + std::to_string(planes) + " planes", false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) {
        return error = std::to_string(bitCount) + "-bit BMP not supported", false;
    }
    if (width <= 0 || height == 0) return error = "BMP without pixels", false;
    if (width > kMaxSide || height > kMaxSide) {
        return error = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels is too large (at most 30000 on a side)",
               false;
    }

    // The palette: the header's count of used colours, padded below to the full count.
    const std::uint32_t full = bitCount <= 8 ? 1u << bitCount : 0;
    const std::uint32_t entrySize = core ? 3 : 4;
    if (colours == 0 || bitCount > 8) colours = full;
    if (colours > full) {
        return error = "palette of " + std::to_string(colours) + " colours for a " +
                       std::to_string(bitCount) + "-bit image",
               false;
    }
    const std::uint64_t paletteAt = 14 + std::uint64_t{headerSize};
    const std::uint64_t paletteEnd = paletteAt + std::uint64_t{colours} * entrySize;
    if (paletteEnd > length) {
        return error =
                   "palette of " + std::to_string(colours) + " colours beyond the end of the file",
               false;
    }
    if (bitsOffset < paletteEnd) return error = "BMP bits offset inside its header", false;

    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t bitsBytes = stride * static_cast<std::uint64_t>(height);
    if (bitsBytes > kMaxPixelBytes) return error = "image of more than 1 GiB of pixels", false;
    if (bitsOffset > length || length - bitsOffset < bitsBytes) {
        return error = "truncated BMP bits (" + std::to_string(bitsBytes) + " bytes claimed, " +
                       std::to_string(bitsOffset > length ? 0 : length - bitsOffset) + " present)",
               false;
    }

    const std::uint32_t infoSize = core ? 12 : 40;
    out.info.assign(infoSize + std::size_t{full} * entrySize, 0);
    std::memcpy(out.info.data(), file.data() + 14, infoSize);
    out.info[0] = static_cast<std::uint8_t>(infoSize);
    std::memcpy(out.info.data() + infoSize, file.data() + paletteAt, paletteEnd - paletteAt);
    out.bits = file.subspan(bitsOffset, bitsBytes);
    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(height);
    out.bitsPerPixel = static_cast<int>(bitCount);
    return true;
}

inline Result read(const RawImage& image, const Options& options = {}) {
    CodeOneImage description{};
    description.width = image.width;
    description.height = image.height;
    description.bytesPerRow = image.bytesPerRow;
    description.planes = 1;
    description.bitsPerPixel = static_cast<std::uint16_t>(image.bitsPerPixel);
    // Without the in-place option the library reads the bits and works on its own copy.
    description.bits = const_cast<void*>(image.bits);
    description.bitOrder = image.lowBitFirst ? 1 : 0;
    description.zeroIsDark = image.zeroIsDark ? 1 : 0;
    detail::Inversion(options.invert).Apply(description);
    detail::SetResolution(description, options, image.xDpi, image.yDpi);
    CodeOneReadOptions record = detail::MakeOptions(options);
    Result result;
    result.status = TeqCodeOneRead(&description, &record);
    detail::CollectSymbols(record, result);
    return result;
}

inline Result read(const Dib& dib, const Options& options = {}) {
    CodeOneImage description{};
    description.bits = const_cast<void*>(dib.bits);
    detail::SetResolution(description, options, dib.xDpi, dib.yDpi);
    CodeOneReadOptions record = detail::MakeOptions(options);
    detail::Inversion inversion(options.invert);
    const void* info = inversion.Apply(dib.info);
    Result result;
    result.status = TeqCodeOneReadDIB(&description, &record, info);
    detail::CollectSymbols(record, result);
    return result;
}

// Reads the symbols of a BMP file held in memory.
inline Result read(std::span<const std::uint8_t> bmpFile, const Options& options = {}) {
    BmpFile bmp;
    Result result;
    if (!parse_bmp(bmpFile, bmp, result.error)) return result;
    return read(Dib{bmp.info.data(), bmp.bits.data(), bmp.xDpi, bmp.yDpi}, options);
}

// Reads the symbols of a BMP file.
inline Result read(const std::filesystem::path& bmpFile, const Options& options = {}) {
    Result result;
    std::error_code code;
    if (std::filesystem::is_directory(bmpFile, code))
        return result.error = "is a directory", result;
    std::ifstream in(bmpFile, std::ios::binary);
    if (!in) return result.error = "cannot be opened", result;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return result.error = "cannot be read", result;
    return read(std::span<const std::uint8_t>(bytes), options);
}

}  // namespace codeone

#endif  // CODEONE_CODEONE_HPP
