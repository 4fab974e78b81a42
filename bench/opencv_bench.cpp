// The two kernels against OpenCV on one thread, on 2048 x 2048 doubles:
//
//   max_filter (side s)          vs cv::dilate with an s x s rectangle
//   fill_positive_mean (size s)  vs a normalised box filter: the positive
//                                part and the mask of positives, each summed
//                                over the same window with cv::boxFilter
//                                (unnormalised), then divided
//
// Each time is the best of a few runs, printed as a ratio to a plain copy
// of the image (memcpy): the floor.  Outputs and OpenCV's intermediate
// images are made before the timed runs and reused, so the first touch of
// fresh memory (most of the time of a fresh copy on some machines) is in no
// figure: the ratios compare the computations.  Only the time is
// compared: OpenCV has no zero border band and rounds its sums in its own
// order (and, for the box filter, through a running sum), so its results
// are not the kernels' bits.
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/best_of.h"
#include "fillVoids/fill_positive_mean.h"
#include "greyDilate/max_filter.h"

namespace {

// Best of five runs, or of those that fit in three seconds.
template <class F> double best_of(F f)
{
    return ::best_of(5, f, 3.0);
}

// The same images as the Octave timings: whole millimetres 500 .. 5000 with
// 10 % voids, full-precision values with 10 % voids, full-precision values.
enum kind { depth, full_voids, full };

std::vector<double> image(int n, kind k)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v(size_t(n) * n);
    for (double &x : v) {
        double r = u(rng);
        x = k == depth ? std::round(500 + 4500 * r) : 500 + 4500 * r;
        if (k != full && u(rng) < 0.1)
            x = 0;
    }
    return v;
}

double copy_time(const std::vector<double> &in)
{
    std::vector<double> out(in.size(), 0.0);
    return best_of([&] {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(double));
        asm volatile("" ::"r"(out.data()) : "memory");
    });
}

// The kernels allocate their own scratch on every call, as in the commands.
double kernel_fill(std::vector<double> &in, int n, double size)
{
    std::vector<double> out(in.size(), 0.0);
    return best_of([&] {
        matx *vi = mx_from_vector(in.data(), n, n);
        matx *vo = mx_from_vector(out.data(), n, n);
        fill_positive_mean(vi, vo, size);
        mx_free(vi);
        mx_free(vo);
    });
}

double opencv_fill(std::vector<double> &in, int n, int side)
{
    cv::Mat src(n, n, CV_64F, in.data());
    cv::Mat mask, pos(n, n, CV_64F), cnt, sum, num, out;
    return best_of([&] {
        pos.setTo(0.0);
        cv::compare(src, 0.0, mask, cv::CMP_GT);  // NaN compares false
        src.copyTo(pos, mask);
        mask.convertTo(cnt, CV_64F, 1.0 / 255.0);
        cv::boxFilter(pos, sum, -1, cv::Size(side, side), cv::Point(-1, -1), false,
                      cv::BORDER_CONSTANT);
        cv::boxFilter(cnt, num, -1, cv::Size(side, side), cv::Point(-1, -1), false,
                      cv::BORDER_CONSTANT);
        cv::divide(sum, num, out);
    });
}

double kernel_dilate(std::vector<double> &in, int n, int side)
{
    std::vector<double> out(in.size(), 0.0);
    return best_of([&] {
        matx *vi = mx_from_vector(in.data(), n, n);
        matx *vo = mx_from_vector(out.data(), n, n);
        matx *scratch = max_filter_scratch(n, n, side);
        max_filter(vi, vo, scratch, side);
        mx_free(scratch);
        mx_free(vi);
        mx_free(vo);
    });
}

double opencv_dilate(std::vector<double> &in, int n, int side)
{
    cv::Mat src(n, n, CV_64F, in.data());
    cv::Mat rect = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side));
    cv::Mat out;
    return best_of([&] { cv::dilate(src, out, rect); });
}

}  // namespace

int main()
{
    cv::setNumThreads(0);
    const int n = 2048;
    std::printf("OpenCV %s, one thread, %d x %d doubles; ratios to a plain copy (memcpy).\n\n",
                CV_VERSION, n, n);

    std::printf("| fill_positive_mean | s | kernel | OpenCV box filter, normalised |\n");
    std::printf("|---|---:|---:|---:|\n");
    const char *names[] = {"depth-like integers, 10 % voids", "full precision, 10 % voids"};
    for (kind k : {depth, full_voids}) {
        std::vector<double> in = image(n, k);
        double floor = copy_time(in);
        std::printf("| %s | copy | %.1f ms | |\n", names[k], 1e3 * floor);
        for (int s : {3, 5, 15, 51}) {
            int side = 2 * (s / 2) + 1;
            std::printf("| %s | %d | %.2f | %.2f |\n", names[k], s, kernel_fill(in, n, s) / floor,
                        opencv_fill(in, n, side) / floor);
        }
    }

    std::printf("\n| max_filter | s | kernel | OpenCV dilate |\n");
    std::printf("|---|---:|---:|---:|\n");
    std::vector<double> in = image(n, full);
    double floor = copy_time(in);
    std::printf("| full precision | copy | %.1f ms | |\n", 1e3 * floor);
    for (int s : {3, 15, 51, 101})
        std::printf("| full precision | %d | %.2f | %.2f |\n", s, kernel_dilate(in, n, s) / floor,
                    opencv_dilate(in, n, s) / floor);
    return 0;
}
