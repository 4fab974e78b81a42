// fill_positive_mean on a 2048 x 2048 image, against the floor (a plain copy
// of the image into a separate output), against the straightforward
// reference and against the core's peak rate of additions.  Kinds of data,
// all with 10 % voids (zeros):
//   int     depth-like integers 500..5000 (the exact box-sum shortcut)
//   full    random doubles in (0, 1), 53 bits (the lane-parallel ordered sums)
//   metres  whole millimetres 500..5000 times 0.001 (not exact: ordered sums)
//   single  random single-precision values in (0, 1), reaching down to 0
//           (whole units of 2^-149, but far too many of them: ordered sums)
//
//   peak/<vector>                    twelve chains of vector additions
//                                    (bench/add_peak.c), 8-double (avx512),
//                                    4-double (avx2) or 2-double (the
//                                    others); counter G_adds = the core's
//                                    peak, 10^9 double additions a second;
//                                    G_mixed the same with additions beside
//                                    fused multiply-adds by 1 (avx2, avx512;
//                                    the adders' peak for the others)
//   general/<vector>/<kind>/<size>   the kernel with that vector code, sides 3
//                                    to 101 (int: the exact shortcut's paths); counters x_peak = the
//                                    straightforward loop's additions a second
//                                    over the peak of the same vector width,
//                                    where every element of each clipped
//                                    neighbourhood counts as one addition (what
//                                    the kernel adds, voids as +0: side^2 per
//                                    interior element), x_peak_pos the same
//                                    counting the positive elements only (the
//                                    additions the reference makes), G_peak
//                                    the peak beside it, x_mixed and G_mixed
//                                    the same against the mixed peak, x_copy
//
//   copy/<kind>                      memcpy of the image: the floor
//   fresh/<kind>/<size>              the kernel into mapped and into fresh
//                                    memory (bench/fresh_output.h): counters
//                                    x_mapped (best of 9), x_mapped_median
//                                    (their median), x_fresh_4k, x_fresh_huge
//                                    = its time over the copy's into mapped
//                                    pages;
//                                    fresh/<kind>/copy the same for memcpy
//   kernel/<kind>/<size>             the kernel; counter x_copy = its time
//                                    over the copy's (best of runs each)
//   reference/<kind>/<size>          the reference on the whole image;
//   reference_crop512/<kind>/<size>  or on a 512 x 512 crop where it is slow;
//                                    counter x_kernel = its time over the
//                                    kernel's on the same image or crop
//
// Thin images (a few rows, many columns; and tall ones for contrast), full
// precision data with 10 % voids:
//   thin/<rows>x<cols>/<size>        the kernel on the image; counter
//                                    x_faster = the reference's time over
//                                    the kernel's on the same image, or
//   thin_scaled<q>/<rows>x<cols>/<size>  where the reference takes minutes,
//                                    on one with the columns and the size
//                                    divided by q (the same proportions)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/add_peak.h"
#include "bench/best_of.h"
#include "bench/fresh_output.h"
#include "fillVoids/fill_positive_mean.h"
#include "reference/fill_positive_mean_ref.h"

namespace {

enum kind { INT_DATA = 0, FULL_DATA = 1, METRES_DATA = 2, SINGLE_DATA = 3 };
const int side = 2048;

// An image and an output over plain vectors, with their column tables.
struct views {
    int rows, cols;
    std::vector<double> in, out;
    std::vector<double *> tin, tout;
    matx vin, vout;
    views(int r, int c, int k)
        : rows(r), cols(c), in(size_t(r) * c), out(size_t(r) * c, 0.0), tin(c), tout(c)
    {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::uniform_int_distribution<int> depth(500, 5000);
        for (double &x : in) {
            bool hole = u(rng) < 0.1;
            double d = double(depth(rng)), f = u(rng);
            x = hole               ? 0.0
                : k == INT_DATA    ? d
                : k == METRES_DATA ? d * 0.001
                : k == SINGLE_DATA ? double(float(f))
                                   : f;
        }
        for (int j = 0; j < c; j++) {
            tin[j] = in.data() + size_t(j) * r;
            tout[j] = out.data() + size_t(j) * r;
        }
        vin = matx{tin.data(), r, c, 0};
        vout = matx{tout.data(), r, c, 0};
    }
};

const char *kind_name(int k)
{
    const char *names[] = {"int", "full", "metres", "single"};
    return names[k];
}

void copy_image(views &v)
{
    std::memcpy(v.out.data(), v.in.data(), v.in.size() * sizeof(double));
}

// The benchmark's timed loop: f on the views, then the elements per second.
template <class F> void timed_loop(benchmark::State &state, views &v, F f)
{
    for (auto _ : state) {
        f();
        benchmark::DoNotOptimize(v.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(v.rows) * v.cols);
}

void bm_copy(benchmark::State &state, int k)
{
    views v(side, side, k);
    timed_loop(state, v, [&] { copy_image(v); });
}

void bm_kernel(benchmark::State &state, int k, double size)
{
    views v(side, side, k);
    timed_loop(state, v, [&] { fill_positive_mean(&v.vin, &v.vout, size); });
    double tk = best_of(5, [&] { fill_positive_mean(&v.vin, &v.vout, size); });
    double tc = best_of(9, [&] { copy_image(v); });
    state.counters["x_copy"] = tk / tc;
}

// size 0: the copy itself.
void bm_fresh(benchmark::State &state, int k, double size)
{
    views v(side, side, k);
    auto write = [&](matx *out) {
        if (size > 0)
            fill_positive_mean(&v.vin, out, size);
        else
            std::memcpy(out->data[0], v.in.data(), v.in.size() * sizeof(double));
    };
    timed_loop(state, v, [&] { write(&v.vout); });
    double tc = best_of(9, [&] { copy_image(v); });
    state.counters["x_mapped"] = best_of(9, [&] { write(&v.vout); }) / tc;
    state.counters["x_mapped_median"] = median_of(9, [&] { write(&v.vout); }) / tc;
    state.counters["x_fresh_4k"] = best_into_fresh(5, side, side, FRESH_4K, write) / tc;
    state.counters["x_fresh_huge"] = best_into_fresh(5, side, side, FRESH_HUGE, write) / tc;
}

void bm_reference(benchmark::State &state, int k, double size, int crop)
{
    views v(crop, crop, k);
    timed_loop(state, v, [&] { fill_positive_mean_ref(&v.vin, &v.vout, size); });
    double tr = best_of(1, [&] { fill_positive_mean_ref(&v.vin, &v.vout, size); });
    double tk = best_of(5, [&] { fill_positive_mean(&v.vin, &v.vout, size); });
    state.counters["x_kernel"] = tr / tk;
}

void bm_thin(benchmark::State &state, int rows, int cols, double size, int q)
{
    views v(rows, cols, FULL_DATA);
    timed_loop(state, v, [&] { fill_positive_mean(&v.vin, &v.vout, size); });
    views w(rows, cols / q, FULL_DATA);
    double tr = best_of(1, [&] { fill_positive_mean_ref(&w.vin, &w.vout, size / q); });
    double tk = best_of(3, [&] { fill_positive_mean(&w.vin, &w.vout, size / q); });
    state.counters["x_faster"] = tr / tk;
}

// The core's peak for vector code v: best of several runs of the chains,
// in additions a second.  (The clock of a shared machine drifts: each
// general benchmark measures it again around its own timing.)
double add_peak(rt_vector v, int runs)
{
    const long n = 10 * 1000 * 1000;
    const int width = v == RT_VECTOR_AVX512 ? 8 : v == RT_VECTOR_AVX2 ? 4 : 2;
    double sink = 0.0;
    double t = best_of(runs, [&] {
        sink += width == 8   ? add_chains_512(n, 1e-9)
                : width == 4 ? add_chains_wide(n, 1e-9)
                             : add_chains_plain(n, 1e-9);
    });
    benchmark::DoNotOptimize(sink);
    return double(n) * add_chains_count() * width / t;
}

// The mixed peak: additions beside fused multiply-adds by 1 (the same bits),
// where the vector code has them (AVX2 with FMA, AVX-512); the adders' peak
// elsewhere.
double mixed_peak(rt_vector v, int runs)
{
    if (v != RT_VECTOR_AVX2 && v != RT_VECTOR_AVX512)
        return add_peak(v, runs);
    const long n = 10 * 1000 * 1000;
    const int width = v == RT_VECTOR_AVX512 ? 8 : 4;
    double sink = 0.0;
    double t = best_of(runs, [&] {
        sink += width == 8 ? add_fma_chains_512(n, 1e-9) : add_fma_chains_wide(n, 1e-9);
    });
    benchmark::DoNotOptimize(sink);
    return double(n) * (width == 8 ? add_fma_chains_512_count() : add_fma_chains_count()) * width /
           t;
}

void bm_peak(benchmark::State &state, rt_vector v)
{
    double peak = add_peak(v, 15), mixed = mixed_peak(v, 15);
    for (auto _ : state)
        benchmark::DoNotOptimize(peak);
    state.counters["G_adds"] = peak * 1e-9;
    state.counters["G_mixed"] = mixed * 1e-9;
}

// Additions of the straightforward loop over the whole image at half-width h:
// every element of every clipped neighbourhood (all), and the positive ones.
void count_additions(const views &v, int h, double *all, double *positive)
{
    auto span = [h](int i, int n) {
        return double(std::min(i + h, n - 1) - std::max(i - h, 0) + 1);
    };
    double rs = 0.0, cs = 0.0;
    for (int i = 0; i < v.rows; i++)
        rs += span(i, v.rows);
    for (int j = 0; j < v.cols; j++)
        cs += span(j, v.cols);
    *all = rs * cs;
    // Positive elements through a summed-area table of indicators.
    std::vector<double> sat(size_t(v.rows + 1) * (v.cols + 1), 0.0);
    auto at = [&](int i, int j) -> double & { return sat[size_t(j) * (v.rows + 1) + i]; };
    for (int j = 0; j < v.cols; j++)
        for (int i = 0; i < v.rows; i++)
            at(i + 1, j + 1) = (v.tin[j][i] > 0 ? 1.0 : 0.0) + at(i, j + 1) + at(i + 1, j) -
                               at(i, j);
    double pos = 0.0;
    for (int j = 0; j < v.cols; j++) {
        int m0 = std::max(j - h, 0), m1 = std::min(j + h, v.cols - 1) + 1;
        for (int i = 0; i < v.rows; i++) {
            int k0 = std::max(i - h, 0), k1 = std::min(i + h, v.rows - 1) + 1;
            pos += at(k1, m1) - at(k0, m1) - at(k1, m0) + at(k0, m0);
        }
    }
    *positive = pos;
}

void bm_general(benchmark::State &state, rt_vector vec, int k, double size)
{
    views v(side, side, k);
    fill_options opt = fill_default_options();
    opt.vector = vec;
    auto run = [&] { fill_positive_mean_with(&v.vin, &v.vout, size, &opt); };
    timed_loop(state, v, run);
    // The peak before and after the kernel's runs, the higher kept: a clock
    // slowed by other work for a moment lowers neither figure unnoticed.
    double peak = add_peak(vec, 7), mixed = mixed_peak(vec, 7);
    double tk = best_of(size > 15 ? 3 : 7, run);
    double tc = best_of(9, [&] { copy_image(v); });
    peak = std::max(peak, add_peak(vec, 7));
    mixed = std::max(mixed, mixed_peak(vec, 7));
    double all, positive;
    count_additions(v, int(size) / 2, &all, &positive);
    state.counters["x_copy"] = tk / tc;
    state.counters["x_peak"] = all / tk / peak;
    state.counters["x_peak_pos"] = positive / tk / peak;
    state.counters["G_peak"] = peak * 1e-9;
    state.counters["x_mixed"] = all / tk / mixed;
    state.counters["G_mixed"] = mixed * 1e-9;
}

int register_all()
{
    rt_vector vectors[RT_VECTOR_COUNT];
    const int nv = rt_vector_list(vectors);
    for (int iv = 0; iv < nv; iv++) {
        const rt_vector vec = vectors[iv];
        std::string vn = rt_vector_name(vec);
        benchmark::RegisterBenchmark(("peak/" + vn).c_str(), bm_peak, vec)->Iterations(1);
        for (int k : {INT_DATA, FULL_DATA, METRES_DATA, SINGLE_DATA})
            for (double s : {3.0, 5.0, 15.0, 51.0, 101.0})
                benchmark::RegisterBenchmark(
                    ("general/" + vn + "/" + kind_name(k) + "/" + std::to_string(int(s))).c_str(),
                    bm_general, vec, k, s)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(s > 15 ? 1 : 5);
    }
    for (int k : {INT_DATA, FULL_DATA})
        for (double s : {0.0, 3.0, 15.0, 51.0, 101.0}) {
            if (k == FULL_DATA && s > 3)
                continue;
            std::string name = "fresh/" + std::string(kind_name(k)) + "/" +
                               (s > 0 ? std::to_string(int(s)) : "copy");
            benchmark::RegisterBenchmark(name.c_str(), bm_fresh, k, s)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    const double sizes[] = {3, 5, 15, 51};
    for (int k : {INT_DATA, FULL_DATA}) {
        std::string kn = kind_name(k);
        benchmark::RegisterBenchmark(("copy/" + kn).c_str(), bm_copy, k)
            ->Unit(benchmark::kMillisecond);
        for (double s : sizes)
            benchmark::RegisterBenchmark(("kernel/" + kn + "/" + std::to_string(int(s))).c_str(),
                                         bm_kernel, k, s)
                ->Unit(benchmark::kMillisecond);
        for (double s : sizes) {
            // The reference costs size^2 per pixel: the widest on a crop.
            int crop = s > 15 ? 512 : side;
            std::string name = crop == side ? "reference/" : "reference_crop512/";
            benchmark::RegisterBenchmark((name + kn + "/" + std::to_string(int(s))).c_str(),
                                         bm_reference, k, s, crop)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(s > 5 ? 1 : 3);
        }
    }
    const struct {
        int rows, cols;
        double size;
        int q;
    } thin[] = {{2, 50000, 5e4, 1}, {2, 100000, 1e5, 4}, {1, 20000, 20001, 1}, {2, 20000, 2001, 1},
                {1, 200000, 3, 1},  {2, 100000, 5, 1},   {3, 66666, 7, 1},     {16, 12500, 15, 1},
                {40, 5000, 31, 1},  {200000, 1, 3, 1},   {20000, 2, 2001, 1}};
    for (const auto &t : thin) {
        std::string name = (t.q == 1 ? std::string("thin/")
                                     : "thin_scaled" + std::to_string(t.q) + "/") +
                           std::to_string(t.rows) + "x" + std::to_string(t.cols) + "/" +
                           std::to_string(int(t.size));
        benchmark::RegisterBenchmark(name.c_str(), bm_thin, t.rows, t.cols, t.size, t.q)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
