/*
 * Times two floors, a copy and a cache-line touch of an A4 page, beside whole reads of that page
 * and of an empty one, and reports how many times the floor a read costs. The pages are built and
 * checked first, so a wrong read ends the run with an error before any timing. Times are stored by
 * round, and a ratio is formed inside a round before the median is taken, so a slow spell of the
 * machine falls on both of its sides. The positions in the list of timed entries are fixed,
 * because the ratios name their entries by index.
 */
#include "interleaved.h"

#include <codeone/codeone.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "bench_pages.h"

namespace benchinterleaved {

namespace {

using benchpages::Page;

// Takes a copy because sorting the caller's times would break their pairing by round. An even
// count averages the middle two, so {3, 1, 2, 10} gives 2.5; no values give 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One byte of every cache line of the bytes: what any reader of every pixel must fetch.
uint32_t TouchLines(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    const uint8_t* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); i += 64)
        sum += p[i];
    return sum;
}

// us grows in counted rounds only, by one in each entry, so index r means the same round in all of
// them.
struct Timed {
    std::string name;
    std::function<void()> run;
    std::vector<double> us;  // one time a round
};

}  // namespace

std::vector<Target> Run(int rounds, std::string* error) {
    const benchpages::Matrix matrix = benchpages::LoadMatrix("s025_C_text.pbm");
    benchpages::Expected expected;
    expected.versionIndex = std::atoi(
        benchpages::CorpusField("page_symbols.jsonl", "s025_C_text", "versionIndex").c_str());
    expected.data = benchpages::HexBytes(
        benchpages::CorpusField("page_symbols.jsonl", "s025_C_text", "dataHex"));
    if (matrix.dark.empty() || expected.data.empty()) {
        *error = "bench data of s025_C_text missing";
        return {};
    }
    // The pages of the page benchmarks: the version C symbol at (400, 600), 6 px a module.
    const benchpages::Canvas blank = benchpages::BlankCanvas(2480, 3508);
    benchpages::Canvas one = blank;
    benchpages::Paint(one, matrix, 400, 600, 6);
    Page onePage =
        benchpages::MakePage("a4_8bit_one", one, benchpages::Form::Grey8Dib, 300, {expected});
    Page emptyPage =
        benchpages::MakePage("a4_8bit_empty", blank, benchpages::Form::Grey8Dib, 300, {});
    for (Page* page : {&onePage, &emptyPage}) {
        benchpages::Allocations counted;
        const std::string wrong = benchpages::CheckRead(*page, 0, &counted);
        if (!wrong.empty()) {
            *error = page->name + ": " + wrong;
            return {};
        }
    }

    std::vector<uint8_t> copy(onePage.bits.size(), 1);  // touched: the copy's pages are warm
    // Volatile, so the compiler must keep the sum and with it the loads of TouchLines.
    volatile uint32_t sink = 0;
    // Releasing the results is part of the time. An unexpected status aborts the program, since a
    // read that gave up early would otherwise pass for a fast one.
    auto read = [](Page& page) {
        CodeOneReadOptions options;
        const int32_t status = benchpages::ReadPage(page, 0, &options);
        benchpages::ReleaseResults(options);
        if (status != (page.expected.empty() ? CODEONE_STATUS_NOT_FOUND : CODEONE_STATUS_OK))
            std::abort();
    };
    // Order matters: ratio() is called with 0 for the copy, 1 for the touch, and 2 and 3 for the
    // two reads.
    std::vector<Timed> timed = {
        {"memcpy of the page",
         [&] { std::memcpy(copy.data(), onePage.bits.data(), copy.size()); },
         {}},
        {"one byte of every cache line", [&] { sink = sink + TouchLines(onePage.bits); }, {}},
        {"read a4_8bit_one", [&] { read(onePage); }, {}},
        {"read a4_8bit_empty", [&] { read(emptyPage); }, {}},
    };
    std::mt19937 shuffle(20260311);
    std::vector<size_t> order(timed.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // 400 rounds get 40 before them and 2 rounds get 1; these run at negative round numbers and
    // are not stored.
    const int warmup = std::max(1, rounds / 10);
    for (int round = -warmup; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t i : order) {
            timed[i].run();  // warm: its buffers in the caches, as the run before left them
            const auto start = std::chrono::steady_clock::now();
            timed[i].run();
            const auto end = std::chrono::steady_clock::now();
            if (round >= 0)
                timed[i].us.push_back(
                    std::chrono::duration<double, std::micro>(end - start).count());
        }
    }

    // Ratios within each round, then their median.
    auto ratio = [&](size_t a, size_t b) {
        std::vector<double> ratios;
        // Both vectors have one entry a counted round. A time of zero below the line gives 0
        // instead of a division by zero.
        for (size_t r = 0; r < timed[a].us.size(); ++r)
            ratios.push_back(timed[b].us[r] > 0 ? timed[a].us[r] / timed[b].us[r] : 0);
        return Median(ratios);
    };
    std::printf("\ninterleaved, %d rounds (times: medians; ratios: medians of each round's)\n",
                rounds);
    std::printf("%-34s %10s %9s %9s\n", "", "us", "x memcpy", "x lines");
    for (size_t i = 0; i < timed.size(); ++i)
        std::printf("%-34s %10.1f %9.3f %9.3f\n", timed[i].name.c_str(), Median(timed[i].us),
                    ratio(i, 0), ratio(i, 1));
    // The empty page has the size and form of the one copied, so the same memcpy serves as the
    // floor of both.
    return {{"8-bit A4 one symbol, plain read / memcpy <= 2.0 (interleaved)", ratio(2, 0), 2.0},
            {"8-bit A4 empty page, plain read / memcpy <= 1.5 (interleaved)", ratio(3, 0), 1.5}};
}

}  // namespace benchinterleaved
