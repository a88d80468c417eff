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

#include <algorithm>
#include <array>
#include <cerrno>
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

#if __has_include(<iconv.h>)
#include <iconv.h>
#define CODEONE_HAS_ICONV 1
#endif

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

// A symbol's place in a Structured Append sequence: part `index` of `count` (1 to count, 2 to
// 128); both 0 for a symbol of no sequence.
struct Sequence {
    int index = 0;
    int count = 0;
    bool operator==(const Sequence&) const = default;
};

// An ECI designator of a message: its number (3 ISO 8859-1, 26 UTF-8, 899 binary, ...) and the
// byte of the message where the text it governs begins.
struct Eci {
    std::int32_t number = 0;
    std::int32_t position = 0;
    bool operator==(const Eci&) const = default;
};

struct Symbol {
    char version = '?';    // 'A' to 'H'
    int versionIndex = 0;  // 3 to 10
    // The data bytes (codeone.h): for a symbol in the ECI protocol its form, "\000026..."
    // (designators of a backslash and six digits, backslashes of the text doubled); for a GS1
    // symbol its element strings, FNC1 after the first as the separator 29.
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
    Sequence sequence;  // Structured Append: its part and the sequence's count
    // ECI designators, in order (empty for a symbol without them), and the message: the data
    // without the designators, each doubled backslash single (the data themselves without ECI).
    std::vector<Eci> eci;
    std::vector<std::uint8_t> message;
    bool gs1 = false;  // FNC1 in first position: GS1 element strings
    // The GS1 human-readable form, "(01)09501101530003(10)AB12", when every element string is
    // of an Application Identifier the library knows; else empty.
    std::string hri;
    // The message as UTF-8, when the symbol has ECI designators and each names a character set
    // this build converts (ISO 8859, Windows code pages, UTF-8, UTF-16 and UTF-32, Shift JIS,
    // GB 2312, GBK, GB 18030, Big5, EUC-KR, through the C library's iconv; ISO 8859-1 and UTF-8
    // also without it); the text before the first designator is of ISO 8859-1.
    std::optional<std::string> utf8;

    // The text of the symbol: `utf8` when there is one, else the message's bytes as they are
    // (for a symbol without ECI its data, as earlier versions of this header gave them).
    std::string_view text() const {
        if (utf8) return *utf8;
        return {reinterpret_cast<const char*>(message.data()), message.size()};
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

// The iconv name of the character set ECI `number` names, or null.
inline const char* EciCharset(std::int32_t number) {
    static const char* const iso8859[] = {
        "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",  "ISO-8859-5",  "ISO-8859-6",
        "ISO-8859-7",  "ISO-8859-8",  "ISO-8859-9",  "ISO-8859-10", "ISO-8859-11", nullptr,
        "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "ISO-8859-16"};
    static const char* const others[] = {
        "SHIFT_JIS", "CP1250", "CP1251", "CP1252", "CP1256",  "UTF-16BE", "UTF-8",    "US-ASCII",
        "BIG5",      "GB2312", "EUC-KR", "GBK",    "GB18030", "UTF-16LE", "UTF-32BE", "UTF-32LE"};
    if (number == 0 || number == 2) return "CP437";
    if (number == 1) return "ISO-8859-1";
    if (number >= 3 && number <= 18) return iso8859[number - 3];
    if (number >= 20 && number <= 35) return others[number - 20];
    if (number == 170) return "US-ASCII";  // ISO/IEC 646 invariant characters
    return nullptr;
}

// Whether the bytes are UTF-8.
inline bool IsUtf8(const std::uint8_t* bytes, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t lead = bytes[i];
        std::size_t extra;
        std::uint32_t code;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07u;
        } else {
            return false;
        }
        if (length - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (bytes[i + k] & 0x3Fu);
        }
        static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Appends `length` bytes of character set `charset` to `out` as UTF-8; false when the set or
// the bytes cannot be converted.
inline bool AppendUtf8(const char* charset, const std::uint8_t* bytes, std::size_t length,
                       std::string& out) {
    if (std::string_view(charset) == "UTF-8") {
        if (!IsUtf8(bytes, length)) return false;
        out.append(reinterpret_cast<const char*>(bytes), length);
        return true;
    }
    if (std::string_view(charset) == "ISO-8859-1") {
        for (std::size_t i = 0; i < length; ++i) {
            if (bytes[i] < 0x80) {
                out += static_cast<char>(bytes[i]);
            } else {
                out += static_cast<char>(0xC0 | (bytes[i] >> 6));
                out += static_cast<char>(0x80 | (bytes[i] & 0x3F));
            }
        }
        return true;
    }
#ifdef CODEONE_HAS_ICONV
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> in(bytes, bytes + length);
    char* from = in.data();
    std::size_t left = length;
    bool converted = true;
    char buffer[256];
    for (bool flushing = false;;) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = flushing ? iconv(cd, nullptr, nullptr, &to, &room)
                                          : iconv(cd, &from, &left, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            converted = false;  // a byte of no character, or a character cut at the end
            break;
        }
        if (done != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
        }
    }
    iconv_close(cd);
    return converted;
#else
    return false;
#endif
}

}  // namespace detail

// The message as UTF-8 when every ECI names a character set this build converts and the bytes
// are of those sets (the text before the first designator of ISO 8859-1); else nothing.
inline std::optional<std::string> eciText(std::span<const std::uint8_t> message,
                                          const std::vector<Eci>& eci) {
    std::string text;
    std::size_t from = 0;
    const char* charset = "ISO-8859-1";
    for (std::size_t k = 0; k <= eci.size(); ++k) {
        const std::size_t to =
            k < eci.size() ? static_cast<std::size_t>(eci[k].position) : message.size();
        if (to < from || to > message.size()) return std::nullopt;
        if (to > from && !detail::AppendUtf8(charset, message.data() + from, to - from, text)) {
            return std::nullopt;
        }
        if (k == eci.size()) break;
        charset = detail::EciCharset(eci[k].number);
        if (!charset) return std::nullopt;
        from = to;
    }
    return text;
}

namespace detail {

// Data in the ECI protocol's form split into the message and its designators, as the library
// splits them (a backslash and six digits a designator, two backslashes one of the text).
inline void SplitEci(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& message,
                     std::vector<Eci>& eci) {
    message.clear();
    eci.clear();
    for (std::size_t i = 0; i < data.size();) {
        if (data[i] == '\\' && i + 1 < data.size() && data[i + 1] == '\\') {
            message.push_back('\\');
            i += 2;
            continue;
        }
        if (data[i] == '\\' && i + 7 <= data.size() &&
            std::all_of(data.begin() + static_cast<std::ptrdiff_t>(i + 1),
                        data.begin() + static_cast<std::ptrdiff_t>(i + 7),
                        [](std::uint8_t c) { return c >= '0' && c <= '9'; })) {
            std::int32_t number = 0;
            for (std::size_t k = i + 1; k < i + 7; ++k)
                number = number * 10 + (data[k] - '0');
            eci.push_back(Eci{number, static_cast<std::int32_t>(message.size())});
            i += 7;
            continue;
        }
        message.push_back(data[i++]);
    }
}

// The GS1 human-readable form of a message, or empty.
inline std::string HumanReadable(const std::vector<std::uint8_t>& message) {
    const auto length = static_cast<std::int32_t>(message.size());
    const std::int32_t size = TeqCodeOneGs1HumanReadable(message.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::string hri(static_cast<std::size_t>(size), '\0');
    TeqCodeOneGs1HumanReadable(message.data(), length, hri.data(), size);
    return hri;
}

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
    record.resultForm = CODEONE_RESULT_FORM_CONTENT;
    if (options.dark || options.light) {
        record.optionFlags |= CODEONE_OPTION_USE_REFERENCES;
        record.darkReference = HostColour(options.dark.value_or(0x000000u));
        record.lightReference = HostColour(options.light.value_or(0xFFFFFFu));
    }
    Inversion(options.invert).Apply(record);
    return record;
}

// The content fields of a record of `size` bytes at `record` into `symbol`, each part checked
// against the record's size; false when one lies outside it.
inline bool CollectContent(const std::uint8_t* record, std::size_t size, Symbol& symbol) {
    CodeOneResultContent head;
    std::memcpy(&head, record, offsetof(CodeOneResultContent, data));
    auto inside = [size](std::int32_t offset, std::int64_t bytes) {
        return offset >= 0 && bytes >= 0 && static_cast<std::uint64_t>(offset) + bytes <= size;
    };
    if (!inside(head.messageOffset, head.messageLength) ||
        !inside(head.eciOffset, int64_t{head.eciCount} * int64_t{sizeof(CodeOneEci)}) ||
        !inside(head.hriOffset, head.hriLength)) {
        return false;
    }
    symbol.sequence = Sequence{head.sequenceIndex, head.sequenceCount};
    symbol.gs1 = (head.contentFlags & CODEONE_CONTENT_GS1) != 0;
    symbol.message.assign(record + head.messageOffset,
                          record + head.messageOffset + head.messageLength);
    for (std::int32_t i = 0; i < head.eciCount; ++i) {
        CodeOneEci eci;
        std::memcpy(&eci, record + head.eciOffset + i * sizeof eci, sizeof eci);
        symbol.eci.push_back(Eci{eci.number, eci.position});
    }
    symbol.hri.assign(reinterpret_cast<const char*>(record) + head.hriOffset,
                      static_cast<std::size_t>(head.hriLength));
    if (!symbol.eci.empty()) symbol.utf8 = eciText(symbol.message, symbol.eci);
    return true;
}

// Copies the records of the result block into `result`, each checked against the block's size.
inline void CollectSymbols(const CodeOneReadOptions& record, Result& result) {
    ResultBlock block(record.resultBlock);
    if (!record.resultPointer || record.resultCount <= 0) return;
    const auto* base = static_cast<const std::uint8_t*>(record.resultPointer);
    const bool longRecord = record.size >= CODEONE_OPTIONS_LONG_SIZE;
    const bool content = longRecord && record.resultForm == CODEONE_RESULT_FORM_CONTENT;
    const bool geometry =
        content || (longRecord && record.resultForm == CODEONE_RESULT_FORM_GEOMETRY);
    const std::size_t fixed = content    ? offsetof(CodeOneResultContent, data)
                              : geometry ? offsetof(CodeOneResultGeometry, data)
                                         : offsetof(CodeOneResult, data);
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
            std::memcpy(&place, base + at, offsetof(CodeOneResultGeometry, data));
            for (int c = 0; c < 4; ++c)
                symbol.corners[c] = Point{place.corners[2 * c], place.corners[2 * c + 1]};
            symbol.angle = place.angle / 100.0;
            symbol.pass = static_cast<std::uint32_t>(place.pass);
        }
        symbol.message = symbol.data;
        if (content && !CollectContent(base + at, size, symbol)) break;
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

// A message: one symbol of no sequence, or the parts of a Structured Append sequence joined.
struct Message {
    int count = 0;                   // the sequence's count of parts; 0 for a symbol of none
    std::vector<std::size_t> parts;  // where its symbols are in the input, by their index
    std::vector<int> missing;        // the indexes (1 to count) of parts not found
    bool complete() const { return missing.empty(); }
    // Complete: the symbol itself, or the parts joined: their data and messages one after
    // another, the designators at their places in the joined message, its text (utf8) and, for
    // GS1, its human-readable form; the version, box, corners and the like of the first part;
    // sequence {0, count}. Incomplete: the first part found with no data, message or text, so
    // that a part is never taken for the whole.
    Symbol symbol;
};

// The parts of one sequence, in the order of their indexes (1 to count, all of them), joined.
// A part after the first that begins without a designator in a sequence whose parts have
// designators is read in the ECI protocol too (its data are in its form: later parts carry no
// flag of their own).
inline Symbol joinParts(const std::vector<const Symbol*>& parts) {
    Symbol joined;
    if (parts.empty()) return joined;
    joined = *parts.front();
    joined.data.clear();
    joined.message.clear();
    joined.eci.clear();
    joined.utf8.reset();
    joined.sequence = Sequence{0, parts.front()->sequence.count};
    const bool eciProtocol = std::any_of(parts.begin(), parts.end(),
                                         [](const Symbol* part) { return !part->eci.empty(); });
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Symbol& part = *parts[k];
        std::vector<std::uint8_t> message = part.message;
        std::vector<Eci> eci = part.eci;
        if (k > 0 && eciProtocol && eci.empty() && part.message == part.data)
            detail::SplitEci(part.data, message, eci);
        const auto at = static_cast<std::int32_t>(joined.message.size());
        for (Eci& e : eci)
            joined.eci.push_back(Eci{e.number, e.position + at});
        joined.data.insert(joined.data.end(), part.data.begin(), part.data.end());
        joined.message.insert(joined.message.end(), message.begin(), message.end());
    }
    joined.hri = joined.gs1 ? detail::HumanReadable(joined.message) : std::string();
    if (!joined.eci.empty()) joined.utf8 = eciText(joined.message, joined.eci);
    return joined;
}

// The messages of `symbols` (a read's, or several reads' in the order they were made): each
// symbol of no sequence on its own, and the parts of each Structured Append sequence joined,
// in the order of the first symbol of each. Code One sequences carry no identifier: a part
// joins the earliest sequence of its count that lacks its index, else begins another.
inline std::vector<Message> mergeSequences(const std::vector<Symbol>& symbols) {
    std::vector<Message> messages;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const Sequence& sequence = symbols[i].sequence;
        if (sequence.count < 2 || sequence.index < 1 || sequence.index > sequence.count) {
            Message single;
            single.parts.push_back(i);
            single.symbol = symbols[i];
            messages.push_back(std::move(single));
            continue;
        }
        auto open = std::find_if(messages.begin(), messages.end(), [&](const Message& m) {
            return m.count == sequence.count &&
                   std::none_of(m.parts.begin(), m.parts.end(), [&](std::size_t p) {
                       return symbols[p].sequence.index == sequence.index;
                   });
        });
        if (open == messages.end()) {
            messages.emplace_back();
            open = messages.end() - 1;
            open->count = sequence.count;
        }
        open->parts.push_back(i);
    }
    for (Message& message : messages) {
        if (message.count == 0) continue;
        std::sort(message.parts.begin(), message.parts.end(), [&](std::size_t a, std::size_t b) {
            return symbols[a].sequence.index < symbols[b].sequence.index;
        });
        for (int index = 1, k = 0; index <= message.count; ++index) {
            if (k < static_cast<int>(message.parts.size()) &&
                symbols[message.parts[static_cast<std::size_t>(k)]].sequence.index == index) {
                ++k;
            } else {
                message.missing.push_back(index);
            }
        }
        std::vector<const Symbol*> parts;
        for (std::size_t p : message.parts)
            parts.push_back(&symbols[p]);
        if (message.complete()) {
            message.symbol = joinParts(parts);
        } else {
            message.symbol = *parts.front();
            message.symbol.data.clear();
            message.symbol.message.clear();
            message.symbol.eci.clear();
            message.symbol.utf8.reset();
            message.symbol.hri.clear();
        }
    }
    return messages;
}

}  // namespace codeone

#endif  // CODEONE_CODEONE_HPP
