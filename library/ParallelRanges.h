#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace korvid {

// Runs work(from, to) over [0, n) split into a few ranges on their own threads (this one takes
// the first), when there are at least `minItems` items; otherwise in one go here. For work whose
// items are independent: file system queries, collation keys.
template <typename Work> void forEachRange(size_t n, size_t minItems, Work work) {
    const size_t threads = n < minItems ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work, n * t / threads, n * (t + 1) / threads);
    work(size_t(0), n / threads);
    for (std::thread& h : helpers)
        h.join();
}

// Raises `stop` and waits for `helper` when the scope that started it is left, by a return or
// an exception.
class StopAndJoin {
public:
    StopAndJoin(std::thread& helper, std::atomic<bool>& stop) : helper_(helper), stop_(stop) {}
    StopAndJoin(const StopAndJoin&) = delete;
    StopAndJoin& operator=(const StopAndJoin&) = delete;
    ~StopAndJoin() {
        stop_ = true;
        if (helper_.joinable())
            helper_.join();
    }

private:
    std::thread& helper_;
    std::atomic<bool>& stop_;
};

} // namespace korvid
