// Reads on different threads use separate working states: many reads of different images
// running at once give exactly the results the same reads give one after another.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/frame.h"
#include "api/outcomes.h"
#include "scan/result_list.h"
#include "test_support.h"

namespace {

// One read of a job: its image, its region and what it writes into a result list.
struct Job {
    int32_t width;
    int32_t height;
    int16_t bitsPerPixel;
    int32_t left, top, regionWidth, regionHeight;  // region in pixels
    int32_t records;                               // records the job appends
};

// Everything a job's read leaves: statuses, the region validation settled on and the bytes of
// the result list handed over.
struct Outcome {
    int32_t publicStatus = -1;
    int32_t validateStatus = -1;
    int32_t region[4] = {};
    int32_t resultCount = -1;
    std::vector<uint8_t> results;

    bool operator==(const Outcome& other) const {
        return publicStatus == other.publicStatus && validateStatus == other.validateStatus &&
               std::memcmp(region, other.region, sizeof region) == 0 &&
               resultCount == other.resultCount && results == other.results;
    }
};

std::vector<Job> Jobs() {
    std::vector<Job> jobs;
    for (int32_t i = 0; i < 24; ++i) {
        const int16_t depths[] = {1, 4, 8, 24};
        Job job{};
        job.width = 40 + 13 * i;
        job.height = 30 + 7 * i;
        job.bitsPerPixel = depths[i % 4];
        job.left = i % 5;
        job.top = i % 3;
        // Some regions reach past the image and are clipped; job 7 lies wholly outside.
        job.regionWidth = i == 7 ? 10 : 20 + 11 * i;
        job.regionHeight = 15 + 5 * i;
        if (i == 7) job.left = job.width + 5;
        job.records = i % 6;
        jobs.push_back(job);
    }
    return jobs;
}

Outcome RunJob(const Job& job, int32_t jobIndex) {
    Outcome outcome;
    const int32_t stride = ((job.width * job.bitsPerPixel + 31) / 32) * 4;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * job.height,
                              static_cast<uint8_t>(jobIndex * 37));
    CodeOneImage image =
        testsupport::RawImage(bits, job.width, job.height, stride, uint16_t(job.bitsPerPixel));

    CodeOneReadOptions options = testsupport::SearchOptions();
    options.regionLeft = job.left;
    options.regionTop = job.top;
    options.regionWidth = job.regionWidth;
    options.regionHeight = job.regionHeight;
    outcome.publicStatus = TeqCodeOneRead(&image, &options);
    testsupport::ReleaseResults(options);

    // The same request through the frame on this thread's state, with a result list of the
    // job's own records.
    ReaderState& state = ThreadReaderState();
    outcome.validateStatus = StatusOf(ValidateRequest(state, &image, &options));
    if (outcome.validateStatus != 0) return outcome;
    outcome.region[0] = state.frame.regionLeft;
    outcome.region[1] = state.frame.regionTop;
    outcome.region[2] = state.frame.regionWidth;
    outcome.region[3] = state.frame.regionHeight;
    for (int32_t r = 0; r < job.records; ++r) {
        std::vector<uint8_t> data(static_cast<size_t>(jobIndex + 3 * r + 1));
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = uint8_t(jobIndex * 16 + r + k);
        std::this_thread::yield();  // give other threads the chance to meddle between appends
        SymbolResult entry{};
        entry.versionIndex = 3 + (jobIndex + r) % 8;
        entry.content.headerValue = r;
        entry.boxLeft = r;
        entry.boxTop = jobIndex;
        entry.boxWidth = 10 + r;
        entry.boxHeight = 20 + jobIndex;
        entry.dataLength = int32_t(data.size());
        EXPECT_EQ(AddResult(state.results, entry, data.data()), ::Outcome::kOk);
    }
    HandOverResults(state, &options, ::Outcome::kOk);
    outcome.resultCount = options.resultCount;
    if (options.resultPointer) {
        const auto* first = static_cast<const uint8_t*>(options.resultPointer);
        const auto* end = first;
        for (int32_t r = 0; r < options.resultCount; ++r) {
            const auto* record = reinterpret_cast<const CodeOneResult*>(end);
            end += record->recordSize;
        }
        outcome.results.assign(first, end);
    }
    testsupport::ReleaseResults(options);
    return outcome;
}

TEST(Concurrency, ThreadsReadingAtOnceGetTheSequentialResults) {
    testsupport::HostBalance balance;
    const std::vector<Job> jobs = Jobs();
    std::vector<Outcome> expected;
    for (size_t j = 0; j < jobs.size(); ++j)
        expected.push_back(RunJob(jobs[j], int32_t(j)));

    // The jobs must differ, or the comparison below could not tell one job from another.
    ASSERT_FALSE(expected[1] == expected[2]);
    ASSERT_NE(expected[7].publicStatus, expected[1].publicStatus);

    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < jobs.size(); ++k) {
                    // Every thread walks the jobs in its own order.
                    const size_t j = (k * (2 * size_t(t) + 1) + size_t(round)) % jobs.size();
                    if (!(RunJob(jobs[j], int32_t(j)) == expected[j])) ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
