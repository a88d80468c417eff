// Scanner cost against a plain loop over the same bytes: the ratio shows how close each scanner
// comes to the cost of touching the bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "image/palette.h"
#include "image/pixel_format.h"
#include "image/row_scanners.h"
#include "image/transitions.h"

namespace {

// A multiple of 8, so a 1-bit row is exactly 310 bytes and kRowPixels / 8 drops no pixel.
constexpr int32_t kRowPixels = 2480;     // an A4 page at 300 dpi
constexpr int32_t kColumnPixels = 3508;  // its height
// An upper bound: runs that overlap merge, and the line then has fewer changes.
constexpr int32_t kTransitions = 40;

// Fills the reader's state by hand for one bit depth, with the dark and light references at the
// two ends of the 32-bit range, then runs the reader's own palette and format setup on it. The
// caller keeps the pointer for as long as it scans through views of the state.
std::unique_ptr<ReaderState> Setup(int16_t bitsPerPixel) {
    auto state = std::make_unique<ReaderState>();
    state->frame.bitsPerPixel = bitsPerPixel;
    state->frame.darkReference = 0;
    state->frame.lightReference = 0xFFFFFFFFu;
    SetUpPalette(*state);
    SelectPixelFormat(*state);
    return state;
}

// Dark flags of a mostly white line with about kTransitions changes.
std::vector<int> SparseLine(int32_t length) {
    std::vector<int> dark(static_cast<size_t>(length), 0);
    // The fixed seed gives the same line for the same length, so a scanner and its baseline work
    // on equal bytes.
    std::mt19937 random(7);
    for (int run = 0; run < kTransitions / 2; ++run) {
        // A start is at most length - 41 and a width at most 32, so a run ends by length - 9,
        // inside the line. The length must exceed 40, or the modulus becomes zero or wraps.
        int32_t start = static_cast<int32_t>(random() % static_cast<uint32_t>(length - 40));
        int32_t width = 3 + static_cast<int32_t>(random() % 30);
        for (int32_t i = start; i < start + width; ++i)
            dark[static_cast<size_t>(i)] = 1;
    }
    return dark;
}

// Packs from the high bit down with dark as 1: pixel 10 sets 0x80 >> 2 = 0x20 in byte 1. The size
// rounds up, so a length that is no multiple of 8 ends in light padding bits.
std::vector<uint8_t> PackBits(const std::vector<int>& dark) {
    std::vector<uint8_t> bytes((dark.size() + 7) / 8, 0);
    for (size_t i = 0; i < dark.size(); ++i) {
        if (dark[i]) bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (0x80u >> (i % 8)));
    }
    return bytes;
}

// Bytes of a line of `length` pixels of `bytesPerPixel`, dark 0, light 255.
std::vector<uint8_t> GreyBytes(const std::vector<int>& dark, int32_t bytesPerPixel) {
    std::vector<uint8_t> bytes;
    for (int d : dark)
        bytes.insert(bytes.end(), static_cast<size_t>(bytesPerPixel), d ? 0 : 255);
    return bytes;
}

// Scanner and baseline both report pixels, not bytes, so their rates divide directly into the
// ratio wanted here, whatever the bit depth.
void ReportPixels(benchmark::State& bench, int32_t pixels) {
    bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()) * pixels);
}

void RunPackedRow(benchmark::State& bench, const std::vector<uint8_t>& row) {
    std::vector<int32_t> list(static_cast<size_t>(kRowPixels + 8));
    for (auto _ : bench) {
        int32_t n = ScanPackedRow(row.data(), list.data(), static_cast<int32_t>(list.size()),
                                  kRowPixels, 0, 0);
        // Without these two calls the compiler could drop work whose count and list nobody reads.
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    ReportPixels(bench, kRowPixels);
}

void BM_PackedRowSparse(benchmark::State& bench) {
    RunPackedRow(bench, PackBits(SparseLine(kRowPixels)));
}

// Random bytes are the costly end for a scanner that skips uniform ones: 2 of the 256 values, 0x00
// and 0xFF, are uniform, and about half of all neighbouring pixels differ.
void BM_PackedRowRandom(benchmark::State& bench) {
    std::vector<uint8_t> row(static_cast<size_t>(kRowPixels / 8));
    std::mt19937 random(11);
    for (uint8_t& b : row)
        b = static_cast<uint8_t>(random());
    RunPackedRow(bench, row);
}

// Baseline of the 1-bit rows: skip the uniform bytes and count the others.
void BM_PlainSkipSparse(benchmark::State& bench) {
    std::vector<uint8_t> row = PackBits(SparseLine(kRowPixels));
    for (auto _ : bench) {
        int32_t mixed = 0;
        for (uint8_t b : row)
            mixed += b != 0;
        benchmark::DoNotOptimize(mixed);
    }
    ReportPixels(bench, kRowPixels);
}

void BM_ByteRow(benchmark::State& bench, int16_t bitsPerPixel) {
    auto state = Setup(bitsPerPixel);
    std::vector<uint8_t> row = GreyBytes(SparseLine(kRowPixels), bitsPerPixel / 8);
    std::vector<int32_t> list(static_cast<size_t>(kRowPixels + 8));
    for (auto _ : bench) {
        int32_t n = ScanRow(ViewOf(*state), row.data(), list.data(),
                            static_cast<int32_t>(list.size()), kRowPixels);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    ReportPixels(bench, kRowPixels);
}

// Baseline of the byte rows: the sum of the same bytes.
void BM_PlainSumRow(benchmark::State& bench, int32_t bytesPerPixel) {
    std::vector<uint8_t> row = GreyBytes(SparseLine(kRowPixels), bytesPerPixel);
    for (auto _ : bench) {
        // At most 7440 bytes of 255, about 1.9 million, so the sum cannot overflow.
        uint32_t sum = 0;
        for (uint8_t b : row)
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
    ReportPixels(bench, kRowPixels);
}

// A page of kColumnPixels rows whose column `x` is a sparse line; the rest is light.
struct Page {
    std::vector<uint8_t> bits;
    int32_t stride;
    int32_t x;
};

Page MakePage(int16_t bitsPerPixel) {
    Page page;
    // Rows are padded to a multiple of 4 bytes: 310 becomes 312 at 1 bit, and 2480 stays as it is
    // at 8 bits.
    page.stride = (kRowPixels * bitsPerPixel / 8 + 3) / 4 * 4;
    // In the 1-bit page this is bit 5 of byte 154, so the column runs inside a byte and not along
    // its edge.
    page.x = 1237;
    uint8_t light = bitsPerPixel == 1 ? 0x00 : 0xFF;
    page.bits.assign(static_cast<size_t>(page.stride) * kColumnPixels, light);
    std::vector<int> dark = SparseLine(kColumnPixels);
    for (int32_t y = 0; y < kColumnPixels; ++y) {
        if (!dark[static_cast<size_t>(y)]) continue;
        uint8_t* row = page.bits.data() + static_cast<size_t>(y) * page.stride;
        if (bitsPerPixel == 1) {
            // Plain assignment is enough, since the byte's other seven pixels are light, which is
            // 0 at this depth.
            row[page.x / 8] = static_cast<uint8_t>(0x80u >> (page.x % 8));
        } else {
            // x is a byte index only at 8 bits a pixel, the one byte depth the column benchmarks
            // are registered with.
            row[page.x] = 0;
        }
    }
    return page;
}

void BM_Column(benchmark::State& bench, int16_t bitsPerPixel) {
    auto state = Setup(bitsPerPixel);
    Page page = MakePage(bitsPerPixel);
    // The product is divided before it is added: 1237 / 8 = 154 at 1 bit, and 1237 at 8 bits. At 1
    // bit the address names a byte and not a pixel, so page.x is passed to the scan as well.
    const uint8_t* first = page.bits.data() + page.x * bitsPerPixel / 8;
    std::vector<int32_t> list(static_cast<size_t>(kColumnPixels + 8));
    for (auto _ : bench) {
        int32_t n =
            ScanColumn(ViewOf(*state), first, list.data(), static_cast<int32_t>(list.size()),
                       page.stride, kColumnPixels, page.x);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    ReportPixels(bench, kColumnPixels);
}

// Baseline of the columns: the sum of the same bytes, one per row.
void BM_PlainSumColumn(benchmark::State& bench, int16_t bitsPerPixel) {
    Page page = MakePage(bitsPerPixel);
    const uint8_t* first = page.bits.data() + page.x * bitsPerPixel / 8;
    for (auto _ : bench) {
        uint32_t sum = 0;
        for (int32_t y = 0; y < kColumnPixels; ++y)
            sum += first[static_cast<size_t>(y) * page.stride];
        benchmark::DoNotOptimize(sum);
    }
    ReportPixels(bench, kColumnPixels);
}

BENCHMARK(BM_PackedRowSparse);
BENCHMARK(BM_PlainSkipSparse);
BENCHMARK(BM_PackedRowRandom);
BENCHMARK_CAPTURE(BM_ByteRow, Bits8, 8);
// This argument counts bytes a pixel where BM_ByteRow takes bits: 1 goes with 8, and 3 with 24.
BENCHMARK_CAPTURE(BM_PlainSumRow, Bits8, 1);
BENCHMARK_CAPTURE(BM_ByteRow, Bits24, 24);
BENCHMARK_CAPTURE(BM_PlainSumRow, Bits24, 3);
BENCHMARK_CAPTURE(BM_Column, Bits1, 1);
BENCHMARK_CAPTURE(BM_PlainSumColumn, Bits1, 1);
BENCHMARK_CAPTURE(BM_Column, Bits8, 8);
BENCHMARK_CAPTURE(BM_PlainSumColumn, Bits8, 8);

}  // namespace
