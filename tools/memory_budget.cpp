// The memory budget of codeone-read's jobs, and the sizes it is given in.
#include "memory_budget.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace cli {

bool MemoryBudget::Reserve(std::uint64_t bytes) {
    // Refused before a ticket is drawn: a ticket that could never be served would block all later
    // ones.
    if (bytes > total_) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    // Both conditions matter: a small request that would fit still waits behind a larger one with
    // an earlier ticket.
    changed_.wait(lock, [&] { return ticket == serving_ && total_ - held_ >= bytes; });
    held_ += bytes;
    ++serving_;
    // The next ticket may fit as well, and all waiters share one condition variable, so each must
    // wake to compare its number.
    changed_.notify_all();
    return true;
}

// Takes no ticket and may pass waiting requests, so a job already holding memory can grow without
// queuing behind jobs that wait for its release.
bool MemoryBudget::TryReserve(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (total_ - held_ < bytes) return false;
    held_ += bytes;
    return true;
}

void MemoryBudget::Release(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clamped at zero; a wrapped `held_` would spoil the subtraction from `total_` in both reserve
    // calls.
    held_ -= bytes < held_ ? bytes : held_;
    changed_.notify_all();
}

std::uint64_t MemoryBudget::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

int MemoryBudget::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tickets drawn but not yet served: with 5 drawn and 3 served, 2 wait.
    return static_cast<int>(nextTicket_ - serving_);
}

// The old reservation is given up first, and stays given up when the new one is refused.
bool Reservation::Wait(std::uint64_t bytes) {
    Clear();
    if (!budget_.Reserve(bytes)) return false;
    bytes_ = bytes;
    return true;
}

// On false the reservation keeps its former size.
bool Reservation::Resize(std::uint64_t bytes) {
    if (bytes <= bytes_) {
        budget_.Release(bytes_ - bytes);
    } else if (!budget_.TryReserve(bytes - bytes_)) {
        return false;
    }
    bytes_ = bytes;
    return true;
}

void Reservation::Clear() {
    if (bytes_) budget_.Release(bytes_);
    bytes_ = 0;
}

std::optional<std::uint64_t> ParseMemorySize(const std::string& text) {
    std::size_t digits = 0;
    std::uint64_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        std::uint64_t digit = static_cast<std::uint64_t>(text[digits] - '0');
        // Tested before multiplying, so that value * 10 + digit cannot wrap.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++digits;
    }
    // At most one character may follow the digits: "4G" passes, "4GB" does not.
    if (digits == 0 || digits + 1 < text.size()) return std::nullopt;
    int shift = 0;
    if (digits < text.size()) {
        switch (text[digits]) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            case 'T':
            case 't':
                shift = 40;
                break;
            default:
                return std::nullopt;
        }
    }
    // The shift must lose no bits: 16777215T fits, 16777216T would be 2 to the 64th.
    if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

std::uint64_t PhysicalMemory() {
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string key, unit;
        std::uint64_t kilobytes = 0;
        // Lines without a unit fail the extraction and are passed over.
        if (fields >> key >> kilobytes >> unit && key == "MemTotal:" && unit == "kB") {
            return kilobytes * 1024;
        }
    }
    return 0;
}

}  // namespace cli
