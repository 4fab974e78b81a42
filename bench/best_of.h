// The one timing helper of the benchmarks: the shortest of up to `runs`
// timed runs of f, stopping early once `budget` seconds have gone by (the
// best of a few runs is the least disturbed by the other work on a shared
// machine).
#ifndef BENCH_BEST_OF_H
#define BENCH_BEST_OF_H

#include <algorithm>
#include <chrono>
#include <limits>

template <class F>
double best_of(int runs, F f, double budget = std::numeric_limits<double>::infinity())
{
    using clock_type = std::chrono::steady_clock;
    double best = std::numeric_limits<double>::infinity(), spent = 0;
    for (int k = 0; k < runs && spent < budget; k++) {
        auto t0 = clock_type::now();
        f();
        double t = std::chrono::duration<double>(clock_type::now() - t0).count();
        best = std::min(best, t);
        spent += t;
    }
    return best;
}

#endif
