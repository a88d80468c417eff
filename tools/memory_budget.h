// A memory budget shared by the jobs of codeone-read: each job holds, before it allocates, the
// bytes its file will take. A job that asks for more than is left waits, holding nothing, until
// others have released theirs; requests are served in the order they came, so that a large one
// is not passed over for ever. A request larger than the whole budget is refused at once.
//
// No job waits while it holds memory: the holders run on and release, so the first waiting
// request is always served in the end, and a request that fits the whole budget proceeds at
// once when nothing else is held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace cli {

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t total) : total_(total) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    std::uint64_t total() const { return total_; }

    // Waits until `bytes` fit beside what is held, then holds them. False, at once, for more
    // than the whole budget. The caller must hold nothing of the budget.
    bool Reserve(std::uint64_t bytes);

    // Holds `bytes` more when they fit now; never waits.
    bool TryReserve(std::uint64_t bytes);

    void Release(std::uint64_t bytes);

    std::uint64_t held() const;
    // Requests waiting to be served.
    int waiting() const;

private:
    const std::uint64_t total_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;
    std::uint64_t nextTicket_ = 0, serving_ = 0;
};

// What one job holds of a budget, released when it goes out of scope.
class Reservation {
public:
    explicit Reservation(MemoryBudget& budget) : budget_(budget) {}
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() { Clear(); }

    std::uint64_t bytes() const { return bytes_; }

    // Releases what is held, then waits for `bytes`; false for more than the whole budget.
    bool Wait(std::uint64_t bytes);
    // Makes the reservation `bytes`: releases the excess, or takes the rest if it fits now.
    bool Resize(std::uint64_t bytes);
    void Clear();

private:
    MemoryBudget& budget_;
    std::uint64_t bytes_ = 0;
};

// A size of memory: a number of bytes, or a number followed by K, M, G or T (binary multiples,
// either case). Nothing for zero, a malformed size or one beyond 64 bits.
std::optional<std::uint64_t> ParseMemorySize(const std::string& text);

// This machine's physical memory in bytes, from sysconf or /proc/meminfo; 0 when unknown.
std::uint64_t PhysicalMemory();

}  // namespace cli
