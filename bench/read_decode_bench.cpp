// Reed-Solomon correction and data decoding of full version H symbols, one per mode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "read/decode.h"
#include "read/reed_solomon.h"
#include "state/reader_state.h"
#include "symbol/version_table.h"

namespace {

// Times the two read steps separately on the largest matching version H symbol of the corpus. Each
// benchmark picks a symbol by tag, loads its codewords into a fresh reader state and then runs
// correction or decoding in the loop. A missing symbol skips the benchmark with an error instead
// of timing an empty buffer.
constexpr int32_t kVersionH = 10;

// The string value of "key" in one line of the corpus file.
std::string StringField(const std::string& line, const std::string& key) {
    // The match is textual: exactly one space after the colon, and string values only.
    std::string marker = "\"" + key + "\": \"";
    size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    at += marker.size();
    return line.substr(at, line.find('"', at) - at);
}

// Codewords of the version H symbol of the corpus with the most data whose tags hold `tag`.
std::vector<uint8_t> VersionHSymbol(const std::string& tag) {
    std::ifstream file(CODEONE_BENCH_DATA_DIR "/read_version_h.jsonl");
    std::string line, hex;
    size_t most = 0;
    while (std::getline(file, line)) {
        // The trailing comma keeps 10 from matching 100.
        if (line.find("\"versionIndex\": 10,") == std::string::npos) continue;
        if (line.find("\"" + tag + "\"") == std::string::npos) continue;
        size_t size = StringField(line, "dataHex").size();
        // Strictly greater, so the first of equally long symbols wins.
        if (size > most) {
            most = size;
            hex = StringField(line, "codewordsHex");
        }
    }
    std::vector<uint8_t> codewords;
    // Two digits make one byte; an odd last digit is dropped, so "A1F" gives only A1.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        codewords.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return codewords;
}

void Load(ReaderState& state, const std::vector<uint8_t>& codewords) {
    // Clears what an earlier load left behind the codewords, which must fit the buffer.
    std::memset(state.read.codewordBuffer, 0, sizeof state.read.codewordBuffer);
    std::memcpy(state.read.codewordBuffer, codewords.data(), codewords.size());
}

void BM_CorrectCodewordsClean(benchmark::State& bench) {
    auto state = std::make_unique<ReaderState>();
    std::vector<uint8_t> codewords = VersionHSymbol("mode:text");
    if (codewords.empty()) return bench.SkipWithError("corpus symbol missing");
    Load(*state, codewords);
    for (auto _ : bench)
        benchmark::DoNotOptimize(CorrectCodewords(state->read, 8));
}
BENCHMARK(BM_CorrectCodewordsClean);

// 35 errors in each of the 8 blocks: the buffer is restored outside the timing.
void BM_CorrectCodewordsFullErrors(benchmark::State& bench) {
    auto state = std::make_unique<ReaderState>();
    std::vector<uint8_t> codewords = VersionHSymbol("mode:text");
    if (codewords.empty()) return bench.SkipWithError("corpus symbol missing");
    // Rows are indexed from configuration minus one, so row 7 belongs to the 8 passed to
    // CorrectCodewords.
    const RsBlockInfo& info = RsBlockTable[7];
    std::vector<uint8_t> received = codewords;
    // The fixed seed gives the same errors in every run.
    std::mt19937 random(35);
    for (int32_t b = 0; b < info.blocks; ++b) {
        for (int32_t e = 0; e < info.eccPerBlock / 2; ++e) {
            // Blocks are interleaved: codeword k of block b sits at k * blocks + b, so e = 1, b =
            // 2 hits 10 * 8 + 2 = 82. Step 7 keeps the positions distinct, and XOR with 1 to 255
            // always alters the byte.
            received[(e * 7 + 3) * info.blocks + b] ^= static_cast<uint8_t>(1 + random() % 255);
        }
    }
    int32_t corrected = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        // Correction repairs the buffer in place; without reloading, later iterations would time a
        // clean symbol.
        Load(*state, received);
        bench.ResumeTiming();
        corrected = CorrectCodewords(state->read, 8);
        benchmark::DoNotOptimize(corrected);
    }
    // 8 blocks of 35 errors make 280; the last iteration's count is checked.
    if (corrected != 280) bench.SkipWithError("errors not corrected");
}
BENCHMARK(BM_CorrectCodewordsFullErrors);

void BM_DecodeCodewords(benchmark::State& bench, const char* tag) {
    auto state = std::make_unique<ReaderState>();
    std::vector<uint8_t> codewords = VersionHSymbol(tag);
    if (codewords.empty()) return bench.SkipWithError("corpus symbol missing");
    Load(*state, codewords);
    int32_t length = 0;
    for (auto _ : bench) {
        // Decoding leaves its input unchanged, so one load serves all iterations; only the data
        // codewords are passed.
        Outcome status =
            DecodeCodewords(state->read, state->read.dataBuffer, state->read.codewordBuffer,
                            kDataBufferSize, VersionTable[kVersionH].dataCodewords, &length);
        benchmark::DoNotOptimize(status);
    }
    // Throughput counts decoded bytes, not codewords.
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * length);
    bench.counters["bytes"] = length;
}
// The middle argument only labels the benchmark; the tag selects the symbol, so "text" below runs
// on mode:lower.
BENCHMARK_CAPTURE(BM_DecodeCodewords, ascii, "mode:text");
BENCHMARK_CAPTURE(BM_DecodeCodewords, c40, "mode:upper");
BENCHMARK_CAPTURE(BM_DecodeCodewords, text, "mode:lower");
BENCHMARK_CAPTURE(BM_DecodeCodewords, decimal, "mode:digit");
BENCHMARK_CAPTURE(BM_DecodeCodewords, edi, "mode:edi");
BENCHMARK_CAPTURE(BM_DecodeCodewords, byte, "mode:binary");

}  // namespace
