// max_filter on a 2048 x 2048 image of full-precision values, against the
// floor (a plain copy of the image into an output of the same size) and
// against the straightforward reference.
//
//   copy/2048                 memcpy of the image into a separate output
//                             (allocated and touched once, like the
//                             filter's): the floor
//   filter/2048/<side>        the kernel; counter x_copy = its time over the
//                             copy's time, both best of their runs
//   fresh/2048/<side>         the filter into mapped and into fresh memory,
//                             its scratch made for each run as a call makes
//                             it (bench/fresh_output.h): counters x_mapped
//                             (best of 9), x_mapped_median (their median),
//                             x_fresh_4k, x_fresh_huge = its time over the
//                             copy's into mapped pages; side 0: memcpy
//   reference_crop256/<side>  the reference on a 256 x 256 crop (it costs
//                             side^2 per pixel); counter x_filter = its time
//                             over the kernel's on the same crop
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "bench/fresh_output.h"
#include "greyDilate/max_filter.h"
#include "reference/max_filter_ref.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct views {
    std::vector<double> in, out;
    matx *vin, *vout;
    views(int rows, int cols) : in(size_t(rows) * cols), out(size_t(rows) * cols, 0.0)
    {
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (double &x : in)
            x = u(rng);
        vin = mx_from_vector(in.data(), rows, cols);
        vout = mx_from_vector(out.data(), rows, cols);
    }
    ~views()
    {
        mx_free(vin);
        mx_free(vout);
    }
};

double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double copy_seconds(views &v)
{
    return best_of(10, [&] {
        std::memcpy(v.out.data(), v.in.data(), v.in.size() * sizeof(double));
        benchmark::ClobberMemory();
    });
}

void copy(benchmark::State &state)
{
    const int n = int(state.range(0));
    views v(n, n);
    for (auto _ : state) {
        std::memcpy(v.out.data(), v.in.data(), v.in.size() * sizeof(double));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(v.in.size() * sizeof(double)));
}

// The kernel as shipped (vector < 0), or one vector variant.
void filter_with(benchmark::State &state, int vector)
{
    const int n = int(state.range(0)), side = int(state.range(1));
    views v(n, n);
    matx *scratch = max_filter_scratch(n, n, side);
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        if (vector < 0)
            max_filter(v.vin, v.vout, scratch, side);
        else
            max_filter_with(v.vin, v.vout, scratch, side, rt_vector(vector), NULL);
        benchmark::ClobberMemory();
        const double t = seconds_since(t0);
        best = std::min(best, t);
        state.SetIterationTime(t);
    }
    state.counters["x_copy"] = best / copy_seconds(v);
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n);
    mx_free(scratch);
}

void fresh(benchmark::State &state)
{
    const int n = int(state.range(0)), side = int(state.range(1));
    views v(n, n);
    auto write = [&](matx *out) {
        if (side == 0) {
            std::memcpy(out->data[0], v.in.data(), v.in.size() * sizeof(double));
            return;
        }
        matx *scratch = max_filter_scratch(n, n, side);
        max_filter(v.vin, out, scratch, side);
        mx_free(scratch);
    };
    for (auto _ : state)
        write(v.vout);
    const double tc = copy_seconds(v);
    state.counters["x_mapped"] = best_of(9, [&] { write(v.vout); }) / tc;
    state.counters["x_mapped_median"] = median_of(9, [&] { write(v.vout); }) / tc;
    state.counters["x_fresh_4k"] = best_into_fresh(5, n, n, FRESH_4K, write) / tc;
    state.counters["x_fresh_huge"] = best_into_fresh(5, n, n, FRESH_HUGE, write) / tc;
}

void filter(benchmark::State &state)
{
    filter_with(state, -1);
}

void reference_crop256(benchmark::State &state)
{
    const int n = 256, side = int(state.range(0));
    views v(n, n);
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        max_filter_ref(v.vin, v.vout, side);
        benchmark::ClobberMemory();
        const double t = seconds_since(t0);
        best = std::min(best, t);
        state.SetIterationTime(t);
    }
    matx *scratch = max_filter_scratch(n, n, side);
    state.counters["x_filter"] = best / best_of(10, [&] {
                                     max_filter(v.vin, v.vout, scratch, side);
                                     benchmark::ClobberMemory();
                                 });
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n);
    mx_free(scratch);
}

}  // namespace

BENCHMARK(copy)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(filter)
    ->ArgsProduct({{2048}, {3, 15, 51, 101}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fresh)
    ->ArgsProduct({{2048}, {0, 3, 15, 51, 101}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(reference_crop256)
    ->Arg(3)
    ->Arg(15)
    ->Arg(51)
    ->Arg(101)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// Each vector variant this build and processor can run, by name.
int main(int argc, char **argv)
{
    rt_vector list[RT_VECTOR_COUNT];
    const int nv = rt_vector_list(list);
    for (int k = 0; k < nv; k++)
        benchmark::RegisterBenchmark((std::string("variant/") + rt_vector_name(list[k])).c_str(),
                                     filter_with, int(list[k]))
            ->ArgsProduct({{2048}, {3, 15, 51, 101}})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
