// The timing helpers of the benchmarks: the shortest of up to `runs` timed
// runs of f, stopping early once `budget` seconds have gone by (the best of a
// few runs is the least disturbed by the other work on a shared machine),
// and the median of `runs` runs (how far it lies above the best tells how
// much a kernel's time depends on the state it meets: the caches, the heap).
#ifndef BENCH_BEST_OF_H
#define BENCH_BEST_OF_H

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

// The times of up to `runs` runs of f, in seconds, in the order run.
template <class F> std::vector<double> times_of(int runs, F f, double budget)
{
    using clock_type = std::chrono::steady_clock;
    std::vector<double> times;
    double spent = 0;
    for (int k = 0; k < runs && spent < budget; k++) {
        auto t0 = clock_type::now();
        f();
        times.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
        spent += times.back();
    }
    return times;
}

template <class F>
double best_of(int runs, F f, double budget = std::numeric_limits<double>::infinity())
{
    std::vector<double> t = times_of(runs, f, budget);
    return t.empty() ? std::numeric_limits<double>::infinity()
                     : *std::min_element(t.begin(), t.end());
}

template <class F> double median_of(int runs, F f)
{
    std::vector<double> t = times_of(runs, f, std::numeric_limits<double>::infinity());
    if (t.empty())
        return std::numeric_limits<double>::infinity();
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    return t[t.size() / 2];
}

#endif
