// A kernel timed into fresh memory, as a command's adapter hands it over: a
// new block from the heap for every run (glibc maps a block above 32 MiB
// afresh each time, so its first writes fault), either advised to huge pages
// as the adapters advise it (runtime/rt_pages.h; the advice inside the
// timing) or left on 4 KiB pages.  Making the view and releasing the block
// are not timed.  The benchmarks give both next to the time into an output
// whose pages are already in place, each as a ratio to a memcpy of the image
// into mapped pages (x_mapped, x_fresh_4k, x_fresh_huge).
#ifndef BENCH_FRESH_OUTPUT_H
#define BENCH_FRESH_OUTPUT_H

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

#include <benchmark/benchmark.h>

#include "matx/matx.h"
#include "runtime/rt_pages.h"

enum fresh_pages { FRESH_4K, FRESH_HUGE };

// Best of `runs` of write(out) with out a fresh rows x cols view.
template <class F> double best_into_fresh(int runs, int rows, int cols, fresh_pages pages, F write)
{
    using clock_type = std::chrono::steady_clock;
    const size_t bytes = sizeof(double) * size_t(rows) * size_t(cols);
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k < runs; k++) {
        double *p = static_cast<double *>(std::malloc(bytes));
        matx *out = p ? mx_from_vector(p, rows, cols) : nullptr;
        if (!out) {
            std::free(p);
            return std::numeric_limits<double>::quiet_NaN();
        }
        auto t0 = clock_type::now();
        if (pages == FRESH_HUGE)
            rt_advise_huge(p, bytes);
        write(out);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
        mx_free(out);
        std::free(p);
    }
    return best;
}

#endif
