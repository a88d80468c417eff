// codeone.hpp: a C++ interface over codeone.h.
//
// Each codeone::read overload runs one read and returns a Result that owns copies of the
// symbols read; the library's result block is freed before read returns, so no caller ever
// sees a host handle. A Result whose status is kNotLoaded carries the reason in `error` (a file
// that could not be loaded, or a page of a file of several: see read(file) below); otherwise
// `status` is the library's status (0 when at least one symbol was read, 48 when none was,
// others as in codeone.h).
//
// Everything here is inline over libcodeone, with one exception: the two overloads that read
// image files (a path, or a file's bytes in memory; BMP, PNM, PNG, TIFF, JPEG, GIF, WebP and
// PDF, recognised by content, every page of a file of several) are defined in the library
// codeone_io. A program that calls them links it as well (CMake: codeone::io; or -lcodeone_io
// -lcodeone); include <codeone/io.hpp> for the loaders themselves. The overloads for raw bits
// and DIBs need libcodeone only.
//
//   codeone::Options options;
//   options.maxSymbols = codeone::kEverySymbol;
//   codeone::Result result = codeone::read(std::filesystem::path("label.png"), options);
//   for (const codeone::Symbol& symbol : result.symbols)
//       std::cout << symbol.version << ": " << symbol.text() << '\n';
#ifndef CODEONE_CODEONE_HPP
#define CODEONE_CODEONE_HPP

#include <codeone/codeone.h>

// Functions defined in the shared library codeone_io.
#if defined(CODEONE_IO_BUILDING_SHARED)
#define CODEONE_IO_API __attribute__((visibility("default")))
#else
#define CODEONE_IO_API
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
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

// A candidate of a read (see TeqCodeOneTraceNextRead): where the scan met a dark run that could
// be a centre bar, the furthest stage it reached, and the pattern it was located as.
struct Candidate {
    std::int32_t x = 0, y = 0;       // pixels
    int orientation = 0;             // 1: bar along the columns, 2: along the rows, 0: unknown
    int outcome = 0;                 // CODEONE_CANDIDATE_*
    const char* reason = "";         // the outcome's name
    int versionIndex = 0;            // 3 to 10 once located, else 0
    std::int32_t left = 0, top = 0;  // pixels: the located pattern's corners, else all 0
    std::int32_t width = 0, height = 0;
    bool read() const { return outcome == CODEONE_CANDIDATE_READ; }
};

// Candidates passed to Options::onCandidate per read, at most.
inline constexpr std::int32_t kMaxCandidates = 4096;

// Passes tried after the plain scan (CODEONE_PASS_* of codeone.h): bits of Options::passes.
namespace pass {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t inverted = CODEONE_PASS_INVERTED;    // light on dark
inline constexpr std::uint32_t threshold = CODEONE_PASS_THRESHOLD;  // uneven light, low contrast
inline constexpr std::uint32_t rotated = CODEONE_PASS_ROTATED;      // any angle
inline constexpr std::uint32_t enlarged = CODEONE_PASS_ENLARGED;    // modules of 2 to 3 pixels
inline constexpr std::uint32_t perspective = CODEONE_PASS_PERSPECTIVE;  // seen at a slant
inline constexpr std::uint32_t all = CODEONE_PASS_ALL;
}  // namespace pass

struct Options {
    Region region;
    Units units = Units::pixels;
    std::int32_t xDpi = 0;               // resolution; 0 takes the image's own
    std::int32_t yDpi = 0;               // 0: as xDpi
    std::int32_t maxSymbols = 1;         // kEverySymbol: every one found; 0 or less: one
    std::optional<std::uint32_t> dark;   // reference colours as 0xRRGGBB; either one given
    std::optional<std::uint32_t> light;  // switches the references on, the other as default
    bool invert = false;  // light symbols on a dark ground: references and 1-bit polarity swapped
    // Passes after the plain scan, when it found fewer than maxSymbols: every one by default;
    // pass::none reads with the plain scan only, as the C interface does without a long record.
    // Bits outside pass::all are refused (status CODEONE_STATUS_BAD_OPTIONS).
    std::uint32_t passes = pass::all;
    // Diagnostics: when set, called after the read once for each candidate it tested (at most
    // kMaxCandidates of them), with how far it got and what it was located as.
    std::function<void(const Candidate&)> onCandidate;
};

struct Box {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

struct Point {
    std::int32_t x = 0, y = 0;
};

struct Symbol {
    char version = '?';    // 'A' to 'H'
    int versionIndex = 0;  // 3 to 10
    std::vector<std::uint8_t> data;
    int margin = 0;               // error-correction margin in percent
    std::int32_t header = 0;      // value of the header codewords, 0 when none
    Box box;                      // for symbols read by a pass the box of the corners
    Units units = Units::pixels;  // of the box and the corners
    // The four outer corners: top left, top right, bottom right, bottom left of the upright
    // symbol (the side of its long centre bars on top).
    std::array<Point, 4> corners{};
    // Degrees, 0 to 360: the direction of the top edge, counter-clockwise from the x axis as
    // the image is seen with row 0 on top; 0 upright.
    double angle = 0;
    std::uint32_t pass = 0;  // the pass bits that read it; 0: the plain scan
    // The page of the file it was read on, from 1: a page of a TIFF or a PDF, a frame of a GIF
    // or an animated WebP; 1 for a single image and for reads of raw bits and DIBs.
    std::int32_t page = 1;

    std::string_view text() const {
        return {reinterpret_cast<const char*>(data.data()), data.size()};
    }
};

// Status of a Result whose file could not be loaded.
inline constexpr std::int32_t kNotLoaded = -1;

// A page of a file of several that could not be loaded, and why.
struct PageError {
    std::int32_t page = 0;  // from 1
    std::string error;
};

struct Result {
    std::int32_t status = kNotLoaded;
    std::string error;
    std::vector<Symbol> symbols;
    // Reads of a file: its pages (1 for a single image and for reads of raw bits and DIBs),
    // and those of a file of several that could not be loaded, in page order.
    std::int32_t pages = 1;
    std::vector<PageError> pageErrors;
};

// What the bytes of a RawImage's pixels mean (CODEONE_PIXELS_* of codeone.h).
enum class PixelFormat : std::int32_t {
    // By bitsPerPixel alone: 1 bit dark when set (or clear, zeroIsDark), 4 and 8 bits indices
    // into the fixed palettes (8 bits: 3 bits of red, 3 of green, 2 of blue, not grey levels),
    // 24 bits blue, green, red.
    standard = CODEONE_PIXELS_STANDARD,
    // 8 bits: grey levels, 0 black to 255 white, read as a DIB of the grey palette reads.
    grey = CODEONE_PIXELS_GREY,
    // 32 bits: red, green, blue, alpha (a canvas's pixels) and blue, green, red, alpha; alpha
    // laid over white, read as the 24-bit picture over white reads.
    rgba = CODEONE_PIXELS_RGBA,
    bgra = CODEONE_PIXELS_BGRA,
};

// Raw bits, rows running downward from `bits`.
struct RawImage {
    std::int32_t width = 0, height = 0, bytesPerRow = 0;
    int bitsPerPixel = 0;  // 1, 4, 8, 24 (blue, green, red) or 32 (PixelFormat::rgba, bgra)
    const void* bits = nullptr;
    bool lowBitFirst = false;  // 1 and 4 bits: the first pixel in the low bit or nibble
    bool zeroIsDark = false;   // 1 bit: a clear bit is dark
    std::int32_t xDpi = 0, yDpi = 0;
    // 8-bit grey images need PixelFormat::grey: by default 8 bits index the fixed palette;
    // 32-bit images need PixelFormat::rgba or bgra.
    PixelFormat format = PixelFormat::standard;
};

// A device-independent bitmap: a 40- or 12-byte header followed by its full palette, and the
// bits it describes.
struct Dib {
    const void* info = nullptr;
    const void* bits = nullptr;
    std::int32_t xDpi = 0, yDpi = 0;
};

namespace detail {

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
    record.passes = options.passes;
    record.resultForm = CODEONE_RESULT_FORM_GEOMETRY;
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
    const bool geometry = record.size >= CODEONE_OPTIONS_LONG_SIZE &&
                          record.resultForm == CODEONE_RESULT_FORM_GEOMETRY;
    const std::size_t fixed =
        geometry ? offsetof(CodeOneResultGeometry, data) : offsetof(CodeOneResult, data);
    std::size_t available = block.size(), at = 0;
    for (std::int32_t i = 0; i < record.resultCount; ++i) {
        if (available - at < fixed) break;
        CodeOneResult head;
        std::memcpy(&head, base + at, offsetof(CodeOneResult, data));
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
        if (geometry) {
            CodeOneResultGeometry place;
            std::memcpy(&place, base + at, fixed);
            for (int c = 0; c < 4; ++c)
                symbol.corners[c] = Point{place.corners[2 * c], place.corners[2 * c + 1]};
            symbol.angle = place.angle / 100.0;
            symbol.pass = static_cast<std::uint32_t>(place.pass);
        }
        result.symbols.push_back(std::move(symbol));
        at += size;
    }
}

// Runs `read` (one library read) traced when the options ask for candidates, and hands them to
// the callback afterwards.
template <typename Read>
std::int32_t Traced(const Options& options, Read read) {
    if (!options.onCandidate) return read();
    std::vector<CodeOneCandidate> candidates(static_cast<std::size_t>(kMaxCandidates));
    std::int32_t count = 0;
    TeqCodeOneTraceNextRead(candidates.data(), kMaxCandidates, &count);
    const std::int32_t status = read();
    for (std::int32_t i = 0; i < count && i < kMaxCandidates; ++i) {
        const CodeOneCandidate& c = candidates[static_cast<std::size_t>(i)];
        options.onCandidate(Candidate{c.x, c.y, c.orientation, c.outcome,
                                      TeqCodeOneCandidateOutcomeName(c.outcome), c.versionIndex,
                                      c.boxLeft, c.boxTop, c.boxWidth, c.boxHeight});
    }
    return status;
}

inline void SetResolution(CodeOneImage& image, const Options& options, std::int32_t xDpi,
                          std::int32_t yDpi) {
    image.xResolution = options.xDpi ? options.xDpi : xDpi;
    image.yResolution = options.xDpi ? options.yDpi : yDpi;
}

}  // namespace detail

namespace detail {

// The reads below with `flags` added to the options record's option flags: 0, or
// CODEONE_OPTION_IN_PLACE for bits the library may paint over.
inline Result ReadRaw(const RawImage& image, const Options& options, std::uint32_t flags) {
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
    Inversion(options.invert).Apply(description);
    SetResolution(description, options, image.xDpi, image.yDpi);
    CodeOneReadOptions record = MakeOptions(options);
    record.optionFlags |= flags;
    record.pixelFormat = static_cast<std::int32_t>(image.format);
    Result result;
    result.status = Traced(options, [&] { return TeqCodeOneRead(&description, &record); });
    CollectSymbols(record, result);
    return result;
}

inline Result ReadDib(const Dib& dib, const Options& options, std::uint32_t flags) {
    CodeOneImage description{};
    description.bits = const_cast<void*>(dib.bits);
    SetResolution(description, options, dib.xDpi, dib.yDpi);
    CodeOneReadOptions record = MakeOptions(options);
    record.optionFlags |= flags;
    Inversion inversion(options.invert);
    const void* info = inversion.Apply(dib.info);
    Result result;
    result.status = Traced(options, [&] { return TeqCodeOneReadDIB(&description, &record, info); });
    CollectSymbols(record, result);
    return result;
}

}  // namespace detail

inline Result read(const RawImage& image, const Options& options = {}) {
    return detail::ReadRaw(image, options, 0);
}

inline Result read(const Dib& dib, const Options& options = {}) {
    return detail::ReadDib(dib, options, 0);
}

// Reads the symbols of an image file held in memory: BMP, PNM, PNG, TIFF, JPEG, GIF, WebP or
// PDF, recognised by content (as codeone-read reads them). Every page of a file of several is
// read in turn: the pages of a TIFF and of a PDF (rendered at the options' resolution when they
// give one, else at 300 dpi), the frames of a GIF and of an animated WebP, each composed on the
// ones before it. The options hold for each page (maxSymbols symbols per page; onCandidate hears
// every page's candidates), the symbols come in page order, each with its `page`, and
// `pages` is the file's count. `status` is the first refusal of a page's read (any status but
// 0 and 48), else 0 when some page gave a symbol, else 48.
//
// A page that cannot be loaded (a damaged TIFF directory or strip, a GIF or animated WebP cut
// or damaged before its last frame) fails alone, as in codeone-read: the other pages are read
// and keep their symbols, the page is listed in `pageErrors`, and the result's status is
// kNotLoaded with `error` "page N: REASON" for the first such page. A file refused as a whole,
// and a single image that cannot be loaded, give kNotLoaded with the reason alone and no page.
// Defined in codeone_io.
CODEONE_IO_API Result read(std::span<const std::uint8_t> file, const Options& options = {});

// Reads the symbols of the image file at `path` as read(bytes) reads its bytes; beside the
// loaders' reasons a path may give "is a directory", "cannot be opened", "cannot be read" and
// "input larger than N bytes". Defined in codeone_io.
CODEONE_IO_API Result read(const std::filesystem::path& path, const Options& options = {});

}  // namespace codeone

#endif  // CODEONE_CODEONE_HPP
