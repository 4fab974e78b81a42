// fill_positive_mean on a 2048 x 2048 image, against the floor (a plain copy
// of the image into a separate output) and against the straightforward
// reference.  Two kinds of data, both with 10 % voids (zeros):
//   int   depth-like integers 500..5000 (the exact box-sum shortcut)
//   full  random doubles in (0, 1) (the lane-parallel ordered sums)
//
//   copy/<kind>                      memcpy of the image: the floor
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
#include <vector>

#include "bench/best_of.h"
#include "fillVoids/fill_positive_mean.h"
#include "reference/fill_positive_mean_ref.h"

namespace {

enum kind { INT_DATA = 0, FULL_DATA = 1 };
const int side = 2048;

// An image and an output over plain vectors, with their column tables.
struct views {
    int rows, cols;
    std::vector<double> in, out;
    std::vector<double *> tin, tout;
    matx vin, vout;
    views(int r, int c, int k) : rows(r), cols(c), in(size_t(r) * c), out(size_t(r) * c, 0.0), tin(c), tout(c)
    {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::uniform_int_distribution<int> depth(500, 5000);
        for (double &x : in) {
            bool hole = u(rng) < 0.1;
            x = hole ? 0.0 : k == INT_DATA ? double(depth(rng)) : u(rng);
        }
        for (int j = 0; j < c; j++) {
            tin[j] = in.data() + size_t(j) * r;
            tout[j] = out.data() + size_t(j) * r;
        }
        vin = matx{tin.data(), r, c, 0};
        vout = matx{tout.data(), r, c, 0};
    }
};

const char *kind_name(int k) { return k == INT_DATA ? "int" : "full"; }

void copy_image(views &v) { std::memcpy(v.out.data(), v.in.data(), v.in.size() * sizeof(double)); }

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

int register_all()
{
    const double sizes[] = {3, 5, 15, 51};
    for (int k : {INT_DATA, FULL_DATA}) {
        std::string kn = kind_name(k);
        benchmark::RegisterBenchmark(("copy/" + kn).c_str(), bm_copy, k)->Unit(benchmark::kMillisecond);
        for (double s : sizes)
            benchmark::RegisterBenchmark(("kernel/" + kn + "/" + std::to_string(int(s))).c_str(), bm_kernel, k, s)
                ->Unit(benchmark::kMillisecond);
        for (double s : sizes) {
            // The reference costs size^2 per pixel: the widest on a crop.
            int crop = s > 15 ? 512 : side;
            std::string name = crop == side ? "reference/" : "reference_crop512/";
            benchmark::RegisterBenchmark((name + kn + "/" + std::to_string(int(s))).c_str(), bm_reference, k, s, crop)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(s > 5 ? 1 : 3);
        }
    }
    const struct {
        int rows, cols;
        double size;
        int q;
    } thin[] = {{2, 50000, 5e4, 1},  {2, 100000, 1e5, 4}, {1, 20000, 20001, 1}, {2, 20000, 2001, 1},
                {1, 200000, 3, 1},   {2, 100000, 5, 1},   {3, 66666, 7, 1},     {16, 12500, 15, 1},
                {40, 5000, 31, 1},   {200000, 1, 3, 1},   {20000, 2, 2001, 1}};
    for (const auto &t : thin) {
        std::string name = (t.q == 1 ? std::string("thin/") : "thin_scaled" + std::to_string(t.q) + "/") +
                           std::to_string(t.rows) + "x" + std::to_string(t.cols) + "/" + std::to_string(int(t.size));
        benchmark::RegisterBenchmark(name.c_str(), bm_thin, t.rows, t.cols, t.size, t.q)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
