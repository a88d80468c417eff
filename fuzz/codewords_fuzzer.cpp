// Error correction and data decoding on arbitrary codewords. Every input is tried as each
// version A to H: its first bytes fill that version's codewords (zero beyond the input), the
// rest of the codeword buffer holds a marker. Then:
// - CorrectCodewords fails or corrects at most half the check codewords; after a success every
//   block has zero syndromes and no more codewords changed than it reports; after a failure
//   some block is still uncorrected and unchanged, and every changed block is a codeword;
// - DecodeCodewords on the corrected and on the raw data codewords, each held in a heap buffer
//   exactly as long as the data and writing into one exactly as long as its capacity (the full
//   data buffer, then a short one), returns 0 or 87 with a length within its capacity;
// - DecodeSymbolData on the raw codewords gives what correction and decoding give one after
//   the other, and again the same on the corrected codewords.
// No call may change the reader state outside the read work areas.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "read/decode.h"
#include "read/reed_solomon.h"
#include "state/reader_state.h"
#include "symbol/version_table.h"

namespace {

using fuzzsupport::Require;

constexpr uint8_t kMarker = 0xA7;

// c(alpha^j) of one block, the first codeword the highest power: zero for j = 0..2t-1 exactly
// when the block is a codeword of the generator with those roots.
uint8_t EvaluateBlock(const uint8_t* buffer, int32_t block, int32_t blocks, int32_t n, int32_t j) {
    uint8_t point = GfExp[j % 255];
    uint8_t sum = 0;
    for (int32_t k = 0; k < n; ++k)
        sum = static_cast<uint8_t>(GfMultiply(sum, point) ^ buffer[k * blocks + block]);
    return sum;
}

bool BlockIsCodeword(const uint8_t* buffer, int32_t block, const RsBlockInfo& info) {
    const int32_t n = info.dataPerBlock + info.eccPerBlock;
    for (int32_t j = 0; j < info.eccPerBlock; ++j) {
        if (EvaluateBlock(buffer, block, info.blocks, n, j) != 0) return false;
    }
    return true;
}

int32_t ChangedInBlock(const uint8_t* before, const uint8_t* after, int32_t block,
                       const RsBlockInfo& info) {
    const int32_t n = info.dataPerBlock + info.eccPerBlock;
    int32_t changed = 0;
    for (int32_t k = 0; k < n; ++k) {
        size_t at = static_cast<size_t>(k * info.blocks + block);
        changed += before[at] != after[at];
    }
    return changed;
}

// The reader state outside ReadState, which the read step has no business changing.
struct OtherState {
    std::vector<uint8_t> frame, image, scan, locate;

    explicit OtherState(const ReaderState& state)
        : frame(Bytes(state.frame)),
          image(Bytes(state.image)),
          scan(Bytes(state.scan)),
          locate(Bytes(state.locate)) {}

    template <typename Part>
    static std::vector<uint8_t> Bytes(const Part& part) {
        auto* base = reinterpret_cast<const uint8_t*>(&part);
        return std::vector<uint8_t>(base, base + sizeof part);
    }

    void RequireSame(const ReaderState& state) const {
        Require(frame == Bytes(state.frame), "frame state changed");
        Require(image == Bytes(state.image), "image state changed");
        Require(scan == Bytes(state.scan), "scan state changed");
        Require(locate == Bytes(state.locate), "locate state changed");
    }
};

void RequireMarkerKept(const ReaderState& state, int32_t total) {
    for (int32_t i = total; i < kCodewordBufferSize; ++i) {
        Require(state.read.codewordBuffer[i] == kMarker, "codeword written beyond the version's");
    }
}

struct Decoded {
    Outcome status = Outcome::kOk;
    std::vector<uint8_t> data;
};

// DecodeCodewords on copies of the data codewords, into an output exactly `capacity` long.
Decoded DecodeCopy(ReaderState& state, const uint8_t* codewords, int32_t dataCount,
                   int32_t capacity) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[static_cast<size_t>(dataCount)]);
    std::memcpy(in.get(), codewords, static_cast<size_t>(dataCount));
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(capacity)]);
    int32_t length = -1;
    Decoded decoded;
    decoded.status = DecodeCodewords(state.read, out.get(), in.get(), capacity, dataCount, &length);
    Require(decoded.status == Outcome::kOk || decoded.status == Outcome::kEncodationError,
            "DecodeCodewords outcome other than done or an encodation error");
    Require(length >= 0 && length <= capacity, "decoded length outside the capacity");
    Require(decoded.status == Outcome::kOk || length == 0, "length given with an encodation error");
    Require(std::memcmp(in.get(), codewords, static_cast<size_t>(dataCount)) == 0,
            "DecodeCodewords changed its input");
    decoded.data.assign(out.get(), out.get() + length);
    return decoded;
}

// The short capacity decodes a prefix or fails, never more.
void CheckShortCapacity(ReaderState& state, const uint8_t* codewords, int32_t dataCount,
                        const Decoded& full) {
    if (full.status != Outcome::kOk || full.data.empty()) return;
    int32_t capacity = static_cast<int32_t>(full.data.size()) / 2;
    if (capacity == 0) return;
    Decoded cut = DecodeCopy(state, codewords, dataCount, capacity);
    if (cut.status == Outcome::kOk) {
        Require(std::memcmp(cut.data.data(), full.data.data(), cut.data.size()) == 0,
                "short capacity decoded other bytes");
    }
}

// DecodeSymbolData on the state's codewords; when correction succeeds it must agree with the
// separate steps.
void CheckSymbolData(ReaderState& state, const uint8_t* expectedCodewords,
                     const Decoded* expected) {
    const VersionInfo& version = VersionTable[state.locate.versionIndex];
    int32_t margin = -12345;
    Outcome status = DecodeSymbolData(state.read, state.locate.versionIndex, &margin);
    Require(status == Outcome::kOk || status == Outcome::kNotFound,
            "DecodeSymbolData outcome other than read or not found");
    Require(state.read.dataLength >= 0 && state.read.dataLength <= kDataBufferSize,
            "data length outside the data buffer");
    RequireMarkerKept(state, TotalCodewords(version));
    if (expected == nullptr) {
        Require(status != Outcome::kOk, "uncorrectable codewords decoded");
        Require(state.read.dataLength == 0, "data length after failed correction");
        return;
    }
    Require(margin != -12345, "no margin after correction");
    Require(std::memcmp(state.read.codewordBuffer, expectedCodewords,
                        static_cast<size_t>(TotalCodewords(version))) == 0,
            "DecodeSymbolData corrected differently");
    Require((status == Outcome::kOk) == (expected->status == Outcome::kOk),
            "DecodeSymbolData status disagrees");
    if (status == Outcome::kOk) {
        Require(state.read.dataLength == static_cast<int32_t>(expected->data.size()) &&
                    std::memcmp(state.read.dataBuffer, expected->data.data(),
                                expected->data.size()) == 0,
                "DecodeSymbolData decoded other bytes");
    } else {
        Require(state.read.dataLength == 0, "data length after an encodation error");
    }
}

void TryVersion(ReaderState& state, const uint8_t* data, size_t size, int32_t versionIndex) {
    const VersionInfo& version = VersionTable[versionIndex];
    const RsBlockInfo& info = RsBlockTable[version.rsConfig - 1];
    const int32_t total = TotalCodewords(version);
    state.locate.versionIndex = versionIndex;
    const OtherState other(state);

    std::vector<uint8_t> raw(static_cast<size_t>(total), 0);
    std::memcpy(raw.data(), data, size < raw.size() ? size : raw.size());
    std::memset(state.read.codewordBuffer, kMarker, sizeof state.read.codewordBuffer);
    std::memcpy(state.read.codewordBuffer, raw.data(), raw.size());

    int32_t corrected = CorrectCodewords(state.read, version.rsConfig);
    Require(corrected >= -1 && corrected <= version.eccCodewords / 2,
            "correction count outside -1 and half the check codewords");
    RequireMarkerKept(state, total);
    std::vector<uint8_t> after(state.read.codewordBuffer, state.read.codewordBuffer + total);
    int32_t changed = 0;
    bool someBlockLeft = false;
    for (int32_t block = 0; block < info.blocks; ++block) {
        int32_t blockChanged = ChangedInBlock(raw.data(), after.data(), block, info);
        changed += blockChanged;
        Require(blockChanged <= info.eccPerBlock / 2, "block changed beyond its correction");
        bool codeword = BlockIsCodeword(after.data(), block, info);
        if (blockChanged > 0) Require(codeword, "changed block is not a codeword");
        if (!codeword && blockChanged == 0) someBlockLeft = true;
    }
    if (corrected >= 0) {
        Require(!someBlockLeft, "success with non-zero syndromes");
        Require(changed <= corrected, "more codewords changed than corrected");
    } else {
        Require(someBlockLeft, "failure with every block a codeword");
    }

    Decoded fromRaw = DecodeCopy(state, raw.data(), version.dataCodewords, kDataBufferSize);
    CheckShortCapacity(state, raw.data(), version.dataCodewords, fromRaw);
    Decoded fromCorrected;
    if (corrected >= 0) {
        fromCorrected = DecodeCopy(state, after.data(), version.dataCodewords, kDataBufferSize);
        CheckShortCapacity(state, after.data(), version.dataCodewords, fromCorrected);
    }

    std::memset(state.read.codewordBuffer, kMarker, sizeof state.read.codewordBuffer);
    std::memcpy(state.read.codewordBuffer, raw.data(), raw.size());
    CheckSymbolData(state, after.data(), corrected >= 0 ? &fromCorrected : nullptr);
    if (corrected >= 0) {
        // Corrected codewords need no further correction and decode the same.
        std::memset(state.read.codewordBuffer, kMarker, sizeof state.read.codewordBuffer);
        std::memcpy(state.read.codewordBuffer, after.data(), after.size());
        CheckSymbolData(state, after.data(), &fromCorrected);
    }
    other.RequireSame(state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One state for all inputs, as a reading thread has; set apart from the library's own.
    static ReaderState* state = [] {
        auto* fresh = new ReaderState;
        std::memset(static_cast<void*>(fresh), 0, sizeof *fresh);
        return fresh;
    }();
    for (int32_t versionIndex = kFirstVersionIndex; versionIndex <= kLastVersionIndex;
         ++versionIndex) {
        TryVersion(*state, data, size, versionIndex);
    }
    // Indices without a version are refused without decoding.
    for (int32_t versionIndex : {0, kFirstVersionIndex - 1, kLastVersionIndex + 1}) {
        state->locate.versionIndex = versionIndex;
        int32_t margin = 0;
        Require(DecodeSymbolData(state->read, state->locate.versionIndex, &margin) ==
                        Outcome::kNotFound &&
                    state->read.dataLength == 0,
                "version without a table row decoded");
    }
    return 0;
}
