// The memory budget of codeone-read's jobs: a request waits, holding nothing, until it fits
// beside what others hold; requests are served in order; one larger than the whole budget is
// refused at once. And the sizes --memory-limit takes.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "memory_budget.h"

namespace {

using cli::MemoryBudget;
using cli::Reservation;

// Waits until `count` requests wait in the budget, or the request of `served` was served at
// once; no time is involved.
void UntilWaiting(const MemoryBudget& budget, int count, const std::atomic<bool>& served) {
    while (budget.waiting() != count && !served)
        std::this_thread::yield();
}

TEST(MemoryBudget, TheFirstRequestThatFitsProceedsAndOneLargerThanTheWholeIsRefused) {
    MemoryBudget budget(100);
    EXPECT_FALSE(budget.Reserve(101));
    EXPECT_TRUE(budget.Reserve(100));
    EXPECT_EQ(budget.held(), 100u);
    // Refused at once, even while the whole budget is held.
    EXPECT_FALSE(budget.Reserve(101));
    EXPECT_FALSE(budget.TryReserve(1));
    budget.Release(100);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_TRUE(budget.TryReserve(100));
    EXPECT_EQ(budget.waiting(), 0);
}

TEST(MemoryBudget, ARequestWaitsUntilOthersHaveReleased) {
    MemoryBudget budget(100);
    ASSERT_TRUE(budget.Reserve(60));
    std::atomic<bool> served{false};
    std::thread second([&] {
        EXPECT_TRUE(budget.Reserve(50));
        served = true;
    });
    UntilWaiting(budget, 1, served);
    EXPECT_FALSE(served);
    EXPECT_EQ(budget.held(), 60u);
    budget.Release(60);
    second.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(budget.held(), 50u);
}

// A small request that would fit waits behind a larger one that came first, so that the
// larger one is not passed over.
TEST(MemoryBudget, RequestsAreServedInTheOrderTheyCame) {
    MemoryBudget budget(100);
    ASSERT_TRUE(budget.Reserve(60));
    std::atomic<bool> largeServed{false}, smallServed{false};
    std::thread large([&] {
        EXPECT_TRUE(budget.Reserve(50));
        largeServed = true;
    });
    UntilWaiting(budget, 1, largeServed);
    std::thread small([&] {
        EXPECT_TRUE(budget.Reserve(10));
        smallServed = true;
        // Served after the large one, which still holds its 50.
        EXPECT_EQ(budget.held(), 60u);
    });
    UntilWaiting(budget, 2, smallServed);
    EXPECT_FALSE(largeServed);
    EXPECT_FALSE(smallServed);
    EXPECT_EQ(budget.held(), 60u);
    budget.Release(60);
    large.join();
    small.join();
    EXPECT_EQ(budget.held(), 60u);
}

TEST(MemoryBudget, AReservationGrowsOnlyIntoWhatIsFreeAndReleasesWhenDone) {
    MemoryBudget budget(100);
    {
        Reservation first(budget), second(budget);
        ASSERT_TRUE(first.Wait(30));
        EXPECT_TRUE(first.Resize(70));
        EXPECT_EQ(budget.held(), 70u);
        EXPECT_TRUE(second.Wait(30));
        EXPECT_FALSE(first.Resize(71));  // never waits
        EXPECT_EQ(first.bytes(), 70u);
        EXPECT_TRUE(first.Resize(20));
        EXPECT_EQ(budget.held(), 50u);
        EXPECT_FALSE(second.Wait(101));  // lets go of its 30 first
        EXPECT_EQ(second.bytes(), 0u);
        EXPECT_EQ(budget.held(), 20u);
    }
    EXPECT_EQ(budget.held(), 0u);
}

// Jobs of random needs, each waiting holding nothing and then growing into what is free:
// all are served, none sees more held than the budget, and all is released at the end.
TEST(MemoryBudget, ManyJobsAllFinishWithinTheBudget) {
    MemoryBudget budget(1000);
    std::atomic<bool> exceeded{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> jobs;
    for (int t = 0; t < 8; ++t) {
        jobs.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            for (int i = 0; i < 300; ++i) {
                Reservation held(budget);
                ASSERT_TRUE(held.Wait(1 + random() % 1000));
                if (budget.held() > budget.total()) exceeded = true;
                held.Resize(held.bytes() + random() % 200);
                if (budget.held() > budget.total()) exceeded = true;
                ++finished;
            }
        });
    }
    for (std::thread& job : jobs)
        job.join();
    EXPECT_FALSE(exceeded);
    EXPECT_EQ(finished, 8 * 300);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.waiting(), 0);
}

TEST(MemorySize, BytesOrANumberWithABinaryMultiple) {
    const struct {
        const char* text;
        std::uint64_t bytes;  // 0: refused
    } cases[] = {
        {"1", 1},
        {"4096", 4096},
        {"512K", 512u << 10},
        {"512k", 512u << 10},
        {"64M", 64u << 20},
        {"3g", std::uint64_t{3} << 30},
        {"2T", std::uint64_t{2} << 40},
        {"18446744073709551615", UINT64_MAX},
        {"16777215T", std::uint64_t{16777215} << 40},
        {"", 0},
        {"0", 0},
        {"0K", 0},
        {"K", 0},
        {"-1", 0},
        {" 1", 0},
        {"1 ", 0},
        {"1.5G", 0},
        {"12Q", 0},
        {"1KB", 0},
        {"18446744073709551616", 0},
        {"16777216T", 0},
    };
    for (const auto& c : cases) {
        std::optional<std::uint64_t> size = cli::ParseMemorySize(c.text);
        EXPECT_EQ(size.value_or(0), c.bytes) << "'" << c.text << "'";
    }
}

TEST(MemorySize, PhysicalMemoryIsTheKernelsTotal) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    std::uint64_t kilobytes = 0;
    ASSERT_TRUE(meminfo >> key >> kilobytes >> unit);
    ASSERT_EQ(key, "MemTotal:");
    EXPECT_EQ(cli::PhysicalMemory(), kilobytes * 1024);
}

}  // namespace
